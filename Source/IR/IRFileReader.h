#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Opening IR files for reading. A file's reader is chosen by its extension (the MP3 reader accepts
// almost any bytes, so content is never offered to formats that did not claim it), only regular
// files are opened, and the header is checked before anything is allocated for its audio.
namespace IRFileReader
{
inline constexpr double maxLengthSeconds = 15.1;
inline constexpr int maxChannels = 2;
inline constexpr double maxSampleRate = 768000.0;

// The process-wide manager with the framework's basic formats, built once on first use.
juce::AudioFormatManager& getFormatManager();

// A reader for a regular file whose extension a registered format claims; null otherwise.
std::unique_ptr<juce::AudioFormatReader> open(const juce::File& file);

// The file's length in seconds, or -1 when its sample rate is not above 0.
double lengthInSeconds(const juce::AudioFormatReader& reader);

// True when the header describes audio that may be decoded whole: a usable sample rate, one or two
// channels and a length within the IR limit.
bool isDecodable(const juce::AudioFormatReader& reader);

// Decodes the whole file into a float buffer with one channel per file channel; false when the
// header is not decodable or the read fails.
bool decode(juce::AudioFormatReader& reader, juce::AudioBuffer<float>& destination);
} // namespace IRFileReader
