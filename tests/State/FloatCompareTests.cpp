/*
 * Runs one table of value pairs through approximatelyEqual, for float and for double, with limits
 * taken from each type. The pairs sit on both sides of the tolerance: near zero the smallest
 * normal number decides, elsewhere epsilon scaled by the size of the values.
 */
#include "td_base/FloatCompare.h"

#include <gtest/gtest.h>

#include <limits>

namespace FloatCompareTestsFile
{
namespace
{
template <typename T> struct Case
{
    const char* name;
    T a;
    T b;
    bool expected;
};

template <typename T> void checkCases()
{
    using limits = std::numeric_limits<T>;
    const T inf = limits::infinity();
    const T nan = limits::quiet_NaN();

    // At 1024 neighbouring values lie 1024 epsilons apart, so that pair passes only with a
    // relative tolerance. Equal infinities need care too, since their difference is NaN.
    const Case<T> cases[] = {
        {"identical", T(0.25), T(0.25), true},
        {"zero and negative zero", T(0), -T(0), true},
        {"one epsilon apart at 1", T(1), T(1) + limits::epsilon(), true},
        {"one step apart at 1024", T(1024), T(1024) + T(1024) * limits::epsilon(), true},
        {"two epsilons apart at 1", T(1), T(1) + T(2) * limits::epsilon(), false},
        {"within the smallest normal of zero", T(0), limits::min(), true},
        {"subnormals", limits::denorm_min(), T(3) * limits::denorm_min(), true},
        {"twice the smallest normal from zero", T(0), T(2) * limits::min(), false},
        {"clearly different", T(0.5), T(0.6), false},
        {"opposite signs", T(1), T(-1), false},
        {"equal infinities", inf, inf, true},
        {"opposite infinities", inf, -inf, false},
        {"infinity and the largest finite", inf, limits::max(), false},
        {"NaN and itself", nan, nan, false},
        {"NaN and a number", nan, T(0), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VARO::approximatelyEqual(c.a, c.b), c.expected);
        // The swapped call checks that the result does not depend on argument order.
        EXPECT_EQ(VARO::approximatelyEqual(c.b, c.a), c.expected);
    }
}

TEST(FloatCompareTest, FloatToleranceIsAbsoluteMinOrRelativeEpsilon)
{
    checkCases<float>();
}

TEST(FloatCompareTest, DoubleToleranceIsAbsoluteMinOrRelativeEpsilon)
{
    checkCases<double>();
}
} // namespace
} // namespace FloatCompareTestsFile
