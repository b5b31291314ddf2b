#include "Plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace ProcessorBenchmarksFile
{
// The cost of the real-time chain per sample at 48 kHz in stereo, and how many times faster than
// real time it runs, for a small, a typical and a large host block.
static void BM_ProcessorProcessBlock(benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    const auto blockSize = static_cast<int>(state.range(0));

    PluginProcessor processor;
    processor.prepareToPlay(sampleRate, blockSize);

    juce::Random random(42);
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample(channel, i, random.nextFloat() - 0.5f);
    juce::MidiBuffer midi;

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        processor.processBlock(buffer, midi);
        benchmark::ClobberMemory();
    }
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const auto samples = static_cast<double>(state.iterations()) * blockSize;
    state.counters["ns_per_sample"] = elapsed * 1.0e9 / samples;
    state.counters["realtime_factor"] = samples / sampleRate / elapsed;
}
BENCHMARK(BM_ProcessorProcessBlock)->Arg(32)->Arg(64)->Arg(512);
} // namespace ProcessorBenchmarksFile
