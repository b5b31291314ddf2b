#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <unordered_map>

// The IDs of every parameter of the plug-in. Global IDs are used as they stand; slot IDs are base
// IDs that getParamId turns into the ID of one IR slot's parameter.
namespace ParamIds
{
// Global parameters. "enabled" is also the base ID of a slot's switch.
extern const juce::ParameterID enabled;
extern const juce::ParameterID input;
extern const juce::ParameterID output;
extern const juce::ParameterID multiMixX;
extern const juce::ParameterID multiMixY;
extern const juce::ParameterID autoAlign; // the only ID with version hint 2
extern const juce::ParameterID speakerDynamicsValue;
extern const juce::ParameterID speakerDynamicsOn;
extern const juce::ParameterID speakerDynamicsMode;

// Slot base IDs.
extern const juce::ParameterID phase;
extern const juce::ParameterID solo;
extern const juce::ParameterID delay;
extern const juce::ParameterID resonance;
extern const juce::ParameterID eqEnabled;
extern const juce::ParameterID eqBand1Freq;
extern const juce::ParameterID eqBand2Freq;
extern const juce::ParameterID eqBand3Freq;
extern const juce::ParameterID eqBand4Freq;
extern const juce::ParameterID eqBand5Freq;
extern const juce::ParameterID eqBand1Q;
extern const juce::ParameterID eqBand2Q;
extern const juce::ParameterID eqBand3Q;
extern const juce::ParameterID eqBand4Q;
extern const juce::ParameterID eqBand5Q;
extern const juce::ParameterID eqBand1Gain;
extern const juce::ParameterID eqBand2Gain;
extern const juce::ParameterID eqBand3Gain;
extern const juce::ParameterID eqBand4Gain;
extern const juce::ParameterID eqBand5Gain;
extern const juce::ParameterID eqTrim;

// Slot base IDs of the values derived from the resonance amount; never host parameters.
extern const juce::ParameterID resonanceHighShelfGain;
extern const juce::ParameterID resonanceLowShelfGain;
extern const juce::ParameterID resonanceMakeUpGain;

// The ID of a slot's parameter: "ir", the slot number (index + 1) and the base ID, as in ir3eqB2Q.
// Slot indices 0 to 4 are the five slots, 12345 the audition slot (IDs beginning with ir12346).
juce::String getParamId(int slotIndex, const juce::ParameterID& base);

// Display name of every host parameter, keyed by ID text. Derived and audition-slot IDs have none.
extern const std::unordered_map<juce::String, juce::String> paramNames;

// One row of the five-band EQ: its base IDs and its default frequency in hertz.
struct EqBandDef
{
    const juce::ParameterID& freq;
    const juce::ParameterID& q;
    const juce::ParameterID& gain;
    float defaultFrequency;
};

constexpr int numEqBands = 5;

// The EQ bands in band order (80, 220, 640, 1800 and 5000 Hz).
extern const std::array<EqBandDef, numEqBands> eqBandDefs;
} // namespace ParamIds
