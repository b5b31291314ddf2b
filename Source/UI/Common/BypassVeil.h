#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class ApplicationState;

// The translucent veil with the word "Bypassed" over everything above the footer while the
// plug-in's "enabled" parameter is off. It takes the clicks that land on it. Parameter changes may
// come on any thread: they only set a flag, which a message-thread timer picks up.
class BypassVeil : public juce::Component,
                   private juce::AudioProcessorValueTreeState::Listener,
                   private juce::Timer
{
public:
    explicit BypassVeil(ApplicationState& state);
    ~BypassVeil() override;

    void paint(juce::Graphics& g) override;

    // Brings the visibility in line with the parameter now (message thread).
    void update();

private:
    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    ApplicationState& appState;
    juce::AudioParameterBool* enabledParameter = nullptr;
    std::atomic<bool> changed{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BypassVeil)
};
