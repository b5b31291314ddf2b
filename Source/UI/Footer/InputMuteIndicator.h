#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A red pill reading "Input muted - click for Audio settings", shown while the standalone
// application's audio input is muted; a press on it runs onClick (the footer opens the settings
// popup). Hidden unless bound to a mute value that is true.
class InputMuteIndicator : public juce::Component, private juce::Value::Listener
{
public:
    static constexpr juce::uint32 pillColour = 0xFF8B2020u;
    static inline const juce::String text{"Input muted - click for Audio settings"};

    InputMuteIndicator();
    ~InputMuteIndicator() override;

    // Follows that value (true while the input is muted) from now on and shows itself accordingly.
    void bindTo(const juce::Value& mutedValue);

    // The pill's fill now: brighter while the mouse is over it.
    juce::Colour getFillColour() const noexcept;

    std::function<void()> onClick;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics& g) override;

private:
    void valueChanged(juce::Value&) override;

    juce::Value muted;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InputMuteIndicator)
};
