#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What libsndfile would make of a stream, read from its raw bytes before libsndfile sees them.
//
// libsndfile picks its parser from the first bytes (skipping ID3v2 tags), and some of its parsers
// never return on a header whose sizes run past their chunk: its chunk arithmetic is 32-bit and a
// huge size becomes a jump backwards over bytes it has already read. So two things are settled here:
//  - which container the bytes are, exactly as libsndfile's own detection would decide, so that no
//    parser of a container we do not decode is ever run on outside bytes;
//  - for the containers we do decode, whether a chunk that one of libsndfile's loops walks (a WAV
//    "LIST"/"INFO" list, cue points, sampler loops, AIFF markers, comments and text chunks) declares
//    more than its parent chunk or the stream holds. Such a file is refused as damaged;
//  - for WAV, which chunks libsndfile needs to decode: it is given those alone, since where its own
//    walk of the chunks parts from the standard one (on a chunk shorter than it expects, say) it
//    would reach lists that no walk made here has checked.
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
};

// Reads the stream from its start (it must know its length); leaves its position anywhere.
Result inspect(juce::InputStream& stream);
} // namespace SndfileHeaderCheck
