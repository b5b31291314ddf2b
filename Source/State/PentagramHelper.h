#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

// Geometry of the blend pentagon in unit-square coordinates (x to the right, y upwards). Corner k
// belongs to the slot with index k; the corners run counter-clockwise with rising index, slot index 0
// at the top. The blend and the pentagon view share these constants, so marker and drawing agree.
namespace PentagramHelper
{
inline constexpr std::array<juce::Point<float>, 5> corners{{
    {0.49999997f, 1.0f},
    {0.0244717f, 0.6545084f},
    {0.20610747f, 0.09549144f},
    {0.79389274f, 0.09549159f},
    {0.97552824f, 0.65450865f},
}};

// Appends the five corners, slot index 0 first, to points (which is not cleared first).
void getRelativePentagram(std::vector<juce::Point<float>>& points);

// A closed sub-path through the points in order: empty for no points, a closed path of one point for
// one, and two coincident lines for two.
juce::Path getPath(std::vector<juce::Point<float>> points);
} // namespace PentagramHelper
