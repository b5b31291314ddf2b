#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Places a component of the maker's kit at fractional coordinates: the component gets the smallest
// whole-pixel rectangle that contains the exact one, and keeps the fractional offsets and the exact
// size as its local drawing area.
class FloatPrecisionPositioner
{
public:
    explicit FloatPrecisionPositioner(juce::Component& ownerComponent) noexcept
        : owner(&ownerComponent)
    {
    }
    virtual ~FloatPrecisionPositioner() = default;

    // Sets the owner's integer bounds and calls its resized() every time, also when only the
    // fractional part changed, so its children are laid out again.
    virtual void setBoundsFloat(float x, float y, float width, float height);

    // (x offset, y offset, width, height): the owner's local drawing area.
    juce::Rectangle<float> getLocalBoundsFloat() const noexcept { return bounds; }

private:
    juce::Rectangle<float> bounds;
    juce::Component* owner;

    JUCE_DECLARE_NON_COPYABLE(FloatPrecisionPositioner)
};
