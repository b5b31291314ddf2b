// A project saved, opened in a fresh instance and saved again is the same project, byte for byte:
// nothing the first save wrote is lost or changed on the way (IRs, both snapshots, the metadata).
#include "Common/BuildInfo.h"
#include "Library/AudioTestFiles.h"
#include "Plugin/HostState.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "Support/HostBlob.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace HostStateRoundTripTestsFile
{
namespace
{
using TarnelDigital::Snapshots::Snapshot;

juce::File writeIr(const juce::File& file, int channels, float scale, int length)
{
    juce::AudioBuffer<float> buffer(channels, length);
    juce::Random random(static_cast<juce::int64>(length));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample(c, i,
                             scale * (random.nextFloat() - 0.5f) * std::exp(-0.003f * static_cast<float>(i)));
    juce::WavAudioFormat wav;
    EXPECT_TRUE(VARO::Test::writeAudioFile(file, wav, buffer, 48000.0, 32));
    return file;
}

// Where two texts first differ, with some context, for the failure message.
juce::String firstDifference(const juce::String& a, const juce::String& b)
{
    int i = 0;
    while (i < a.length() && i < b.length() && a[i] == b[i])
        ++i;
    return "at " + juce::String(i) + ":\n  " + a.substring(std::max(0, i - 80), i + 80) + "\n  " +
           b.substring(std::max(0, i - 80), i + 80);
}

TEST(HostStateRoundTrip, SaveRestoreSaveGivesTheSameBytes)
{
    VARO::Test::TemporaryFolder folder;
    PluginProcessor source;
    auto& app = source.getApplicationState();
    auto& snapshots = *source.getSnapshotManager();
    auto set = [&app](const juce::String& id, float normalised)
    {
        app.getParameterState().getParameter(id)->setValueNotifyingHost(normalised);
    };

    for (int slot = 0; slot < 3; ++slot)
        ASSERT_EQ(app.loadImpulseEntry(
                      VARO::Test::irEntryFor(writeIr(folder.getChildFile("A" + juce::String(slot) + ".wav"),
                                                     1 + slot % 2, 0.5f, 800 + 100 * slot)),
                      slot),
                  "");
    ASSERT_EQ(
        app.loadAudition(VARO::Test::irEntryFor(writeIr(folder.getChildFile("Audition.wav"), 2, 0.4f, 700))),
        "");
    set("output", 0.3f);
    set("ir2eqB3Gain", 0.7f);
    set("ir1delay", 0.2f);

    snapshots.setSnapshot(Snapshot::B);
    for (int slot = 1; slot < 5; ++slot)
        ASSERT_EQ(app.loadImpulseEntry(
                      VARO::Test::irEntryFor(writeIr(folder.getChildFile("B" + juce::String(slot) + ".wav"),
                                                     2 - slot % 2, -0.6f, 600 + 50 * slot)),
                      slot),
                  "");
    set("output", 0.8f);
    set("ir4resonance", 0.9f);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());

    const auto first = VARO::Test::blobOf(source);
    EXPECT_TRUE(first.contains("<Snapshots><Snapshots"));
    EXPECT_TRUE(first.contains("version=\"" + juce::String(VARO::BuildInfo::version) + "\""));

    // Into a fresh instance, and saved again; then once more through another one.
    PluginProcessor restored;
    VARO::Test::restore(restored, first);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    const auto second = VARO::Test::blobOf(restored);
    EXPECT_TRUE(second == first) << firstDifference(first, second);

    PluginProcessor restoredAgain;
    VARO::Test::restore(restoredAgain, second);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    const auto third = VARO::Test::blobOf(restoredAgain);
    EXPECT_TRUE(third == first) << firstDifference(first, third);
}

// What the parse of a blob keeps: text made of number characters that is no single number (a
// version) stays; a number no reader can hold goes, also at the start of such a text.
TEST(HostStateRoundTrip, TheParseKeepsVersionsAndDropsOnlyUnreadableNumbers)
{
    const struct
    {
        const char* value;
        bool kept;
    } cases[] = {
        {"1.1.1", true},        {"2.0.10.3", true},        {"0.5", true},  {"-12", true},
        {"1e999", false},       {"1e999.1", false},        {"nan", false}, {"-inf", false},
        {"99999999999", false}, {"99999999999.1.2", true}, {"1-2", true},  {"4294967296.", true},
    };
    for (const auto& c : cases)
    {
        const auto blob =
            "<PluginState><PluginMetadata version=\"" + juce::String(c.value) + "\"/></PluginState>";
        const auto parsed = HostState::parse(blob.toRawUTF8(), blob.getNumBytesAsUTF8());
        ASSERT_NE(parsed.document, nullptr) << parsed.error;
        const auto* metadata = parsed.document->getChildByName("PluginMetadata");
        ASSERT_NE(metadata, nullptr);
        EXPECT_EQ(metadata->hasAttribute("version"), c.kept) << c.value;
    }
}
} // namespace
} // namespace HostStateRoundTripTestsFile
