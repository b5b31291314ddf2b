#pragma once

#include "IR/SndfileAudioReader.h"
#include "td_base/IRLimits.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Opening IR files for reading. Every file is decoded by libsndfile: only regular files are
// opened, the content must be the format the extension names (WAV, AIFF, FLAC, Ogg Vorbis or
// MP3), and channels, rate, length and the declared length against the data are checked before
// anything is allocated for the audio.
namespace IRFileReader
{
// IRLimits, as the decoder takes them.
SndfileAudioReader::Limits limits();

struct Opened
{
    std::unique_ptr<juce::AudioFormatReader> reader; // null when refused
    SndfileAudioReader::Refusal refusal = SndfileAudioReader::Refusal::unreadable;
    juce::String reason;     // a predicate for the file's name ("is truncated."), empty on success
    double headerRate = 0.0; // the rate the header declares, once the format was recognised
};

// Opens a regular file within the limits, or says why not.
Opened openChecked(const juce::File& file);

// The reader of openChecked, or null.
std::unique_ptr<juce::AudioFormatReader> open(const juce::File& file);

// The file's length in seconds, or -1 when its sample rate is not above 0.
double lengthInSeconds(const juce::AudioFormatReader& reader);

// True when the header describes audio that may be decoded whole: channels, sample rate and length
// within IRLimits.
bool isDecodable(const juce::AudioFormatReader& reader);

// Decodes the whole file into a float buffer with one channel per file channel; false when the
// header is not decodable or the read fails.
bool decode(juce::AudioFormatReader& reader, juce::AudioBuffer<float>& destination);
} // namespace IRFileReader
