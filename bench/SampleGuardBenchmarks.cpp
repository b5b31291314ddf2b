#include "Plugin/PluginProcessor.h"
#include "Dsp/SampleGuard.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

// What the guards against non-finite samples cost per host block in stereo: the processor's entry
// clean of both channels, plus the finiteness checks of the stages with state for each slot that
// plays (its two convolution paths, its filtered block; the filters' and networks' own states are
// a few dozen values each). The counter share_of_chain puts it against the whole chain of a fresh
// instance (the Factory Default: one slot, the speaker stage) at the same block size; the target
// is well under 1 %.
void BM_SampleGuardPerBlock(benchmark::State& state)
{
    const auto blockSize = static_cast<int>(state.range(0));
    const auto playingSlots = static_cast<int>(state.range(1));

    juce::Random random(42);
    juce::AudioBuffer<float> input(2, blockSize);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            input.setSample(channel, i, random.nextFloat() - 0.5f);

    // The chain's own cost per block, for the share.
    double chainSecondsPerBlock = 0.0;
    {
        PluginProcessor processor;
        processor.prepareToPlay(sampleRate, blockSize);
        juce::MidiBuffer midi;
        auto buffer = input;
        const auto blocks = std::max(200, 96000 / blockSize);
        for (int warm = 0; warm < blocks / 4; ++warm)
            processor.processBlock(buffer, midi);
        const auto start = std::chrono::steady_clock::now();
        for (int block = 0; block < blocks; ++block)
        {
            buffer.makeCopyOf(input, true);
            processor.processBlock(buffer, midi);
        }
        chainSecondsPerBlock =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / blocks;
    }

    // Per playing slot: two convolution paths and the slot's filtered block, two channels each.
    const auto scans = 4 * playingSlots;
    juce::AudioBuffer<float> stageOutputs(std::max(1, scans), blockSize);
    for (int channel = 0; channel < stageOutputs.getNumChannels(); ++channel)
        stageOutputs.copyFrom(channel, 0, input, channel % 2, 0, blockSize);

    auto buffer = input;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        for (int channel = 0; channel < 2; ++channel)
            Dsp::sanitise(buffer.getWritePointer(channel), blockSize);
        auto finite = true;
        for (int channel = 0; channel < scans; ++channel)
            finite = Dsp::allFinite(stageOutputs.getReadPointer(channel), blockSize) && finite;
        benchmark::DoNotOptimize(finite);
        benchmark::ClobberMemory();
    }
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto perBlock = elapsed / static_cast<double>(state.iterations());

    state.counters["ns_per_block"] = perBlock * 1.0e9;
    state.counters["chain_us_per_block"] = chainSecondsPerBlock * 1.0e6;
    state.counters["share_of_chain_percent"] = 100.0 * perBlock / chainSecondsPerBlock;
}
} // namespace

BENCHMARK(BM_SampleGuardPerBlock)->ArgsProduct({{32, 64, 512, 4096}, {1, 5}})->ArgNames({"block", "slots"});
