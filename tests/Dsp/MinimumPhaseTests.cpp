#include "Dsp/MinimumPhase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace MinimumPhaseTestsFile
{
namespace
{
using Complex = std::complex<double>;

// Coefficients of the product of (1 - z q^-1) over the zeros, times the given leading factor.
std::vector<Complex> polynomialFromZeros(const std::vector<Complex>& zeros, Complex leading = 1.0)
{
    std::vector<Complex> p{leading};
    for (const auto z : zeros)
    {
        std::vector<Complex> next(p.size() + 1, 0.0);
        for (std::size_t k = 0; k < p.size(); ++k)
        {
            next[k] += p[k];
            next[k + 1] -= z * p[k];
        }
        p = std::move(next);
    }
    return p;
}

// |sum x[k] e^(-jwk)| at w = 2 pi bin / bins.
double spectrumMagnitude(const std::vector<float>& x, int bin, int bins)
{
    Complex sum{};
    for (std::size_t k = 0; k < x.size(); ++k)
        sum += static_cast<double>(x[k]) * std::polar(1.0, -2.0 * std::numbers::pi * bin * double(k) / bins);
    return std::abs(sum);
}

TEST(MinimumPhase, TransformSizeFollowsTheLengthUpToItsBound)
{
    struct Case
    {
        std::size_t length;
        int order;
    };
    const Case cases[] = {
        {0, 0},
        {1, 3},
        {2, 4},
        {3, 5},
        {5, 6},
        {1024, 13},
        {1025, 14},
        {48000, 19},
        {std::size_t{1} << 19, 22},       // the largest length with the unbounded size
        {(std::size_t{1} << 19) + 1, 22}, // would be 2^23
        {2880000, 22},                    // 15 s at 192 kHz: would be 2^25
        {std::size_t{1} << 22, 22},
        {(std::size_t{1} << 22) + 1, 23}, // never fewer points than samples
        {11596800, 24},                   // 15.1 s at 768 kHz
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutoAlign::transformOrderFor(c.length), c.order) << c.length;
    EXPECT_EQ(AutoAlign::maxTransformOrder, 22);
}

TEST(MinimumPhase, EmptyAndSilentInputs)
{
    EXPECT_TRUE(AutoAlign::minimumPhase({}).empty());

    // Silence has the floor's magnitude, 1e-7, everywhere: an impulse of that height.
    const auto silent = AutoAlign::minimumPhase(std::vector<float>(300, 0.0f));
    ASSERT_EQ(silent.size(), 300u);
    EXPECT_NEAR(silent[0], 1e-7f, 1e-9f);
    for (std::size_t k = 1; k < silent.size(); ++k)
        ASSERT_NEAR(silent[k], 0.0f, 1e-12f) << k;
}

// An impulse anywhere comes back as an impulse at the start: the delay is removed.
TEST(MinimumPhase, ADelayedImpulseComesBackUndelayed)
{
    struct Case
    {
        std::size_t length;
        std::size_t delay;
    };
    const Case cases[] = {{1, 0}, {2, 1}, {5, 4}, {256, 0}, {256, 1}, {256, 17}, {256, 255}, {1000, 613}};

    for (const auto& c : cases)
    {
        std::vector<float> x(c.length, 0.0f);
        x[c.delay] = 1.0f;
        const auto y = AutoAlign::minimumPhase(x);
        ASSERT_EQ(y.size(), c.length);
        EXPECT_NEAR(y[0], 1.0f, 1e-5f) << c.length << ", " << c.delay;
        for (std::size_t k = 1; k < y.size(); ++k)
            ASSERT_NEAR(y[k], 0.0f, 1e-5f) << c.length << ", " << c.delay << " at " << k;
    }
}

// An IR long enough for the bounded transform size still comes back whole.
TEST(MinimumPhase, ALongImpulseUsesTheBoundedSize)
{
    const auto length = (std::size_t{1} << 19) + 1;
    std::vector<float> x(length, 0.0f);
    x.back() = -0.5f;
    const auto y = AutoAlign::minimumPhase(x);
    ASSERT_EQ(y.size(), length);
    EXPECT_NEAR(y[0], 0.5f, 1e-5f);
    float largestRest = 0.0f;
    for (std::size_t k = 1; k < y.size(); ++k)
        largestRest = std::max(largestRest, std::abs(y[k]));
    EXPECT_LT(largestRest, 1e-5f);
}

struct ZerosCase
{
    std::vector<Complex> zeros; // complex zeros stand for a conjugate pair
    std::size_t delay;
    float sign;
};

// FIRs with known zeros: the minimum-phase version has every zero outside the unit circle moved to
// its mirror image inside (z to 1/conj z, scaled by |z| to keep the magnitude), a positive first
// value, and no delay.
TEST(MinimumPhase, ZerosOutsideTheUnitCircleAreMirroredInside)
{
    const auto pair = [](double radius, double angle)
    {
        return std::polar(radius, angle);
    };
    const ZerosCase cases[] = {
        {{0.5}, 0, 1.0f},
        {{2.0}, 0, 1.0f},
        {{-3.0}, 3, -1.0f},
        {{0.5, 2.0}, 0, 1.0f},
        {{0.8, -1.25}, 17, 1.0f},
        {{3.0, -2.0, 0.25}, 5, -1.0f},
        {{pair(1.5, 0.7), pair(0.6, 2.0)}, 0, 1.0f},
        {{pair(1.25, 1.2), -0.5, 4.0}, 30, 1.0f},
    };
    constexpr std::size_t length = 64;

    for (const auto& c : cases)
    {
        std::vector<Complex> zeros, mirrored;
        Complex scale = 1.0;
        for (const auto z : c.zeros)
        {
            const auto members =
                z.imag() != 0.0 ? std::vector<Complex>{z, std::conj(z)} : std::vector<Complex>{z};
            for (const auto m : members)
            {
                zeros.push_back(m);
                if (std::abs(m) > 1.0)
                {
                    mirrored.push_back(1.0 / std::conj(m));
                    scale *= std::abs(m);
                }
                else
                    mirrored.push_back(m);
            }
        }

        const auto input = polynomialFromZeros(zeros, c.sign);
        const auto expected = polynomialFromZeros(mirrored, scale);
        std::vector<float> x(length, 0.0f);
        for (std::size_t k = 0; k < input.size(); ++k)
            x[c.delay + k] = static_cast<float>(input[k].real());

        const auto y = AutoAlign::minimumPhase(x);
        ASSERT_EQ(y.size(), length);
        double size = 0.0;
        for (const auto e : expected)
            size += std::abs(e);
        for (std::size_t k = 0; k < length; ++k)
        {
            const auto e = k < expected.size() ? expected[k].real() : 0.0;
            EXPECT_NEAR(y[k], e, 2e-5 * size) << "zeros case " << (&c - cases) << " at " << k;
        }
    }
}

// A cabinet-like IR (silence, then a decaying noisy tail): the magnitude spectrum is kept, the
// energy is kept, and the energy comes earlier than in the input at every point in time.
TEST(MinimumPhase, KeepsTheMagnitudeAndMovesTheEnergyEarlier)
{
    constexpr std::size_t length = 2048;
    std::mt19937 generator(7);
    std::normal_distribution<float> distribution;
    std::vector<float> x(length, 0.0f);
    for (std::size_t k = 100; k < length; ++k)
        x[k] = 0.5f * distribution(generator) * std::exp(-static_cast<float>(k - 100) / 250.0f);

    const auto y = AutoAlign::minimumPhase(x);
    ASSERT_EQ(y.size(), length);

    constexpr int bins = 512;
    double largest = 0.0;
    std::vector<double> inputMagnitudes;
    for (int bin = 0; bin <= bins / 2; ++bin)
    {
        inputMagnitudes.push_back(spectrumMagnitude(x, bin, bins));
        largest = std::max(largest, inputMagnitudes.back());
    }
    for (int bin = 0; bin <= bins / 2; ++bin)
        EXPECT_NEAR(spectrumMagnitude(y, bin, bins), inputMagnitudes[static_cast<std::size_t>(bin)],
                    1e-3 * largest)
            << "bin " << bin;

    double inputEnergy = 0.0, outputEnergy = 0.0;
    for (std::size_t k = 0; k < length; ++k)
    {
        inputEnergy += double(x[k]) * x[k];
        outputEnergy += double(y[k]) * y[k];
        ASSERT_GE(outputEnergy, inputEnergy * (1.0 - 1e-4)) << "at " << k;
    }
    EXPECT_NEAR(outputEnergy, inputEnergy, 1e-3 * inputEnergy);
}
} // namespace
} // namespace MinimumPhaseTestsFile
