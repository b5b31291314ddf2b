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
//
// The wheel dials in the selected slot: rolling up (away from the player) moves the marker in a
// straight line towards the selected slot's corner, rolling down moves it back towards the even
// blend (the mean of the active corners); it stops at either end, and both ends lie inside the
// active polygon, so the path never leaves it. Up does nothing while the selected slot is not
// active. Shift rolls at a fifth of the speed. Wheel events that follow each other within
// wheelBurstMs are one burst: one change gesture and at most one "Mixer position" undo step.
class MouseEvents : public juce::Component, private juce::Timer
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
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    void setInteractive(bool interactive);
    void setArea(juce::Rectangle<float> newArea, float newMarkerRadius);

    bool isOnMarker(juce::Point<float> position) const;
    bool isDragging() const noexcept { return dragging; }
    bool isInteractive() const noexcept { return interactive; }
    bool isWheelBurstOpen() const noexcept { return wheelBurstOpen; }

    // Closes a wheel burst at once (its gesture and undo step) instead of after the pause.
    void endWheelBurst();

    std::function<void(bool)> onMarkerHoverChanged;
    // The slot the wheel dials in (the selected one); without it the wheel only moves towards the
    // even blend.
    std::function<int()> wheelSlot;
    // Milliseconds on a steady clock; a burst's pause is measured on it. Empty: the real millisecond
    // counter (tests drive their own).
    std::function<double()> clock;

    // Distance in unit-square coordinates per unit of wheel delta (one notch of a Linux mouse wheel,
    // 50/256, moves about 0.03, a sixteenth of the way from the middle to a corner).
    static constexpr float wheelStepPerDelta = 0.15f;
    static constexpr int wheelBurstMs = 500;

private:
    bool areaValid() const;
    void startGesture();
    void endGestures();
    void finishGesture();
    void timerCallback() override;
    void updateHover(juce::Point<float> position);
    double now() const;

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
    bool wheelBurstOpen = false;
    double lastWheelMs = 0.0;
    juce::Point<float> lastDragPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MouseEvents)
};
