/*
 * Checks that auditioning a cabinet from the list sounds like an offline render of that cabinet
 * alone, and that the blend returns afterwards. Each IR is first rendered by a processor of its
 * own to get the expected sounds; then a live processor is played by a TonePlayer while the test
 * changes the audition switch and the selected row on the message thread. Sounds are compared
 * window by window, and the probe counts gathered between the steady blend and the end must all be
 * zero.
 */
#include "Common/Directories.h"
#include "Plugin/PluginProcessor.h"
#include "Realtime/RealtimeProbe.h"
#include "Realtime/TonePlayer.h"
#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "State/ParamIds.h"
#include "State/SharedSettings.h"
#include "Support/IrFiles.h"
#include "Support/TestSupport.h"
#include "UI/MainComponent.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <thread>

namespace SearchAuditionRealtimeTestsFile
{
// Comparing cabinets from the IR list: with audition on, each row chosen is heard alone through the
// audition slot, exactly as an offline render of that IR alone; switching audition off brings the
// blend back exactly; the audio thread meanwhile allocates, locks, waits, writes and posts nothing.
namespace
{
using VARO::Test::RealtimeCounts;
using VARO::Test::RealtimeProbe;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
// Used both for the offline average and for the live player, so that the two are compared over
// equal lengths: 8 * 256 = 2048 samples, about 43 ms at 48 kHz.
constexpr int blocksPerWindow = 8;

constexpr VARO::Test::Tones<4> tones{{2, 5, 13, 41}, 0.1f, blockSize};
using Sound = VARO::Test::Tones<4>::Sound;
using Player = VARO::Test::TonePlayer<4>;

// How far apart two sounds are, relative to the louder one.
double distance(const Sound& a, const Sound& b)
{
    double largest = 0.0, difference = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        // Both maxima run over all entries, so a weak entry is judged against the loudest one. If
        // the largest value is 0.05 and the largest gap 0.01, the distance is 0.2.
        largest = std::max({largest, std::abs(a[i]), std::abs(b[i])});
        difference = std::max(difference, std::abs(a[i] - b[i]));
    }
    // Two near-silent sounds count as equal, which avoids dividing by almost zero. A caller that
    // needs audible output has to check for it separately.
    return largest < 1.0e-6 ? 0.0 : difference / largest;
}

// Applied to the offline and the live processors alike, so that these two settings cannot make
// their sounds differ.
void switchOffAutoAlignAndSpeaker(ApplicationState& app)
{
    for (const auto* id :
         {ParamIds::autoAlign.getParamID().toRawUTF8(), ParamIds::speakerDynamicsOn.getParamID().toRawUTF8()})
        app.getParameterState().getParameter(id)->setValueNotifyingHost(0.0f);
}

// The offline render of one IR alone in the audition slot: its steady sound.
Sound offlineAuditionOf(const juce::File& ir)
{
    PluginProcessor offline;
    auto& app = offline.getApplicationState();
    switchOffAutoAlignAndSpeaker(app);
    EXPECT_EQ(app.loadAudition(VARO::Test::irEntryFor(ir)), "");
    app.getRuntime().setProperty(ApplicationState::AuditionId, true, nullptr);
    // Handles what the load and the switch may have posted before playback is prepared.
    EXPECT_TRUE(VARO::Test::deliverPostedMessages());
    offline.setNonRealtime(true);
    offline.prepareToPlay(sampleRate, blockSize);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    Sound sum{};
    // Runs 208 blocks and keeps the last 8: the first 200, a little over a second of audio, are
    // left for the output to settle.
    for (int block = 0; block < 200 + blocksPerWindow; ++block)
    {
        // Refilled each time because processBlock writes its output over the input.
        tones.fill(buffer);
        offline.processBlock(buffer, midi);
        if (block >= 200)
            tones.addSound(buffer, sum);
    }
    for (auto& value : sum)
        value /= blocksPerWindow;
    return sum;
}

// Waits until the output sounds like the expected sound for three windows in a row.
bool soundsLike(Player& player, const Sound& expected, double tolerance)
{
    // The predicate runs more often than windows complete, so the window count makes sure that one
    // window is not judged several times.
    std::int64_t seen = player.windows();
    int alike = 0;
    return VARO::Test::runMessageLoopUntil(
        [&]
        {
            if (player.windows() == seen)
                return false;
            seen = player.windows();
            // One mismatch starts the run again: match, match, miss, match gives 1, 2, 0, 1. A
            // window that straddles the change therefore cannot pass by itself.
            alike = distance(player.lastSound(), expected) < tolerance ? alike + 1 : 0;
            return alike >= 3;
        });
}

// Waits until two windows in a row sound alike and returns that sound.
Sound steadySound(Player& player)
{
    Sound previous{};
    std::int64_t seen = player.windows();
    int alike = 0;
    EXPECT_TRUE(VARO::Test::runMessageLoopUntil(
        [&]
        {
            if (player.windows() == seen)
                return false;
            seen = player.windows();
            const auto now = player.lastSound();
            // Each window is compared with the one before it, so three matches take four equal
            // windows. Silence is quicker, as it already matches the zeroed start value.
            alike = distance(now, previous) < 1.0e-6 ? alike + 1 : 0;
            previous = now;
            return alike >= 3;
        }));
    // On a timeout the expectation above has failed, and this is just the last window heard.
    return previous;
}
} // namespace

TEST(SearchAuditionRealtime, ChosenRowsAreHeardAloneLikeTheirOfflineRenderAndTheBlendComesBackExactly)
{
    // The blend's IR goes in a second folder so that the list, which shows the first, has exactly
    // the three cabinets as rows.
    VARO::Test::TemporaryFolder folder, elsewhere;
    const auto appDir = Directories::getDefaultAppDir();
    std::vector<juce::File> cabinets;
    // Scale runs 0.9, 0.65, 0.4 and decay 0.002, 0.006, 0.010, so the cabinets differ and a wrong
    // row can be told from the right one.
    for (int i = 0; i < 3; ++i)
        cabinets.push_back(VARO::Test::writeIr(folder.getChildFile("Cab " + juce::String(i + 1) + ".wav"),
                                               {.channels = 2,
                                                .length = 1024,
                                                .scale = 0.9f - 0.25f * static_cast<float>(i),
                                                .decay = 0.002f + 0.004f * static_cast<float>(i),
                                                .kind = VARO::Test::IrShape::Kind::decayingNoise}));
    const auto blendIr = VARO::Test::writeIr(elsewhere.getChildFile("Blend.wav"),
                                             {.channels = 2, .length = 1024, .scale = -0.6f, .decay = 0.01f});
    juce::ValueTree settings(SharedSettings::settingsType);
    settings.setProperty(SharedSettings::rootsKey, folder.get().getFullPathName(), nullptr);
    settings.setProperty(SharedSettings::demoPackKey, SharedSettings::demoPackRemoved, nullptr);
    appDir.createDirectory();
    // Written before the first processor is created, which happens in offlineAuditionOf() below.
    ASSERT_TRUE(SharedSettings::writeFile(settings, appDir.getChildFile(SharedSettings::fileName)));

    std::vector<Sound> expected;
    for (const auto& cabinet : cabinets)
        expected.push_back(offlineAuditionOf(cabinet));

    PluginProcessor processor;
    processor.setupWizardDismissed = true;
    auto& app = processor.getApplicationState();
    switchOffAutoAlignAndSpeaker(app);
    // Empties all slots first, so that the blend consists of the one IR loaded next.
    for (int slot = 0; slot < ImpulseState::numSlots; ++slot)
        app.clearImpulse(slot);
    ASSERT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(blendIr), 0), "");
    auto& view = processor.getMainComponent();
    auto& list = view.getSearch().getImpulseList();
    app.setDisplayedDirectory(folder.get());
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return list.getRows().size() == 3; }));
    // Row numbers index the expected sounds later on, so the list order has to match the order of
    // the cabinets.
    for (size_t i = 0; i < cabinets.size(); ++i)
        ASSERT_EQ(list.getRow(static_cast<int>(i)).getProperty(IRPropertyIds::FilepathId).toString(),
                  cabinets[i].getFullPathName());

    processor.prepareToPlay(sampleRate, blockSize);
    Player player(processor, tones, blocksPerWindow);
    player.start();
    const auto blend = steadySound(player);
    // steadySound() would also accept silence, and a silent blend would make the later comparisons
    // meaningless.
    ASSERT_GT(std::abs(blend[1]), 1.0e-3) << "the blend is heard";
    // Taken once the blend is steady, so that whatever the start of playback did is subtracted at
    // the end.
    const auto countsBefore = player.counts();

    // The header's switch: nothing chosen yet, so the first row is chosen and heard.
    app.getRuntime().setProperty(ApplicationState::AuditionId, true, &app.getUndoManager());
    EXPECT_TRUE(soundsLike(player, expected[0], 1.0e-3)) << "row 1 alone";
    // Row 0 is already chosen by the switch, so starting with 1 makes each selection a real
    // change, and the last one returns to the first cabinet.
    for (int row : {1, 2, 0})
    {
        list.getTable().selectRow(row);
        EXPECT_TRUE(soundsLike(player, expected[static_cast<size_t>(row)], 1.0e-3)) << "row " << row + 1;
    }

    app.getRuntime().setProperty(ApplicationState::AuditionId, false, &app.getUndoManager());
    // A tighter limit than for the rows, because both sounds come from the same live processor.
    EXPECT_TRUE(soundsLike(player, blend, 1.0e-5)) << "the blend as before, to rounding";
    EXPECT_FALSE(app.getAuditionSlot().hasIr());
    // Stopped before the final counts are read, so they cover the whole run.
    player.stop();
    EXPECT_TRUE(VARO::Test::isRealtimeSafe(player.counts() - countsBefore));
}
} // namespace SearchAuditionRealtimeTestsFile
