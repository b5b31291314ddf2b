#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

// What libvorbis would make of an Ogg Vorbis stream's headers, read before libsndfile opens it.
//
// libsndfile hands libvorbis three header packets and then sets up every codebook the setup header
// declares, and libvorbis 1.3.7 mishandles some setup headers no encoder writes: books of 2^20
// entries are sorted on the stack, a lattice book of no dimensions makes its value count spin for
// good, and a book of no dimensions used by a residue divides by zero while the audio decodes.
// So the packets are read exactly as libsndfile reads them (its page search and first-page bound,
// pages and packets through libogg's own stream layer, the identification and comment headers
// through libvorbis itself), and the setup header field by field as libvorbis unpacks it.
namespace VorbisHeaderCheck
{
// The header packets libsndfile would hand libvorbis, in order: three, or fewer where libsndfile
// stops before it has them (it then refuses the stream, and libvorbis never sees a setup header).
struct Packets
{
    std::vector<std::vector<unsigned char>> packets;
    // Not empty when the headers cannot be read whole within the cap (as a predicate after "The
    // file ...").
    juce::String damage;
};

// The most bytes of header pages read to find the comment and setup headers.
constexpr juce::int64 maxHeaderBytes = 8 << 20;

// Reads the stream from its start (it must know its length); leaves its position anywhere.
Packets readPackets(juce::InputStream& stream);

struct Setup
{
    // Whether libvorbis unpacks this setup header without refusing it itself.
    bool unpacks = false;
    // Not empty when it declares what libvorbis mishandles; libvorbis must then never see it.
    juce::String damage;
};

// Reads a setup header as libvorbis 1.3.7 unpacks it, for a stream of the given channel count. The
// reading stops at the first thing refused.
Setup readSetup(const unsigned char* packet, size_t size, int channels);

// Everything above: empty when libvorbis may be given the stream, otherwise what is wrong with it.
juce::String inspect(juce::InputStream& stream);
} // namespace VorbisHeaderCheck
