#include "UI/Pentagram/MouseEvents.h"

#include "State/MixerState.h"
#include "State/PentagramHelper.h"

#include <limits>
#include <vector>

namespace MarkerMapping
{
juce::Point<float> toScreen(juce::Point<float> m, juce::Rectangle<float> b, juce::Rectangle<float> a)
{
    return {a.getX() + a.getWidth() * (1.0f - (m.x - b.getX()) / b.getWidth()),
            a.getY() + a.getHeight() * (1.0f - (m.y - b.getY()) / b.getHeight())};
}

juce::Point<float> fromScreen(juce::Point<float> p, juce::Rectangle<float> b, juce::Rectangle<float> a)
{
    return {b.getX() + b.getWidth() * (1.0f - (p.x - a.getX()) / a.getWidth()),
            b.getY() + b.getHeight() * (1.0f - (p.y - a.getY()) / a.getHeight())};
}

juce::Rectangle<float> pentagonBounds()
{
    std::vector<juce::Point<float>> corners;
    PentagramHelper::getRelativePentagram(corners);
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
    mixerState.gestureActive = true;
    gestureOpen = true;
    auto* x = mixerState.xParameter;
    auto* y = mixerState.yParameter;
    if (x == nullptr || y == nullptr)
        return;
    mixerState.gestureStartX = static_cast<juce::AudioProcessorParameter*>(x)->getValue();
    mixerState.gestureStartY = static_cast<juce::AudioProcessorParameter*>(y)->getValue();
    x->beginChangeGesture();
    y->beginChangeGesture();
}

void MouseEvents::endGestures()
{
    if (!gestureOpen)
        return;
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

void MouseEvents::mouseMove(const juce::MouseEvent& e)
{
    if (!areaValid())
        return;
    const auto h = isOnMarker(e.position);
    if (h != hovered)
    {
        hovered = h;
        if (onMarkerHoverChanged)
            onMarkerHoverChanged(h);
    }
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

    const auto onMarker = isOnMarker(e.position);
    if (e.getNumberOfClicks() == 1)
        pressStartedOnMarker = onMarker;

    if (e.mods.isAltDown())
    {
        if (onMarker && !dragging)
        {
            startGesture();
            mixerState.centerMarkerToMiddle();
            finishGesture();
        }
        return;
    }

    if (dragging)
        finishGesture();

    dragging = true;
    lastDragPosition = e.position;
    setMouseCursor(juce::MouseCursor::NoCursor);
    startGesture();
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
    if (areaValid())
        warpPointerTo(*this, MarkerMapping::toScreen(mixerState.mixer.marker, pentagonBounds, area));
    finishGesture();
}

void MouseEvents::mouseDoubleClick(const juce::MouseEvent&)
{
    if (!interactive || (isBlocked && isBlocked()) || !pressStartedOnMarker)
        return;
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
