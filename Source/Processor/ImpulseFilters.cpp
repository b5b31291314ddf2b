#include "Processor/ImpulseFilters.h"

#include "State/ApplicationState.h"
#include "State/FilterState.h"

#include <cmath>

namespace Filters
{
namespace
{
using Halcyra::DspToolbox::BufferView;
using Halcyra::DspToolbox::Processors::BiquadType;

constexpr BiquadType bandTypes[] = {BiquadType::LowShelf, BiquadType::Peak, BiquadType::Peak,
                                    BiquadType::Peak, BiquadType::HighShelf};
static_assert(std::size(bandTypes) == ParamIds::numEqBands);

FilterState& filterStateOf(ApplicationState& state, int slot)
{
    jassert(slot == ImpulseState::auditionSlotIndex || (slot >= 0 && slot < ImpulseState::numSlots));
    if (slot == ImpulseState::auditionSlotIndex)
        return state.getAuditionSlot().getFilterState();
    return state.getSlot(slot).getFilterState();
}

// Gains below -100 dB are silence, as in the trim's conversion.
float decibelsToGain(float decibels) noexcept
{
    return juce::Decibels::decibelsToGain(decibels, -100.0f);
}

float gainToDecibels(float gain) noexcept
{
    return juce::Decibels::gainToDecibels(gain, -100.0f);
}

// floor(seconds x rate) steps; none at a rate that is not a positive finite number.
int rampStepsFor(double sampleRate, double seconds) noexcept
{
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return 0;
    return static_cast<int>(std::floor(seconds * sampleRate));
}
} // namespace

ImpulseFilters::ImpulseFilters(ApplicationState& state, int slotIndex)
    : ImpulseFilters(filterStateOf(state, slotIndex), slotIndex)
{
}

ImpulseFilters::ImpulseFilters(FilterState& filterStateToUse, int slotIndex)
    : slot(slotIndex)
    , filterState(filterStateToUse)
{
}

void ImpulseFilters::prepare(double sampleRate, int maximumBlockSize, int numChannels)
{
    const auto blockSize = static_cast<unsigned int>(juce::jmax(0, maximumBlockSize));
    spec = {sampleRate, static_cast<juce::uint32>(blockSize),
            static_cast<juce::uint32>(juce::jmax(0, numChannels))};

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

    const auto steps = rampStepsFor(sampleRate, gainRampSeconds);

    makeUpGain.reset(steps);
    const auto* makeUp = filterState.getMakeUpGain();
    makeUpGain.setCurrentAndTargetValue(makeUp != nullptr ? makeUp->get() : 1.0f);

    trimGain.reset(steps);
    const auto* trim = filterState.getTrim();
    trimGain.setCurrentAndTargetValue(trim != nullptr ? decibelsToGain(trim->get()) : 1.0f);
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

    if (const auto* eqEnabled = filterState.getEqEnabled(); eqEnabled != nullptr && eqEnabled->get())
    {
        if (stereo)
            runEq(stereoEq, view);
        else
            runEq(eq, view);

        if (const auto* trim = filterState.getTrim())
        {
            trimGain.setTargetValue(decibelsToGain(trim->get()));
            trimGain.applyGain(work, numSamples);
        }
    }

    // Normalised values, compared exactly: at the default the whole stage is skipped.
    const juce::AudioProcessorParameter* resonance = filterState.getResonance();
    if (resonance == nullptr || resonance->getValue() == resonance->getDefaultValue())
        return;

    if (stereo)
        runResonance(stereoHighShelf, stereoLowShelf, view);
    else
        runResonance(highShelf, lowShelf, view);

    if (const auto* makeUp = filterState.getMakeUpGain())
    {
        makeUpGain.setTargetValue(makeUp->get());
        makeUpGain.applyGain(work, numSamples);
    }
}

template <typename FiveBand> void ImpulseFilters::runEq(FiveBand& equaliser, BufferView<float>& view) noexcept
{
    for (int band = 0; band < ParamIds::numEqBands; ++band)
    {
        const auto& parameters = filterState.getBand(band);
        if (parameters.frequency == nullptr || parameters.q == nullptr || parameters.gain == nullptr)
            continue;

        equaliser.configureBand(static_cast<std::size_t>(band), bandTypes[band], parameters.frequency->get(),
                                parameters.q->get() * qScale, parameters.gain->get());
    }
    equaliser.process(view);
}

template <typename Shelf>
void ImpulseFilters::runResonance(Shelf& high, Shelf& low, BufferView<float>& view) noexcept
{
    const auto* highGain = filterState.getHighShelfGain();
    const auto* lowGain = filterState.getLowShelfGain();

    if (highGain != nullptr)
    {
        high.configureBand(0, BiquadType::HighShelf, highShelfFrequency, highShelfQ,
                           gainToDecibels(highGain->get()));
        high.process(view);
    }
    if (lowGain != nullptr)
    {
        low.configureBand(0, BiquadType::LowShelf, lowShelfFrequency, lowShelfQ,
                          gainToDecibels(lowGain->get()));
        low.process(view);
    }
}
} // namespace Filters
