#include "Library/IRAnalysis.h"

#include <fftw3.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>

namespace IRAnalysis
{
namespace
{
constexpr float minLevelDb = -300.0f;
// A stopped analysis is noticed within this many bins of the level pass.
constexpr size_t stopCheckBins = 1 << 16;
constexpr float maxLevelDb = 20.0f;

// Band edge j of count bands from 20 Hz to 20 kHz, computed in double and kept in single precision.
float bandEdge(int j, int count)
{
    return static_cast<float>(
        std::exp(static_cast<double>(j) / static_cast<double>(count) * std::log(1000.0) + std::log(20.0)));
}

// FFTW plans one thread at a time, so the planner is made safe for threads while the library loads,
// before any thread can plan (a second call elsewhere changes nothing).
[[maybe_unused]] const bool plannerThreadSafe = []
{
    fftwf_make_planner_thread_safe();
    return true;
}();

// The in-place real forward transform of 2^order points over a buffer of 2^(order + 1) floats,
// planned as JUCE's FFT plans it (so the bins are the same to the bit). Null when FFTW cannot plan.
fftwf_plan planForward(int order)
{
    const int size = 1 << order;
    std::vector<float> scratch(2 * static_cast<size_t>(size));
    return fftwf_plan_dft_r2c_1d(size, scratch.data(), reinterpret_cast<fftwf_complex*>(scratch.data()),
                                 FFTW_UNALIGNED | FFTW_ESTIMATE);
}

// Planning a transform takes longer than running it over an IR, and while one thread plans the
// others wait: a library scan analysing thousands of files on a few threads spent a third of its
// time there. The plan for each size up to 2^17 points (2.7 s at 48 kHz) is made once and kept for the
// life of the process, a few megabytes at most; FFTW runs one plan on different arrays from any
// number of threads at once. Larger transforms are planned for the call.
constexpr int largestKeptOrder = 17;

class ForwardPlans
{
public:
    // The kept plan for the order, planned on first use; null when FFTW cannot plan it.
    fftwf_plan get(int order)
    {
        const std::scoped_lock hold(lock);
        auto& slot = plans[static_cast<size_t>(order)];
        if (!slot.tried)
        {
            slot.plan = planForward(order);
            slot.tried = true;
        }
        return slot.plan;
    }

    static ForwardPlans& shared()
    {
        // Never destroyed: an analysis on another thread may still be running while statics go.
        static auto* plans = new ForwardPlans();
        return *plans;
    }

private:
    struct Slot
    {
        fftwf_plan plan = nullptr;
        bool tried = false;
    };
    std::mutex lock;
    std::array<Slot, largestKeptOrder + 1> plans{};
};

// The real forward transform of the first 2^order floats of work, in place, its bins interleaved
// (re, im) over the first 2^order + 2 floats, as juce::dsp::FFT::performRealOnlyForwardTransform
// leaves them for the positive frequencies.
void transformForward(std::vector<float>& work, int order)
{
    if (order == 0)
        return; // one point is its own transform
    auto* bins = reinterpret_cast<fftwf_complex*>(work.data());
    if (order <= largestKeptOrder)
    {
        if (auto* plan = ForwardPlans::shared().get(order))
        {
            fftwf_execute_dft_r2c(plan, work.data(), bins);
            return;
        }
    }
    else if (auto* plan = planForward(order))
    {
        fftwf_execute_dft_r2c(plan, work.data(), bins);
        fftwf_destroy_plan(plan);
        return;
    }
    juce::dsp::FFT(order).performRealOnlyForwardTransform(work.data(), true);
}

// Index of the largest value, the first one on ties; the vector must not be empty.
size_t indexOfLargest(const std::vector<float>& values)
{
    size_t best = 0;

    for (size_t i = 1; i < values.size(); ++i)
        if (values[i] > values[best])
            best = i;

    return best;
}

// Brings the loudest level to exactly 0 dB, unless it already is or is not a number.
void subtractLargest(std::vector<float>& levels)
{
    if (levels.empty())
        return;

    const auto largest = levels[indexOfLargest(levels)];

    if (largest != 0.0f && std::isfinite(largest))
        for (auto& level : levels)
            level -= largest;
}

// The magnitude at frequency c, drawn straight between the neighbouring bins.
float interpolateMagnitude(const std::vector<float>& freqs, const std::vector<float>& magnitudes,
                           size_t numBins, double c)
{
    if (numBins == 0)
        return 0.0f;

    if (c <= freqs[0])
        return magnitudes[0];

    if (c >= freqs[numBins - 1])
        return magnitudes[numBins - 1];

    const auto upper = static_cast<size_t>(
        std::lower_bound(freqs.begin(), freqs.begin() + static_cast<std::ptrdiff_t>(numBins), c,
                         [](float f, double value) { return static_cast<double>(f) < value; }) -
        freqs.begin());
    const auto lower = upper - 1;

    const auto f0 = static_cast<double>(freqs[lower]);
    const auto f1 = static_cast<double>(freqs[upper]);

    if (f1 == f0)
        return magnitudes[lower];

    const auto t = (c - f0) / (f1 - f0);
    return static_cast<float>(magnitudes[lower] + t * (magnitudes[upper] - magnitudes[lower]));
}
} // namespace

IRAnalysisData generateBaseAnalysisFromMono(const float* mono, int numSamples, double sampleRate,
                                            const Settings&, const std::function<bool()>& stopRequested)
{
    if (mono == nullptr || numSamples < 1 || numSamples > maxAnalysisSamples || !(sampleRate > 0.0))
        return {};
    const auto stopped = [&stopRequested]
    {
        return stopRequested && stopRequested();
    };

    const auto fftSize = juce::nextPowerOfTwo(numSamples);
    const auto order = juce::roundToInt(std::log2(static_cast<double>(fftSize)));

    std::vector<float> work(2 * static_cast<size_t>(fftSize), 0.0f);
    std::copy(mono, mono + numSamples, work.begin());

    if (stopped())
        return {};
    transformForward(work, order);
    if (stopped())
        return {};

    const auto numBins = static_cast<size_t>(fftSize / 2 + 1);
    const auto binWidth = static_cast<float>(sampleRate / static_cast<double>(fftSize));

    std::vector<float> freqs(numBins);
    std::vector<float> levelsDb(numBins);

    for (size_t k = 0; k < numBins; ++k)
    {
        if (k % stopCheckBins == 0 && stopped())
            return {};
        const auto re = work[2 * k];
        const auto im = work[2 * k + 1];
        freqs[k] = static_cast<float>(k) * binWidth;
        levelsDb[k] = 20.0f * std::log10(std::sqrt(re * re + im * im) + 1.0e-12f);
    }

    IRAnalysisData result;
    result.heatmapBaseDb = binMagnitudesLogSpaced(freqs, levelsDb, heatmapBandCount);
    if (stopped())
        return {};
    result.spectrumBaseDb = binMagnitudesLogSpaced(freqs, levelsDb, spectrumBandCount);
    return result;
}

std::vector<float> binMagnitudesLogSpaced(const std::vector<float>& freqs,
                                          const std::vector<float>& magnitudesDb, int count)
{
    if (count < 1)
        return {};

    const auto numBins = std::min(freqs.size(), magnitudesDb.size());

    std::vector<float> magnitudes(numBins);
    for (size_t k = 0; k < numBins; ++k)
        magnitudes[k] = std::pow(10.0f, magnitudesDb[k] / 20.0f);

    std::vector<float> edges(static_cast<size_t>(count) + 1);
    for (int j = 0; j <= count; ++j)
        edges[static_cast<size_t>(j)] = bandEdge(j, count);

    std::vector<float> bands(static_cast<size_t>(count), 0.0f);
    size_t cursor = 0;

    for (size_t b = 0; b < bands.size(); ++b)
    {
        const auto lo = edges[b];
        const auto hi = edges[b + 1];

        while (cursor < numBins && freqs[cursor] < lo)
            ++cursor;

        double sum = 0.0;
        size_t inBand = 0;

        for (auto k = cursor; k < numBins && freqs[k] < hi; ++k)
        {
            sum += magnitudes[k];
            ++inBand;
        }

        if (inBand > 0)
            bands[b] = static_cast<float>(sum / static_cast<double>(inBand));
        else
            bands[b] = interpolateMagnitude(freqs, magnitudes, numBins,
                                            std::sqrt(static_cast<double>(lo) * static_cast<double>(hi)));
    }

    if (const auto largest = bands[indexOfLargest(bands)]; largest > 0.0f)
        for (auto& band : bands)
            band /= largest;

    for (auto& band : bands)
    {
        band = 20.0f * std::log10(std::max(band, 1.0e-30f));

        if (!std::isfinite(band))
            band = minLevelDb;
    }

    subtractLargest(bands);

    for (auto& band : bands)
        band = std::clamp(band, minLevelDb, maxLevelDb);

    return bands;
}

void gaussianFilter1dNearest(std::vector<float>& values, float sigma)
{
    if (!(sigma > 0.0f) || values.size() < 2)
        return;

    const auto radius = std::max(1, static_cast<int>(std::ceil(3.0 * static_cast<double>(sigma))));

    std::vector<double> weights(2 * static_cast<size_t>(radius) + 1);
    double weightSum = 0.0;

    for (int i = -radius; i <= radius; ++i)
    {
        const auto w = std::exp(-static_cast<double>(i) * i / (2.0 * static_cast<double>(sigma) * sigma));
        weights[static_cast<size_t>(i + radius)] = w;
        weightSum += w;
    }

    std::vector<float> kernel(weights.size());
    for (size_t i = 0; i < weights.size(); ++i)
        kernel[i] = static_cast<float>(weightSum > 0.0 ? weights[i] / weightSum : weights[i]);

    const std::vector<float> input(values);
    const auto last = static_cast<int>(input.size()) - 1;

    for (int i = 0; i <= last; ++i)
    {
        double sum = 0.0;

        for (int offset = -radius; offset <= radius; ++offset)
        {
            const auto position = std::clamp(i + offset, 0, last);
            sum += static_cast<double>(kernel[static_cast<size_t>(offset + radius)]) *
                   static_cast<double>(input[static_cast<size_t>(position)]);
        }

        values[static_cast<size_t>(i)] = static_cast<float>(sum);
    }
}

std::vector<float> finalizeMiniSpectrumDbFromBase(const std::vector<float>& base, const Settings& settings)
{
    if (base.size() != static_cast<size_t>(spectrumBandCount))
        return {};

    auto spectrum = base;

    if (settings.tiltDbPerOctave != 0.0f && settings.tiltPivotHz > 0.0f)
    {
        std::vector<float> edges(static_cast<size_t>(spectrumBandCount) + 1);
        for (int j = 0; j < spectrumBandCount; ++j)
            edges[static_cast<size_t>(j)] = bandEdge(j, spectrumBandCount);
        edges.back() = 20000.0f;

        for (size_t i = 0; i < spectrum.size(); ++i)
        {
            const auto centre = std::sqrt(edges[i] * edges[i + 1]);
            spectrum[i] += settings.tiltDbPerOctave * std::log2(centre / settings.tiltPivotHz);
        }

        subtractLargest(spectrum);
    }

    if (settings.spectrumSmoothingSigma > 0.0f)
        gaussianFilter1dNearest(spectrum, settings.spectrumSmoothingSigma);

    for (auto& level : spectrum)
        level = std::clamp(level, minLevelDb, 0.0f);

    return spectrum;
}
} // namespace IRAnalysis
