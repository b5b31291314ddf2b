#include "IR/SndfileHeaderCheck.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace SndfileHeaderCheck
{
namespace
{
// Chunk headers walked at most, per file and per list: far more than any real file holds.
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

juce::String runsPast(const char* chunk, const char* what)
{
    return juce::String("is damaged: its ") + chunk + " chunk runs past the end of " + what + ".";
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

    bool u16(juce::int64 position, bool bigEndian, juce::int64& out)
    {
        unsigned char b[2];
        if (!read(position, b, 2))
            return false;
        out = bigEndian ? juce::ByteOrder::bigEndianShort(b) : juce::ByteOrder::littleEndianShort(b);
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
// have been walked. The size is the declared one, which may run past the end of the stream.
template <typename Visit> void forEachChunk(Bytes& bytes, bool bigEndian, Visit&& visit)
{
    juce::int64 position = 12;
    for (int n = 0; n < maxChunks && position + 8 <= bytes.size(); ++n)
    {
        Id id;
        juce::int64 size = 0;
        if (!bytes.id(position, id) || !bytes.u32(position + 4, bigEndian, size) ||
            !visit(id, position, size))
            return;
        position += 8 + size + (size & 1);
    }
}

//==============================================================================
// WAV (RIFF, and big-endian RIFX).

// A "LIST" or "INFO" chunk holds a type, then sub-chunks. Every sub-chunk must lie inside the list
// (one missing pad byte at the very end is tolerated, as writers leave it out).
bool subChunksFit(Bytes& bytes, juce::int64 body, juce::int64 size, bool bigEndian)
{
    const auto end = body + size;
    auto position = body + 4;

    for (int n = 0; n < maxChunks && position < end; ++n)
    {
        juce::int64 subSize = 0;
        if (position + 8 > end || !bytes.u32(position + 4, bigEndian, subSize))
            return false;
        if (position + 8 + subSize > end + 1)
            return false;
        position += 8 + subSize + (subSize & 1);
    }
    return true;
}

// libsndfile reads a list its own way: "adtl" and "INFO" are bare four-byte markers wherever they
// appear, and its sums are 32-bit. A sub-chunk size that wraps its sum passes its "too big" test and
// becomes a jump backwards, over bytes it then reads again for ever. Its walk, with its own tests,
// made here: false where it would jump back.
bool libraryWalkMovesOn(Bytes& bytes, juce::int64 body, juce::uint32 length, bool bigEndian)
{
    juce::uint32 done = 0;

    for (int n = 0; n < maxChunks && done < length; ++n)
    {
        Id id;
        if (!bytes.id(body + done, id))
            return true; // it stops where its reads fail
        done += 4;

        if (isAnyOf(id, {"adtl", "INFO"}))
            continue;
        if (isAnyOf(id, {"exif", "data"}) || id == Id{0, 0, 0, 0})
            return true; // read by a parser that only moves on, or handed back to the chunk walk
        if (isAnyOf(id, {"DISP", "ltxt", "note"}))
            return true;

        juce::int64 declared = 0;
        if (!bytes.u32(body + done, bigEndian, declared))
            return true;
        done += 4;
        auto chunkSize = static_cast<juce::uint32>(declared);

        const bool isText = isAnyOf(id, {"ISFT", "ICOP", "IARL", "IART", "ICMT", "ICRD", "IENG", "IGNR",
                                         "INAM", "IPRD", "ISBJ", "ISRC", "IAUT", "ITRK"});

        if (is(id, "labl"))
        {
            done += 4; // the label's cue point id
            chunkSize -= 4;
            chunkSize += chunkSize & 1;
            if (chunkSize < 1 || chunkSize >= 2048 || done + chunkSize > length)
                return true;
        }
        else if (isText)
        {
            chunkSize += chunkSize & 1;
            if (chunkSize >= 2048 || done + chunkSize > length)
                return true;
        }
        else
        {
            chunkSize += chunkSize & 1;
            if (static_cast<juce::uint32>(done + chunkSize) > length)
                return true;
            if (chunkSize >= 0x80000000u)
                return false;
        }
        done += chunkSize;
    }
    return true;
}

bool listFits(Bytes& bytes, juce::int64 body, juce::int64 size, bool bigEndian)
{
    if (body + size > bytes.size())
        return false;
    if (size <= 8)
        return true; // libsndfile skips such a list whole
    return subChunksFit(bytes, body, size, bigEndian) &&
           libraryWalkMovesOn(bytes, body, static_cast<juce::uint32>(size), bigEndian);
}

Result checkWav(Bytes& bytes)
{
    Result result{Type::wav, {}, {}};

    unsigned char form[4];
    juce::int64 formSize = 0;
    if (!bytes.read(0, form, 4))
        return result;
    const bool bigEndian = std::memcmp(form, "RIFX", 4) == 0;
    const auto length = bytes.size();
    bytes.u32(4, bigEndian, formSize);

    // What libsndfile gets to read: the form's header, the first format and fact chunks, and the
    // sample chunk, in the order they come. It needs nothing else to decode, and none of its
    // parsers of the other chunks ever sees them.
    result.pieces.push_back({0, 12});
    bool haveFormat = false, haveFact = false, haveData = false;

    forEachChunk(
        bytes, bigEndian,
        [&](const Id& id, juce::int64 position, juce::int64 size)
        {
            const auto body = position + 8;
            const bool fits = body + size <= length;

            if (isAnyOf(id, {"LIST", "INFO"}) && !listFits(bytes, body, size, bigEndian))
                result.damage = runsPast("information", "the file");

            if (is(id, "cue "))
            {
                // A count, then 24 bytes per cue point.
                juce::int64 points = 0;
                if (!fits || (size >= 4 && bytes.u32(body, bigEndian, points) && 4 + 24 * points > size))
                    result.damage = runsPast("cue", fits ? "its chunk" : "the file");
            }

            if (is(id, "smpl") && !fits)
                result.damage = runsPast("sampler", "the file");

            if (result.damage.isNotEmpty())
                return false;

            if (!haveData && ((is(id, "fmt ") && !haveFormat) || (is(id, "fact") && !haveFact)))
            {
                (is(id, "fmt ") ? haveFormat : haveFact) = true;
                result.pieces.push_back({position, std::min(length, body + size + (size & 1))});
            }
            else if (!haveData && is(id, "data"))
            {
                haveData = true;
                // A recorder that never closed its file leaves both sizes unset; libsndfile
                // then takes the rest of the file as samples, and so it still does.
                const bool unclosed = size == 0 && formSize == 8 && length > 44;
                result.pieces.push_back({position, unclosed ? length : std::min(length, body + size)});
            }
            return true;
        });

    return result;
}

//==============================================================================
// AIFF and AIFC (big-endian).

Result checkAiff(Bytes& bytes)
{
    Result result{Type::aiff, {}, {}};
    const auto length = bytes.size();

    // The chunks libsndfile reads field by field (the rest it skips by their size).
    static const std::pair<const char*, const char*> parsed[] = {
        {"MARK", "marker"}, {"COMT", "comment"}, {"INST", "instrument"}, {"APPL", "application"},
        {"NAME", "name"},   {"AUTH", "author"},  {"ANNO", "annotation"}, {"(c) ", "copyright"}};

    forEachChunk(bytes, true,
                 [&](const Id& id, juce::int64 position, juce::int64 size)
                 {
                     const auto* entry = std::find_if(std::begin(parsed), std::end(parsed),
                                                      [&id](const auto& p) { return is(id, p.first); });
                     if (entry == std::end(parsed))
                         return true;

                     const auto body = position + 8;
                     juce::int64 count = 0;
                     if (body + size > length)
                         result.damage = runsPast(entry->second, "the file");
                     // Markers and comments: a count, then at least 8 bytes for each.
                     else if (isAnyOf(id, {"MARK", "COMT"}) && size >= 2 && bytes.u16(body, true, count) &&
                              2 + 8 * count > size)
                         result.damage = runsPast(entry->second, "its chunk");
                     return result.damage.isEmpty();
                 });

    return result;
}
//==============================================================================
// Ogg Vorbis.
//
// libvorbis unpacks and sorts every codebook the setup header declares, with no limit of its own:
// a few bytes declare 2^18 entries, and 255 such books took half a minute and half a gigabyte; one
// book of 2^20 entries overflows the stack (it sorts on memory taken from the stack). Encoders write
// books of at most 6561 entries, some forty of them, so far smaller limits still leave real files a
// wide margin.
constexpr juce::int64 maxBookEntries = 32768;
constexpr juce::int64 maxTotalEntries = 262144;
constexpr juce::int64 maxTotalValues = 1 << 20; // entries times dimensions, over all books
constexpr juce::int64 maxHeaderBytes = 8 << 20;

juce::uint32 oggCrc(const unsigned char* data, size_t size)
{
    static const auto table = []
    {
        std::array<juce::uint32, 256> t{};
        for (juce::uint32 i = 0; i < 256; ++i)
        {
            auto r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    juce::uint32 crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xff];
    return crc;
}

// The first three packets of the stream the first page starts, from pages found as libogg finds
// them: at each "OggS" whose page checksum holds, resynchronising byte by byte over anything else.
std::vector<std::vector<unsigned char>> firstPackets(Bytes& bytes)
{
    std::vector<std::vector<unsigned char>> packets;
    std::vector<unsigned char> current;
    std::vector<unsigned char> page;
    juce::int64 collected = 0;
    bool haveSerial = false;
    juce::uint32 serial = 0;

    for (juce::int64 position = 0; position + 27 <= bytes.size() && packets.size() < 3;)
    {
        unsigned char header[27];
        if (!bytes.read(position, header, 27))
            break;
        if (std::memcmp(header, "OggS", 4) != 0 || header[4] != 0)
        {
            ++position;
            continue;
        }
        const int segments = header[26];
        unsigned char lacing[255];
        if (!bytes.read(position + 27, lacing, segments))
            break;
        int bodySize = 0;
        for (int i = 0; i < segments; ++i)
            bodySize += lacing[i];

        const auto pageSize = 27 + segments + bodySize;
        page.resize(static_cast<size_t>(pageSize));
        if (!bytes.read(position, page.data(), pageSize))
        {
            ++position;
            continue;
        }
        const auto stored = juce::ByteOrder::littleEndianInt(page.data() + 22);
        std::memset(page.data() + 22, 0, 4);
        if (oggCrc(page.data(), page.size()) != stored)
        {
            ++position;
            continue;
        }

        const auto pageSerial = juce::ByteOrder::littleEndianInt(header + 14);
        if (!haveSerial)
        {
            haveSerial = true;
            serial = pageSerial;
        }

        if (pageSerial == serial)
        {
            auto* body = page.data() + 27 + segments;
            for (int i = 0; i < segments && packets.size() < 3; ++i)
            {
                current.insert(current.end(), body, body + lacing[i]);
                body += lacing[i];
                if (lacing[i] < 255)
                    packets.push_back(std::move(current)), current.clear();
            }
            collected += bodySize;
            if (collected > maxHeaderBytes)
                break;
        }
        position += pageSize;
    }

    return packets;
}

// Reads a Vorbis packet bit by bit, least significant bit first; past the end it reads nothing.
class BitReader
{
public:
    // Reads from the given byte of the packet on.
    BitReader(const std::vector<unsigned char>& p, size_t startByte)
        : packet(p)
        , position(static_cast<juce::int64>(startByte) * 8)
    {
    }

    bool read(int bits, juce::int64& out)
    {
        out = 0;
        if (position + bits > static_cast<juce::int64>(packet.size()) * 8)
            return false;
        for (int i = 0; i < bits; ++i, ++position)
            out |=
                static_cast<juce::int64>((packet[static_cast<size_t>(position >> 3)] >> (position & 7)) & 1)
                << i;
        return true;
    }

    bool skip(juce::int64 bits)
    {
        if (bits < 0 || position + bits > static_cast<juce::int64>(packet.size()) * 8)
            return false;
        position += bits;
        return true;
    }

private:
    const std::vector<unsigned char>& packet;
    juce::int64 position = 0;
};

int bitsFor(juce::int64 value)
{
    int bits = 0;
    for (; value > 0; value >>= 1)
        ++bits;
    return bits;
}

// libvorbis's count of the values a lattice ("type 1") book holds: the largest v with v^dim <= entries.
juce::int64 latticeValues(juce::int64 entries, juce::int64 dimensions)
{
    juce::int64 values = 1;
    const auto fits = [&](juce::int64 v)
    {
        juce::int64 product = 1;
        for (juce::int64 d = 0; d < dimensions; ++d)
            if ((product *= v) > entries)
                return false;
        return true;
    };
    while (fits(values + 1))
        ++values;
    return values;
}

// Walks the setup header's codebooks as libvorbis does; false if they are larger than the limits.
// Anything libvorbis would stop at itself ends the walk quietly.
bool codebooksWithinLimits(const std::vector<unsigned char>& setup)
{
    if (setup.size() < 7 || setup[0] != 5 || std::memcmp(setup.data() + 1, "vorbis", 6) != 0)
        return true;

    BitReader in(setup, 7); // after the packet type and "vorbis"
    juce::int64 books = 0, totalEntries = 0, totalValues = 0;
    if (!in.read(8, books))
        return true;

    for (juce::int64 book = 0; book <= books; ++book)
    {
        juce::int64 sync = 0, dimensions = 0, entries = 0, ordered = 0;
        if (!in.read(24, sync) || sync != 0x564342 || !in.read(16, dimensions) || !in.read(24, entries) ||
            !in.read(1, ordered))
            return true;

        totalEntries += entries;
        totalValues += entries * dimensions;
        if (entries > maxBookEntries || totalEntries > maxTotalEntries || totalValues > maxTotalValues)
            return false;

        juce::int64 flag = 0, length = 0;
        if (ordered == 0)
        {
            juce::int64 sparse = 0;
            if (!in.read(1, sparse))
                return true;
            for (juce::int64 i = 0; i < entries; ++i)
                if (sparse != 0 ? (!in.read(1, flag) || (flag != 0 && !in.skip(5))) : !in.skip(5))
                    return true;
        }
        else
        {
            if (!in.read(5, length))
                return true;
            juce::int64 done = 0;
            for (int run = 0; done < entries && run <= 33; ++run)
            {
                juce::int64 count = 0;
                if (!in.read(bitsFor(entries - done), count) || count > entries - done)
                    return true;
                done += count;
            }
            if (done < entries)
                return true;
        }

        juce::int64 mapType = 0;
        if (!in.read(4, mapType))
            return true;
        if (mapType == 1 || mapType == 2)
        {
            juce::int64 quantBits = 0;
            if (dimensions == 0 || !in.skip(64) || !in.read(4, quantBits) || !in.skip(1))
                return true;
            const auto values = mapType == 1 ? latticeValues(entries, dimensions) : entries * dimensions;
            if (!in.skip(values * (quantBits + 1)))
                return true;
        }
        else if (mapType != 0)
            return true;
    }

    return true;
}

Result checkOgg(Bytes& bytes)
{
    Result result{Type::ogg, {}, {}};
    const auto packets = firstPackets(bytes);
    if (packets.size() == 3 && !codebooksWithinLimits(packets[2]))
        result.damage = "is damaged: its Vorbis codebooks are far larger than any encoder writes.";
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
            return checkOgg(bytes);
        default:
            return result;
    }
}
} // namespace SndfileHeaderCheck
