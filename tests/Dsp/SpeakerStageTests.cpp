#include "Dsp/Latency.h"
#include "Dsp/Speaker/AudioResampler.h"
#include "Dsp/Speaker/VAROEngineLocal.h"
#include "Dsp/Speaker/VAROProcessor.h"
#include "Plugin/StageBindings.h"
#include "Dsp/SpeakerTestsSupport.h"
#include "State/ParamIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>

namespace SpeakerStageTestsFile
{
namespace
{
using VARO::Test::measureTone;
using VARO::Test::ParameterHost;
using VARO::Test::sine;

// The stage on a parameter host, fed a mono or stereo signal in host blocks.
class SpeakerStage : public ::testing::Test
{
protected:
    void prepare(double rate, int blockSize = 256, int channels = 2)
    {
        sampleRate = rate;
        block = blockSize;
        numChannels = channels;
        stage = std::make_unique<VAROProcessor>(speakerControlsFor(host.state));
        stage->prepare({rate, static_cast<juce::uint32>(blockSize), static_cast<juce::uint32>(channels)});
    }

    // Runs the signal (same on every channel) through the stage; returns channel 0. Between blocks,
    // beforeBlock(b) may change parameters.
    std::vector<float> run(const std::vector<float>& input, const std::function<void(int)>& beforeBlock = {})
    {
        std::vector<float> output(input.size());
        juce::AudioBuffer<float> buffer(numChannels, block);
        const auto total = static_cast<int>(input.size());
        for (int start = 0, b = 0; start < total; start += block, ++b)
        {
            if (beforeBlock)
                beforeBlock(b);
            const auto count = std::min(block, total - start);
            for (int c = 0; c < numChannels; ++c)
                std::copy(input.begin() + start, input.begin() + start + count, buffer.getWritePointer(c));
            juce::dsp::AudioBlock<float> audio(buffer.getArrayOfWritePointers(),
                                               static_cast<std::size_t>(numChannels),
                                               static_cast<std::size_t>(count));
            stage->process(juce::dsp::ProcessContextReplacing<float>(audio));
            std::copy(buffer.getReadPointer(0), buffer.getReadPointer(0) + count, output.begin() + start);
        }
        return output;
    }

    // Amplitude of a sine of the given level after the stage, over the second half of one second.
    double gainAt(float level, double frequency = 1000.0)
    {
        const auto length = static_cast<int>(sampleRate);
        const auto output = run(sine(frequency, sampleRate, level, length));
        return measureTone(output.data(), length / 2, length, frequency, sampleRate).amplitude / level;
    }

    ParameterHost host;
    std::unique_ptr<VAROProcessor> stage;
    double sampleRate = 48000.0;
    int block = 256;
    int numChannels = 2;
};

double decibels(double gain)
{
    return 20.0 * std::log10(gain);
}

int largestStepAt(const std::vector<float>& samples, int from, int to, float& largest)
{
    largest = 0.0f;
    auto at = from;
    for (int n = std::max(from, 1); n < to; ++n)
        if (const auto step =
                std::abs(samples[static_cast<std::size_t>(n)] - samples[static_cast<std::size_t>(n - 1)]);
            step > largest)
        {
            largest = step;
            at = n;
        }
    return at;
}
} // namespace

TEST_F(SpeakerStage, EmbeddedNetworksLoadAndTheLatencyIsTheTable)
{
    for (const auto rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 32000.0})
    {
        prepare(rate);
        EXPECT_TRUE(stage->networksLoaded()) << stage->getLoadError();
        EXPECT_EQ(stage->getLatencySamples(), latencyForSampleRate(rate));
    }
}

// The wet path's real delay (the round trip plus whatever whole samples the stage adds) is the
// reported latency to within half a sample at every rate of the table: the round trip's own delay is
// fractional (7.81, 8.50, 11.94, 0, 17.70 and 19.00 samples), so no whole number can do better.
TEST_F(SpeakerStage, WetPathDelayIsTheReportedLatency)
{
    struct Case
    {
        double rate;
        int pad;
    };
    const Case cases[] = {{44100.0, 0}, {48000.0, 0},  {88200.0, 0},
                          {96000.0, 0}, {176400.0, 0}, {192000.0, 1}};
    for (const auto& c : cases)
    {
        prepare(c.rate);
        EXPECT_EQ(stage->getWetPadSamples(), c.pad) << c.rate;

        TarnelDigital::AudioResampler<8, 32, 8, false> resampler;
        resampler.prepareToPlay(256, c.rate, 96000.0, 1);
        EXPECT_NEAR(resampler.getRoundTripDelay() + stage->getWetPadSamples(), latencyForSampleRate(c.rate),
                    0.501)
            << c.rate;
    }
}

// Silence in, silence out.
TEST_F(SpeakerStage, SilenceGivesSilence)
{
    for (const auto rate : {44100.0, 96000.0, 192000.0})
    {
        prepare(rate);
        const auto output = run(std::vector<float>(static_cast<std::size_t>(rate / 4), 0.0f));
        // The networks settle from their cleared state while the gate closes over the first
        // blocks (below -120 dB); from then on the output is exactly zero.
        const auto gateClosed = static_cast<std::size_t>(rate / 50);
        for (std::size_t n = 0; n < output.size(); ++n)
            if (n < gateClosed)
                ASSERT_LT(std::abs(output[n]), 1.0e-6f) << rate << ", " << n;
            else
                ASSERT_EQ(output[n], 0.0f) << rate << ", " << n;
    }
}

// Off and settled, the stage is a pure delay of its latency; so it is with networks it could not
// load.
TEST_F(SpeakerStage, OffOrWithoutNetworksIsThePlainDelay)
{
    const std::string broken = "{\"layers\": []}";
    for (const auto withNetworks : {true, false})
        for (const auto rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
        {
            host.set(ParamIds::speakerDynamicsOn, withNetworks ? 0.0f : 1.0f);
            if (withNetworks)
                prepare(rate);
            else
            {
                sampleRate = rate;
                stage = std::make_unique<VAROProcessor>(
                    speakerControlsFor(host.state),
                    VAROProcessor::Documents{{broken.data(), static_cast<int>(broken.size())},
                                             VAROProcessor::embeddedDocuments().intense});
                EXPECT_FALSE(stage->networksLoaded());
                EXPECT_TRUE(stage->getLoadError().startsWith("Normal network: Speaker model: "))
                    << stage->getLoadError();
                stage->prepare({rate, 256, 2});
            }

            const auto input = sine(330.0, rate, 0.8f, 2000);
            const auto output = run(input);
            const auto latency = latencyForSampleRate(rate);
            for (int n = 0; n < 2000; ++n)
                ASSERT_EQ(output[static_cast<std::size_t>(n)],
                          n < latency ? 0.0f : input[static_cast<std::size_t>(n - latency)])
                    << rate << " Hz, sample " << n;
        }
    host.set(ParamIds::speakerDynamicsOn, 1.0f);
}

// Switching on, off, and between the modes cross-fades: the output never steps by more than the
// signal's own steps plus the wet/dry difference spread over the ramp.
TEST_F(SpeakerStage, SwitchesAreClickFree)
{
    struct Case
    {
        const char* name;
        const juce::ParameterID* parameter;
        float from;
        float to;
    };
    const Case cases[] = {{"off", &ParamIds::speakerDynamicsOn, 1.0f, 0.0f},
                          {"on", &ParamIds::speakerDynamicsOn, 0.0f, 1.0f},
                          {"to Intense", &ParamIds::speakerDynamicsMode, 0.0f, 1.0f},
                          {"to Normal", &ParamIds::speakerDynamicsMode, 1.0f, 0.0f}};

    for (const auto rate : {44100.0, 96000.0})
        for (const auto& c : cases)
        {
            host.set(ParamIds::speakerDynamicsOn, 1.0f);
            host.set(ParamIds::speakerDynamicsMode, 0.0f);
            host.set(*c.parameter, c.from);
            prepare(rate, 256, 1);

            // A slow sine, so that its own steps are small against a click.
            const auto length = static_cast<int>(rate);
            const auto input = sine(40.0, rate, 0.9f, length);
            const auto switchBlock = length / 2 / 256;
            const auto output = run(input,
                                    [&](int b)
                                    {
                                        if (b == switchBlock)
                                            host.set(*c.parameter, c.to);
                                    });

            const auto switchAt = switchBlock * 256;
            float steady = 0.0f;
            largestStepAt(output, switchAt - static_cast<int>(rate / 10), switchAt, steady);
            float during = 0.0f;
            const auto at = largestStepAt(output, switchAt, switchAt + static_cast<int>(rate / 20), during);

            // The largest wet/dry (or Normal/Intense) difference is below 0.6 here; the shortest ramp
            // is 5 ms at the host rate.
            const auto allowance = 0.6f / static_cast<float>(0.005 * rate);
            EXPECT_LE(during, steady + allowance) << c.name << " at " << rate << ", sample " << at;

            // The switch did change the sound.
            EXPECT_GT(
                std::abs(decibels(
                    measureTone(output.data(), switchAt - static_cast<int>(rate / 4), switchAt, 40.0, rate)
                        .amplitude /
                    measureTone(output.data(), length - static_cast<int>(rate / 4), length, 40.0, rate)
                        .amplitude)),
                0.05)
                << c.name << " at " << rate;
        }
    host.set(ParamIds::speakerDynamicsMode, 0.0f);
}

// The networks at rest give their mode's offset, which the engine removes: silence into a running
// engine settles at 0.
TEST_F(SpeakerStage, NetworksRestAtTheirOffset)
{
    for (const auto intense : {false, true})
    {
        VAROEngineLocal engine;
        const auto documents = VAROProcessor::embeddedDocuments();
        const auto& document = intense ? documents.intense : documents.normal;
        ASSERT_TRUE(engine.network.initialise(document.data, document.size, 96000.0).wasOk());
        engine.dcOffset = intense ? VAROProcessor::dcOffsetIntense : VAROProcessor::dcOffsetNormal;
        engine.driveDb = 0.0f;
        engine.mix = 1.0f;
        engine.prepare(96000.0, 960);

        auto y = 0.0f;
        for (int n = 0; n < 96000; ++n)
            y = engine.network.process(0.0f);
        EXPECT_NEAR(y, engine.dcOffset, 2.0e-6f) << intense;

        engine.network.reset();
        std::vector<float> block(960);
        for (int b = 0; b < 400; ++b) // four seconds: the ramps and the 5 Hz high-pass settle
        {
            std::fill(block.begin(), block.end(), 0.0f);
            engine.process(block.data(), 960);
        }
        EXPECT_NEAR(block.back(), 0.0f, 1.0e-5f) << intense;
    }
}

// At the default amount, small signals pass at unity: the fit sets the networks' small-signal gain
// at 1 kHz exactly, so what is left there is single-precision activations and resampler ripple
// (0.1 dB); elsewhere the small-signal response is fitted, not set (0.5 dB).
TEST_F(SpeakerStage, DefaultAmountHasUnitySmallSignalGain)
{
    struct Case
    {
        double frequency;
        double toleranceDb;
    };
    const Case cases[] = {{1000.0, 0.1}, {100.0, 0.5}, {3000.0, 0.5}};
    for (const auto intense : {false, true})
        for (const auto rate : {48000.0, 96000.0})
            for (const auto& c : cases)
            {
                host.set(ParamIds::speakerDynamicsValue, 100.0f);
                host.set(ParamIds::speakerDynamicsMode, intense ? 1.0f : 0.0f);
                prepare(rate);
                EXPECT_NEAR(decibels(gainAt(0.003f, c.frequency)), 0.0, c.toleranceDb)
                    << (intense ? "Intense" : "Normal") << " at " << c.frequency << " Hz, " << rate;
            }
    host.set(ParamIds::speakerDynamicsMode, 0.0f);
}

// Compression (gain of a loud sine over that of a quiet one) deepens with the amount, and Intense
// compresses clearly more than Normal.
TEST_F(SpeakerStage, CompressionGrowsWithDriveAndIntenseCompressesMore)
{
    std::map<bool, std::vector<double>> compression;
    for (const auto intense : {false, true})
        for (const auto amount : {0.0f, 50.0f, 100.0f, 150.0f})
        {
            host.set(ParamIds::speakerDynamicsValue, amount);
            host.set(ParamIds::speakerDynamicsMode, intense ? 1.0f : 0.0f);
            prepare(48000.0);
            const auto quiet = gainAt(0.01f, 200.0);
            const auto loud = gainAt(0.9f, 200.0);
            compression[intense].push_back(decibels(loud / quiet));
        }

    for (const auto intense : {false, true})
    {
        const auto& c = compression[intense];
        for (std::size_t i = 1; i < c.size(); ++i)
            EXPECT_LT(c[i], c[i - 1] - 0.2) << (intense ? "Intense" : "Normal") << " at step " << i;
    }
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_LT(compression[true][i], compression[false][i] - 1.0) << "amount step " << i;
    EXPECT_LT(compression[false][3], -1.0);
    EXPECT_LT(compression[true][3], -3.0);
    host.set(ParamIds::speakerDynamicsMode, 0.0f);
    host.set(ParamIds::speakerDynamicsValue, 100.0f);
}

// Anything in [-4, 4], and non-finite samples, give a bounded, finite output.
TEST_F(SpeakerStage, OutputStaysBoundedForWildInput)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> wild(-4.0f, 4.0f);
    for (const auto intense : {false, true})
        for (const auto rate : {44100.0, 96000.0, 192000.0})
        {
            host.set(ParamIds::speakerDynamicsValue, 150.0f);
            host.set(ParamIds::speakerDynamicsMode, intense ? 1.0f : 0.0f);
            prepare(rate);
            std::vector<float> input(static_cast<std::size_t>(rate / 2));
            for (auto& value : input)
                value = wild(rng);
            input[1000] = std::numeric_limits<float>::quiet_NaN();
            input[2000] = std::numeric_limits<float>::infinity();
            // A low square wave of full swing: the hardest push into the networks.
            for (std::size_t n = input.size() / 2; n < input.size(); ++n)
                input[n] = (n / static_cast<std::size_t>(rate / 80.0)) % 2 == 0 ? 4.0f : -4.0f;

            const auto output = run(input);
            for (std::size_t n = 3000; n < output.size(); ++n)
            {
                ASSERT_TRUE(std::isfinite(output[n])) << n;
                ASSERT_LE(std::abs(output[n]), 1.6f)
                    << (intense ? "Intense" : "Normal") << " at " << rate << ", " << n;
            }
        }
    host.set(ParamIds::speakerDynamicsMode, 0.0f);
    host.set(ParamIds::speakerDynamicsValue, 100.0f);
}

// Silence into a network at rest leaves silence at every drive: the network's offset comes off
// before the drive is divided out, so no constant is left for the high-pass (off here) to take off.
TEST_F(SpeakerStage, SilenceIntoRestingNetworksLeavesNoOffsetAtAnyDrive)
{
    for (const auto intense : {false, true})
        for (const auto amount : {0.0f, 100.0f, 150.0f})
        {
            VAROEngineLocal engine;
            const auto documents = VAROProcessor::embeddedDocuments();
            const auto& document = intense ? documents.intense : documents.normal;
            ASSERT_TRUE(engine.network.initialise(document.data, document.size, 96000.0).wasOk());
            const auto& table = intense ? VAROProcessor::intenseTable : VAROProcessor::normalTable;
            engine.dcOffset = intense ? VAROProcessor::dcOffsetIntense : VAROProcessor::dcOffsetNormal;
            engine.driveDb = table.driveDb(amount);
            engine.mix = table.mix(amount);
            engine.outputGain = juce::Decibels::decibelsToGain(intense ? VAROProcessor::intenseOutputGainDb
                                                                       : VAROProcessor::normalOutputGainDb);
            engine.highPassFrequency = 0.0f;
            engine.prepare(96000.0, 960);
            engine.jumpToControls();

            std::vector<float> block(960, 0.0f);
            engine.process(block.data(), 960);
            for (const auto value : block)
                ASSERT_LT(std::abs(value), 1.0e-5f) << (intense ? "Intense" : "Normal") << " at " << amount;
        }
}

// The stage follows what the host set between building it and preparing it from the first block:
// switched off, it is the plain delay from the first sample.
TEST_F(SpeakerStage, ParametersSetBeforePrepareHoldFromTheFirstBlock)
{
    host.set(ParamIds::speakerDynamicsOn, 1.0f);
    stage = std::make_unique<VAROProcessor>(speakerControlsFor(host.state));
    host.set(ParamIds::speakerDynamicsOn, 0.0f);
    stage->prepare({48000.0, 1024, 2});
    block = 1024;

    std::vector<float> input(4096, 0.0f);
    input[1000] = 0.8f;
    const auto output = run(input);
    const auto latency = latencyForSampleRate(48000.0);
    for (int n = 0; n < 4096; ++n)
        ASSERT_EQ(output[static_cast<std::size_t>(n)],
                  n < latency ? 0.0f : input[static_cast<std::size_t>(n - latency)])
            << n;
    host.set(ParamIds::speakerDynamicsOn, 1.0f);
}

// Resting networks wake at the first audible sample, wherever the host's block begins: nothing
// leaves ahead of the sound but the band-limited round trip's own response, centred on the latency
// and reaching ahead of it by at most its two kernels' reach (four samples at the host rate plus four
// at the model rate), and every block size gives the same output.
TEST_F(SpeakerStage, WakesAtTheFirstAudibleSampleWhateverTheBlockSize)
{
    for (const auto rate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        const auto length = static_cast<int>(rate / 8);
        const auto onset = 1237;
        std::vector<float> input(static_cast<std::size_t>(length), 0.0f);
        const auto tone = sine(110.0, rate, 0.4f, length - onset);
        std::copy(tone.begin(), tone.end(), input.begin() + onset);
        input[static_cast<std::size_t>(onset)] = 0.7f;

        std::vector<std::vector<float>> outputs;
        for (const auto blockSize : {64, 100, 1024, 4096})
        {
            prepare(rate, blockSize);
            outputs.push_back(run(input));
            const auto& output = outputs.back();
            const auto latency = latencyForSampleRate(rate);
            const auto reach = rate == 96000.0 ? 0 : 4 + static_cast<int>(std::ceil(4.0 * rate / 96000.0));
            for (int n = 0; n < onset + latency - reach; ++n)
                ASSERT_EQ(output[static_cast<std::size_t>(n)], 0.0f)
                    << rate << ", " << blockSize << ", " << n;
            EXPECT_GT(std::abs(output[static_cast<std::size_t>(onset + latency)]) +
                          std::abs(output[static_cast<std::size_t>(onset + latency + 1)]),
                      0.1f)
                << rate << ", " << blockSize;
            for (int n = 0; n < length; ++n)
                ASSERT_NEAR(output[static_cast<std::size_t>(n)], outputs.front()[static_cast<std::size_t>(n)],
                            1.0e-6f)
                    << rate << ", " << blockSize << ", " << n;
        }
    }
}

// Once the gate has closed, the networks rest again: a new sound is answered exactly as by a stage
// that has only heard silence.
TEST_F(SpeakerStage, AfterTheGateClosesANewSoundIsAnsweredAsFromRest)
{
    const auto rate = 48000.0;
    const int burst = 960, silenceEnd = 48000 + 960, length = silenceEnd + 4800;
    std::vector<float> input(static_cast<std::size_t>(length), 0.0f);
    const auto quiet = sine(300.0, rate, 0.001f, burst);
    std::copy(quiet.begin(), quiet.end(), input.begin());
    const auto tone = sine(110.0, rate, 0.4f, length - silenceEnd);
    std::copy(tone.begin(), tone.end(), input.begin() + silenceEnd);
    input[static_cast<std::size_t>(silenceEnd)] = 0.7f;

    prepare(rate, 16);
    const auto used = run(input);
    // The gate did close: the output was exactly silent before the new sound.
    ASSERT_EQ(used[static_cast<std::size_t>(silenceEnd - 1)], 0.0f);
    ASSERT_EQ(used[static_cast<std::size_t>(silenceEnd - 200)], 0.0f);

    std::fill_n(input.begin(), burst, 0.0f);
    prepare(rate, 16);
    const auto fresh = run(input);
    for (int n = silenceEnd; n < length; ++n)
        ASSERT_NEAR(used[static_cast<std::size_t>(n)], fresh[static_cast<std::size_t>(n)], 1.0e-6f) << n;
}

// A host block longer than prepared runs in pieces; channels beyond the second pass untouched.
TEST_F(SpeakerStage, LongBlocksAndExtraChannels)
{
    prepare(44100.0, 128, 2);
    juce::AudioBuffer<float> buffer(3, 1000);
    const auto input = sine(220.0, 44100.0, 0.5f, 1000);
    for (int c = 0; c < 3; ++c)
        std::copy(input.begin(), input.end(), buffer.getWritePointer(c));
    juce::dsp::AudioBlock<float> audio(buffer);
    stage->process(juce::dsp::ProcessContextReplacing<float>(audio));
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ(buffer.getSample(2, n), input[static_cast<std::size_t>(n)]);
    EXPECT_GT(buffer.getMagnitude(0, 500, 500), 0.2f);
}
} // namespace SpeakerStageTestsFile
