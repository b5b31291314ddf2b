#pragma once

#include <juce_core/juce_core.h>

// The text of the IR list's search field as it travels to the library. The field and the restored
// RUNTIME "Search" text are outside input: the library only ever sees at most maxLength characters
// of it (the library turns it into bound, quoted full-text words itself).
namespace SearchText
{
inline constexpr int maxLength = 200;

// The first maxLength characters (whole code points) of the text.
juce::String cap(const juce::String& text);
} // namespace SearchText
