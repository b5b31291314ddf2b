/*
 * Compares the toolbox's single-precision sincos, sqrt and exp with the standard library over
 * dense sweeps of arguments, then pins down their results for zero, negative, huge, infinite and
 * NaN input. The error limits are part of what is tested, and they differ between the range a
 * function is mainly used in and the rest.
 */
#include "halcyra_dsptoolbox/Math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace MathTestsFile
{
namespace
{
namespace Math = Halcyra::DspToolbox::Math;

constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
constexpr auto inf = std::numeric_limits<float>::infinity();

// Distance in units in the last place between two positive finite floats.
std::int64_t ulpsBetween(float a, float b)
{
    // The bit patterns of positive floats, read as integers, rise in step with their values, so
    // neighbouring floats differ by 1. Widening to 64 bits keeps the subtraction from overflowing.
    return std::abs(static_cast<std::int64_t>(std::bit_cast<std::int32_t>(a)) -
                    static_cast<std::int64_t>(std::bit_cast<std::int32_t>(b)));
}

TEST(DspMath, SinCosStayWithinTheirBoundOnZeroToPi)
{
    for (int i = 0; i <= 20000; ++i)
    {
        // The reference is computed from the rounded float, so the error of rounding x itself is
        // not counted against the function.
        const auto x = static_cast<float>(std::numbers::pi * i / 20000.0);
        const auto [s, c] = Math::sincos(x);
        ASSERT_NEAR(s, std::sin(static_cast<double>(x)), 2.5e-7) << x;
        ASSERT_NEAR(c, std::cos(static_cast<double>(x)), 2.5e-7) << x;
    }

    // The sine of zero has to be exact, while the cosine only has to lie within the bound.
    const auto [s0, c0] = Math::sincos(0.0f);
    EXPECT_EQ(s0, 0.0f);
    EXPECT_NEAR(c0, 1.0f, 2.5e-7f);
}

// Arguments outside [0, pi] are reduced by whole turns first.
TEST(DspMath, SinCosReduceOtherArguments)
{
    for (int i = -4000; i <= 4000; ++i)
    {
        // Covers two whole turns in each direction, from -4 pi to 4 pi. The limit is eight times
        // wider than on [0, pi].
        const auto x = static_cast<float>(4.0 * std::numbers::pi * i / 4000.0);
        const auto [s, c] = Math::sincos(x);
        ASSERT_NEAR(s, std::sin(static_cast<double>(x)), 2e-6) << x;
        ASSERT_NEAR(c, std::cos(static_cast<double>(x)), 2e-6) << x;
    }

    for (const auto x : {nan, inf, -inf})
    {
        const auto [s, c] = Math::sincos(x);
        EXPECT_TRUE(std::isnan(s) && std::isnan(c)) << x;
    }
}

TEST(DspMath, SqrtIsWithinTwoUlpsAndHandlesItsSpecialValues)
{
    for (int i = 0; i <= 50000; ++i)
    {
        // Steps geometrically from 0.01 to 100, so every power of two in between gets its share of
        // samples.
        const auto x = static_cast<float>(0.01 * std::pow(10000.0, i / 50000.0));
        ASSERT_LE(ulpsBetween(Math::sqrt(x), std::sqrt(x)), 2) << x;
    }
    EXPECT_EQ(Math::sqrt(4.0f), 2.0f);

    // Far outside the swept range only the relative error is limited, to one part in a million.
    for (const auto x : {1e-30f, 1e-12f, 3e12f, 1e30f, 3e38f})
        EXPECT_NEAR(Math::sqrt(x) / std::sqrt(x), 1.0f, 1e-6f) << x;

    EXPECT_TRUE(std::isnan(Math::sqrt(nan)));
    EXPECT_EQ(Math::sqrt(0.0f), 0.0f);
    // Negative input, minus infinity included, gives 0 here, where std::sqrt would give NaN.
    EXPECT_EQ(Math::sqrt(-1.0f), 0.0f);
    EXPECT_EQ(Math::sqrt(-inf), 0.0f);
    EXPECT_EQ(Math::sqrt(inf), inf);
}

// The equaliser's use: A = exp(g * 0.057564627) = 10^(g / 40) for gains of -24 to 24 dB.
TEST(DspMath, ExpGivesTheShelfAndBellAmplitudes)
{
    for (int i = -2400; i <= 2400; ++i)
    {
        // Gains in steps of 0.01 dB. At 24 dB the argument is about 1.3816 and the result about
        // 3.981, which is 10^0.6.
        const auto g = static_cast<float>(i) / 100.0f;
        const auto expected = static_cast<float>(std::pow(10.0, static_cast<double>(g) / 40.0));
        ASSERT_LE(ulpsBetween(Math::exp(g * 0.057564627f), expected), 3) << g;
    }
    EXPECT_EQ(Math::exp(0.0f), 1.0f);
}

TEST(DspMath, ExpCoversItsWholeRange)
{
    // The reduction by whole multiples of ln 2 is single precision too, so the error grows with |x|.
    for (int i = -850; i <= 880; ++i) // results below e^-85 lose precision as denormals
    {
        const auto x = static_cast<float>(i) / 10.0f;
        const auto expected = std::exp(static_cast<double>(x));
        // Dividing by the expected value makes the limit relative, which is needed because the
        // results run from about 1e-37 to 1e38.
        ASSERT_NEAR(Math::exp(x) / expected, 1.0, 6e-6) << x;
    }

    EXPECT_TRUE(std::isnan(Math::exp(nan)));
    // Results are still finite at 88.0, where the sweep ends, and must be infinite by 88.5. At the
    // other end, -88.5 has to give exactly zero.
    EXPECT_EQ(Math::exp(88.5f), inf);
    EXPECT_EQ(Math::exp(inf), inf);
    EXPECT_EQ(Math::exp(-88.5f), 0.0f);
    EXPECT_EQ(Math::exp(-inf), 0.0f);
}
} // namespace
} // namespace MathTestsFile
