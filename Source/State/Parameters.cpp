/*
 * Builds the plug-in's parameters and converts their values to and from text. The specialised
 * float factories choose a range and text functions and end in the five-argument makeFloatParam,
 * which constructs the PlainFloatParameter. createGlobalParameters puts the global list together
 * from these factories and constructs two parameters directly. The text functions are stored in
 * the parameters, which call them whenever a value has to be shown or typed in.
 */
#include "State/Parameters.h"

#include "State/ParamIds.h"
#include "State/PlainValueParameters.h"

#include <cmath>

namespace
{
juce::ParameterID withVersionOne(const juce::ParameterID& id)
{
    // Any other hint is lost here: autoAlign would come out with 1 instead of its 2, so
    // createGlobalParameters constructs that one without this function.
    return {id.getParamID(), 1};
}

juce::String displayNameFor(const juce::ParameterID& id)
{
    const auto found = ParamIds::paramNames.find(id.getParamID());
    return found != ParamIds::paramNames.end() ? found->second : juce::String();
}
} // namespace

namespace Parameters
{
std::unique_ptr<juce::AudioParameterBool> makeBoolParam(const juce::ParameterID& id, bool defaultValue)
{
    return std::make_unique<PlainBoolParameter>(withVersionOne(id), displayNameFor(id), defaultValue);
}

std::unique_ptr<juce::AudioParameterFloat>
makeFloatParam(const juce::ParameterID& id, juce::NormalisableRange<float> range, float defaultValue)
{
    return makeFloatParam(id, std::move(range), defaultValue, {}, {});
}

std::unique_ptr<juce::AudioParameterFloat> makeFloatParam(const juce::ParameterID& id,
                                                          juce::NormalisableRange<float> range,
                                                          float defaultValue, ValueToText toText,
                                                          TextToValue fromText)
{
    // An empty function reaches the parameter as null, which selects the framework's own text.
    const auto attributes = juce::AudioParameterFloatAttributes()
                                .withStringFromValueFunction(std::move(toText))
                                .withValueFromStringFunction(std::move(fromText));
    return std::make_unique<PlainFloatParameter>(withVersionOne(id), displayNameFor(id), std::move(range),
                                                 defaultValue, attributes);
}

std::unique_ptr<juce::AudioParameterFloat> makeFreqParam(const juce::ParameterID& id, float minHz,
                                                         float maxHz, float centreHz, float defaultHz)
{
    // Typed text needs its own parser here, because the framework's reads only the leading number
    // and would take "1.80 kHz" for 1.8 Hz.
    return makeFloatParam(id, rangeWithCentre(minHz, maxHz, centreHz), defaultHz, frequencyToText,
                          frequencyFromText);
}

std::unique_ptr<juce::AudioParameterFloat> makeDelayParam(const juce::ParameterID& id)
{
    // No parser is needed: the framework's own reads "1.25 ms" as 1.25.
    return makeFloatParam(id, rangeWithCentre(0.0f, 10.0f, 2.3f), 0.0f, millisecondsToText, {});
}

std::vector<std::unique_ptr<juce::RangedAudioParameter>> createGlobalParameters()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;
    params.push_back(makeBoolParam(ParamIds::enabled, true));
    params.push_back(std::make_unique<PlainBoolParameter>(ParamIds::autoAlign, "Auto Align", true));
    // The four numbers are minimum, maximum, step and skew: -24 to 12 dB in steps of 0.1, with
    // skew 1 for linear travel.
    params.push_back(makeGainParamWithRange(ParamIds::input, {-24.0f, 12.0f, 0.1f, 1.0f}));
    params.push_back(makeGainParamWithRange(ParamIds::output, {-12.0f, 6.0f, 0.1f, 1.0f}));
    params.push_back(makeFloatParam(ParamIds::multiMixX, {0.0f, 1.0f, 0.00001f, 1.0f}, 0.5f));
    params.push_back(makeFloatParam(ParamIds::multiMixY, {0.0f, 1.0f, 0.00001f, 1.0f}, 0.5f));
    params.push_back(makeFloatParam(ParamIds::speakerDynamicsValue, {0.0f, 150.0f, 1.0f, 1.0f}, 100.0f));
    params.push_back(makeBoolParam(ParamIds::speakerDynamicsOn, true));
    // The value is an index into this list, so 0 is Normal and 1 is Intense. Reordering the
    // entries changes what saved values mean, and appending one shifts automation: a normalised
    // 1.0 picks the last entry.
    params.push_back(std::make_unique<juce::AudioParameterChoice>(
        withVersionOne(ParamIds::speakerDynamicsMode), displayNameFor(ParamIds::speakerDynamicsMode),
        juce::StringArray{"Normal", "Intense"}, 0));
    return params;
}

juce::NormalisableRange<float> rangeWithCentre(float minimum, float maximum, float centre)
{
    juce::NormalisableRange<float> range(minimum, maximum);
    // The skew is log(0.5) / log((centre - minimum) / (maximum - minimum)), so centre must lie
    // strictly between the ends. For 0, 10 and 2.3 that is log(0.5) / log(0.23), about 0.47.
    range.setSkewForCentre(centre);
    return range;
}

juce::String frequencyToText(float hertz, int)
{
    // Hosts ask for the text of the normalised value, and converting that back can land a hair
    // below a whole number (220 Hz comes back as 219.99998): such a value counts as the whole
    // number rather than being truncated to the one below.
    const auto nearest = std::round(hertz);
    // At 220 Hz the tolerance is 0.0022 Hz: 219.99998 becomes 220, while 219.99 is cut to 219.
    const auto whole = std::abs(hertz - nearest) <= std::abs(hertz) * 1.0e-5f ? nearest : std::trunc(hertz);
    if (whole < 1000.0f)
        return juce::String(static_cast<int>(whole)) + " Hz";
    // The unit is chosen by the whole number, but the figure comes from the unrounded value: 1999
    // Hz reads "2.00 kHz" and 999.6 Hz stays "999 Hz".
    return juce::String(hertz / 1000.0f, 2) + " kHz";
}

juce::String decibelsToText(float decibels, int)
{
    return juce::String(decibels, 1) + " dB";
}

juce::String oneDecimalToText(float value, int)
{
    return juce::String(value, 1);
}

juce::String millisecondsToText(float milliseconds, int)
{
    return juce::String(milliseconds, 2) + " ms";
}

float frequencyFromText(const juce::String& text)
{
    const auto value = leadingNumberFromText(text);
    return text.containsIgnoreCase("KHz") ? value * 1000.0f : value;
}

float leadingNumberFromText(const juce::String& text)
{
    // Text without a number gives 0, which for a gain means 0 dB.
    return text.getFloatValue();
}
} // namespace Parameters

std::unique_ptr<juce::AudioParameterFloat> makeGainParamWithRange(const juce::ParameterID& id,
                                                                  juce::NormalisableRange<float> range)
{
    return Parameters::makeFloatParam(id, std::move(range), 0.0f, Parameters::decibelsToText,
                                      Parameters::leadingNumberFromText);
}
