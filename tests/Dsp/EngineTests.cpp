/*
 * Checks how an engine chooses, holds and transforms the impulse response it plays: the energy
 * measure behind auto-align, the lookup of a slot's parameters, and loads driven by the digest a
 * slot names. The engine tests mostly put audio into the fixture's private cache under a digest
 * and then write that digest into a slot, and that write makes a bound engine load. The audio has
 * to be in the cache first, unless the slot holds the IR itself. With auto-align on, the build
 * runs on another thread, so tests run the message loop until isBuilding is false before they
 * judge the result.
 */
#include "Dsp/MinimumPhase.h"
#include "Plugin/EngineBindings.h"
#include "Plugin/PluginProcessor.h"
#include "Dsp/EngineFixture.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "State/PlainValueParameters.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace EngineTestsFile
{
namespace
{
juce::AudioBuffer<float> makeBuffer(const std::vector<std::vector<float>>& channels)
{
    // The first channel sets the length for all, so later channels must be at least as long. An
    // empty list gives a buffer with no channels and no samples.
    const auto length = channels.empty() ? 0 : static_cast<int>(channels.front().size());
    juce::AudioBuffer<float> buffer(static_cast<int>(channels.size()), length);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample(c, i, channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)]);
    return buffer;
}

std::vector<float> channelOf(const juce::AudioBuffer<float>& buffer, int channel)
{
    const auto* samples = buffer.getReadPointer(channel);
    return {samples, samples + buffer.getNumSamples()};
}

class EngineTest : public VARO::Test::EngineFixture
{
protected:
    // Putting a digest that is already cached replaces its audio. Tests compare the returned
    // pointer with getLoadedIR, so a match means the very same object and not just equal samples.
    std::shared_ptr<const IRCache::CachedIR> put(const juce::String& digest, juce::AudioBuffer<float> ir,
                                                 double rate = 48000.0)
    {
        return cache->put(digest, std::move(ir), rate);
    }

    // Writes the property that a bound engine follows. The load is done when setProperty returns,
    // which is why tests without auto-align can check the engine on the next line.
    void name(int slot, const juce::String& digest)
    {
        auto& impulse =
            slot == ImpulseState::auditionSlotIndex ? state.getAuditionSlot() : state.getSlot(slot);
        impulse.getInfo().setProperty(ImpulseState::FilepathHashId, digest, nullptr);
    }
};

TEST(EngineEnergyShift, MeasuresHowMuchEnergyTheMinimumPhaseVersionMovesEarlier)
{
    struct Case
    {
        const char* what;
        std::vector<std::vector<float>> channels;
        double expected;
        double tolerance;
    };
    // The pair 0.2, 1 has an energy of 0.04 + 1 = 1.04. After one sample the original has
    // delivered 0.04 and the minimum-phase version 1, a lead of 0.96, hence 0.96 / 1.04 or about
    // 0.923. Cases without energy allow no tolerance: the result must be exactly 0, and a NaN from
    // dividing zero by zero would fail.
    const Case cases[] = {
        {"empty", {{}}, 0.0, 0.0},
        {"no channels", {}, 0.0, 0.0},
        {"all zero", {{0.0f, 0.0f, 0.0f}}, 0.0, 0.0},
        {"impulse at the start", {{1.0f, 0.0f, 0.0f, 0.0f}}, 0.0, 1.0e-6},
        // All of the energy comes three samples late; the minimum-phase version has it at once.
        {"late impulse", {{0.0f, 0.0f, 0.0f, 1.0f}}, 1.0, 1.0e-6},
        // 0.2 + z^-1 has its zero outside the unit circle: the minimum-phase version is 1 + 0.2 z^-1.
        {"maximum phase pair", {{0.2f, 1.0f}}, 0.96 / 1.04, 1.0e-4},
        // The channel mix decides: two channels that cancel have no energy.
        {"cancelling channels", {{0.0f, 1.0f}, {0.0f, -1.0f}}, 0.0, 0.0},
        {"channels averaged", {{0.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 0.0f}}, 1.0, 1.0e-6},
    };

    for (const auto& c : cases)
    {
        // The list without channels becomes a buffer of 0 channels and 4 samples, so the missing
        // channels are tested apart from a missing length.
        const auto ir = c.channels.empty() ? juce::AudioBuffer<float>(0, 4) : makeBuffer(c.channels);
        EXPECT_NEAR(Engine::energyShiftRatio(ir), c.expected, c.tolerance) << c.what;
    }
}

TEST(EngineEnergyShift, TransformsEveryChannelByItselfKeepingTheSize)
{
    // The first channel is the pair 1, 0.5 delayed by two samples, the second the maximum phase
    // pair. Because they differ, one result computed from the mix and copied to both channels
    // would not pass.
    const auto ir = makeBuffer({{0.0f, 0.0f, 1.0f, 0.5f, 0.0f}, {0.2f, 1.0f, 0.0f, 0.0f, 0.0f}});
    const auto transformed = Engine::minimumPhaseCopy(ir);

    ASSERT_EQ(transformed.getNumChannels(), 2);
    ASSERT_EQ(transformed.getNumSamples(), 5);
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto expected = AutoAlign::minimumPhase(channelOf(ir, channel));
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(transformed.getSample(channel, i), expected[static_cast<std::size_t>(i)])
                << "channel " << channel << " sample " << i;
    }
    // The delayed pair lost its delay: its energy now starts at once.
    EXPECT_NEAR(transformed.getSample(0, 0), 1.0f, 1.0e-3f);
}

TEST_F(EngineTest, FindsSlotParametersByBaseIdAndSlot)
{
    struct Case
    {
        juce::String baseId;
        int slot;
        juce::RangedAudioParameter* expected;
    };
    // Slots 0 to 4 and the audition index resolve; 5, -1 and an unknown id must give null rather
    // than reach past the slots. The three parameters found here are switches, so the typed lookup
    // below has to return the same pointers.
    const Case cases[] = {
        {ParamIds::phase.getParamID(), 0, state.getSlot(0).getPhaseParam()},
        {ParamIds::solo.getParamID(), 4, state.getSlot(4).getSoloParam()},
        {ParamIds::enabled.getParamID(), ImpulseState::auditionSlotIndex,
         state.getAuditionSlot().getEnabledParam()},
        {ParamIds::enabled.getParamID(), 5, nullptr},
        {ParamIds::enabled.getParamID(), -1, nullptr},
        {"noSuchParameter", 1, nullptr},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ(findSlotParameter(state, c.baseId, c.slot), c.expected) << c.baseId << " " << c.slot;
        EXPECT_EQ(findSlotParameter<juce::AudioParameterBool>(state, c.baseId, c.slot), c.expected)
            << c.baseId << " " << c.slot;
    }

    // A parameter of another type is not returned as a switch.
    EXPECT_EQ(findSlotParameter<juce::AudioParameterBool>(state, ParamIds::delay.getParamID(), 2), nullptr);
    EXPECT_EQ(findSlotParameter<juce::AudioParameterFloat>(state, ParamIds::delay.getParamID(), 2),
              state.getSlot(2).getDelayParam());
}

TEST_F(EngineTest, FollowsTheSlotDigestThroughTheCache)
{
    const auto first = put("a", makeBuffer({{1.0f, 0.5f}}));
    const auto second = put("b", makeBuffer({{0.5f, 0.25f, 0.1f}}));

    BoundEngine engine(state, 1, cache);
    EXPECT_FALSE(engine.irLoaded.load()) << "an empty slot loads nothing";
    EXPECT_EQ(engine.getLoadCount(), 0);

    name(1, "a");
    EXPECT_TRUE(engine.irLoaded.load());
    EXPECT_EQ(engine.getLoadedIR(), first);

    name(1, "b");
    EXPECT_EQ(engine.getLoadedIR(), second);

    name(1, "not cached");
    EXPECT_FALSE(engine.irLoaded.load());
    EXPECT_EQ(engine.getLoadedIR(), nullptr);

    name(1, "a");
    EXPECT_TRUE(engine.irLoaded.load()) << "naming it again once it is cached loads it";

    name(1, "");
    EXPECT_FALSE(engine.irLoaded.load());
    EXPECT_EQ(engine.getLoadedIR(), nullptr);
    // The three loads are a, b and a again. The uncached digest, the empty one and the empty slot
    // at construction clear the engine or leave it empty without counting as loads.
    EXPECT_EQ(engine.getLoadCount(), 3);
}

TEST_F(EngineTest, TheAuditionEngineFollowsTheAuditionSlot)
{
    const auto ir = put("audition", makeBuffer({{1.0f, 0.5f}}));
    BoundEngine engine(state, ImpulseState::auditionSlotIndex, cache);

    // The digest is cached, so the audition engine staying empty shows that it ignores the
    // numbered slots and not that the lookup failed.
    name(0, "audition");
    EXPECT_FALSE(engine.irLoaded.load());

    name(ImpulseState::auditionSlotIndex, "audition");
    EXPECT_EQ(engine.getLoadedIR(), ir);
    EXPECT_EQ(engine.enabledParam, plainValueOf(state.getAuditionSlot().getEnabledParam()));
    EXPECT_EQ(engine.phaseParam, plainValueOf(state.getAuditionSlot().getPhaseParam()));
}

TEST_F(EngineTest, LoadsTheIRTheSlotAlreadyNamesUnlessOffline)
{
    const auto ir = put("named", makeBuffer({{1.0f, 0.5f}}));
    name(2, "named");

    BoundEngine live(state, 2, cache);
    EXPECT_EQ(live.getLoadedIR(), ir);

    // The last argument marks the engine as offline: it is built empty although its slot names a
    // cached IR, and takes the IR when loadFromSlot is called.
    BoundEngine offline(state, 2, cache, true);
    EXPECT_FALSE(offline.irLoaded.load());
    EXPECT_EQ(offline.getLoadCount(), 0);

    offline.loadFromSlot();
    EXPECT_EQ(offline.getLoadedIR(), ir);
}

TEST_F(EngineTest, EvictionNeverTakesTheIRAwayFromTheEngine)
{
    const auto ir = put("kept", makeBuffer({{1.0f, 0.5f, 0.25f}}));
    BoundEngine engine(state, 0, cache);
    name(0, "kept");

    // Eight entries more than the cache can hold push the first one out. The assertion after the
    // loop makes sure of it, since with the entry still cached the rest of the test would prove
    // nothing.
    for (int i = 0; i < static_cast<int>(cache->getMaxEntries()) + 8; ++i)
        put("filler" + juce::String(i), makeBuffer({{1.0f}}));
    ASSERT_FALSE(cache->contains("kept"));

    EXPECT_EQ(engine.getLoadedIR(), ir);
    EXPECT_FLOAT_EQ(engine.getLoadedIR()->buffer.getSample(0, 2), 0.25f);

    // A reload of the same digest finds nothing in the cache and keeps playing what it holds, and so
    // do preparing and rebuilding.
    engine.reload();
    EXPECT_TRUE(engine.irLoaded.load());
    engine.prepare(48000.0, 64, 2);
    engine.rebuild();
    EXPECT_TRUE(engine.irLoaded.load());
    EXPECT_EQ(engine.getLoadedIR(), ir);
}

TEST_F(EngineTest, AFreshEngineFallsBackToTheSlotsOwnIRWhenTheCacheDroppedIt)
{
    const auto own = put("evicted", makeBuffer({{1.0f, 0.5f, 0.25f}}));
    // The slot keeps the IR together with the digest it was loaded under. Engines turn to that
    // pair when the cache no longer has the digest, so both must be set before the engines below
    // are built.
    state.getSlot(2).setCurrentIR(own, "evicted");
    name(2, "evicted");
    for (int i = 0; i < static_cast<int>(cache->getMaxEntries()) + 8; ++i)
        put("filler" + juce::String(i), makeBuffer({{1.0f}}));
    ASSERT_FALSE(cache->contains("evicted"));

    BoundEngine live(state, 2, cache);
    EXPECT_TRUE(live.irLoaded.load());
    EXPECT_EQ(live.getLoadedIR(), own);

    BoundEngine offline(state, 2, cache, true);
    offline.loadFromSlot();
    EXPECT_EQ(offline.getLoadedIR(), own);

    // The engines that a mix makes for itself must use the same fallback as one built alone.
    BoundSlotMix mix(state, cache, false);
    EXPECT_EQ(mix.getEngine(2).getLoadedIR(), own);

    // The slot's reference counts only for the digest it was loaded under.
    name(2, "another");
    EXPECT_FALSE(live.irLoaded.load());
    EXPECT_EQ(live.getLoadedIR(), nullptr);
}

TEST_F(EngineTest, ReloadTakesChangedAudioUnderAnUnchangedDigest)
{
    put("same", makeBuffer({{1.0f, 0.5f}}));
    BoundEngine engine(state, 3, cache);
    name(3, "same");
    const auto loadsBefore = engine.getLoadCount();

    const auto replaced = put("same", makeBuffer({{0.3f, 0.2f, 0.1f}}));
    EXPECT_NE(engine.getLoadedIR(), replaced) << "the cache tells nobody";

    // Putting new audio under a digest does not change the slot's property, so nothing prompts the
    // engine. Calling reload makes it look the digest up again, and that counts as one more load.
    engine.reload();
    EXPECT_EQ(engine.getLoadedIR(), replaced);
    EXPECT_EQ(engine.getLoadCount(), loadsBefore + 1);
}

TEST_F(EngineTest, IRsThatCannotBePlayedCountAsNoIR)
{
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> ir;
        double rate;
    };
    // Not const, because the buffers are moved into the cache below. NaN needs its own case: a
    // comparison such as rate <= 0 is false for it, so that test alone would let it pass.
    Case cases[] = {
        {"no samples", juce::AudioBuffer<float>(2, 0), 48000.0},
        {"no channels", juce::AudioBuffer<float>(0, 16), 48000.0},
        {"zero rate", makeBuffer({{1.0f}}), 0.0},
        {"negative rate", makeBuffer({{1.0f}}), -44100.0},
        {"rate not a number", makeBuffer({{1.0f}}), std::numeric_limits<double>::quiet_NaN()},
    };

    BoundEngine engine(state, 4, cache);
    for (auto& c : cases)
    {
        // A playable IR goes in before each bad one, so irLoaded starts out true and the bad IR
        // has to switch it off. Otherwise the false left by the previous case would be enough to
        // pass.
        put("good", makeBuffer({{1.0f}}));
        name(4, "good");
        ASSERT_TRUE(engine.irLoaded.load());

        put(c.what, std::move(c.ir), c.rate);
        name(4, c.what);
        EXPECT_FALSE(engine.irLoaded.load()) << c.what;
    }
}

TEST_F(EngineTest, AutoAlignUsesTheMinimumPhaseIROnlyWhenItMovesEnoughEnergy)
{
    struct Case
    {
        const char* what;
        bool autoAlign;
        std::vector<std::vector<float>> ir;
        bool minimumPhase;
    };
    // The pair 0.2, 1 shifts about 0.923 of its energy, which is over the engine's default
    // threshold. Reversed as 1, 0.2 it has its zero inside the unit circle and nothing to move, so
    // the original is kept.
    const Case cases[] = {
        {"switch off", false, {{0.2f, 1.0f}}, false},
        {"maximum phase pair", true, {{0.2f, 1.0f}}, true},
        {"already minimum phase", true, {{1.0f, 0.2f}}, false},
        {"all zero", true, {{0.0f, 0.0f, 0.0f}}, false},
        {"stereo, decided on the mix", true, {{0.2f, 1.0f}, {0.2f, 1.0f}}, true},
    };

    BoundEngine engine(state, 0, cache);
    for (const auto& c : cases)
    {
        // The switch is set while the slot is empty and before it names the IR, so the load that
        // follows already sees the wanted setting.
        setAutoAlign(c.autoAlign);
        put(c.what, makeBuffer(c.ir));
        name(0, c.what);
        ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !engine.isBuilding(); })) << c.what;
        ASSERT_TRUE(engine.irLoaded.load()) << c.what;
        EXPECT_EQ(engine.lastLoadWasMinimumPhase(), c.minimumPhase) << c.what;
        name(0, "");
    }
}

TEST_F(EngineTest, TheThresholdIsStrict)
{
    setAutoAlign(true);
    const auto ir = makeBuffer({{0.2f, 1.0f}});
    const auto ratio = Engine::energyShiftRatio(ir);
    put("pair", juce::AudioBuffer<float>(ir));

    BoundEngine engine(state, 0, cache);
    // A threshold equal to the measured ratio must keep the original: the shift has to exceed the
    // threshold, not just reach it.
    engine.alignThreshold = ratio;
    name(0, "pair");
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !engine.isBuilding(); }));
    EXPECT_FALSE(engine.lastLoadWasMinimumPhase());

    // A billionth less is enough to tip the decision. The rebuild applies the new threshold to the
    // IR that the engine already holds.
    engine.alignThreshold = ratio - 1.0e-9;
    engine.rebuild();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !engine.isBuilding(); }));
    EXPECT_TRUE(engine.lastLoadWasMinimumPhase());
}

TEST_F(EngineTest, EnginesGoWhileTheirAutoAlignBuildsRun)
{
    // A long stereo IR whose minimum-phase build takes a while; engines are destroyed with a build
    // running, or one running and one waiting. Each must stop its build and join its thread first
    // (the address sanitizer reports any build that touches its engine after it went).
    setAutoAlign(true);
    // Two channels of 65536 samples keep a build busy for a while. The fixed seed gives the same
    // noise on every run.
    juce::AudioBuffer<float> noise(2, 1 << 16);
    juce::Random random(7);
    for (int c = 0; c < noise.getNumChannels(); ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample(c, i,
                            (random.nextFloat() * 2.0f - 1.0f) * std::exp(-static_cast<float>(i) / 8000.0f));
    const auto ir = put("long", std::move(noise));

    int caughtBuilding = 0;
    // Even rounds leave a single build behind, odd rounds ask for a second one on top of it, and
    // the remainder walks through the slots.
    for (int round = 0; round < 40; ++round)
    {
        auto engine =
            std::make_unique<Engine>(slotParametersFor(state, round % ImpulseState::numSlots), cache);
        engine->loadIR(ir, "long");
        if (round % 2 == 1)
            engine->rebuild();
        // Read just before the engine is destroyed. A build may already have finished by then, so
        // the test asks for at least one catch in 40 rounds and not for one in each.
        caughtBuilding += engine->isBuilding() ? 1 : 0;
        engine.reset();
    }
    EXPECT_GT(caughtBuilding, 0) << "no engine went with a build in flight";

    // Engines built and destroyed on other threads, as the message thread and a host thread may.
    std::vector<std::thread> threads;
    // The number t is captured by value because the loop goes on changing its own while the
    // threads run. Each thread takes its own slot, 0 to 3, and destroys its engine at the end of
    // every round, on that same thread.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < 10; ++round)
                {
                    Engine engine(slotParametersFor(state, t), cache);
                    engine.loadIR(ir, "long");
                }
            });
    for (auto& thread : threads)
        thread.join();
}

TEST_F(EngineTest, PreparingRebuildsTheHeldIRAndRescalesTheDelay)
{
    put("ir", makeBuffer({{1.0f, 0.5f}}));
    BoundEngine engine(state, 0, cache);
    engine.prepare(48000.0, 128, 2);
    EXPECT_EQ(engine.getLoadCount(), 0) << "nothing held, nothing queued";

    name(0, "ir");
    const auto loads = engine.getLoadCount();
    engine.delaySeconds = 0.005f;
    engine.prepare(96000.0, 128, 1);

    // A delay of 0.005 s at 96000 Hz is 480 samples. The delay line must have room for at least
    // 960, which is 10 ms at that rate, and the held IR is built once more for the new rate.
    EXPECT_EQ(engine.getLoadCount(), loads + 1);
    EXPECT_FLOAT_EQ(engine.delaySmoothed.getTargetValue(), 480.0f);
    EXPECT_EQ(engine.spec.numChannels, 1u);
    EXPECT_GE(engine.delayLine.getMaximumDelayInSamples(), 960);
}

TEST_F(EngineTest, AClearRacingALoadBuiltOnAnotherThreadLeavesTheSlotSilent)
{
    // With auto-align on, a live engine builds the IR it plays on its own thread; a clear on this
    // thread lands anywhere in that build, including between its last check and its post.
    setAutoAlign(true);
    // A ramp rising from 1/256 to 1 carries its energy late, so auto-align has something to move
    // and the build has real work to do.
    std::vector<float> samples(256);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i + 1) / static_cast<float>(samples.size());
    const auto ir = put("racing", makeBuffer({samples}));

    // A plain Engine, so that no slot drives it and the load and the clear come from the calls
    // below alone.
    Engine engine(slotParametersFor(state, 0), cache);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> spins(0, 40000);

    for (int round = 0; round < 1500; ++round)
    {
        engine.loadIR(ir, "racing");
        // A busy wait of random length, which the compiler must not remove.
        volatile int spun = 0;
        // Between 0 and 40000 steps of waiting move the clear to a different point of the build in
        // each round. The seed fixes the lengths, but the threads still meet differently from run
        // to run, hence the 1500 rounds.
        for (int i = 0, n = spins(random); i < n; ++i)
            spun = spun + 1;
        engine.loadIR(nullptr, "");

        // Checked after the build has ended, since a late post from it is what could bring the
        // cleared IR back.
        ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !engine.isBuilding(); }));
        ASSERT_FALSE(engine.irLoaded.load()) << "an emptied slot sounds, round " << round;
        ASSERT_FALSE(engine.hasPendingIR()) << "an emptied slot still hands an IR over, round " << round;
        engine.takePendingIR();
    }
}
} // namespace
} // namespace EngineTestsFile
