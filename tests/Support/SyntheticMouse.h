#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VARO::Test
{
// A mouse event from the main mouse source on that component, at a position in its coordinates.
inline juce::MouseEvent eventOn(juce::Component& component, juce::Point<float> position,
                                juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods, 0.0f, 0.0f,
                            0.0f, 0.0f, 0.0f, &component, &component, now, position, now, clicks, false);
}
} // namespace VARO::Test
