/*
 * Runs the built plug-in through JUCE's hosting classes and checks what a host can observe: buses,
 * parameters, saved state, editor, class ID, latency and audio. The tests are parameterised over
 * the two formats, and the flags in HostedFormat adjust the expectations where the formats differ.
 * Each test loads its own instances through loadOrFail, so parameter changes in one test do not
 * carry over to another. Tests that process audio first prepare the instance, and the audio test
 * also sets the bus layout before that. Latency and parameter changes may arrive late, so those
 * tests run blocks or the message loop until the value appears, and only then compare.
 */
#include "Host/PluginHost.h"

#include "td_base/FloatCompare.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
using namespace VARO::Test;
using Set = juce::AudioChannelSet;

// The two flags are hasFixedStereoPorts and keepsParameterOrder, in that order. VST3 can change
// its layout and keeps the parameter order; LV2 does neither.
const HostedFormat vst3{PluginFormatKind::vst3, "VST3", false, true};
const HostedFormat lv2{PluginFormatKind::lv2, "LV2", true, false};

constexpr double defaultSampleRate = 48000.0;
constexpr int blockSize = 256;

// One sample rate with the latency the plug-in must report there.
struct LatencyCase
{
    double sampleRate;
    int latency;
};

// Reported latency, in samples, at the common host rates.
const LatencyCase latencyCases[] = {
    {44100.0, 8}, {48000.0, 8}, {88200.0, 12}, {96000.0, 0}, {176400.0, 18}, {192000.0, 20},
};

// Has to agree with the 48000 Hz row of latencyCases.
constexpr int defaultLatency = 8; // at defaultSampleRate

// The result becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores.
std::string formatName(const ::testing::TestParamInfo<HostedFormat>& info)
{
    return info.param.name;
}

// A failed load is recorded with the host's reason but does not end the test, because a fatal
// assertion cannot be used in a function that returns a value. Callers therefore assert that the
// pointer is not null before using it.
std::unique_ptr<juce::AudioPluginInstance> loadOrFail(const HostedFormat& format, double sampleRate)
{
    juce::String error;
    auto instance = PluginHost::shared().load(format.kind, sampleRate, blockSize, error);
    EXPECT_NE(instance, nullptr) << format.name << ": " << error;
    return instance;
}

// The host's parameter order: the global parameters, then one block per IR slot.
std::vector<juce::String> expectedParameterIds()
{
    // These 9 global IDs come first. Each of the 5 slots then adds 6 switches and values, 5 bands
    // of 3 quantities and a resonance, which is 22, so the whole list has 9 + 5 * 22 = 119
    // entries.
    std::vector<juce::String> ids{"enabled",
                                  "autoalign",
                                  "input",
                                  "output",
                                  "multimixx",
                                  "multimixy",
                                  "speakerDynamicsValue",
                                  "speakerDynamicsOn",
                                  "speakerDynamicsMode"};
    const char* const slotIds[] = {"enabled", "phase", "solo", "delay", "eqEnabled", "eqTrim"};
    for (int slot = 1; slot <= 5; ++slot)
    {
        // Slots and bands both count from 1, which gives IDs such as "ir3eqB2Q" for slot 3, band
        // 2.
        const auto prefix = "ir" + juce::String(slot);
        for (const auto* id : slotIds)
            ids.push_back(prefix + id);
        for (int band = 1; band <= 5; ++band)
            for (const auto* quantity : {"Freq", "Q", "Gain"})
                ids.push_back(prefix + "eqB" + juce::String(band) + quantity);
        ids.push_back(prefix + "resonance");
    }
    return ids;
}

//==============================================================================
class HostedPlugin : public ::testing::TestWithParam<HostedFormat>
{
};

TEST_P(HostedPlugin, LoadsWithOneStereoBusEachWay)
{
    const auto instance = loadOrFail(GetParam(), defaultSampleRate);
    ASSERT_NE(instance, nullptr);

    EXPECT_EQ(instance->getName(), "VARO Studio");
    EXPECT_TRUE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());
    // The counts are asserted first, because the layout checks below ask for bus 0 on each side.
    ASSERT_EQ(instance->getBusCount(true), 1);
    ASSERT_EQ(instance->getBusCount(false), 1);
    EXPECT_EQ(instance->getChannelLayoutOfBus(true, 0), Set::stereo());
    EXPECT_EQ(instance->getChannelLayoutOfBus(false, 0), Set::stereo());
}

TEST_P(HostedPlugin, AcceptsMonoOrStereoWithNoFewerOutputsThanInputs)
{
    // The field accepted is the plug-in's own rule. The field needsMonoBus marks layouts that a
    // format with fixed stereo ports cannot offer even though the plug-in would take them.
    struct LayoutCase
    {
        Set in;
        Set out;
        bool accepted;
        bool needsMonoBus;
    };
    const LayoutCase cases[] = {
        {Set::mono(), Set::mono(), true, true},
        {Set::mono(), Set::stereo(), true, true},
        {Set::stereo(), Set::stereo(), true, false},
        {Set::stereo(), Set::mono(), false, false},
        {Set::create5point1(), Set::stereo(), false, false},
        {Set::stereo(), Set::createLCR(), false, false},
    };

    const auto& format = GetParam();
    const auto instance = loadOrFail(format, defaultSampleRate);
    ASSERT_NE(instance, nullptr);

    for (const auto& c : cases)
    {
        // Mono to stereo is accepted by the plug-in but needs a mono bus, so this is true for VST3
        // and false for LV2.
        const auto accepted = c.accepted && !(c.needsMonoBus && format.hasFixedStereoPorts);
        const auto layout = makeLayout(c.in, c.out);
        // One instance goes through all the cases, so the layout to fall back on is the one in
        // force just before this case, not the one it was loaded with.
        const auto before = instance->getBusesLayout();

        EXPECT_EQ(instance->setBusesLayout(layout), accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
        // A refused layout must also leave the current one untouched, which the return value alone
        // would not show.
        EXPECT_TRUE(instance->getBusesLayout() == (accepted ? layout : before))
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_P(HostedPlugin, ListsItsParametersInOrderUnderTheirIds)
{
    const auto& format = GetParam();
    const auto instance = loadOrFail(format, defaultSampleRate);
    ASSERT_NE(instance, nullptr);

    std::vector<juce::String> expected;
    // The plug-in's IDs are turned into the host's form, so both lists hold the same kind of
    // string.
    for (const auto& id : expectedParameterIds())
        expected.push_back(hostParameterId(format.kind, id));
    std::vector<juce::String> listed;
    for (const auto* parameter : productParameters(*instance, format.kind))
        listed.push_back(hostParameterIdOf(*parameter));

    // The fixed number guards the list itself: if expectedParameterIds() and the plug-in lost the
    // same parameter, the comparison below would still pass.
    ASSERT_EQ(listed.size(), 119u);
    if (!format.keepsParameterOrder)
    {
        // Where the format gives no order, sorting both sides still compares every ID, including
        // duplicates, and ignores only the position.
        std::sort(expected.begin(), expected.end());
        std::sort(listed.begin(), listed.end());
    }
    EXPECT_EQ(listed, expected);

    // A sample of the display names, taken from the global parameters and from slots 3 and 5,
    // where the name has to carry the right slot and band number.
    const std::pair<const char*, const char*> names[] = {
        {"enabled", "Bypass"},
        {"autoalign", "Auto Align"},
        {"input", "Input Gain"},
        {"ir3eqB2Q", "IR3 EQ Band 2 Q"},
        {"ir5eqB5Gain", "IR5 EQ Band 5 Gain"},
        {"ir5resonance", "IR5 Resonance"},
    };
    for (const auto& [id, name] : names)
    {
        const auto* parameter = findParameter(*instance, format.kind, id);
        ASSERT_NE(parameter, nullptr) << id;
        EXPECT_EQ(parameter->getName(128), name) << id;
    }
}

// What a host lists in its automation and parameter menus: the product's parameters and the
// format's bypass switch (last, for VST3), nothing else; above all no MIDI-controller stand-ins.
TEST_P(HostedPlugin, ShowsTheHostOnlyTheProductParametersAndTheBypass)
{
    const auto& format = GetParam();
    const auto instance = loadOrFail(format, defaultSampleRate);
    ASSERT_NE(instance, nullptr);

    std::vector<juce::String> expected;
    for (const auto& id : expectedParameterIds())
        expected.push_back(hostParameterId(format.kind, id));
    // Added at the end because the VST3 order is compared as it stands, so the bypass has to come
    // after all product parameters.
    expected.push_back(formatBypassParameterId(format.kind));

    std::vector<juce::String> listed;
    for (const auto* parameter : instance->getParameters())
    {
        listed.push_back(hostParameterIdOf(*parameter));
        EXPECT_FALSE(parameter->getName(128).containsIgnoreCase("MIDI CC"))
            << parameter->getName(128) << " (" << hostParameterIdOf(*parameter) << ")";
    }

    // The 119 product parameters and the one bypass switch. Any extra parameter the format's
    // client exposed would raise this number.
    ASSERT_EQ(listed.size(), 120u);
    if (!format.keepsParameterOrder)
    {
        std::sort(expected.begin(), expected.end());
        std::sort(listed.begin(), listed.end());
    }
    EXPECT_EQ(listed, expected);

    // The host must also recognise the switch as the bypass, not merely list it among the
    // parameters.
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(hostParameterIdOf(*bypass), formatBypassParameterId(format.kind));
}

TEST_P(HostedPlugin, CarriesParameterValuesToAnotherInstanceThroughItsState)
{
    // The values are on the host's normalised scale from 0 to 1. Each must differ from the
    // parameter's default, which is checked at the end of the test.
    const std::pair<const char*, float> changes[] = {
        {"enabled", 0.0f},       {"autoalign", 0.0f},           {"input", 0.25f},
        {"multimixx", 0.125f},   {"speakerDynamicsMode", 1.0f}, {"ir3eqB2Q", 0.8f},
        {"ir5resonance", 0.37f},
    };

    const auto& format = GetParam();
    const auto source = loadOrFail(format, defaultSampleRate);
    const auto target = loadOrFail(format, defaultSampleRate);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    source->prepareToPlay(defaultSampleRate, blockSize);
    target->prepareToPlay(defaultSampleRate, blockSize);

    for (const auto& [id, value] : changes)
    {
        auto* parameter = findParameter(*source, format.kind, id);
        ASSERT_NE(parameter, nullptr) << id;
        parameter->setValueNotifyingHost(value);
    }
    // The block carries the new values into the plug-in where the format passes them only while
    // running; otherwise the state could be saved without them.
    processSilentBlock(*source, blockSize);

    juce::MemoryBlock state;
    source->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    target->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    // Gives the restored values a first chance to reach the host side of the second instance.
    processSilentBlock(*target, blockSize);

    // A plug-in may apply a restore on its own message thread, after the call has returned.
    const auto restored = [&]
    {
        // The target is compared with what the source reports, not with the numbers in the table,
        // so a parameter that rounds its value to a step does not cause a false failure.
        for (const auto& [id, value] : changes)
            if (!VARO::approximatelyEqual(findParameter(*target, format.kind, id)->getValue(),
                                          findParameter(*source, format.kind, id)->getValue()))
                return false;
        return true;
    };
    VARO::Test::runMessageLoopUntil(
        [&]
        {
            // A block is processed on every attempt, since turning the message loop alone would
            // not bring LV2 values back to the host.
            processSilentBlock(*target, blockSize);
            return restored();
        });

    // An untouched third instance supplies the defaults. Without it, a change that never took
    // effect would leave source and target equal and the test would pass without having restored
    // anything.
    const auto defaults = loadOrFail(format, defaultSampleRate);
    ASSERT_NE(defaults, nullptr);
    for (const auto& [id, value] : changes)
    {
        const auto sent = findParameter(*source, format.kind, id)->getValue();
        ASSERT_FALSE(VARO::approximatelyEqual(sent, findParameter(*defaults, format.kind, id)->getValue()))
            << id << " was not changed on the first instance";
        // Checked once more for each parameter, so a restore that never completed is reported with
        // the ID and both values.
        EXPECT_TRUE(VARO::approximatelyEqual(findParameter(*target, format.kind, id)->getValue(), sent))
            << id << ": " << findParameter(*target, format.kind, id)->getValue() << " instead of " << sent;
    }
}

// A host opens the editor at a size with the design's proportions, twice in a row (the main view
// behind it lives on between the windows).
TEST_P(HostedPlugin, OpensItsEditorTwice)
{
    const auto& format = GetParam();
    auto instance = loadOrFail(format, defaultSampleRate);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->hasEditor());
    // The instance stays loaded over both rounds, so the second editor is created on a plug-in
    // that has already had one closed.
    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditor());
        ASSERT_NE(editor, nullptr) << format.name;
        // The editor may get its size only after messages have been delivered. The assertion on
        // the width also keeps the division below from dividing by zero.
        VARO::Test::runMessageLoopUntil([&editor] { return editor->getWidth() > 0; });
        ASSERT_GT(editor->getWidth(), 0) << format.name;
        // The expected ratio is about 0.657, so an editor 1000 pixels wide may be roughly 648 to
        // 667 high.
        EXPECT_NEAR(static_cast<double>(editor->getHeight()) / editor->getWidth(), 828.0 / 1260.0, 0.01)
            << format.name << " " << editor->getWidth() << " x " << editor->getHeight();
        // Destroyed before the messages are delivered, so that anything the editor has posted runs
        // after it is gone, and before the next round creates another.
        editor.reset();
        ASSERT_TRUE(VARO::Test::deliverPostedMessages()); // the editor's posted work finds nobody
    }
}

// Each HostedPlugin test runs twice, once per format, and formatName supplies the suffix.
INSTANTIATE_TEST_SUITE_P(Formats, HostedPlugin, ::testing::Values(vst3, lv2), formatName);

// Hosts store the VST3 class ID in their projects. The component class is {ABCDEF01 9182FAEB
// 'Trnl' 'Varo'} (the manufacturer and plug-in codes); a host identifies it by this hash of the
// four words.
TEST(HostedVst3, KeepsItsClassId)
{
    const juce::uint32 classId[] = {0xABCDEF01u, 0x9182FAEBu, 0x54726e6cu, 0x5661726fu};
    juce::uint32 hash = 0;
    // Starts from 0, multiplies by 31 and adds each word in turn, so the order of the words
    // matters. The arithmetic is unsigned and wraps at 32 bits, which is well defined.
    for (const auto word : classId)
        hash = hash * 31u + word;

    const auto* description = PluginHost::shared().description(PluginFormatKind::vst3);
    ASSERT_NE(description, nullptr);
    // JUCE stores the ID as a signed int, so it is cast to compare the same 32 bits.
    EXPECT_EQ(static_cast<juce::uint32>(description->uniqueId), hash);
    EXPECT_EQ(description->name, "VARO Studio");
}

//==============================================================================
void PrintTo(const LatencyCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz";
}

// Each case pairs a format with a sample rate, so a wrong latency is reported for exactly one
// combination.
class HostedPluginLatency : public ::testing::TestWithParam<std::tuple<HostedFormat, LatencyCase>>
{
};

TEST_P(HostedPluginLatency, ReportsTheLatencyOfTheSampleRate)
{
    const auto& [format, expected] = GetParam();
    const auto instance = loadOrFail(format, expected.sampleRate);
    ASSERT_NE(instance, nullptr);

    // Each rate is reached from a rate with a different latency, so the host only sees the expected
    // value once the plug-in has reported it for this rate.
    const auto fromRate = expected.latency == 0 ? 48000.0 : 96000.0;
    // Goes with the rate chosen above: 96000 Hz has latency 0 and serves as the start for the
    // other rates, while the 96000 Hz case starts from 48000 Hz with 8. Start and goal therefore
    // differ in every case.
    const auto fromLatency = expected.latency == 0 ? 8 : 0;
    instance->prepareToPlay(fromRate, blockSize);
    // The starting latency has to have arrived before the rate changes; otherwise the second wait
    // could be met by an old value.
    EXPECT_EQ(settledLatency(*instance, blockSize, fromLatency), fromLatency) << "at " << fromRate << " Hz";

    instance->prepareToPlay(expected.sampleRate, blockSize);
    EXPECT_EQ(settledLatency(*instance, blockSize, expected.latency), expected.latency)
        << "at " << expected.sampleRate << " Hz";
}

std::string latencyCaseName(const ::testing::TestParamInfo<std::tuple<HostedFormat, LatencyCase>>& info)
{
    // The rate is cut to a whole number because a decimal point is not allowed in a test name: LV2
    // at 44100.0 gives "LV2_44100Hz".
    return std::string(std::get<0>(info.param).name) + "_" +
           std::to_string(static_cast<int>(std::get<1>(info.param).sampleRate)) + "Hz";
}

// Two formats times six rates make twelve tests.
INSTANTIATE_TEST_SUITE_P(Formats, HostedPluginLatency,
                         ::testing::Combine(::testing::Values(vst3, lv2), ::testing::ValuesIn(latencyCases)),
                         latencyCaseName);

//==============================================================================
enum class Switch
{
    enabledOn,  // "enabled" at 1: the plug-in processes
    enabledOff, // "enabled" at 0: the plug-in passes its input, delayed by its latency
    hostBypass  // the format's own bypass switch on
};

// One bus layout together with one switch position; the name is used both in the test's name and
// in failure messages.
struct AudioCase
{
    const char* name;
    Set in;
    Set out;
    Switch setting;
};

const AudioCase audioCases[] = {
    {"StereoProcessing", Set::stereo(), Set::stereo(), Switch::enabledOn},
    {"StereoSwitchedOff", Set::stereo(), Set::stereo(), Switch::enabledOff},
    {"StereoHostBypass", Set::stereo(), Set::stereo(), Switch::hostBypass},
    {"MonoToStereoProcessing", Set::mono(), Set::stereo(), Switch::enabledOn},
    {"MonoToStereoSwitchedOff", Set::mono(), Set::stereo(), Switch::enabledOff},
    {"MonoToStereoHostBypass", Set::mono(), Set::stereo(), Switch::hostBypass},
};

void PrintTo(const AudioCase& c, std::ostream* os)
{
    *os << c.name;
}

// Crosses the formats with the audio cases. The mono cases are skipped inside the test for a
// format with fixed stereo ports.
class HostedPluginAudio : public ::testing::TestWithParam<std::tuple<HostedFormat, AudioCase>>
{
};

// Every output sample is finite (an output the plug-in leaves unwritten stays NaN, see
// runTestSignal); with the plug-in switched off or bypassed by the host, every output with an input
// carries that input delayed by exactly the latency the host was told, once the switch has faded.
TEST_P(HostedPluginAudio, WritesEveryOutputAndPassesTheInputDelayedWhenOff)
{
    const auto& [format, c] = GetParam();
    if (format.hasFixedStereoPorts && c.in != Set::stereo())
        GTEST_SKIP() << format.name << " runs only the stereo pair its bundle declares";

    const auto instance = loadOrFail(format, defaultSampleRate);
    ASSERT_NE(instance, nullptr);
    // The layout is set before prepareToPlay, so the instance is prepared for the channels it will
    // process.
    ASSERT_TRUE(instance->setBusesLayout(makeLayout(c.in, c.out)));
    instance->prepareToPlay(defaultSampleRate, blockSize);
    // The reported value is kept and used as the offset in the comparisons below, so they test the
    // delay against what the host was told and not against the constant.
    const auto latency = settledLatency(*instance, blockSize, defaultLatency);

    if (c.setting == Switch::hostBypass)
    {
        auto* bypass = instance->getBypassParameter();
        ASSERT_NE(bypass, nullptr);
        bypass->setValueNotifyingHost(1.0f);
    }
    else
    {
        auto* enabled = findParameter(*instance, format.kind, "enabled");
        ASSERT_NE(enabled, nullptr);
        // Set explicitly in both positions, so the case does not depend on the parameter's
        // default.
        enabled->setValueNotifyingHost(c.setting == Switch::enabledOn ? 1.0f : 0.0f);
    }

    // The switch reaches the plug-in with the first block and fades over at most 10 ms.
    constexpr int settleSamples = 4096;
    // The first half leaves time for the fade: 10 ms at 48000 Hz is 480 samples, well within 4096.
    // It also keeps i - latency from going below zero, since comparisons start at 4096.
    constexpr int numSamples = settleSamples + 4096;
    auto run = runTestSignal(*instance, numSamples, blockSize);
    // A silent change of the channel count would otherwise let the loops below check fewer outputs
    // than the case names.
    ASSERT_EQ(run.output.getNumChannels(), c.out.size());

    // Processing, every output carries the cabinet: loud, and not the input. Its IR is installed in
    // the background, so the signal runs again until it is.
    const auto quietestOutput = [&run]
    {
        // Takes the lowest level over all outputs, measured after the settling part, so one silent
        // channel is not hidden by a loud one. The lambda refers to run and therefore sees each
        // new run.
        auto quietest = std::numeric_limits<float>::max();
        for (int channel = 0; channel < run.output.getNumChannels(); ++channel)
            quietest = std::min(quietest,
                                run.output.getRMSLevel(channel, settleSamples, numSamples - settleSamples));
        return quietest;
    };
    if (c.setting == Switch::enabledOn)
    {
        EXPECT_TRUE(VARO::Test::waitUntil(
            [&]
            {
                if (quietestOutput() > 0.01f)
                    return true;
                // Replaces the earlier run, so the checks after the wait look at the run that was
                // finally loud enough, or at the last one tried.
                run = runTestSignal(*instance, numSamples, blockSize);
                return false;
            }))
            << "an output stayed silent: " << quietestOutput();
        for (int channel = 0; channel < run.output.getNumChannels(); ++channel)
        {
            const auto& input = run.input;
            // With mono input, both outputs are compared with input 0: output 1 gives min(1, 0) =
            // 0.
            const auto from = std::min(channel, input.getNumChannels() - 1);
            int passed = 0;
            for (int i = settleSamples; i < numSamples; ++i)
                passed += run.output.getSample(channel, i) == input.getSample(from, i - latency) ? 1 : 0;
            // Of 4096 compared samples fewer than 40 may equal the delayed input, which leaves
            // room for chance matches but not for a signal passed through.
            EXPECT_LT(passed, (numSamples - settleSamples) / 100)
                << "output " << channel << " is the dry input";
        }
    }

    for (int channel = 0; channel < run.output.getNumChannels(); ++channel)
    {
        int nonFinite = 0;
        // Covers the whole run from sample 0, including the fade that the other checks leave out.
        for (int i = 0; i < numSamples; ++i)
            nonFinite += std::isfinite(run.output.getSample(channel, i)) ? 0 : 1;
        EXPECT_EQ(nonFinite, 0) << "output " << channel;
    }

    // While processing, the output is not meant to match the input, so the delay check applies
    // only to the two switched-off settings.
    if (c.setting == Switch::enabledOn)
        return;

    // Goes over the inputs, so in the mono to stereo cases output 1 has no input of its own and is
    // checked only for finite values.
    for (int channel = 0; channel < run.input.getNumChannels(); ++channel)
    {
        int mismatches = 0;
        int first = -1;
        for (int i = settleSamples; i < numSamples; ++i)
        {
            // The comparison is exact: a gain, a remaining trace of the fade or a delay wrong by
            // one sample all count as mismatches.
            if (run.output.getSample(channel, i) != run.input.getSample(channel, i - latency))
            {
                ++mismatches;
                // Keeps the index of the first mismatch only; -1 means none has been found yet.
                first = first < 0 ? i : first;
            }
        }
        EXPECT_EQ(mismatches, 0) << "output " << channel << " is not the input delayed by " << latency
                                 << " samples, first from sample " << first;
    }
}

std::string audioCaseName(const ::testing::TestParamInfo<std::tuple<HostedFormat, AudioCase>>& info)
{
    // Joins the two names, as in "VST3_StereoHostBypass".
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

// Two formats times six cases make twelve tests, of which LV2 skips its three mono ones.
INSTANTIATE_TEST_SUITE_P(Formats, HostedPluginAudio,
                         ::testing::Combine(::testing::Values(vst3, lv2), ::testing::ValuesIn(audioCases)),
                         audioCaseName);
} // namespace
