/*
 * Drives LevelCalibrationProcessor with sines, noise or levels written straight into its ring, and
 * reads the outcome from the speakerDynamicsValue parameter that its setter writes. The fixture's
 * calibration, host parameter and running sample position are shared by the helpers, and a run
 * follows a fixed order: prepare, startListening, feed blocks, then either a full window or
 * stopListening ends it. The recommendation reaches the parameter only afterwards, through
 * handlePendingWork or a running message loop, so tests check the state both before and after that
 * step. The last two tests repeat this inside a whole PluginProcessor, including saving and
 * restoring the result.
 */
#include "Dsp/Calibration/LevelCalibrationProcessor.h"
#include "Plugin/HostState.h"
#include "Plugin/PluginProcessor.h"
#include "Plugin/StageBindings.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"

#include "../Support/AllocationCounter.h"
#include "../Support/TestSupport.h"
#include "SpeakerTestsSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace LevelCalibrationTestsFile
{
using namespace VARO::Test;

namespace
{
// blocksPerWindow follows from this rate and the block size: 8 * 48000 / 512 = 750 with no
// remainder, so a window ends exactly on a block boundary. Change the three together.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// 8 s at 48 kHz in 512-sample blocks.
constexpr int blocksPerWindow = 750;

// Converts to an amplitude ratio, not a power ratio: -20 dB gives 0.1.
float fromDecibels(float decibels)
{
    return std::pow(10.0f, decibels / 20.0f);
}

// A calibration on the plug-in's own global parameters.
class LevelCalibrationTest : public ::testing::Test
{
protected:
    ParameterHost host;
    // Declared after host because the setter is built from host.state; members are also destroyed
    // in reverse order, so the calibration goes before the parameters it writes to. It is held by
    // pointer so that a test can replace it with an unused one.
    std::unique_ptr<LevelCalibrationProcessor> calibration =
        std::make_unique<LevelCalibrationProcessor>(calibrationAmountSetterFor(host.state));

    juce::RangedAudioParameter& amount()
    {
        return *host.state.getParameter(ParamIds::speakerDynamicsValue.getParamID());
    }
    // getValue() is normalised to 0..1, so it is converted back to the parameter's own scale, on
    // which the tests expect values from 0 to 150.
    float amountValue() { return amount().convertFrom0to1(amount().getValue()); }

    void prepare(bool stereo)
    {
        // The flag is set before prepare so that it and the channel count in the spec agree from
        // the start.
        calibration->stereo = stereo;
        calibration->prepare({sampleRate, static_cast<juce::uint32>(blockSize), stereo ? 2u : 1u});
    }

    // One block through the calibration: a sine of the given amplitude on each channel (0 = silence).
    void feed(float left, float right = 0.0f, double frequency = 1000.0)
    {
        // Two channels even for a mono run, so a test can put signal on channel 1 and show that it
        // is ignored. The buffer is built before the allocation counter, which keeps its own
        // memory out of the measurement.
        juce::AudioBuffer<float> buffer(2, blockSize);
        for (int n = 0; n < blockSize; ++n)
        {
            // The phase comes from the running position, so the sine continues across block
            // borders without a jump, and two runs that both start at position 0 get identical
            // samples.
            const auto s = static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * frequency *
                                                       static_cast<double>(position + n) / sampleRate));
            buffer.setSample(0, n, left * s);
            buffer.setSample(1, n, right * s);
        }
        position += blockSize;
        juce::dsp::AudioBlock<float> block(buffer);
        const juce::dsp::ProcessContextReplacing<float> context(block);
        AllocationCounter counter;
        calibration->process(context);
        // Keeps the worst block of the test, so a single allocating block is enough to make the
        // total non-zero.
        bytesAllocatedInProcess = std::max(bytesAllocatedInProcess, counter.getPeakLiveBytes());
    }

    void feedBlocks(int count, float left, float right = 0.0f)
    {
        for (int i = 0; i < count; ++i)
            feed(left, right);
    }

    // The amount a fresh mono calibration recommends for a sine of this amplitude over half a window.
    float freshMonoAmountFor(float amplitude)
    {
        // A host of its own keeps this reference run from touching the fixture's parameter,
        // calibration or position.
        ParameterHost otherHost;
        LevelCalibrationProcessor other(calibrationAmountSetterFor(otherHost.state));
        other.stereo = false;
        other.prepare({sampleRate, static_cast<juce::uint32>(blockSize), 1u});
        other.startListening();
        juce::AudioBuffer<float> buffer(1, blockSize);
        // 375 blocks, or 4 s, fill half the ring, which is enough for a stopped run to give a
        // recommendation. The sine starts at phase 0, so a test that expects exact equality with
        // this result has to start at position 0 too.
        for (int b = 0; b < blocksPerWindow / 2; ++b)
        {
            for (int n = 0; n < blockSize; ++n)
                buffer.setSample(0, n,
                                 amplitude *
                                     static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * 1000.0 *
                                                                 (b * blockSize + n) / sampleRate)));
            juce::dsp::AudioBlock<float> block(buffer);
            other.process(juce::dsp::ProcessContextReplacing<float>(block));
        }
        other.stopListening();
        // Applies the recommendation at once on the calling thread, so no message loop is needed
        // before the parameter is read.
        other.handlePendingWork();
        auto& parameter = *otherHost.state.getParameter(ParamIds::speakerDynamicsValue.getParamID());
        return parameter.convertFrom0to1(parameter.getValue());
    }

    // Index of the next sample to be fed; feed() advances it by one block. Tests set it back to 0
    // before a run that is compared with freshMonoAmountFor().
    juce::int64 position = 0;
    std::size_t bytesAllocatedInProcess = 0;
};
} // namespace

// The level of the loudest half (recorded straight into the ring here, so that it is exactly
// known) sets the amount through the parameter, whose step of 1 rounds it.
TEST_F(LevelCalibrationTest, MapsTheLevelOfTheLoudestHalfToTheAmount)
{
    struct Case
    {
        float loudDb;
        float quietDb; // the other half of the recording, which must not count
        float expected;
    };
    // The expected values lie on two straight lines in decibels: from 0 at -6 up to 100 at -12,
    // then on to 150 at -40, and they stay flat beyond both ends. For -20 that is 100 + 8 * 50 /
    // 28 = 114.2857, which the parameter rounds to 114. In the last case the -60 dB half leaves
    // that result unchanged.
    const Case cases[] = {{-26.0f, -26.0f, 125.0f}, {-20.0f, -20.0f, 114.0f}, {-12.0f, -12.0f, 100.0f},
                          {-9.0f, -9.0f, 50.0f},    {-6.0f, -6.0f, 0.0f},     {-1.0f, -1.0f, 0.0f},
                          {-40.0f, -40.0f, 150.0f}, {-70.0f, -70.0f, 150.0f}, {-20.0f, -60.0f, 114.0f}};

    for (const auto& c : cases)
    {
        ParameterHost otherHost;
        LevelCalibrationProcessor fresh(calibrationAmountSetterFor(otherHost.state));
        // Before its first prepare the ring holds 1024 values.
        std::vector<float> samples(512, fromDecibels(c.loudDb));
        // The two pushes of 512 fill the 1024 places exactly, so the loudest half is precisely the
        // values pushed here.
        fresh.getFirstAnalyzer().rms.push(samples.data(), 512);
        std::fill(samples.begin(), samples.end(), fromDecibels(c.quietDb));
        fresh.getFirstAnalyzer().rms.push(samples.data(), 512);

        fresh.calculateRecommendedVaroValue();

        auto& parameter = *otherHost.state.getParameter(ParamIds::speakerDynamicsValue.getParamID());
        EXPECT_EQ(parameter.convertFrom0to1(parameter.getValue()), c.expected) << c.loudDb << " dBFS";
        // Needed beside the value check: 100 is also what the parameter holds before anything is
        // applied, so for -12 dB only this flag and the emptied ring show that a recommendation
        // was made.
        EXPECT_TRUE(fresh.isCalibrationComplete());
        EXPECT_EQ(fresh.getFill(), 0.0f) << "an applied recommendation empties the ring";
    }

    // The static function returns the amount before the parameter rounds it. At level 0, where the
    // decibel value has no finite result, it still has to give the upper end, 150.
    EXPECT_NEAR(LevelCalibrationProcessor::amountForLevel(fromDecibels(-20.0f)), 114.2857f, 1.0e-3f);
    EXPECT_NEAR(LevelCalibrationProcessor::amountForLevel(fromDecibels(-26.0f)) / 150.0f, 0.8333f, 1.0e-4f);
    EXPECT_EQ(LevelCalibrationProcessor::amountForLevel(0.0f), 150.0f);
}

TEST_F(LevelCalibrationTest, RecordsOnlyBlocksThatReachTheGate)
{
    LevelAnalyzer analyzer(LevelCalibrationProcessor::windowMs);
    analyzer.prepare({sampleRate, static_cast<juce::uint32>(blockSize), 1u});
    analyzer.listening = true;

    struct Case
    {
        float peak;
        bool recorded;
    };
    // The gate is inclusive: a peak of exactly 0.001 is recorded, one just below it is not.
    const Case cases[] = {{0.0f, false}, {0.000999f, false}, {0.001f, true}, {0.5f, true}};

    juce::AudioBuffer<float> buffer(1, blockSize);
    auto held = 0.0f;
    for (const auto& c : cases)
    {
        buffer.clear();
        // One negative sample in a silent block shows that the gate goes by the absolute peak. An
        // average would not do: 0.001 in one of 512 samples has an RMS of only about 0.00004.
        buffer.setSample(0, 100, -c.peak);
        analyzer.process(buffer);
        EXPECT_EQ(analyzer.belowThreshold.load(), !c.recorded) << c.peak;
        const auto grew = analyzer.getFill() > held;
        EXPECT_EQ(grew, c.recorded) << c.peak;
        // The fill carries over from case to case, so each block is judged by its growth and not
        // by its absolute value.
        held = analyzer.getFill();
    }

    // Not listening: analysed (the gate flag follows) but never recorded.
    analyzer.listening = false;
    buffer.setSample(0, 100, 0.5f);
    analyzer.process(buffer);
    EXPECT_FALSE(analyzer.belowThreshold.load());
    EXPECT_EQ(analyzer.getFill(), held);
}

// The audio thread only flags the end of the run: no message, no allocation; the recommendation is
// applied on the message thread.
TEST_F(LevelCalibrationTest, CompletesAfterExactlyAWindowOfRecordedBlocks)
{
    prepare(false);
    calibration->startListening();
    EXPECT_EQ(calibration->getPhase(), CalibrationPhase::Listening);

    // Silent stretches in between are skipped, however long: count the blocks that were recorded.
    int recorded = 0;
    // With 30 loud blocks in every 40, the 750th loud one is block number 990, well within the
    // limit of 1500. The limit only keeps a run that never completes from looping forever.
    for (int i = 0; i < 2 * blocksPerWindow && calibration->isListening(); ++i)
    {
        const auto before = calibration->getFill();
        feed(i % 40 < 30 ? 0.5f : 0.0f);
        // The block that completes the window also ends the run, so it is counted by that and does
        // not depend on what the fill reads afterwards.
        if (calibration->getFill() > before || !calibration->isListening())
            ++recorded;
        if (calibration->isListening())
            EXPECT_EQ(calibration->getPhase(), CalibrationPhase::Listening);
    }
    EXPECT_EQ(recorded, blocksPerWindow);
    EXPECT_EQ(bytesAllocatedInProcess, 0u) << "the audio thread allocates nothing";

    // The phase turns Complete as soon as the window is full, while isCalibrationComplete() waits
    // until the recommendation has been applied. Between the two the parameter still has its old
    // value.
    EXPECT_EQ(calibration->getPhase(), CalibrationPhase::Complete);
    EXPECT_FALSE(calibration->isListening());
    EXPECT_EQ(amountValue(), 100.0f) << "nothing is applied on the audio thread";
    EXPECT_FALSE(calibration->isCalibrationComplete());

    // The calibration's own timer applies it.
    ASSERT_TRUE(runMessageLoopUntil([this] { return calibration->isCalibrationComplete(); }));
    EXPECT_LT(amountValue(), 100.0f) << "a hot signal gets a low amount";
    EXPECT_EQ(calibration->getPhase(), CalibrationPhase::Complete);

    // Further blocks are not analysed.
    feed(0.5f);
    // Applying the recommendation emptied the ring, so any recording of the extra block would show
    // as a fill above 0.
    EXPECT_EQ(calibration->getFill(), 0.0f);
}

TEST_F(LevelCalibrationTest, StoppingEndsTheRunByHowMuchWasRecorded)
{
    struct Case
    {
        int blocks;
        CalibrationPhase phaseAtOnce;
        bool applied;
        CalibrationPhase phaseLater;
        bool buttonStops; // whether switching the button off ends the run
    };
    // The fills are 375/750 = 0.5, 75/750 = 0.1 and 4/750, about 0.005. Only the first gives a
    // recommendation. The middle one is the case in which requestStop() leaves the run going and
    // only stopListening() ends it.
    const Case cases[] = {
        {blocksPerWindow / 2, CalibrationPhase::Finishing, true, CalibrationPhase::Complete, true},    // 0.5
        {blocksPerWindow / 10, CalibrationPhase::Finishing, false, CalibrationPhase::Complete, false}, // 0.1
        {4, CalibrationPhase::Idle, false, CalibrationPhase::Idle, true}, // 0.005
    };

    for (const auto& c : cases)
    {
        // A new calibration for each case, because a run that ends without a recommendation keeps
        // its recording, which would add to the next case's fill.
        calibration = std::make_unique<LevelCalibrationProcessor>(calibrationAmountSetterFor(host.state));
        // Starting from 100 lets the test below read "applied" as "no longer 100"; a sine of
        // amplitude 0.5 gives a lower amount.
        host.set(ParamIds::speakerDynamicsValue, 100.0f);
        prepare(false);
        calibration->startListening();
        feedBlocks(c.blocks, 0.5f);

        // Comes before stopListening() so that its own effect can be seen. Where it has already
        // ended the run, the second call must still leave the phase expected below.
        calibration->requestStop();
        EXPECT_EQ(calibration->isListening(), !c.buttonStops) << c.blocks;

        calibration->stopListening();
        EXPECT_EQ(calibration->getPhase(), c.phaseAtOnce) << c.blocks;
        EXPECT_FALSE(calibration->isListening());

        calibration->handlePendingWork();
        EXPECT_EQ(calibration->isCalibrationComplete(), c.applied) << c.blocks;
        EXPECT_EQ(amountValue() != 100.0f, c.applied) << c.blocks;

        // Finishing turns into Complete on the timer, so the message loop has to run. The 0.1 case
        // gets there too, although nothing was applied: the phase alone does not tell whether
        // there is a result.
        ASSERT_TRUE(runMessageLoopUntil([&] { return calibration->getPhase() == c.phaseLater; })) << c.blocks;
    }
}

// The Finishing step runs on the calibration's own timer, which goes with it.
// A calibration destroyed while its stopped run is finishing leaves nothing that fires later: its
// recommendation never reaches the amount and no listener hears from it, even once its finishing
// step is due. A twin stopped right after it is the witness that this moment has passed: its own
// recommendation and finishing step arrive, and then nothing of the destroyed one follows.
TEST_F(LevelCalibrationTest, ACalibrationDestroyedWhileFinishingLeavesNothingBehind)
{
    struct Counter : juce::ChangeListener
    {
        // Shared with the setter's lambda, so the count stays valid for whichever of the two lives
        // longer.
        std::shared_ptr<std::atomic<int>> amountsSet = std::make_shared<std::atomic<int>>(0);
        int changes = 0;
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++changes; }
        LevelCalibrationProcessor::AmountSetter setter(LevelCalibrationProcessor::AmountSetter next) const
        {
            // Captures the count and the next setter by value and not the Counter itself, so the
            // returned function does not depend on this object's lifetime.
            return [count = amountsSet, next](float amount)
            {
                ++*count;
                if (next)
                    next(amount);
            };
        }
    } gone, witness;

    ParameterHost twinHost;
    calibration =
        std::make_unique<LevelCalibrationProcessor>(gone.setter(calibrationAmountSetterFor(host.state)));
    LevelCalibrationProcessor twin(witness.setter(calibrationAmountSetterFor(twinHost.state)));
    calibration->addChangeListener(&gone);
    twin.addChangeListener(&witness);
    prepare(false);
    twin.stereo = false;
    twin.prepare({sampleRate, static_cast<juce::uint32>(blockSize), 1u});

    calibration->startListening();
    twin.startListening();
    // Both calibrations hear the same sine for half a window, so both will go through Finishing
    // and have a recommendation to apply.
    for (int b = 0; b < blocksPerWindow / 2; ++b)
    {
        feed(0.5f);
        juce::AudioBuffer<float> buffer(1, blockSize);
        for (int n = 0; n < blockSize; ++n)
            buffer.setSample(0, n,
                             0.5f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * 1000.0 *
                                                                (b * blockSize + n) / sampleRate)));
        juce::dsp::AudioBlock<float> block(buffer);
        twin.process(juce::dsp::ProcessContextReplacing<float>(block));
    }
    // Change messages are delivered asynchronously. Those from starting are flushed before the
    // count is taken, so that a later increase can only come from the stop.
    ASSERT_TRUE(VARO::Test::deliverPostedMessages()); // the start messages
    const auto changesBefore = gone.changes;
    const auto amountBefore = amountValue();

    calibration->stopListening();
    ASSERT_EQ(calibration->getPhase(), CalibrationPhase::Finishing);
    // Destroyed before the twin is even stopped, so anything it had scheduled would be due no
    // later than the twin's step.
    calibration.reset();
    twin.stopListening();
    ASSERT_EQ(twin.getPhase(), CalibrationPhase::Finishing);

    // The twin's recommendation is applied and its finishing step has run: the destroyed one's would
    // have by now.
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return twin.getPhase() == CalibrationPhase::Complete && witness.amountsSet->load() == 1; }));
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_GT(witness.changes, 0);

    // And nothing of the destroyed calibration follows a little later either.
    const auto nothingOfTheGoneOne = [&]
    {
        return gone.amountsSet->load() == 0 && gone.changes == changesBefore && amountValue() == amountBefore;
    };
    EXPECT_TRUE(nothingOfTheGoneOne());
    // Watching for three poll intervals also catches a timer tick or message that arrives after
    // the twin has finished.
    EXPECT_TRUE(VARO::Test::holdsFor(nothingOfTheGoneOne, 3 * LevelCalibrationProcessor::pollIntervalMs));
    EXPECT_EQ(gone.amountsSet->load(), 0);
    EXPECT_EQ(gone.changes, changesBefore);
}

TEST_F(LevelCalibrationTest, TheLouderChannelDecides)
{
    const auto quiet = fromDecibels(-30.0f);
    const auto loud = fromDecibels(-14.0f);
    const auto expectedLoud = freshMonoAmountFor(loud);
    // If both levels gave the same amount, the cases below could not tell which channel decided.
    ASSERT_LT(expectedLoud, freshMonoAmountFor(quiet));

    struct Case
    {
        float left, right;
    };
    // Covers the loud channel on either side, and beside a silent channel that never reaches the
    // gate.
    for (const auto& c : {Case{quiet, loud}, Case{loud, quiet}, Case{0.0f, loud}})
    {
        calibration = std::make_unique<LevelCalibrationProcessor>(calibrationAmountSetterFor(host.state));
        host.set(ParamIds::speakerDynamicsValue, 100.0f);
        position = 0;
        prepare(true);
        calibration->startListening();
        feedBlocks(blocksPerWindow / 2, c.left, c.right);
        calibration->stopListening();
        calibration->handlePendingWork();
        EXPECT_EQ(amountValue(), expectedLoud) << c.left << " / " << c.right;
    }

    // In mono only channel 0 is analysed.
    calibration = std::make_unique<LevelCalibrationProcessor>(calibrationAmountSetterFor(host.state));
    position = 0;
    prepare(false);
    calibration->startListening();
    // The signal is on the right channel only. A mono run must leave the second analyzer empty and
    // go on waiting, since channel 0 is silent.
    feedBlocks(10, 0.0f, loud);
    EXPECT_EQ(calibration->getSecondAnalyzer().getFill(), 0.0f);
    EXPECT_EQ(calibration->getFill(), 0.0f);
    EXPECT_TRUE(calibration->isWaitingForAudio());
}

// Each run's recommendation comes from that run's recording alone.
TEST_F(LevelCalibrationTest, ASecondRunDoesNotMixWithTheFirst)
{
    const auto quiet = fromDecibels(-30.0f);
    const auto expectedQuiet = freshMonoAmountFor(quiet);

    prepare(false);
    calibration->startListening();
    // A full window ends the run by itself, so no stop is needed here. The loud level puts the
    // amount well away from the one expected of the quiet run, so leftovers from this run would
    // show.
    feedBlocks(blocksPerWindow, 0.9f);
    ASSERT_TRUE(runMessageLoopUntil([this] { return calibration->isCalibrationComplete(); }));
    ASSERT_LT(amountValue(), expectedQuiet);

    position = 0;
    calibration->startListening();
    // Starting again withdraws the earlier result at once, before any new audio has arrived.
    EXPECT_FALSE(calibration->isCalibrationComplete());
    feedBlocks(blocksPerWindow / 2, quiet);
    calibration->stopListening();
    calibration->handlePendingWork();
    EXPECT_EQ(amountValue(), expectedQuiet);
}

// A run that ends below 20 % keeps its recording, and the next run goes on filling it.
TEST_F(LevelCalibrationTest, ARunEndedWithoutARecommendationKeepsItsRecording)
{
    prepare(false);
    calibration->startListening();
    feedBlocks(blocksPerWindow / 10, 0.5f);
    calibration->stopListening();
    calibration->handlePendingWork();
    EXPECT_FALSE(calibration->isCalibrationComplete());
    const auto fill = calibration->getFill();
    EXPECT_GT(fill, 0.09f);

    calibration->startListening();
    feedBlocks(blocksPerWindow / 10, 0.5f);
    // Both runs record 75 of 750 blocks, so the fill goes from about 0.1 to about 0.2; a ring
    // cleared at the second start would read 0.1 again.
    EXPECT_NEAR(calibration->getFill(), 2.0f * fill, 1.0e-4f);
}

// The whole chain: a processor with an IR in one slot, fed a real signal, calibrates itself.
TEST(LevelCalibrationInTheProcessor, SetsTheAmountFromWhatItHearsAndSavesTheResult)
{
    struct Case
    {
        float inputAmplitude;
        bool expectHighAmount;
    };
    for (const auto& c : {Case{0.01f, true}, Case{0.9f, false}})
    {
        PluginProcessor processor;
        processor.removeSpeakerStage();
        processor.prepareToPlay(sampleRate, blockSize);
        auto& state = processor.getApplicationState();

        // A single-sample IR: the slot passes the signal on, scaled.
        juce::AudioBuffer<float> ir(1, 1);
        ir.setSample(0, 0, 1.0f);
        const juce::String digest = "calibration impulse";
        auto cached = processor.irCache->put(digest, std::move(ir), sampleRate);
        state.getSlot(0).setCurrentIR(cached, digest);
        // The slot needs both: the IR it holds and the digest property that names it.
        state.getSlot(0).getInfo().setProperty(ImpulseState::FilepathHashId, digest, nullptr);
        state.getSlot(0).getEnabledParam()->setValueNotifyingHost(1.0f);
        // An offline render installs the IR before its first block, so the recording does not
        // depend on when a background loader finishes.
        processor.setNonRealtime(true);

        // Loud enough, the slot's output reaches the hot end of the scale.
        auto& inputGain = *state.getParameterState().getParameter(ParamIds::input.getParamID());
        inputGain.setValueNotifyingHost(inputGain.convertTo0to1(12.0f));

        auto* calibration = processor.getLevelCalibration();
        ASSERT_NE(calibration, nullptr);
        calibration->startListening();

        auto& amount = *state.getParameterState().getParameter(ParamIds::speakerDynamicsValue.getParamID());
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        // The fixed seed gives the same noise on each test run.
        juce::Random random(7);
        // The 20 extra blocks leave room for some that are not recorded; the loop normally ends
        // when the calibration stops listening. The buffer is refilled each time because
        // processBlock works in place.
        for (int b = 0; b < blocksPerWindow + 20 && calibration->isListening(); ++b)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int n = 0; n < blockSize; ++n)
                    buffer.setSample(channel, n, c.inputAmplitude * (random.nextFloat() * 2.0f - 1.0f));
            processor.processBlock(buffer, midi);
        }
        EXPECT_FALSE(calibration->isListening());
        ASSERT_TRUE(runMessageLoopUntil([&] { return calibration->isCalibrationComplete(); }));

        const auto value = amount.convertFrom0to1(amount.getValue());
        if (c.expectHighAmount)
            EXPECT_GT(value, 130.0f);
        else
            EXPECT_LT(value, 20.0f);

        // The result travels with the project, also when the host saves on a thread of its own.
        juce::MemoryBlock saved;
        // Saving is repeated while the message loop runs, until the finished state has reached
        // what is saved.
        ASSERT_TRUE(runMessageLoopUntil(
            [&]
            {
                std::thread hostThread([&] { processor.getStateInformation(saved); });
                // The message thread is blocked here until the save returns, so a
                // getStateInformation that waited for the message thread would hang.
                hostThread.join();
                return saved.toString().contains("<CalibrationState complete=\"1\"/>");
            }));

        // This processor is never prepared and hears no audio, so its completed state can only
        // come from the saved data.
        PluginProcessor restored;
        restored.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        ASSERT_TRUE(
            runMessageLoopUntil([&] { return restored.getLevelCalibration()->isCalibrationComplete(); }));
        EXPECT_EQ(restored.getLevelCalibration()->getPhase(), CalibrationPhase::Complete);
        EXPECT_FALSE(restored.getLevelCalibration()->isListening());
    }
}

TEST(LevelCalibrationInTheProcessor, ARestoredProjectWithoutAResultStopsARunAndShowsNothing)
{
    PluginProcessor processor;
    processor.prepareToPlay(sampleRate, blockSize);
    auto* calibration = processor.getLevelCalibration();
    calibration->startListening();

    // The replacement does nothing if the project was already saved without a result; the
    // assertion below makes sure that the blob says so either way.
    const juce::String blob = HostState::save(processor).replace("<CalibrationState complete=\"1\"/>",
                                                                 "<CalibrationState complete=\"0\"/>");
    ASSERT_TRUE(blob.contains("<CalibrationState complete=\"0\"/>"));
    // The size is given in UTF-8 bytes, since a count of characters would cut the data short if
    // the text held any non-ASCII ones.
    processor.setStateInformation(blob.toRawUTF8(), static_cast<int>(blob.getNumBytesAsUTF8()));
    // The restored state may take effect later, on the message thread, so the test waits for the
    // run to stop before it checks the phase.
    ASSERT_TRUE(runMessageLoopUntil([&] { return !calibration->isListening(); }));
    EXPECT_EQ(calibration->getPhase(), CalibrationPhase::Idle);
    EXPECT_FALSE(calibration->isCalibrationComplete());
}
} // namespace LevelCalibrationTestsFile
