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

// The Ogg page checksum (CRC-32, polynomial 0x04C11DB7, most significant bit first, no initial or
// final inversion). It is linear: the checksum of a range follows from the checksums of the prefixes
// that end where the range starts and ends, so that of any page in a block whose prefixes are known
// costs a few polynomial products instead of a pass over the page.
namespace OggCrc
{
constexpr juce::uint32 polynomial = 0x04c11db7u;

const std::array<juce::uint32, 256>& table()
{
    static const auto t = []
    {
        std::array<juce::uint32, 256> entries{};
        for (juce::uint32 i = 0; i < 256; ++i)
        {
            auto r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ polynomial : r << 1;
            entries[i] = r;
        }
        return entries;
    }();
    return t;
}

juce::uint32 update(juce::uint32 crc, const unsigned char* data, size_t size)
{
    const auto& t = table();
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ t[((crc >> 24) ^ data[i]) & 0xff];
    return crc;
}

// a(x) b(x) mod P(x), bit i of a value holding the coefficient of x^i.
juce::uint32 multiply(juce::uint32 a, juce::uint32 b)
{
    juce::uint32 product = 0;
    for (int i = 31; i >= 0; --i)
    {
        product = (product & 0x80000000u) ? (product << 1) ^ polynomial : product << 1;
        if ((b >> i) & 1)
            product ^= a;
    }
    return product;
}

// x^(8 bytes) mod P: multiplied by the checksum of a range, the checksum of that range followed by
// that many zero bytes.
juce::uint32 power(juce::int64 bytes)
{
    static const auto powers = []
    {
        std::array<juce::uint32, 40> p{}; // x^(8 * 2^k) mod P
        p[0] = 0x100u;
        for (size_t k = 1; k < p.size(); ++k)
            p[k] = multiply(p[k - 1], p[k - 1]);
        return p;
    }();
    juce::uint32 result = 1;
    for (size_t k = 0; bytes > 0 && k < powers.size(); ++k, bytes >>= 1)
        if (bytes & 1)
            result = multiply(result, powers[k]);
    return result;
}
} // namespace OggCrc

// The stream read forward in blocks, with the checksum of every prefix of what is held, so that a
// candidate page anywhere in it is checked at once. Only what the page search still needs is kept.
class OggWindow
{
public:
    explicit OggWindow(Bytes& b)
        : bytes(b)
    {
        prefix.push_back(0);
    }

    // Makes the stream up to end available; false when it ends before.
    bool reach(juce::int64 end)
    {
        while (start + static_cast<juce::int64>(data.size()) < end)
        {
            const auto from = start + static_cast<juce::int64>(data.size());
            const auto count = static_cast<int>(std::min<juce::int64>(blockSize, bytes.size() - from));
            if (count <= 0)
                return false;
            const auto old = data.size();
            data.resize(old + static_cast<size_t>(count));
            if (!bytes.read(from, data.data() + old, count))
            {
                data.resize(old);
                return false;
            }
            prefix.resize(data.size() + 1);
            for (auto i = old; i < data.size(); ++i)
                prefix[i + 1] = OggCrc::update(prefix[i], &data[i], 1);
        }
        return true;
    }

    // Lets go of everything before position.
    void release(juce::int64 position)
    {
        const auto drop = position - start;
        if (drop < blockSize || drop > static_cast<juce::int64>(data.size()))
            return;
        data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(drop));
        prefix.erase(prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(drop));
        start = position;
    }

    const unsigned char* at(juce::int64 position) const { return data.data() + (position - start); }
    juce::int64 end() const { return start + static_cast<juce::int64>(data.size()); }

    // The checksum of the held bytes before position, from wherever the window started.
    juce::uint32 prefixAt(juce::int64 position) const
    {
        return prefix[static_cast<size_t>(position - start)];
    }

private:
    static constexpr juce::int64 blockSize = 1 << 18;
    Bytes& bytes;
    juce::int64 start = 0;
    std::vector<unsigned char> data;
    std::vector<juce::uint32> prefix; // prefix[i]: checksum of the held bytes before data[i]
};

// The first three packets of the stream the first page starts, from pages found as libogg finds
// them: a page is an "OggS" whose whole page checksum holds, and is taken whole; anything else is
// passed over to the next "OggS". A candidate page that runs past the end of the stream ends the
// search, as libogg then waits for the rest for good. Pages of another stream, or of a version
// other than 0, are passed over as libogg's stream does.
std::vector<std::vector<unsigned char>> firstPackets(Bytes& bytes)
{
    std::vector<std::vector<unsigned char>> packets;
    std::vector<unsigned char> current;
    juce::int64 collected = 0;
    bool haveSerial = false;
    juce::uint32 serial = 0;
    OggWindow window(bytes);
    // The powers of x for the last page size met: junk between pages tends to repeat one.
    struct
    {
        juce::int64 pageSize = -1;
        juce::uint32 page = 0, afterField = 0;
    } powers;
    static const char capture[] = "OggS";

    for (juce::int64 position = 0; packets.size() < 3;)
    {
        window.release(position);
        if (!window.reach(position + 27))
            break;

        // The next capture pattern in what is held; where there is none, the search goes on from
        // the last three bytes held once more is read.
        const auto* from = window.at(position);
        const auto* held = window.at(window.end());
        const auto* found = std::search(from, held, capture, capture + 4);
        if (found == held)
        {
            position = std::max(position, window.end() - 3);
            if (!window.reach(window.end() + 1))
                break;
            continue;
        }
        position += found - from;
        if (!window.reach(position + 27))
            break;

        const auto* header = window.at(position);
        const int segments = header[26];
        if (!window.reach(position + 27 + segments))
            break;
        header = window.at(position);
        int bodySize = 0;
        for (int i = 0; i < segments; ++i)
            bodySize += header[27 + i];
        const auto pageSize = 27 + segments + bodySize;
        if (!window.reach(position + pageSize))
            break;
        header = window.at(position);

        // The checksum of the page as if its checksum field held zeros: that of the page as it is,
        // less that of the field followed by the rest of the page.
        if (pageSize != powers.pageSize)
            powers = {pageSize, OggCrc::power(pageSize), OggCrc::power(pageSize - 26)};
        const auto stored = juce::ByteOrder::littleEndianInt(header + 22);
        const auto page =
            window.prefixAt(position + pageSize) ^ OggCrc::multiply(window.prefixAt(position), powers.page);
        if ((page ^ OggCrc::multiply(OggCrc::update(0, header + 22, 4), powers.afterField)) != stored)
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

        if (pageSerial == serial && header[4] == 0)
        {
            const auto* lacing = header + 27;
            const auto* body = lacing + segments;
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
    Result result;
    result.type = Type::ogg;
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
