// The audio decoder itself, with no file or extension in between: the bytes go straight to
// SndfileAudioReader::openStream, as an embedded IR's image does. The first byte picks what the
// caller allows and agrees to (below); the rest is the stream. An input that opens is read to its
// end in blocks; one that is refused must say why.
//
// Run with a short time-out and the chunk dictionary (scripts/fuzz.sh does): the faults this
// target is after are header parsers that never return. libsndfile is not instrumented, so coverage
// does not tell the fuzzer when it has built a chunk that a parser walks: half of the mutations
// work on the chunk tree of RIFF, RIFX, RF64 and AIFF streams instead (a chunk's size set to one
// that runs past the end or wraps a byte count, a count of markers, comments, cue points or loops
// set high, a chunk's ID swapped, a chunk copied or dropped, a new chunk or a list holding one
// sub-chunk put in), the other half are libFuzzer's own.

#include "FuzzSupport.h"
#include "ReaderVerdict.h"

#include "IR/SndfileAudioReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// libFuzzer's own mutator; absent from the replay build, which never mutates.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize) __attribute__((weak));

namespace
{
using Container = SndfileAudioReader::Container;
using VARO::Fuzz::ReaderVerdict::limitSets;

// Each container alone, as a file's extension names it, and the set embedded audio may use.
const std::array<std::vector<Container>, 6>& containerSets()
{
    static const std::array<std::vector<Container>, 6> sets{{{Container::wav},
                                                             {Container::aiff},
                                                             {Container::flac},
                                                             {Container::ogg},
                                                             {Container::mp3},
                                                             SndfileAudioReader::embeddedContainers()}};
    return sets;
}

// Whether every decoded sample comes from integers scaled into [-1, 1]: integer WAV and AIFF
// (every encoding of 24 bits or fewer, the ADPCM and companded ones included) and FLAC. 32- and
// 64-bit WAV and AIFF may hold floats, which carry whatever values the file stores, and Vorbis
// and MP3 decode to floats of their own: those are only read through.
bool isScaledFromIntegers(const SndfileAudioReader& reader)
{
    switch (reader.getContainer())
    {
        case Container::wav:
        case Container::aiff:
            return reader.bitsPerSample <= 24;
        case Container::flac:
            return true;
        case Container::ogg:
        case Container::mp3:
            return false;
    }
    return false;
}

void readToTheEnd(SndfileAudioReader& reader)
{
    constexpr int framesPerBlock = 4096;
    const auto numChannels = static_cast<int>(reader.numChannels);
    const bool bounded = isScaledFromIntegers(reader);
    juce::AudioBuffer<float> block(numChannels, framesPerBlock);

    for (juce::int64 start = 0; start < reader.lengthInSamples; start += framesPerBlock)
    {
        const auto frames =
            static_cast<int>(std::min<juce::int64>(framesPerBlock, reader.lengthInSamples - start));

        // A read may fail on data cut short; what it delivered is checked all the same (the rest is
        // cleared).
        const bool complete = reader.read(block.getArrayOfWritePointers(), numChannels, start, frames);

        if (bounded)
            for (int c = 0; c < numChannels; ++c)
            {
                const auto* samples = block.getReadPointer(c);

                for (int i = 0; i < frames; ++i)
                    if (!(std::abs(samples[i]) <= 1.0f))
                        __builtin_trap(); // integer audio decoded outside [-1, 1], or not a number
            }

        if (!complete)
            break;
    }
}

uint32_t readChunkSize(const uint8_t* at, bool bigEndian)
{
    return bigEndian ? (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | at[3]
                     : (uint32_t(at[3]) << 24) | (uint32_t(at[2]) << 16) | (uint32_t(at[1]) << 8) | at[0];
}

void writeChunkSize(uint8_t* at, uint32_t value, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (bigEndian ? 24 - 8 * i : 8 * i));
}

// The chunk headers of a RIFF, RIFX, RF64 or AIFF stream: the top-level chunks and, in a RIFF-like
// stream, those inside each list ("LIST", or "INFO" at the top level), by their declared sizes, as
// far as they lie within the stream.
struct ChunkTree
{
    bool bigEndian = false;
    std::vector<size_t> headers; // offsets of the 8-byte chunk headers
};

ChunkTree findChunks(const uint8_t* stream, size_t size)
{
    ChunkTree tree;

    if (size < 12)
        return tree;

    const bool isAiff = std::memcmp(stream, "FORM", 4) == 0;
    tree.bigEndian = isAiff || std::memcmp(stream, "RIFX", 4) == 0;

    if (!tree.bigEndian && std::memcmp(stream, "RIFF", 4) != 0 && std::memcmp(stream, "RF64", 4) != 0)
        return tree;

    const auto walk = [&](size_t from, size_t end, bool topLevel, auto& self) -> void
    {
        for (auto offset = from; offset + 8 <= end && tree.headers.size() < 256;)
        {
            tree.headers.push_back(offset);
            const uint64_t chunkSize = readChunkSize(stream + offset + 4, tree.bigEndian);
            const auto chunkEnd = static_cast<size_t>(std::min<uint64_t>(end, offset + 8 + chunkSize));

            if (topLevel && !isAiff)
            {
                if (std::memcmp(stream + offset, "LIST", 4) == 0)
                    self(offset + 12, chunkEnd, false, self);
                else if (std::memcmp(stream + offset, "INFO", 4) == 0)
                    self(offset + 8, chunkEnd, false, self);
            }

            offset += 8 + chunkSize + (chunkSize & 1);
        }
    };

    walk(12, size, true, walk);
    return tree;
}

// Sizes that run past the end of a stream of this length from this chunk (by a little or by far)
// or wrap a 32-bit byte count, and a few small ones.
uint32_t hostileSize(size_t streamSize, size_t header, std::minstd_rand& random)
{
    const auto toEnd = static_cast<uint32_t>(streamSize - std::min(streamSize, header + 8));
    const std::array<uint32_t, 16> sizes{0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFF8u, 0xFFFFFFF7u,
                                         0xFFFFFFF0u, 0xFFFFFFC0u, 0x80000000u, 0x7FFFFFFFu,
                                         0u,          1u,          3u,          4u,
                                         toEnd,       toEnd + 1,   toEnd + 2,   toEnd + 8};
    return sizes[random() % sizes.size()];
}

// One change to the chunk tree of the stream (data + 1); 0 when it has none.
size_t mutateChunks(uint8_t* data, size_t size, size_t maxSize, std::minstd_rand& random)
{
    static constexpr std::array<const char*, 40> ids{
        "RIFF", "RIFX", "RF64", "WAVE", "fmt ", "data", "fact", "LIST", "INFO", "adtl",
        "labl", "note", "ltxt", "cue ", "smpl", "inst", "bext", "ds64", "PEAK", "cart",
        "acid", "JUNK", "iXML", "exif", "DISP", "INAM", "ISFT", "FORM", "AIFF", "AIFC",
        "COMM", "SSND", "MARK", "INST", "APPL", "COMT", "NAME", "ANNO", "ID3 ", "abcd"};

    auto* stream = data + 1;
    const auto streamSize = size - 1;
    const auto tree = findChunks(stream, streamSize);

    if (tree.headers.empty())
        return 0;

    const auto header = tree.headers[random() % tree.headers.size()];
    const auto* id = stream + header;
    const auto operation = random() % 20;

    // A count of entries that a parser loops over: AIFF markers and comments, WAV cue points and
    // sampler loops.
    if (operation < 3)
    {
        size_t width = 0;

        if (std::memcmp(id, "MARK", 4) == 0 || std::memcmp(id, "COMT", 4) == 0)
            width = 2;
        else if (std::memcmp(id, "cue ", 4) == 0 || std::memcmp(id, "smpl", 4) == 0)
            width = 4;

        const auto at = header + 8 + (std::memcmp(id, "smpl", 4) == 0 ? 28 : 0);

        if (width > 0 && at + width <= streamSize)
        {
            const std::array<uint32_t, 6> counts{0xFFFFFFFFu, 0x80000000u, 0xFFFFu, 0x8000u, 0x7FFFu, 11u};
            const auto count = counts[random() % counts.size()];

            for (size_t i = 0; i < width; ++i)
            {
                const auto shift = tree.bigEndian ? 8 * (width - 1 - i) : 8 * i;
                stream[at + i] = static_cast<uint8_t>(count >> shift);
            }

            return size;
        }
    }

    if (operation < 10)
    {
        writeChunkSize(stream + header + 4, hostileSize(streamSize, header, random), tree.bigEndian);
        return size;
    }

    if (operation < 13)
    {
        std::memcpy(stream + header, ids[random() % ids.size()], 4);
        return size;
    }

    if (operation < 15)
    {
        // The whole chunk (as far as the stream holds it) dropped, or a copy of it put in front.
        const uint64_t declared = readChunkSize(stream + header + 4, tree.bigEndian);
        const auto length =
            static_cast<size_t>(std::min<uint64_t>(streamSize - header, 8 + declared + (declared & 1)));

        if (random() % 2 == 0)
        {
            std::memmove(stream + header, stream + header + length, streamSize - header - length);
            return size - length;
        }

        if (size + length > maxSize)
            return 0;

        std::memmove(stream + header + length, stream + header, streamSize - header);
        return size + length;
    }

    // A new chunk in front of this one: a plain one (an ID from the list, a small size, zeros), or
    // a list ("LIST" of "INFO" or "adtl", or a bare "INFO") holding one sub-chunk whose ID and size
    // may be anything.
    uint8_t added[48] = {};
    size_t length = 0;
    const bool isAiff = std::memcmp(stream, "FORM", 4) == 0;

    if (isAiff || random() % 2 == 0)
    {
        const size_t payload = random() % 16;
        std::memcpy(added, ids[random() % ids.size()], 4);
        writeChunkSize(added + 4, static_cast<uint32_t>(payload), tree.bigEndian);
        length = 8 + payload;
    }
    else
    {
        const auto kind = random() % 3;
        std::memcpy(added, kind == 2 ? "INFO" : "LIST", 4);
        length = 8;

        if (kind < 2)
        {
            std::memcpy(added + length, kind == 0 ? "INFO" : "adtl", 4);
            length += 4;
        }

        if (random() % 4 == 0)
            for (int i = 0; i < 4; ++i)
                added[length + static_cast<size_t>(i)] = static_cast<uint8_t>(random());
        else
            std::memcpy(added + length, ids[random() % ids.size()], 4);

        const size_t payload = random() % 16;
        const auto subSize = random() % 2 == 0 ? hostileSize(streamSize, header, random) : uint32_t(payload);
        writeChunkSize(added + length + 4, subSize, tree.bigEndian);
        length += 8 + payload;
        writeChunkSize(added + 4, static_cast<uint32_t>(length - 8), tree.bigEndian);
    }

    if (size + length > maxSize)
        return 0;

    std::memmove(stream + header + length, stream + header, streamSize - header);
    std::memcpy(stream + header, added, length);
    return size + length;
}
} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);

    if (size > 1 && random() % 2 == 0)
        if (const auto mutated = mutateChunks(data, size, maxSize, random); mutated > 0)
            return mutated;

    return LLVMFuzzerMutate != nullptr ? LLVMFuzzerMutate(data, size, maxSize) : size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VARO::Fuzz::initialiseProcess();

    if (size < 1)
        return 0;

    const auto& allowed = containerSets()[data[0] % containerSets().size()];
    const auto& limits = limitSets()[(data[0] / containerSets().size()) % limitSets().size()];

    juce::String reason;
    auto refusal = SndfileAudioReader::Refusal::none;
    auto reader =
        SndfileAudioReader::openStream(std::make_unique<juce::MemoryInputStream>(data + 1, size - 1, false),
                                       allowed, limits, reason, &refusal);

    VARO::Fuzz::ReaderVerdict::check(reader.get(), refusal, reason, allowed, limits);
    if (reader != nullptr)
        readToTheEnd(*reader);
    return 0;
}
