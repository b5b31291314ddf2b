#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the IR info popup shows, read from the text of RUNTIME "DisplayedInfo": the XML of an IR
// entry tree or the absolute path of an IR file. Both forms are outside input (a project or a
// hand-edited state can carry them): the text is size-capped and the XML guarded, the picture is
// decoded only as a PNG or JPEG of bounded size and dimensions, and audio is read through the
// project's own reader (WAV, AIFF, FLAC, Ogg, MP3).
namespace IrInfoSource
{
inline constexpr size_t maxInfoTextBytes = 8 * 1024 * 1024;
inline constexpr size_t maxArtworkBytes = 4 * 1024 * 1024;
inline constexpr int maxArtworkSide = 4096;

struct Content
{
    juce::ValueTree entry; // type "IR"
    juce::Image artwork;
    juce::String lengthText; // "123 ms", "File missing" or empty
};

Content read(const juce::String& displayedInfo);

// A PNG or JPEG picture whose header declares at most maxArtworkSide pixels a side; a null image
// for anything else (other formats, oversized or damaged data).
juce::Image decodeArtwork(const void* data, size_t numBytes);

// Rate, depth, channels and length of an audio file read by the project's own reader; false when
// it is not a readable audio file.
struct AudioFacts
{
    double sampleRate = 0.0;
    int bitDepth = 0;
    int numChannels = 0;
    juce::int64 lengthInSamples = 0;
};
bool readAudioFacts(const juce::File& file, AudioFacts& facts);

// "<ms> ms": the length in whole milliseconds.
juce::String lengthText(const AudioFacts& facts);
} // namespace IrInfoSource
