/*
 * Checks that changing the auto-align setting makes AutoAligner rebuild the loaded IRs, as
 * minimum-phase versions when it is on and unchanged when it is off. A test first puts IRs into
 * the cache and the state, then builds a BoundSlotMix over both, then the AutoAligner over the
 * mix. A change marks a reload as pending, and the rebuild needs the message loop to run, so the
 * tests pump it until the flag clears or the load count moves. Load counts show how often an
 * engine was rebuilt, and the last test listens to the output itself.
 */
#include "Plugin/AutoAligner.h"
#include "Plugin/EngineBindings.h"
#include "Plugin/PluginProcessor.h"
#include "Dsp/EngineFixture.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace AutoAlignerTestsFile
{
namespace
{
constexpr double sampleRate = 48000.0;

// 0.2 + z^-1: its zero lies outside the unit circle, so the minimum-phase version is 1 + 0.2 z^-1.
const std::vector<float> maximumPhasePair{0.2f, 1.0f};
// The same taps reversed, so the magnitude response is the same. The zero at -0.2 lies inside the
// unit circle, which makes this pair minimum-phase already.
const std::vector<float> minimumPhasePair{1.0f, 0.2f};

class AutoAlignerTest : public VARO::Test::EngineFixture
{
protected:
    void load(int slot, const std::vector<float>& ir, const juce::String& digest)
    {
        juce::AudioBuffer<float> buffer(1, static_cast<int>(ir.size()));
        buffer.copyFrom(0, 0, ir.data(), buffer.getNumSamples());
        // The audio goes into the cache before the slot names its digest, so a listener that
        // reacts to the property can find it.
        cache->put(digest, std::move(buffer), sampleRate);
        state.getSlot(slot).getInfo().setProperty(ImpulseState::FilepathHashId, digest, nullptr);
    }

    static std::vector<int> loadCounts(MultiEngine& mix)
    {
        std::vector<int> counts;
        for (auto* engine : mix.engines)
            counts.push_back(engine->getLoadCount());
        return counts;
    }
};

TEST_F(AutoAlignerTest, ConstructionRebuildsEveryEngineThatHoldsAnIR)
{
    load(0, maximumPhasePair, "max");
    load(3, minimumPhasePair, "min");
    BoundSlotMix mix(state, cache, false);
    ASSERT_EQ(loadCounts(mix), (std::vector<int>{1, 0, 0, 1, 0, 0}));

    // Switched on before the aligner exists, so the rebuild has to come from its construction
    // rather than from a change.
    setAutoAlign(true);
    AutoAligner aligner(state, mix);
    // Minimum-phase builds run in the background.
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !aligner.isReloadPending(); }));

    EXPECT_EQ(loadCounts(mix), (std::vector<int>{2, 0, 0, 2, 0, 0}));
    EXPECT_TRUE(mix.getEngine(0).lastLoadWasMinimumPhase());
    // Engine 3 was rebuilt as well, but its IR was minimum-phase to begin with, so the flag stays
    // false.
    EXPECT_FALSE(mix.getEngine(3).lastLoadWasMinimumPhase());
    for (auto* engine : mix.engines)
        EXPECT_EQ(engine->alignThreshold.load(), 0.015);
}

TEST_F(AutoAlignerTest, SeveralChangesInOneTurnGiveOneRebuildWithTheLatestValue)
{
    load(0, maximumPhasePair, "max");
    BoundSlotMix mix(state, cache, false);
    AutoAligner aligner(state, mix);
    const auto before = mix.getEngine(0).getLoadCount();

    setAutoAlign(true);
    setAutoAlign(false);
    setAutoAlign(true);
    EXPECT_EQ(mix.getEngine(0).getLoadCount(), before) << "nothing is rebuilt on the calling thread";
    EXPECT_TRUE(aligner.isReloadPending());

    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !aligner.isReloadPending(); }));
    // The coalesced update may still be queued behind the timer's pick-up: it must find nothing to do.
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());

    // Three changes give one load, not three; the last value was on, hence minimum phase.
    EXPECT_EQ(mix.getEngine(0).getLoadCount(), before + 1);
    EXPECT_TRUE(mix.getEngine(0).lastLoadWasMinimumPhase());

    // Switching off rebuilds too; the IR then goes in unchanged.
    setAutoAlign(false);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !aligner.isReloadPending(); }));
    EXPECT_EQ(mix.getEngine(0).getLoadCount(), before + 2);
    EXPECT_FALSE(mix.getEngine(0).lastLoadWasMinimumPhase());
}

TEST_F(AutoAlignerTest, AChangeFromAnotherThreadIsPickedUpByTheMessageThread)
{
    load(1, maximumPhasePair, "max");
    BoundSlotMix mix(state, cache, false);
    AutoAligner aligner(state, mix);
    const auto before = mix.getEngine(1).getLoadCount();

    // Joined at once, so the change is complete before the checks, while the message loop has not
    // run since.
    std::thread host([this] { setAutoAlign(true); });
    host.join();
    EXPECT_EQ(mix.getEngine(1).getLoadCount(), before);
    EXPECT_TRUE(aligner.isReloadPending());

    ASSERT_TRUE(
        VARO::Test::runMessageLoopUntil([&] { return mix.getEngine(1).getLoadCount() == before + 1; }));
    EXPECT_TRUE(mix.getEngine(1).lastLoadWasMinimumPhase());
    EXPECT_FALSE(aligner.isReloadPending());
}

TEST_F(AutoAlignerTest, TogglingChangesTheSoundOfALoadedIREvenAfterTheCacheDroppedIt)
{
    load(0, maximumPhasePair, "max");
    state.getSlot(0).getEnabledParam()->setValueNotifyingHost(1.0f);
    state.getSlot(0).normalisedBlendWeight = 1.0f;

    BoundSlotMix mix(state, cache, false);
    AutoAligner aligner(state, mix);
    mix.prepare(sampleRate, 64, 1);

    // One filler more than the cache can hold pushes out the entry for slot 0, so later rebuilds
    // cannot take the IR from there.
    for (int i = 0; i < static_cast<int>(cache->getMaxEntries()) + 1; ++i)
        load(4, {1.0f}, "filler" + juce::String(i));
    ASSERT_FALSE(cache->contains("max"));

    // The response of the mix to a unit impulse after 100 ms of silence (which also ends any
    // cross-fade to a newly built IR).
    juce::AudioBuffer<float> block(1, 64);
    const auto probe = [&]
    {
        for (int i = 0; i < 75; ++i)
        {
            block.clear();
            mix.process(block);
        }
        block.clear();
        block.setSample(0, 0, 1.0f);
        mix.process(block);
        return std::vector<float>{block.getSample(0, 0), block.getSample(0, 1)};
    };
    // The squares of the taps sum to 0.04 + 1 = 1.04, and 10^0.45 is a gain of 9 dB, so scale is
    // about 0.345. The first two samples should be about 0.069 and 0.345 for the maximum-phase
    // pair and the reverse for the other, much further apart than the 0.001 tolerance.
    const auto scale = static_cast<float>(0.125 / std::sqrt(1.04) * std::pow(10.0, 0.45));
    // The convolution takes a new IR on its own background thread: probe until the mix plays it.
    const auto sounds = [&](const std::vector<float>& ir)
    {
        return VARO::Test::waitUntil(
            [&]
            {
                const auto response = probe();
                return std::abs(response[0] - ir[0] * scale) < 1.0e-3f &&
                       std::abs(response[1] - ir[1] * scale) < 1.0e-3f;
            });
    };

    EXPECT_TRUE(sounds(maximumPhasePair));

    setAutoAlign(true);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !aligner.isReloadPending(); }));
    EXPECT_TRUE(sounds(minimumPhasePair));

    setAutoAlign(false);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !aligner.isReloadPending(); }));
    EXPECT_TRUE(sounds(maximumPhasePair));
}
} // namespace
} // namespace AutoAlignerTestsFile
