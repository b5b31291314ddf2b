/*
 * Supplies the corners of the blend pentagon and joins points into a closed outline.
 */
#include "State/PentagramHelper.h"

namespace PentagramHelper
{
void getRelativePentagram(std::vector<juce::Point<float>>& points)
{
    points.insert(points.end(), corners.begin(), corners.end());
}

juce::Path getPath(std::vector<juce::Point<float>> points)
{
    juce::Path path;
    // front() and std::next below need at least one point.
    if (points.empty())
        return path;

    path.startNewSubPath(points.front());
    for (auto it = std::next(points.begin()); it != points.end(); ++it)
        path.lineTo(*it);
    path.closeSubPath();
    return path;
}
} // namespace PentagramHelper
