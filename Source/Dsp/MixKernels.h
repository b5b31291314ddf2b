#pragma once

// The slot mix's inner loops, vectorised (xsimd, as the speaker networks are).
namespace Dsp
{
// out[k] += in[k] * gain
void addScaled(float* out, const float* in, float gain, int numSamples) noexcept;

// out[k] += in[k] * ramp[k] * gain
void addScaled(float* out, const float* in, const float* ramp, float gain, int numSamples) noexcept;
} // namespace Dsp
