#include "Dsp/Export/ExportRenderer.h"
#include "Dsp/Export/ExportSource.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace ExportBenchmarksFile
{
namespace
{
constexpr double irRate = 48000.0;
constexpr int irLength = 48000; // 1 s

// Five enabled slots, each holding a different one-second stereo IR (a decaying noise burst).
std::shared_ptr<const ExportSource> fiveOneSecondIRs()
{
    juce::Random random(7);
    std::vector<ExportSource::SlotSetup> slots;
    for (int slot = 0; slot < MultiEngine::numSlotEngines; ++slot)
    {
        juce::AudioBuffer<float> ir(2, irLength);
        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < irLength; ++i)
                ir.setSample(channel, i,
                             (random.nextFloat() * 2.0f - 1.0f) * std::exp(-static_cast<float>(i) / 4800.0f));
            ir.setSample(channel, irLength - 1, 0.01f);
        }
        slots.push_back({std::make_shared<const IRCache::CachedIR>(IRCache::CachedIR{std::move(ir), irRate}),
                         true, false, 0.2f});
    }
    return ExportSource::fromSlots(slots);
}
} // namespace

// A whole export of five one-second IRs: the offline mix built and given its IRs, the render,
// post-processing and the 24-bit stereo file written. Argument: the export rate.
static void BM_ExportFiveOneSecondIRs(benchmark::State& benchState)
{
    const auto source = fiveOneSecondIRs();
    const auto file = juce::File::createTempFile(".wav");
    ExportSettings settings;
    settings.sampleRate = static_cast<int>(benchState.range(0));
    settings.bitDepth = 24;
    std::atomic<bool> cancelled{false};

    for (auto _ : benchState)
    {
        const auto result = ExportRenderer::exportTo(file, *source, settings, cancelled);
        if (result.failed())
            benchState.SkipWithError(result.getErrorMessage().toRawUTF8());
    }
    file.deleteFile();
}
BENCHMARK(BM_ExportFiveOneSecondIRs)->Arg(48000)->Arg(96000)->Arg(192000)->Unit(benchmark::kMillisecond);
} // namespace ExportBenchmarksFile
