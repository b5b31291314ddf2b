#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What libsndfile would make of a stream, read from its raw bytes before libsndfile sees them.
//
// libsndfile picks its parser from the first bytes (skipping ID3v2 tags), and some of its parsers
// never return on a header whose sizes run past their chunk: its chunk arithmetic is 32-bit and a
// huge size becomes a jump backwards over bytes it has already read. So three things are settled
// here:
//  - which container the bytes are, exactly as libsndfile's own detection would decide, so that no
//    parser of a container we do not decode is ever run on outside bytes;
//  - for WAV (RF64 too) and AIFF, which chunks libsndfile needs to decode: it is given those
//    alone, so its parsers of lists, cue points, loops, markers and comments never run on outside
//    bytes, and a damaged chunk of that kind costs nothing and refuses nothing. A file is refused
//    only where the chunks needed cannot be reached (a chunk in front of them runs past the end of
//    the file) or are missing;
//  - for Ogg Vorbis, whether libvorbis may be given its headers (VorbisHeaderCheck).
namespace SndfileHeaderCheck
{
enum class Type
{
    wav,
    aiff,
    flac,
    ogg,
    mp3,
    other // anything else libsndfile knows, or nothing it knows
};

struct Result
{
    Type type = Type::other;
    // Empty when nothing was found; otherwise what is wrong, as a predicate after "The file ..."
    // ("is damaged: its information chunk runs past the end of the file.").
    juce::String damage;
    // When not empty, the byte ranges of the stream libsndfile is to read, in this order, as if they
    // were the whole stream (a WAV's header, format and sample chunks, without the rest).
    std::vector<juce::Range<juce::int64>> pieces;
    // WAV and AIFF: the bytes of samples the sample chunk declares (for RF64, its ds64 chunk; -1
    // when there is none), where they start, and whether the size is one that writers who stream
    // put there to say that the length is unknown (the samples then run to the end of the file).
    juce::int64 declaredSampleBytes = -1;
    juce::int64 sampleOffset = 0;
    bool sampleSizeIsUnknown = false;
};

// Reads the stream from its start (it must know its length); leaves its position anywhere.
Result inspect(juce::InputStream& stream);
} // namespace SndfileHeaderCheck
