#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Parameters that keep their plain value (what get() returns; a switch as 0 or 1) in an atomic of
// their own, set on every change however it arrives (host automation, gestures, undo, restores,
// setValue without notification). The audio code is handed that atomic, never the parameter; it
// lives exactly as long as the parameter.
class PlainFloatParameter : public juce::AudioParameterFloat
{
public:
    using juce::AudioParameterFloat::AudioParameterFloat;

    const std::atomic<float>& plainValue() const noexcept { return plain; }

protected:
    void valueChanged(float newValue) override { plain.store(newValue, std::memory_order_relaxed); }

private:
    std::atomic<float> plain{get()};
};

class PlainBoolParameter : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;

    const std::atomic<float>& plainValue() const noexcept { return plain; }

protected:
    void valueChanged(bool newValue) override
    {
        plain.store(newValue ? 1.0f : 0.0f, std::memory_order_relaxed);
    }

private:
    std::atomic<float> plain{get() ? 1.0f : 0.0f};
};

// The plain value of a parameter made by the factories in Parameters; null for any other (or null).
const std::atomic<float>* plainValueOf(const juce::RangedAudioParameter* parameter) noexcept;
