#include "IR/SndfileHeaderCheck.h"

#include "IR/VorbisHeaderCheck.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace SndfileHeaderCheck
{
namespace
{
// Chunk headers walked at most in a file: far more than any real file holds.
constexpr int maxChunks = 4096;
// ID3v2 tags skipped in front of the audio at most.
constexpr int maxTags = 256;

using Id = std::array<char, 4>;

bool is(const Id& id, const char* text)
{
    return std::memcmp(id.data(), text, 4) == 0;
}

bool isAnyOf(const Id& id, std::initializer_list<const char*> texts)
{
    for (const auto* text : texts)
        if (is(id, text))
            return true;
    return false;
}

// Random access to the stream's bytes; a read that does not fit the stream fails. The walks below
// read a few bytes at a time, so the reads go through a buffer rather than to the system each time.
class Bytes
{
public:
    explicit Bytes(juce::InputStream& s)
        : stream(s, 1 << 16)
        , length(s.getTotalLength())
    {
    }

    juce::int64 size() const { return length; }

    bool read(juce::int64 position, void* destination, int count)
    {
        if (position < 0 || count < 0 || position + count > length)
            return false;
        stream.setPosition(position);
        return stream.read(destination, count) == count;
    }

    bool id(juce::int64 position, Id& out) { return read(position, out.data(), 4); }

    bool u32(juce::int64 position, bool bigEndian, juce::int64& out)
    {
        unsigned char b[4];
        if (!read(position, b, 4))
            return false;
        const auto value = bigEndian ? juce::ByteOrder::bigEndianInt(b) : juce::ByteOrder::littleEndianInt(b);
        out = static_cast<juce::int64>(static_cast<juce::uint32>(value));
        return true;
    }

private:
    juce::BufferedInputStream stream;
    juce::int64 length;
};

// libsndfile's MPEG frame-header test: sync, a valid version, layer, bit rate and sample rate.
bool isMpegFrameHeader(const unsigned char* b)
{
    return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && (b[1] & 0x18) != 0x08 && (b[1] & 0x06) != 0 &&
           (b[2] & 0xF0) != 0xF0 && (b[2] & 0x0C) != 0x0C;
}

// The container libsndfile's detection picks, in its own order, skipping ID3v2 tags as it does.
// After a tag libsndfile only reads MPEG and FLAC correctly through our stream (it keeps the tag's
// offset out of the positions it asks for), so anything else behind a tag counts as another type.
Type detect(Bytes& bytes)
{
    juce::int64 offset = 0;

    for (int tags = 0; tags <= maxTags; ++tags)
    {
        unsigned char b[12];
        if (!bytes.read(offset, b, 12))
            return Type::other;

        const Id first{char(b[0]), char(b[1]), char(b[2]), char(b[3])};
        const Id third{char(b[8]), char(b[9]), char(b[10]), char(b[11])};
        const bool tagged = offset > 0;

        if (isAnyOf(first, {"RIFF", "RIFX"}) && is(third, "WAVE"))
            return tagged ? Type::other : Type::wav;
        if (is(first, "FORM"))
            return !tagged && isAnyOf(third, {"AIFF", "AIFC"}) ? Type::aiff : Type::other;

        // Hidden Markov Model Toolkit files are recognised by a length field, ahead of the rest.
        if (b[8] == 0 && b[9] == 2 && b[10] == 0 && b[11] == 0 &&
            2 * static_cast<juce::int64>(juce::ByteOrder::bigEndianInt(b)) + 12 == bytes.size())
            return Type::other;

        if (is(first, "OggS"))
            return tagged ? Type::other : Type::ogg;
        if (is(first, "fLaC"))
            return Type::flac;
        // RF64, the WAV whose sizes do not fit 32 bits, comes after the formats above, as there.
        if (is(first, "RF64") && is(third, "WAVE"))
            return tagged ? Type::other : Type::wav;

        if (b[0] == 'I' && b[1] == 'D' && b[2] == '3' && b[3] >= 2 && b[3] <= 4)
        {
            unsigned char header[10];
            if (!bytes.read(offset, header, 10))
                return Type::other;
            const juce::int64 tagLength = ((header[6] & 0x7f) << 21 | (header[7] & 0x7f) << 14 |
                                           (header[8] & 0x7f) << 7 | (header[9] & 0x7f)) +
                                          10;
            if (offset + tagLength >= bytes.size())
                return Type::other;
            offset += tagLength;
            continue;
        }

        return isMpegFrameHeader(b) ? Type::mp3 : Type::other;
    }

    return Type::other;
}

// Calls visit(id, position, size) for each chunk of a RIFF or IFF form, in order, from the one after
// the form's 12-byte header, until visit returns false, a chunk header cannot be read or maxChunks
// have been walked. The size is the declared one, which may run past the end of the stream. Returns
// true when the walk reached the end of the stream (no room is left for another chunk header).
//
// In an AIFF form a "NONE" chunk is stepped over as libsndfile steps over it: AIFC writers that
// declare a plain 18-byte common chunk and then write the compression type ("NONE") and its name
// behind it anyway leave a "chunk" whose size field is the name's length byte and its first three
// characters, and libsndfile takes that byte for the size of the rest.
template <typename Visit> bool forEachChunk(Bytes& bytes, bool bigEndian, Visit&& visit, bool isAiff = false)
{
    juce::int64 position = 12;
    for (int n = 0; n < maxChunks && position + 8 <= bytes.size(); ++n)
    {
        Id id;
        juce::int64 size = 0;
        if (!bytes.id(position, id) || !bytes.u32(position + 4, bigEndian, size))
            return false;
        if (isAiff && is(id, "NONE"))
            size = static_cast<juce::uint32>((size >> 24) - 3); // a length under 3 wraps, as there
        if (!visit(id, position, size))
            return false;
        position += 8 + size + (size & 1);
    }
    return position + 8 > bytes.size();
}

// What a refusal calls a chunk: what it holds where it is one writers use, otherwise its ID.
juce::String chunkName(const Id& id)
{
    static const std::pair<const char*, const char*> names[] = {
        {"fmt ", "format"},  {"fact", "fact"},       {"LIST", "information"}, {"INFO", "information"},
        {"cue ", "cue"},     {"smpl", "sampler"},    {"bext", "broadcast"},   {"COMM", "format"},
        {"MARK", "marker"},  {"COMT", "comment"},    {"INST", "instrument"},  {"APPL", "application"},
        {"NAME", "name"},    {"AUTH", "author"},     {"ANNO", "annotation"},  {"(c) ", "copyright"},
        {"FVER", "version"}, {"SSND", "sound data"}, {"data", "sound data"},  {"ds64", "64-bit size"}};
    for (const auto& [text, name] : names)
        if (is(id, text))
            return name;

    juce::String quoted("\"");
    for (const auto c : id)
        quoted << juce::String::charToString(static_cast<juce::juce_wchar>(static_cast<unsigned char>(c)));
    return quoted + "\"";
}

bool isPrintable(const Id& id)
{
    return std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

juce::String runsPastTheFile(const Id& id)
{
    if (!isPrintable(id))
        return "is damaged: a chunk in front of its sound data runs past the end of the file.";
    return "is damaged: its " + chunkName(id) + " chunk runs past the end of the file.";
}

//==============================================================================
// WAV (RIFF, and big-endian RIFX), AIFF and AIFC.
//
// libsndfile is given only the form's header and the chunks it decodes from, spliced from the
// stream in their order; the samples are read from the original stream, nothing is copied. Its
// parsers of everything else (lists, cue points, sampler loops, markers, comments, text chunks)
// never run on outside bytes, so whatever those chunks hold, however damaged, cannot hurt: they are
// not looked into, and a file is never refused for them. Two of its loops never return on such a
// chunk (a list whose sizes wrap its 32-bit sums), and where its walk of the chunks parts from the
// standard one (on a chunk shorter than it reads) it would otherwise reach chunks the walk here has
// not seen.
//
// What is refused: a chunk in front of the chunks needed that runs past the end of the file (they
// cannot be reached), and a form without them. libsndfile refuses both as well, without saying why.

// Sizes of a sample chunk that mean "as long as the file": left at 0 or 0xFFFFFFFF by recorders
// that stream (and by ffmpeg writing AIFF into a pipe), 0x80000000 by arecord writing into a pipe,
// 0x7FFFF000 by older writers. sox writing AIFF into a pipe has sizes of its own (below).
bool isUnknownSize(juce::int64 size)
{
    return size == 0 || size == 0xFFFFFFFF || size == 0x80000000 || size == 0x7FFFF000;
}

// RF64: a WAV whose sizes may not fit 32 bits. The form and sound chunk sizes say 0xFFFFFFFF and
// the real ones are 64-bit, in a "ds64" chunk in front of the sound. libsndfile's parser reads the
// ds64, format and sound chunks (and lists, peak and broadcast chunks, which it is not given). It
// takes the sound data's size from the ds64 chunk as a signed 64-bit number and seeks past it, so
// a size beyond any file is refused here as one that the file does not hold. It reads the ds64's three
// sizes and the length of its table whatever the chunk declares, skips as many bytes as that
// length says (the table's entries are 12 bytes each; the length is their count), and where the
// chunk declares 4 bytes more than that and a format chunk starts there, goes on from there (a
// writer's known mistake); otherwise from the chunk's declared end.
Result checkRf64(Bytes& bytes)
{
    Result result;
    result.type = Type::wav;
    const auto length = bytes.size();
    // Far more than any file holds: the sound data's size from a ds64 chunk is held against it
    // before libsndfile sees it.
    constexpr juce::int64 maxSampleBytes = juce::int64(1) << 62;

    result.pieces.push_back({0, 12});
    std::vector<juce::Range<juce::int64>> format;
    bool haveSizes = false;
    juce::uint64 formSize = 0, dataSize = 0;

    juce::int64 position = 12;
    for (int n = 0; n < maxChunks && position + 8 <= length; ++n)
    {
        Id id;
        juce::int64 size = 0;
        if (!bytes.id(position, id) || !bytes.u32(position + 4, false, size))
            break;
        const auto body = position + 8;

        if (is(id, "data"))
        {
            if (format.empty())
            {
                result.damage = "is damaged: it has no format chunk in front of its sound data.";
                return result;
            }
            const bool unsized = size == 0xFFFFFFFF;
            if (!haveSizes && unsized)
            {
                result.damage = "is damaged: it has no 64-bit size chunk in front of its sound data.";
                return result;
            }
            if (haveSizes && dataSize == 0 && unsized && length > body)
            {
                // A writer that streamed the file never came back to fill the sizes in.
                result.damage = "is damaged: its 64-bit size chunk gives no size for its sound data.";
                return result;
            }
            const auto declared = haveSizes ? dataSize : static_cast<juce::uint64>(size);
            if (declared >= static_cast<juce::uint64>(maxSampleBytes))
            {
                result.damage = "is truncated.";
                return result;
            }
            // A recorder that never closed its file leaves both sizes unset; libsndfile then takes
            // the rest of the file as samples.
            const bool unclosed = size == 0 && haveSizes && formSize == 8 && length > 44;
            result.declaredSampleBytes = static_cast<juce::int64>(declared);
            result.sampleOffset = body;
            result.sampleSizeIsUnknown = unclosed;
            result.pieces.insert(result.pieces.end(), format.begin(), format.end());
            result.pieces.push_back(
                {position, unclosed ? length : std::min(length, body + result.declaredSampleBytes)});
            return result;
        }

        if (body + size > length)
        {
            result.damage = runsPastTheFile(id);
            return result;
        }

        auto next = body + size + (size & 1);
        if (is(id, "ds64") && !haveSizes)
        {
            unsigned char sizes[28];
            if (size < 28 || !bytes.read(body, sizes, 28))
            {
                result.damage = "is damaged: its 64-bit size chunk is too short for what it holds.";
                return result;
            }
            formSize = juce::ByteOrder::littleEndianInt64(sizes);
            dataSize = juce::ByteOrder::littleEndianInt64(sizes + 8);
            const auto read = 28 + static_cast<juce::int64>(juce::ByteOrder::littleEndianInt(sizes + 24));
            if (read > size)
            {
                result.damage = "is damaged: its 64-bit size chunk is too short for what it holds.";
                return result;
            }
            // Where libsndfile's reading of the chunk ends, and where it goes on.
            juce::int64 used = size;
            Id after{};
            if (size < read + 4 || (bytes.id(body + read, after) && is(after, "fmt ")))
                used = read;
            if (is(after, "fmt "))
                next = body + read;
            haveSizes = true;
            result.pieces.push_back({position, body + used});
        }
        else if (is(id, "fmt ") && format.empty())
        {
            // Given after the ds64 chunk whatever their order, so that libsndfile's look for a
            // format chunk behind a ds64 that declares more than it holds finds this one.
            format.push_back({position, body + size});
        }
        position = next;
    }

    if (position + 8 > length)
        result.damage = "is damaged: it has no sound data.";
    return result;
}

Result checkWav(Bytes& bytes)
{
    Result result;
    result.type = Type::wav;

    unsigned char form[4];
    juce::int64 formSize = 0;
    if (!bytes.read(0, form, 4))
        return result;
    if (std::memcmp(form, "RF64", 4) == 0)
        return checkRf64(bytes);
    const bool bigEndian = std::memcmp(form, "RIFX", 4) == 0;
    const auto length = bytes.size();
    bytes.u32(4, bigEndian, formSize);

    // The form's header, the first format and fact chunks and the sample chunk, as they come. The
    // fact chunk only holds a frame count for compressed audio; libsndfile reads four bytes of it
    // whatever it declares, so a shorter one would shift its walk: it is left out.
    result.pieces.push_back({0, 12});
    bool haveFormat = false, haveFact = false, haveData = false;

    const auto reachedEnd = forEachChunk(
        bytes, bigEndian,
        [&](const Id& id, juce::int64 position, juce::int64 size)
        {
            const auto body = position + 8;

            if (is(id, "data"))
            {
                haveData = true;
                result.declaredSampleBytes = size;
                result.sampleOffset = body;
                result.sampleSizeIsUnknown = isUnknownSize(size);
                // A recorder that never closed its file leaves both sizes unset; libsndfile
                // then takes the rest of the file as samples, and so it still does.
                const bool unclosed = size == 0 && formSize == 8 && length > 44;
                result.pieces.push_back({position, unclosed ? length : std::min(length, body + size)});
                return false;
            }

            if (body + size > length)
            {
                result.damage = runsPastTheFile(id);
                return false;
            }

            if ((is(id, "fmt ") && !haveFormat) || (is(id, "fact") && !haveFact && size >= 4))
            {
                (is(id, "fmt ") ? haveFormat : haveFact) = true;
                result.pieces.push_back({position, std::min(length, body + size + (size & 1))});
            }
            return true;
        });

    if (result.damage.isEmpty() && haveData && !haveFormat)
        result.damage = "is damaged: it has no format chunk in front of its sound data.";
    else if (result.damage.isEmpty() && !haveData && reachedEnd)
        result.damage = "is damaged: it has no sound data.";
    return result;
}

Result checkAiff(Bytes& bytes)
{
    Result result;
    result.type = Type::aiff;
    const auto length = bytes.size();

    // The form's header, the first common chunk (channels, rate, encoding) and the first sound
    // chunk, as they come. libsndfile skips a pad byte after each, so it is given too.
    result.pieces.push_back({0, 12});
    bool haveCommon = false, haveSound = false;
    juce::int64 commonBody = 0;

    // sox writing into a pipe declares as many whole frames as fit 0x7F000000 bytes, in the common
    // chunk and the sound chunk alike (its sound chunk size is 8 more: the offset and block size).
    const auto isSoxPlaceholder = [&](juce::int64 soundSize)
    {
        unsigned char common[8];
        if (!haveCommon || !bytes.read(commonBody, common, 8))
            return false;
        const juce::int64 channels = juce::ByteOrder::bigEndianShort(common);
        const juce::int64 frames = static_cast<juce::uint32>(juce::ByteOrder::bigEndianInt(common + 2));
        const juce::int64 bits = juce::ByteOrder::bigEndianShort(common + 6);
        const auto frameBytes = channels * ((bits + 7) / 8);
        if (frameBytes <= 0)
            return false;
        const auto placeholder = 0x7F000000 / frameBytes;
        return frames == placeholder && soundSize == 8 + placeholder * frameBytes;
    };

    const auto reachedEnd = forEachChunk(
        bytes, true,
        [&](const Id& id, juce::int64 position, juce::int64 size)
        {
            const auto body = position + 8;
            const bool isCommon = is(id, "COMM") && !haveCommon;
            const bool isSound = is(id, "SSND") && !haveSound;

            // A sound chunk may run on past the end (a recorder that streamed it, or a cut file,
            // which the reader tells apart), as long as what it needs besides has been seen.
            if (body + size > length && !(isSound && haveCommon))
            {
                result.damage = runsPastTheFile(id);
                return false;
            }

            if (isCommon)
            {
                haveCommon = true;
                commonBody = body;
            }
            if (isSound)
            {
                // The sound chunk starts with an offset and a block size.
                haveSound = true;
                result.declaredSampleBytes = std::max<juce::int64>(0, size - 8);
                result.sampleOffset = body + 8;
                result.sampleSizeIsUnknown = isUnknownSize(size) || isSoxPlaceholder(size);
            }
            // Sound data of unknown size runs to the end of the file, as libsndfile
            // reads it (it takes any size that does not fit the file for the rest).
            if (isCommon || isSound)
                result.pieces.push_back({position, isSound && result.sampleSizeIsUnknown
                                                       ? length
                                                       : std::min(length, body + size + (size & 1))});
            if (isSound && result.sampleSizeIsUnknown && !haveCommon)
            {
                result.damage = "is damaged: it has no format chunk in front of its sound data.";
                return false;
            }
            return !(haveCommon && haveSound);
        },
        true);

    if (result.damage.isEmpty() && !haveCommon && reachedEnd)
        result.damage = "is damaged: it has no format chunk.";
    else if (result.damage.isEmpty() && !haveSound && reachedEnd)
        result.damage = "is damaged: it has no sound data.";
    return result;
}
} // namespace

Result inspect(juce::InputStream& stream)
{
    Bytes bytes(stream);
    Result result;
    result.type = detect(bytes);

    switch (result.type)
    {
        case Type::wav:
            return checkWav(bytes);
        case Type::aiff:
            return checkAiff(bytes);
        case Type::ogg:
            result.damage = VorbisHeaderCheck::inspect(stream);
            return result;
        default:
            return result;
    }
}
} // namespace SndfileHeaderCheck
