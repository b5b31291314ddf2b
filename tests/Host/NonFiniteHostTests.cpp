// The built plug-in, loaded as a host loads it, given a stereo stream with a burst of NaN (and an
// infinity) from upstream: it keeps sounding as if the burst had been silence.
#include "Host/PluginHost.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace
{
using namespace VARO::Test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int burstStart = 24000; // 0.5 s in
constexpr int burstLength = 2400; // 50 ms
constexpr int infinityAt = 28800; // 0.6 s in, one sample on the right
constexpr int numSamples = 72000; // 1.5 s

class HostedPluginBadInput : public ::testing::TestWithParam<PluginFormatKind>
{
};

// A tone as a guitar DI might give, both channels.
juce::AudioBuffer<float> toneWithNoise()
{
    juce::AudioBuffer<float> signal(2, numSamples);
    juce::Random random(11);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            signal.setSample(channel, i,
                             0.5f * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * 196.0 *
                                                                i / sampleRate)) +
                                 0.01f * (random.nextFloat() - 0.5f));
    return signal;
}

// A fresh instance (the Factory Default, with its IR), stereo in and out, fed the signal block by
// block; returns the output.
juce::AudioBuffer<float> render(PluginFormatKind format, const juce::AudioBuffer<float>& signal)
{
    juce::String error;
    auto instance = PluginHost::shared().load(format, sampleRate, blockSize, error);
    EXPECT_NE(instance, nullptr) << error;
    if (instance == nullptr)
        return {};
    EXPECT_TRUE(instance->setBusesLayout(
        makeLayout(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
    // Rendered offline: the plug-in installs its IR before the first block, in both renders alike.
    instance->setNonRealtime(true);
    instance->prepareToPlay(sampleRate, blockSize);

    auto output = signal;
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), 2, start,
                                       std::min(blockSize, numSamples - start));
        midi.clear();
        instance->processBlock(block, midi);
    }
    instance->releaseResources();
    return output;
}

TEST_P(HostedPluginBadInput, ANaNBurstSoundsAsSilenceWouldHave)
{
    const auto clean = toneWithNoise();
    auto zeroed = clean;
    auto poisoned = clean;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = burstStart; i < burstStart + burstLength; ++i)
        {
            poisoned.setSample(channel, i, std::numeric_limits<float>::quiet_NaN());
            zeroed.setSample(channel, i, 0.0f);
        }
    poisoned.setSample(1, infinityAt, std::numeric_limits<float>::infinity());
    zeroed.setSample(1, infinityAt, 0.0f);

    const auto output = render(GetParam(), poisoned);
    const auto expected = render(GetParam(), zeroed);
    ASSERT_EQ(output.getNumSamples(), numSamples);
    ASSERT_EQ(expected.getNumSamples(), numSamples);

    // From the block after the last bad sample on, sample for sample what the zeroed input gives.
    const auto compareFrom = (infinityAt / blockSize + 1) * blockSize;
    for (int channel = 0; channel < 2; ++channel)
    {
        int nonFinite = 0, mismatches = 0, first = -1;
        for (int i = 0; i < numSamples; ++i)
        {
            nonFinite += std::isfinite(output.getSample(channel, i)) ? 0 : 1;
            if (i >= compareFrom && output.getSample(channel, i) != expected.getSample(channel, i) &&
                mismatches++ == 0)
                first = i;
        }
        EXPECT_EQ(nonFinite, 0) << "output " << channel;
        EXPECT_EQ(mismatches, 0) << "output " << channel << " differs from the zeroed input's from sample "
                                 << first;

        // And it sounds: the last half second is far from silence.
        EXPECT_GT(output.getRMSLevel(channel, numSamples - 24000, 24000), 0.01f) << "output " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedPluginBadInput,
                         ::testing::Values(PluginFormatKind::vst3, PluginFormatKind::lv2),
                         [](const ::testing::TestParamInfo<PluginFormatKind>& info)
                         { return std::string(info.param == PluginFormatKind::vst3 ? "VST3" : "LV2"); });
} // namespace
