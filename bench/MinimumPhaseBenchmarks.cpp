#include "Dsp/MinimumPhase.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace MinimumPhaseBenchmarksFile
{
namespace
{
// A cabinet-like IR: a few milliseconds of silence, then a decaying noisy tail.
std::vector<float> makeIr(std::size_t length, double sampleRate, unsigned seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<float> distribution;
    std::vector<float> ir(length, 0.0f);
    const auto start = static_cast<std::size_t>(0.002 * sampleRate);
    for (std::size_t k = start; k < length; ++k)
        ir[k] = 0.3f * distribution(generator) *
                static_cast<float>(std::exp(-static_cast<double>(k - start) / (0.05 * sampleRate)));
    return ir;
}
} // namespace

// One second of IR at the given rate (48 kHz: 2^19 points; 192 kHz: 2^21 points).
static void BM_MinimumPhaseOneSecond(benchmark::State& state)
{
    const auto sampleRate = static_cast<double>(state.range(0));
    const auto ir = makeIr(static_cast<std::size_t>(sampleRate), sampleRate, 1);
    for (auto _ : state)
    {
        auto result = AutoAlign::minimumPhase(ir);
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_MinimumPhaseOneSecond)->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond);

// Switching auto-align with five 1 s IRs loaded at 48 kHz: five transforms.
static void BM_MinimumPhaseFiveSlots(benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    std::vector<std::vector<float>> irs;
    for (unsigned slot = 0; slot < 5; ++slot)
        irs.push_back(makeIr(static_cast<std::size_t>(sampleRate), sampleRate, 10 + slot));

    for (auto _ : state)
        for (const auto& ir : irs)
        {
            auto result = AutoAlign::minimumPhase(ir);
            benchmark::DoNotOptimize(result.data());
        }
}
BENCHMARK(BM_MinimumPhaseFiveSlots)->Unit(benchmark::kMillisecond);
} // namespace MinimumPhaseBenchmarksFile
