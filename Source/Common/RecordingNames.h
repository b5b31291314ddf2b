#pragma once

#include <juce_core/juce_core.h>

// The names of recorded takes: the provisional name a take is written under, and the name the user
// keeps it under. A name typed by the user only ever becomes one plain file name inside the
// recordings folder: no folder separators, no control characters, no leading dot (a hidden file
// would look lost), short enough for the file system with a " (n)" counter, and ".wav" once.
namespace RecordingNames
{
inline constexpr const char* extension = ".wav";
inline constexpr const char* provisionalPrefix = "unsaved recording ";
inline constexpr const char* defaultNamePrefix = "VARO Riff ";
inline constexpr const char* timeFormat = "%Y-%m-%d %H-%M-%S";
// Bytes of a file name that the stem of a kept take may use (file systems allow 255).
inline constexpr int maxStemBytes = 200;

// "unsaved recording 2024-03-07 18-05-09" for that local time (no extension).
juce::String provisionalStem(juce::Time time);
// "VARO Riff 2024-03-07 18-05-09": the name the save dialog proposes.
juce::String proposedName(juce::Time time);

// The stem a typed name is kept under: trimmed, one trailing ".wav" (any case) dropped, the
// framework's legal file name made of it, control characters removed, leading dots and blanks and
// trailing dots and blanks dropped, cut at a character boundary to maxStemBytes of UTF-8. Empty
// when nothing usable is left ("", "   ", ".wav", "/", "..").
juce::String keptStem(const juce::String& typedName);

// The file for stem in folder: "stem.wav" for attempt 1, "stem (n).wav" for attempt n > 1.
juce::File candidate(const juce::File& folder, const juce::String& stem, int attempt);

// The first candidate that does not exist yet (attempt 1, 2, ...); none after maxAttempts.
juce::File firstFreeCandidate(const juce::File& folder, const juce::String& stem, int maxAttempts = 10000);

// Moves take to the first free candidate for typedName in take's own folder without ever replacing
// a file (the rename itself refuses an existing target, so a file that appears meanwhile is kept).
// The kept file, or none when the name is unusable or the move failed (the take stays where it was).
juce::File keepTake(const juce::File& take, const juce::String& typedName, int maxAttempts = 10000);
} // namespace RecordingNames
