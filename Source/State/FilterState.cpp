/*
 * Creates one slot's filter parameters, keeps the resonance gains in step with the amount and
 * gathers the current values for the filters. initParams comes first: it hands the host parameters
 * to the caller and keeps plain pointers to them, which the other methods read. parameterChanged
 * then writes the three derived gains, and getParameters copies host and derived values into one
 * struct.
 */
#include "State/FilterState.h"

#include "State/Parameters.h"
#include "State/PlainValueParameters.h"
#include "td_base/FloatCompare.h"

#include <cmath>

namespace
{
constexpr float qCentre = 1.0f;
constexpr float frequencyCentreHz = 1000.0f;
constexpr float minFrequencyHz = 20.0f;
constexpr float maxFrequencyHz = 20000.0f;

// Sets a float parameter to a plain value unless it already holds (approximately) that value, in
// which case nobody is notified.
void assignIfChanged(juce::AudioParameterFloat& parameter, float newValue)
{
    // The setter expects a normalised value, hence the conversion from the plain one.
    if (!VARO::approximatelyEqual(parameter.get(), newValue))
        parameter.setValueNotifyingHost(parameter.convertTo0to1(newValue));
}
} // namespace

FilterState::FilterState(int slotIndexToUse)
    : slotIndex(slotIndexToUse)
{
}

FilterState::~FilterState() = default;

juce::OwnedArray<juce::RangedAudioParameter> FilterState::initParams()
{
    juce::OwnedArray<juce::RangedAudioParameter> created;
    auto idFor = [this](const juce::ParameterID& base)
    {
        return ParamIds::getParamId(slotIndex, base);
    };

    // Records the typed pointer before ownership moves to the returned array. The order of these
    // calls is the order of both filterParams and that array, so moving one reorders both.
    auto take = [&](auto parameter)
    {
        auto* raw = parameter.get();
        filterParams.push_back(raw);
        created.add(parameter.release());
        return raw;
    };

    eqEnabled = take(Parameters::makeBoolParam(idFor(ParamIds::eqEnabled), true));
    trim = take(Parameters::makeFloatParam(idFor(ParamIds::eqTrim), {-12.0f, 12.0f}, 0.0f,
                                           Parameters::decibelsToText, {}));

    for (size_t band = 0; band < bands.size(); ++band)
    {
        const auto& def = ParamIds::eqBandDefs[band];
        bands[band].frequency = take(Parameters::makeFreqParam(
            idFor(def.freq), minFrequencyHz, maxFrequencyHz, frequencyCentreHz, def.defaultFrequency));
        bands[band].q =
            take(Parameters::makeFloatParam(idFor(def.q), Parameters::rangeWithCentre(0.1f, 10.0f, qCentre),
                                            1.0f, Parameters::oneDecimalToText, {}));
        bands[band].gain = take(Parameters::makeFloatParam(idFor(def.gain), {-12.0f, 12.0f}, 0.0f,
                                                           Parameters::decibelsToText, {}));
    }

    resonance =
        take(Parameters::makeFloatParam(idFor(ParamIds::resonance), {0.0f, 100.0f, 1.0f, 1.0f}, 0.0f));

    // Linear gains: the low shelf up to 2.4, the high shelf up to 1.39, the make-up down to -0.5 dB.
    lowShelfGain = Parameters::makeFloatParam(idFor(ParamIds::resonanceLowShelfGain), {1.0f, 2.4f}, 1.0f);
    // The derived gains bypass take, so they appear neither in filterParams nor in the returned
    // array.
    highShelfGain = Parameters::makeFloatParam(idFor(ParamIds::resonanceHighShelfGain), {1.0f, 1.39f}, 1.0f);
    makeUpGain = Parameters::makeFloatParam(idFor(ParamIds::resonanceMakeUpGain),
                                            {std::pow(10.0f, -0.025f), 1.0f}, 1.0f);

    return created;
}

void FilterState::parameterChanged(const juce::String& parameterID, float newValue)
{
    // Only the base ID is looked for and the slot is not compared, so this object must be
    // registered for its own slot's parameter.
    if (!parameterID.contains(ParamIds::resonance.getParamID()))
        return;
    if (resonance == nullptr || lowShelfGain == nullptr)
        return;

    // Brings 0 to 100 down to 0 to 1, the common position for all three gains. An amount of 50
    // gives 0.5, hence a low shelf of 1.7, a high shelf of 1.195 and a make-up of about 0.972.
    const auto amount = resonance->getNormalisableRange().convertTo0to1(newValue);

    assignIfChanged(*lowShelfGain, lowShelfGain->convertFrom0to1(amount));
    assignIfChanged(*highShelfGain, highShelfGain->convertFrom0to1(amount));
    // Inverted because the make-up falls as the amount rises: 1.0 at amount 0, about 0.944 at 100.
    assignIfChanged(*makeUpGain, makeUpGain->convertFrom0to1(1.0f - amount));
}

FilterParameters FilterState::getParameters() const
{
    FilterParameters parameters;
    // getBand indexes without a bounds check, so numBands must not exceed the size of the bands
    // array.
    for (int band = 0; band < FilterParameters::numBands; ++band)
    {
        const auto& from = getBand(band);
        auto& to = parameters.bands[static_cast<size_t>(band)];
        to.frequency = plainValueOf(from.frequency);
        to.q = plainValueOf(from.q);
        to.gain = plainValueOf(from.gain);
    }
    parameters.eqEnabled = plainValueOf(eqEnabled);
    parameters.trim = plainValueOf(trim);
    parameters.resonance = plainValueOf(resonance);
    // The default comes back normalised and is converted to a plain amount. The cast to the base
    // class is needed because AudioParameterFloat does not expose getDefaultValue publicly.
    if (resonance != nullptr)
        parameters.resonanceOff = resonance->convertFrom0to1(
            static_cast<const juce::AudioProcessorParameter&>(*resonance).getDefaultValue());
    parameters.lowShelfGain = plainValueOf(lowShelfGain.get());
    parameters.highShelfGain = plainValueOf(highShelfGain.get());
    parameters.makeUpGain = plainValueOf(makeUpGain.get());
    return parameters;
}
