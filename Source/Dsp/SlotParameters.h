#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// What the real-time code of one IR slot reads, handed over as plain pointers by whoever owns the
// parameters, so that the DSP classes never see the state objects or value trees behind them. Every
// pointer may be null (the stage it drives is then left out). The objects pointed to outlive the
// DSP objects that read them.
struct FilterParameters
{
    static constexpr int numBands = 5;

    struct Band
    {
        juce::AudioParameterFloat* frequency = nullptr;
        juce::AudioParameterFloat* q = nullptr;
        juce::AudioParameterFloat* gain = nullptr;
    };

    std::array<Band, numBands> bands{};
    juce::AudioParameterBool* eqEnabled = nullptr;
    juce::AudioParameterFloat* trim = nullptr;
    juce::AudioParameterFloat* resonance = nullptr;
    // Derived from the resonance amount; not host parameters.
    juce::AudioParameterFloat* lowShelfGain = nullptr;
    juce::AudioParameterFloat* highShelfGain = nullptr;
    juce::AudioParameterFloat* makeUpGain = nullptr;
};

struct SlotParameters
{
    // Slot indices: 0 to numSlots - 1 for the five slots, auditionSlot for the audition slot.
    static constexpr int numSlots = 5;
    static constexpr int auditionSlot = 12345;

    int slot = 0;
    juce::AudioParameterBool* enabled = nullptr;
    juce::AudioParameterBool* solo = nullptr;
    juce::AudioParameterBool* phase = nullptr;
    juce::AudioParameterFloat* delay = nullptr;
    // The instance's "autoalign" switch.
    juce::AudioParameterBool* autoAlign = nullptr;
    // The slot's blend weight, written by the pentagon blend; 1 when null.
    const std::atomic<float>* blendWeight = nullptr;
    FilterParameters filters;
};
