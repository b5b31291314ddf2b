#pragma once

#include "Library/IRAnalysisData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

// Reads everything the library stores about one IR file: its content digest, audio properties,
// three text tags and the spectrum analysis. Reads files only, through libsndfile: the content must
// be the format the extension names (WAV, AIFF, FLAC, Ogg Vorbis or MP3), and the header is checked
// against the limits below and the data before anything is allocated for the audio. The audio is
// decoded block by block into its mono mix, so many channels never mean a buffer per channel.
// Used on the library worker thread, which owns one reader for its whole life.
class MetadataReader
{
public:
    struct Result
    {
        juce::String contentHash; // the content digest over the mono mix
        juce::String creator;     // artist tag, empty if none
        juce::String collection;  // album tag, empty if none
        double sampleRate = 0.0;
        int bitDepth = 0;
        int numChannels = 0;
        juce::int64 lengthSamples = 0;
        juce::String infoUrl; // comment tag, empty if none
        IRAnalysis::IRAnalysisData analysis;
    };

    // IRs are at most this long (length in samples / sample rate).
    static constexpr double maxLengthSeconds = 15.1;

    // What the reader agrees to decode, checked before anything is allocated for the audio: a
    // damaged or hostile header must not make the worker allocate without bound.
    static constexpr double maxSampleRate = 768000.0;
    static constexpr int maxChannels = 64;

    MetadataReader();

    // The file's record, or nothing when it is refused: not a regular file, content that is not the
    // format its extension names, no samples or channels, longer than 15.1 s, a rate of 0 or above
    // 768 kHz, more than 64 channels, a declared length the data does not hold, or samples that
    // cannot be read. Three or more channels are read; the
    // caller decides what to do with them.
    std::optional<Result> readFile(const juce::File& file);

    // True for an existing regular file (after following symbolic links); false for folders,
    // FIFOs, devices and sockets, which must never be opened as audio.
    static bool isRegularFile(const juce::File& file);

private:
    JUCE_DECLARE_NON_COPYABLE(MetadataReader)
};
