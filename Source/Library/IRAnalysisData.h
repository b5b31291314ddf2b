#pragma once

#include <vector>

// The spectrum analysis functions of the library live in this namespace as free functions; this
// header holds only the stored result so that records and queries can carry it without pulling in
// the analysis code.
namespace IRAnalysis
{
// The stored analysis of one IR sound: two vectors of band levels in dB on a logarithmic axis from
// 20 Hz to 20 kHz. Each vector is either empty (no analysis) or complete (1200 and 512 bands), its
// loudest band at 0 dB. The library keeps each as a blob of raw 32-bit floats.
struct IRAnalysisData
{
    std::vector<float> heatmapBaseDb;
    std::vector<float> spectrumBaseDb;
};
} // namespace IRAnalysis
