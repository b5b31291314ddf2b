#pragma once

#include "UI/Common/PopupCard.h"

class ApplicationState;

// The store window: the maker's IR products, matched to the installed folders.
class StoreOverlay : public PopupCard
{
public:
    explicit StoreOverlay(ApplicationState& state);
    ~StoreOverlay() override;

    void paint(juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StoreOverlay)
};
