#pragma once

#include <bit>
#include <cstdint>

// Keeps samples that are not finite numbers (NaN, infinities) out of the real-time chain, and out of
// the state its stages keep. The processor cleans the host's block on entry; the stages with state
// of their own (filters, delay lines, the convolution, the speaker networks, the calibration's side
// chain) check what they hold and start again from silence should it ever turn non-finite.
//
// The loops work on the bits of each sample without branches, so that they vectorise: a block of
// the usual sizes costs a few tens of nanoseconds.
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
    for (int i = 0; i < numSamples; ++i)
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
