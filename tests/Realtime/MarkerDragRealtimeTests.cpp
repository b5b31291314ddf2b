#include "Dsp/Engine.h"
#include "Plugin/EngineBindings.h"
#include "Plugin/PluginProcessor.h"
#include "Realtime/RealtimeProbe.h"
#include "State/ApplicationState.h"
#include "State/MixerState.h"
#include "State/ParamIds.h"
#include "Support/TestSupport.h"
#include "UI/MainComponent.h"
#include "UI/Pentagram/PentagramHolder.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace MarkerDragRealtimeTestsFile
{
namespace
{
using VARO::Test::RealtimeCounts;
using VARO::Test::RealtimeProbe;

constexpr double sampleRate = 48000.0;
constexpr int maximumBlock = 256;
constexpr int numSlots = MultiEngine::numSlotEngines;
constexpr int blockLengths[] = {256, 192, 256, 64, 256, 128};
constexpr int numBlockLengths = static_cast<int>(std::size(blockLengths));
using Weights = std::array<float, numSlots>;

// The production slot mix, noting after each block the blend weight every slot engine played in it.
// The log is sized before audio starts; the audio thread only writes into it.
class RecordingSlotMix : public BoundSlotMix
{
public:
    RecordingSlotMix(ApplicationState& state, std::shared_ptr<IRCache> cache, int capacity)
        : BoundSlotMix(state, std::move(cache), false)
        , log(static_cast<std::size_t>(capacity))
    {
    }

    void process(juce::AudioBuffer<float>& buffer) noexcept override
    {
        BoundSlotMix::process(buffer);
        if (!recording.load(std::memory_order_acquire) || count >= log.size())
            return;
        for (int slot = 0; slot < numSlots; ++slot)
            log[count][static_cast<std::size_t>(slot)] = getEngine(slot).smoothedWeight.getTargetValue();
        ++count;
    }

    bool allLoaded()
    {
        for (int slot = 0; slot < numSlots; ++slot)
            if (getEngine(slot).convolution.getCurrentIRSize() == 0 || getSlotGain(slot) < 1.0f)
                return false;
        return true;
    }

    std::atomic<bool> recording{false};
    std::vector<Weights> log;
    std::size_t count = 0;
};

// A guitar-like test signal: a decaying pluck every 100 ms over a little noise, the same each run.
std::vector<float> makeInput(long length, int channel)
{
    std::vector<float> signal(static_cast<std::size_t>(length));
    juce::Random random(17 + channel);
    for (long n = 0; n < length; ++n)
    {
        const auto t = static_cast<double>(n % 4800) / sampleRate;
        const auto pluck =
            0.6 * std::exp(-18.0 * t) * std::sin(2.0 * juce::MathConstants<double>::pi * 110.0 * t) +
            0.2 * std::exp(-30.0 * t) * std::sin(2.0 * juce::MathConstants<double>::pi * 330.0 * t);
        signal[static_cast<std::size_t>(n)] =
            static_cast<float>(pluck) + 0.02f * (random.nextFloat() * 2.0f - 1.0f);
    }
    return signal;
}

// Five different small cabinets: a short decaying burst each, written as WAV files.
void loadFiveIRs(PluginProcessor& processor, const VARO::Test::TemporaryFolder& folder, bool speakerOn)
{
    auto& app = processor.getApplicationState();
    app.getParameterState().getParameter(ParamIds::autoAlign.getParamID())->setValueNotifyingHost(0.0f);
    app.getParameterState()
        .getParameter(ParamIds::speakerDynamicsOn.getParamID())
        ->setValueNotifyingHost(speakerOn ? 1.0f : 0.0f);
    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto file = folder.getChildFile("Cab " + juce::String(slot + 1) + ".wav");
        if (!file.existsAsFile())
        {
            juce::AudioBuffer<float> buffer(2, 2048);
            juce::Random random(100 + slot);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample(
                        c, i,
                        (random.nextFloat() * 2.0f - 1.0f) *
                            std::exp(-static_cast<float>(i) / (80.0f + 60.0f * static_cast<float>(slot))));
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer(
                wav.createWriterFor(file.createOutputStream().release(), sampleRate, 2, 32, {}, 0));
            ASSERT_NE(writer, nullptr);
            writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
        }
        ASSERT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(file), slot), "");
        app.getSlot(slot).getEnabledParam()->setValueNotifyingHost(1.0f);
    }
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
}

using Signal = std::array<std::vector<float>, 2>;

// A second instance with the same IRs renders the input offline after the same number of silent
// blocks, playing weightsFor(block) in each block (startWeights from the start).
Signal renderOffline(const VARO::Test::TemporaryFolder& folder, bool speakerOn, const Signal& input,
                     int warmUpBlocks, const Weights& startWeights,
                     const std::function<Weights(int)>& weightsFor, int* latency = nullptr)
{
    PluginProcessor offline;
    loadFiveIRs(offline, folder, speakerOn);
    auto& app = offline.getApplicationState();
    const auto setWeights = [&](const Weights& weights)
    {
        for (int slot = 0; slot < numSlots; ++slot)
            app.getSlot(slot).normalisedBlendWeight = weights[static_cast<std::size_t>(slot)];
    };
    setWeights(startWeights);
    offline.setNonRealtime(true);
    offline.prepareToPlay(sampleRate, maximumBlock);
    if (latency != nullptr)
        *latency = offline.getLatencySamples();

    juce::AudioBuffer<float> block(2, maximumBlock);
    juce::MidiBuffer midi;
    for (int i = 0; i < warmUpBlocks; ++i)
    {
        block.clear();
        offline.processBlock(block, midi);
    }

    const auto length = static_cast<long>(input[0].size());
    Signal output;
    for (auto& channel : output)
        channel.assign(input[0].size(), 0.0f);
    int blockIndex = 0;
    for (long done = 0; done < length; ++blockIndex)
    {
        const auto count =
            static_cast<int>(std::min<long>(blockLengths[blockIndex % numBlockLengths], length - done));
        setWeights(weightsFor(blockIndex));
        juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), 2, count);
        for (int c = 0; c < 2; ++c)
            view.copyFrom(c, 0, input[static_cast<std::size_t>(c)].data() + done, count);
        offline.processBlock(view, midi);
        for (int c = 0; c < 2; ++c)
            std::copy(view.getReadPointer(c), view.getReadPointer(c) + count,
                      output[static_cast<std::size_t>(c)].begin() + done);
        done += count;
    }
    return output;
}

struct Difference
{
    float largestDb = -200.0f;
    long at = -1;
};

Difference largestDifference(const Signal& a, const Signal& b)
{
    Difference result;
    auto largest = 0.0f;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t n = 0; n < a[c].size(); ++n)
            if (const auto d = std::abs(a[c][n] - b[c][n]); d > largest)
            {
                largest = d;
                result.at = static_cast<long>(n);
            }
    result.largestDb = juce::Decibels::gainToDecibels(largest, -200.0f);
    return result;
}

void sendMouse(juce::ComponentPeer& peer, juce::Point<float> position, bool down, juce::int64 time)
{
    const auto mods =
        down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    juce::ModifierKeys::currentModifiers = mods;
    peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, mods,
                          juce::MouseInputSource::defaultPressure, 0.0f, time);
}
} // namespace

// The marker dragged round the pentagon in the editor, through the window's peer, while the audio
// thread plays 2 s of a signal in real time: the output equals an offline render that plays the same
// sequence of blend weights to within -60 dBFS (no dropout, no stale or torn weight), every slot's
// weight really moved, and the audio thread allocated nothing, took no lock and posted nothing. With
// the speaker stage off the output is also checked against the slots' solo renders blended with each
// weight ramped over 50 ms (no click: a weight that jumped from block to block misses by about -20 dB).
class MarkerDragRealtime : public ::testing::TestWithParam<bool>
{
};

TEST_P(MarkerDragRealtime, DraggingRoundThePentagonPlaysLikeTheOfflineRenderAndStaysRealtimeSafe)
{
    const auto speakerOn = GetParam();
    VARO::Test::TemporaryFolder folder;
    const auto length = static_cast<long>(2.0 * sampleRate);
    const Signal input{makeInput(length, 0), makeInput(length, 1)};
    const auto maxBlocks = static_cast<int>(length / blockLengths[3]) + 2;

    // Live: processor and editor.
    PluginProcessor processor;
    processor.setupWizardDismissed = true;
    loadFiveIRs(processor, folder, speakerOn);
    auto* recording = new RecordingSlotMix(processor.getApplicationState(), processor.irCache, maxBlocks);
    processor.setSlotMix(std::unique_ptr<SlotMix>(recording));
    processor.prepareToPlay(sampleRate, maximumBlock);
    Weights startWeights{};
    for (int slot = 0; slot < numSlots; ++slot)
        startWeights[static_cast<std::size_t>(slot)] =
            recording->getEngine(slot).smoothedWeight.getCurrentValue();

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    editor->setVisible(true);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return editor->isShowing(); }));
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    auto* peer = editor->getPeer();
    ASSERT_NE(peer, nullptr);
    auto& pentagram = processor.getMainComponent().getPentagramHolder().pentagram;
    auto& area = *pentagram.mouseEvents;
    ASSERT_TRUE(area.isInteractive());

    Signal output;
    for (auto& channel : output)
        channel.assign(static_cast<std::size_t>(length), 0.0f);
    RealtimeCounts counts;
    std::atomic<int> warmUpBlocks{0};
    std::atomic<bool> playing{false}, finished{false};
    // How far the audio has played, and how far along the path the mouse has been sent. The path is
    // a function of the audio's progress, and the audio waits when the mouse falls more than 25 ms
    // behind, so a loaded machine still sweeps every corner while the sound plays.
    std::atomic<long> played{0}, dragged{0};
    constexpr long mostBehind = static_cast<long>(0.025 * sampleRate);

    std::thread audioThread(
        [&]
        {
            juce::AudioBuffer<float> block(2, maximumBlock);
            juce::MidiBuffer midi;
            // Silence until every slot's IR is installed and sounds at full gain, and at least 100 ms
            // of it, so that every switch the chain fades at its start has settled.
            while (!recording->allLoaded() || warmUpBlocks < 20)
            {
                block.clear();
                processor.processBlock(block, midi);
                ++warmUpBlocks;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            recording->recording = true;
            playing = true;

            // Then the signal, paced as a sound card would ask for it.
            const auto start = std::chrono::steady_clock::now();
            int blockIndex = 0;
            for (long done = 0; done < length; ++blockIndex)
            {
                const auto count = static_cast<int>(
                    std::min<long>(blockLengths[blockIndex % numBlockLengths], length - done));
                while (done - dragged.load() > mostBehind)
                    std::this_thread::yield();
                juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), 2, count);
                for (int c = 0; c < 2; ++c)
                    view.copyFrom(c, 0, input[static_cast<std::size_t>(c)].data() + done, count);
                {
                    RealtimeProbe probe;
                    processor.processBlock(view, midi);
                    const auto seen = probe.counts();
                    counts += seen;
                }
                for (int c = 0; c < 2; ++c)
                    std::copy(view.getReadPointer(c), view.getReadPointer(c) + count,
                              output[static_cast<std::size_t>(c)].begin() + done);
                done += count;
                played = done;
                std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long long>(
                                                          1.0e6 * static_cast<double>(done) / sampleRate)));
            }
            finished = true;
        });

    // The drag: press on the marker, then circle round the middle of the pentagon once a second of
    // audio, swinging out to near the corners and back in, a mouse step each turn of the message loop,
    // for as long as the audio plays (the path follows the audio, so a slow machine takes fewer steps).
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return playing.load(); }));
    auto& mixer = processor.getApplicationState().getMixerState();
    const auto toWindow = [&](juce::Point<float> onArea)
    {
        return editor->getLocalPoint(&area, onArea);
    };
    const auto r = Pentagram::markerRadiusDesign * pentagram.getScale();
    const auto centre = MarkerMapping::toScreen(
        mixer.mixer.marker, MarkerMapping::pentagonBounds(),
        {r, r, pentagram.getMixerArea().getWidth(), pentagram.getMixerArea().getHeight()});
    ASSERT_TRUE(area.isOnMarker(centre));
    auto time = juce::Time::currentTimeMillis();
    sendMouse(*peer, toWindow(centre), false, time);
    sendMouse(*peer, toWindow(centre), true, ++time);
    ASSERT_TRUE(area.isDragging());
    const auto radius = 0.45f * pentagram.getMixerArea().getWidth();
    int steps = 0;
    auto position = centre;
    while (!finished)
    {
        const auto reached = played.load();
        const auto seconds = static_cast<float>(static_cast<double>(reached) / sampleRate);
        const auto angle = juce::MathConstants<float>::twoPi * seconds;
        const auto reach = radius * std::min(1.0f, 8.0f * seconds) * (0.8f + 0.2f * std::cos(5.0f * seconds));
        position = centre + juce::Point<float>(std::sin(angle), -std::cos(angle)) * reach;
        sendMouse(*peer, toWindow(position), true, time += 5);
        dragged = reached;
        ++steps;
        EXPECT_TRUE(VARO::Test::deliverPostedMessages());
    }
    sendMouse(*peer, toWindow(position), false, ++time);
    audioThread.join();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    editor.reset();

    EXPECT_GT(steps, 20) << "the drag ran while the audio played";
    EXPECT_EQ(processor.getApplicationState().getUndoManager().getUndoDescription(),
              TransactionNames::mixerPosition);

    const auto recorded = recording->count;
    ASSERT_GT(recorded, 100u);
    Weights lowest, highest;
    lowest.fill(1.0f);
    highest.fill(0.0f);
    int changes = 0;
    for (std::size_t b = 0; b < recorded; ++b)
    {
        for (int slot = 0; slot < numSlots; ++slot)
        {
            const auto w = recording->log[b][static_cast<std::size_t>(slot)];
            lowest[static_cast<std::size_t>(slot)] = std::min(lowest[static_cast<std::size_t>(slot)], w);
            highest[static_cast<std::size_t>(slot)] = std::max(highest[static_cast<std::size_t>(slot)], w);
        }
        if (b > 0 && recording->log[b] != recording->log[b - 1])
            ++changes;
    }
    EXPECT_GT(changes, 20) << "the weights moved from block to block";
    for (int slot = 0; slot < numSlots; ++slot)
        EXPECT_GT(highest[static_cast<std::size_t>(slot)] - lowest[static_cast<std::size_t>(slot)], 0.3f)
            << "slot " << slot;

    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.deallocations, 0);
    EXPECT_EQ(counts.locks, 0) << "a lock was taken or a message posted on the audio thread";
    EXPECT_TRUE(VARO::Test::isRealtimeSafe(counts));

    auto loudest = 0.0f;
    for (const auto& channel : output)
        for (auto sample : channel)
            loudest = std::max(loudest, std::abs(sample));
    EXPECT_GT(loudest, 0.05f) << "the blend was heard";

    // Offline: the same sequence of weights, block for block.
    const auto& log = recording->log;
    const auto replayed = renderOffline(folder, speakerOn, input, warmUpBlocks, startWeights,
                                        [&](int block) { return log[static_cast<std::size_t>(block)]; });
    const auto offlineDifference = largestDifference(output, replayed);
    EXPECT_LT(offlineDifference.largestDb, -60.0f) << "at sample " << offlineDifference.at;
    std::cout << "speaker stage " << (speakerOn ? "on" : "off")
              << ": largest difference from the offline render " << offlineDifference.largestDb
              << " dBFS over " << recorded << " blocks, " << changes << " weight changes, " << steps
              << " mouse steps, " << warmUpBlocks << " warm-up blocks\n";

    if (speakerOn)
        return;

    // With the (non-linear) speaker stage off the chain after the blend is linear, so the output must
    // also be the five slots' solo renders, each scaled by its weight ramped linearly over 50 ms to
    // every new value, as the engine promises: a weight that jumped would click here.
    std::array<Signal, numSlots> solos;
    int latency = 0;
    for (int slot = 0; slot < numSlots; ++slot)
    {
        Weights alone{};
        alone[static_cast<std::size_t>(slot)] = 1.0f;
        solos[static_cast<std::size_t>(slot)] = renderOffline(
            folder, false, input, warmUpBlocks, alone, [&](int) { return alone; }, &latency);
    }
    std::array<std::vector<float>, numSlots> ramps;
    for (int slot = 0; slot < numSlots; ++slot)
    {
        juce::LinearSmoothedValue<float> weight;
        weight.reset(sampleRate, Engine::weightRampSeconds);
        weight.setCurrentAndTargetValue(startWeights[static_cast<std::size_t>(slot)]);
        auto& ramp = ramps[static_cast<std::size_t>(slot)];
        int blockIndex = 0;
        for (long done = 0; done < length; ++blockIndex)
        {
            const auto count = std::min<long>(blockLengths[blockIndex % numBlockLengths], length - done);
            weight.setTargetValue(log[static_cast<std::size_t>(blockIndex)][static_cast<std::size_t>(slot)]);
            for (long i = 0; i < count; ++i)
                ramp.push_back(weight.getNextValue());
            done += count;
        }
    }
    Signal model;
    for (std::size_t c = 0; c < 2; ++c)
    {
        model[c].assign(static_cast<std::size_t>(length), 0.0f);
        for (long n = 0; n < length; ++n)
            for (std::size_t slot = 0; slot < numSlots; ++slot)
                model[c][static_cast<std::size_t>(n)] +=
                    ramps[slot][static_cast<std::size_t>(std::max(0L, n - latency))] *
                    solos[slot][c][static_cast<std::size_t>(n)];
    }
    const auto modelDifference = largestDifference(output, model);
    EXPECT_LT(modelDifference.largestDb, -60.0f) << "at sample " << modelDifference.at;
    std::cout << "largest difference from the ramped blend of the solo renders " << modelDifference.largestDb
              << " dBFS (latency " << latency << ")\n";
}

INSTANTIATE_TEST_SUITE_P(SpeakerStage, MarkerDragRealtime, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "On" : "Off"); });
} // namespace MarkerDragRealtimeTestsFile
