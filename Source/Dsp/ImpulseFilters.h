#pragma once

#include "Dsp/SlotParameters.h"
#include "halcyra_dsptoolbox/MultibandEQ.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace Filters
{
// The filters of one IR slot, applied to its convolved signal in two stages:
//  1. EQ (while "eqEnabled" is on): low shelf, three peaks and high shelf, then the trim gain. While
//     every band is at 0 dB the five sections are skipped (the signal passes exactly); when a band
//     leaves 0 dB they start from silence and are cross-faded in over eqFadeSeconds, and when the
//     last band returns to 0 dB they are cross-faded out the same way, so neither switch clicks;
//  2. resonance (while "resonance" is away from its default): a low shelf at 98 Hz and a high shelf
//     at 5458 Hz whose gains follow the resonance amount, then the make-up gain.
// The settings are read from the slot's parameters at every block. One-channel work buffers go
// through a one-channel set of equalisers, two-channel buffers through a two-channel set.
class ImpulseFilters
{
public:
    // The filters of slot 0 to 4, or of the audition slot (SlotParameters::auditionSlot), reading
    // the given parameters.
    ImpulseFilters(const FilterParameters& parameters, int slot);

    // Not on the audio thread. numChannels is 1 or 2; process must get that many channels.
    void prepare(double sampleRate, int maximumBlockSize, int numChannels);

    // Audio thread: filters the whole buffer in place. No allocation, no lock.
    void process(juce::AudioBuffer<float>& work) noexcept;

    // Audio thread, before a block: when the stage filters nothing in it (the EQ off, or skipped at
    // 0 dB with no fade under way, the trim steady, the resonance at its default), the one gain it
    // comes to, which the caller may apply instead of calling process. Negative when process must run.
    float plainGain() noexcept;

    // Whether the EQ's sections run (or fade) at present; false while they are skipped at 0 dB.
    bool isEqFiltering() const noexcept { return eqMix.isSmoothing() || eqMix.getCurrentValue() != 0.0f; }

    int getSlot() const noexcept { return slot; }
    const juce::dsp::ProcessSpec& getSpec() const noexcept { return spec; }

    static constexpr float lowShelfFrequency = 98.0f;
    static constexpr float lowShelfQ = 0.86f;
    static constexpr float highShelfFrequency = 5458.0f;
    static constexpr float highShelfQ = 1.05f;
    static constexpr double gainRampSeconds = 0.05;
    static constexpr double eqFadeSeconds = 0.01;

private:
    template <typename FiveBand>
    void runEq(FiveBand& equaliser, Halcyra::DspToolbox::BufferView<float>& view) noexcept;
    // Runs the EQ while it fades in or out: the filtered signal mixed with the unfiltered one.
    template <typename FiveBand>
    void runFadingEq(FiveBand& equaliser, juce::AudioBuffer<float>& work) noexcept;
    // Every band at 0 dB (a band without parameters counts as flat).
    bool eqIsFlat() const noexcept;
    // Starts a fade when the EQ leaves or returns to 0 dB; the sections start from silence.
    void followEqFlatness() noexcept;
    template <typename Shelf>
    void runResonance(Shelf& high, Shelf& low, Halcyra::DspToolbox::BufferView<float>& view) noexcept;
    // Silences the block and the equaliser's state when its filtering went non-finite.
    template <typename Equaliser>
    static void guard(Equaliser& equaliser, Halcyra::DspToolbox::BufferView<float>& view) noexcept;

    int slot;
    const FilterParameters parameters;

    Halcyra::DspToolbox::Processors::MultibandEQ<5> eq;
    Halcyra::DspToolbox::Processors::StereoMultibandEQ<5> stereoEq;
    Halcyra::DspToolbox::Processors::MultibandEQ<1> lowShelf;
    Halcyra::DspToolbox::Processors::MultibandEQ<1> highShelf;
    Halcyra::DspToolbox::Processors::StereoMultibandEQ<1> stereoLowShelf;
    Halcyra::DspToolbox::Processors::StereoMultibandEQ<1> stereoHighShelf;

    juce::dsp::ProcessSpec spec{0.0, 0, 2};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> makeUpGain{0.0f};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> trimGain{0.0f};
    // How much of the EQ's sections is heard: 0 while skipped at 0 dB, 1 while filtering.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> eqMix{0.0f};
    // The unfiltered signal during a fade.
    juce::AudioBuffer<float> dry;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ImpulseFilters)
};
} // namespace Filters
