#pragma once

#include <array>
#include <atomic>

// What the real-time code of one IR slot reads: plain values in atomics, bound by whoever owns the
// parameters behind them, so that the DSP classes never see a parameter, state object or value
// tree. Values are as the parameter shows them (Hz, dB, ms, 0 to 100); a switch is on at 0.5 and
// above. Every pointer may be null (the stage it drives is then left out). The atomics outlive the
// DSP objects that read them.
struct FilterParameters
{
    static constexpr int numBands = 5;

    struct Band
    {
        const std::atomic<float>* frequency = nullptr;
        const std::atomic<float>* q = nullptr;
        const std::atomic<float>* gain = nullptr;
    };

    std::array<Band, numBands> bands{};
    const std::atomic<float>* eqEnabled = nullptr;
    const std::atomic<float>* trim = nullptr;
    const std::atomic<float>* resonance = nullptr;
    // The resonance amount at which the resonance stage is left out (the parameter's default).
    float resonanceOff = 0.0f;
    // Derived from the resonance amount (linear gains); not host parameters.
    const std::atomic<float>* lowShelfGain = nullptr;
    const std::atomic<float>* highShelfGain = nullptr;
    const std::atomic<float>* makeUpGain = nullptr;
};

struct SlotParameters
{
    // Slot indices: 0 to numSlots - 1 for the five slots, auditionSlot for the audition slot.
    static constexpr int numSlots = 5;
    static constexpr int auditionSlot = 12345;

    int slot = 0;
    const std::atomic<float>* enabled = nullptr;
    const std::atomic<float>* solo = nullptr;
    const std::atomic<float>* phase = nullptr;
    // Milliseconds.
    const std::atomic<float>* delay = nullptr;
    // The instance's "autoalign" switch.
    const std::atomic<float>* autoAlign = nullptr;
    // The slot's blend weight, written by the pentagon blend; 1 when null.
    const std::atomic<float>* blendWeight = nullptr;
    FilterParameters filters;
};

namespace Dsp
{
// A plain value, or the fallback when there is none.
inline float valueOr(const std::atomic<float>* value, float fallback) noexcept
{
    return value != nullptr ? value->load(std::memory_order_relaxed) : fallback;
}

// Whether a switch is there and on.
inline bool isOn(const std::atomic<float>* value) noexcept
{
    return value != nullptr && value->load(std::memory_order_relaxed) >= 0.5f;
}
} // namespace Dsp
