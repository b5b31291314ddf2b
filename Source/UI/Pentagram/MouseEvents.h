#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MixerState;

namespace MarkerMapping
{
// The unit square (y up) is drawn onto `area` turned by 180 degrees: larger unit x lies further left,
// larger unit y higher on screen. `bounds` is the bounding box of the pentagon's unit-square corners.
juce::Point<float> toScreen(juce::Point<float> unit, juce::Rectangle<float> bounds,
                            juce::Rectangle<float> area);
juce::Point<float> fromScreen(juce::Point<float> screen, juce::Rectangle<float> bounds,
                              juce::Rectangle<float> area);
// The bounding box of the five unit-square corners of the pentagon.
juce::Rectangle<float> pentagonBounds();
} // namespace MarkerMapping

// Moves the system pointer onto a point of the component, carried through every parent's position
// and transform. Does nothing while the component has no window (no display to warp on).
void warpPointerTo(juce::Component& component, juce::Point<float> localPoint);

// A white one-pixel cross, 15 by 15, hot spot in the middle.
juce::MouseCursor makeCrosshairCursor();

// The transparent area over the inside of the pentagon that turns the mouse into moves of the blend
// marker: drag (Shift for a fifth of the speed), press away from the marker to jump there, double
// click or Alt-click on the marker to centre it among the active slots. Each press-to-release is one
// change gesture of both marker parameters and at most one "Mixer position" undo step.
class MouseEvents : public juce::Component
{
public:
    MouseEvents(MixerState& mixerState, const std::function<bool()>& isBlocked,
                juce::Rectangle<float> pentagonBounds);
    ~MouseEvents() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

    void setInteractive(bool interactive);
    void setArea(juce::Rectangle<float> newArea, float newMarkerRadius);

    bool isOnMarker(juce::Point<float> position) const;
    bool isDragging() const noexcept { return dragging; }
    bool isInteractive() const noexcept { return interactive; }

    std::function<void(bool)> onMarkerHoverChanged;

private:
    bool areaValid() const;
    void startGesture();
    void endGestures();
    void finishGesture();

    MixerState& mixerState;
    std::function<bool()> isBlocked;
    juce::Rectangle<float> pentagonBounds;
    juce::Rectangle<float> area;
    float markerRadius = 0.0f;
    bool dragging = false;
    bool gestureOpen = false;
    bool pressStartedOnMarker = false;
    bool hovered = false;
    bool interactive = true;
    juce::Point<float> lastDragPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MouseEvents)
};
