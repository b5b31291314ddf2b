// The whole chain is causal and its output does not depend on how the host cuts the audio into
// blocks: a click after silence comes out no earlier than the reported latency, and hosts with
// different block sizes hear the same samples (to within float rounding).
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/EmptySlots.h"
#include "Support/IrFiles.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

namespace CausalityTestsFile
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int clickAt = 1000;
constexpr int length = 3 * 4096;
// Below this, a sample counts as silence: -120 dB.
constexpr float silence = 1.0e-6f;

// Which stages of the chain run besides the two slot convolutions, and how closely the block sizes
// agree: the slot EQ and resonance filters turn a one-ulp difference at their input (the
// convolution's rounding differs with the block size) into about 1e-4 of the peak, as they do for
// the same block size and an input one ulp apart.
struct Chain
{
    const char* name;
    bool speaker = true;
    bool eq = false;
    bool resonance = false;
    float delayMs = 0.0f; // slot I's delay; slot III's is 2 ms longer
    float tolerance = 1.0e-5f;
};

void PrintTo(const Chain& chain, std::ostream* os)
{
    *os << chain.name;
}

void setParameter(PluginProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.getApplicationState().getParameterState().getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

// Silence, then a click and a decaying 110 Hz tone, the same on both channels.
juce::AudioBuffer<float> clickAndTone()
{
    juce::AudioBuffer<float> signal(2, length);
    signal.clear();
    for (int i = clickAt; i < length; ++i)
    {
        const auto t = static_cast<double>(i - clickAt) / sampleRate;
        const auto value = static_cast<float>(0.3 * std::exp(-t / 0.2) *
                                              std::sin(juce::MathConstants<double>::twoPi * 110.0 * t));
        signal.setSample(0, i, value);
        signal.setSample(1, i, value);
    }
    signal.setSample(0, clickAt, 0.8f);
    signal.setSample(1, clickAt, 0.8f);
    return signal;
}

class Causality : public ::testing::TestWithParam<Chain>
{
protected:
    // A fresh instance with IRs in slots I and III and the chain's stages, prepared for the block
    // size; it renders offline, so that the IRs play from the first block.
    std::unique_ptr<PluginProcessor> makeInstance(int blockSize)
    {
        const auto& chain = GetParam();
        auto processor = std::make_unique<VARO::Test::EmptySlotsProcessor>();
        auto& app = processor->getApplicationState();
        for (const auto slot : {0, 2})
        {
            const auto file = VARO::Test::writeIr(folder.getChildFile("Cab" + juce::String(slot) + ".wav"),
                                                  {.channels = 2,
                                                   .length = slot == 0 ? 2000 : 9000,
                                                   .scale = 0.6f,
                                                   .decay = 0.001f,
                                                   .kind = VARO::Test::IrShape::Kind::decayingNoise});
            EXPECT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(file), slot), "");
            setParameter(*processor, ParamIds::getParamId(slot, ParamIds::eqEnabled), chain.eq ? 1.0f : 0.0f);
            if (chain.eq)
            {
                setParameter(*processor, ParamIds::getParamId(slot, ParamIds::eqBand2Gain), 9.0f);
                setParameter(*processor, ParamIds::getParamId(slot, ParamIds::eqBand5Gain), -6.0f);
            }
            setParameter(*processor, ParamIds::getParamId(slot, ParamIds::resonance),
                         chain.resonance ? 80.0f : 0.0f);
            setParameter(*processor, ParamIds::getParamId(slot, ParamIds::delay),
                         chain.delayMs > 0.0f ? chain.delayMs + static_cast<float>(slot) : 0.0f);
        }
        setParameter(*processor, ParamIds::speakerDynamicsOn.getParamID(), chain.speaker ? 1.0f : 0.0f);
        EXPECT_TRUE(VARO::Test::deliverPostedMessages());

        processor->setNonRealtime(true);
        processor->prepareToPlay(sampleRate, blockSize);
        EXPECT_TRUE(processor->installPendingIRs(VARO::Test::hangTimeoutMs));
        return processor;
    }

    juce::AudioBuffer<float> render(int blockSize)
    {
        auto processor = makeInstance(blockSize);
        auto output = clickAndTone();
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += blockSize)
        {
            juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), 2, start,
                                           std::min(blockSize, length - start));
            processor->processBlock(block, midi);
        }
        latency = processor->getLatencySamples();
        return output;
    }

    VARO::Test::TemporaryFolder folder;
    int latency = 0;
};

// Nothing leaves before the click has had time to pass through, and the output of every block size
// is that of the smallest. With the speaker stage on, the round trip to the model rate is
// band-limited and centred 8.5 samples late at 48 kHz, which the reported latency rounds to 8: its
// response begins one sample ahead of the latency.
TEST_P(Causality, ClickComesOutAfterTheLatencyWhateverTheBlockSize)
{
    const auto& chain = GetParam();
    const auto roundTripLead = chain.speaker ? 1 : 0;
    const auto slotDelay = static_cast<int>(std::lround(chain.delayMs * 0.001 * sampleRate));
    const int blockSizes[] = {64, 256, 1024, 4096};
    std::vector<juce::AudioBuffer<float>> outputs;
    for (const auto blockSize : blockSizes)
        outputs.push_back(render(blockSize));
    const auto& reference = outputs.front();

    for (std::size_t b = 0; b < outputs.size(); ++b)
    {
        const auto blockSize = blockSizes[b];
        const auto& output = outputs[b];
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto arrival = clickAt + slotDelay + latency;
            for (int i = 0; i < arrival - roundTripLead; ++i)
                ASSERT_LT(std::abs(output.getSample(channel, i)), silence)
                    << blockSize << "-sample blocks, channel " << channel << ", sample " << i;

            // The click did come out.
            EXPECT_GT(output.getMagnitude(channel, arrival, 64), 0.01f) << blockSize;

            const auto peak = reference.getMagnitude(channel, 0, length);
            for (int i = 0; i < length; ++i)
                ASSERT_NEAR(output.getSample(channel, i), reference.getSample(channel, i),
                            chain.tolerance * peak)
                    << blockSize << "-sample blocks against " << blockSizes[0] << ", channel " << channel
                    << ", sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, Causality,
                         ::testing::Values(Chain{"SpeakerOn"}, Chain{"SpeakerOff", false},
                                           Chain{"SpeakerOnWithDelays", true, false, false, 2.5f},
                                           Chain{"SpeakerOffWithDelays", false, false, false, 2.5f},
                                           Chain{"SpeakerOnWithEveryFilter", true, true, true, 2.5f, 2.0e-4f},
                                           Chain{"SpeakerOffWithEqAndResonance", false, true, true, 0.0f,
                                                 2.0e-4f}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
} // namespace CausalityTestsFile
