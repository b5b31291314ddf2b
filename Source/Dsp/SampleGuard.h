#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Keeps samples that are not finite numbers (NaN, infinities) out of the real-time chain, and out of
// the state its stages keep. The processor cleans the host's block on entry; the stages with state
// of their own (filters, delay lines, the convolution, the speaker networks, the calibration's side
// chain) check what they hold and start again from silence should it ever turn non-finite.
//
// The loops work on the bits of each sample without branches, four samples at a time: the clean of
// a stereo block costs well under 1 % of the chain.
namespace Dsp
{
// The largest magnitude an input sample keeps (+60 dBFS): louder samples are clipped to it, so
// that no gain, filter or sum further on can overflow.
inline constexpr float inputLimit = 1000.0f;

// Whether the sample is NaN or an infinity (all exponent bits set).
inline bool isNonFinite(float sample) noexcept
{
    return (std::bit_cast<std::uint32_t>(sample) & 0x7f800000u) == 0x7f800000u;
}

// Replaces every non-finite sample by 0 and clips the others to +-limit.
inline void sanitise(float* samples, int numSamples, float limit = inputLimit) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    // Four at a time: the compiler does not turn the clip below into min and max instructions.
    const auto exponent = _mm_set1_epi32(0x7f800000);
    const auto high = _mm_set1_ps(limit);
    const auto low = _mm_set1_ps(-limit);
    for (; i + 4 <= numSamples; i += 4)
    {
        const auto x = _mm_loadu_ps(samples + i);
        const auto bad = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(x), exponent), exponent);
        const auto kept = _mm_andnot_ps(_mm_castsi128_ps(bad), x);
        _mm_storeu_ps(samples + i, _mm_max_ps(_mm_min_ps(kept, high), low));
    }
#endif
    for (; i < numSamples; ++i)
    {
        const auto sample = isNonFinite(samples[i]) ? 0.0f : samples[i];
        samples[i] = sample < -limit ? -limit : (sample > limit ? limit : sample);
    }
}

// Whether every sample is finite.
inline bool allFinite(const float* samples, int numSamples) noexcept
{
    std::uint32_t exponents = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        // Nonzero only for a sample whose exponent bits are all set.
        const auto bits = std::bit_cast<std::uint32_t>(samples[i]) & 0x7f800000u;
        exponents |= (bits + 0x00800000u) & 0x80000000u;
    }
    return exponents == 0;
}

// Whether every value of a small state (filter histories, network cells) is finite.
template <typename... Values> inline bool allFiniteValues(Values... values) noexcept
{
    return (!isNonFinite(values) && ...);
}
} // namespace Dsp
