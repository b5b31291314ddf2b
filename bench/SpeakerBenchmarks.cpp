#include "../tests/Dsp/SpeakerTestsSupport.h"
#include "Dsp/Speaker/ResampledRNN.h"
#include "Dsp/Speaker/VAROModelData.h"
#include "Dsp/Speaker/VAROProcessor.h"
#include "Plugin/StageBindings.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace SpeakerBenchmarksFile
{
namespace
{
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
} // namespace

// The speaker networks: the packed engine against the plain scalar reference in the same run, one
// step per model-rate sample (speed-up = reference ns / packed ns). Argument 0: scalar reference,
// 1: four-float batches only, 2: the eight-float kernel where the processor has AVX2 and FMA, 3: the
// sixteen-float kernel where it also has AVX-512F.
static void BM_SpeakerNetworkStep(benchmark::State& state)
{
    const auto packed = state.range(0) >= 1;
    ResampledRNN<20> network;
    network.useWideKernel = state.range(0) >= 2 && ResampledRNN<20>::wideKernelAvailable();
    network.useWidestKernel = state.range(0) == 3 && ResampledRNN<20>::widestKernelAvailable();
    const auto documents = VAROProcessor::embeddedDocuments();
    network.initialise(documents.normal.data, documents.normal.size, 96000.0);
    VARO::Test::ScalarReferenceNetwork reference;
    reference.p = network.parameters;

    const auto input = VARO::Test::sine(110.0, 96000.0, 0.5f, 4096);
    for (auto _ : state)
    {
        auto sum = 0.0f;
        for (const auto u : input)
            sum += packed ? network.process(u) : reference.process(u);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
    state.SetLabel(!packed                   ? "scalar reference"
                   : network.useWidestKernel ? "sixteen-float kernel"
                   : network.useWideKernel   ? "eight-float kernel"
                                             : "xsimd, four-float batches");
}
BENCHMARK(BM_SpeakerNetworkStep)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

// The whole stage on one channel at a host rate (256-sample blocks, a signal that keeps the gate
// open): the share of one core it takes, in percent, by the clock (core_percent) and by the
// thread's own CPU time (cpu_percent: without the time a loaded machine keeps the thread waiting).
static void BM_SpeakerStagePerChannel(benchmark::State& state)
{
    const auto rate = static_cast<double>(state.range(0));
    constexpr int blockSize = 256;
    VARO::Test::ParameterHost host;
    VAROProcessor stage(speakerControlsFor(host.state));
    stage.prepare({rate, blockSize, 1});

    const auto signal = VARO::Test::sine(110.0, rate, 0.3f, blockSize * 64);
    juce::AudioBuffer<float> buffer(1, blockSize);
    int position = 0;

    const auto start = std::chrono::steady_clock::now();
    const auto cpuStart = threadCpuSeconds();
    for (auto _ : state)
    {
        buffer.copyFrom(0, 0, signal.data() + position, blockSize);
        position = (position + blockSize) % static_cast<int>(signal.size());
        juce::dsp::AudioBlock<float> block(buffer);
        stage.process(juce::dsp::ProcessContextReplacing<float>(block));
        benchmark::ClobberMemory();
    }
    const auto cpu = threadCpuSeconds() - cpuStart;
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto audioSeconds = static_cast<double>(state.iterations()) * blockSize / rate;
    state.counters["core_percent"] = 100.0 * elapsed / audioSeconds;
    state.counters["cpu_percent"] = 100.0 * cpu / audioSeconds;
}
BENCHMARK(BM_SpeakerStagePerChannel)->Arg(44100)->Arg(48000)->Arg(96000);
} // namespace SpeakerBenchmarksFile
