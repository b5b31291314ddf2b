/*
 * Checks how the mixer turns a requested marker position into an effective marker and one blend
 * weight per active slot. Each test picks the active slots through the fixture, which also resets
 * the weights to a sentinel, then moves the marker and reads back what was written. Fixed examples
 * pin known numbers. Sweeps over all active sets and random points check general rules instead:
 * the weights sum to 1 and, with two or more slots, average the active corners back to the marker.
 * The geometry for the random points is recomputed separately in double precision.
 */
#include "State/ImpulseState.h"
#include "State/Mixer.h"
#include "State/PentagramHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace MixerTestsFile
{
namespace
{
using Point = juce::Point<float>;

// A weight no calculation produces, so an unwritten slot shows.
constexpr float untouched = 0.777f;

// On an edge the factor of that edge is a difference of nearly equal single-precision numbers; its
// rounding error of about 1e-8 passes through a square root, so the weights of a marker on or next to an
// edge carry errors of up to a few 1e-4 (a far corner may get -0.0001 rather than 0).
constexpr float edgeNoise = 5e-4f;

// Owns one state per slot and the mixer under test, whose active list only holds raw pointers into
// them. The states are declared before the mixer, so they are destroyed after it.
class MixerTest : public ::testing::Test
{
protected:
    // Slot i is stored at position i, which the index lookups in the helpers below rely on. Each
    // slot gets a tree of its own, so no two share properties.
    MixerTest()
    {
        for (int i = 0; i < ImpulseState::numSlots; ++i)
            slots.push_back(
                std::make_unique<ImpulseState>(juce::ValueTree(ImpulseState::ImpulseId), i, nullptr));
    }

    // Fills the active list in the order given and resets the weight of every slot, inactive ones
    // included, so a test can tell which slots the mixer wrote. It must run before the mixer call.
    // The marker is left alone, so it still holds the result of the previous call.
    void activate(const std::vector<int>& indices)
    {
        mixer.activeSlots.clear();
        for (const auto index : indices)
            mixer.activeSlots.push_back(slots[(size_t)index].get());
        for (auto& slot : slots)
            slot->normalisedBlendWeight = untouched;
    }

    float weight(int index) const { return slots[(size_t)index]->normalisedBlendWeight.load(); }

    static Point corner(int index) { return PentagramHelper::corners[(size_t)index]; }

    // Proportion 0 gives the first corner and 1 the second. With 0.25 the point is nearer the
    // first, so a two-slot blend there weighs 0.75 and 0.25.
    static Point between(int from, int to, float proportion)
    {
        return corner(from) + (corner(to) - corner(from)) * proportion;
    }

    std::vector<std::unique_ptr<ImpulseState>> slots;
    Mixer mixer;
};

// One row of the example table: which slots are active, where the marker is asked to go, and what
// must come out.
struct BlendCase
{
    std::string name;
    std::vector<int> active;
    Point requested;
    std::optional<Point> effective; // empty: the requested marker itself
    std::vector<float> weights;     // one per slot index; untouched for slots that must keep their weight
    // Applies to the weights only; the marker is compared with a fixed 1e-4. A value of 0 demands
    // an exact match.
    float tolerance;
};

TEST_F(MixerTest, BlendExamples)
{
    // In a triangle just one set of weights sums to 1 and averages the corners to the marker, so
    // those rows can be checked by hand. In the row clamped onto an edge, the effective marker
    // lies 0.2219 of the way from corner 2 to corner 4, which gives 0.7781 and 0.2219, and 0 for
    // corner 0. One active slot puts the marker at the centre, and none puts it at (-1, -1).
    const BlendCase cases[] = {
        {"all five, centre", {0, 1, 2, 3, 4}, {0.5f, 0.5f}, {}, {0.2f, 0.2f, 0.2f, 0.2f, 0.2f}, 1e-5f},
        {"all five, off centre",
         {0, 1, 2, 3, 4},
         {0.3f, 0.4f},
         {},
         {0.0951f, 0.3191f, 0.3972f, 0.1168f, 0.0718f},
         1e-4f},
        {"triangle 0 2 4",
         {0, 2, 4},
         {0.5f, 0.6f},
         {},
         {0.4211f, untouched, 0.3578f, untouched, 0.2211f},
         1e-4f},
        {"slots 0 to 3, slot 4 keeps its weight",
         {0, 1, 2, 3},
         {0.5f, 0.5f},
         {},
         {0.3618f, 0.1382f, 0.1382f, 0.3618f, untouched},
         1e-4f},
        {"on the top corner", {0, 1, 2, 3, 4}, corner(0), corner(0), {1, 0, 0, 0, 0}, 1e-6f},
        {"on a lower corner", {1, 3, 4}, corner(3), corner(3), {untouched, 0, untouched, 1, 0}, 1e-6f},
        {"midpoint of an edge", {0, 1, 2, 3, 4}, between(1, 2, 0.5f), {}, {0, 0.5f, 0.5f, 0, 0}, 1e-5f},
        {"midpoint of the closing edge",
         {0, 2, 4},
         between(4, 0, 0.5f),
         {},
         {0.5f, untouched, 0, untouched, 0.5f},
         1e-5f},
        {"below the triangle, clamped onto an edge",
         {0, 2, 4},
         {0.5f, 0.05f},
         Point(0.3768f, 0.2195f),
         {0, untouched, 0.7781f, untouched, 0.2219f},
         edgeNoise},
        {"beyond a corner, clamped onto it",
         {0, 2, 4},
         {0.1f, 0.1f},
         corner(2),
         {0, untouched, 1, untouched, 0},
         1e-6f},
        {"two slots, beyond a corner",
         {0, 2},
         {0.9f, 0.9f},
         corner(0),
         {1, untouched, 0, untouched, untouched},
         1e-6f},
        {"two slots, quarter point",
         {0, 2},
         between(0, 2, 0.25f),
         between(0, 2, 0.25f),
         {0.75f, untouched, 0.25f, untouched, untouched},
         1e-5f},
        {"one slot",
         {3},
         {0.1f, 0.9f},
         Point(0.5f, 0.5f),
         {untouched, untouched, untouched, 1, untouched},
         0},
        {"no slot",
         {},
         {0.3f, 0.3f},
         Point(-1, -1),
         {untouched, untouched, untouched, untouched, untouched},
         0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All rows share one mixer, so the marker of the previous row is still in place here and
        // must not influence the result.
        activate(c.active);
        mixer.updateMarker(c.requested);

        const auto effective = c.effective.value_or(c.requested);
        EXPECT_NEAR(mixer.marker.x, effective.x, 1e-4f);
        EXPECT_NEAR(mixer.marker.y, effective.y, 1e-4f);

        float sum = 0;
        for (int i = 0; i < ImpulseState::numSlots; ++i)
        {
            // An exact comparison is right here: the table holds the very same constant, and a
            // slot that takes no part must not be written at all.
            if (c.weights[(size_t)i] == untouched)
            {
                EXPECT_EQ(weight(i), untouched) << "slot " << i;
                continue;
            }
            EXPECT_NEAR(weight(i), c.weights[(size_t)i], c.tolerance) << "slot " << i;
            sum += weight(i);
        }
        // Without active slots nothing is added up and the sum stays 0, so the rule does not
        // apply.
        if (!c.active.empty())
            EXPECT_NEAR(sum, 1.0f, 1e-6f);
    }
}

// The same request is made twice with different active sets. The triangle lifts the marker to
// about (0.3768, 0.2195). With all five slots the result must come from the request again: (0.5,
// 0.05) is below the bottom edge and moves straight up to y = 0.09549. Starting from the earlier
// clamped marker would give a different x.
TEST_F(MixerTest, ReturningSlotsRestoreTheClampedRequest)
{
    activate({0, 2, 4});
    mixer.updateMarker({0.5f, 0.05f});
    EXPECT_GT(mixer.marker.y, 0.2f);

    activate({0, 1, 2, 3, 4});
    mixer.updateMarker({0.5f, 0.05f});
    EXPECT_NEAR(mixer.marker.x, 0.5f, 1e-6f);
    EXPECT_NEAR(mixer.marker.y, 0.09549f, 1e-5f);
}

// An empty entry gives no corner, so it must not shift the remaining weights onto the wrong slots.
TEST_F(MixerTest, EmptyEntriesTakeNoPartInTheBlend)
{
    activate({0, 2, 4});
    // Must follow activate, which clears the list. The null sits between slots 0 and 2, and the
    // expected weights are those of the plain triangle row in the example table.
    mixer.activeSlots.insert(mixer.activeSlots.begin() + 1, nullptr);
    mixer.updateMarker({0.5f, 0.6f});

    EXPECT_NEAR(weight(0), 0.4211f, 1e-4f);
    EXPECT_NEAR(weight(2), 0.3578f, 1e-4f);
    EXPECT_NEAR(weight(4), 0.2211f, 1e-4f);
    EXPECT_EQ(weight(1), untouched);
}

// The weights become the audio engines' gains: they stay finite whatever the marker.
TEST_F(MixerTest, NonFiniteMarkersNeverReachTheWeights)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One bad coordinate is enough to discard the whole request: {nan, 0.5} must not keep its
    // valid y.
    const Point requests[] = {{nan, 0.5f}, {0.5f, nan}, {inf, inf}, {-inf, 0.2f}};

    for (const auto& active :
         {std::vector<int>{0, 2}, std::vector<int>{0, 2, 4}, std::vector<int>{0, 1, 2, 3, 4}})
    {
        for (const auto requested : requests)
        {
            SCOPED_TRACE(testing::Message()
                         << active.size() << " slots, " << requested.x << ", " << requested.y);
            activate(active);
            mixer.updateMarker(requested);

            // The fallback is the mean of the active corners, so it depends on the active set and
            // is the centre only when the corners balance around it.
            Point mean;
            for (const auto index : active)
                mean += corner(index);
            mean /= (float)active.size();
            EXPECT_NEAR(mixer.marker.x, mean.x, 1e-6f);
            EXPECT_NEAR(mixer.marker.y, mean.y, 1e-6f);

            float sum = 0;
            for (const auto index : active)
            {
                EXPECT_TRUE(std::isfinite(weight(index)));
                // The mean lies strictly between the corners, so no weight may be zero. The
                // sentinel is itself finite and positive; the sum below is what exposes unwritten
                // slots, as two of them would give 1.554.
                EXPECT_GT(weight(index), 0.0f);
                sum += weight(index);
            }
            EXPECT_NEAR(sum, 1.0f, 1e-6f);
        }
    }
}

// When the active set changes, calcMix runs before the request is clamped afresh, with the marker
// of the old set: the audio thread may pick up those weights, so they must already be proper gains.
TEST_F(MixerTest, WeightsForAChangedActiveSetStayProperGainsBeforeTheMarkerMoves)
{
    // (-1, -1) is what an empty set leaves behind and (0.5, 0.5) what a single slot leaves. The
    // others are a marker exactly on a corner, one outside the pentagon, and one that is not a
    // number.
    const Point staleMarkers[] = {{-1, -1}, {0.5f, 0.5f}, corner(0), {0.2f, 0.95f}, {std::nanf(""), 0.5f}};

    // Bit i stands for slot i, so 1 to 31 covers every non-empty set; 21 is binary 10101 and
    // selects slots 0, 2 and 4.
    for (int mask = 1; mask < 32; ++mask)
    {
        std::vector<int> active;
        for (int i = 0; i < ImpulseState::numSlots; ++i)
            if ((mask & (1 << i)) != 0)
                active.push_back(i);

        for (const auto stale : staleMarkers)
        {
            SCOPED_TRACE(testing::Message() << "mask " << mask << " after " << stale.x << ", " << stale.y);
            activate(active);
            // Written directly instead of through updateMarker, so that calcMix meets a marker
            // that was never clamped to the current set.
            mixer.marker = stale;
            mixer.calcMix();

            Point reproduced;
            float sum = 0;
            for (const auto index : active)
            {
                ASSERT_GE(weight(index), -edgeNoise);
                ASSERT_LE(weight(index), 1.0f + edgeNoise);
                reproduced += corner(index) * weight(index);
                sum += weight(index);
            }
            ASSERT_NEAR(sum, 1.0f, 1e-5f);
            // A single slot has weight 1, which reproduces its corner and not the marker. For
            // larger sets the comparison also requires calcMix to correct the marker it stores:
            // weights between 0 and 1 could never average to (-1, -1).
            if (active.size() >= 2)
            {
                ASSERT_NEAR(reproduced.x, mixer.marker.x, edgeNoise);
                ASSERT_NEAR(reproduced.y, mixer.marker.y, edgeNoise);
            }
        }
    }
}

// Reference geometry in double precision, independent of the code under test.
struct Reference
{
    // Positive when b points counter-clockwise from a, which puts the inside of a
    // counter-clockwise polygon on the positive side of each edge.
    static double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

    // Smallest signed distance of p from the edges of the counter-clockwise polygon: positive inside.
    static double insideMargin(const std::vector<Point>& polygon, Point p)
    {
        double margin = std::numeric_limits<double>::max();
        for (size_t i = 0; i < polygon.size(); ++i)
        {
            const auto a = polygon[i], b = polygon[(i + 1) % polygon.size()];
            const double ex = b.x - a.x, ey = b.y - a.y;
            // Dividing the cross product by the edge length turns it into a distance to the line
            // through the edge. Neighbouring corners must differ, or the length is zero. With two
            // corners the edges run in opposite directions, so the margin is never positive.
            margin = std::min(margin, cross(ex, ey, p.x - a.x, p.y - a.y) / std::hypot(ex, ey));
        }
        return margin;
    }

    // Distance from p to the nearest point of any edge, whether p is inside or outside. Two
    // corners work as well: the same segment is then visited once in each direction.
    static double distanceToOutline(const std::vector<Point>& polygon, Point p)
    {
        double best = std::numeric_limits<double>::max();
        for (size_t i = 0; i < polygon.size(); ++i)
        {
            const auto a = polygon[i], b = polygon[(i + 1) % polygon.size()];
            const double ex = b.x - a.x, ey = b.y - a.y;
            // Position of the projection of p along the edge, 0 at a and 1 at b. The clamp makes
            // the end corner the nearest point when the projection falls beyond it.
            const double t =
                std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
            best = std::min(best, std::hypot(a.x + t * ex - p.x, a.y + t * ey - p.y));
        }
        return best;
    }
};

TEST_F(MixerTest, RandomMarkersAndActiveSetsGiveAConsistentBlend)
{
    // The fixed seed repeats the same sequence on every run, so a failing iteration can be
    // reproduced.
    juce::Random random(20240611);

    for (int iteration = 0; iteration < 4000; ++iteration)
    {
        std::vector<int> active;
        // nextInt(31) returns 0 to 30, so adding 1 never yields an empty set.
        const auto mask = 1 + random.nextInt(31);
        for (int i = 0; i < ImpulseState::numSlots; ++i)
            if ((mask & (1 << i)) != 0)
                active.push_back(i);

        // Each coordinate runs from -0.25 to just under 1.25, so many requests fall outside the
        // polygon and need clamping.
        const Point requested(random.nextFloat() * 1.5f - 0.25f, random.nextFloat() * 1.5f - 0.25f);
        SCOPED_TRACE(testing::Message() << "mask " << mask << " at " << requested.x << ", " << requested.y);

        activate(active);
        mixer.updateMarker(requested);

        std::vector<Point> polygon;
        Point reproduced;
        float sum = 0;
        for (int i = 0; i < ImpulseState::numSlots; ++i)
        {
            if ((mask & (1 << i)) == 0)
            {
                ASSERT_EQ(weight(i), untouched);
                continue;
            }
            ASSERT_GE(weight(i), -edgeNoise);
            // Slots are visited in ascending order, which gives the counter-clockwise polygon that
            // insideMargin needs.
            polygon.push_back(corner(i));
            reproduced += corner(i) * weight(i);
            sum += weight(i);
        }
        ASSERT_NEAR(sum, 1.0f, 1e-5f);

        // The polygon checks below need at least one edge, so a single slot ends here.
        if (polygon.size() == 1)
        {
            ASSERT_EQ(mixer.marker, Point(0.5f, 0.5f));
            continue;
        }

        ASSERT_NEAR(reproduced.x, mixer.marker.x, edgeNoise);
        ASSERT_NEAR(reproduced.y, mixer.marker.y, edgeNoise);

        // The effective marker lies inside or on the active polygon (on the segment for two slots) ...
        const auto onOutline = Reference::distanceToOutline(polygon, mixer.marker) < 1e-5;
        // A segment has no interior, so for two slots only the distance to the outline can decide.
        if (polygon.size() == 2)
            ASSERT_TRUE(onOutline);
        else
            ASSERT_TRUE(onOutline || Reference::insideMargin(polygon, mixer.marker) > 0.0);

        // ... and away from the outline every active slot is heard.
        if (polygon.size() >= 3 && Reference::insideMargin(polygon, mixer.marker) > 1e-3)
            for (int i = 0; i < ImpulseState::numSlots; ++i)
                if ((mask & (1 << i)) != 0)
                    ASSERT_GT(weight(i), 0.0f) << "slot " << i;

        // ... is the request itself when that lies clearly inside, and otherwise the outline point nearest to
        // it.
        if (polygon.size() >= 3 && Reference::insideMargin(polygon, requested) > 1e-5)
            ASSERT_EQ(mixer.marker, requested);
        else
            ASSERT_NEAR(mixer.marker.getDistanceFrom(requested),
                        Reference::distanceToOutline(polygon, requested), 1e-5);
    }
}
} // namespace
} // namespace MixerTestsFile
