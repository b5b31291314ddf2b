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
