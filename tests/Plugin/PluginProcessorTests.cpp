/*
 * Drives the plug-in's processor the way a host does: it picks a layout, sets parameters,
 * prepares, sends blocks and compares audio, meters, latency and published state with values
 * worked out by hand. The shared fixture takes out the slot mix and the speaker stage, so gains,
 * routing, dry path and meters can be predicted sample by sample; a scaling mix goes in where a
 * test needs one. Order matters: a parameter set before prepareToPlay holds from the first sample,
 * while one set after it ramps or fades. Peaks and clip flags build up across blocks until poll()
 * takes them. The last test builds its own processors to keep the speaker stage.
 */
#include "Common/BuildInfo.h"
#include "Dsp/Latency.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace PluginProcessorTestsFile
{
namespace
{
using Set = juce::AudioChannelSet;

// Fills memory the processor must overwrite rather than read: a single NaN that got into a sum
// would show up in the output.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// One bus each way. A disabled set still adds its bus, so "no input" is tested as a bus with zero
// channels, not as a missing bus.
juce::AudioProcessor::BusesLayout makeLayout(const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}

// The fill has to cover each channel, because a new AudioBuffer does not clear its memory.
juce::AudioBuffer<float> constantBuffer(int numChannels, int numSamples, float value)
{
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), value, numSamples);
    return buffer;
}

// The same sine on each channel. startSample shifts the phase, so consecutive blocks join without
// a jump: block 2 of 480 samples starts at sample 960.
juce::AudioBuffer<float> sineBuffer(int numChannels, int numSamples, double frequency, double sampleRate,
                                    float amplitude, int startSample = 0)
{
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(channel, i,
                             amplitude *
                                 static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * frequency *
                                                             (startSample + i) / sampleRate)));
    return buffer;
}

// Stands in for the slot mix: scales the block and records what it was given.
class ScalingSlotMix : public SlotMix
{
public:
    explicit ScalingSlotMix(float factorToUse)
        : factor(factorToUse)
    {
    }

    void prepare(double sampleRate, int maximumBlockSize, int numChannels) override
    {
        preparedRate = sampleRate;
        preparedBlockSize = maximumBlockSize;
        preparedChannels = numChannels;
    }

    void process(juce::AudioBuffer<float>& buffer) noexcept override
    {
        // Taken before the gain and kept as a maximum, so one piece above the prepared size is
        // enough to show up after a long run.
        largestBlockSeen = std::max(largestBlockSeen, buffer.getNumSamples());
        buffer.applyGain(factor);
    }

    float factor;
    // These stay at zero until prepare() has been called, so a test can tell a missing call from a
    // wrong value.
    double preparedRate = 0.0;
    int preparedBlockSize = 0;
    int preparedChannels = 0;
    int largestBlockSeen = 0;
};

// Counts change notices that carry the latency flag; other changes of the processor and parameter
// moves pass uncounted.
class LatencyCounter : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++notifications;
    }
    int notifications = 0;
};

// GoogleTest builds a new fixture for each test, so parameters, routing and meters do not leak
// between tests. The processor starts unprepared; a test that needs a sample rate calls
// prepareToPlay itself.
class ProcessorTest : public ::testing::Test
{
protected:
    // The chain around the slot blend and the speaker stage, measured without either.
    ProcessorTest()
    {
        processor.setSlotMix(nullptr);
        processor.removeSpeakerStage();
    }

    void setLayout(const Set& in, const Set& out)
    {
        // ASSERT leaves this helper alone, not the calling test, which goes on with the former
        // layout after a failure.
        ASSERT_TRUE(processor.setBusesLayout(makeLayout(in, out)));
    }

    juce::RangedAudioParameter& parameter(const juce::ParameterID& id)
    {
        auto* found = processor.getApplicationState().getParameterState().getParameter(id.getParamID());
        // EXPECT, because the ASSERT macros can be used only in functions that return void.
        EXPECT_NE(found, nullptr);
        return *found;
    }

    // Takes the value in the parameter's own unit, such as dB or 0 and 1 for a switch. The
    // host-facing call wants 0 to 1, hence the conversion.
    void setParameter(const juce::ParameterID& id, float value)
    {
        auto& p = parameter(id);
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }

    // Reads the gain back from the parameter instead of computing it from the dB value that was
    // set, so any rounding by the parameter's range is part of the expectation. For example, -6 dB
    // gives about 0.501; -100 dB and below count as zero.
    float factorOf(const juce::ParameterID& id)
    {
        auto& p = parameter(id);
        return juce::Decibels::decibelsToGain(p.convertFrom0to1(p.getValue()), -100.0f);
    }

    void setRoutingStereo(bool stereo)
    {
        // No undo manager is passed, so the change makes no undo step.
        processor.getApplicationState().getRuntime().setProperty(ApplicationState::RoutingIsStereoId, stereo,
                                                                 nullptr);
    }

    ScalingSlotMix& installMix(float factor)
    {
        auto mix = std::make_unique<ScalingSlotMix>(factor);
        // Taken before the move: the pointer changes owner but the object keeps its address. The
        // reference is good for as long as the processor holds this mix.
        auto& reference = *mix;
        processor.setSlotMix(std::move(mix));
        return reference;
    }

    // Runs the signal through in blocks of the given size and returns the output.
    juce::AudioBuffer<float> run(juce::AudioBuffer<float> signal, int blockSize, bool hostBypass = false)
    {
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            // A view into the signal's own memory, so processing in place builds up the returned
            // buffer; the caller's buffer is a copy and stays as it was. The last block takes the
            // rest: 1000 samples in blocks of 128 make seven whole ones and one of 104.
            juce::AudioBuffer<float> block(signal.getArrayOfWritePointers(), signal.getNumChannels(), start,
                                           std::min(blockSize, signal.getNumSamples() - start));
            if (hostBypass)
                processor.processBlockBypassed(block, midi);
            else
                processor.processBlock(block, midi);
        }
        return signal;
    }

    // Sends the whole signal as one host block, however large. An empty signal never enters the
    // loop, so tests of zero-length blocks call processBlock directly.
    juce::AudioBuffer<float> run(juce::AudioBuffer<float> signal)
    {
        // Read before the move, since the order in which the arguments of the call below are
        // evaluated is not fixed.
        const auto size = signal.getNumSamples();
        return run(std::move(signal), std::max(1, size));
    }

    // poll() fills this by position, so the order of the fields must match the order of its
    // exchanges.
    struct Peaks
    {
        float inLeft, inRight, outLeft, outRight;
        bool inClipped, outClipped;
    };

    // What the footer's poll does: take and reset every value.
    Peaks poll()
    {
        return {processor.inputPeakLeft.exchange(0.0f),  processor.inputPeakRight.exchange(0.0f),
                processor.outputPeakLeft.exchange(0.0f), processor.outputPeakRight.exchange(0.0f),
                processor.inputClipped.exchange(false),  processor.outputClipped.exchange(false)};
    }

    PluginProcessor processor;
    juce::MidiBuffer midi;
};

TEST_F(ProcessorTest, AnswersTheHost)
{
    EXPECT_EQ(processor.getName(), "VARO Studio");
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getBypassParameter(), nullptr);

    EXPECT_EQ(processor.getNumPrograms(), 1);
    // There is one program, so both calls must be without effect: index 3 does not become current
    // and the new name is not kept.
    processor.setCurrentProgram(3);
    processor.changeProgramName(0, "Renamed");
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_TRUE(processor.getProgramName(0).isEmpty());
    // Nothing has been prepared yet, so no sample rate has set a latency.
    EXPECT_EQ(processor.getLatencySamples(), 0);

    // The exact text is pinned here, so a change of version or build number has to be made in this
    // line too.
    EXPECT_EQ(VARO::BuildInfo::versionWithBuild(), "1.1.1 (build 1587)");
}

TEST_F(ProcessorTest, ParameterTreeCarriesThePresetMarks)
{
    // A ValueTree copy refers to the same shared data, so this sees the processor's live tree.
    const auto tree = processor.getApplicationState().getParameterState().state;
    EXPECT_TRUE(tree.hasProperty(PluginProcessor::isPresetBeingLoadedId));
    EXPECT_FALSE(static_cast<bool>(tree[PluginProcessor::isPresetBeingLoadedId]));

    // The tree holds the parameters' own children as well, hence the filter by type. The
    // comparison below is ordered, so it fails on a missing mark, an extra one or a changed
    // sequence.
    juce::StringArray marked;
    for (const auto& child : tree)
        if (child.hasType(PluginProcessor::metadataId))
        {
            EXPECT_FALSE(static_cast<bool>(child[PluginProcessor::followsPresetsId]));
            marked.add(child[PluginProcessor::metadataParameterId].toString());
        }
    EXPECT_EQ(marked, juce::StringArray({"enabled", "input"}));

    // The marks do not disturb the parameters they name.
    setParameter(ParamIds::enabled, 0.0f);
    // The cast to a reference throws if the parameter is not a bool, which fails the test instead
    // of reading a wrong type.
    EXPECT_FALSE(dynamic_cast<juce::AudioParameterBool&>(parameter(ParamIds::enabled)).get());
}

TEST(PluginProcessorLifetime, InstancesShareTheCacheAndOutliveNoWeakReference)
{
    auto first = std::make_unique<PluginProcessor>();
    // The plug-in's factory function returns a raw pointer that the caller must delete, so it goes
    // straight into a unique_ptr.
    auto second = std::unique_ptr<juce::AudioProcessor>(createPluginFilter());
    auto* secondProcessor = dynamic_cast<PluginProcessor*>(second.get());
    ASSERT_NE(secondProcessor, nullptr);

    EXPECT_EQ(first->irCache, IRCache::getSharedInstance());
    EXPECT_EQ(first->irCache, secondProcessor->irCache);

    // A weak reference turns null when the object it watches is destroyed; if it did not, holders
    // would follow a dangling pointer.
    juce::WeakReference<PluginProcessor> weak(first.get());
    first.reset();
    EXPECT_EQ(weak.get(), nullptr);

    // The survivor's cache still works.
    auto ir = constantBuffer(1, 8, 1.0f);
    secondProcessor->irCache->put("survivor", std::move(ir), 48000.0);
    EXPECT_NE(secondProcessor->irCache->get("survivor"), nullptr);
}

TEST(PluginProcessorLifetime, StandaloneStartsWithMonoRouting)
{
    {
        // As a plug-in the property must be absent, which is not the same as false.
        PluginProcessor plugIn;
        EXPECT_FALSE(
            plugIn.getApplicationState().getRuntime().hasProperty(ApplicationState::RoutingIsStereoId));
    }

    // The AudioProcessor constructor picks this type up, so it must be set just before the object
    // is built. It is put back right after, or processors built by later tests would count as
    // standalone too.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    PluginProcessor standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);

    EXPECT_FALSE(static_cast<bool>(
        standalone.getApplicationState().getRuntime()[ApplicationState::RoutingIsStereoId]));
}

TEST_F(ProcessorTest, AcceptsMonoAndStereoButNeverFewerOutputsThanInputs)
{
    struct Case
    {
        Set in;
        Set out;
        bool accepted;
    };
    // One or two channels on either side, and at least as many outputs as inputs: mono to stereo
    // passes, stereo to mono does not. Wider sets and disabled buses are refused on both sides.
    const Case cases[] = {
        {Set::mono(), Set::mono(), true},
        {Set::mono(), Set::stereo(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::stereo(), Set::mono(), false},
        {Set::create5point1(), Set::stereo(), false},
        {Set::stereo(), Set::createLCR(), false},
        {Set::disabled(), Set::stereo(), false},
        {Set::stereo(), Set::disabled(), false},
    };

    for (const auto& c : cases)
        EXPECT_EQ(processor.checkBusesLayoutSupported(makeLayout(c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST_F(ProcessorTest, LayoutChangesPublishTheStereoFlags)
{
    struct Case
    {
        Set in;
        Set out;
        bool instanceIsStereo;
        bool outputIsStereo;
    };
    const Case cases[] = {
        {Set::mono(), Set::mono(), false, false},
        {Set::mono(), Set::stereo(), false, true},
        {Set::stereo(), Set::stereo(), true, true},
    };

    // One handle is enough for the whole loop, since it shares its data with the processor's state
    // and shows later changes.
    const auto runtime = processor.getApplicationState().getRuntime();
    for (const auto& c : cases)
    {
        // No prepare follows: the layout change alone has to publish the flags. Mono to stereo
        // tells the two apart, as the instance flag follows the input and the other the output.
        setLayout(c.in, c.out);
        EXPECT_EQ(static_cast<bool>(runtime[ApplicationState::InstanceIsStereoId]), c.instanceIsStereo);
        EXPECT_EQ(static_cast<bool>(runtime[ApplicationState::OutputIsStereoId]), c.outputIsStereo);

        // Asking directly must give the same answer as the published properties.
        const auto flags = processor.updateStereoRoutingState();
        EXPECT_EQ(flags.instanceIsStereo, c.instanceIsStereo);
        EXPECT_EQ(flags.outputIsStereo, c.outputIsStereo);
    }
}

TEST(LatencyTable, KnownRatesAndEverythingElse)
{
    struct Case
    {
        double sampleRate;
        int latency;
    };
    // Rates match within a small tolerance: 44100.00005 still counts as 44100 and gives 8, while
    // 44100.001 is already unknown and gives 0. For 96000 the expected latency is 0 as well, the
    // same as for rates outside the table.
    const Case cases[] = {
        {44100.0, 8}, {48000.0, 8}, {88200.0, 12},    {96000.0, 0},   {176400.0, 18}, {192000.0, 20},
        {32000.0, 0}, {64000.0, 0}, {44100.00005, 8}, {44100.001, 0}, {22050.0, 0},   {0.0, 0},
    };

    for (const auto& c : cases)
        EXPECT_EQ(latencyForSampleRate(c.sampleRate), c.latency) << c.sampleRate;
}

TEST_F(ProcessorTest, ReportsTheLatencyAndNotifiesOnlyOnChange)
{
    LatencyCounter counter;
    processor.addListener(&counter);

    // From 0 to 8 samples, so the listener hears of it once.
    processor.prepareToPlay(48000.0, 256);
    EXPECT_EQ(processor.getLatencySamples(), 8);
    EXPECT_EQ(counter.notifications, 1);

    // A new block size at the same rate leaves the latency at 8, so the count stays at one. Hosts
    // may restart playback on such a notice, so needless ones cost something.
    processor.prepareToPlay(48000.0, 512);
    EXPECT_EQ(counter.notifications, 1);

    processor.prepareToPlay(96000.0, 512);
    EXPECT_EQ(processor.getLatencySamples(), 0);
    EXPECT_EQ(counter.notifications, 2);

    // The counter lives on the stack and the processor outlives it, so it must be taken off before
    // the test returns.
    processor.removeListener(&counter);
}

// With "enabled" off the output is the dry path alone: the input delayed by exactly the reported
// latency, for every rate of the table and across rate changes between prepares.
TEST_F(ProcessorTest, DryPathIsDelayedByTheReportedLatency)
{
    setParameter(ParamIds::enabled, 0.0f);

    // Long and short delays alternate, such as 20 samples at 192 kHz followed by 8 at 48 kHz, so a
    // length or history left from the former rate would put the impulse in the wrong place.
    for (const auto rate : {44100.0, 192000.0, 48000.0, 96000.0, 88200.0, 176400.0, 32000.0})
    {
        for (const auto hostBypass : {false, true})
        {
            // Prepared again for each entry point: the switched-off state is taken at once,
            // without a fade, and the delay starts empty.
            processor.prepareToPlay(rate, 64);
            const auto latency = processor.getLatencySamples();
            ASSERT_EQ(latency, latencyForSampleRate(rate));

            juce::AudioBuffer<float> impulse(2, 64);
            impulse.clear();
            impulse.setSample(0, 0, 1.0f);
            impulse.setSample(1, 0, -0.5f);

            const auto output = run(impulse, 64, hostBypass);
            for (int i = 0; i < 64; ++i)
            {
                // Exact equality: the dry path moves samples and does not scale or interpolate
                // them. At 48 kHz the impulse from sample 0 stands at sample 8, with zeros around
                // it.
                EXPECT_EQ(output.getSample(0, i), i == latency ? 1.0f : 0.0f) << rate << " Hz, sample " << i;
                EXPECT_EQ(output.getSample(1, i), i == latency ? -0.5f : 0.0f) << rate << " Hz, sample " << i;
            }
        }
    }
}

TEST_F(ProcessorTest, DryHistoryCarriesAcrossHostBypass)
{
    setParameter(ParamIds::enabled, 0.0f);
    processor.prepareToPlay(48000.0, 16);

    juce::AudioBuffer<float> block(2, 16);
    block.clear();
    block.setSample(0, 12, 1.0f); // comes out 8 samples later, in the next block
    processor.processBlockBypassed(block, midi);

    block.clear();
    processor.processBlock(block, midi);
    // Sample 12 delayed by 8 is sample 20, which is sample 4 of the second block. This works only
    // if both entry points feed the same delay.
    EXPECT_EQ(block.getSample(0, 4), 1.0f);
    EXPECT_EQ(block.getMagnitude(0, 16), 1.0f);
}

TEST_F(ProcessorTest, BypassCrossFadesAgainstTheDryPathInTenMilliseconds)
{
    processor.prepareToPlay(48000.0, 480);
    installMix(0.0f); // the processed signal is silence, so the output shows the dry share alone
    // A boost the dry path must not show: if the input gain reached it, the fade below would end
    // near 3.6 instead of 0.9.
    setParameter(ParamIds::input, 12.0f);
    // Fills the dry delay with 0.9, so the fade starts from a steady signal rather than from 8
    // samples of silence.
    run(constantBuffer(2, 960, 0.9f), 480);

    setParameter(ParamIds::enabled, 0.0f);
    const auto fade = run(constantBuffer(2, 480, 0.9f));
    for (int i = 0; i < 480; ++i)
    {
        // A straight line to the unboosted input: the dry path carries no gain.
        ASSERT_NEAR(fade.getSample(0, i), 0.9f * (i + 1) / 480.0f, 1.0e-4f) << i;
        // 480 samples are 10 ms at 48 kHz. The dry share is 1/480 at the first sample, giving
        // 0.001875, and reaches the full 0.9 at the last.
        ASSERT_NEAR(fade.getSample(1, i), 0.9f * (i + 1) / 480.0f, 1.0e-4f) << i;
    }

    // Drops the peaks of the blocks so far, so the next poll speaks for the bypassed block alone.
    poll();
    const auto bypassed = run(constantBuffer(2, 480, 0.5f));
    for (int i = 8; i < 480; ++i)
        ASSERT_EQ(bypassed.getSample(0, i), 0.5f) << i;
    const auto peaks = poll();
    // With the fade finished the input meters get nothing, while the output is still measured.
    EXPECT_EQ(peaks.inLeft, 0.0f);
    EXPECT_EQ(peaks.inRight, 0.0f);
    EXPECT_EQ(peaks.outLeft, 0.9f); // the first 8 samples still carry the earlier input
    EXPECT_FALSE(peaks.outClipped);

    // Back on: the fade runs the other way, from the dry signal to the processed silence.
    setParameter(ParamIds::enabled, 1.0f);
    const auto back = run(constantBuffer(2, 480, 0.5f));
    for (int i = 0; i < 480; ++i)
        ASSERT_NEAR(back.getSample(0, i), 0.5f * (479 - i) / 480.0f, 1.0e-4f) << i;
}

TEST_F(ProcessorTest, GainsRampOverFiftyMilliseconds)
{
    for (const auto& id : {ParamIds::input, ParamIds::output})
    {
        setParameter(ParamIds::input, 0.0f);
        setParameter(ParamIds::output, 0.0f);
        // Takes the 0 dB just set as the starting point, so the ramp below begins at exactly 1.
        processor.prepareToPlay(48000.0, 512);

        setParameter(id, 6.0f);
        const auto target = factorOf(id);
        // Five blocks of 512, so the ramp runs across block borders and ends inside the fifth
        // block, at its sample 352.
        const auto output = run(constantBuffer(2, 2560, 1.0f), 512);

        for (int i = 0; i < 2560; ++i)
        {
            // 50 ms at 48 kHz are 2400 samples. At 6 dB the target is about 1.995, so sample 1199,
            // halfway, is near 1.498; from sample 2400 on the gain stands still.
            const auto expected = i < 2400 ? 1.0f + (target - 1.0f) * (i + 1) / 2400.0f : target;
            ASSERT_NEAR(output.getSample(0, i), expected, 1.0e-4f) << id.getParamID() << ", sample " << i;
            ASSERT_NEAR(output.getSample(1, i), expected, 1.0e-4f) << id.getParamID() << ", sample " << i;
        }
    }

    // A prepare takes the present values at once, without a ramp.
    processor.prepareToPlay(48000.0, 64);
    const auto output = run(constantBuffer(2, 64, 1.0f));
    EXPECT_NEAR(output.getSample(0, 0), factorOf(ParamIds::input) * factorOf(ParamIds::output), 1.0e-5f);
}

TEST_F(ProcessorTest, MonoRoutingSumsStereoInputToBothOutputs)
{
    processor.prepareToPlay(48000.0, 64);
    // Set after the prepare on purpose: the routing has to take effect with the next block.
    setRoutingStereo(false);

    auto input = constantBuffer(2, 64, 0.4f);
    juce::FloatVectorOperations::fill(input.getWritePointer(1), 0.2f, 64);
    const auto output = run(input);
    for (int i = 0; i < 64; ++i)
    {
        // The sum is halved: (0.4 + 0.2) / 2 = 0.3. Two equal channels therefore keep their level.
        EXPECT_NEAR(output.getSample(0, i), 0.3f, 1.0e-6f);
        EXPECT_NEAR(output.getSample(1, i), 0.3f, 1.0e-6f);
    }
    // The input meters read the signal after the summing, so both sides show 0.3 and not the 0.4
    // and 0.2 the host sent.
    auto peaks = poll();
    EXPECT_NEAR(peaks.inLeft, 0.3f, 1.0e-6f);
    EXPECT_EQ(peaks.inRight, peaks.inLeft);
    EXPECT_EQ(peaks.outRight, peaks.outLeft);

    setRoutingStereo(true);
    const auto stereo = run(input);
    EXPECT_NEAR(stereo.getSample(0, 10), 0.4f, 1.0e-6f);
    EXPECT_NEAR(stereo.getSample(1, 10), 0.2f, 1.0e-6f);
    peaks = poll();
    EXPECT_NEAR(peaks.inRight, 0.2f, 1.0e-6f);
}

TEST_F(ProcessorTest, MonoInputFeedsBothOutputsButTheDryPathOnlyTheFirst)
{
    setLayout(Set::mono(), Set::stereo());
    processor.prepareToPlay(48000.0, 64);

    auto input = constantBuffer(2, 64, 0.25f);
    juce::FloatVectorOperations::fill(input.getWritePointer(1), nan, 64); // uncleared host memory
    const auto processed = run(input);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(processed.getSample(1, i), 0.25f) << i;

    setParameter(ParamIds::enabled, 0.0f);
    // The prepare takes "enabled" off at once; without it the first 10 ms would be a fade from the
    // processed signal.
    processor.prepareToPlay(48000.0, 64);
    for (const auto hostBypass : {false, true})
    {
        const auto bypassed = run(input, 64, hostBypass);
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_EQ(bypassed.getSample(1, i), 0.0f) << i;
            // The 8 zeros come from the empty delay and show in the first pass only. The second
            // pass, through the host's bypass, finds the delay filled with 0.25 by the first, so
            // it starts at full level.
            ASSERT_EQ(bypassed.getSample(0, i), i < 8 && !hostBypass ? 0.0f : 0.25f) << i;
        }
    }
}

TEST_F(ProcessorTest, ClipFlagsTriggerAboveMinusPointOneDecibel)
{
    processor.prepareToPlay(48000.0, 64);
    struct Case
    {
        float sample;
        float inputGainDb;
        bool clips;
    };
    // -0.1 dB is a factor of about 0.9886, so 0.99 clips and 0.988 does not. Full scale at -6 dB
    // arrives at about 0.501 and does not clip, which shows that the input flag is measured after
    // the input gain.
    const Case cases[] = {{0.99f, 0.0f, true}, {0.988f, 0.0f, false}, {1.0f, -6.0f, false}};

    for (const auto& c : cases)
    {
        setParameter(ParamIds::input, c.inputGainDb);
        processor.prepareToPlay(48000.0, 64); // no gain ramp
        poll();

        auto input = constantBuffer(2, 64, 0.0f);
        // One sample in a silent block: a single one over the limit must be enough.
        input.setSample(0, 20, c.sample);
        run(input);
        const auto peaks = poll();
        EXPECT_EQ(peaks.inClipped, c.clips) << c.sample << " at " << c.inputGainDb << " dB";
        EXPECT_EQ(peaks.outClipped, c.clips) << c.sample << " at " << c.inputGainDb << " dB";
        EXPECT_NEAR(peaks.inLeft, c.sample * factorOf(ParamIds::input), 1.0e-6f);
    }
    EXPECT_NEAR(factorOf(ParamIds::input), 0.501f, 1.0e-3f);

    // The input clip is measured before the mix: a loud input clips even when the output is quiet.
    setParameter(ParamIds::input, 0.0f);
    processor.prepareToPlay(48000.0, 64);
    installMix(0.1f);
    poll();
    run(constantBuffer(2, 64, 1.0f));
    const auto peaks = poll();
    EXPECT_TRUE(peaks.inClipped);
    EXPECT_FALSE(peaks.outClipped);
    EXPECT_NEAR(peaks.outLeft, 0.1f, 1.0e-6f);
}

TEST_F(ProcessorTest, PollReturnsEachPeakOnce)
{
    processor.prepareToPlay(48000.0, 64);
    auto input = constantBuffer(2, 64, 0.5f);
    // Negative, so the peak of 0.7 expected below shows that magnitudes are measured.
    juce::FloatVectorOperations::fill(input.getWritePointer(1), -0.7f, 64);
    run(input);
    run(constantBuffer(2, 64, 0.1f)); // a quieter block keeps the running maximum

    const auto first = poll();
    EXPECT_EQ(first.inLeft, 0.5f);
    EXPECT_EQ(first.inRight, 0.7f);
    EXPECT_EQ(first.outLeft, 0.5f);
    EXPECT_EQ(first.outRight, 0.7f);

    const auto second = poll();
    EXPECT_EQ(second.inLeft, 0.0f);
    EXPECT_EQ(second.outRight, 0.0f);
}

TEST_F(ProcessorTest, LevelsOfTheMixedSignal)
{
    processor.prepareToPlay(48000.0, 480);
    run(sineBuffer(2, 480, 1000.0, 48000.0, 0.5f));
    // The RMS of a sine is its amplitude over the root of two, here about 0.354. The block holds
    // ten full cycles, so no partial cycle shifts the result.
    EXPECT_NEAR(processor.rmsLevel.load(), 0.5f / std::sqrt(2.0f), 1.0e-3f);
    // A range, since this level need not reach the full 0.5 within a single block, but must not
    // overshoot it.
    EXPECT_GT(processor.ballisticPeakLevel.load(), 0.3f);
    EXPECT_LE(processor.ballisticPeakLevel.load(), 0.5f);

    // The RMS speaks for the latest block alone: nothing of the sine before it may remain in the
    // 0.6 expected.
    auto louder = constantBuffer(2, 480, 0.2f);
    juce::FloatVectorOperations::fill(louder.getWritePointer(1), 0.6f, 480);
    run(louder);
    EXPECT_NEAR(processor.rmsLevel.load(), 0.6f, 1.0e-6f); // the larger of the channels
}

TEST(SpeakerLfo, FrequencyFollowsZeroCrossingsPer512Samples)
{
    struct Case
    {
        int numSamples;
        int crossings;
        float expected;
    };
    // Up to the cap, the result is 65 * crossings * 512 / (6 * samples): 3 in 512 give 32.5, and
    // the same 3 spread over 1024 give half of that. From 6 per 512 on it stays at 65. No samples
    // at all give the cap too, not a division by zero.
    const Case cases[] = {{512, 0, 0.0f},  {512, 3, 32.5f},  {1024, 3, 16.25f},
                          {512, 6, 65.0f}, {512, 40, 65.0f}, {0, 0, 65.0f}};

    for (const auto& c : cases)
    {
        std::vector<float> samples(static_cast<std::size_t>(c.numSamples), 0.5f);
        // Each pass flips the sign of everything from one position on, which adds exactly one
        // crossing there: three passes put them at samples 8, 16 and 24.
        for (int k = 0; k < c.crossings; ++k)
            for (int i = (k + 1) * 8; i < c.numSamples; ++i)
                samples[static_cast<std::size_t>(i)] = -samples[static_cast<std::size_t>(i)];

        EXPECT_FLOAT_EQ(PluginProcessor::speakerLfoFrequencyFor(samples.data(), c.numSamples), c.expected)
            << c.crossings << " crossings in " << c.numSamples;
    }

    // A 1 kHz sine at 48 kHz crosses about 21 times per 512 samples; zeros are no crossing.
    const auto sine = sineBuffer(1, 512, 1000.0, 48000.0, 1.0f);
    EXPECT_FLOAT_EQ(PluginProcessor::speakerLfoFrequencyFor(sine.getReadPointer(0), 512), 65.0f);
    // The sign changes twice, each time by way of a zero sample, so no two neighbours have
    // opposite signs and the count is 0.
    const float touching[] = {1.0f, 0.0f, -1.0f, 0.0f, 1.0f};
    EXPECT_FLOAT_EQ(PluginProcessor::speakerLfoFrequencyFor(touching, 5), 0.0f);
}

TEST_F(ProcessorTest, SpeakerLfoComesToRestInSilence)
{
    processor.prepareToPlay(48000.0, 480);
    for (int block = 0; block < 10; ++block)
    {
        run(sineBuffer(2, 480, 1000.0, 48000.0, 0.5f, block * 480));
        const auto value = processor.speakerLfoValue.load();
        ASSERT_GE(value, -1.0f);
        ASSERT_LE(value, 1.0f);
    }

    for (int block = 0; block < 20; ++block)
        run(constantBuffer(2, 480, 0.0f));
    // The LFO may stop anywhere in its range, so the test asks that the value no longer moves, not
    // that it is zero.
    const auto rest = processor.speakerLfoValue.load();
    run(constantBuffer(2, 480, 0.0f));
    EXPECT_EQ(processor.speakerLfoValue.load(), rest);

    juce::AudioBuffer<float> empty(2, 0);
    processor.processBlock(empty, midi);
    // An empty block, unlike a silent one, sets both values to zero.
    EXPECT_EQ(processor.speakerLfoValue.load(), 0.0f);
    EXPECT_EQ(processor.rmsLevel.load(), 0.0f);
}

TEST_F(ProcessorTest, SlotMixIsPreparedForTheOutputsAndSeesOnlyPreparedBlockSizes)
{
    setLayout(Set::mono(), Set::stereo());
    // Installed before the prepare, because the test reads what prepareToPlay hands on to the mix.
    // Two channels are expected from a mono input: the mix is sized by the outputs.
    auto& mix = installMix(2.0f);
    processor.prepareToPlay(44100.0, 128);
    EXPECT_EQ(mix.preparedRate, 44100.0);
    EXPECT_EQ(mix.preparedBlockSize, 128);
    EXPECT_EQ(mix.preparedChannels, 2);

    // A host block larger than prepared runs in prepared-size pieces.
    const auto output = run(constantBuffer(2, 1000, 0.25f));
    // The host block of 1000 is cut into seven pieces of 128 and one of 104, so the mix never
    // needs more room than it was promised.
    EXPECT_EQ(mix.largestBlockSeen, 128);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(output.getSample(1, i), 0.5f) << i;
}

TEST_F(ProcessorTest, OversizedBlocksGiveWhatPreparedSizesGive)
{
    processor.prepareToPlay(48000.0, 64);
    setParameter(ParamIds::output, -6.0f); // a ramp that spans the pieces
    const auto whole = run(sineBuffer(2, 3000, 440.0, 48000.0, 0.5f));

    processor.prepareToPlay(48000.0, 64);
    setParameter(ParamIds::output, 0.0f);
    // Brings the output gain back to 0 dB without a ramp, so the -6 dB set next starts the same
    // ramp as in the first render. Without this step the second render would start from a
    // different gain.
    processor.prepareToPlay(48000.0, 64);
    setParameter(ParamIds::output, -6.0f);
    const auto pieces = run(sineBuffer(2, 3000, 440.0, 48000.0, 0.5f), 64);

    // Exact equality: the ramp has to move on by samples, not by host blocks, and no piece may
    // restart it.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ(whole.getSample(channel, i), pieces.getSample(channel, i)) << channel << ", " << i;
}

TEST_F(ProcessorTest, SurvivesHostAbuse)
{
    // Processing before any prepare writes every output and touches nothing else.
    {
        setLayout(Set::mono(), Set::stereo());
        auto buffer = constantBuffer(2, 32, nan);
        buffer.setSample(0, 0, 0.5f);
        processor.processBlock(buffer, midi);
        EXPECT_EQ(buffer.getMagnitude(1, 0, 32), 0.0f);
    }

    // Zero-length blocks, in both entry points, leave the peaks alone.
    setLayout(Set::stereo(), Set::stereo());
    processor.prepareToPlay(48000.0, 64);
    run(constantBuffer(2, 64, 0.5f));
    juce::AudioBuffer<float> empty(2, 0);
    processor.processBlock(empty, midi);
    processor.processBlockBypassed(empty, midi);
    // The 0.5 was played before the two empty blocks and must still be waiting for the poll.
    EXPECT_EQ(poll().inLeft, 0.5f);

    // Layouts and rates changing between prepares, and a layout change the host did not prepare.
    struct Step
    {
        Set in;
        Set out;
        double rate;
        // False stands for a host that changes the layout and goes on playing without a new
        // prepare.
        bool prepare;
    };
    // The steps without a prepare go both ways: from mono to stereo the chain gets more input
    // channels than it was prepared for, from stereo to mono fewer.
    const Step steps[] = {
        {Set::mono(), Set::mono(), 44100.0, true},      {Set::stereo(), Set::stereo(), 192000.0, true},
        {Set::mono(), Set::stereo(), 96000.0, true},    {Set::stereo(), Set::stereo(), 96000.0, false},
        {Set::mono(), Set::mono(), 96000.0, false},     {Set::mono(), Set::mono(), 48000.0, true},
        {Set::stereo(), Set::stereo(), 48000.0, false}, {Set::stereo(), Set::stereo(), 88200.0, true},
    };
    for (const auto& step : steps)
    {
        setLayout(step.in, step.out);
        if (step.prepare)
            processor.prepareToPlay(step.rate, 256);

        // JUCE passes one buffer for input and output, as wide as the wider of the two sides.
        const auto channels = std::max(step.in.size(), step.out.size());
        const auto output = run(sineBuffer(channels, 2048, 220.0, step.rate, 0.5f), 256);
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < 2048; ++i)
                ASSERT_TRUE(std::isfinite(output.getSample(channel, i))) << channel << ", " << i;
    }
}

// The whole chain with its speaker stage: quiet playing comes out at unity gain, delayed by the
// latency the host is told, so that the host's compensation and the bypass fade line up.
TEST(ProcessorWithSpeakerStage, QuietSignalsLeaveAtUnityGainDelayedByTheReportedLatency)
{
    for (const bool on : {false, true})
        for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
        {
            PluginProcessor processor;
            // Only the slot mix is taken out; the speaker stage stays, unlike in the fixture
            // above.
            processor.setSlotMix(nullptr);
            auto* onParameter = processor.getApplicationState().getParameterState().getParameter(
                ParamIds::speakerDynamicsOn.getParamID());
            // For a switch the host's 0 to 1 value is the plain value, so no conversion is needed.
            // It is set before the prepare, so the stage starts in this state.
            onParameter->setValueNotifyingHost(on ? 1.0f : 0.0f);
            processor.prepareToPlay(rate, 256);
            const auto latency = processor.getLatencySamples();

            const int length = static_cast<int>(rate / 2);
            juce::AudioBuffer<float> signal(2, length);
            for (int i = 0; i < length; ++i)
            {
                const auto value =
                    0.01f *
                    static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * 220.0 * i / rate));
                signal.setSample(0, i, value);
                signal.setSample(1, i, value);
            }
            auto output = signal;
            juce::MidiBuffer midi;
            for (int start = 0; start < length; start += 256)
            {
                juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), 2, start,
                                               std::min(256, length - start));
                processor.processBlock(block, midi);
            }

            // Best lag over the second half (the stage has settled), and the gain at that lag.
            int bestLag = -1;
            double bestCorrelation = -1.0;
            // Covers the latencies of the tested rates, 0 to 20 samples, with room on both sides.
            // The 51 lags are far shorter than one cycle of 220 Hz, about 200 samples at 44.1 kHz,
            // so the correlation has one peak to find.
            for (int lag = -10; lag <= 40; ++lag)
            {
                double correlation = 0.0;
                for (int i = length / 2; i < length; ++i)
                    correlation += output.getSample(0, i) * signal.getSample(0, i - lag);
                if (correlation > bestCorrelation)
                {
                    bestCorrelation = correlation;
                    bestLag = lag;
                }
            }
            double inEnergy = 0.0, outEnergy = 0.0;
            for (int i = length / 2; i < length; ++i)
            {
                inEnergy += signal.getSample(0, i) * signal.getSample(0, i);
                outEnergy += output.getSample(0, i) * output.getSample(0, i);
            }
            // A ratio of energies, hence 10 and not 20 times the logarithm. The 0.5 dB allowed
            // below is about 6 percent in amplitude.
            const auto gainDb = 10.0 * std::log10(outEnergy / inEnergy);

            if (on)
            {
                // The round trip to the model rate takes the latency; the fitted speaker itself answers
                // a little early in this band (its low-frequency memory leads the phase by about 20 us).
                EXPECT_LE(bestLag, latency) << rate;
                // A lead of 20 us is just under 4 samples at 192 kHz. At 96 kHz, where the latency
                // is 0, the lag may therefore be as low as -4, which is why the search starts
                // below zero.
                EXPECT_GE(bestLag, latency - 4) << rate;
            }
            else
            {
                EXPECT_EQ(bestLag, latency) << rate;
            }
            EXPECT_NEAR(gainDb, 0.0, 0.5) << rate;
            // Both channels were given the same signal, so they must still agree after half a
            // second of the stage's own state.
            EXPECT_NEAR(output.getSample(1, length - 1), output.getSample(0, length - 1), 1.0e-6f) << rate;
        }
}

} // namespace
} // namespace PluginProcessorTestsFile
