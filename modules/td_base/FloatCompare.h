#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace VARO
{
// Approximate equality used throughout the product: equal within an absolute tolerance of the
// smallest normal value, or within one epsilon relative to the larger magnitude. Infinities and
// NaNs are compared exactly (so a NaN equals nothing, not even itself).
inline bool approximatelyEqual(float a, float b) noexcept
{
    if (!(std::isfinite(a) && std::isfinite(b)))
        return a == b;

    const auto difference = std::abs(a - b);
    return difference <= FLT_MIN || difference <= FLT_EPSILON * std::max(std::abs(a), std::abs(b));
}

inline bool approximatelyEqual(double a, double b) noexcept
{
    if (!(std::isfinite(a) && std::isfinite(b)))
        return a == b;

    const auto difference = std::abs(a - b);
    return difference <= DBL_MIN || difference <= DBL_EPSILON * std::max(std::abs(a), std::abs(b));
}
} // namespace VARO
