/*
 * Weighs each polygon corner by how the point sees it. Offsets and distances from the point feed
 * per-edge and per-corner terms. Those give each corner a size and, separately, a sign, and the
 * signed sizes are finally divided by their sum.
 */
#include "State/Barycentric.h"

#include <cmath>

namespace Barycentric
{
namespace
{
float cross(juce::Point<float> a, juce::Point<float> b) noexcept
{
    return a.x * b.y - a.y * b.x;
}

float dot(juce::Point<float> a, juce::Point<float> b) noexcept
{
    return a.x * b.x + a.y * b.y;
}
} // namespace

std::vector<float> meanValueCoordinates(const std::vector<juce::Point<float>>& polygon, juce::Point<float> p)
{
    const auto n = polygon.size();
    if (n < 3)
        return {};

    const auto next = [n](size_t i)
    {
        return (i + 1) % n;
    };
    const auto previous = [n](size_t i)
    {
        // Adding n first keeps the unsigned index from wrapping below zero: with n = 5, corner 0
        // gives 4.
        return (i + n - 1) % n;
    };

    std::vector<juce::Point<float>> s(n);
    std::vector<float> r(n);
    for (size_t i = 0; i < n; ++i)
    {
        s[i] = polygon[i] - p;
        r[i] = std::sqrt(s[i].x * s[i].x + s[i].y * s[i].y);
    }

    // areaOfEdge[i]: signed area of the triangle p, V_i, V_i+1.
    // areaAround[i]: signed area spanned by the neighbours of V_i, seen from p.
    // edgeFactor[i]: r_i r_i+1 + s_i . s_i+1, which is zero when p lies on the edge (i, i+1).
    std::vector<float> areaOfEdge(n), areaAround(n), edgeFactor(n);
    for (size_t i = 0; i < n; ++i)
    {
        areaOfEdge[i] = cross(s[i], s[next(i)]) / 2.0f;
        areaAround[i] = cross(s[previous(i)], s[next(i)]) / 2.0f;
        edgeFactor[i] = r[i] * r[next(i)] + dot(s[i], s[next(i)]);
    }

    std::vector<float> u(n);
    float sum = 0.0f;
    for (size_t j = 0; j < n; ++j)
    {
        const auto before = previous(j);
        const auto after = next(j);

        auto t = r[before] * r[after] - dot(s[before], s[after]);
        for (size_t i = 0; i < n; ++i)
            if (i != before && i != j)
                t *= edgeFactor[i];

        float sign;
        const auto a0 = areaOfEdge[before];
        const auto a1 = areaOfEdge[j];
        const auto b = areaAround[j];
        // At the centre of a unit square both edge areas are 0.25 and b is 0; this case gives 1
        // where b alone would give 0.
        if (a0 > 0.0f && a1 > 0.0f && b <= 0.0f)
            sign = 1.0f;
        else if (a0 < 0.0f && a1 < 0.0f && b >= 0.0f)
            sign = -1.0f;
        else if (b > 0.0f)
            sign = 1.0f;
        else if (b < 0.0f)
            sign = -1.0f;
        else
            sign = 0.0f;

        u[j] = sign * std::sqrt(std::abs(t));
        sum += u[j];
    }

    // The sum may be negative: midway along the unit square's edge from (0, 0) to (1, 0) both end
    // corners have sign -1, and the division makes each 0.5.
    const auto reciprocal = 1.0f / sum;
    for (auto& weight : u)
        weight *= reciprocal;
    return u;
}
} // namespace Barycentric
