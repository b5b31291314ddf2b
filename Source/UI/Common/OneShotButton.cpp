/*
 * Narrows a drawable button's clicks to a rectangle that is re-centred on every resize, so hitArea
 * holds both the size asked for and the position worked out.
 */
#include "UI/Common/OneShotButton.h"

OneShotButton::~OneShotButton() = default;

bool OneShotButton::hasHitArea() const noexcept
{
    return hitArea.getX() != 0 || hitArea.getY() != 0 || hitArea.getWidth() != 0 || hitArea.getHeight() != 0;
}

bool OneShotButton::hitTest(int x, int y)
{
    if (!juce::DrawableButton::hitTest(x, y))
        return false;
    if (!hasHitArea())
        return true;
    // Spelled out, since Rectangle::contains treats a negative size as its own kind of empty.
    return x >= hitArea.getX() && y >= hitArea.getY() && x < hitArea.getX() + hitArea.getWidth() &&
           y < hitArea.getY() + hitArea.getHeight();
}

void OneShotButton::resized()
{
    juce::DrawableButton::resized();
    if (!hasHitArea())
        return;

    const auto w = juce::jmax(hitArea.getWidth(), 0);
    const auto h = juce::jmax(hitArea.getHeight(), 0);
    // Halves are whole numbers: a 31-wide button with a 20-wide area gets x = 15 - 10 = 5.
    hitArea = {getWidth() / 2 - w / 2, getHeight() / 2 - h / 2, w, h};
}
