#pragma once

#include <cstddef>
#include <vector>

namespace AutoAlign
{
// Largest transform order used for the minimum-phase transform: 2^22 complex values (32 MiB per
// working array). Longer IRs would otherwise need up to 2^25 points and gigabytes of memory.
inline constexpr int maxTransformOrder = 22;

// Order of the transform used for n samples: p + 2, with p the smallest p >= 1 for which 2^p >= 2n
// (so 8n to 16n points), limited to maxTransformOrder; but never fewer points than samples, so an IR
// longer than 2^22 samples gets the smallest power of two that holds it. 0 for n = 0.
int transformOrderFor(std::size_t numSamples) noexcept;

// The minimum-phase version of an IR by the real cepstrum (log magnitude with a 1e-7 floor, causal
// folding, complex exponential), of the same length. Pure: callable on any thread at once, but it
// allocates and transforms, so never on the audio thread.
std::vector<float> minimumPhase(const std::vector<float>& samples);
} // namespace AutoAlign
