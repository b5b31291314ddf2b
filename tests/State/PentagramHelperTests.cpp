/*
 * Checks the five corner points of a pentagram laid out in the unit square, and the closed path
 * drawn through a list of points. Corners are compared with cosine and sine, paths by their length
 * and by which points they contain.
 */
#include "State/PentagramHelper.h"

#include <gtest/gtest.h>

#include <cmath>

namespace PentagramHelperTestsFile
{
namespace
{
using Point = juce::Point<float>;

TEST(PentagramHelper, CornersFormARegularCounterClockwisePentagramStartingAtTheTop)
{
    std::vector<Point> points{{7.0f, 7.0f}};
    PentagramHelper::getRelativePentagram(points);

    ASSERT_EQ(points.size(), 6u);
    EXPECT_EQ(points[0], Point(7.0f, 7.0f)) << "appends, does not clear";
    EXPECT_EQ(points[1], Point(0.49999997f, 1.0f));

    const auto pi = juce::MathConstants<double>::pi;
    for (int k = 0; k < 5; ++k)
    {
        // k = 0 is 90 degrees, the point (0.5, 1); each further k adds 72 degrees.
        const auto angle = pi / 2 + 2 * pi * k / 5;
        EXPECT_NEAR(points[(size_t)k + 1].x, 0.5 + 0.5 * std::cos(angle), 1e-6) << k;
        EXPECT_NEAR(points[(size_t)k + 1].y, 0.5 + 0.5 * std::sin(angle), 1e-6) << k;
    }
}

TEST(PentagramHelper, PathClosesThroughThePointsInOrder)
{
    EXPECT_TRUE(PentagramHelper::getPath({}).isEmpty());

    const auto& c = PentagramHelper::corners;
    const auto pentagon = PentagramHelper::getPath({c.begin(), c.end()});
    EXPECT_TRUE(pentagon.contains(0.5f, 0.5f));
    EXPECT_FALSE(pentagon.contains(0.05f, 0.1f));
    // Five equal sides include the closing one; a path left open would measure only four.
    EXPECT_NEAR(pentagon.getLength(), 5 * c[0].getDistanceFrom(c[1]), 1e-5);

    // Two points: the line there and back again, with nothing inside.
    const auto segment = PentagramHelper::getPath({c[0], c[2]});
    EXPECT_NEAR(segment.getLength(), 2 * c[0].getDistanceFrom(c[2]), 1e-5);
    EXPECT_FALSE(segment.contains((c[0] + c[2]) / 2.0f + Point(0.01f, 0.0f)));
}
} // namespace
} // namespace PentagramHelperTestsFile
