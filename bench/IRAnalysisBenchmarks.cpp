#include "IR/IREncoding.h"
#include "Library/IRAnalysis.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace IRAnalysisBenchmarksFile
{
namespace
{
std::vector<float> makeDecayingIr(int numSamples, double sampleRate)
{
    std::vector<float> ir(static_cast<size_t>(numSamples));
    for (size_t i = 0; i < ir.size(); ++i)
    {
        const auto t = static_cast<double>(i) / sampleRate;
        ir[i] = static_cast<float>(std::exp(-t * 8.0) * std::sin(2.0 * 3.14159265358979 * 2500.0 * t));
    }
    return ir;
}
} // namespace

// The base analysis of one IR: one transform over the whole IR, then the two band sets. Arguments:
// sample rate, length in milliseconds. The last case is the longest accepted IR at 192 kHz
// (a 2^22-point transform, 32 MB of work buffer).
static void BM_IRAnalysisBase(benchmark::State& state)
{
    const auto rate = static_cast<double>(state.range(0));
    const auto numSamples = static_cast<int>(rate * static_cast<double>(state.range(1)) / 1000.0);
    const auto ir = makeDecayingIr(numSamples, rate);

    for (auto _ : state)
    {
        auto analysis = IRAnalysis::generateBaseAnalysisFromMono(ir.data(), numSamples, rate, {});
        benchmark::DoNotOptimize(analysis.spectrumBaseDb.data());
    }
}
BENCHMARK(BM_IRAnalysisBase)
    ->Args({48000, 200})
    ->Args({48000, 2000})
    ->Args({192000, 15100})
    ->Unit(benchmark::kMillisecond);

// The small display spectrum the slot inspector and the list thumbnails draw.
static void BM_IRAnalysisMiniSpectrum(benchmark::State& state)
{
    const auto ir = makeDecayingIr(9600, 48000.0);
    const auto base = IRAnalysis::generateBaseAnalysisFromMono(ir.data(), 9600, 48000.0, {}).spectrumBaseDb;

    IRAnalysis::Settings settings;
    settings.tiltDbPerOctave = 1.0f;
    settings.tiltPivotHz = 1000.0f;
    settings.spectrumSmoothingSigma = static_cast<float>(state.range(0));

    for (auto _ : state)
    {
        auto spectrum = IRAnalysis::finalizeMiniSpectrumDbFromBase(base, settings);
        benchmark::DoNotOptimize(spectrum.data());
    }
}
BENCHMARK(BM_IRAnalysisMiniSpectrum)->Arg(1)->Arg(5);

// Restoring one slot's IR from its saved text: the checks, the base-64 decode and the WAV read.
// Argument: length in milliseconds of a stereo IR at 48 kHz.
static void BM_IREncodingDecode(benchmark::State& state)
{
    const auto numSamples = static_cast<int>(48.0 * static_cast<double>(state.range(0)));
    juce::AudioBuffer<float> buffer(2, numSamples);
    const auto ir = makeDecayingIr(numSamples, 48000.0);
    buffer.copyFrom(0, 0, ir.data(), numSamples);
    buffer.copyFrom(1, 0, ir.data(), numSamples, 0.5f);
    const auto text = IREncoding::encodeBufferToBase64(buffer, 48000.0);

    juce::AudioBuffer<float> decoded;
    double rate = 0.0;
    for (auto _ : state)
    {
        auto result = IREncoding::decodeBase64ToBuffer(text, decoded, rate);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_IREncodingDecode)->Arg(500)->Arg(15000)->Unit(benchmark::kMillisecond);
} // namespace IRAnalysisBenchmarksFile
