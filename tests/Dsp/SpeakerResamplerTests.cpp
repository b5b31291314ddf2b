#include "Dsp/Latency.h"
#include "Dsp/Speaker/AudioResampler.h"
#include "Dsp/SpeakerTestsSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace SpeakerResamplerTestsFile
{
namespace
{
using Resampler = TarnelDigital::AudioResampler<8, 32, 8, false>;
using VARO::Test::measureTone;
using VARO::Test::sine;

constexpr double modelRate = 96000.0;
const double tableRates[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};

// Runs a signal through the round trip (callback leaves the target samples alone) in blocks.
std::vector<float> roundTrip(Resampler& resampler, std::vector<float> samples, int blockSize)
{
    const auto total = static_cast<int>(samples.size());
    for (int start = 0; start < total; start += blockSize)
    {
        float* channel[] = {samples.data() + start};
        juce::dsp::AudioBlock<float> block(channel, 1,
                                           static_cast<std::size_t>(std::min(blockSize, total - start)));
        resampler.process(block, [](juce::dsp::AudioBlock<float>&) {});
    }
    return samples;
}

// The delay of the round trip in host samples at a frequency, from the phase of a sine.
double phaseDelay(double rate, double frequency)
{
    Resampler resampler;
    resampler.prepareToPlay(512, rate, modelRate, 1);
    const auto length = static_cast<int>(rate); // one second
    const auto output = roundTrip(resampler, sine(frequency, rate, 0.5f, length), 512);
    const auto in =
        measureTone(sine(frequency, rate, 0.5f, length).data(), length / 2, length, frequency, rate);
    const auto out = measureTone(output.data(), length / 2, length, frequency, rate);
    auto lag = in.phase - out.phase;
    while (lag < 0.0)
        lag += juce::MathConstants<double>::twoPi;
    return lag / juce::MathConstants<double>::twoPi * rate / frequency;
}
} // namespace

// The delay the resampler states for itself is the one a sine measures through it.
TEST(SpeakerResampler, StatedDelayIsTheMeasuredOne)
{
    for (const auto rate : tableRates)
    {
        Resampler resampler;
        resampler.prepareToPlay(512, rate, modelRate, 1);
        EXPECT_NEAR(phaseDelay(rate, 200.0), resampler.getRoundTripDelay(), 0.02) << rate << " Hz";
    }
}

TEST(SpeakerResampler, SizesFollowTheRates)
{
    Resampler resampler;
    EXPECT_EQ(resampler.prepareToPlay(512, 44100.0, modelRate, 1), 1115);
    EXPECT_EQ(resampler.getTargetHistory(), 18);
    EXPECT_EQ(resampler.prepareToPlay(512, 88200.0, modelRate, 1), 558);
    EXPECT_EQ(resampler.getTargetHistory(), 14);
    EXPECT_EQ(resampler.prepareToPlay(512, 192000.0, modelRate, 1), 256);
    EXPECT_EQ(resampler.getTargetHistory(), 12);

    // Every phase passes DC at unity gain; phase 0 is the identity.
    for (int row = 0; row <= 32; ++row)
    {
        auto sum = 0.0f;
        for (auto value : resampler.getTableRow(row))
            sum += value;
        EXPECT_NEAR(sum, 1.0f, 1.0e-6f) << row;
    }
    EXPECT_EQ(resampler.getTableRow(0)[3], 1.0f);
    EXPECT_NEAR(resampler.getTableRow(0)[2], 0.0f, 1.0e-7f);
}

// Below 20 kHz a sine comes back with its amplitude (within the anti-alias filter's droop near the
// top) and with the phase of a constant delay (the filter's group delay rises near its corner).
TEST(SpeakerResampler, SinesSurviveTheRoundTrip)
{
    struct Case
    {
        double frequency;
        double amplitudeToleranceDb;
        double delayToleranceSamples; // relative to the delay at 200 Hz, in host samples
    };
    const Case cases[] = {{50.0, 0.05, 0.1},   {1000.0, 0.05, 0.1}, {5000.0, 0.1, 0.3},
                          {10000.0, 0.3, 1.0}, {15000.0, 1.0, 2.0}, {19000.0, 3.5, 4.0}};

    for (const auto rate : tableRates)
    {
        const auto reference = phaseDelay(rate, 200.0);
        for (const auto& c : cases)
        {
            Resampler resampler;
            resampler.prepareToPlay(256, rate, modelRate, 1);
            const auto length = static_cast<int>(rate / 2);
            const auto output = roundTrip(resampler, sine(c.frequency, rate, 0.5f, length), 256);
            const auto tone = measureTone(output.data(), length / 2, length, c.frequency, rate);
            EXPECT_NEAR(20.0 * std::log10(tone.amplitude / 0.5), 0.0, c.amplitudeToleranceDb)
                << c.frequency << " Hz at " << rate;

            // The delay must explain the phase: at most a fraction of a period away from it.
            const auto in = measureTone(sine(c.frequency, rate, 0.5f, length).data(), length / 2, length,
                                        c.frequency, rate);
            auto lag = std::remainder(in.phase - tone.phase -
                                          juce::MathConstants<double>::twoPi * c.frequency * reference / rate,
                                      juce::MathConstants<double>::twoPi);
            EXPECT_LE(std::abs(lag) / juce::MathConstants<double>::twoPi * rate / c.frequency,
                      c.delayToleranceSamples)
                << c.frequency << " Hz at " << rate;
        }
    }
}

TEST(SpeakerResampler, ModelRateIsUntouchedAndUndelayed)
{
    Resampler resampler;
    resampler.prepareToPlay(64, modelRate, modelRate, 1);
    auto samples = sine(1234.0, modelRate, 0.7f, 64);
    const auto original = samples;
    float* channel[] = {samples.data()};
    juce::dsp::AudioBlock<float> block(channel, 1, 64);
    const float* seen = nullptr;
    resampler.process(block, [&](juce::dsp::AudioBlock<float>& b) { seen = b.getChannelPointer(0); });
    EXPECT_EQ(seen, samples.data());
    EXPECT_EQ(samples, original);
}

// Constant input comes back at unity once the start has passed; the callback sees every count up to
// the maximum; positions stay bounded over more than a second; empty blocks still call back.
TEST(SpeakerResampler, StreamsSteadilyAtEveryRate)
{
    for (const auto rate : {32000.0, 44100.0, 48000.0, 88200.0, 176400.0, 192000.0})
    {
        Resampler resampler;
        const auto maximum = resampler.prepareToPlay(512, rate, modelRate, 1);
        std::vector<float> samples(512, 1.0f);
        int calls = 0;
        int largest = 0;
        for (int b = 0; b < static_cast<int>(rate / 512.0 * 1.5); ++b)
        {
            std::fill(samples.begin(), samples.end(), 1.0f);
            float* channel[] = {samples.data()};
            juce::dsp::AudioBlock<float> block(channel, 1, 512);
            resampler.process(block,
                              [&](juce::dsp::AudioBlock<float>& target)
                              {
                                  ++calls;
                                  largest = std::max(largest, static_cast<int>(target.getNumSamples()));
                              });
            ASSERT_LT(resampler.getTargetBaseIndex(), static_cast<std::int64_t>(modelRate));
        }
        EXPECT_EQ(largest, maximum) << rate;
        for (auto value : samples)
            ASSERT_NEAR(value, 1.0f, 1.0e-4f) << rate;

        float* none[] = {samples.data()};
        juce::dsp::AudioBlock<float> empty(none, 1, 0);
        const auto before = calls;
        resampler.process(empty,
                          [&](juce::dsp::AudioBlock<float>& target)
                          {
                              ++calls;
                              EXPECT_EQ(target.getNumSamples(), 0u);
                          });
        EXPECT_EQ(calls, before + 1);
    }
}

// A block longer than prepared runs in pieces: nothing is written outside the queues (the sanitizer
// build would stop here) and the result equals that of prepared-size blocks.
TEST(SpeakerResampler, OversizedBlocksRunInPieces)
{
    for (const auto rate : {44100.0, 192000.0})
    {
        const auto input = sine(440.0, rate, 0.5f, 4096);
        Resampler inPieces;
        inPieces.prepareToPlay(64, rate, modelRate, 1);
        Resampler large;
        large.prepareToPlay(64, rate, modelRate, 1);
        const auto expected = roundTrip(inPieces, input, 64);
        const auto actual = roundTrip(large, input, 1000);
        for (std::size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR(actual[i], expected[i], 1.0e-5f) << rate << " Hz, sample " << i;
    }
}
} // namespace SpeakerResamplerTestsFile
