#pragma once

#include <juce_graphics/juce_graphics.h>

#include <utility>

// Text helpers for IR names, shared by the inspector, the folder tree, the breadcrumb bar and the
// IR list.
namespace IRNameUtils
{
// The name without one audio file extension (.wav, .aif, .aiff, .flac, .mp3, .ogg; any case) at its
// end; other names unchanged.
juce::String stripAudioExtension(const juce::String& name);

// The text shortened in its middle with "…" so that it is at most maxWidth pixels wide in the font
// (widths rounded up to whole pixels), and whether it was shortened. A width of 0 or less gives the
// empty text; when not even one character with the ellipsis fits, the ellipsis alone.
std::pair<juce::String, bool> middleTruncate(const juce::String& text, const juce::Font& font, int maxWidth);

// The integer at the start of a text from a file or a row (a rate, a depth, a channel count): blanks,
// an optional sign, then digits, capped at 10^9; 0 without digits.
int leadingInteger(const juce::String& text);
} // namespace IRNameUtils
