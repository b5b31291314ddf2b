// The five-slot blend side by side with zita-convolver, the reference Linux convolver, doing the same
// ten convolutions (five stereo IRs, each channel on its own input channel) on the same stereo noise
// at 48 kHz, at zero latency.
//
// Reported per IR length and block size, as counters:
//   ours_cpu      CPU seconds of all threads of the process per second of audio for the slot blend
//                 (five slots on, auto-align and speaker stage off), the no-IR blend subtracted;
//   ours_gross    the same without the subtraction;
//   zita_cpu      CPU seconds of all threads (its worker threads included) per second of audio;
//   ratio         ours_cpu / zita_cpu;
//   p99_block, max_block
//                 the 99th-percentile and the longest MultiEngine::process call, as a share of the
//                 block's duration (1 = the call took as long as the block lasts). The target is a
//                 99th percentile below 0.5 with 10 s IRs.
//   p99_cpu_block, max_cpu_block
//                 the same from the calling thread's CPU time per call (the call's own work,
//                 without the time a loaded machine kept the thread waiting).
//   part_cpu, part_ratio, part_p99_block, part_max_block
//                 the same for the stand-alone PartitionedConvolver doing the ten convolutions
//                 (convolution alone, no slot processing; one thread).
//
// BM_SlotIRSwapBlocks: the blocks in which an IR change lands (five slots playing, one slot's IR
// replaced every 250 ms, in turn): swap_median_block and swap_max_block are the median and longest
// MultiEngine::process call that takes a new IR over (its kernels are made beforehand, on the
// loading thread), as a share of the block's duration.
//
// BM_SlotUnmuteBlocks: five slots playing; every 250 ms one slot (in turn) is switched off and, 125 ms
// later, on again, so its convolution catches up with the input it did not hear (switch:0). With
// switch:1, audition (its slot holding the first IR) is switched on instead and, 125 ms later, off,
// so all five slots catch up at once. p99_block and
// max_block over every MultiEngine::process call of the run, unmute_max_block the longest call in
// the 50 ms after an unmute, as shares of the block's duration; the *_cpu_* counters the same from
// the calling thread's CPU time per call (its own work, without the waits a loaded machine adds);
// unmute_median_max_cpu_block the median over the unmutes of the longest call after each.
//
// Not run by ctest (CI only builds the benchmarks); the full table takes under a minute.
//
// Each row convolves VARO_CONVOLUTION_BENCH_SECONDS seconds of audio (default 10). For a quick
// check: VARO_CONVOLUTION_BENCH_SECONDS=1 build/release/bench/VAROBenchmarks
// --benchmark_filter=ConvolutionVsZita

#include "Dsp/Convolution/PartitionedConvolver.h"
#include "Plugin/EngineBindings.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"

#include <benchmark/benchmark.h>
#include <zita-convolver.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sched.h>
#include <tuple>
#include <utility>
#include <vector>

namespace ConvolutionComparisonBenchmarksFile
{
namespace
{
constexpr double rate = 48000.0;
constexpr int numSlots = MultiEngine::numSlotEngines;

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU time of the calling thread alone: a call's own work, without the time the (shared, loaded)
// machine kept the thread waiting.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double audioSecondsPerRow()
{
    if (const auto* text = std::getenv("VARO_CONVOLUTION_BENCH_SECONDS"))
    {
        const auto seconds = std::atof(text);
        if (seconds > 0.0)
            return seconds;
    }
    return 10.0;
}

// Five stereo IRs of decaying noise, different per slot and channel. The decay leaves the last
// samples well above the convolution's trim threshold, so every IR keeps its full length.
std::vector<juce::AudioBuffer<float>> makeIRs(int length)
{
    std::vector<juce::AudioBuffer<float>> irs;
    juce::Random random(42);
    for (int slot = 0; slot < numSlots; ++slot)
    {
        juce::AudioBuffer<float> ir(2, length);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                ir.setSample(channel, i,
                             (random.nextFloat() * 2.0f - 1.0f) *
                                 std::exp(-3.0f * static_cast<float>(i) / static_cast<float>(length)));
        irs.push_back(std::move(ir));
    }
    return irs;
}

juce::AudioBuffer<float> makeNoise(int length)
{
    juce::AudioBuffer<float> noise(2, length);
    juce::Random random(7);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            noise.setSample(channel, i, random.nextFloat() * 2.0f - 1.0f);
    return noise;
}

struct Run
{
    double cpuPerSecond = 0.0;
    double p99 = 0.0; // of the block's duration
    double longest = 0.0;
    double p99Cpu = 0.0; // the same from the calling thread's CPU time per call
    double longestCpu = 0.0;
    bool ok = true;
};

// The 99th percentile and the largest of the call times, as shares of the block's duration.
std::pair<double, double> p99AndLongest(std::vector<double> seconds, int blockSize)
{
    if (seconds.empty())
        return {0.0, 0.0};
    const auto blockSeconds = blockSize / rate;
    std::sort(seconds.begin(), seconds.end());
    return {seconds[static_cast<std::size_t>(0.99 * static_cast<double>(seconds.size() - 1))] / blockSeconds,
            seconds.back() / blockSeconds};
}

// CPU per second of audio, and the call times (when timed) as shares of the block's duration.
Run summarise(double cpuSeconds, std::vector<double> callSeconds, int blockSize, int numBlocks)
{
    Run run;
    run.cpuPerSecond = cpuSeconds / (static_cast<double>(numBlocks) * blockSize / rate);
    if (!callSeconds.empty())
    {
        const auto blockSeconds = blockSize / rate;
        std::sort(callSeconds.begin(), callSeconds.end());
        run.p99 = callSeconds[static_cast<std::size_t>(0.99 * static_cast<double>(callSeconds.size() - 1))] /
                  blockSeconds;
        run.longest = callSeconds.back() / blockSeconds;
    }
    return run;
}

// The plug-in's slot blend with the given IRs in the five slots (none when empty).
Run runOurs(const std::vector<juce::AudioBuffer<float>>& irs, const juce::AudioBuffer<float>& input,
            int blockSize)
{
    PluginProcessor processor;
    auto& state = processor.getApplicationState();
    auto cache = std::make_shared<IRCache>();
    state.getParameterState().getParameter(ParamIds::autoAlign.getParamID())->setValueNotifyingHost(0.0f);

    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto& impulse = state.getSlot(slot);
        if (!irs.empty())
        {
            const auto digest = "compare" + juce::String(slot);
            juce::AudioBuffer<float> ir;
            ir.makeCopyOf(irs[static_cast<std::size_t>(slot)]);
            cache->put(digest, std::move(ir), rate);
            impulse.getInfo().setProperty(ImpulseState::FilepathHashId, digest, nullptr);
        }
        impulse.getEnabledParam()->setValueNotifyingHost(1.0f);
        impulse.normalisedBlendWeight = 0.2f;
    }

    BoundSlotMix mix(state, cache, false);
    mix.prepare(rate, blockSize, 2);
    juce::AudioBuffer<float> block(2, blockSize);

    if (!irs.empty())
    {
        const auto irLength = irs.front().getNumSamples();
        const auto allInstalled = [&]
        {
            for (int slot = 0; slot < numSlots; ++slot)
                if (mix.getEngine(slot).convolution.getCurrentIRSize() != irLength)
                    return false;
            return true;
        };
        const auto giveUp = juce::Time::getMillisecondCounterHiRes() + 300000.0;
        while (!allInstalled() && juce::Time::getMillisecondCounterHiRes() < giveUp)
        {
            block.clear();
            mix.process(block);
            juce::Thread::sleep(1);
        }
        if (!allInstalled())
            return {0.0, 0.0, 0.0, false};
    }
    // Past the IR change's cross-fade and the slots' fade-in.
    for (int i = 0; i < static_cast<int>(0.2 * rate) / blockSize; ++i)
    {
        block.clear();
        mix.process(block);
    }

    const auto numBlocks = input.getNumSamples() / blockSize;
    std::vector<double> callSeconds(static_cast<std::size_t>(numBlocks)), callCpu(callSeconds.size());
    const auto cpuBefore = processCpuSeconds();
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom(channel, 0, input, channel, b * blockSize, blockSize);
        const auto cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        mix.process(block);
        const auto end = std::chrono::steady_clock::now();
        callSeconds[static_cast<std::size_t>(b)] = std::chrono::duration<double>(end - start).count();
        callCpu[static_cast<std::size_t>(b)] = threadCpuSeconds() - cpuStart;
        benchmark::DoNotOptimize(block.getReadPointer(0));
    }
    const auto cpu = processCpuSeconds() - cpuBefore;
    auto run = summarise(cpu, std::move(callSeconds), blockSize, numBlocks);
    std::tie(run.p99Cpu, run.longestCpu) = p99AndLongest(std::move(callCpu), blockSize);
    return run;
}

// zita-convolver: two inputs, ten outputs (slot s's left IR from input 0 to output s, its right IR
// from input 1 to output 5 + s), smallest partition = block (zero latency), largest 8192, its worker
// threads at normal priority. Processed synchronously, so no worker is ever late and skipped (and
// its call times, which then include waiting for the workers, are not reported).
Run runZita(const std::vector<juce::AudioBuffer<float>>& irs, const juce::AudioBuffer<float>& input,
            int blockSize)
{
    const auto irLength = irs.front().getNumSamples();
    Convproc convolver;
    const auto minPart = std::max(blockSize, static_cast<int>(Convproc::MINPART));
    if (convolver.configure(2, 2 * numSlots, static_cast<uint32_t>(irLength),
                            static_cast<uint32_t>(blockSize), static_cast<uint32_t>(minPart),
                            Convproc::MAXPART, 0.0f) != 0)
        return {0.0, 0.0, 0.0, false};
    for (int slot = 0; slot < numSlots; ++slot)
        for (int channel = 0; channel < 2; ++channel)
            convolver.impdata_create(
                static_cast<uint32_t>(channel), static_cast<uint32_t>(channel * numSlots + slot), 1,
                const_cast<float*>(irs[static_cast<std::size_t>(slot)].getReadPointer(channel)), 0, irLength);
    if (convolver.start_process(0, SCHED_OTHER) != 0)
        return {0.0, 0.0, 0.0, false};

    juce::AudioBuffer<float> mix(2, blockSize);
    const auto numBlocks = input.getNumSamples() / blockSize;
    const auto cpuBefore = processCpuSeconds();
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int channel = 0; channel < 2; ++channel)
            std::copy_n(input.getReadPointer(channel, b * blockSize), blockSize,
                        convolver.inpdata(static_cast<uint32_t>(channel)));
        convolver.process(true);
        mix.clear();
        for (int channel = 0; channel < 2; ++channel)
            for (int slot = 0; slot < numSlots; ++slot)
                juce::FloatVectorOperations::addWithMultiply(
                    mix.getWritePointer(channel),
                    convolver.outdata(static_cast<uint32_t>(channel * numSlots + slot)), 0.2f, blockSize);
        benchmark::DoNotOptimize(mix.getReadPointer(0));
    }
    const auto cpu = processCpuSeconds() - cpuBefore;
    convolver.stop_process();
    while (!convolver.check_stop())
        juce::Thread::sleep(1);
    convolver.cleanup();

    return summarise(cpu, {}, blockSize, numBlocks);
}
// The stand-alone partitioned convolver on the same ten convolutions (two inputs, ten paths), the
// slot outputs summed with the blend weight; runs on the calling thread alone.
Run runPartitioned(const std::vector<juce::AudioBuffer<float>>& irs, const juce::AudioBuffer<float>& input,
                   int blockSize)
{
    const auto irLength = irs.front().getNumSamples();
    std::vector<int> pathInputs;
    for (int channel = 0; channel < 2; ++channel)
        for (int slot = 0; slot < numSlots; ++slot)
            pathInputs.push_back(channel);
    PartitionedConvolver convolver;
    convolver.prepare(2, pathInputs, irLength, blockSize);
    for (int channel = 0; channel < 2; ++channel)
        for (int slot = 0; slot < numSlots; ++slot)
            convolver.setImpulseResponse(channel * numSlots + slot,
                                         irs[static_cast<std::size_t>(slot)].getReadPointer(channel),
                                         irLength);

    juce::AudioBuffer<float> paths(2 * numSlots, blockSize);
    juce::AudioBuffer<float> mix(2, blockSize);
    const auto numBlocks = input.getNumSamples() / blockSize;
    std::vector<double> callSeconds(static_cast<std::size_t>(numBlocks));
    const float* in[2]{};
    const auto cpuBefore = processCpuSeconds();
    for (int b = 0; b < numBlocks; ++b)
    {
        in[0] = input.getReadPointer(0, b * blockSize);
        in[1] = input.getReadPointer(1, b * blockSize);
        const auto start = std::chrono::steady_clock::now();
        convolver.process(in, paths.getArrayOfWritePointers(), blockSize);
        const auto end = std::chrono::steady_clock::now();
        callSeconds[static_cast<std::size_t>(b)] = std::chrono::duration<double>(end - start).count();
        mix.clear();
        for (int channel = 0; channel < 2; ++channel)
            for (int slot = 0; slot < numSlots; ++slot)
                mix.addFrom(channel, 0, paths, channel * numSlots + slot, 0, blockSize, 0.2f);
        benchmark::DoNotOptimize(mix.getReadPointer(0));
    }
    const auto cpu = processCpuSeconds() - cpuBefore;
    return summarise(cpu, std::move(callSeconds), blockSize, numBlocks);
}
} // namespace

// Arguments: IR length in milliseconds, block size.
static void BM_ConvolutionVsZita(benchmark::State& benchState)
{
    const auto irLength = static_cast<int>(static_cast<double>(benchState.range(0)) * 0.001 * rate);
    const auto blockSize = static_cast<int>(benchState.range(1));
    const auto irs = makeIRs(irLength);
    const auto input = makeNoise(static_cast<int>(audioSecondsPerRow() * rate));

    Run ours, baseline, zita, partitioned;
    for (auto _ : benchState)
    {
        ours = runOurs(irs, input, blockSize);
        baseline = runOurs({}, input, blockSize);
        zita = runZita(irs, input, blockSize);
        partitioned = runPartitioned(irs, input, blockSize);
    }
    if (!ours.ok || !zita.ok)
    {
        benchState.SkipWithError(ours.ok ? "zita-convolver refused the set-up"
                                         : "the slot convolutions never took their IRs");
        return;
    }

    const auto oursNet = std::max(ours.cpuPerSecond - baseline.cpuPerSecond, 1e-9);
    benchState.counters["ours_cpu"] = oursNet;
    benchState.counters["ours_gross"] = ours.cpuPerSecond;
    benchState.counters["zita_cpu"] = zita.cpuPerSecond;
    benchState.counters["ratio"] = oursNet / std::max(zita.cpuPerSecond, 1e-9);
    benchState.counters["p99_block"] = ours.p99;
    benchState.counters["max_block"] = ours.longest;
    benchState.counters["p99_cpu_block"] = ours.p99Cpu;
    benchState.counters["max_cpu_block"] = ours.longestCpu;
    benchState.counters["part_cpu"] = partitioned.cpuPerSecond;
    benchState.counters["part_ratio"] = partitioned.cpuPerSecond / std::max(zita.cpuPerSecond, 1e-9);
    benchState.counters["part_p99_block"] = partitioned.p99;
    benchState.counters["part_max_block"] = partitioned.longest;
}
// Arguments: IR length in milliseconds, block size.
static void BM_SlotIRSwapBlocks(benchmark::State& benchState)
{
    const auto irLength = static_cast<int>(static_cast<double>(benchState.range(0)) * 0.001 * rate);
    const auto blockSize = static_cast<int>(benchState.range(1));
    const auto irs = makeIRs(irLength);
    const auto input = makeNoise(static_cast<int>(rate));

    std::vector<double> swapSeconds;
    for (auto _ : benchState)
    {
        PluginProcessor processor;
        auto& state = processor.getApplicationState();
        auto cache = std::make_shared<IRCache>();
        state.getParameterState().getParameter(ParamIds::autoAlign.getParamID())->setValueNotifyingHost(0.0f);
        int loads = 0;
        const auto load = [&](int slot)
        {
            const auto digest = "swap" + juce::String(loads++);
            juce::AudioBuffer<float> ir;
            ir.makeCopyOf(irs[static_cast<std::size_t>((slot + loads) % numSlots)]);
            cache->put(digest, std::move(ir), rate);
            state.getSlot(slot).getInfo().setProperty(ImpulseState::FilepathHashId, digest, nullptr);
        };
        for (int slot = 0; slot < numSlots; ++slot)
        {
            load(slot);
            state.getSlot(slot).getEnabledParam()->setValueNotifyingHost(1.0f);
        }
        for (int slot = 0; slot < numSlots; ++slot)
            state.getSlot(slot).normalisedBlendWeight = 0.2f;

        BoundSlotMix mix(state, cache, false);
        mix.prepare(rate, blockSize, 2);
        mix.installPendingIRs(60000);
        juce::AudioBuffer<float> block(2, blockSize);
        const auto blocksPerSwap = static_cast<int>(0.25 * rate) / blockSize;
        const auto numBlocks = static_cast<int>(audioSecondsPerRow() * rate) / blockSize;
        for (int b = 0; b < numBlocks; ++b)
        {
            const auto swapping = b > 0 && b % blocksPerSwap == 0;
            if (swapping)
                load((b / blocksPerSwap) % numSlots);
            const auto at = (b * blockSize) % (input.getNumSamples() - blockSize);
            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom(channel, 0, input, channel, at, blockSize);
            const auto start = std::chrono::steady_clock::now();
            mix.process(block);
            const auto end = std::chrono::steady_clock::now();
            if (swapping)
                swapSeconds.push_back(std::chrono::duration<double>(end - start).count());
            benchmark::DoNotOptimize(block.getReadPointer(0));
        }
    }
    if (swapSeconds.empty())
    {
        benchState.SkipWithError("no swap happened");
        return;
    }
    std::sort(swapSeconds.begin(), swapSeconds.end());
    const auto blockSeconds = blockSize / rate;
    benchState.counters["swaps"] = static_cast<double>(swapSeconds.size());
    benchState.counters["swap_median_block"] = swapSeconds[swapSeconds.size() / 2] / blockSeconds;
    benchState.counters["swap_max_block"] = swapSeconds.back() / blockSeconds;
}
// Arguments: IR length in milliseconds, block size, what is switched (0: a slot, 1: audition).
static void BM_SlotUnmuteBlocks(benchmark::State& benchState)
{
    const auto irLength = static_cast<int>(static_cast<double>(benchState.range(0)) * 0.001 * rate);
    const auto blockSize = static_cast<int>(benchState.range(1));
    const auto auditionSwitch = benchState.range(2) != 0;
    const auto irs = makeIRs(irLength);
    const auto input = makeNoise(static_cast<int>(rate));

    std::vector<double> callSeconds, unmuteSeconds, callCpu, unmuteCpu;
    // Per unmute, the largest CPU time of a call in the 50 ms after it.
    std::vector<double> unmuteLargestCpu;
    int unmutes = 0;
    for (auto _ : benchState)
    {
        PluginProcessor processor;
        auto& state = processor.getApplicationState();
        auto cache = std::make_shared<IRCache>();
        state.getParameterState().getParameter(ParamIds::autoAlign.getParamID())->setValueNotifyingHost(0.0f);
        for (int slot = 0; slot < numSlots; ++slot)
        {
            const auto digest = "unmute" + juce::String(slot);
            juce::AudioBuffer<float> ir;
            ir.makeCopyOf(irs[static_cast<std::size_t>(slot)]);
            cache->put(digest, std::move(ir), rate);
            state.getSlot(slot).getInfo().setProperty(ImpulseState::FilepathHashId, digest, nullptr);
            state.getSlot(slot).getEnabledParam()->setValueNotifyingHost(1.0f);
        }
        for (int slot = 0; slot < numSlots; ++slot)
            state.getSlot(slot).normalisedBlendWeight = 0.2f;
        state.getAuditionSlot().getInfo().setProperty(ImpulseState::FilepathHashId, "unmute0", nullptr);
        state.getAuditionSlot().getEnabledParam()->setValueNotifyingHost(1.0f);

        BoundSlotMix mix(state, cache, false);
        mix.prepare(rate, blockSize, 2);
        mix.installPendingIRs(60000);
        juce::AudioBuffer<float> block(2, blockSize);
        const auto blocksPerCycle = static_cast<int>(0.25 * rate) / blockSize;
        const auto blocksAfterUnmute = std::max(1, static_cast<int>(0.05 * rate) / blockSize);
        const auto numBlocks = static_cast<int>(audioSecondsPerRow() * rate) / blockSize;
        int sinceUnmute = blocksAfterUnmute;
        for (int b = 0; b < numBlocks; ++b)
        {
            const auto slot = (b / blocksPerCycle) % numSlots;
            if (b % blocksPerCycle == 0)
            {
                if (auditionSwitch)
                    mix.setAudition(true);
                else
                    state.getSlot(slot).getEnabledParam()->setValueNotifyingHost(0.0f);
            }
            else if (b % blocksPerCycle == blocksPerCycle / 2)
            {
                if (auditionSwitch)
                    mix.setAudition(false);
                else
                    state.getSlot(slot).getEnabledParam()->setValueNotifyingHost(1.0f);
                sinceUnmute = 0;
                ++unmutes;
                unmuteLargestCpu.push_back(0.0);
            }
            const auto at = (b * blockSize) % (input.getNumSamples() - blockSize);
            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom(channel, 0, input, channel, at, blockSize);
            const auto cpuStart = threadCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            mix.process(block);
            const auto seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const auto cpu = threadCpuSeconds() - cpuStart;
            callSeconds.push_back(seconds);
            callCpu.push_back(cpu);
            if (sinceUnmute++ < blocksAfterUnmute)
            {
                unmuteSeconds.push_back(seconds);
                unmuteCpu.push_back(cpu);
                unmuteLargestCpu.back() = std::max(unmuteLargestCpu.back(), cpu);
            }
            benchmark::DoNotOptimize(block.getReadPointer(0));
        }
    }
    if (unmuteSeconds.empty())
    {
        benchState.SkipWithError("no unmute happened");
        return;
    }
    const auto all = summarise(0.0, callSeconds, blockSize, static_cast<int>(callSeconds.size()));
    const auto blockSeconds = blockSize / rate;
    benchState.counters["unmutes"] = unmutes;
    benchState.counters["p99_block"] = all.p99;
    benchState.counters["max_block"] = all.longest;
    benchState.counters["unmute_max_block"] =
        *std::max_element(unmuteSeconds.begin(), unmuteSeconds.end()) / blockSeconds;
    const auto [p99Cpu, maxCpu] = p99AndLongest(callCpu, blockSize);
    benchState.counters["p99_cpu_block"] = p99Cpu;
    benchState.counters["max_cpu_block"] = maxCpu;
    benchState.counters["unmute_max_cpu_block"] = p99AndLongest(unmuteCpu, blockSize).second;
    // The median over the unmutes of the largest call after each: what an unmute typically costs at
    // its worst, where the single longest call of a run on a loaded machine is often a hiccup.
    std::sort(unmuteLargestCpu.begin(), unmuteLargestCpu.end());
    benchState.counters["unmute_median_max_cpu_block"] =
        unmuteLargestCpu[unmuteLargestCpu.size() / 2] / blockSeconds;
}
BENCHMARK(BM_SlotUnmuteBlocks)
    ->ArgNames({"ir_ms", "block", "switch"})
    ->ArgsProduct({{1000, 10000}, {64, 512}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK(BM_SlotIRSwapBlocks)
    ->ArgNames({"ir_ms", "block"})
    ->ArgsProduct({{1000, 10000}, {64, 512}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK(BM_ConvolutionVsZita)
    ->ArgNames({"ir_ms", "block"})
    ->ArgsProduct({{100, 1000, 10000}, {64, 512}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
} // namespace ConvolutionComparisonBenchmarksFile
