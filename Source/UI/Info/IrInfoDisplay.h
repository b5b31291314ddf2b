#pragma once

#include "UI/Common/PopupCard.h"

class ApplicationState;

// The details of one IR (582 x 362) over its artwork.
class IrInfoDisplay : public PopupCard
{
public:
    explicit IrInfoDisplay(ApplicationState& state);
    ~IrInfoDisplay() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IrInfoDisplay)
};
