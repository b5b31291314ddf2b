/*
 * Pins the parameter IDs, their version hints and the table of display names against literal text,
 * so that changing a constant makes a test fail. The first group checks the ID constants, the way
 * a slot number and a base ID are joined, and the equaliser band definitions. The second group
 * looks up global and per-slot IDs in the name table, counts its entries, and checks that certain
 * IDs are absent from it.
 */
#include "State/ParamIds.h"

#include <gtest/gtest.h>

#include <climits>

namespace ParamIdsTestsFile
{
namespace
{
TEST(ParamIds, ConstantsCarryTheirTextAndVersionHint)
{
    // A selection, not the full set: the equaliser bands are sampled here, and all five are
    // covered in the band test below. The spelling is irregular, with "multimixx" in lower case
    // beside "eqEnabled", so each text is written out and not derived.
    const std::pair<const juce::ParameterID*, const char*> cases[] = {
        {&ParamIds::enabled, "enabled"},
        {&ParamIds::input, "input"},
        {&ParamIds::output, "output"},
        {&ParamIds::multiMixX, "multimixx"},
        {&ParamIds::multiMixY, "multimixy"},
        {&ParamIds::phase, "phase"},
        {&ParamIds::solo, "solo"},
        {&ParamIds::delay, "delay"},
        {&ParamIds::resonance, "resonance"},
        {&ParamIds::eqEnabled, "eqEnabled"},
        {&ParamIds::eqBand1Freq, "eqB1Freq"},
        {&ParamIds::eqBand5Freq, "eqB5Freq"},
        {&ParamIds::eqBand3Q, "eqB3Q"},
        {&ParamIds::eqBand4Gain, "eqB4Gain"},
        {&ParamIds::eqTrim, "eqTrim"},
        {&ParamIds::resonanceHighShelfGain, "resHsGain"},
        {&ParamIds::resonanceLowShelfGain, "resLsGain"},
        {&ParamIds::resonanceMakeUpGain, "resonanceMakeUp"},
        {&ParamIds::speakerDynamicsValue, "speakerDynamicsValue"},
        {&ParamIds::speakerDynamicsOn, "speakerDynamicsOn"},
        {&ParamIds::speakerDynamicsMode, "speakerDynamicsMode"},
    };
    for (const auto& [id, text] : cases)
    {
        EXPECT_EQ(id->getParamID(), text);
        EXPECT_EQ(id->getVersionHint(), 1) << text;
    }

    // Kept out of the table above because its version hint is 2, where the loop expects 1.
    EXPECT_EQ(ParamIds::autoAlign.getParamID(), "autoalign");
    EXPECT_EQ(ParamIds::autoAlign.getVersionHint(), 2);
}

TEST(ParamIds, SlotIdIsIrThenSlotNumberThenBaseId)
{
    // The slot index counts from 0 and the text from 1, so slot 0 becomes "ir1". No range is
    // enforced: -1 gives "ir0" and -7 gives "ir-6". INT_MAX must give 2147483648, so the addition
    // has to be done in a type wider than int.
    const struct
    {
        int slot;
        const juce::ParameterID& base;
        const char* expected;
    } cases[] = {
        {0, ParamIds::eqBand1Freq, "ir1eqB1Freq"}, {0, ParamIds::enabled, "ir1enabled"},
        {2, ParamIds::eqBand2Q, "ir3eqB2Q"},       {4, ParamIds::resonance, "ir5resonance"},
        {12345, ParamIds::delay, "ir12346delay"},  {-1, ParamIds::solo, "ir0solo"},
        {-7, ParamIds::phase, "ir-6phase"},        {INT_MAX, ParamIds::delay, "ir2147483648delay"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParamIds::getParamId(c.slot, c.base), c.expected) << c.slot;
}

TEST(ParamIds, EqBandsInBandOrderWithTheirDefaults)
{
    const float defaults[] = {80.0f, 220.0f, 640.0f, 1800.0f, 5000.0f};
    // Stops the test on a wrong size, since the loop indexes all five entries.
    ASSERT_EQ(ParamIds::eqBandDefs.size(), 5u);
    for (size_t band = 0; band < 5; ++band)
    {
        const auto& def = ParamIds::eqBandDefs[band];
        // The expected IDs are built from the position: entry 0 must hold the "eqB1" IDs and entry
        // 4 the "eqB5" ones. Two swapped bands would therefore fail even though every ID still
        // exists.
        const auto digit = juce::String(static_cast<int>(band) + 1);
        EXPECT_EQ(def.freq.getParamID(), "eqB" + digit + "Freq");
        EXPECT_EQ(def.q.getParamID(), "eqB" + digit + "Q");
        EXPECT_EQ(def.gain.getParamID(), "eqB" + digit + "Gain");
        EXPECT_EQ(def.defaultFrequency, defaults[band]);
    }
}

// The 22 base names of a slot, in host order, keyed by base ID.
const std::pair<const char*, const char*> slotBaseNames[] = {
    {"enabled", "Enabled"},
    {"phase", "Polarity"},
    {"solo", "Solo"},
    {"delay", "Delay"},
    {"eqEnabled", "EQ Enabled"},
    {"eqTrim", "EQ Trim"},
    {"eqB1Freq", "EQ Band 1 Freq"},
    {"eqB1Q", "EQ Band 1 Q"},
    {"eqB1Gain", "EQ Band 1 Gain"},
    {"eqB2Freq", "EQ Band 2 Freq"},
    {"eqB2Q", "EQ Band 2 Q"},
    {"eqB2Gain", "EQ Band 2 Gain"},
    {"eqB3Freq", "EQ Band 3 Freq"},
    {"eqB3Q", "EQ Band 3 Q"},
    {"eqB3Gain", "EQ Band 3 Gain"},
    {"eqB4Freq", "EQ Band 4 Freq"},
    {"eqB4Q", "EQ Band 4 Q"},
    {"eqB4Gain", "EQ Band 4 Gain"},
    {"eqB5Freq", "EQ Band 5 Freq"},
    {"eqB5Q", "EQ Band 5 Q"},
    {"eqB5Gain", "EQ Band 5 Gain"},
    {"resonance", "Resonance"},
};

// The size and the lookups work together. 9 global names plus 5 slots with 22 names each make 119,
// so once all of these are found, there is no room for an additional entry.
TEST(ParamIdsNames, HoldsExactlyTheHostParameters)
{
    const auto& names = ParamIds::paramNames;
    EXPECT_EQ(names.size(), 119u);
    // At most one entry per bucket on average, which keeps lookups short.
    EXPECT_LE(names.max_load_factor(), 1.0f);

    // The bare "enabled" is shown as "Bypass", while the same base ID within a slot is shown as
    // "IR3 Enabled", so global names cannot be derived from slot names.
    const std::pair<const char*, const char*> globals[] = {
        {"enabled", "Bypass"},
        {"autoalign", "Auto Align"},
        {"input", "Input Gain"},
        {"output", "Output Gain"},
        {"multimixx", "Mix point X-axis"},
        {"multimixy", "Mix point Y-axis"},
        {"speakerDynamicsValue", "VARO"},
        {"speakerDynamicsOn", "VARO On"},
        {"speakerDynamicsMode", "VARO Mode"},
    };
    for (const auto& [id, name] : globals)
    {
        // Has to stop the test when the ID is missing, because at() would throw on the next line.
        ASSERT_EQ(names.count(id), 1u) << id;
        EXPECT_EQ(names.at(id), name) << id;
    }

    // Golden names of slot 3, written out in full.
    const std::pair<const char*, const char*> slot3[] = {
        {"ir3enabled", "IR3 Enabled"},
        {"ir3phase", "IR3 Polarity"},
        {"ir3solo", "IR3 Solo"},
        {"ir3delay", "IR3 Delay"},
        {"ir3eqEnabled", "IR3 EQ Enabled"},
        {"ir3eqTrim", "IR3 EQ Trim"},
        {"ir3eqB1Freq", "IR3 EQ Band 1 Freq"},
        {"ir3eqB1Q", "IR3 EQ Band 1 Q"},
        {"ir3eqB1Gain", "IR3 EQ Band 1 Gain"},
        {"ir3eqB2Freq", "IR3 EQ Band 2 Freq"},
        {"ir3eqB2Q", "IR3 EQ Band 2 Q"},
        {"ir3eqB2Gain", "IR3 EQ Band 2 Gain"},
        {"ir3eqB3Freq", "IR3 EQ Band 3 Freq"},
        {"ir3eqB3Q", "IR3 EQ Band 3 Q"},
        {"ir3eqB3Gain", "IR3 EQ Band 3 Gain"},
        {"ir3eqB4Freq", "IR3 EQ Band 4 Freq"},
        {"ir3eqB4Q", "IR3 EQ Band 4 Q"},
        {"ir3eqB4Gain", "IR3 EQ Band 4 Gain"},
        {"ir3eqB5Freq", "IR3 EQ Band 5 Freq"},
        {"ir3eqB5Q", "IR3 EQ Band 5 Q"},
        {"ir3eqB5Gain", "IR3 EQ Band 5 Gain"},
        {"ir3resonance", "IR3 Resonance"},
    };
    for (const auto& [id, name] : slot3)
    {
        ASSERT_EQ(names.count(id), 1u) << id;
        EXPECT_EQ(names.at(id), name) << id;
    }

    // Slot numbers here are the ones in the text, 1 to 5, not the zero-based index that getParamId
    // takes. Slot 3 is checked a second time on purpose: the literal list above does not depend on
    // the joining rule used here.
    for (int slotNumber = 1; slotNumber <= 5; ++slotNumber)
        for (const auto& [base, baseName] : slotBaseNames)
        {
            const auto id = "ir" + juce::String(slotNumber) + base;
            ASSERT_EQ(names.count(id), 1u) << id;
            EXPECT_EQ(names.at(id), "IR" + juce::String(slotNumber) + " " + baseName);
        }
}

TEST(ParamIdsNames, DerivedAndAuditionIdsHaveNoName)
{
    // Index 5 gives "ir6enabled", one past the last named slot, and 12345 gives "ir12346enabled".
    // The bare "phase" and "delay" are absent because those names exist only with a slot prefix.
    const juce::String unnamed[] = {
        ParamIds::getParamId(0, ParamIds::resonanceHighShelfGain),
        ParamIds::getParamId(2, ParamIds::resonanceLowShelfGain),
        ParamIds::getParamId(4, ParamIds::resonanceMakeUpGain),
        ParamIds::getParamId(12345, ParamIds::enabled),
        ParamIds::getParamId(12345, ParamIds::resonance),
        ParamIds::getParamId(5, ParamIds::enabled),
        "phase",
        "delay",
    };
    for (const auto& id : unnamed)
        EXPECT_EQ(ParamIds::paramNames.count(id), 0u) << id;
}
} // namespace
} // namespace ParamIdsTestsFile
