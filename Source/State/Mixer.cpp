#include "State/Mixer.h"

#include "State/Barycentric.h"
#include "State/ImpulseState.h"
#include "State/PentagramHelper.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
bool hasCorner(const ImpulseState* slot) noexcept
{
    if (slot == nullptr)
        return false;

    jassert(slot->getIndex() >= 0 && slot->getIndex() < (int)PentagramHelper::corners.size());
    return true;
}

bool isFinite(juce::Point<float> point) noexcept
{
    return std::isfinite(point.x) && std::isfinite(point.y);
}

// The point of the closed outline through the corners that is nearest to target. The edges are visited
// in path order, the closing edge last, and a later edge wins only when strictly nearer, as
// juce::Path::getNearestPoint does for a path of straight lines.
juce::Point<float> nearestPointOnOutline(const std::vector<juce::Point<float>>& corners,
                                         juce::Point<float> target)
{
    auto best = corners.front();
    auto bestDistance = std::numeric_limits<float>::max();

    for (size_t i = 0; i < corners.size(); ++i)
    {
        const auto start = corners[i];
        const auto end = corners[(i + 1) % corners.size()];
        const auto delta = end - start;
        const auto lengthSquared = delta.x * delta.x + delta.y * delta.y;

        juce::Point<float> candidate;
        float distance;
        bool onEdge = false;

        if (lengthSquared > 0.0f)
        {
            const auto proportion =
                ((target.x - start.x) * delta.x + (target.y - start.y) * delta.y) / (double)lengthSquared;

            if (proportion >= 0.0 && proportion <= 1.0)
            {
                candidate = start + delta * proportion;
                distance = target.getDistanceFrom(candidate);
                onEdge = true;
            }
        }

        if (!onEdge)
        {
            const auto fromStart = target.getDistanceFrom(start);
            const auto fromEnd = target.getDistanceFrom(end);
            candidate = fromStart < fromEnd ? start : end;
            distance = std::min(fromStart, fromEnd);
        }

        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = candidate;
        }
    }

    return best;
}

juce::Point<float> meanOf(const std::vector<juce::Point<float>>& points)
{
    juce::Point<float> sum;
    for (const auto& point : points)
        sum += point;
    return sum / (float)points.size();
}

// The effective marker for a request: the request itself when the polygon of the active corners
// contains it, else (-1, -1) with no corner, (0.5, 0.5) with one, and otherwise the nearest point of the
// outline. A non-finite request has no nearest point and gives the mean of the corners.
juce::Point<float> clampIntoPolygon(const std::vector<juce::Point<float>>& points,
                                    juce::Point<float> requested)
{
    if (PentagramHelper::getPath(points).contains(requested))
        return requested;
    if (points.empty())
        return {-1.0f, -1.0f};
    if (points.size() == 1)
        return {0.5f, 0.5f};
    if (!isFinite(requested))
        return meanOf(points);
    return nearestPointOnOutline(points, requested);
}

void storeWeights(const std::vector<ImpulseState*>& activeSlots,
                  const std::vector<juce::Point<float>>& points, juce::Point<float> marker)
{
    const auto n = points.size();
    if (n == 0)
        return;

    std::vector<float> weights;
    if (n == 1)
    {
        weights = {1.0f};
    }
    else if (n == 2)
    {
        const auto d0 = marker.getDistanceFrom(points[0]);
        const auto d1 = marker.getDistanceFrom(points[1]);
        weights = {d1 / (d0 + d1), d0 / (d0 + d1)};
    }
    else
    {
        weights = Barycentric::meanValueCoordinates(points, marker);
    }

    float sum = 0.0f;
    for (const auto weight : weights)
        sum += weight;

    const auto reciprocal = 1.0f / sum;
    for (auto& weight : weights)
        weight *= reciprocal;

    size_t next = 0;
    for (auto* slot : activeSlots)
        if (hasCorner(slot))
            slot->normalisedBlendWeight.exchange(weights[next++]);
}
} // namespace

std::vector<juce::Point<float>> Mixer::getRelativePoints() const
{
    std::vector<juce::Point<float>> points;
    points.reserve(activeSlots.size());
    for (const auto* slot : activeSlots)
        if (hasCorner(slot))
            points.push_back(PentagramHelper::corners[(size_t)slot->getIndex()]);
    return points;
}

void Mixer::updateMarker(juce::Point<float> requested)
{
    const auto points = getRelativePoints();
    marker = clampIntoPolygon(points, requested);
    storeWeights(activeSlots, points, marker);
}

void Mixer::calcMix()
{
    // After the active set changed, marker may still lie outside the new polygon, where the mean value
    // coordinates turn into negative gains or gains far above 1; bring it inside first.
    const auto points = getRelativePoints();
    marker = clampIntoPolygon(points, marker);
    storeWeights(activeSlots, points, marker);
}
