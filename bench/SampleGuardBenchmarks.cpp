#include "Dsp/SampleGuard.h"
#include "Plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

namespace SampleGuardBenchmarksFile
{
namespace
{
constexpr double sampleRate = 48000.0;

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1.0e-9;
}

// What the guards against non-finite samples cost per host block in stereo: the processor's entry
// clean of both channels (the checks of the mix's, the filters', the networks' and the
// convolution's own states look at a handful of values each, whatever the block). The
// counter share_of_chain_percent puts it against the processor time of the whole chain of a fresh
// instance (the Factory Default: one slot, the speaker stage) at the same block size, both measured
// here on this thread; the target is well under 1 %.
void BM_SampleGuardPerBlock(benchmark::State& state)
{
    const auto blockSize = static_cast<int>(state.range(0));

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
        const auto blocks = std::max(400, 192000 / blockSize);
        for (int warm = 0; warm < blocks / 4; ++warm)
            processor.processBlock(buffer, midi);
        const auto start = threadSeconds();
        for (int block = 0; block < blocks; ++block)
        {
            buffer.makeCopyOf(input, true);
            processor.processBlock(buffer, midi);
        }
        chainSecondsPerBlock = (threadSeconds() - start) / blocks;
    }

    auto buffer = input;
    const auto mix = input;
    const auto start = threadSeconds();
    for (auto _ : state)
    {
        for (int channel = 0; channel < 2; ++channel)
            Dsp::sanitise(buffer.getWritePointer(channel), blockSize);
        auto finite = true;
        for (int channel = 0; channel < 2; ++channel)
            finite = !Dsp::isNonFinite(mix.getSample(channel, blockSize - 1)) && finite;
        benchmark::DoNotOptimize(finite);
        benchmark::ClobberMemory();
    }
    const auto perBlock = (threadSeconds() - start) / static_cast<double>(state.iterations());

    state.counters["ns_per_block"] = perBlock * 1.0e9;
    state.counters["chain_us_per_block"] = chainSecondsPerBlock * 1.0e6;
    state.counters["share_of_chain_percent"] = 100.0 * perBlock / chainSecondsPerBlock;
}
} // namespace

BENCHMARK(BM_SampleGuardPerBlock)->Arg(32)->Arg(64)->Arg(128)->Arg(512)->Arg(4096);
} // namespace SampleGuardBenchmarksFile
