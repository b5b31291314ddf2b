#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

// The description that travels with IR rows dragged out of the IR list: the XML text of a
// "DraggedImpulses" tree whose children are copies of the dragged rows' IR entry trees.
//
// A drag description is outside input for whoever accepts it (any window of the host may start a
// drag that carries text), so the reader takes it apart defensively: the XML guard first (size cap,
// no declarations, bounded depth, the expected root), then each "IR" child rebuilt from the known
// properties only, texts capped, numbers converted without trusting their text, and an entry
// without an absolute file path dropped.
namespace DraggedImpulses
{
inline constexpr int maxEntries = 5;
inline constexpr size_t maxDescriptionBytes = 64 * 1024;
inline constexpr int maxTextLength = 4096;

// The description of these rows (at most maxEntries of them, in the given order).
juce::var makeDescription(const juce::Array<juce::ValueTree>& rows);

// The entries a description carries, each a fresh "IR" tree with typed properties (SampleRate
// double, BitDepth and NumChannels int, the flags bool); nothing for anything else.
std::optional<juce::Array<juce::ValueTree>> parse(const juce::var& description);
} // namespace DraggedImpulses
