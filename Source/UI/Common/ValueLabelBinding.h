#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace UI::Common
{
// Turns the name label beside a slider into a value read-out for the time of a drag: while a mouse
// button is held on the slider the label shows the slider's value text, and when the drag ends the
// name comes back. Replaces the slider's onDragStart, onValueChange and onDragEnd; listeners on the
// slider are left alone. The caller sets the resting text; slider and label must outlive the
// slider's callbacks.
void bindValueLabelToSlider(juce::Slider& slider, juce::Label& label, juce::String name);
} // namespace UI::Common
