#include "Dsp/MinimumPhase.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>

namespace AutoAlign
{
int transformOrderFor(std::size_t numSamples) noexcept
{
    if (numSamples == 0)
        return 0;

    auto p = 1;
    while ((std::size_t{1} << p) < 2 * numSamples)
        ++p;

    if (p + 2 <= maxTransformOrder)
        return p + 2;

    auto holding = 0;
    while ((std::size_t{1} << holding) < numSamples)
        ++holding;
    return std::max(maxTransformOrder, holding);
}

std::vector<float> minimumPhase(const std::vector<float>& samples)
{
    const auto n = samples.size();
    if (n == 0)
        return {};

    const auto order = transformOrderFor(n);
    const auto size = std::size_t{1} << order;
    juce::dsp::FFT fft(order);

    // Two arrays in turn hold A, X, L, c, F, Y, E and h: the transforms are out of place and every
    // other step works element by element in place.
    std::vector<std::complex<float>> first(size);
    std::vector<std::complex<float>> second(size);

    for (std::size_t k = 0; k < n; ++k)
        first[k] = {samples[k], 0.0f};

    fft.perform(first.data(), second.data(), false);

    for (auto& value : second)
        value = {std::log(std::hypot(value.real(), value.imag()) + 1e-7f), 0.0f};

    fft.perform(second.data(), first.data(), true);

    // Fold the real cepstrum onto its causal half.
    const auto half = size / 2;
    for (std::size_t k = 1; k < half; ++k)
        first[k] *= 2.0f;
    for (std::size_t k = half + 1; k < size; ++k)
        first[k] = {};

    fft.perform(first.data(), second.data(), false);

    for (auto& value : second)
        value = std::exp(value);

    fft.perform(second.data(), first.data(), true);

    std::vector<float> result(n);
    for (std::size_t k = 0; k < n; ++k)
        result[k] = first[k].real();
    return result;
}
} // namespace AutoAlign
