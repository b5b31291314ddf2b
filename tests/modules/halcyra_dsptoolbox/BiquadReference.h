/*
 * Supplies the reference side of the filter tests. One path goes from a filter's settings through
 * its coefficients to the gain at one frequency; the other takes a recorded impulse response to
 * the gain at the same frequency, so a test can compare the two. All of it is stateless and
 * computed in double precision, which keeps its rounding error well below that of single-precision
 * filters.
 */
#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

// Textbook second-order responses in double precision (Audio EQ Cookbook), for checking filters
// against: the coefficients, |H(e^jw)| from them, and the spectrum of a measured impulse response.
namespace BiquadReference
{
// The equaliser tests convert the filter's own type to this one by its integer value, so the order
// here must match that enum; a new type needs the same position in both.
enum Type
{
    LowPass,
    HighPass,
    BandPass,
    Peak,
    LowShelf,
    HighShelf,
    Notch,
    AllPass,
    LowShelfSlope,
    HighShelfSlope
};

struct Coefficients
{
    // These are not normalised: a0 is usually not 1, and magnitude() divides by the whole
    // denominator. The coefficients are filled in by position, so their order matters.
    double b0, b1, b2, a0, a1, a2;
};

// For the two slope types q carries the shelf slope instead of a Q. It must not be zero, because
// both forms of alpha divide by it.
inline Coefficients cookbook(Type type, double f0, double q, double gainDb, double fs)
{
    const auto w0 = 2.0 * std::numbers::pi * f0 / fs;
    const auto cw = std::cos(w0);
    const auto sw = std::sin(w0);
    // The square root of the linear gain: 12 dB gives about 1.995, and a peak reaches A * A, about
    // 3.98, at its centre.
    const auto A = std::pow(10.0, gainDb / 40.0);
    auto alpha = sw / (2.0 * q);
    // At a slope of 1 the first term under the root vanishes and alpha is sw / 2 * sqrt(2),
    // whatever the gain.
    if (type == LowShelfSlope || type == HighShelfSlope)
        alpha = sw / 2.0 * std::sqrt((A + 1.0 / A) * (1.0 / q - 1.0) + 2.0);
    const auto s = 2.0 * std::sqrt(A) * alpha;

    switch (type)
    {
        case LowPass:
            return {(1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + alpha, -2 * cw, 1 - alpha};
        case HighPass:
            return {(1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + alpha, -2 * cw, 1 - alpha};
        case BandPass:
            return {alpha, 0, -alpha, 1 + alpha, -2 * cw, 1 - alpha};
        case Peak:
            return {1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A};
        case LowShelf:
        case LowShelfSlope:
            return {A * ((A + 1) - (A - 1) * cw + s), 2 * A * ((A - 1) - (A + 1) * cw),
                    A * ((A + 1) - (A - 1) * cw - s), (A + 1) + (A - 1) * cw + s,
                    -2 * ((A - 1) + (A + 1) * cw),    (A + 1) + (A - 1) * cw - s};
        case HighShelf:
        case HighShelfSlope:
            return {A * ((A + 1) + (A - 1) * cw + s), -2 * A * ((A - 1) + (A + 1) * cw),
                    A * ((A + 1) + (A - 1) * cw - s), (A + 1) - (A - 1) * cw + s,
                    2 * ((A - 1) - (A + 1) * cw),     (A + 1) - (A - 1) * cw - s};
        case Notch:
            return {1, -2 * cw, 1, 1 + alpha, -2 * cw, 1 - alpha};
        case AllPass:
            return {1 - alpha, -2 * cw, 1 + alpha, 1 + alpha, -2 * cw, 1 - alpha};
    }
    // Reached for a value outside the enum, and gives a filter that passes the signal unchanged.
    return {1, 0, 0, 1, 0, 0};
}

// |H(e^jw)| at frequency f.
inline double magnitude(const Coefficients& k, double f, double fs)
{
    // This is z^-1 on the unit circle, with the minus sign of the delay already in the angle; z2
    // is a delay of two samples.
    const auto z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
    const auto z2 = z1 * z1;
    return std::abs((k.b0 + k.b1 * z1 + k.b2 * z2) / (k.a0 + k.a1 * z1 + k.a2 * z2));
}

inline double magnitude(Type type, double f0, double q, double gainDb, double fs, double f)
{
    return magnitude(cookbook(type, f0, q, gainDb, fs), f, fs);
}

// |sum h[k] e^(-jwk)| at frequency f: the response of a filter measured by its impulse response.
inline double spectrumMagnitude(const std::vector<float>& h, double f, double fs)
{
    const auto step = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
    // The rotor holds e^(-jwk) and advances by one multiplication per sample, which avoids a sine
    // and cosine each time. Rounding slowly changes its length, so it is scaled back to 1 after
    // every 1024 samples.
    std::complex<double> sum{}, rotor{1.0, 0.0};
    for (std::size_t k = 0; k < h.size(); ++k)
    {
        sum += static_cast<double>(h[k]) * rotor;
        rotor *= step;
        if ((k & 1023) == 1023)
            rotor /= std::abs(rotor); // keep the rotor on the unit circle
    }
    return std::abs(sum);
}
} // namespace BiquadReference
