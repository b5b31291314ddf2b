#include "Common/Directories.h"
#include "Plugin/PluginProcessor.h"
#include "Realtime/RealtimeProbe.h"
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
constexpr int blocksPerWindow = 8;

// Tones of whole numbers of cycles per block: once the output is steady, each block holds the same
// amount of each tone in the same phase; those complex amounts, per channel, are the sound.
constexpr std::array<int, 4> cyclesPerBlock{2, 5, 13, 41};
constexpr int numMeasures = 2 * static_cast<int>(cyclesPerBlock.size());
using Sound = std::array<std::complex<double>, numMeasures>;

void fillTones(juce::AudioBuffer<float>& buffer)
{
    for (int i = 0; i < blockSize; ++i)
    {
        float value = 0.0f;
        for (const auto cycles : cyclesPerBlock)
            value += 0.1f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * cycles *
                                                        static_cast<double>(i) / blockSize));
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.setSample(channel, i, value);
    }
}

void addSound(const juce::AudioBuffer<float>& buffer, Sound& sum)
{
    for (int channel = 0; channel < 2; ++channel)
        for (size_t tone = 0; tone < cyclesPerBlock.size(); ++tone)
        {
            std::complex<double> amount;
            for (int i = 0; i < blockSize; ++i)
                amount += static_cast<double>(buffer.getSample(channel, i)) *
                          std::polar(1.0, -juce::MathConstants<double>::twoPi * cyclesPerBlock[tone] * i /
                                              blockSize);
            sum[static_cast<size_t>(channel) * cyclesPerBlock.size() + tone] += amount;
        }
}

// How far apart two sounds are, relative to the louder one.
double distance(const Sound& a, const Sound& b)
{
    double largest = 0.0, difference = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        largest = std::max({largest, std::abs(a[i]), std::abs(b[i])});
        difference = std::max(difference, std::abs(a[i] - b[i]));
    }
    return largest < 1.0e-6 ? 0.0 : difference / largest;
}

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
    EXPECT_TRUE(VARO::Test::deliverPostedMessages());
    offline.setNonRealtime(true);
    offline.prepareToPlay(sampleRate, blockSize);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    Sound sum{};
    for (int block = 0; block < 200 + blocksPerWindow; ++block)
    {
        fillTones(buffer);
        offline.processBlock(buffer, midi);
        if (block >= 200)
            addSound(buffer, sum);
    }
    for (auto& value : sum)
        value /= blocksPerWindow;
    return sum;
}

// The host's audio thread: plays the tones block after block, counts what each block did, and
// publishes the sound of each window through atomics.
class Player
{
public:
    explicit Player(PluginProcessor& p)
        : processor(p)
    {
    }
    ~Player() { stop(); }

    void start()
    {
        thread = std::thread([this] { run(); });
    }
    void stop()
    {
        playing = false;
        if (thread.joinable())
            thread.join();
    }

    RealtimeCounts counts() const
    {
        return {allocations.load(), deallocations.load(), locks.load(),
                tryLocks.load(),    waits.load(),         writes.load()};
    }
    std::int64_t windows() const { return windowCount.load(std::memory_order_acquire); }
    Sound lastSound() const
    {
        Sound sound{};
        for (size_t i = 0; i < sound.size(); ++i)
            sound[i] = {last[2 * i].load(), last[2 * i + 1].load()};
        return sound;
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        Sound sum{};
        int blocksInWindow = 0;
        while (playing.load())
        {
            fillTones(buffer);
            {
                RealtimeProbe probe;
                processor.processBlock(buffer, midi);
                const auto seen = probe.counts();
                allocations += seen.allocations;
                deallocations += seen.deallocations;
                locks += seen.locks;
                tryLocks += seen.tryLocks;
                waits += seen.waits;
                writes += seen.writes;
            }
            addSound(buffer, sum);
            if (++blocksInWindow == blocksPerWindow)
            {
                for (size_t i = 0; i < sum.size(); ++i)
                {
                    last[2 * i] = sum[i].real() / blocksPerWindow;
                    last[2 * i + 1] = sum[i].imag() / blocksPerWindow;
                }
                windowCount.fetch_add(1, std::memory_order_release);
                sum = {};
                blocksInWindow = 0;
            }
            // Paced a little, so that a loaded two-core machine keeps its message thread going.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    PluginProcessor& processor;
    std::thread thread;
    std::atomic<bool> playing{true};
    std::atomic<std::int64_t> allocations{0}, deallocations{0}, locks{0}, tryLocks{0}, waits{0}, writes{0};
    std::array<std::atomic<double>, 2 * numMeasures> last{};
    std::atomic<std::int64_t> windowCount{0};
};

RealtimeCounts operator-(const RealtimeCounts& a, const RealtimeCounts& b)
{
    return {a.allocations - b.allocations,
            a.deallocations - b.deallocations,
            a.locks - b.locks,
            a.tryLocks - b.tryLocks,
            a.waits - b.waits,
            a.writes - b.writes};
}

// Waits until the output sounds like the expected sound for three windows in a row.
bool soundsLike(Player& player, const Sound& expected, double tolerance)
{
    std::int64_t seen = player.windows();
    int alike = 0;
    return VARO::Test::runMessageLoopUntil(
        [&]
        {
            if (player.windows() == seen)
                return false;
            seen = player.windows();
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
            alike = distance(now, previous) < 1.0e-6 ? alike + 1 : 0;
            previous = now;
            return alike >= 3;
        }));
    return previous;
}
} // namespace

TEST(SearchAuditionRealtime, ChosenRowsAreHeardAloneLikeTheirOfflineRenderAndTheBlendComesBackExactly)
{
    VARO::Test::TemporaryFolder folder, elsewhere;
    const auto appDir = Directories::getDefaultAppDir();
    std::vector<juce::File> cabinets;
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
    ASSERT_TRUE(SharedSettings::writeFile(settings, appDir.getChildFile(SharedSettings::fileName)));

    std::vector<Sound> expected;
    for (const auto& cabinet : cabinets)
        expected.push_back(offlineAuditionOf(cabinet));

    PluginProcessor processor;
    processor.setupWizardDismissed = true;
    auto& app = processor.getApplicationState();
    switchOffAutoAlignAndSpeaker(app);
    for (int slot = 0; slot < ImpulseState::numSlots; ++slot)
        app.clearImpulse(slot);
    ASSERT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(blendIr), 0), "");
    auto& view = processor.getMainComponent();
    auto& list = view.getSearch().getImpulseList();
    app.setDisplayedDirectory(folder.get());
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return list.getRows().size() == 3; }));
    for (size_t i = 0; i < cabinets.size(); ++i)
        ASSERT_EQ(list.getRow(static_cast<int>(i)).getProperty(IRPropertyIds::FilepathId).toString(),
                  cabinets[i].getFullPathName());

    processor.prepareToPlay(sampleRate, blockSize);
    Player player(processor);
    player.start();
    const auto blend = steadySound(player);
    ASSERT_GT(std::abs(blend[1]), 1.0e-3) << "the blend is heard";
    const auto countsBefore = player.counts();

    // The header's switch: nothing chosen yet, so the first row is chosen and heard.
    app.getRuntime().setProperty(ApplicationState::AuditionId, true, &app.getUndoManager());
    EXPECT_TRUE(soundsLike(player, expected[0], 1.0e-3)) << "row 1 alone";
    for (int row : {1, 2, 0})
    {
        list.getTable().selectRow(row);
        EXPECT_TRUE(soundsLike(player, expected[static_cast<size_t>(row)], 1.0e-3)) << "row " << row + 1;
    }

    app.getRuntime().setProperty(ApplicationState::AuditionId, false, &app.getUndoManager());
    EXPECT_TRUE(soundsLike(player, blend, 1.0e-5)) << "the blend as before, to rounding";
    EXPECT_FALSE(app.getAuditionSlot().hasIr());
    player.stop();
    EXPECT_TRUE(VARO::Test::isRealtimeSafe(player.counts() - countsBefore));
}
} // namespace SearchAuditionRealtimeTestsFile
