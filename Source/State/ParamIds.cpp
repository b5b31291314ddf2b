/*
 * Defines the parameter identifiers, a table of the EQ bands and the lookup from full identifier
 * to display name. A base identifier can serve plain, for a global parameter, or through
 * getParamId, which adds a slot prefix. The lookup is built once during static initialisation from
 * the constants defined before it, and static initialisers in other units cannot count on any of
 * these objects being ready.
 */
#include "State/ParamIds.h"

#include <utility>

namespace ParamIds
{
// The constants come before paramNames: within this unit they are initialised in this order.
const juce::ParameterID enabled{"enabled", 1};
const juce::ParameterID input{"input", 1};
const juce::ParameterID output{"output", 1};
const juce::ParameterID multiMixX{"multimixx", 1};
const juce::ParameterID multiMixY{"multimixy", 1};
// The second argument is JUCE's version hint. Audio Unit parameters are ordered by it before the
// identifier, so the 2 places this one after those with 1.
const juce::ParameterID autoAlign{"autoalign", 2};
const juce::ParameterID speakerDynamicsValue{"speakerDynamicsValue", 1};
const juce::ParameterID speakerDynamicsOn{"speakerDynamicsOn", 1};
const juce::ParameterID speakerDynamicsMode{"speakerDynamicsMode", 1};

const juce::ParameterID phase{"phase", 1};
const juce::ParameterID solo{"solo", 1};
const juce::ParameterID delay{"delay", 1};
const juce::ParameterID resonance{"resonance", 1};
const juce::ParameterID eqEnabled{"eqEnabled", 1};
const juce::ParameterID eqBand1Freq{"eqB1Freq", 1};
const juce::ParameterID eqBand2Freq{"eqB2Freq", 1};
const juce::ParameterID eqBand3Freq{"eqB3Freq", 1};
const juce::ParameterID eqBand4Freq{"eqB4Freq", 1};
const juce::ParameterID eqBand5Freq{"eqB5Freq", 1};
const juce::ParameterID eqBand1Q{"eqB1Q", 1};
const juce::ParameterID eqBand2Q{"eqB2Q", 1};
const juce::ParameterID eqBand3Q{"eqB3Q", 1};
const juce::ParameterID eqBand4Q{"eqB4Q", 1};
const juce::ParameterID eqBand5Q{"eqB5Q", 1};
const juce::ParameterID eqBand1Gain{"eqB1Gain", 1};
const juce::ParameterID eqBand2Gain{"eqB2Gain", 1};
const juce::ParameterID eqBand3Gain{"eqB3Gain", 1};
const juce::ParameterID eqBand4Gain{"eqB4Gain", 1};
const juce::ParameterID eqBand5Gain{"eqB5Gain", 1};
const juce::ParameterID eqTrim{"eqTrim", 1};

// The strings differ from the constant names here, and saved states and hosts know the strings;
// changing one detaches stored values from the parameter.
const juce::ParameterID resonanceHighShelfGain{"resHsGain", 1};
const juce::ParameterID resonanceLowShelfGain{"resLsGain", 1};
const juce::ParameterID resonanceMakeUpGain{"resonanceMakeUp", 1};

// Row order sets the band number in the display names: index 0 becomes "EQ Band 1".
const std::array<EqBandDef, numEqBands> eqBandDefs{{
    {eqBand1Freq, eqBand1Q, eqBand1Gain, 80.0f},
    {eqBand2Freq, eqBand2Q, eqBand2Gain, 220.0f},
    {eqBand3Freq, eqBand3Q, eqBand3Gain, 640.0f},
    {eqBand4Freq, eqBand4Q, eqBand4Gain, 1800.0f},
    {eqBand5Freq, eqBand5Q, eqBand5Gain, 5000.0f},
}};

// The index counts from 0 and the text from 1: slot 0 with enabled gives "ir1enabled", slot 4 with
// eqBand5Freq gives "ir5eqB5Freq". The version hint is not carried over.
juce::String getParamId(int slotIndex, const juce::ParameterID& base)
{
    // Widened so that the largest index still gets its number rather than overflowing.
    return "ir" + juce::String(static_cast<juce::int64>(slotIndex) + 1) + base.getParamID();
}

namespace
{
std::unordered_map<juce::String, juce::String> buildParamNames()
{
    std::unordered_map<juce::String, juce::String> names;
    names.max_load_factor(1.0f);

    // These are keyed by the plain identifier, so "enabled" alone reads "Bypass" while
    // "ir1enabled" reads "IR1 Enabled".
    const std::pair<const juce::ParameterID*, const char*> globals[] = {
        {&enabled, "Bypass"},
        {&autoAlign, "Auto Align"},
        {&input, "Input Gain"},
        {&output, "Output Gain"},
        {&multiMixX, "Mix point X-axis"},
        {&multiMixY, "Mix point Y-axis"},
        {&speakerDynamicsValue, "VARO"},
        {&speakerDynamicsOn, "VARO On"},
        {&speakerDynamicsMode, "VARO Mode"},
    };
    // emplace leaves an existing entry alone, so a repeated identifier would keep its first name.
    for (const auto& [id, name] : globals)
        names.emplace(id->getParamID(), name);

    std::vector<std::pair<const juce::ParameterID*, juce::String>> slotNames = {
        {&enabled, "Enabled"}, {&phase, "Polarity"},      {&solo, "Solo"},
        {&delay, "Delay"},     {&resonance, "Resonance"}, {&eqEnabled, "EQ Enabled"},
    };
    for (int band = 0; band < numEqBands; ++band)
    {
        const auto prefix = "EQ Band " + juce::String(band + 1) + " ";
        slotNames.emplace_back(&eqBandDefs[(size_t)band].freq, prefix + "Freq");
        slotNames.emplace_back(&eqBandDefs[(size_t)band].q, prefix + "Q");
        slotNames.emplace_back(&eqBandDefs[(size_t)band].gain, prefix + "Gain");
    }
    slotNames.emplace_back(&eqTrim, "EQ Trim");

    for (int slot = 0; slot < 5; ++slot)
    {
        // The name is prefixed like the identifier, but in capitals: "ir2eqB1Q" is shown as "IR2
        // EQ Band 1 Q".
        const auto slotName = ("ir" + juce::String(slot + 1)).toUpperCase() + " ";
        for (const auto& [id, name] : slotNames)
            names.emplace(getParamId(slot, *id), slotName + name);
    }

    return names;
}
} // namespace

// Has to stay below the constants and eqBandDefs, which the builder reads. With five bands it
// holds 9 global names and 22 for each of five slots, 119 in all.
const std::unordered_map<juce::String, juce::String> paramNames = buildParamNames();
} // namespace ParamIds
