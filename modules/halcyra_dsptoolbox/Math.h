#pragma once

#include <cmath>
#include <limits>
#include <utility>

// Single-precision math of our own for coefficient computation. The results are the same on every
// platform and compiler, whatever the standard library does: every operation is a plain float
// multiply, add or divide in a fixed order.
namespace Halcyra::DspToolbox::Math
{
namespace detail
{
inline constexpr float twoPi = 6.2831855f;
inline constexpr float pi = 3.1415927f;
inline constexpr float halfPi = 1.5707964f;
inline constexpr float ln2 = 0.6931472f;
inline constexpr float relativeEpsilon = 1.1920929e-7f; // 2^-23

// floor(x) for finite x, without converting to an integer type (so it cannot overflow).
inline float floorOf(float x) noexcept
{
    const auto truncated = std::trunc(x);
    return x < truncated ? truncated - 1.0f : truncated;
}

// Taylor series of sin on an argument already folded into [-pi/2, pi/2].
inline float sinSeries(float x) noexcept
{
    constexpr float divisors[] = {6.0f,   20.0f,  42.0f,  72.0f,  110.0f, 156.0f, 210.0f,
                                  272.0f, 342.0f, 420.0f, 506.0f, 600.0f, 702.0f, 812.0f};
    const auto minusXSquared = -(x * x);

    auto term = x;
    auto sum = x;
    for (const auto divisor : divisors)
    {
        term = term * minusXSquared / divisor;
        sum += term;
        if (std::abs(term) < std::abs(sum) * relativeEpsilon)
            break;
    }
    return sum;
}

// Folds an argument in [-pi, pi] into [-pi/2, pi/2] with the same sine.
inline float foldForSine(float x) noexcept
{
    if (x > halfPi)
        return pi - x;
    if (x < -halfPi)
        return -pi - x;
    return x;
}
} // namespace detail

// (sin x, cos x). Absolute error below 2.5e-7 on [0, pi]. Non-finite arguments give NaN.
inline std::pair<float, float> sincos(float x) noexcept
{
    using namespace detail;

    if (!std::isfinite(x))
    {
        const auto nan = std::numeric_limits<float>::quiet_NaN();
        return {nan, nan};
    }

    x = x - floorOf(x / twoPi) * twoPi;
    if (x > pi)
        x -= twoPi;
    else if (x < -pi)
        x += twoPi;

    auto shifted = x + halfPi;
    if (shifted > pi)
        shifted -= twoPi;

    return {sinSeries(foldForSine(x)), sinSeries(foldForSine(shifted))};
}

// Square root by Heron's iteration; within 2 ulp for arguments between 0.01 and 100.
// NaN gives NaN, x <= 0 gives 0, +inf gives +inf.
inline float sqrt(float x) noexcept
{
    if (std::isnan(x))
        return x;
    if (x <= 0.0f)
        return 0.0f;
    if (std::isinf(x))
        return x;

    auto scale = 1.0f;
    while (x > 1e10f)
    {
        x *= 0.25f;
        scale *= 2.0f;
    }
    while (x > 0.0f && x < 1e-10f)
    {
        x *= 4.0f;
        scale *= 0.5f;
    }

    auto current = x * 0.5f;
    for (int step = 0; step < 20; ++step)
    {
        const auto next = (x / current + current) * 0.5f;
        if (std::abs(next - current) < detail::relativeEpsilon * current)
            return current * scale;
        current = next;
    }
    return current * scale;
}

// e^x; within 3 ulp of 10^(g/40) for exp(g * 0.057564627) with g in [-24, 24].
// NaN gives NaN, x > 88 gives +inf, x < -88 gives 0.
inline float exp(float x) noexcept
{
    using namespace detail;

    if (std::isnan(x))
        return x;
    if (x > 88.0f)
        return std::numeric_limits<float>::infinity();
    if (x < -88.0f)
        return 0.0f;

    const auto n = floorOf(x / ln2 + 0.5f);
    const auto r = x - n * ln2;

    auto term = 1.0f;
    auto sum = 1.0f;
    for (int i = 1; i < 24; ++i)
    {
        term = term * r / static_cast<float>(i);
        sum += term;
        if (std::abs(term) < std::abs(sum) * relativeEpsilon)
            break;
    }

    auto exponent = static_cast<int>(n); // |n| <= 127 here
    for (; exponent > 0; --exponent)
        sum *= 2.0f;
    for (; exponent < 0; ++exponent)
        sum *= 0.5f;
    return sum;
}
} // namespace Halcyra::DspToolbox::Math
