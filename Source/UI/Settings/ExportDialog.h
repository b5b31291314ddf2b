#pragma once

#include "UI/Common/PopupCard.h"

class ApplicationState;

// The export dialog (420 x 348): rate, depth, channels and length of the blended IR to write.
class ExportDialog : public PopupCard
{
public:
    explicit ExportDialog(ApplicationState& state);
    ~ExportDialog() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ExportDialog)
};
