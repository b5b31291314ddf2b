#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

// Carries a parameter's changes to a control on the message thread. A change made on the message
// thread is passed on at once; a change made on any other thread (host automation, often on the
// audio thread) only raises a flag, which a message-thread timer picks up, passing on the
// parameter's value at that moment. Nothing is allocated, locked or posted on the caller's thread.
class ParameterFollower : private juce::AudioProcessorParameter::Listener, private juce::Timer
{
public:
    // onChange receives the parameter's plain (denormalised) value. Build on the message thread.
    ParameterFollower(juce::RangedAudioParameter& parameter, std::function<void(float)> onChange);
    ~ParameterFollower() override;

    // Passes the parameter's current value on, at once.
    void sendInitialUpdate();

    static constexpr int pollIntervalMs = 30;

private:
    void parameterValueChanged(int, float newValue) override;
    void parameterGestureChanged(int, bool) override {}
    void timerCallback() override;
    void deliver(float normalisedValue);

    juce::RangedAudioParameter& parameter;
    std::function<void(float)> onChange;
    std::atomic<bool> changedElsewhere{false};
    // Compared without asking the message manager, whose check takes a lock on every call.
    const juce::Thread::ThreadID messageThread = juce::Thread::getCurrentThreadId();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParameterFollower)
};
