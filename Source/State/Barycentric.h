#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Generalised barycentric coordinates over a polygon.
namespace Barycentric
{
// Mean value coordinates of p with respect to the polygon through the given corners (at least three,
// counter-clockwise), one weight per corner in the same order, normalised to sum to 1. Computed in
// single precision in a square-root product form that never divides by the distances to the corners,
// so a point on a corner gets exactly that corner's weight and a point on an edge only the edge's two
// corners; there the edge's factor is a difference of nearly equal numbers, whose rounding can leave
// the other corners weights of a few 1e-4 either side of 0. For a point strictly inside every weight is
// positive. Fewer than three corners give an empty list; a point for which the weights are undefined
// gives non-finite weights.
std::vector<float> meanValueCoordinates(const std::vector<juce::Point<float>>& polygon, juce::Point<float> p);
} // namespace Barycentric
