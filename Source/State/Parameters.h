#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

// Factories of the plug-in's parameters. Every factory gives the parameter the ID text it is
// handed with version hint 1 (whatever hint the given ID carries), the display name from
// ParamIds::paramNames (empty when the ID has none), no unit label and the default attributes. Switches
// and float parameters are of the kinds that keep their plain value in an atomic for the audio code
// (State/PlainValueParameters.h).
namespace Parameters
{
using ValueToText = std::function<juce::String(float value, int maximumLength)>;
using TextToValue = std::function<float(const juce::String& text)>;

// A switch with the framework's "On"/"Off" texts.
std::unique_ptr<juce::AudioParameterBool> makeBoolParam(const juce::ParameterID& id, bool defaultValue);

// A float parameter with the framework's texts: as many decimals as the range's step has (seven
// for a continuous range), and parsing of the leading number.
std::unique_ptr<juce::AudioParameterFloat>
makeFloatParam(const juce::ParameterID& id, juce::NormalisableRange<float> range, float defaultValue);

// The same with the given texts; an empty function keeps the framework's default for its direction.
std::unique_ptr<juce::AudioParameterFloat> makeFloatParam(const juce::ParameterID& id,
                                                          juce::NormalisableRange<float> range,
                                                          float defaultValue, ValueToText toText,
                                                          TextToValue fromText);

// A continuous frequency parameter from minHz to maxHz whose skew puts centreHz at mid-travel,
// shown as "80 Hz" / "1.80 kHz" and parsed by frequencyFromText.
std::unique_ptr<juce::AudioParameterFloat> makeFreqParam(const juce::ParameterID& id, float minHz,
                                                         float maxHz, float centreHz, float defaultHz);

// A slot's delay: 0 to 10 ms, continuous, 2.3 ms at mid-travel, default 0, shown as "1.25 ms".
std::unique_ptr<juce::AudioParameterFloat> makeDelayParam(const juce::ParameterID& id);

// The nine global parameters in host order: enabled, autoalign, input, output, multimixx,
// multimixy, speakerDynamicsValue, speakerDynamicsOn, speakerDynamicsMode.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> createGlobalParameters();

// A continuous range whose skew puts centre at mid-travel (computed in single precision).
juce::NormalisableRange<float> rangeWithCentre(float minimum, float maximum, float centre);

// Value texts. They ignore the maximum length the host asks for.
juce::String frequencyToText(float hertz, int maximumLength);           // "219 Hz", "1.80 kHz"
juce::String decibelsToText(float decibels, int maximumLength);         // "-24.0 dB"
juce::String oneDecimalToText(float value, int maximumLength);          // "1.0"
juce::String millisecondsToText(float milliseconds, int maximumLength); // "2.30 ms"

// The leading number, times 1000 when the text contains "khz" in any letter case.
float frequencyFromText(const juce::String& text);
// The leading number; anything after it (a unit) is ignored.
float leadingNumberFromText(const juce::String& text);
} // namespace Parameters

// A decibel parameter over the given range with default 0, shown with one decimal and " dB".
std::unique_ptr<juce::AudioParameterFloat> makeGainParamWithRange(const juce::ParameterID& id,
                                                                  juce::NormalisableRange<float> range);
