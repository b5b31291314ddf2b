/*
 * Adds a scaled signal onto an output in batches of four samples with multiply-adds, then finishes
 * the remainder singly. Both overloads accumulate, so the output must hold valid samples
 * beforehand.
 */
#include "Dsp/MixKernels.h"

#include <xsimd/xsimd.hpp>

namespace Dsp
{
namespace
{
using MixBatch = xsimd::make_sized_batch_t<float, 4>;
constexpr int mixBatchSize = static_cast<int>(MixBatch::size);
} // namespace

void addScaled(float* out, const float* in, float gain, int numSamples) noexcept
{
    const MixBatch g(gain);
    int k = 0;
    // With 10 samples this loop runs at k = 0 and 4, leaving 8 and 9 to the scalar loop.
    for (; k + mixBatchSize <= numSamples; k += mixBatchSize)
        xsimd::fma(MixBatch::load_unaligned(in + k), g, MixBatch::load_unaligned(out + k))
            .store_unaligned(out + k);
    for (; k < numSamples; ++k)
        out[k] += in[k] * gain;
}

void addScaled(float* out, const float* in, const float* ramp, float gain, int numSamples) noexcept
{
    const MixBatch g(gain);
    int k = 0;
    for (; k + mixBatchSize <= numSamples; k += mixBatchSize)
        xsimd::fma(MixBatch::load_unaligned(in + k), MixBatch::load_unaligned(ramp + k) * g,
                   MixBatch::load_unaligned(out + k))
            .store_unaligned(out + k);
    for (; k < numSamples; ++k)
        out[k] += in[k] * (ramp[k] * gain);
}
} // namespace Dsp
