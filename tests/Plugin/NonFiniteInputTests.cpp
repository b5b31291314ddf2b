// Bad samples from the host: NaN and infinities count as silence and huge values are clipped, before
// any stage of the whole chain (slot convolutions, delays, EQ and resonance, the speaker stage, the
// meters, the level calibration) keeps state from them.
#include "Dsp/Calibration/LevelCalibrationProcessor.h"
#include "Dsp/SampleGuard.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/EmptySlots.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

namespace NonFiniteInputTestsFile
{
namespace
{
using Set = juce::AudioChannelSet;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct ChainSettings
{
    const char* name;
    Set in;
    Set out;
    double rate;
    int blockSize;
    bool irs = false;
    bool eq = false;
    bool resonance = false;
    bool delay = false;
    bool autoAlign = false;
    bool speaker = false;
    bool enabled = true;
    bool summedToMono = false;
    // Blocks of varying length up to blockSize instead of whole ones.
    bool irregularBlocks = false;
};

void PrintTo(const ChainSettings& settings, std::ostream* os)
{
    *os << settings.name;
}

// Every layout the plug-in accepts, common rates and block sizes, and each stage that keeps state
// on and off.
const ChainSettings chainSettings[] = {
    {"NoIRs", Set::stereo(), Set::stereo(), 48000.0, 64},
    {"IRsAlone", Set::mono(), Set::mono(), 44100.0, 128, true},
    {"IRsWithEq", Set::stereo(), Set::stereo(), 48000.0, 256, true, true},
    {"IRsWithResonanceAndDelay", Set::mono(), Set::mono(), 48000.0, 32, true, false, true, true},
    {"IRsWithSpeakerStage", Set::stereo(), Set::stereo(), 48000.0, 64, true, false, false, false, false,
     true},
    {"EveryStage", Set::stereo(), Set::stereo(), 96000.0, 512, true, true, true, true, true, true},
    {"EveryStageMonoToStereoIrregularBlocks", Set::mono(), Set::stereo(), 44100.0, 100, true, true, true,
     true, false, true, true, false, true},
    {"EveryStageSummedToMono", Set::stereo(), Set::stereo(), 48000.0, 64, true, true, true, true, false, true,
     true, true},
    {"LargeBlocksAutoAlign", Set::stereo(), Set::stereo(), 192000.0, 4096, true, true, false, true, true,
     true},
    {"SwitchedOff", Set::stereo(), Set::stereo(), 48000.0, 64, true, true, true, true, false, true, false},
    {"TinyBlocks", Set::stereo(), Set::stereo(), 88200.0, 7, true, true, true, false, false, true},
};

// Decaying noise, both ends loud enough to survive the trim.
juce::AudioBuffer<float> decayingIR(int length, juce::int64 seed)
{
    juce::Random random(seed);
    juce::AudioBuffer<float> ir(2, length);
    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < length; ++i)
            ir.setSample(channel, i,
                         (random.nextFloat() * 2.0f - 1.0f) *
                             std::exp(-4.0f * static_cast<float>(i) / static_cast<float>(length)));
        ir.setSample(channel, 0, 0.9f);
        ir.setSample(channel, length - 1, 0.05f);
    }
    return ir;
}

void setParameter(PluginProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.getApplicationState().getParameterState().getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

// An instance with the settings' stages, prepared; IRs are installed before each block (the host
// renders offline), so that two instances given the same blocks give the same output.
std::unique_ptr<PluginProcessor> makeChain(const ChainSettings& settings)
{
    auto processor = std::make_unique<VARO::Test::EmptySlotsProcessor>();
    auto& app = processor->getApplicationState();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(settings.in);
    layout.outputBuses.add(settings.out);
    EXPECT_TRUE(processor->setBusesLayout(layout));

    setParameter(*processor, ParamIds::enabled.getParamID(), settings.enabled ? 1.0f : 0.0f);
    setParameter(*processor, ParamIds::autoAlign.getParamID(), settings.autoAlign ? 1.0f : 0.0f);
    setParameter(*processor, ParamIds::speakerDynamicsOn.getParamID(), settings.speaker ? 1.0f : 0.0f);
    setParameter(*processor, ParamIds::speakerDynamicsValue.getParamID(), 120.0f);
    app.getRuntime().setProperty(ApplicationState::RoutingIsStereoId, !settings.summedToMono, nullptr);

    if (settings.irs)
    {
        // A short IR, one that reaches the FFT levels and a long one, at blend weights that add up.
        const int lengths[] = {300, 5000, 40000};
        const float weights[] = {0.5f, 0.3f, 0.2f};
        for (int slot = 0; slot < 3; ++slot)
        {
            const auto digest = "bad-audio " + juce::String(slot);
            auto ir = processor->irCache->put(digest, decayingIR(lengths[slot], 40 + slot), 48000.0);
            auto& state = app.getSlot(slot);
            state.setCurrentIR(ir, digest);
            state.getInfo().setProperty(ImpulseState::NameId, digest, nullptr);
            state.getInfo().setProperty(ImpulseState::FilepathHashId, digest, nullptr);
            setParameter(*processor, ParamIds::getParamId(slot, ParamIds::enabled), 1.0f);
            setParameter(*processor, ParamIds::getParamId(slot, ParamIds::eqEnabled),
                         settings.eq ? 1.0f : 0.0f);
            if (settings.eq)
            {
                setParameter(*processor, ParamIds::getParamId(slot, ParamIds::eqBand2Gain), 9.0f);
                setParameter(*processor, ParamIds::getParamId(slot, ParamIds::eqBand5Gain), -6.0f);
            }
            setParameter(*processor, ParamIds::getParamId(slot, ParamIds::resonance),
                         settings.resonance ? 80.0f : 0.0f);
            setParameter(*processor, ParamIds::getParamId(slot, ParamIds::delay),
                         settings.delay ? 1.5f + static_cast<float>(slot) : 0.0f);
            state.normalisedBlendWeight = weights[slot];
        }
    }

    processor->setNonRealtime(true);
    processor->prepareToPlay(settings.rate, settings.blockSize);
    // Each block waits a few seconds for IRs still being built; on a loaded machine the minimum-phase
    // builds of auto-align can take longer, and the two instances compared must both play them.
    EXPECT_TRUE(processor->installPendingIRs(VARO::Test::hangTimeoutMs));
    // The level calibration listens too (it never changes the audio).
    if (auto* calibration = processor->getLevelCalibration())
        calibration->startListening();
    return processor;
}

// A tone with a little noise, as long as the layout's widest side.
juce::AudioBuffer<float> signalFor(const ChainSettings& settings, int numSamples)
{
    const auto channels = std::max(settings.in.size(), settings.out.size());
    juce::AudioBuffer<float> signal(channels, numSamples);
    juce::Random random(7);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            signal.setSample(channel, i,
                             0.3f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * 110.0 *
                                                                (channel + 1) * i / settings.rate)) +
                                 0.02f * (random.nextFloat() - 0.5f));
    return signal;
}

// Runs the signal through block by block, as a host does; returns the output channels.
juce::AudioBuffer<float> render(PluginProcessor& processor, const ChainSettings& settings,
                                const juce::AudioBuffer<float>& signal)
{
    auto output = signal;
    juce::MidiBuffer midi;
    const int pattern[] = {settings.blockSize, 1, settings.blockSize / 2 + 1, 3, settings.blockSize - 1};
    int step = 0;
    for (int start = 0; start < output.getNumSamples();)
    {
        auto length = settings.irregularBlocks ? std::max(1, pattern[step++ % 5]) : settings.blockSize;
        length = std::min(length, output.getNumSamples() - start);
        juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), output.getNumChannels(), start,
                                       length);
        processor.processBlock(block, midi);
        start += length;
    }
    output.setSize(settings.out.size(), output.getNumSamples(), true);
    return output;
}

// Where bad samples go: single samples on one channel or the other, and a burst of 50 ms on every
// channel, each placed within a render of 0.3 s.
struct Placement
{
    double seconds;
    int channel; // -1: every channel
    double lengthSeconds;
};

const Placement placements[] = {{0.021, 0, 0.0}, {0.047, 1, 0.0}, {0.06, -1, 0.0}, {0.15, -1, 0.05}};

// Writes the value at every placement (cycling through the given values sample by sample).
void place(juce::AudioBuffer<float>& signal, double rate, const std::vector<float>& values)
{
    std::size_t next = 0;
    for (const auto& placement : placements)
    {
        const auto first = static_cast<int>(placement.seconds * rate);
        const auto count = std::max(1, static_cast<int>(placement.lengthSeconds * rate));
        for (int channel = 0; channel < signal.getNumChannels(); ++channel)
        {
            if (placement.channel >= 0 && channel != std::min(placement.channel, signal.getNumChannels() - 1))
                continue;
            for (int i = first; i < first + count; ++i)
                signal.setSample(channel, i, values[next++ % values.size()]);
        }
    }
}

// Renders the signal with the bad values and the same signal with the stand-ins in two instances
// built alike; every output sample must be finite and the two outputs equal.
void expectSameAsStandIns(const ChainSettings& settings, const std::vector<float>& bad,
                          const std::vector<float>& standIns)
{
    const auto numSamples = static_cast<int>(0.3 * settings.rate);
    auto poisoned = signalFor(settings, numSamples);
    auto clean = poisoned;
    place(poisoned, settings.rate, bad);
    place(clean, settings.rate, standIns);

    const auto poisonedChain = makeChain(settings);
    const auto cleanChain = makeChain(settings);
    const auto output = render(*poisonedChain, settings, poisoned);
    const auto expected = render(*cleanChain, settings, clean);

    for (int channel = 0; channel < output.getNumChannels(); ++channel)
    {
        int nonFinite = 0, mismatches = 0, first = -1;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto value = output.getSample(channel, i);
            nonFinite += std::isfinite(value) ? 0 : 1;
            if (value != expected.getSample(channel, i) && mismatches++ == 0)
                first = i;
        }
        EXPECT_EQ(nonFinite, 0) << "output " << channel;
        EXPECT_EQ(mismatches, 0) << "output " << channel << " differs from the stand-ins' render from sample "
                                 << first;
    }

    // The clean render is no silence (the slots are empty in one case only): the stages were at work.
    if (settings.irs || !settings.enabled)
        EXPECT_GT(expected.getMagnitude(0, numSamples / 2, numSamples / 2), 1.0e-3f);

    // The meters show what they would for the stand-ins.
    EXPECT_EQ(poisonedChain->rmsLevel.load(), cleanChain->rmsLevel.load());
    EXPECT_EQ(poisonedChain->ballisticPeakLevel.load(), cleanChain->ballisticPeakLevel.load());
    EXPECT_EQ(poisonedChain->outputPeakLeft.load(), cleanChain->outputPeakLeft.load());
    EXPECT_EQ(poisonedChain->inputPeakLeft.load(), cleanChain->inputPeakLeft.load());
}

class NonFiniteInput : public ::testing::TestWithParam<ChainSettings>
{
};

// NaN and infinities, single and in a 50 ms burst, give what zeros in their place give.
TEST_P(NonFiniteInput, GivesWhatZerosInItsPlaceGive)
{
    expectSameAsStandIns(GetParam(), {nan, inf, -inf, -nan}, {0.0f});
}

// Huge finite samples are clipped at +60 dBFS before any stage: what comes out is finite, and what
// samples at that limit give.
TEST_P(NonFiniteInput, HugeSamplesGiveWhatTheClipLimitGives)
{
    const auto limit = Dsp::inputLimit;
    expectSameAsStandIns(GetParam(), {1.0e30f, -1.0e30f, std::numeric_limits<float>::max(), -3.0e3f},
                         {limit, -limit, limit, -limit});
}

INSTANTIATE_TEST_SUITE_P(Chains, NonFiniteInput, ::testing::ValuesIn(chainSettings),
                         [](const ::testing::TestParamInfo<ChainSettings>& info)
                         { return std::string(info.param.name); });

// The whole chain, an IR in a slot, its EQ and the speaker stage on: after NaN and infinities, the
// blocks that follow sound as if they had never come, and the meters follow again. So does the dry
// path of the switched-off plug-in.
TEST(NonFiniteInputOnTheFullChain, RecoversAtOnce)
{
    ChainSettings settings{"",   Set::stereo(), Set::stereo(), 48000.0, 64,  true,
                           true, true,          true,          false,   true};
    const auto poisonedChain = makeChain(settings);
    const auto cleanChain = makeChain(settings);

    auto poisoned = signalFor(settings, 64 * 3);
    auto clean = poisoned;
    for (const auto bad : {nan, inf, -inf})
    {
        poisoned.setSample(0, 10, bad);
        poisoned.setSample(1, 130, bad);
        clean.setSample(0, 10, 0.0f);
        clean.setSample(1, 130, 0.0f);
        render(*poisonedChain, settings, poisoned);
        render(*cleanChain, settings, clean);
    }

    const auto tone = signalFor(settings, 4800);
    const auto output = render(*poisonedChain, settings, tone);
    const auto expected = render(*cleanChain, settings, tone);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < tone.getNumSamples(); ++i)
            ASSERT_EQ(output.getSample(channel, i), expected.getSample(channel, i)) << channel << ", " << i;
    EXPECT_GT(output.getMagnitude(0, 2400, 2400), 1.0e-3f);
    EXPECT_TRUE(std::isfinite(poisonedChain->rmsLevel.load()));
    EXPECT_GT(poisonedChain->ballisticPeakLevel.load(), 0.0f);
    EXPECT_TRUE(std::isfinite(poisonedChain->speakerLfoValue.load()));

    // Switched off: the delayed dry path never carries the bad sample either.
    setParameter(*poisonedChain, ParamIds::enabled.getParamID(), 0.0f);
    auto block = signalFor(settings, 64);
    block.setSample(0, 63, nan);
    render(*poisonedChain, settings, block);
    const auto dry = render(*poisonedChain, settings, signalFor(settings, 64));
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(std::isfinite(dry.getSample(0, i))) << i;
}
// A session's worth of abuse: blocks of random length up to 4096, parameters moved at random, the
// chain prepared again at random rates, and bursts of NaN and infinities up to 50 ms long. Another
// instance gets the same blocks, moves and prepares with zeros in place of the bad samples: the two
// outputs are equal throughout, and finite.
TEST(NonFiniteInputStress, RandomBlocksMovesAndPreparesSoundAsZerosWould)
{
    // Auto-align is left out: its analysis runs beside the audio and lands at a block that depends on
    // the machine's load, so two instances would not agree on it (the table above covers it).
    ChainSettings settings{"",   Set::stereo(), Set::stereo(), 48000.0, 4096, true,
                           true, true,          true,          false,   true};
    const auto poisonedChain = makeChain(settings);
    const auto cleanChain = makeChain(settings);

    struct Move
    {
        juce::String id;
        float low, high;
    };
    const std::vector<Move> moves{
        {ParamIds::getParamId(0, ParamIds::eqBand1Gain), -12.0f, 12.0f},
        {ParamIds::getParamId(1, ParamIds::eqBand3Gain), -12.0f, 12.0f},
        {ParamIds::getParamId(2, ParamIds::eqBand5Gain), -12.0f, 12.0f},
        {ParamIds::getParamId(0, ParamIds::resonance), 0.0f, 100.0f},
        {ParamIds::getParamId(1, ParamIds::delay), 0.0f, 5.0f},
        {ParamIds::getParamId(2, ParamIds::enabled), 0.0f, 1.0f},
        {ParamIds::speakerDynamicsValue.getParamID(), 0.0f, 200.0f},
        {ParamIds::speakerDynamicsOn.getParamID(), 0.0f, 1.0f},
    };
    const double rates[] = {44100.0, 48000.0, 88200.0, 96000.0};
    const float bad[] = {nan, inf, -inf, -nan};

    juce::Random random(2026);
    juce::MidiBuffer midi;
    auto rate = settings.rate;
    auto phase = 0.0;
    long played = 0, badSamples = 0, nonFinite = 0, mismatches = 0, firstMismatch = -1;
    long untilPrepare = static_cast<long>(rate / 2);
    auto loud = 0.0f;
    while (played < static_cast<long>(4.0 * 48000.0))
    {
        if (untilPrepare <= 0)
        {
            rate = rates[random.nextInt(4)];
            for (auto* chain : {poisonedChain.get(), cleanChain.get()})
            {
                chain->prepareToPlay(rate, 4096);
                EXPECT_TRUE(chain->installPendingIRs(VARO::Test::hangTimeoutMs));
            }
            untilPrepare = static_cast<long>(rate * (0.3 + 0.5 * random.nextDouble()));
        }
        if (random.nextInt(4) == 0)
        {
            const auto& move =
                moves[static_cast<std::size_t>(random.nextInt(static_cast<int>(moves.size())))];
            const auto value = move.low + (move.high - move.low) * random.nextFloat();
            setParameter(*poisonedChain, move.id, value);
            setParameter(*cleanChain, move.id, value);
        }

        const auto length = 1 + random.nextInt(4096);
        juce::AudioBuffer<float> poisoned(2, length);
        for (int i = 0; i < length; ++i, phase += 110.0 / rate)
            for (int channel = 0; channel < 2; ++channel)
                poisoned.setSample(channel, i,
                                   0.3f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi *
                                                                      phase * (channel + 1))));
        auto clean = poisoned;
        if (random.nextInt(3) == 0)
        {
            const auto burst = std::min(length, 1 + random.nextInt(static_cast<int>(0.05 * rate)));
            const auto start = random.nextInt(length - burst + 1);
            const auto channel = random.nextInt(3); // 2: both
            for (int c = 0; c < 2; ++c)
                if (channel == 2 || channel == c)
                    for (int i = start; i < start + burst; ++i, ++badSamples)
                    {
                        poisoned.setSample(c, i, bad[random.nextInt(4)]);
                        clean.setSample(c, i, 0.0f);
                    }
        }

        poisonedChain->processBlock(poisoned, midi);
        cleanChain->processBlock(clean, midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
            {
                const auto value = poisoned.getSample(channel, i);
                nonFinite += std::isfinite(value) ? 0 : 1;
                if (value != clean.getSample(channel, i) && mismatches++ == 0)
                    firstMismatch = played + i;
                loud = std::max(loud, std::abs(value));
            }
        played += length;
        untilPrepare -= length;
    }

    EXPECT_GT(badSamples, 1000);
    EXPECT_EQ(nonFinite, 0);
    EXPECT_EQ(mismatches, 0) << "first at sample " << firstMismatch;
    EXPECT_GT(loud, 0.01f) << "the chain was heard";
}
} // namespace
} // namespace NonFiniteInputTestsFile
