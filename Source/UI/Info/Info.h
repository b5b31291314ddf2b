#pragma once

#include "UI/Common/PanelArt.h"

#include <functional>

class ApplicationState;

// The inspector of the selected slot (518 x 264). With no IR in the slot it invites a drop.
class Info : public juce::Component
{
public:
    explicit Info(ApplicationState& state);
    ~Info() override;

    void resized() override;

    std::function<void(const juce::File&, const juce::String&)> revealInLibrary;
    std::function<bool(const juce::String&)> isIrVisibleInList;

    void updateAuditionRevealButton() {}

private:
    std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> dropHint;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Info)
};
