/*
 * Tests the functions that build the plugin's parameters and the list of global parameters made
 * for the host. Two helpers convert between plain values and text by way of the 0 to 1 value, as a
 * host does, so ranges, skews and text functions are checked together. The factory tests cover
 * names, version hints, texts and ranges one kind at a time. The last test compares the finished
 * global list entry by entry, in order.
 */
#include "State/ParamIds.h"
#include "State/Parameters.h"

#include <gtest/gtest.h>

namespace ParametersTestsFile
{
namespace
{
// Texts as the host asks for them: of the plain value, through the parameter's own conversion.
juce::String textOf(const juce::RangedAudioParameter& p, float plainValue)
{
    // getText expects the 0 to 1 value, so the plain value makes a round trip through the range
    // and may return with a rounding error. The tests of exact texts depend on that error staying
    // invisible.
    return static_cast<const juce::AudioProcessorParameter&>(p).getText(p.convertTo0to1(plainValue), 0);
}

float valueOf(const juce::RangedAudioParameter& p, const juce::String& text)
{
    // The reverse path: the text is parsed to a 0 to 1 value and then scaled back, so a number
    // outside the range comes back as the nearest limit.
    return p.convertFrom0to1(static_cast<const juce::AudioProcessorParameter&>(p).getValueForText(text));
}

void expectDefaultAttributes(const juce::RangedAudioParameter& p)
{
    // The label stays empty because the text functions already add the unit, as in "0.0 dB".
    EXPECT_EQ(p.getLabel(), juce::String());
    EXPECT_EQ(p.getCategory(), juce::AudioProcessorParameter::genericParameter);
    EXPECT_TRUE(p.isAutomatable());
    EXPECT_FALSE(p.isMetaParameter());
}

TEST(ParameterFactories, ForceVersionHintOneAndTakeTheNameFromTheTable)
{
    // The hint of 2 is there to be ignored: each factory must produce 1 whatever the given ID
    // says.
    const juce::ParameterID hinted{"input", 2};
    // Slot 12345 has no entry in the name table, so the parameter is still created, with its full
    // ID but an empty name.
    const juce::ParameterID unknown{ParamIds::getParamId(12345, ParamIds::delay), 2};

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> made;
    made.push_back(Parameters::makeBoolParam(hinted, true));
    made.push_back(Parameters::makeFloatParam(hinted, {0.0f, 1.0f}, 0.5f));
    made.push_back(Parameters::makeFloatParam(hinted, {0.0f, 1.0f}, 0.5f, {}, {}));
    made.push_back(Parameters::makeFreqParam(hinted, 20.0f, 20000.0f, 1000.0f, 80.0f));
    made.push_back(Parameters::makeDelayParam(hinted));
    made.push_back(makeGainParamWithRange(hinted, {-12.0f, 6.0f, 0.1f, 1.0f}));
    for (const auto& p : made)
    {
        EXPECT_EQ(p->getParameterID(), "input");
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_EQ(p->getName(100), "Input Gain");
        expectDefaultAttributes(*p);
    }

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> unnamed;
    unnamed.push_back(Parameters::makeBoolParam(unknown, false));
    unnamed.push_back(Parameters::makeDelayParam(unknown));
    for (const auto& p : unnamed)
    {
        EXPECT_EQ(p->getParameterID(), "ir12346delay");
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_EQ(p->getName(100), juce::String());
    }
}

TEST(ParameterFactories, FrequencyTexts)
{
    // Below 1000 the value is cut to whole hertz, not rounded: 219.7 gives 219, and 999.9 gives
    // "999 Hz", never "1000 Hz". From 1000 upwards it is shown in kHz with two decimals.
    const std::pair<float, const char*> toText[] = {
        {20.0f, "20 Hz"},      {80.0f, "80 Hz"},        {219.7f, "219 Hz"},
        {999.9f, "999 Hz"},    {1000.0f, "1.00 kHz"},   {1800.0f, "1.80 kHz"},
        {5000.0f, "5.00 kHz"}, {12340.0f, "12.34 kHz"}, {20000.0f, "20.00 kHz"},
    };
    for (const auto& [hertz, text] : toText)
        EXPECT_EQ(Parameters::frequencyToText(hertz, 3), text) << hertz;

    // "khz" in any case multiplies by 1000, but a lone "k" does not, so "2 k" is 2 Hz. Text
    // without a number gives 0.
    const std::pair<const char*, float> fromText[] = {
        {"1.8 kHz", 1800.0f}, {"1.8khz", 1800.0f}, {"2KHZ", 2000.0f}, {"2 k", 2.0f},
        {"640 Hz", 640.0f},   {"640", 640.0f},     {" 80Hz", 80.0f},  {"kHz", 0.0f},
    };
    for (const auto& [text, hertz] : fromText)
        EXPECT_FLOAT_EQ(Parameters::frequencyFromText(text), hertz) << text;

    // The parameter uses both, over 20 Hz to 20 kHz with 1 kHz at mid-travel.
    auto freq = Parameters::makeFreqParam(ParamIds::eqBand4Freq, 20.0f, 20000.0f, 1000.0f, 1800.0f);
    EXPECT_EQ(freq->getCurrentValueAsText(), "1.80 kHz");
    EXPECT_EQ(textOf(*freq, 20000.0f), "20.00 kHz");
    EXPECT_EQ(textOf(*freq, 500.5f), "500 Hz");
    EXPECT_NEAR(valueOf(*freq, "2KHZ"), 2000.0f, 0.01f);
    EXPECT_NEAR(valueOf(*freq, "2 k"), 20.0f, 1e-4f); // 2 Hz, clamped to the range
    EXPECT_NEAR(valueOf(*freq, "640 Hz"), 640.0f, 0.01f);
    EXPECT_NEAR(freq->convertFrom0to1(0.5f), 1000.0f, 0.05f);
    EXPECT_EQ(freq->getNormalisableRange().interval, 0.0f);
    // The skew is ln(0.5) / ln((1000 - 20) / (20000 - 20)), which is -0.6931 / -3.0149, or about
    // 0.2299.
    EXPECT_FLOAT_EQ(freq->getNormalisableRange().skew, 0.22990455f);
    EXPECT_EQ(freq->get(), 1800.0f);
}

TEST(ParameterFactories, WholeFrequenciesKeepTheirTextThroughTheNormalisedValue)
{
    // Hosts show getText of the normalised value; the skewed conversion must not cost a hertz.
    auto freq = Parameters::makeFreqParam(ParamIds::eqBand1Freq, 20.0f, 20000.0f, 1000.0f, 80.0f);
    EXPECT_EQ(freq->getCurrentValueAsText(), "80 Hz");
    // Every whole frequency shown in Hz is tried. Because the text cuts off decimals, a round trip
    // that returned 639.9999 for 640 would show "639 Hz" unless the conversion allowed for it.
    for (int hertz = 20; hertz < 1000; ++hertz)
        ASSERT_EQ(textOf(*freq, static_cast<float>(hertz)), juce::String(hertz) + " Hz");
    for (const auto& [hertz, text] :
         {std::pair{1000.0f, "1.00 kHz"}, {1800.0f, "1.80 kHz"}, {5000.0f, "5.00 kHz"}})
        EXPECT_EQ(textOf(*freq, hertz), text);
}

TEST(ParameterFactories, DecibelTexts)
{
    // No default is passed, and the parameter has to start at 0 dB.
    auto gain = makeGainParamWithRange(ParamIds::input, {-24.0f, 12.0f, 0.1f, 1.0f});
    EXPECT_EQ(gain->get(), 0.0f);
    EXPECT_EQ(gain->getCurrentValueAsText(), "0.0 dB");
    EXPECT_EQ(textOf(*gain, -24.0f), "-24.0 dB");
    EXPECT_EQ(textOf(*gain, 12.0f), "12.0 dB");
    EXPECT_EQ(textOf(*gain, -3.5f), "-3.5 dB");
    EXPECT_NEAR(valueOf(*gain, "-6 dB"), -6.0f, 1e-4f);
    EXPECT_NEAR(valueOf(*gain, "4.5"), 4.5f, 1e-4f);
    // The text is parsed as -30 and then limited to the lower end of the range.
    EXPECT_NEAR(valueOf(*gain, "-30 dB"), -24.0f, 1e-4f);

    // Decibels are rounded to one decimal, unlike whole hertz: 1.26 gives 1.3. The second argument
    // is a maximum length, and the texts must come out whole although they are longer than 2
    // characters.
    const std::pair<float, const char*> toText[] = {
        {0.0f, "0.0 dB"}, {-24.0f, "-24.0 dB"}, {1.26f, "1.3 dB"}};
    for (const auto& [value, text] : toText)
        EXPECT_EQ(Parameters::decibelsToText(value, 2), text);
    EXPECT_FLOAT_EQ(Parameters::leadingNumberFromText("-6 dB"), -6.0f);
}

TEST(ParameterFactories, OtherValueTexts)
{
    EXPECT_EQ(Parameters::oneDecimalToText(1.0f, 0), "1.0");
    EXPECT_EQ(Parameters::oneDecimalToText(0.1f, 0), "0.1");
    EXPECT_EQ(Parameters::oneDecimalToText(2.34f, 0), "2.3");
    EXPECT_EQ(Parameters::oneDecimalToText(10.0f, 0), "10.0");

    EXPECT_EQ(Parameters::millisecondsToText(0.0f, 0), "0.00 ms");
    EXPECT_EQ(Parameters::millisecondsToText(2.3f, 0), "2.30 ms");
    EXPECT_EQ(Parameters::millisecondsToText(10.0f, 1), "10.00 ms");

    // The delay: continuous 0 to 10 ms with 2.3 ms at mid-travel; the framework parses it.
    auto delay = Parameters::makeDelayParam(ParamIds::getParamId(0, ParamIds::delay));
    const auto& range = delay->getNormalisableRange();
    EXPECT_EQ(range.start, 0.0f);
    EXPECT_EQ(range.end, 10.0f);
    EXPECT_EQ(range.interval, 0.0f);
    // The same rule as for frequencies: ln(0.5) / ln(2.3 / 10) is about 0.4716.
    EXPECT_FLOAT_EQ(range.skew, 0.47163263f);
    EXPECT_EQ(delay->get(), 0.0f);
    EXPECT_EQ(delay->getCurrentValueAsText(), "0.00 ms");
    EXPECT_EQ(textOf(*delay, 1.25f), "1.25 ms");
    EXPECT_NEAR(valueOf(*delay, "1.25 ms"), 1.25f, 1e-5f);
    EXPECT_EQ(delay->getName(100), "IR1 Delay");

    // Framework texts: as many decimals as the step has, seven when continuous.
    auto stepped = Parameters::makeFloatParam(ParamIds::multiMixX, {0.0f, 1.0f, 0.00001f, 1.0f}, 0.5f);
    // A step of 0.00001 has five decimals, so the text has five as well; the step of 1 below has
    // none.
    EXPECT_EQ(stepped->getCurrentValueAsText(), "0.50000");
    auto whole = Parameters::makeFloatParam(ParamIds::resonance, {0.0f, 100.0f, 1.0f, 1.0f}, 50.0f);
    EXPECT_EQ(whole->getCurrentValueAsText(), "50");
    auto continuous = Parameters::makeFloatParam(ParamIds::resonance, {0.0f, 1.0f}, 0.25f);
    EXPECT_EQ(continuous->getCurrentValueAsText(), "0.2500000");

    // Given texts replace the framework's only in their own direction.
    auto custom =
        Parameters::makeFloatParam(ParamIds::eqTrim, {-12.0f, 12.0f}, 0.0f, Parameters::decibelsToText, {});
    // Only the value-to-text function was given. Parsing falls back to the framework, which still
    // reads the number in front of "dB".
    EXPECT_EQ(custom->getCurrentValueAsText(), "0.0 dB");
    EXPECT_NEAR(valueOf(*custom, "-6 dB"), -6.0f, 1e-5f);
    auto parseOnly = Parameters::makeFloatParam(ParamIds::eqTrim, {0.0f, 10.0f, 1.0f, 1.0f}, 3.0f, {},
                                                [](const juce::String&) { return 7.0f; });
    // The parser always answers 7, so "1" becoming 7 proves that it is used, while the displayed
    // text still comes from the framework.
    EXPECT_EQ(parseOnly->getCurrentValueAsText(), "3");
    EXPECT_NEAR(valueOf(*parseOnly, "1"), 7.0f, 1e-5f);
}

TEST(ParameterFactories, SkewsPutTheCentreAtMidTravel)
{
    // Each skew is ln(0.5) / ln((centre - minimum) / (maximum - minimum)). For 0.1 to 10 with
    // centre 1 the fraction is 0.9 / 9.9, which gives about 0.2891.
    const struct
    {
        float minimum, maximum, centre, skew;
    } cases[] = {
        {20.0f, 20000.0f, 1000.0f, 0.22990455f},
        {0.1f, 10.0f, 1.0f, 0.28906482f},
        {0.0f, 10.0f, 2.3f, 0.47163263f},
    };
    for (const auto& c : cases)
    {
        const auto range = Parameters::rangeWithCentre(c.minimum, c.maximum, c.centre);
        EXPECT_FLOAT_EQ(range.skew, c.skew) << c.centre;
        EXPECT_EQ(range.interval, 0.0f);
        // The tolerance scales with the centre: 0.01 at 1000, but only 0.00001 at 1.
        EXPECT_NEAR(range.convertFrom0to1(0.5f), c.centre, c.centre * 1e-5f);
    }
}

TEST(GlobalParameters, NineInHostOrderWithTheirRangesAndDefaults)
{
    const auto params = Parameters::createGlobalParameters();
    // Stops the test on a wrong count, because the checks below use fixed positions up to 8.
    ASSERT_EQ(params.size(), 9u);

    // The position in this table is the position in the list, so a changed order fails as well.
    // Auto align is the one entry with version hint 2, although the factories tested above produce
    // 1.
    const struct
    {
        const char* id;
        int versionHint;
        const char* name;
        float defaultValue; // plain value; 1 for a switch that is on, the index for a choice
        const char* defaultText;
    } expected[] = {
        {"enabled", 1, "Bypass", 1.0f, "On"},
        {"autoalign", 2, "Auto Align", 1.0f, "On"},
        {"input", 1, "Input Gain", 0.0f, "0.0 dB"},
        {"output", 1, "Output Gain", 0.0f, "0.0 dB"},
        {"multimixx", 1, "Mix point X-axis", 0.5f, "0.50000"},
        {"multimixy", 1, "Mix point Y-axis", 0.5f, "0.50000"},
        {"speakerDynamicsValue", 1, "VARO", 100.0f, "100"},
        {"speakerDynamicsOn", 1, "VARO On", 1.0f, "On"},
        {"speakerDynamicsMode", 1, "VARO Mode", 0.0f, "Normal"},
    };
    for (size_t i = 0; i < 9; ++i)
    {
        const auto& p = *params[i];
        const auto& e = expected[i];
        EXPECT_EQ(p.getParameterID(), e.id);
        EXPECT_EQ(p.getVersionHint(), e.versionHint) << e.id;
        EXPECT_EQ(p.getName(100), e.name);
        // getDefaultValue returns the 0 to 1 value, so it is converted before the comparison. For
        // speakerDynamicsValue this gives 100 on a scale that ends at 150, not 0.667.
        EXPECT_FLOAT_EQ(p.convertFrom0to1(p.getDefaultValue()), e.defaultValue) << e.id;
        EXPECT_EQ(p.getCurrentValueAsText(), e.defaultText) << e.id;
        expectDefaultAttributes(p);
    }

    // These positions hold the on/off switches. The type is checked because the list stores only
    // base class pointers.
    for (size_t i : {0u, 1u, 7u})
        EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(params[i].get()), nullptr) << i;

    // Positions 2 to 6 hold the float parameters. The two gains differ: input runs from -24 to 12
    // dB, output from -12 to 6 dB.
    const struct
    {
        size_t index;
        float start, end, interval;
    } ranges[] = {
        {2, -24.0f, 12.0f, 0.1f},  {3, -12.0f, 6.0f, 0.1f}, {4, 0.0f, 1.0f, 0.00001f},
        {5, 0.0f, 1.0f, 0.00001f}, {6, 0.0f, 150.0f, 1.0f},
    };
    for (const auto& r : ranges)
    {
        auto* p = dynamic_cast<juce::AudioParameterFloat*>(params[r.index].get());
        ASSERT_NE(p, nullptr) << r.index;
        EXPECT_EQ(p->range.start, r.start);
        EXPECT_EQ(p->range.end, r.end);
        EXPECT_EQ(p->range.interval, r.interval);
        // A skew of 1 makes the travel linear, unlike the frequency and delay parameters.
        EXPECT_EQ(p->range.skew, 1.0f);
    }

    EXPECT_EQ(textOf(*params[2], -24.0f), "-24.0 dB");
    EXPECT_NEAR(valueOf(*params[3], "-6 dB"), -6.0f, 1e-4f);

    auto* mode = dynamic_cast<juce::AudioParameterChoice*>(params[8].get());
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->choices, juce::StringArray({"Normal", "Intense"}));
    // The plain value of a choice is its index, so 1 selects the second entry.
    EXPECT_EQ(textOf(*mode, 1.0f), "Intense");
}
} // namespace
} // namespace ParametersTestsFile
