#pragma once

#include "Library/IRAnalysisData.h"

#include <functional>
#include <vector>

// Band levels of an IR's magnitude response on a logarithmic axis from 20 Hz to 20 kHz, and the
// small display spectra made from them. Free functions; reentrant (the transform plans they keep
// are shared safely between threads).
namespace IRAnalysis
{
inline constexpr int heatmapBandCount = 1200;
inline constexpr int spectrumBandCount = 512;

// The longest input the base analysis transforms (one transform over the whole IR): room for
// 15.1 s at 768 kHz. Longer input gives an empty analysis.
inline constexpr int maxAnalysisSamples = 1 << 24;

// Display settings. Each caller fills the fields it needs; the zero defaults mean nothing. The
// base analysis reads none of them; finalizeMiniSpectrumDbFromBase reads the tilt and the
// spectrum smoothing; the heatmap fields belong to the list's thumbnail renderer.
struct Settings
{
    int heatmapRows = 0;
    float heatmapDbScale = 0.0f;
    float tiltDbPerOctave = 0.0f;
    float heatmapSmoothingSigma = 0.0f;
    float heatmapReferencePercentile = 0.0f;
    float spectrumSmoothingSigma = 0.0f;
    float heatmapGamma = 0.0f;
    float heatmapGain = 0.0f;
    float tiltPivotHz = 0.0f;
};

// The base analysis of a mono IR: one unwindowed, zero-padded FFT over the whole IR, its bins
// gathered into 1200 (heatmap) and 512 (spectrum) bands, each vector with its loudest band at 0 dB
// and every level in [-300, 20]. Both vectors are empty for a null pointer, fewer than one sample,
// a rate of 0 or less, or more than maxAnalysisSamples samples. stopRequested, when given, is looked
// at between the steps (the transform is the longest: one block of work over the whole IR); once it
// answers true the analysis gives up and both vectors are empty.
IRAnalysisData generateBaseAnalysisFromMono(const float* mono, int numSamples, double sampleRate,
                                            const Settings& settings,
                                            const std::function<bool()>& stopRequested = {});

// The 512-point display spectrum: the base with an optional tilt about a pivot frequency (the
// loudest band brought back to 0 dB), optionally smoothed, clamped to [-300, 0]. Empty unless the
// base has exactly 512 values.
std::vector<float> finalizeMiniSpectrumDbFromBase(const std::vector<float>& base, const Settings& settings);

// Gathers FFT bins (frequency in Hz, level in dB) into count bands with edges 20 * 1000^(j / count)
// Hz: the mean linear magnitude of the bins in a band, or for a band without bins the magnitude
// interpolated at its geometric centre. The result is normalised to its loudest band (0 dB) and
// clamped to [-300, 20]. Empty when count is below 1.
std::vector<float> binMagnitudesLogSpaced(const std::vector<float>& freqs,
                                          const std::vector<float>& magnitudesDb, int count);

// Gaussian smoothing in place with "nearest" edges (positions outside read the end values).
// Nothing happens for a sigma of 0 or less or fewer than two values.
void gaussianFilter1dNearest(std::vector<float>& values, float sigma);
} // namespace IRAnalysis
