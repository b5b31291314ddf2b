/*
 * Rounds a fractional rectangle outwards to whole pixels for its owner.
 */
#include "TD_core/FloatPrecisionPositioner.h"

#include <cmath>

void FloatPrecisionPositioner::setBoundsFloat(float x, float y, float width, float height)
{
    const auto left = std::floor(x);
    const auto top = std::floor(y);
    // Stored before setBounds, which may already trigger resized().
    bounds = {juce::jlimit(-1.0f, 1.0f, x - left), juce::jlimit(-1.0f, 1.0f, y - top), width, height};

    // x 10.25 and width 5.5 give left 10, right 16.
    const auto right = std::ceil(x + width);
    const auto bottom = std::ceil(y + height);
    owner->setBounds(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                     static_cast<int>(bottom - top));
    owner->resized();
}
