#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text button drawn as a thin rounded outline, brighter while the pointer is over it.
class RoundedOutlineButton : public juce::Button
{
public:
    RoundedOutlineButton();
    ~RoundedOutlineButton() override;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RoundedOutlineButton)
};
