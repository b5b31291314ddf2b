#include "Plugin/AutoAligner.h"
#include "Plugin/EngineBindings.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace MultiEngineBenchmarksFile
{
namespace
{
constexpr double benchRate = 48000.0;
constexpr int irLength = 48000; // 1 s

// An instance with five enabled slots, each holding a different one-second stereo IR (a decaying
// noise burst, not minimum phase, so auto-align has real work to do).
struct FiveSlotRig
{
    PluginProcessor processor;
    ApplicationState& state = processor.getApplicationState();
    std::shared_ptr<IRCache> cache = std::make_shared<IRCache>();

    explicit FiveSlotRig(bool autoAlign)
    {
        state.getParameterState()
            .getParameter(ParamIds::autoAlign.getParamID())
            ->setValueNotifyingHost(autoAlign ? 1.0f : 0.0f);

        juce::Random random(42);
        for (int slot = 0; slot < MultiEngine::numSlotEngines; ++slot)
        {
            juce::AudioBuffer<float> ir(2, irLength);
            for (int channel = 0; channel < 2; ++channel)
            {
                for (int i = 0; i < irLength; ++i)
                    ir.setSample(channel, i,
                                 (random.nextFloat() * 2.0f - 1.0f) *
                                     std::exp(-static_cast<float>(i) / 4800.0f));
                ir.setSample(channel, irLength - 1, 0.01f); // above the convolution's trim threshold
            }

            const auto digest = "bench" + juce::String(slot);
            cache->put(digest, std::move(ir), benchRate);
            auto& impulse = state.getSlot(slot);
            impulse.getInfo().setProperty(ImpulseState::FilepathHashId, digest, nullptr);
            impulse.getEnabledParam()->setValueNotifyingHost(1.0f);
        }
        for (int slot = 0; slot < MultiEngine::numSlotEngines; ++slot)
            state.getSlot(slot).normalisedBlendWeight = 0.2f;
    }
};
} // namespace

// One block of the five-slot blend, stereo at 48 kHz, once every slot's convolution runs its IR.
static void BM_MultiEngineFiveSlotBlock(benchmark::State& benchState)
{
    const auto blockSize = static_cast<int>(benchState.range(0));
    FiveSlotRig rig(false);
    BoundSlotMix mix(rig.state, rig.cache, false);
    mix.prepare(benchRate, blockSize, 2);

    juce::AudioBuffer<float> block(2, blockSize);
    const auto allInstalled = [&]
    {
        for (int slot = 0; slot < MultiEngine::numSlotEngines; ++slot)
            if (mix.getEngine(slot).convolution.getCurrentIRSize() != irLength)
                return false;
        return true;
    };
    for (int attempt = 0; attempt < 5000 && !allInstalled(); ++attempt)
    {
        block.clear();
        mix.process(block);
        juce::Thread::sleep(1);
    }
    if (!allInstalled())
    {
        benchState.SkipWithError("the convolutions never took their IRs");
        return;
    }

    juce::AudioBuffer<float> input(2, blockSize);
    juce::Random random(7);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            input.setSample(channel, i, random.nextFloat() * 2.0f - 1.0f);

    for (auto _ : benchState)
    {
        block.makeCopyOf(input, true);
        mix.process(block);
        benchmark::DoNotOptimize(block.getReadPointer(0));
    }

    benchState.SetItemsProcessed(benchState.iterations() * blockSize);
    benchState.counters["realtime_x"] = benchmark::Counter(static_cast<double>(blockSize) / benchRate,
                                                           benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MultiEngineFiveSlotBlock)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

// What the message thread spends on one change of "autoalign" with five one-second stereo IRs
// loaded: every engine rebuilt, the minimum-phase builds handed to the engines' background
// workers when switched on (argument 1), plain copies when switched off (argument 0).
// No message loop runs here: waits for the engines' background builds alone.
static void waitForBuilds(MultiEngine& mix)
{
    for (auto* engine : mix.engines)
        while (engine->isBuilding())
            juce::Thread::sleep(1);
}

static void BM_AutoAlignToggleFiveSlots(benchmark::State& benchState)
{
    const auto switchedOn = benchState.range(0) != 0;
    FiveSlotRig rig(!switchedOn);
    BoundSlotMix mix(rig.state, rig.cache, false);
    AutoAligner aligner(rig.state, mix);

    rig.state.getParameterState()
        .getParameter(ParamIds::autoAlign.getParamID())
        ->setValueNotifyingHost(switchedOn ? 1.0f : 0.0f);

    for (auto _ : benchState)
    {
        aligner.rebuildEngines();
        benchState.PauseTiming();
        waitForBuilds(mix);
        benchState.ResumeTiming();
    }

    benchState.counters["minimum_phase"] = mix.getEngine(0).lastLoadWasMinimumPhase() ? 1.0 : 0.0;
}
BENCHMARK(BM_AutoAlignToggleFiveSlots)->Arg(1)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond);

// How long after switching "autoalign" on the five aligned IRs are ready in the background.
static void BM_AutoAlignFiveSlotsUntilBuilt(benchmark::State& benchState)
{
    FiveSlotRig rig(false);
    BoundSlotMix mix(rig.state, rig.cache, false);
    AutoAligner aligner(rig.state, mix);
    rig.state.getParameterState().getParameter(ParamIds::autoAlign.getParamID())->setValueNotifyingHost(1.0f);

    for (auto _ : benchState)
    {
        aligner.rebuildEngines();
        waitForBuilds(mix);
    }
}
BENCHMARK(BM_AutoAlignFiveSlotsUntilBuilt)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace MultiEngineBenchmarksFile
