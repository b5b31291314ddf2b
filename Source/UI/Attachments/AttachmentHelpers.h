#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What the control attachments share: the slider set-up for a parameter, the recording of one
// slider value as an undoable step, and the numbers written into undo names.
namespace VARO
{
// A number as a standard stream writes a double by default: up to six significant digits, no
// trailing zeros, scientific notation for very large or small magnitudes (1234.567 -> "1234.57",
// 0.00001 -> "1e-05"). Always with a '.' as the decimal point.
juce::String formatUndoNumber(double value);

// The parameter's current plain value, written by formatUndoNumber.
juce::String currentPlainValueText(const juce::RangedAudioParameter& parameter);

// "Set <name> to <current plain value>".
juce::String setTransactionName(const juce::RangedAudioParameter& parameter);

// Sets a slider up for a parameter: value texts through the parameter, double-click (and Alt-click)
// return to the parameter's default, and a range that maps, skews and snaps exactly as the
// parameter's own range does. The slider's functions refer to the parameter, which must outlive
// them or be replaced by another set-up.
void setUpSliderForParameter(juce::Slider& slider, juce::RangedAudioParameter& parameter);

// Records the slider's value as a SetParamAction in the undo manager's current transaction, unless
// the parameter already holds (approximately) that value. True when an action was recorded.
bool recordSliderValue(juce::RangedAudioParameter& parameter, double sliderValue,
                       juce::UndoManager& undoManager, int slot, const std::function<void(int)>& selectSlot);
} // namespace VARO
