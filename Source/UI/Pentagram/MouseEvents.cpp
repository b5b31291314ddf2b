/*
 * Turns mouse input over the marker area into moves of the blend marker held by mixerState.
 * Handlers convert between component pixels and marker coordinates through MarkerMapping, then
 * call setMarker between startGesture and finishGesture, which bracket the host's change gesture
 * and the undo step. One gesture is open at a time: dragging and wheelBurstOpen tell who holds it,
 * and a handler closes a running one before it opens its own. Positions are ignored until setArea
 * has supplied a rectangle with a width and a height.
 */
#include "UI/Pentagram/MouseEvents.h"

#include "State/ImpulseState.h"
#include "State/MixerState.h"
#include "State/PentagramHelper.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace MarkerMapping
{
juce::Point<float> toScreen(juce::Point<float> m, juce::Rectangle<float> b, juce::Rectangle<float> a)
{
    // Both fractions are subtracted from 1, which gives the half turn. With b = (0, 0, 1, 1) and a
    // = (10, 20, 100, 100), the point (0.25, 0.75) lands on (85, 45). A zero-sized b would divide
    // by zero.
    return {a.getX() + a.getWidth() * (1.0f - (m.x - b.getX()) / b.getWidth()),
            a.getY() + a.getHeight() * (1.0f - (m.y - b.getY()) / b.getHeight())};
}

juce::Point<float> fromScreen(juce::Point<float> p, juce::Rectangle<float> b, juce::Rectangle<float> a)
{
    // Inverse of toScreen: with the same rectangles (85, 45) comes back as (0.25, 0.75). Nothing
    // is clamped, so a point outside a gives a result outside b, and a must not be empty.
    return {b.getX() + b.getWidth() * (1.0f - (p.x - a.getX()) / a.getWidth()),
            b.getY() + b.getHeight() * (1.0f - (p.y - a.getY()) / a.getHeight())};
}

juce::Rectangle<float> pentagonBounds()
{
    std::vector<juce::Point<float>> corners;
    PentagramHelper::getRelativePentagram(corners);
    // Each limit starts at the opposite extreme so that the first corner replaces it. lowest() is
    // needed for the maxima because min() of a float is the smallest positive value.
    auto minX = std::numeric_limits<float>::max(), minY = minX;
    auto maxX = std::numeric_limits<float>::lowest(), maxY = maxX;
    for (const auto& c : corners)
    {
        minX = juce::jmin(minX, c.x);
        minY = juce::jmin(minY, c.y);
        maxX = juce::jmax(maxX, c.x);
        maxY = juce::jmax(maxY, c.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}
} // namespace MarkerMapping

void warpPointerTo(juce::Component& component, juce::Point<float> localPoint)
{
    if (component.getPeer() == nullptr)
        return;
    const auto screen = component.localPointToGlobal(localPoint);
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition(screen);
}

namespace
{
// Shared by every marker area while any exists, so no cursor image outlives the editors.
struct CrosshairCursor
{
    CrosshairCursor()
    {
        juce::Image image(juce::Image::ARGB, 15, 15, true);
        {
            // The inner block ends the Graphics context before the image is handed to the cursor.
            juce::Graphics g(image);
            g.setColour(juce::Colours::white);
            g.fillRect(0, 7, 15, 1);
            g.fillRect(7, 0, 1, 15);
        }
        cursor = juce::MouseCursor(image, 7, 7);
    }
    juce::MouseCursor cursor;
};
} // namespace

juce::MouseCursor makeCrosshairCursor()
{
    juce::SharedResourcePointer<CrosshairCursor> shared;
    return shared->cursor;
}

MouseEvents::MouseEvents(MixerState& mixerStateToUse, const std::function<bool()>& isBlockedToUse,
                         juce::Rectangle<float> pentagonBoundsToUse)
    : mixerState(mixerStateToUse)
    , isBlocked(isBlockedToUse)
    , pentagonBounds(pentagonBoundsToUse)
{
    setMouseCursor(makeCrosshairCursor());
}

MouseEvents::~MouseEvents()
{
    // One check of gestureOpen covers both an open drag and an open wheel burst, so the host is
    // not left with a begun gesture. mixerState is held by reference and must still be alive here.
    stopTimer();
    wheelBurstOpen = false;
    if (gestureOpen)
        finishGesture();
}

bool MouseEvents::areaValid() const
{
    return area.getWidth() > 0.0f && area.getHeight() > 0.0f;
}

void MouseEvents::setArea(juce::Rectangle<float> newArea, float newMarkerRadius)
{
    area = newArea;
    markerRadius = newMarkerRadius;
}

bool MouseEvents::isOnMarker(juce::Point<float> position) const
{
    if (!areaValid())
        return false;
    const auto marker = MarkerMapping::toScreen(mixerState.mixer.marker, pentagonBounds, area);
    return position.getDistanceFrom(marker) <= markerRadius;
}

void MouseEvents::startGesture()
{
    // Both flags are set even without parameters, so finishGesture still closes the undo step.
    // endGestures repeats the null test, which keeps begin and end calls paired.
    mixerState.gestureActive = true;
    gestureOpen = true;
    auto* x = mixerState.xParameter;
    auto* y = mixerState.yParameter;
    if (x == nullptr || y == nullptr)
        return;
    // The normalised start values are taken before any move of this gesture changes them.
    mixerState.gestureStartX = static_cast<juce::AudioProcessorParameter*>(x)->getValue();
    mixerState.gestureStartY = static_cast<juce::AudioProcessorParameter*>(y)->getValue();
    x->beginChangeGesture();
    y->beginChangeGesture();
}

void MouseEvents::endGestures()
{
    if (!gestureOpen)
        return;
    // Cleared first, so that a second call ends nothing twice.
    gestureOpen = false;
    if (mixerState.xParameter != nullptr && mixerState.yParameter != nullptr)
    {
        mixerState.xParameter->endChangeGesture();
        mixerState.yParameter->endChangeGesture();
    }
}

void MouseEvents::finishGesture()
{
    endGestures();
    mixerState.endUndoGesture();
}

void MouseEvents::updateHover(juce::Point<float> position)
{
    if (!areaValid())
        return;
    const auto h = isOnMarker(position);
    if (h != hovered)
    {
        hovered = h;
        if (onMarkerHoverChanged)
            onMarkerHoverChanged(h);
    }
}

void MouseEvents::mouseMove(const juce::MouseEvent& e)
{
    updateHover(e.position);
}

void MouseEvents::mouseExit(const juce::MouseEvent&)
{
    if (!hovered)
        return;
    hovered = false;
    if (onMarkerHoverChanged)
        onMarkerHoverChanged(false);
}

void MouseEvents::mouseDown(const juce::MouseEvent& e)
{
    if (!interactive || (isBlocked && isBlocked()))
        return;

    // A press ends a wheel burst first, so each keeps its own undo step.
    endWheelBurst();

    const auto onMarker = isOnMarker(e.position);
    // Only the first press of a click series decides. A press away from the marker brings it to
    // the pointer, so the second press of a double click may hit it and would otherwise count as a
    // double click on the marker.
    if (e.getNumberOfClicks() == 1)
        pressStartedOnMarker = onMarker;

    if (e.mods.isAltDown())
    {
        // An Alt press returns in either case, so away from the marker it neither jumps nor starts
        // a drag.
        if (onMarker && !dragging)
        {
            startGesture();
            mixerState.centerMarkerToMiddle();
            finishGesture();
        }
        return;
    }

    // Another press during a drag closes the running gesture before a new one begins.
    if (dragging)
        finishGesture();

    dragging = true;
    lastDragPosition = e.position;
    setMouseCursor(juce::MouseCursor::NoCursor);
    startGesture();
    // A press on the marker leaves it where it is, so grabbing it off centre causes no jump.
    if (!onMarker && areaValid())
        mixerState.setMarker(MarkerMapping::fromScreen(e.position, pentagonBounds, area));
}

void MouseEvents::mouseDrag(const juce::MouseEvent& e)
{
    if (!dragging || !areaValid())
        return;
    const auto factor = e.mods.isShiftDown() ? 0.2f : 1.0f;
    const auto delta = e.position - lastDragPosition;
    lastDragPosition = e.position;
    // The move is added to the marker's present place and not to the press point, so pressing
    // Shift midway affects later movement only. The signs are negative because the axes are
    // mirrored: 10 pixels right in a 200 pixel area, with bounds 1 wide, lowers x by 0.05, or by
    // 0.01 with Shift.
    const auto current = mixerState.mixer.marker;
    mixerState.setMarker({current.x - pentagonBounds.getWidth() * factor * delta.x / area.getWidth(),
                          current.y - pentagonBounds.getHeight() * factor * delta.y / area.getHeight()});
}

void MouseEvents::mouseUp(const juce::MouseEvent&)
{
    if (!dragging)
        return;
    dragging = false;
    setMouseCursor(makeCrosshairCursor());
    // The hidden pointer and the marker drift apart in a Shift drag, so the pointer reappears on
    // the marker.
    if (areaValid())
        warpPointerTo(*this, MarkerMapping::toScreen(mixerState.mixer.marker, pentagonBounds, area));
    finishGesture();
}

void MouseEvents::mouseDoubleClick(const juce::MouseEvent&)
{
    if (!interactive || (isBlocked && isBlocked()) || !pressStartedOnMarker)
        return;
    endWheelBurst();
    // The reset is a gesture of its own, so it records exactly one step.
    if (dragging)
    {
        dragging = false;
        setMouseCursor(makeCrosshairCursor());
        finishGesture();
    }
    startGesture();
    mixerState.centerMarkerToMiddle();
    finishGesture();
}

void MouseEvents::setInteractive(bool shouldBeInteractive)
{
    interactive = shouldBeInteractive;
    setInterceptsMouseClicks(shouldBeInteractive, shouldBeInteractive);
    if (shouldBeInteractive)
    {
        setMouseCursor(makeCrosshairCursor());
        return;
    }

    setMouseCursor(juce::MouseCursor::NormalCursor);
    // Losing interactivity closes whichever gesture is open; a release that comes later finds
    // dragging false and does nothing.
    endWheelBurst();
    if (dragging)
    {
        dragging = false;
        finishGesture();
    }
    if (hovered)
    {
        hovered = false;
        if (onMarkerHoverChanged)
            onMarkerHoverChanged(false);
    }
}

namespace
{
// The mean of the corners of the active slots (the even blend); none without an active slot.
std::optional<juce::Point<float>> evenBlendPoint(const std::vector<ImpulseState*>& active)
{
    if (active.empty())
        return std::nullopt;
    // Corners (0, 0) and (1, 0.5) give (0.5, 0.25). The empty case has returned above, so the
    // division is never by zero.
    juce::Point<float> sum;
    for (auto* slot : active)
        sum += PentagramHelper::corners[static_cast<size_t>(slot->getIndex())];
    return sum / static_cast<float>(active.size());
}

std::optional<juce::Point<float>> activeCorner(const std::vector<ImpulseState*>& active, int slotIndex)
{
    for (auto* slot : active)
        if (slot->getIndex() == slotIndex)
            return PentagramHelper::corners[static_cast<size_t>(slotIndex)];
    return std::nullopt;
}
} // namespace

void MouseEvents::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (!interactive || dragging || (isBlocked && isBlocked()) || !areaValid())
        return;

    // Vertical wheels, and horizontal ones (a shifted wheel on some systems) as sliders read them.
    auto amount = std::abs(wheel.deltaY) >= std::abs(wheel.deltaX) ? wheel.deltaY : -wheel.deltaX;
    // Undoes a scroll direction flipped by the system, so the sign follows the physical roll.
    if (wheel.isReversed)
        amount = -amount;
    if (!std::isfinite(amount) || amount == 0.0f)
        return;

    const auto& active = mixerState.activeSlots;
    const auto target = amount > 0.0f ? (wheelSlot ? activeCorner(active, wheelSlot()) : std::nullopt)
                                      : evenBlendPoint(active);
    if (!target.has_value())
        return;

    const auto current = mixerState.mixer.marker;
    const auto toTarget = *target - current;
    const auto distance = toTarget.getDistanceFromOrigin();
    // Written as a negation so that NaN returns as well. Returning before the burst opens means a
    // roll at the end of the path creates no gesture, and the division below never sees a zero
    // distance.
    if (!(distance > 1.0e-6f))
        return;

    // A delta of 0.2 gives a step of 0.03, or 0.006 with Shift. At a distance of 0.3 that is a
    // tenth of the way; a step as long as the distance lands exactly on the target.
    const auto step = std::abs(amount) * wheelStepPerDelta * (e.mods.isShiftDown() ? 0.2f : 1.0f);
    if (!wheelBurstOpen)
    {
        wheelBurstOpen = true;
        startGesture();
    }
    mixerState.setMarker(step >= distance ? *target : current + toTarget * (step / distance));
    lastWheelMs = now();
    startTimer(wheelBurstMs);
    // The marker moved under a pointer that may be still, so no mouseMove would refresh the hover.
    updateHover(e.position);
}

double MouseEvents::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void MouseEvents::timerCallback()
{
    // The timer only wakes the check; the pause itself is read from the clock.
    const auto remaining = lastWheelMs + wheelBurstMs - now();
    // With the last roll at 1000 and the clock at 1300, 200 ms remain and the timer is set again
    // for that long; from 1500 on the burst closes.
    if (remaining > 0.0)
    {
        // Rounding up avoids waking just short of the end, and the limits keep the interval valid
        // if the clock steps back.
        startTimer(juce::jlimit(1, wheelBurstMs, static_cast<int>(std::ceil(remaining))));
        return;
    }
    endWheelBurst();
}

void MouseEvents::endWheelBurst()
{
    stopTimer();
    if (!wheelBurstOpen)
        return;
    wheelBurstOpen = false;
    finishGesture();
}
