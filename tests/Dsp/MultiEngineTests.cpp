#include "Plugin/EngineBindings.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/EmptySlots.h"
#include "Support/TestSupport.h"
#include "TD_core/SmoothedBufferValue.h"
#include "td_base/FloatCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace MultiEngineTestsFile
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int auditionEngine = MultiEngine::auditionEngineIndex;
using Signal = std::vector<std::vector<float>>; // channels of samples

// What the mix adds after summing the slots: +9 dB.
const double mixGain = std::pow(10.0, 0.45);

// JUCE's convolution (Normalise::yes) scales an IR so that its loudest channel has an energy of
// 1/64: by 0.125 / sqrt(largest per-channel sum of squares), or not at all below 1e-8.
double convolutionNormalisation(const Signal& ir)
{
    auto largest = 0.0;
    for (const auto& channel : ir)
    {
        auto sum = 0.0;
        for (const auto sample : channel)
            sum += static_cast<double>(sample) * sample;
        largest = std::max(largest, sum);
    }
    return largest < 1.0e-8 ? 1.0 : 0.125 / std::sqrt(largest);
}

// y[n] = sum over k of h[k] x[n - delay - k], as long as x.
std::vector<double> directConvolution(const std::vector<float>& x, const std::vector<float>& h, int delay = 0)
{
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n)
        for (std::size_t k = 0; k < h.size(); ++k)
        {
            const auto index = static_cast<long>(n) - delay - static_cast<long>(k);
            if (index >= 0)
                y[n] += static_cast<double>(h[k]) * x[static_cast<std::size_t>(index)];
        }
    return y;
}

Signal randomIR(int channels, int length, juce::int64 seed)
{
    juce::Random random(seed);
    Signal ir(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(length)));
    for (auto& channel : ir)
    {
        for (int i = 0; i < length; ++i)
            channel[static_cast<std::size_t>(i)] =
                (random.nextFloat() * 2.0f - 1.0f) * std::exp(-static_cast<float>(i) / 60.0f);
        // Both ends well above JUCE's -80 dB trim threshold, so the convolution keeps every sample.
        channel.front() = 0.9f;
        channel.back() = 0.01f;
    }
    return ir;
}

Signal noise(int channels, int length, juce::int64 seed)
{
    juce::Random random(seed);
    Signal x(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(length)));
    for (auto& channel : x)
        for (auto& sample : channel)
            sample = random.nextFloat() * 2.0f - 1.0f;
    return x;
}

juce::AudioBuffer<float> toBuffer(const Signal& signal)
{
    juce::AudioBuffer<float> buffer(static_cast<int>(signal.size()), static_cast<int>(signal.front().size()));
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom(c, 0, signal[static_cast<std::size_t>(c)].data(), buffer.getNumSamples());
    return buffer;
}

float largestDifference(const std::vector<float>& actual, const std::vector<double>& expected)
{
    auto largest = 0.0;
    for (std::size_t i = 0; i < actual.size(); ++i)
        largest = std::max(largest, std::abs(actual[i] - expected[i]));
    return static_cast<float>(largest);
}

class MultiEngineTest : public ::testing::Test
{
protected:
    VARO::Test::EmptySlotsProcessor processor;
    ApplicationState& state = processor.getApplicationState();
    std::shared_ptr<IRCache> cache = std::make_shared<IRCache>();
    std::unique_ptr<MultiEngine> mix;
    int channels = 2;
    int blockSize = 64;

    // The slot EQ runs at 0 dB by default, which is flat only up to the rounding of its low-frequency
    // sections (about 1e-3 at DC). These tests check the mix arithmetic, so they switch it off;
    // the filters' place in the chain has a test of its own.
    void SetUp() override
    {
        setParameter(ParamIds::autoAlign.getParamID(), 0.0f);
        for (int index = 0; index <= auditionEngine; ++index)
            set(slot(index).getFilterState().getEqEnabled(), false);
    }

    void setParameter(const juce::String& id, float normalised)
    {
        state.getParameterState().getParameter(id)->setValueNotifyingHost(normalised);
    }

    ImpulseState& slot(int index)
    {
        return index == auditionEngine ? state.getAuditionSlot() : state.getSlot(index);
    }

    // Puts the IR into the cache and names it in the slot (engine index: 0 to 4 or the audition).
    void load(int index, const Signal& ir, const juce::String& digest)
    {
        cache->put(digest, toBuffer(ir), sampleRate);
        slot(index).getInfo().setProperty(ImpulseState::FilepathHashId, digest, nullptr);
    }

    static void set(juce::AudioParameterBool* parameter, bool on)
    {
        parameter->setValueNotifyingHost(on ? 1.0f : 0.0f);
    }

    void enable(int index, bool on = true) { set(slot(index).getEnabledParam(), on); }

    void setAudition(bool on) { state.getRuntime().setProperty(ApplicationState::AuditionId, on, nullptr); }

    void build(int numChannels, int maximumBlockSize)
    {
        channels = numChannels;
        blockSize = maximumBlockSize;
        mix = std::make_unique<BoundSlotMix>(state, cache, false);
        mix->prepare(sampleRate, blockSize, channels);
    }

    // Runs the signal through the mix in pieces of the given lengths (cycled); pieces of pure
    // silence are handed over marked clear. Returns the output and whether each piece came back
    // marked clear.
    Signal run(const Signal& input, std::vector<int> pieces = {}, std::vector<bool>* clearFlags = nullptr)
    {
        if (pieces.empty())
            pieces = {blockSize};

        const auto length = static_cast<int>(input.front().size());
        Signal output(input.size(), std::vector<float>(static_cast<std::size_t>(length)));
        juce::AudioBuffer<float> block(channels, blockSize);

        for (int start = 0, piece = 0; start < length; ++piece)
        {
            const auto n = std::min(length - start, pieces[static_cast<std::size_t>(piece) % pieces.size()]);
            block.setSize(channels, n, false, false, true);

            auto silent = true;
            for (int c = 0; c < channels; ++c)
            {
                block.copyFrom(c, 0, input[static_cast<std::size_t>(c)].data() + start, n);
                silent = silent && block.getMagnitude(c, 0, n) == 0.0f;
            }
            if (silent)
                block.clear();

            mix->process(block);

            if (clearFlags != nullptr)
                clearFlags->push_back(block.hasBeenCleared());
            for (int c = 0; c < channels; ++c)
                std::copy(block.getReadPointer(c), block.getReadPointer(c) + n,
                          output[static_cast<std::size_t>(c)].begin() + start);
            start += n;
        }
        return output;
    }

    Signal constant(float value, int length) const
    {
        return Signal(static_cast<std::size_t>(channels),
                      std::vector<float>(static_cast<std::size_t>(length), value));
    }

    // Processes silence until every listed engine's convolution has installed an IR of the given
    // length (its loader works in the background), then long enough for the install cross-fade to end.
    void settle(std::initializer_list<std::pair<int, int>> enginesAndLengths, float input = 0.0f)
    {
        const auto installed = [&]
        {
            for (const auto& [index, length] : enginesAndLengths)
                if (mix->getEngine(index).convolution.getCurrentIRSize() != length)
                    return false;
            return true;
        };

        ASSERT_TRUE(VARO::Test::waitUntil(
            [&]
            {
                run(constant(input, blockSize));
                return installed();
            }))
            << "the convolution never took its IR";
        run(constant(input, static_cast<int>(0.1 * sampleRate)));
    }

    float lastSample(const Signal& signal, int channel = 0) const
    {
        return signal[static_cast<std::size_t>(channel)].back();
    }
};

TEST_F(MultiEngineTest, OneSlotIsTheDirectConvolutionNormalisedAndRaisedByNineDecibels)
{
    struct Case
    {
        int irChannels;
        int irLength;
        int processChannels;
        int maximumBlock;
        std::vector<int> pieces;
    };
    const Case cases[] = {
        {1, 300, 2, 512, {512, 100, 1, 37}}, // a mono IR feeds both channels; short blocks
        {2, 300, 2, 64, {64, 13}},
        {2, 3000, 2, 512, {512}}, // longer than the 1024-sample head: partitioned tail
        {1, 300, 1, 256, {256}},
        {2, 300, 1, 128, {128}}, // stereo IR, mono processing: its first channel, scaled over both
    };

    auto caseNumber = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE("case " + std::to_string(caseNumber));
        const auto ir = randomIR(c.irChannels, c.irLength, 17 + caseNumber);
        const auto digest = "ir" + juce::String(caseNumber++);
        load(0, ir, digest);
        enable(0);
        slot(0).normalisedBlendWeight = 1.0f;

        build(c.processChannels, c.maximumBlock);
        settle({{0, c.irLength}});

        // Noise, then silence handed over marked clear: the tail still rings out.
        auto input = noise(c.processChannels, 5000, 99);
        for (auto& channel : input)
            std::fill(channel.begin() + 2000, channel.end(), 0.0f);
        const auto output = run(input, c.pieces);

        const auto scale = convolutionNormalisation(ir) * mixGain;
        for (int channel = 0; channel < c.processChannels; ++channel)
        {
            const auto& h = ir[static_cast<std::size_t>(std::min(channel, c.irChannels - 1))];
            auto expected = directConvolution(input[static_cast<std::size_t>(channel)], h);
            for (auto& value : expected)
                value *= scale;

            EXPECT_LT(largestDifference(output[static_cast<std::size_t>(channel)], expected), 2.0e-5f)
                << "channel " << channel;
            EXPECT_NE(output[static_cast<std::size_t>(channel)][2100], 0.0f)
                << "tail after the input stopped";
        }
    }
}

TEST_F(MultiEngineTest, TwoSlotsGiveTheSumWeightedByTheBlend)
{
    const std::pair<float, float> weights[] = {{0.5f, 0.5f}, {0.2f, 0.8f}};
    const auto first = randomIR(1, 200, 1);
    const auto second = randomIR(2, 120, 2);

    build(2, 128);
    // Loaded while the mix is running: each slot fades in as its IR arrives.
    load(0, first, "first");
    load(1, second, "second");
    enable(0);
    enable(1);

    for (const auto& [w0, w1] : weights)
    {
        slot(0).normalisedBlendWeight = w0;
        slot(1).normalisedBlendWeight = w1;
        settle({{0, 200}, {1, 120}});

        const auto input = noise(2, 3000, 5);
        const auto output = run(input);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& x = input[static_cast<std::size_t>(channel)];
            const auto a = directConvolution(x, first[0]);
            const auto b = directConvolution(x, second[static_cast<std::size_t>(channel)]);
            std::vector<double> expected(x.size());
            for (std::size_t i = 0; i < x.size(); ++i)
                expected[i] = mixGain * (w0 * convolutionNormalisation(first) * a[i] +
                                         w1 * convolutionNormalisation(second) * b[i]);

            EXPECT_LT(largestDifference(output[static_cast<std::size_t>(channel)], expected), 2.0e-5f)
                << "weights " << w0 << "/" << w1 << ", channel " << channel;
        }
    }
}

TEST_F(MultiEngineTest, FiveSlotsLoadedAndRenderedOfflineAtOnceEqualTheDirectConvolutionFromTheFirstBlock)
{
    constexpr int numSlots = MultiEngine::numSlotEngines;
    const float weights[numSlots] = {0.3f, 0.25f, 0.2f, 0.15f, 0.1f};
    for (int i = 0; i < numSlots; ++i)
        enable(i);
    build(2, 256);

    // The IRs arrive after the mix was prepared (as after a restore or a load): an offline render
    // installs them before its first block instead of waiting for the convolutions' loaders.
    std::vector<Signal> irs;
    for (int i = 0; i < numSlots; ++i)
    {
        irs.push_back(randomIR(1 + i % 2, 150 + 40 * i, 60 + i));
        load(i, irs.back(), "offline " + juce::String(i));
    }
    for (int i = 0; i < numSlots; ++i)
        slot(i).normalisedBlendWeight = weights[i];
    ASSERT_TRUE(mix->installPendingIRs(10000));
    for (int i = 0; i < numSlots; ++i)
    {
        EXPECT_EQ(mix->getEngine(i).convolution.getCurrentIRSize(), 150 + 40 * i) << "slot " << i;
        EXPECT_EQ(mix->getSlotGain(i), 1.0f) << "slot " << i << " fades in instead of sounding at once";
    }

    const auto input = noise(2, 1500, 8);
    const auto output = run(input);
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto& x = input[static_cast<std::size_t>(channel)];
        std::vector<double> expected(x.size(), 0.0);
        for (int i = 0; i < numSlots; ++i)
        {
            const auto& ir = irs[static_cast<std::size_t>(i)];
            const auto y = directConvolution(
                x, ir[static_cast<std::size_t>(std::min<int>(channel, static_cast<int>(ir.size()) - 1))]);
            for (std::size_t n = 0; n < x.size(); ++n)
                expected[n] += mixGain * weights[i] * convolutionNormalisation(ir) * y[n];
        }
        EXPECT_LT(largestDifference(output[static_cast<std::size_t>(channel)], expected), 2.0e-5f)
            << "channel " << channel;
    }

    // With auto-align on, the minimum-phase builds run on the engines' own threads; the install waits
    // for them as well.
    setParameter(ParamIds::autoAlign.getParamID(), 1.0f);
    const auto later = randomIR(2, 400, 77);
    load(3, later, "built later");
    ASSERT_TRUE(mix->installPendingIRs(10000));
    EXPECT_FALSE(mix->getEngine(3).isBuilding());
    EXPECT_NE(mix->getEngine(3).convolution.getCurrentIRSize(), 150 + 40 * 3) << "the new IR plays";
}

TEST_F(MultiEngineTest, AProcessorGivenFiveIRsAndRenderedOfflineAtOnceEqualsTheDirectConvolution)
{
    // The processor's own slot mix, without the speaker stage; mono in and out.
    processor.removeSpeakerStage();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::mono());
    ASSERT_TRUE(processor.setBusesLayout(layout));
    constexpr int block = 256;
    processor.prepareToPlay(sampleRate, block);

    // As a restore leaves the slots after the processor was prepared: each names its digest and
    // holds its own IR, which the shared cache holds as well.
    constexpr int numSlots = MultiEngine::numSlotEngines;
    std::vector<Signal> irs;
    for (int i = 0; i < numSlots; ++i)
    {
        irs.push_back(randomIR(1, 120 + 50 * i, 90 + i));
        const auto digest = "restored " + juce::String(i);
        auto ir = processor.irCache->put(digest, toBuffer(irs.back()), sampleRate);
        slot(i).setCurrentIR(ir, digest);
        slot(i).getInfo().setProperty(ImpulseState::FilepathHashId, digest, nullptr);
        enable(i);
    }
    const float weights[numSlots] = {0.1f, 0.3f, 0.2f, 0.25f, 0.15f};
    for (int i = 0; i < numSlots; ++i)
        slot(i).normalisedBlendWeight = weights[i];

    processor.setNonRealtime(true);
    const auto input = noise(1, 4 * block, 31);
    juce::AudioBuffer<float> buffer = toBuffer(input);
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += block)
    {
        juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), 1, start, block);
        processor.processBlock(piece, midi);
    }

    std::vector<double> expected(input[0].size(), 0.0);
    for (int i = 0; i < numSlots; ++i)
    {
        const auto& ir = irs[static_cast<std::size_t>(i)];
        const auto y = directConvolution(input[0], ir[0]);
        for (std::size_t n = 0; n < expected.size(); ++n)
            expected[n] += mixGain * weights[i] * convolutionNormalisation(ir) * y[n];
    }
    const std::vector<float> output(buffer.getReadPointer(0),
                                    buffer.getReadPointer(0) + buffer.getNumSamples());
    const std::vector<float> firstBlock(output.begin(), output.begin() + block);
    const std::vector<double> expectedFirst(expected.begin(), expected.begin() + block);
    EXPECT_LT(largestDifference(firstBlock, expectedFirst), 2.0e-5f) << "the first block";
    EXPECT_LT(largestDifference(output, expected), 2.0e-5f);
}

TEST_F(MultiEngineTest, TheSlotFiltersShapeTheConvolvedSignal)
{
    auto& filterState = slot(0).getFilterState();
    set(filterState.getEqEnabled(), true);
    *filterState.getBand(2).gain = 6.0f;
    *filterState.getTrim() = -3.0f;
    *filterState.getResonance() = 50.0f;

    const auto ir = randomIR(2, 300, 21);
    load(0, ir, "filtered");
    enable(0);
    slot(0).normalisedBlendWeight = 1.0f;
    build(2, 256);
    settle({{0, 300}});

    const auto input = noise(2, 3000, 6);
    const auto output = run(input);

    // The same filters, run on their own over the convolved signal.
    Filters::ImpulseFilters filters(slotParametersFor(state, 0).filters, 0);
    filters.prepare(sampleRate, 3000, 2);
    juce::AudioBuffer<float> convolved(2, 3000);
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto y = directConvolution(input[static_cast<std::size_t>(channel)],
                                         ir[static_cast<std::size_t>(channel)]);
        for (int i = 0; i < 3000; ++i)
            convolved.setSample(
                channel, i,
                static_cast<float>(y[static_cast<std::size_t>(i)] * convolutionNormalisation(ir)));
    }
    filters.process(convolved);

    for (int channel = 0; channel < 2; ++channel)
    {
        std::vector<double> expected(3000);
        for (int i = 0; i < 3000; ++i)
            expected[static_cast<std::size_t>(i)] = convolved.getSample(channel, i) * mixGain;
        EXPECT_LT(largestDifference(output[static_cast<std::size_t>(channel)], expected), 2.0e-4f) << channel;
    }

    // And they do change it: the unfiltered convolution is far from the output.
    auto plain = directConvolution(input[0], ir[0]);
    for (auto& value : plain)
        value *= convolutionNormalisation(ir) * mixGain;
    EXPECT_GT(largestDifference(output[0], plain), 1.0e-2f);
}

// A two-sample IR and a constant input give a constant output after two samples.
const Signal pair = {{1.0f, 0.5f}};
const double pairLevel = convolutionNormalisation(pair) * 1.5 * mixGain;

TEST_F(MultiEngineTest, PolarityFlipsOverAtMostSixteenSamples)
{
    const std::pair<int, int> blocksAndRamps[] = {{8, 8}, {64, 16}, {5, 5}};

    load(0, pair, "pair");
    enable(0);
    for (const auto& [block, ramp] : blocksAndRamps)
    {
        build(2, block);
        settle({{0, 2}}, 1.0f);
        const auto level = lastSample(run(constant(1.0f, block)));
        ASSERT_NEAR(level, pairLevel, 1.0e-5);

        const auto step = 2.0f / static_cast<float>(ramp);
        set(slot(0).getPhaseParam(), true);
        const auto flipping = run(constant(1.0f, block));
        const auto flipped = run(constant(1.0f, block));
        set(slot(0).getPhaseParam(), false);
        const auto returning = run(constant(1.0f, block));

        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < block; ++k)
            {
                const auto i = static_cast<std::size_t>(k);
                const auto& flip = flipping[static_cast<std::size_t>(c)];
                const auto& back = returning[static_cast<std::size_t>(c)];
                const auto expectFlip = k < ramp ? 1.0f - static_cast<float>(k) * step : -1.0f;
                const auto expectBack = k < ramp ? -1.0f + static_cast<float>(k) * step : 1.0f;
                EXPECT_NEAR(flip[i], level * expectFlip, 1.0e-5f) << "block " << block << " sample " << k;
                EXPECT_NEAR(flipped[static_cast<std::size_t>(c)][i], -level, 1.0e-5f);
                EXPECT_NEAR(back[i], level * expectBack, 1.0e-5f) << "block " << block << " sample " << k;
            }
    }
}

TEST_F(MultiEngineTest, DelayShiftsTheSlotByWholeSamples)
{
    const std::pair<float, int> delays[] = {{0.0f, 0}, {5.0f, 240}, {10.0f, 480}, {2.5f, 120}};
    const auto ir = randomIR(1, 50, 3);
    load(0, ir, "ir");
    enable(0);
    build(2, 256);

    for (const auto& [milliseconds, samples] : delays)
    {
        *slot(0).getDelayParam() = milliseconds;
        settle({{0, 50}}); // the 0.2 ms glide ends in here

        const auto input = noise(2, 2000, 11);
        const auto output = run(input);
        auto expected = directConvolution(input[1], ir[0], samples);
        for (auto& value : expected)
            value *= convolutionNormalisation(ir) * mixGain;

        EXPECT_LT(largestDifference(output[1], expected), 1.0e-4f) << milliseconds << " ms";
    }
}

TEST_F(MultiEngineTest, ASlotFadesOutOverTwentyMillisecondsAndBackIn)
{
    const auto ramp = static_cast<int>(0.02 * sampleRate);
    load(0, pair, "pair");
    enable(0);
    build(2, 64);
    settle({{0, 2}}, 1.0f);

    enable(0, false);
    std::vector<bool> clear;
    const auto fading = run(constant(1.0f, ramp + 256), {}, &clear);
    for (int k = 0; k < ramp + 256; ++k)
    {
        const auto gain = k < ramp ? 1.0f - static_cast<float>(k + 1) / static_cast<float>(ramp) : 0.0f;
        ASSERT_NEAR(fading[0][static_cast<std::size_t>(k)], pairLevel * gain, 1.0e-5) << "sample " << k;
    }
    EXPECT_FALSE(clear.front());
    EXPECT_TRUE(clear.back()) << "a block that no slot sounds in stays marked clear";
    EXPECT_EQ(mix->getSlotGain(0), 0.0f);

    enable(0);
    const auto returning = run(constant(1.0f, ramp));
    for (int k = 0; k < ramp; ++k)
        ASSERT_NEAR(returning[1][static_cast<std::size_t>(k)], pairLevel * (k + 1) / ramp, 1.0e-5)
            << "sample " << k;
}

TEST_F(MultiEngineTest, SoloDecidesWhichEnabledSlotsSound)
{
    struct Case
    {
        bool enabled0, solo0, enabled1, solo1, soloEmpty;
        bool sounds0, sounds1;
    };
    const Case cases[] = {
        {true, false, true, false, false, true, true},     {true, true, true, false, false, true, false},
        {true, false, true, true, false, false, true},     {true, true, true, true, false, true, true},
        {false, true, true, false, false, false, false}, // soloing a disabled slot silences every slot
        {true, false, true, false, true, false, false},  // so does soloing an empty one
        {false, false, false, false, false, false, false},
    };

    load(0, pair, "zero");
    load(1, pair, "one");
    for (const auto& c : cases)
    {
        enable(0, c.enabled0);
        enable(1, c.enabled1);
        set(slot(0).getSoloParam(), c.solo0);
        set(slot(1).getSoloParam(), c.solo1);
        set(slot(3).getSoloParam(), c.soloEmpty);
        slot(0).normalisedBlendWeight = 0.25f;
        slot(1).normalisedBlendWeight = 0.5f;

        build(2, 64);
        EXPECT_EQ(mix->anySolo(), c.solo0 || c.solo1 || c.soloEmpty);
        settle({{0, 2}, {1, 2}}, 1.0f);

        const auto expected = pairLevel * (0.25 * c.sounds0 + 0.5 * c.sounds1);
        EXPECT_NEAR(lastSample(run(constant(1.0f, 64))), expected, 1.0e-5)
            << c.enabled0 << c.solo0 << c.enabled1 << c.solo1 << c.soloEmpty;
    }
}

TEST_F(MultiEngineTest, AuditionCrossFadesOverFiftyMillisecondsAndReturnsExactly)
{
    const auto ramp = static_cast<int>(0.05 * sampleRate);
    for (const auto auditionLoaded : {true, false})
    {
        SCOPED_TRACE(auditionLoaded ? "audition slot loaded" : "audition slot empty");
        setAudition(false);
        load(0, pair, "slot");
        if (auditionLoaded)
            load(auditionEngine, pair, "audition");
        else
            slot(auditionEngine).getInfo().setProperty(ImpulseState::FilepathHashId, "", nullptr);
        enable(0);
        enable(auditionEngine);
        slot(0).normalisedBlendWeight = 0.5f;
        build(2, 64);

        // Let both engines take their IRs and fill with the constant input.
        setAudition(true);
        if (auditionLoaded)
            settle({{auditionEngine, 2}}, 1.0f);
        setAudition(false);
        settle({{0, 2}}, 1.0f);

        const auto slotLevel = lastSample(run(constant(1.0f, 64)));
        const auto auditionLevel = auditionLoaded ? static_cast<float>(pairLevel) : 0.0f;
        ASSERT_NEAR(slotLevel, pairLevel * 0.5, 1.0e-5);

        setAudition(true);
        const auto in = run(constant(1.0f, ramp + 128));
        for (int k = 0; k < ramp + 128; ++k)
        {
            const auto h = std::min(1.0f, static_cast<float>(k + 1) / static_cast<float>(ramp));
            ASSERT_NEAR(in[0][static_cast<std::size_t>(k)], slotLevel * (1.0f - h) + auditionLevel * h,
                        1.0e-5)
                << "sample " << k;
        }
        EXPECT_EQ(mix->getAuditionMix(), 1.0f);

        setAudition(false);
        const auto out = run(constant(1.0f, ramp + 128));
        for (int k = 0; k < ramp + 128; ++k)
        {
            const auto h = std::max(0.0f, 1.0f - static_cast<float>(k + 1) / static_cast<float>(ramp));
            ASSERT_NEAR(out[1][static_cast<std::size_t>(k)], slotLevel * (1.0f - h) + auditionLevel * h,
                        1.0e-5)
                << "sample " << k;
        }
        EXPECT_EQ(mix->getAuditionMix(), 0.0f);
        EXPECT_TRUE(VARO::approximatelyEqual(lastSample(out), slotLevel)) << "back to the slot blend alone";
    }
}

TEST_F(MultiEngineTest, ASlotKeepsPlayingItsIRAfterTheCacheEvictsIt)
{
    const auto ir = randomIR(2, 400, 8);
    load(2, ir, "evicted");
    enable(2);
    slot(2).normalisedBlendWeight = 1.0f;
    build(2, 128);
    settle({{2, 400}});

    for (int i = 0; i < static_cast<int>(cache->getMaxEntries()) + 1; ++i)
        cache->put("other" + juce::String(i), toBuffer(randomIR(1, 16, i)), sampleRate);
    ASSERT_FALSE(cache->contains("evicted"));

    const auto check = [&](const char* when)
    {
        const auto input = noise(2, 1500, 4);
        const auto output = run(input);
        for (int channel = 0; channel < 2; ++channel)
        {
            auto expected = directConvolution(input[static_cast<std::size_t>(channel)],
                                              ir[static_cast<std::size_t>(channel)]);
            for (auto& value : expected)
                value *= convolutionNormalisation(ir) * mixGain;
            EXPECT_LT(largestDifference(output[static_cast<std::size_t>(channel)], expected), 2.0e-5f)
                << when;
        }
    };

    check("after eviction");

    // Re-preparing (as a host does when its settings change) rebuilds from the engine's own copy.
    mix->prepare(sampleRate, 128, 2);
    settle({{2, 400}});
    check("after preparing again");
    EXPECT_TRUE(mix->getEngine(2).irLoaded.load());
}

TEST_F(MultiEngineTest, AFirstIRFadesInFromSilenceNeverFromTheDrySignal)
{
    build(2, 64);
    run(constant(1.0f, 4800)); // the mix runs before the slot has an IR

    load(0, pair, "first");
    enable(0);
    slot(0).normalisedBlendWeight = 1.0f;

    auto loudest = 0.0f;
    ASSERT_TRUE(VARO::Test::waitUntil(
        [&]
        {
            const auto output = run(constant(1.0f, 64));
            for (const auto& channel : output)
                for (const auto sample : channel)
                    loudest = std::max(loudest, std::abs(sample));
            return mix->getEngine(0).convolution.getCurrentIRSize() == 2;
        }));

    const auto output = run(constant(1.0f, 9600));
    for (const auto& channel : output)
        for (const auto sample : channel)
            loudest = std::max(loudest, std::abs(sample));

    EXPECT_LE(loudest, pairLevel * 1.0001) << "the input leaked through before the IR was built";
    EXPECT_NEAR(lastSample(output), pairLevel, 1.0e-5);
}

TEST_F(MultiEngineTest, ASlotWithoutIRIsSkippedAndTheOutputStaysClear)
{
    enable(0);
    build(2, 64);
    std::vector<bool> clear;
    const auto output = run(noise(2, 640, 3), {}, &clear);

    for (const auto flag : clear)
        EXPECT_TRUE(flag);
    EXPECT_EQ(output[0][100], 0.0f);
    EXPECT_EQ(mix->slotGainTarget(0, false), 0.0f);
}

// An IR of a few scattered taps over its whole length (the first and last well above the trim
// threshold): every partition level of the convolution carries part of it, while the reference
// convolution stays cheap for IRs of many seconds.
Signal sparseIR(int channels, int length, juce::int64 seed)
{
    juce::Random random(seed);
    Signal ir(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(length), 0.0f));
    for (auto& channel : ir)
    {
        channel.front() = 0.9f;
        channel.back() = 0.05f;
        for (int tap = 0; tap < 10; ++tap)
            channel[static_cast<std::size_t>(random.nextInt(length))] = random.nextFloat() - 0.5f;
    }
    return ir;
}

// y[n] = sum over the non-zero k of h[k] x[n - k], as long as x.
std::vector<double> sparseConvolution(const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t k = 0; k < h.size(); ++k)
        if (h[k] != 0.0f)
            for (std::size_t n = k; n < x.size(); ++n)
                y[n] += static_cast<double>(h[k]) * x[n - k];
    return y;
}

// Ten-second IRs at 64-sample blocks: every level of the partitioned convolution, the largest one
// many partitions long, against the direct convolution over more than the IR's length.
TEST_F(MultiEngineTest, TenSecondIRsPlayExactlyToTheirLastTap)
{
    constexpr int length = 480000;
    const auto ir = sparseIR(2, length, 5);
    load(1, ir, "ten seconds");
    enable(1);
    slot(1).normalisedBlendWeight = 1.0f;
    build(2, 64);
    ASSERT_TRUE(mix->installPendingIRs(10000));
    ASSERT_EQ(mix->getEngine(1).convolution.getCurrentIRSize(), length);

    const auto input = noise(2, length + 6000, 21);
    const auto output = run(input, {64, 64, 17, 47});
    for (int channel = 0; channel < 2; ++channel)
    {
        auto expected = sparseConvolution(input[static_cast<std::size_t>(channel)],
                                          ir[static_cast<std::size_t>(channel)]);
        const auto scale = convolutionNormalisation(ir) * mixGain;
        for (auto& value : expected)
            value *= scale;
        EXPECT_LT(largestDifference(output[static_cast<std::size_t>(channel)], expected), 2.0e-5f)
            << "channel " << channel;
        EXPECT_NE(output[static_cast<std::size_t>(channel)].back(), 0.0f);
    }
}

// A slot with a long IR switched back on while another one plays works out what its long partitions
// owe for the input it did not hear over the following blocks, and fades in only once that is done:
// from the moment it is switched on, its output is silence and then the 20 ms fade of the exact
// convolution of the whole input, and the fade begins soon after. (The other slot plays at weight 0:
// it keeps the convolver running, as any playing slot does, without adding to the output.)
TEST_F(MultiEngineTest, ASlotSwitchedBackOnFadesInTheExactConvolutionOnceItsLongPartitionsCaughtUp)
{
    constexpr int length = 70000;
    auto ir = sparseIR(2, length, 7);
    for (auto& channel : ir)
    {
        channel[40000] = 0.3f;
        channel[50000] = -0.3f;
    }
    const auto ramp = static_cast<int>(0.02 * sampleRate);
    const auto input = noise(2, 110000, 23);
    const auto slice = [&](int from, int to)
    {
        Signal part;
        for (const auto& channel : input)
            part.emplace_back(channel.begin() + from, channel.begin() + to);
        return part;
    };
    const auto scale = convolutionNormalisation(ir) * mixGain;

    for (const auto block : {64, 512})
    {
        SCOPED_TRACE("block " + std::to_string(block));
        load(0, ir, "other " + juce::String(block));
        load(1, ir, "long tail " + juce::String(block));
        enable(0);
        enable(1);
        slot(0).normalisedBlendWeight = 0.0f;
        slot(1).normalisedBlendWeight = 1.0f;
        build(2, block);
        ASSERT_TRUE(mix->installPendingIRs(10000));

        constexpr int offAt = 60001, onAt = 70003;
        run(slice(0, offAt));
        enable(1, false);
        slot(0).normalisedBlendWeight = 0.0f; // switching a slot redistributes the blend
        run(slice(offAt, onAt));
        enable(1);
        slot(0).normalisedBlendWeight = 0.0f;
        slot(1).normalisedBlendWeight = 1.0f;

        Signal after(2);
        int fadeStart = -1;
        for (int at = onAt; at < static_cast<int>(input.front().size()); at += block)
        {
            const auto end = std::min(at + block, static_cast<int>(input.front().size()));
            const auto wasSilent = mix->getSlotGain(1) == 0.0f;
            const auto out = run(slice(at, end));
            if (fadeStart < 0 && wasSilent && mix->getSlotGain(1) > 0.0f)
                fadeStart = at;
            for (int c = 0; c < 2; ++c)
                after[static_cast<std::size_t>(c)].insert(after[static_cast<std::size_t>(c)].end(),
                                                          out[static_cast<std::size_t>(c)].begin(),
                                                          out[static_cast<std::size_t>(c)].end());
        }
        ASSERT_GE(fadeStart, onAt) << "the slot never faded in";
        EXPECT_LE(fadeStart - onAt, static_cast<int>(0.1 * sampleRate));

        for (int c = 0; c < 2; ++c)
        {
            const auto exact =
                sparseConvolution(input[static_cast<std::size_t>(c)], ir[static_cast<std::size_t>(c)]);
            std::vector<double> expected(after[static_cast<std::size_t>(c)].size());
            for (std::size_t k = 0; k < expected.size(); ++k)
            {
                const auto n = onAt + static_cast<int>(k);
                const auto gain =
                    n < fadeStart ? 0.0 : std::min(1.0, (n - fadeStart + 1) / static_cast<double>(ramp));
                expected[k] = exact[static_cast<std::size_t>(n)] * scale * gain;
            }
            EXPECT_LT(largestDifference(after[static_cast<std::size_t>(c)], expected), 2.0e-5f)
                << "channel " << c;
        }
    }
}

// Switching audition off brings back slots that did not hear the input meanwhile: the cross-fade
// back waits until their long partitions have caught up (spread over the blocks meanwhile), so from
// the switch on the output is the audition slot alone and then the 50 ms cross-fade to the exact
// convolution of the whole input, beginning soon after.
TEST_F(MultiEngineTest, AuditionSwitchedOffCrossFadesBackToTheExactSlotsOnceTheyCaughtUp)
{
    constexpr int length = 70000;
    auto ir = sparseIR(2, length, 9);
    for (auto& channel : ir)
        channel[45000] = 0.3f;
    const auto auditioned = randomIR(2, 300, 10);
    const auto ramp = static_cast<int>(0.05 * sampleRate);
    const auto input = noise(2, 110000, 25);
    const auto slice = [&](int from, int to)
    {
        Signal part;
        for (const auto& channel : input)
            part.emplace_back(channel.begin() + from, channel.begin() + to);
        return part;
    };

    for (const auto block : {64, 512})
    {
        SCOPED_TRACE("block " + std::to_string(block));
        setAudition(false);
        load(0, ir, "slot " + juce::String(block));
        load(auditionEngine, auditioned, "audition " + juce::String(block));
        enable(0);
        enable(auditionEngine);
        slot(0).normalisedBlendWeight = 1.0f;
        build(2, block);
        ASSERT_TRUE(mix->installPendingIRs(10000));

        constexpr int onAt = 30001, offAt = 60007;
        run(slice(0, onAt));
        setAudition(true);
        run(slice(onAt, offAt));
        setAudition(false);

        Signal after(2);
        int fadeStart = -1;
        for (int at = offAt; at < static_cast<int>(input.front().size()); at += block)
        {
            const auto end = std::min(at + block, static_cast<int>(input.front().size()));
            const auto wasAuditioning = mix->getAuditionMix() == 1.0f;
            const auto out = run(slice(at, end));
            if (fadeStart < 0 && wasAuditioning && mix->getAuditionMix() < 1.0f)
                fadeStart = at;
            for (int c = 0; c < 2; ++c)
                after[static_cast<std::size_t>(c)].insert(after[static_cast<std::size_t>(c)].end(),
                                                          out[static_cast<std::size_t>(c)].begin(),
                                                          out[static_cast<std::size_t>(c)].end());
        }
        ASSERT_GE(fadeStart, offAt) << "the slots never came back";
        EXPECT_LE(fadeStart - offAt, static_cast<int>(0.1 * sampleRate));

        for (int c = 0; c < 2; ++c)
        {
            const auto slots =
                sparseConvolution(input[static_cast<std::size_t>(c)], ir[static_cast<std::size_t>(c)]);
            const auto audition = directConvolution(input[static_cast<std::size_t>(c)],
                                                    auditioned[static_cast<std::size_t>(c)]);
            const auto slotScale = convolutionNormalisation(ir) * mixGain;
            const auto auditionScale = convolutionNormalisation(auditioned) * mixGain;
            // The cross-fade as the mix steps it (single precision).
            juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> fade;
            fade.reset(ramp);
            fade.setCurrentAndTargetValue(1.0f);
            fade.setTargetValue(0.0f);
            std::vector<double> expected(after[static_cast<std::size_t>(c)].size());
            for (std::size_t k = 0; k < expected.size(); ++k)
            {
                const auto n = offAt + static_cast<int>(k);
                const double h = n < fadeStart ? 1.0f : fade.getNextValue();
                expected[k] = slots[static_cast<std::size_t>(n)] * slotScale * (1.0 - h) +
                              audition[static_cast<std::size_t>(n)] * auditionScale * h;
            }
            EXPECT_LT(largestDifference(after[static_cast<std::size_t>(c)], expected), 2.0e-5f)
                << "channel " << c;
        }
    }
}

// An IR replaced while the slot plays cross-fades from the old IR to the new one over 50 ms, from the
// block where the new one is exact; both sides are the exact convolutions of the whole input, so the change
// neither clicks nor leaves a gap in the new IR's tail. Meanwhile the blend weights of this slot and
// of a second one are automated (their 50 ms ramps modelled with the engines' own smoother).
TEST_F(MultiEngineTest, AnIRReplacedUnderAutomationCrossFadesExactlyFromTheOldToTheNew)
{
    const auto before = sparseIR(2, 30000, 6);
    const auto after = sparseIR(1, 70000, 7);
    const auto other = sparseIR(2, 9000, 8);
    load(0, before, "before");
    load(1, other, "other");
    enable(0);
    enable(1);
    float weights[2] = {0.6f, 0.4f};
    slot(0).normalisedBlendWeight = weights[0];
    slot(1).normalisedBlendWeight = weights[1];
    build(2, 128);
    ASSERT_TRUE(mix->installPendingIRs(10000));

    constexpr int length = 120000;
    constexpr int blockLength = 100;
    const auto input = noise(2, length, 9);
    Signal output(2, std::vector<float>(length));
    std::vector<double> weight[2] = {std::vector<double>(length), std::vector<double>(length)};
    td::SmoothedBufferValue<float> smoothers[2];
    for (int i = 0; i < 2; ++i)
    {
        smoothers[i].setRampLength(Engine::weightRampSeconds);
        smoothers[i].prepare(sampleRate, 128);
        smoothers[i].reset(weights[i]);
    }

    int swappedAt = -1;
    for (int start = 0; start < length; start += blockLength)
    {
        if (start == 50000)
            load(0, after, "after");
        if (start % 3100 == 0)
        {
            weights[0] = (start / 3100) % 2 == 0 ? 0.3f : 0.8f;
            weights[1] = 1.0f - weights[0];
            slot(0).normalisedBlendWeight = weights[0];
            slot(1).normalisedBlendWeight = weights[1];
        }

        Signal piece(2);
        for (std::size_t c = 0; c < 2; ++c)
            piece[c].assign(input[c].begin() + start, input[c].begin() + start + blockLength);
        const auto result = run(piece);
        for (std::size_t c = 0; c < 2; ++c)
            std::copy(result[c].begin(), result[c].end(), output[c].begin() + start);
        if (swappedAt < 0 && mix->getEngine(0).convolution.getCurrentIRSize() == 70000)
            swappedAt = start;

        for (int i = 0; i < 2; ++i)
        {
            smoothers[i].process(weights[i], blockLength);
            for (int k = 0; k < blockLength; ++k)
                weight[i][static_cast<std::size_t>(start + k)] = smoothers[i].isSmoothing()
                                                                     ? smoothers[i].getSmoothedBuffer()[k]
                                                                     : smoothers[i].getCurrentValue();
        }
    }
    // A long IR's fade begins once its output is exact, within one run of its longest partitions.
    ASSERT_GE(swappedAt, 50000);
    ASSERT_LE(swappedAt, 50000 + 16384);

    // The fade is JUCE's linear ramp over 50 ms, one step per sample from the take-over on.
    std::vector<double> fades(length, 1.0);
    juce::LinearSmoothedValue<float> ramp;
    ramp.reset(sampleRate, 0.05);
    ramp.setCurrentAndTargetValue(1.0f);
    ramp.setTargetValue(0.0f);
    for (auto n = static_cast<std::size_t>(swappedAt); n < fades.size(); ++n)
        fades[n] = ramp.getNextValue();

    for (std::size_t channel = 0; channel < 2; ++channel)
    {
        const auto& x = input[channel];
        const auto old = sparseConvolution(x, before[channel]);
        const auto now = sparseConvolution(x, after[0]);
        const auto second = sparseConvolution(x, other[channel]);
        const auto oldScale = convolutionNormalisation(before);
        const auto newScale = convolutionNormalisation(after);
        const auto otherScale = convolutionNormalisation(other);
        std::vector<double> expected(x.size());
        for (std::size_t n = 0; n < x.size(); ++n)
        {
            const auto fade = fades[n];
            expected[n] =
                mixGain * (weight[0][n] * (fade * oldScale * old[n] + (1.0 - fade) * newScale * now[n]) +
                           weight[1][n] * otherScale * second[n]);
        }
        EXPECT_LT(largestDifference(output[channel], expected), 2.0e-5f) << "channel " << channel;
    }
}
} // namespace
} // namespace MultiEngineTestsFile
