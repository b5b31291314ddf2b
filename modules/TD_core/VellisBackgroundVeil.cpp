/*
 * Fills the component with black at the set opacity and hands presses to a replaceable callback.
 */
#include "TD_core/VellisBackgroundVeil.h"

#include <cmath>

void VellisBackgroundVeil::mouseDown(const juce::MouseEvent&)
{
    // Calling an empty std::function throws, so the check lets an owner clear the callback.
    if (callbackOnMouseDown)
        callbackOnMouseDown();
}

juce::uint8 VellisBackgroundVeil::alphaForOpacity(float value) noexcept
{
    if (!(value > 0.0f)) // also NaN
        return 0;
    if (value >= 1.0f)
        return 255;
    // The default opacity 0.8 gives 204.
    return static_cast<juce::uint8>(juce::roundToInt(value * 255.0f));
}

void VellisBackgroundVeil::paint(juce::Graphics& g)
{
    g.setColour(juce::Colours::black.withAlpha(alphaForOpacity(opacity)));
    const auto area = getLocalBoundsFloat();

    if (rounded)
    {
        // Overwrites cornerSize on every rounded paint: 200 by 100 with proportion 0.1 gives 10.
        if (!fixedCornerSize)
            cornerSize = juce::jmin(area.getWidth(), area.getHeight()) * cornerProportion;
        g.fillRoundedRectangle(area, cornerSize);
    }
    else
    {
        g.fillRect(area);
    }
}
