/*
 * Filters audio blocks in place: a multi-band EQ with a trim gain, then a pair of shelves with a
 * make-up gain. prepare must come first; it sizes the processors and sets each ramp to where its
 * parameter stands. process then reads the parameters through their pointers on each call, and
 * runs the EQ only while it is not flat or is still fading. plainGain tells whether all of this
 * comes down to one factor. Both move the same ramps and filter state, so they must not run at the
 * same time.
 */
#include "Dsp/ImpulseFilters.h"

#include "Dsp/BlockPieces.h"
#include "Dsp/SlotEq.h"

#include <algorithm>
#include <cmath>

namespace Filters
{
namespace
{
using Halcyra::DspToolbox::BufferView;
using Halcyra::DspToolbox::Processors::BiquadType;

// One band number indexes both the parameters and the equaliser's sections, so the two counts have
// to agree.
static_assert(SlotEq::numBands == FilterParameters::numBands);

// Gains below -100 dB are silence, as in the trim's conversion.
float decibelsToGain(float decibels) noexcept
{
    return juce::Decibels::decibelsToGain(decibels, -100.0f);
}

// The floor turns a gain of 0 into -100 dB instead of minus infinity, so the shelves get a finite
// value to work with.
float gainToDecibels(float gain) noexcept
{
    return juce::Decibels::gainToDecibels(gain, -100.0f);
}
} // namespace

ImpulseFilters::ImpulseFilters(const FilterParameters& parametersToUse, int slotIndex)
    : slot(slotIndex)
    , parameters(parametersToUse)
{
}

void ImpulseFilters::prepare(double sampleRate, int maximumBlockSize, int numChannels)
{
    const auto blockSize = static_cast<unsigned int>(juce::jmax(0, maximumBlockSize));
    spec = {sampleRate, static_cast<juce::uint32>(blockSize),
            static_cast<juce::uint32>(juce::jmax(0, numChannels))};

    // Only the set for this channel count is prepared. process chooses by the channels of the
    // buffer it gets, so that buffer must be on the same side of the mono/stereo split as
    // numChannels here.
    if (numChannels < 2)
    {
        eq.prepare(sampleRate, blockSize);
        lowShelf.prepare(sampleRate, blockSize);
        highShelf.prepare(sampleRate, blockSize);
    }
    else
    {
        stereoEq.prepare(sampleRate, blockSize);
        stereoLowShelf.prepare(sampleRate, blockSize);
        stereoHighShelf.prepare(sampleRate, blockSize);
    }

    const auto steps = Dsp::rampSteps(gainRampSeconds, sampleRate);

    makeUpGain.reset(steps);
    makeUpGain.setCurrentAndTargetValue(Dsp::valueOr(parameters.makeUpGain, 1.0f));

    // At least one sample long, because runFadingEq advances by this length and a step of zero
    // would never end.
    dry.setSize(juce::jlimit(1, 2, numChannels), juce::jmax(1, maximumBlockSize));
    eqMix.reset(Dsp::rampSteps(eqFadeSeconds, sampleRate));
    // Current and target value are set together, so the first block starts in the right state
    // without a fade; the two gains are handled alike.
    eqMix.setCurrentAndTargetValue(eqIsFlat() ? 0.0f : 1.0f);

    trimGain.reset(steps);
    const auto* trim = parameters.trim;
    trimGain.setCurrentAndTargetValue(trim != nullptr ? decibelsToGain(trim->load()) : 1.0f);
}

void ImpulseFilters::process(juce::AudioBuffer<float>& work) noexcept
{
    const auto numChannels = work.getNumChannels();
    const auto numSamples = work.getNumSamples();
    if (numChannels <= 0)
        return;

    BufferView<float> view{work.getArrayOfWritePointers(), static_cast<std::size_t>(numChannels),
                           static_cast<std::size_t>(numSamples)};
    const auto stereo = numChannels >= 2;

    // The switch covers the trim as well: with the EQ off, neither is applied and the trim ramp
    // stands still.
    if (Dsp::isOn(parameters.eqEnabled))
    {
        followEqFlatness();
        if (eqMix.isSmoothing())
        {
            // While the mix ramps, filtered and unfiltered signal are blended; once it rests at 1
            // the EQ runs alone, and at 0 it is skipped.
            if (stereo)
                runFadingEq(stereoEq, work);
            else
                runFadingEq(eq, work);
        }
        else if (eqMix.getCurrentValue() != 0.0f)
        {
            if (stereo)
                runEq(stereoEq, view);
            else
                runEq(eq, view);
        }

        if (const auto* trim = parameters.trim)
        {
            trimGain.setTargetValue(decibelsToGain(trim->load(std::memory_order_relaxed)));
            trimGain.applyGain(work, numSamples);
        }
    }

    // Compared exactly: at the default the whole stage is skipped.
    const auto* resonance = parameters.resonance;
    if (resonance == nullptr || resonance->load(std::memory_order_relaxed) == parameters.resonanceOff)
        return;

    if (stereo)
        runResonance(stereoHighShelf, stereoLowShelf, view);
    else
        runResonance(highShelf, lowShelf, view);

    if (const auto* makeUp = parameters.makeUpGain)
    {
        makeUpGain.setTargetValue(makeUp->load(std::memory_order_relaxed));
        makeUpGain.applyGain(work, numSamples);
    }
}

// Gives the one factor that equals what process would do, or -1 when there is none because
// something filters or the trim is ramping. A real gain is not negative, so -1 cannot be mistaken
// for one: a settled trim of -6 dB gives about 0.501, one of -100 dB gives 0. The tests follow the
// conditions in process and have to change with them.
float ImpulseFilters::plainGain() noexcept
{
    const auto* resonance = parameters.resonance;
    if (resonance != nullptr && resonance->load(std::memory_order_relaxed) != parameters.resonanceOff)
        return -1.0f;
    if (!Dsp::isOn(parameters.eqEnabled))
        return 1.0f;

    followEqFlatness();
    if (isEqFiltering())
        return -1.0f;
    const auto* trim = parameters.trim;
    if (trim == nullptr)
        return 1.0f;
    trimGain.setTargetValue(decibelsToGain(trim->load(std::memory_order_relaxed)));
    return trimGain.isSmoothing() ? -1.0f : trimGain.getCurrentValue();
}

// A band counts only with all three parameters present, the same condition as in runEq, so a band
// that is never configured cannot keep the EQ running. The comparison is exact: 0.01 dB is not
// flat.
bool ImpulseFilters::eqIsFlat() const noexcept
{
    for (const auto& band : parameters.bands)
        if (band.frequency != nullptr && band.q != nullptr && band.gain != nullptr &&
            band.gain->load(std::memory_order_relaxed) != 0.0f)
            return false;
    return true;
}

void ImpulseFilters::followEqFlatness() noexcept
{
    const auto goal = eqIsFlat() ? 0.0f : 1.0f;
    if (eqMix.getTargetValue() == goal)
        return;
    // Skipped until now: the sections start from silence, which at (nearly) 0 dB passes the signal
    // as it is, and the fade covers what remains.
    if (goal > 0.0f && !isEqFiltering())
    {
        // Preparing again with the rate and size already in use clears the old state. While
        // isEqFiltering still holds, the sections are left alone, as a reset in the middle of the
        // sound would be heard.
        eq.prepare(eq.getSampleRate(), eq.getMaximumBlockSize());
        stereoEq.prepare(stereoEq.getSampleRate(), stereoEq.getMaximumBlockSize());
    }
    eqMix.setTargetValue(goal);
}

// Works in pieces no longer than the dry buffer: with 512 samples there, a block of 1200 is done
// as 512, 512 and 176. The unfiltered copy has to be taken before runEq, which overwrites the
// piece.
template <typename FiveBand>
void ImpulseFilters::runFadingEq(FiveBand& equaliser, juce::AudioBuffer<float>& work) noexcept
{
    const auto numChannels = std::min(work.getNumChannels(), dry.getNumChannels());
    const auto pieceSize = dry.getNumSamples();
    for (int start = 0; start < work.getNumSamples(); start += pieceSize)
    {
        const auto length = std::min(pieceSize, work.getNumSamples() - start);
        for (int channel = 0; channel < numChannels; ++channel)
            dry.copyFrom(channel, 0, work, channel, start, length);

        float* channels[2]{};
        for (int channel = 0; channel < numChannels; ++channel)
            channels[channel] = work.getWritePointer(channel, start);
        BufferView<float> piece{channels, static_cast<std::size_t>(numChannels),
                                static_cast<std::size_t>(length)};
        runEq(equaliser, piece);

        for (int k = 0; k < length; ++k)
        {
            // Advanced once per sample and not per channel, so the channels share one mix and the
            // fade keeps its length.
            const auto mix = eqMix.getNextValue();
            for (int channel = 0; channel < numChannels; ++channel)
            {
                const auto unfiltered = dry.getSample(channel, k);
                // Dry 0.2, filtered 0.6 and a mix of 0.25 give 0.3. If guard has zeroed the piece,
                // this fades the dry signal towards silence.
                channels[channel][k] = unfiltered + (channels[channel][k] - unfiltered) * mix;
            }
        }
    }
}

template <typename FiveBand> void ImpulseFilters::runEq(FiveBand& equaliser, BufferView<float>& view) noexcept
{
    for (int band = 0; band < FilterParameters::numBands; ++band)
    {
        const auto& bandParameters = parameters.bands[static_cast<std::size_t>(band)];
        // A band that lacks a parameter is not configured here and keeps the setting it has.
        if (bandParameters.frequency == nullptr || bandParameters.q == nullptr ||
            bandParameters.gain == nullptr)
            continue;

        SlotEq::configureBand(equaliser, band, bandParameters.frequency->load(std::memory_order_relaxed),
                              bandParameters.q->load(std::memory_order_relaxed),
                              bandParameters.gain->load(std::memory_order_relaxed));
    }
    equaliser.process(view);
    guard(equaliser, view);
}

// A biquad feeds its past output back into itself, so a single NaN left in its state would spoil
// every later block.
template <typename Equaliser>
void ImpulseFilters::guard(Equaliser& equaliser, BufferView<float>& view) noexcept
{
    // A block whose filtering went non-finite is dropped along with the state it left.
    if (!equaliser.resetIfNotFinite())
        return;
    for (std::size_t channel = 0; channel < view.numChannels; ++channel)
        std::fill_n(view.channels[channel], view.numSamples, 0.0f);
}

template <typename Shelf>
void ImpulseFilters::runResonance(Shelf& high, Shelf& low, BufferView<float>& view) noexcept
{
    const auto* highGain = parameters.highShelfGain;
    const auto* lowGain = parameters.lowShelfGain;

    if (highGain != nullptr)
    {
        // The parameter is a linear factor and the shelf takes decibels: 2.0 becomes about 6.02
        // dB. The high shelf is guarded before the low one runs, so a non-finite block does not
        // spread into the second filter.
        high.configureBand(0, BiquadType::HighShelf, highShelfFrequency, highShelfQ,
                           gainToDecibels(highGain->load(std::memory_order_relaxed)));
        high.process(view);
        guard(high, view);
    }
    if (lowGain != nullptr)
    {
        low.configureBand(0, BiquadType::LowShelf, lowShelfFrequency, lowShelfQ,
                          gainToDecibels(lowGain->load(std::memory_order_relaxed)));
        low.process(view);
        guard(low, view);
    }
}
} // namespace Filters
