#include "IR/VorbisHeaderCheck.h"

#include "IR/OggPageSearch.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace VorbisHeaderCheck
{
namespace
{
// libvorbis unpacks and sorts every codebook the setup header declares, with no limit of its own:
// a few bytes declare 2^18 entries, and 255 such books took half a minute and half a gigabyte; one
// book of 2^20 entries overflows the stack (it sorts on memory taken from the stack). Encoders write
// books of at most 6561 entries, some forty of them, so far smaller limits still leave real files a
// wide margin.
constexpr long maxBookEntries = 32768;
constexpr long maxTotalEntries = 262144;
constexpr long maxTotalValues = 1 << 20; // entries times dimensions, over all books

const char* const booksTooLarge = "is damaged: its Vorbis codebooks are far larger than any encoder writes.";
const char* const bookWithoutDimensions = "is damaged: one of its Vorbis codebooks has no dimensions.";

// libsndfile reads the first 12 bytes to detect the container, then looks for the first page in at
// most 4096 bytes less those (the bytes it passes over before the page count; what it reads of a
// candidate page does not).
constexpr juce::int64 firstPagePassedLimit = 4096 - 12;

// libogg's state of one logical stream, cleared however the reading ends. Set up as libsndfile sets
// up its own: initialised, then reset to the first page's serial number. The reset leaves the stream
// expecting no page number in particular, so a first page numbered other than 0 is taken whole; a
// stream only initialised would see a hole in front of it and hand on no packet at all.
struct LogicalStream
{
    explicit LogicalStream(int serial)
    {
        ogg_stream_init(&state, 0);
        ogg_stream_reset_serialno(&state, serial);
    }
    ~LogicalStream() { ogg_stream_clear(&state); }
    LogicalStream(const LogicalStream&) = delete;
    LogicalStream& operator=(const LogicalStream&) = delete;

    ogg_stream_state state{};
};

// libogg grows a stream's buffer by one page at a time, so a header packet of megabytes would cost
// a copy of everything before it at each of its pages. Room is made ahead, doubling, through the
// buffer fields and the allocator libogg's headers declare (os_types.h: realloc).
void makeRoomFor(ogg_stream_state& stream, long bodyBytes)
{
    const auto needed = stream.body_fill + bodyBytes + 1024;
    if (stream.body_storage >= needed)
        return;
    const auto size = std::max(needed, 2 * stream.body_storage);
    if (auto* grown = static_cast<unsigned char*>(std::realloc(stream.body_data, static_cast<size_t>(size))))
    {
        stream.body_data = grown;
        stream.body_storage = size;
    }
}

std::vector<unsigned char> copyOf(const ogg_packet& packet)
{
    return {packet.packet, packet.packet + packet.bytes};
}

//==============================================================================
// The setup header, read as libvorbis 1.3.7 unpacks it (info.c, codebook.c, floor0.c, floor1.c,
// res0.c, mapping0.c): the same reads through libogg's own bit reader, so that a read past the end
// gives what libvorbis gets, and the same tests in the same order.
int ilog(unsigned long v)
{
    int bits = 0;
    for (; v != 0; v >>= 1)
        ++bits;
    return bits;
}

// libvorbis's count of the values a lattice ("type 1") book holds: the largest v with
// v^dimensions <= entries, none for no entries. Only asked for books of at least one dimension,
// for which libvorbis's own search ends.
long latticeValues(long entries, long dimensions)
{
    if (entries < 1)
        return 0;
    long values = 1;
    const auto fits = [&](long v)
    {
        long product = 1;
        for (long d = 0; d < dimensions; ++d)
            if ((product *= v) > entries)
                return false;
        return true;
    };
    while (fits(values + 1))
        ++values;
    return values;
}

struct BookParameters
{
    long dimensions = 0;
    long entries = 0;
    long mapType = 0;
};

enum class Step
{
    read,    // as libvorbis reads it
    stopped, // libvorbis refuses the header itself here
    refused  // we refuse the stream here (damage says why)
};

class SetupReader
{
public:
    SetupReader(const unsigned char* packet, size_t size, int channelsToUse)
        : channels(channelsToUse)
    {
        // libogg's reader never writes through its pointer.
        oggpack_readinit(&bits, const_cast<unsigned char*>(packet), static_cast<int>(size));
    }

    Setup read()
    {
        // The packet type and "vorbis".
        for (int i = 0; i < 7; ++i)
            oggpack_read(&bits, 8);

        const auto outcome = readAll();
        return {outcome == Step::read, outcome == Step::refused ? damage : juce::String()};
    }

private:
    long readBits(int count) { return oggpack_read(&bits, count); }
    long bytesLeft() { return bits.storage - oggpack_bytes(&bits); }

    Step refuse(const juce::String& why)
    {
        damage = why;
        return Step::refused;
    }

    Step readAll()
    {
        const auto bookCount = readBits(8) + 1;
        if (bookCount <= 0)
            return Step::stopped;
        for (long i = 0; i < bookCount; ++i)
            if (const auto step = readBook(); step != Step::read)
                return step;

        // Time settings: unused, each must be 0.
        const auto times = readBits(6) + 1;
        if (times <= 0)
            return Step::stopped;
        for (long i = 0; i < times; ++i)
            if (readBits(16) != 0)
                return Step::stopped;

        // Floors of types 0 and 1, residues of types 0 to 2 (one reading for all three), mappings
        // of type 0.
        if (const auto step = readSettings(
                floors, 2, [this](long type) { return type == 0 ? readFloor0() : readFloor1(); });
            step != Step::read)
            return step;
        if (const auto step = readSettings(residues, 3, [this](long) { return readResidue(); });
            step != Step::read)
            return step;
        long mappings = 0;
        if (const auto step = readSettings(mappings, 1, [this](long) { return readMapping(); });
            step != Step::read)
            return step;

        const auto modes = readBits(6) + 1;
        if (modes <= 0)
            return Step::stopped;
        for (long i = 0; i < modes; ++i)
        {
            readBits(1); // block flag
            const auto window = readBits(16);
            const auto transform = readBits(16);
            const auto mapping = readBits(8);
            if (window >= 1 || transform >= 1 || mapping >= mappings || mapping < 0)
                return Step::stopped;
        }

        return readBits(1) == 1 ? Step::read : Step::stopped;
    }

    // A count of settings, each a type below typeCount and what that type holds.
    template <typename ReadOne> Step readSettings(long& count, long typeCount, ReadOne&& readOne)
    {
        count = readBits(6) + 1;
        if (count <= 0)
            return Step::stopped;
        for (long i = 0; i < count; ++i)
        {
            const auto type = readBits(16);
            if (type < 0 || type >= typeCount)
                return Step::stopped;
            if (const auto step = readOne(type); step != Step::read)
                return step;
        }
        return Step::read;
    }

    Step readBook()
    {
        if (readBits(24) != 0x564342)
            return Step::stopped;

        BookParameters book;
        book.dimensions = readBits(16);
        book.entries = readBits(24);
        if (book.entries == -1)
            return Step::stopped;
        if (ilog(static_cast<unsigned long>(book.dimensions)) +
                ilog(static_cast<unsigned long>(book.entries)) >
            24)
            return Step::stopped;

        // What libvorbis would set up from here on: refused before it spends anything on it. A book
        // of no dimensions is never written by an encoder; libvorbis counts the values of such a
        // lattice book for good, and divides by its dimensions where a residue decodes with it.
        if (book.dimensions == 0)
            return refuse(bookWithoutDimensions);
        totalEntries += book.entries;
        totalValues += book.entries * book.dimensions;
        if (book.entries > maxBookEntries || totalEntries > maxTotalEntries || totalValues > maxTotalValues)
            return refuse(booksTooLarge);

        switch (static_cast<int>(readBits(1)))
        {
            case 0:
            {
                const auto sparse = readBits(1);
                if ((book.entries * (sparse != 0 ? 1 : 5) + 7) >> 3 > bytesLeft())
                    return Step::stopped;
                for (long i = 0; i < book.entries; ++i)
                    if ((sparse != 0 ? readBits(1) != 0 : true) && readBits(5) == -1)
                        return Step::stopped;
                break;
            }
            case 1:
            {
                auto length = readBits(5) + 1;
                if (length == 0)
                    return Step::stopped;
                for (long i = 0; i < book.entries;)
                {
                    const auto count = readBits(ilog(static_cast<unsigned long>(book.entries - i)));
                    if (count == -1 || length > 32 || count > book.entries - i ||
                        (count > 0 && (count - 1) >> (length - 1) > 1))
                        return Step::stopped;
                    i += count;
                    ++length;
                }
                break;
            }
            default:
                return Step::stopped;
        }

        book.mapType = readBits(4);
        switch (book.mapType)
        {
            case 0:
                break;
            case 1:
            case 2:
            {
                readBits(32); // minimum
                readBits(32); // delta
                const auto quantBits = readBits(4) + 1;
                if (readBits(1) == -1) // sequence flag
                    return Step::stopped;
                const auto values = book.mapType == 1 ? latticeValues(book.entries, book.dimensions)
                                                      : book.entries * book.dimensions;
                if ((values * quantBits + 7) >> 3 > bytesLeft())
                    return Step::stopped;
                long last = 0;
                for (long i = 0; i < values; ++i)
                    last = readBits(static_cast<int>(quantBits));
                if (values > 0 && last == -1)
                    return Step::stopped;
                break;
            }
            default:
                return Step::stopped;
        }

        books.push_back(book);
        return Step::read;
    }

    bool isBook(long index) const { return index >= 0 && index < static_cast<long>(books.size()); }

    Step readFloor0()
    {
        const auto order = readBits(8);
        const auto rate = readBits(16);
        const auto barkMap = readBits(16);
        readBits(6); // amplitude bits
        readBits(8); // amplitude offset
        const auto bookCount = readBits(4) + 1;
        if (order < 1 || rate < 1 || barkMap < 1 || bookCount < 1)
            return Step::stopped;
        for (long j = 0; j < bookCount; ++j)
        {
            const auto book = readBits(8);
            if (!isBook(book) || books[static_cast<size_t>(book)].mapType == 0 ||
                books[static_cast<size_t>(book)].dimensions < 1)
                return Step::stopped;
        }
        return Step::read;
    }

    Step readFloor1()
    {
        std::array<long, 32> partitionClass{};
        std::array<long, 16> classDimensions{};
        long maxClass = -1;

        const auto partitions = readBits(5);
        for (long j = 0; j < partitions; ++j)
        {
            partitionClass[static_cast<size_t>(j)] = readBits(4);
            if (partitionClass[static_cast<size_t>(j)] < 0)
                return Step::stopped;
            maxClass = std::max(maxClass, partitionClass[static_cast<size_t>(j)]);
        }

        for (long j = 0; j < maxClass + 1; ++j)
        {
            classDimensions[static_cast<size_t>(j)] = readBits(3) + 1;
            const auto subclasses = readBits(2);
            if (subclasses < 0)
                return Step::stopped;
            const auto masterBook = subclasses != 0 ? readBits(8) : 0;
            if (masterBook < 0 || masterBook >= static_cast<long>(books.size()))
                return Step::stopped;
            for (long k = 0; k < (1L << subclasses); ++k)
            {
                const auto book = readBits(8) - 1;
                if (book < -1 || book >= static_cast<long>(books.size()))
                    return Step::stopped;
            }
        }

        readBits(2); // multiplier
        const auto rangeBits = readBits(4);
        if (rangeBits < 0)
            return Step::stopped;

        std::vector<long> posts{0, 1L << rangeBits};
        long count = 0;
        for (long j = 0; j < partitions; ++j)
        {
            count += classDimensions[static_cast<size_t>(partitionClass[static_cast<size_t>(j)])];
            if (count > 63)
                return Step::stopped;
            while (static_cast<long>(posts.size()) < count + 2)
            {
                const auto post = readBits(static_cast<int>(rangeBits));
                if (post < 0 || post >= (1L << rangeBits))
                    return Step::stopped;
                posts.push_back(post);
            }
        }

        // Repeated posts would make segments of no length.
        std::sort(posts.begin(), posts.end());
        return std::adjacent_find(posts.begin(), posts.end()) == posts.end() ? Step::read : Step::stopped;
    }

    Step readResidue()
    {
        readBits(24); // begin
        readBits(24); // end
        readBits(24); // grouping
        const auto partitions = readBits(6) + 1;
        const auto classBook = readBits(8);
        if (classBook < 0)
            return Step::stopped;

        long stageBooks = 0;
        for (long j = 0; j < partitions; ++j)
        {
            auto cascade = readBits(3);
            const auto more = readBits(1);
            if (more < 0)
                return Step::stopped;
            if (more != 0)
            {
                const auto high = readBits(5);
                if (high < 0)
                    return Step::stopped;
                cascade |= high << 3;
            }
            for (auto c = static_cast<unsigned long>(cascade) & 0xffffffffu; c != 0; c >>= 1)
                stageBooks += static_cast<long>(c & 1);
        }

        std::vector<long> stages;
        for (long j = 0; j < stageBooks; ++j)
        {
            const auto book = readBits(8);
            if (book < 0)
                return Step::stopped;
            stages.push_back(book);
        }

        if (classBook >= static_cast<long>(books.size()))
            return Step::stopped;
        for (const auto book : stages)
            if (book >= static_cast<long>(books.size()) || books[static_cast<size_t>(book)].mapType == 0)
                return Step::stopped;

        // The class book must hold every combination of partition classes it stands for.
        const auto& classes = books[static_cast<size_t>(classBook)];
        if (classes.dimensions < 1)
            return Step::stopped;
        long combinations = 1;
        for (long d = classes.dimensions; d > 0; --d)
            if ((combinations *= partitions) > classes.entries)
                return Step::stopped;
        return Step::read;
    }

    Step readMapping()
    {
        if (channels <= 0)
            return Step::stopped;

        auto flag = readBits(1);
        if (flag < 0)
            return Step::stopped;
        long submaps = 1;
        if (flag != 0)
        {
            submaps = readBits(4) + 1;
            if (submaps <= 0)
                return Step::stopped;
        }

        flag = readBits(1);
        if (flag < 0)
            return Step::stopped;
        if (flag != 0)
        {
            const auto steps = readBits(8) + 1;
            if (steps <= 0)
                return Step::stopped;
            const auto channelBits = ilog(static_cast<unsigned long>(channels - 1));
            for (long i = 0; i < steps; ++i)
            {
                const auto magnitude = readBits(channelBits);
                const auto angle = readBits(channelBits);
                if (magnitude < 0 || angle < 0 || magnitude == angle || magnitude >= channels ||
                    angle >= channels)
                    return Step::stopped;
            }
        }

        if (readBits(2) != 0)
            return Step::stopped;

        if (submaps > 1)
            for (int i = 0; i < channels; ++i)
            {
                const auto submap = readBits(4);
                if (submap >= submaps || submap < 0)
                    return Step::stopped;
            }
        for (long i = 0; i < submaps; ++i)
        {
            readBits(8); // time submap, unused
            const auto floor = readBits(8);
            if (floor >= floors || floor < 0)
                return Step::stopped;
            const auto residue = readBits(8);
            if (residue >= residues || residue < 0)
                return Step::stopped;
        }
        return Step::read;
    }

    oggpack_buffer bits{};
    int channels = 0;
    std::vector<BookParameters> books;
    long totalEntries = 0, totalValues = 0;
    long floors = 0, residues = 0;
    juce::String damage;
};
} // namespace

Packets readPackets(juce::InputStream& input)
{
    Packets result;
    OggPageSearch pages(input);

    // The first page, which must start the stream and hold the identification header alone.
    const auto first = pages.next(firstPagePassedLimit);
    if (!first.has_value() || ogg_page_bos(&*first) == 0)
        return result;

    LogicalStream stream(ogg_page_serialno(&*first));
    auto& logical = stream.state;

    auto firstPage = *first;
    ogg_packet packet{};
    if (ogg_stream_pagein(&logical, &firstPage) < 0 || ogg_stream_packetout(&logical, &packet) != 1 ||
        packet.b_o_s == 0)
        return result;
    result.packets.push_back(copyOf(packet));
    if (ogg_stream_packetpeek(&logical, nullptr) != 0)
        return result;

    // The comment and setup headers: the next two packets, from pages of the same stream read in
    // one after the other until the stream's last page.
    bool ended = false;
    juce::int64 read = 0;
    while (result.packets.size() < 3)
    {
        const auto got = ogg_stream_packetout(&logical, &packet);
        if (got < 0)
            break; // a hole: libsndfile stops here
        if (got == 1)
        {
            result.packets.push_back(copyOf(packet));
            continue;
        }

        std::optional<ogg_page> page;
        while (!ended && (page = pages.next()).has_value() &&
               ogg_page_serialno(&*page) != static_cast<int>(logical.serialno))
        {
        }
        if (ended || !page.has_value())
            break;
        ended = ogg_page_eos(&*page) != 0;
        read += page->header_len + page->body_len;
        if (read > maxHeaderBytes)
        {
            result.damage = "has Vorbis headers of more than " + juce::String(maxHeaderBytes >> 20) +
                            " MiB; at most " + juce::String(maxHeaderBytes >> 20) + " MiB are supported.";
            break;
        }
        makeRoomFor(logical, page->body_len);
        if (ogg_stream_pagein(&logical, &*page) < 0)
            break;
    }

    return result;
}

Setup readSetup(const unsigned char* packet, size_t size, int channels)
{
    return SetupReader(packet, size, channels).read();
}

juce::String inspect(juce::InputStream& stream)
{
    auto headers = readPackets(stream);
    if (headers.damage.isNotEmpty() || headers.packets.size() < 3)
        return headers.damage;

    // The identification and comment headers go to libvorbis itself, as libsndfile gives them: what
    // they hold decides whether libvorbis unpacks the setup header at all, and for how many channels.
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);

    auto packetOf = [](std::vector<unsigned char>& bytes, bool first)
    {
        ogg_packet p{};
        p.packet = bytes.data();
        p.bytes = static_cast<long>(bytes.size());
        p.b_o_s = first ? 1 : 0;
        return p;
    };

    auto& packets = headers.packets;
    juce::String damage;
    auto identification = packetOf(packets[0], true);
    if (vorbis_synthesis_headerin(&info, &comment, &identification) >= 0)
    {
        auto comments = packetOf(packets[1], false);
        vorbis_synthesis_headerin(&info, &comment, &comments);

        const auto& setup = packets[2];
        const bool isSetup =
            setup.size() >= 7 && setup[0] == 5 && std::memcmp(setup.data() + 1, "vorbis", 6) == 0;
        if (isSetup && info.rate != 0 && comment.vendor != nullptr)
            damage = readSetup(setup.data(), setup.size(), info.channels).damage;
    }

    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return damage;
}
} // namespace VorbisHeaderCheck
