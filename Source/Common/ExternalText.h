#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Text in UTF-8 that comes from outside the process: file names read from a folder, SQLite's
// messages (which quote names out of the database file) and values, system messages. JUCE reads a
// nul-terminated UTF-8 string past its end when it holds a stray continuation byte (it counts the
// characters up to the byte it takes for an end, then copies every byte up to the real one), and
// reading with a length cuts the text at that byte. Here every byte that does not belong to a
// well-formed sequence becomes U+FFFD, and the text ends at its length or its first nul.
namespace ExternalText
{
juce::String fromUTF8(const char* text);
juce::String fromUTF8(const char* text, size_t bytes);
} // namespace ExternalText
