#pragma once

#include "State/ValueWrapper.h"
#include "UI/Common/PopupCard.h"

class ApplicationState;

// The settings popup (480 wide): the library folders and the tooltip line.
class SettingsPopup : public PopupCard
{
public:
    explicit SettingsPopup(ApplicationState& state);
    ~SettingsPopup() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::ToggleButton& getTooltipToggle() noexcept { return tooltipToggle; }

private:
    juce::StringArray folders;
    ValueWrapper<bool> showTooltips;
    juce::ToggleButton tooltipToggle{"Show tooltips on the line below the panels"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsPopup)
};
