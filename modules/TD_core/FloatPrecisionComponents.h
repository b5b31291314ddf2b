#pragma once

#include "TD_core/FloatPrecisionPositioner.h"

// A component of the maker's kit that is placed at fractional coordinates and paints and lays out in
// its local float area (getLocalBoundsFloat()) rather than in its integer bounds.
class FloatPrecisionComponent : public juce::Component, public FloatPrecisionPositioner
{
public:
    FloatPrecisionComponent()
        : FloatPrecisionPositioner(static_cast<juce::Component&>(*this))
    {
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FloatPrecisionComponent)
};

// A text button placed at fractional coordinates.
class FloatPrecisionTextButton : public juce::TextButton, public FloatPrecisionPositioner
{
public:
    FloatPrecisionTextButton()
        : FloatPrecisionPositioner(static_cast<juce::Component&>(*this))
    {
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FloatPrecisionTextButton)
};

// A toggle button placed at fractional coordinates.
class FloatPrecisionToggleButton : public juce::ToggleButton, public FloatPrecisionPositioner
{
public:
    FloatPrecisionToggleButton()
        : FloatPrecisionPositioner(static_cast<juce::Component&>(*this))
    {
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FloatPrecisionToggleButton)
};

// The float drawing area of a kit component: the area its positioner keeps, or its integer local
// bounds while it has only been placed with whole-pixel bounds.
inline juce::Rectangle<float> floatDrawingArea(const juce::Component& component,
                                               const FloatPrecisionPositioner& positioner)
{
    const auto area = positioner.getLocalBoundsFloat();
    if (area.getWidth() > 0.0f || area.getHeight() > 0.0f || component.getWidth() == 0)
        return area;
    return component.getLocalBounds().toFloat();
}
