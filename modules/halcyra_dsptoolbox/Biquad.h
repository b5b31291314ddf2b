#pragma once

#include "halcyra_dsptoolbox/Math.h"

#include <cmath>
#include <complex>
#include <cstdint>

// Second-order filter sections: the ten responses, their coefficients and the per-sample filter.
namespace Halcyra::DspToolbox::Processors
{
enum class BiquadType : std::int32_t
{
    LowPass = 0,
    HighPass = 1,
    BandPass = 2, // 0 dB at the centre
    Peak = 3,
    LowShelf = 4,  // width from Q
    HighShelf = 5, // width from Q
    Notch = 6,
    AllPass = 7,
    LowShelfSlope = 8,  // width from the shelf slope S, passed as Q
    HighShelfSlope = 9, // width from the shelf slope S, passed as Q
};

inline constexpr int numBiquadTypes = 10;

// Coefficients already divided by a0. The default passes audio unchanged.
struct BiquadCoefficients
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

// Direct form I state of one channel.
struct BiquadHistory
{
    float x1 = 0.0f;
    float x2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
};

// Highest centre or corner frequency a section is designed at, relative to the sample rate. The
// formulas turn unstable above half the sample rate (the sine of the normalised frequency goes
// negative, and with it the bandwidth term), so higher settings are held just below the Nyquist
// frequency. This only bites at sample rates below about 40.8 kHz, where the equaliser's 20 kHz
// ceiling lies above the Nyquist frequency.
inline constexpr float maxRelativeFrequency = 0.49f;

// Audio EQ Cookbook coefficients, in single precision with the toolbox's own math. A sample rate
// that is not a positive finite number gives the pass-through set; so does nothing else.
inline BiquadCoefficients computeBiquadCoefficients(BiquadType type, float frequency, float q, float gainDb,
                                                    double sampleRate) noexcept
{
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return {};

    const auto fs = static_cast<float>(sampleRate);
    if (frequency > maxRelativeFrequency * fs)
        frequency = maxRelativeFrequency * fs;

    const auto w = (frequency * 6.2831855f) / fs;
    const auto [s, c] = Math::sincos(w);
    auto alpha = s / (q + q);

    auto A = 1.0f;
    auto sqrtA = 1.0f;
    switch (type)
    {
        case BiquadType::Peak:
            A = Math::exp(gainDb * 0.057564627f);
            break;
        case BiquadType::LowShelf:
        case BiquadType::HighShelf:
        case BiquadType::LowShelfSlope:
        case BiquadType::HighShelfSlope:
            A = Math::exp(gainDb * 0.057564627f);
            sqrtA = Math::sqrt(A);
            break;
        default:
            break;
    }

    if (type == BiquadType::LowShelfSlope || type == BiquadType::HighShelfSlope)
    {
        auto radicand = (1.0f / q - 1.0f) * (1.0f / A + A) + 2.0f;
        if (radicand < 0.0f)
            radicand = 0.0f;
        alpha = (s * 0.5f) * Math::sqrt(radicand);
    }

    float b0 = 0, b1 = 0, b2 = 0, a0 = 0, a1 = 0, a2 = 0;
    const auto twoSqrtAAlpha = 2.0f * sqrtA * alpha;
    switch (type)
    {
        case BiquadType::LowPass:
            b0 = (1.0f - c) / 2.0f;
            b1 = 1.0f - c;
            b2 = (1.0f - c) / 2.0f;
            a0 = 1.0f + alpha;
            a1 = -2.0f * c;
            a2 = 1.0f - alpha;
            break;
        case BiquadType::HighPass:
            b0 = (1.0f + c) / 2.0f;
            b1 = -(1.0f + c);
            b2 = (1.0f + c) / 2.0f;
            a0 = 1.0f + alpha;
            a1 = -2.0f * c;
            a2 = 1.0f - alpha;
            break;
        case BiquadType::BandPass:
            b0 = alpha;
            b1 = 0.0f;
            b2 = -alpha;
            a0 = 1.0f + alpha;
            a1 = -2.0f * c;
            a2 = 1.0f - alpha;
            break;
        case BiquadType::Peak:
            b0 = 1.0f + alpha * A;
            b1 = -2.0f * c;
            b2 = 1.0f - alpha * A;
            a0 = 1.0f + alpha / A;
            a1 = -2.0f * c;
            a2 = 1.0f - alpha / A;
            break;
        case BiquadType::LowShelf:
        case BiquadType::LowShelfSlope:
            b0 = A * ((A + 1.0f) - (A - 1.0f) * c + twoSqrtAAlpha);
            b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c);
            b2 = A * ((A + 1.0f) - (A - 1.0f) * c - twoSqrtAAlpha);
            a0 = (A + 1.0f) + (A - 1.0f) * c + twoSqrtAAlpha;
            a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * c);
            a2 = (A + 1.0f) + (A - 1.0f) * c - twoSqrtAAlpha;
            break;
        case BiquadType::HighShelf:
        case BiquadType::HighShelfSlope:
            b0 = A * ((A + 1.0f) + (A - 1.0f) * c + twoSqrtAAlpha);
            b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c);
            b2 = A * ((A + 1.0f) + (A - 1.0f) * c - twoSqrtAAlpha);
            a0 = (A + 1.0f) - (A - 1.0f) * c + twoSqrtAAlpha;
            a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * c);
            a2 = (A + 1.0f) - (A - 1.0f) * c - twoSqrtAAlpha;
            break;
        case BiquadType::Notch:
            b0 = 1.0f;
            b1 = -2.0f * c;
            b2 = 1.0f;
            a0 = 1.0f + alpha;
            a1 = -2.0f * c;
            a2 = 1.0f - alpha;
            break;
        case BiquadType::AllPass:
            b0 = 1.0f - alpha;
            b1 = -2.0f * c;
            b2 = 1.0f + alpha;
            a0 = 1.0f + alpha;
            a1 = -2.0f * c;
            a2 = 1.0f - alpha;
            break;
        default:
            // Not a response: silence rather than dividing by zero.
            return {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    }

    const auto inverseA0 = 1.0f / a0;
    return {b0 * inverseA0, b1 * inverseA0, b2 * inverseA0, a1 * inverseA0, a2 * inverseA0};
}

// |H(e^jw)| of a section at a frequency in Hz, evaluated in double precision from the coefficients
// as they are. A sample rate that is not a positive finite number gives 1, as the pass-through set.
inline double magnitudeAt(const BiquadCoefficients& k, double frequency, double sampleRate) noexcept
{
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return 1.0;
    const auto z1 = std::polar(1.0, -2.0 * 3.14159265358979323846 * frequency / sampleRate);
    const auto z2 = z1 * z1;
    const auto numerator =
        static_cast<double>(k.b0) + static_cast<double>(k.b1) * z1 + static_cast<double>(k.b2) * z2;
    const auto denominator = 1.0 + static_cast<double>(k.a1) * z1 + static_cast<double>(k.a2) * z2;
    return std::abs(numerator / denominator);
}

// One sample through one section (direct form I).
inline float filterSample(const BiquadCoefficients& k, BiquadHistory& h, float x) noexcept
{
    const auto y = ((k.b0 * x + k.b1 * h.x1) + k.b2 * h.x2) - k.a1 * h.y1 - k.a2 * h.y2;
    h.x2 = h.x1;
    h.x1 = x;
    h.y2 = h.y1;
    h.y1 = y;
    return y;
}
} // namespace Halcyra::DspToolbox::Processors
