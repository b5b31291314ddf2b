#include "TD_core/LanczosResize.h"
#include "UI/Common/ImageUtils.h"
#include "UI/Common/KnobStrips.h"

#include <benchmark/benchmark.h>

namespace ImageResamplingBenchmarksFile
{
// The Lanczos-3 resize that the deferred image resampler runs on its background thread: the main
// view's background at the editor's design size and at 1.5x, and one knob film-strip frame at the
// size the views show it. The framework's own high-quality rescale is measured alongside as the
// yardstick.
namespace
{
juce::Image mainBackground()
{
    return ImageUtils::loadImageResource("background_main.jpg"); // 2520 x 1656
}

juce::Image knobFrame(const VARO::KnobStrips::Strip& strip)
{
    const auto whole = ImageUtils::loadImageResource(strip.fileName);
    return whole.getClippedImage(
        {0, strip.frameSize * (strip.frameCount / 2), strip.frameSize, strip.frameSize});
}

void resize(benchmark::State& state, const juce::Image& source, int width, int height)
{
    if (!source.isValid())
    {
        state.SkipWithError("image not found");
        return;
    }
    for (auto _ : state)
    {
        auto result = TarnelDigital::ImageResampler::lanczosResize(source, width, height);
        benchmark::DoNotOptimize(result);
    }
    const auto label = juce::String(source.getWidth()) + "x" + juce::String(source.getHeight()) + " -> " +
                       juce::String(width) + "x" + juce::String(height);
    state.SetLabel(label.toStdString());
}

void rescaleWithFramework(benchmark::State& state, const juce::Image& source, int width, int height)
{
    for (auto _ : state)
    {
        auto result = source.rescaled(width, height, juce::Graphics::highResamplingQuality);
        benchmark::DoNotOptimize(result);
    }
}

void BM_LanczosMainBackgroundDesignSize(benchmark::State& state)
{
    resize(state, mainBackground(), 1260, 828);
}
BENCHMARK(BM_LanczosMainBackgroundDesignSize)->Unit(benchmark::kMillisecond);

void BM_LanczosMainBackground1_5x(benchmark::State& state)
{
    resize(state, mainBackground(), 1890, 1242);
}
BENCHMARK(BM_LanczosMainBackground1_5x)->Unit(benchmark::kMillisecond);

void BM_FrameworkRescaleMainBackgroundDesignSize(benchmark::State& state)
{
    rescaleWithFramework(state, mainBackground(), 1260, 828);
}
BENCHMARK(BM_FrameworkRescaleMainBackgroundDesignSize)->Unit(benchmark::kMillisecond);

void BM_LanczosInspectorKnobFrame(benchmark::State& state)
{
    resize(state, knobFrame(VARO::KnobStrips::midOn), 85, 85);
}
BENCHMARK(BM_LanczosInspectorKnobFrame)->Unit(benchmark::kMicrosecond);

void BM_LanczosSpeakerKnobFrame(benchmark::State& state)
{
    resize(state, knobFrame(VARO::KnobStrips::big), 146, 146);
}
BENCHMARK(BM_LanczosSpeakerKnobFrame)->Unit(benchmark::kMicrosecond);

// A whole strip, as one knob's resampler makes it once per size: 151 frames of the big knob.
void BM_LanczosSpeakerKnobWholeStrip(benchmark::State& state)
{
    const auto& strip = VARO::KnobStrips::big;
    const auto whole = ImageUtils::loadImageResource(strip.fileName);
    for (auto _ : state)
        for (int k = 0; k < strip.frameCount; ++k)
        {
            auto result = TarnelDigital::ImageResampler::lanczosResize(
                whole.getClippedImage({0, k * strip.frameSize, strip.frameSize, strip.frameSize}), 146, 146);
            benchmark::DoNotOptimize(result);
        }
}
BENCHMARK(BM_LanczosSpeakerKnobWholeStrip)->Unit(benchmark::kMillisecond);
} // namespace
} // namespace ImageResamplingBenchmarksFile
