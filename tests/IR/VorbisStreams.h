#pragma once

#include <juce_core/juce_core.h>

#include <ogg/ogg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Small Ogg Vorbis streams built packet by packet and page by page: one channel at 48 kHz, short
// blocks only, a setup header of the books a case asks for and the least around them that libvorbis
// accepts (one floor of type 1 without partitions, one residue, one mapping, one mode), and audio
// packets that decode to silence, or that decode the residue with its stage book.
namespace VARO::Test::VorbisStreams
{
using Packet = std::vector<unsigned char>;

class BitWriter
{
public:
    BitWriter() { oggpack_writeinit(&buffer); }
    ~BitWriter() { oggpack_writeclear(&buffer); }
    BitWriter(const BitWriter&) = delete;
    BitWriter& operator=(const BitWriter&) = delete;

    BitWriter& bits(unsigned long value, int count)
    {
        // libogg writes at most 32 bits at once.
        oggpack_write(&buffer, value, count);
        return *this;
    }

    BitWriter& text(const char* chars)
    {
        for (; *chars != 0; ++chars)
            bits(static_cast<unsigned char>(*chars), 8);
        return *this;
    }

    Packet packet()
    {
        const auto* data = oggpack_get_buffer(&buffer);
        return {data, data + oggpack_bytes(&buffer)};
    }

private:
    oggpack_buffer buffer{};
};

inline int ilog(unsigned long v)
{
    int bits = 0;
    for (; v != 0; v >>= 1)
        ++bits;
    return bits;
}

struct Book
{
    unsigned dimensions = 1;
    unsigned entries = 2; // a power of two, or 0: every codeword is as long as the others
    unsigned mapType = 0; // 1 is a lattice, 2 a list of values for each entry
};

// The values a lattice book holds, as libvorbis 1.3.7's header reading counts them.
inline unsigned long latticeValues(const Book& book)
{
    if (book.entries == 0 || book.dimensions == 0)
        return 0;
    unsigned long values = 1;
    for (;;)
    {
        unsigned long product = 1;
        for (unsigned d = 0; d < book.dimensions && product <= book.entries; ++d)
            product *= values + 1;
        if (product > book.entries)
            return values;
        ++values;
    }
}

inline void writeBook(BitWriter& out, const Book& book)
{
    out.bits(0x564342, 24).bits(book.dimensions, 16).bits(book.entries, 24);
    // Ordered codeword lengths: every entry at one length.
    const int length = std::max(1, ilog(book.entries > 0 ? book.entries - 1 : 0));
    out.bits(1, 1).bits(static_cast<unsigned long>(length - 1), 5);
    if (book.entries > 0)
        out.bits(book.entries, ilog(book.entries));
    out.bits(book.mapType, 4);
    if (book.mapType == 1 || book.mapType == 2)
    {
        constexpr int quantBits = 4;
        // The smallest value 0, a step of 1 (as Vorbis packs floats: mantissa, exponent, sign).
        out.bits(0, 32).bits(1u | (788u << 21), 32).bits(quantBits - 1, 4).bits(0, 1);
        const auto values = book.mapType == 1 ? latticeValues(book) : book.entries * book.dimensions;
        for (unsigned long i = 0; i < values; ++i)
            out.bits(i & 15, quantBits);
    }
}

struct Setup
{
    std::vector<Book> books{{1, 2, 0}};
    unsigned residueType = 0;
    int classBook = 0;  // one dimension and at least one entry
    int stageBook = -1; // a book with values, used by the residue's one partition class; none when -1
};

// The residue covers 64 of the 128 frames a short block adds, in partitions of 32.
constexpr unsigned residueEnd = 64;
constexpr unsigned residueGrouping = 32;

inline Packet setupHeader(const Setup& setup)
{
    BitWriter out;
    out.bits(5, 8).text("vorbis");
    out.bits(static_cast<unsigned long>(setup.books.size() - 1), 8);
    for (const auto& book : setup.books)
        writeBook(out, book);
    out.bits(0, 6).bits(0, 16);                       // one time setting
    out.bits(0, 6).bits(1, 16).bits(0, 5).bits(0, 2); // one floor of type 1, no partitions, multiplier 1
    out.bits(4, 4);                                   // posts at 0 and 16
    out.bits(0, 6).bits(setup.residueType, 16).bits(0, 24).bits(residueEnd, 24).bits(residueGrouping - 1, 24);
    out.bits(0, 6).bits(static_cast<unsigned long>(setup.classBook), 8); // one partition class
    out.bits(setup.stageBook >= 0 ? 1 : 0, 3).bits(0, 1);
    if (setup.stageBook >= 0)
        out.bits(static_cast<unsigned long>(setup.stageBook), 8);
    out.bits(0, 6).bits(0, 16).bits(0, 1).bits(0, 1).bits(0, 2).bits(0, 8).bits(0, 8).bits(0, 8); // mapping
    out.bits(0, 6).bits(0, 1).bits(0, 16).bits(0, 16).bits(0, 8);                                 // mode
    out.bits(1, 1);
    return out.packet();
}

inline Packet identificationHeader()
{
    BitWriter out;
    out.bits(1, 8).text("vorbis").bits(0, 32).bits(1, 8).bits(48000, 32);
    out.bits(0, 32).bits(80000, 32).bits(0, 32);
    out.bits(8, 4).bits(8, 4).bits(1, 1); // blocks of 256 samples
    return out.packet();
}

// A comment header whose one comment is padding bytes long.
inline Packet commentHeader(size_t padding = 0)
{
    BitWriter out;
    out.bits(3, 8).text("vorbis").bits(4, 32).text("test");
    out.bits(padding > 0 ? 1 : 0, 32);
    Packet packet;
    if (padding > 0)
    {
        out.bits(static_cast<unsigned long>(padding + 2), 32).text("X=");
        packet = out.packet();
        packet.resize(packet.size() + padding, 'x');
        packet.push_back(1); // framing bit
        return packet;
    }
    out.bits(1, 1);
    return out.packet();
}

// An audio packet: a short block whose floor is unused (silence), or, with decodeResidue, whose
// floor is used, so the residue decodes its partitions with the class book's first entry and then
// with the stage book.
inline Packet audioPacket(bool decodeResidue)
{
    BitWriter out;
    out.bits(0, 1); // audio
    if (!decodeResidue)
        return out.bits(0, 1).packet();
    out.bits(1, 1).bits(0, 8).bits(0, 8); // floor used, both end posts at 0
    for (int i = 0; i < 64; ++i)
        out.bits(0, 32);
    return out.packet();
}

//==============================================================================
// Pages.

struct Page
{
    bool continued = false;
    bool first = false;
    bool last = false;
    int64_t granule = 0;
    uint32_t serial = 0x56415230;
    std::vector<int> lacing;
    Packet body;
};

inline void appendPage(std::vector<unsigned char>& out, const Page& page, uint32_t sequence)
{
    std::vector<unsigned char> header(27 + page.lacing.size());
    std::memcpy(header.data(), "OggS", 4);
    header[4] = 0;
    header[5] =
        static_cast<unsigned char>((page.continued ? 1 : 0) | (page.first ? 2 : 0) | (page.last ? 4 : 0));
    for (int i = 0; i < 8; ++i)
        header[6 + static_cast<size_t>(i)] = static_cast<unsigned char>(uint64_t(page.granule) >> (8 * i));
    for (int i = 0; i < 4; ++i)
    {
        header[14 + static_cast<size_t>(i)] = static_cast<unsigned char>(page.serial >> (8 * i));
        header[18 + static_cast<size_t>(i)] = static_cast<unsigned char>(sequence >> (8 * i));
    }
    header[26] = static_cast<unsigned char>(page.lacing.size());
    for (size_t i = 0; i < page.lacing.size(); ++i)
        header[27 + i] = static_cast<unsigned char>(page.lacing[i]);

    auto body = page.body;
    ogg_page og{header.data(), static_cast<long>(header.size()), body.data(), static_cast<long>(body.size())};
    ogg_page_checksum_set(&og);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), body.begin(), body.end());
}

// Lacing values for a whole packet (a last value under 255 ends it).
inline void lace(std::vector<int>& lacing, size_t size)
{
    for (; size >= 255; size -= 255)
        lacing.push_back(255);
    lacing.push_back(static_cast<int>(size));
}

// The packets cut into pages of at most 255 segments each, a packet running on into the next page
// where it does not fit (that page is flagged as continued).
inline std::vector<Page> pagesOf(const std::vector<Packet>& packets, int64_t granule)
{
    std::vector<Page> pages(1);
    for (const auto& packet : packets)
    {
        std::vector<int> lacing;
        lace(lacing, packet.size());
        size_t offset = 0;
        for (const auto value : lacing)
        {
            if (pages.back().lacing.size() == 255)
            {
                pages.emplace_back();
                pages.back().continued = offset > 0;
            }
            pages.back().lacing.push_back(value);
            pages.back().body.insert(pages.back().body.end(),
                                     packet.begin() + static_cast<std::ptrdiff_t>(offset),
                                     packet.begin() + static_cast<std::ptrdiff_t>(offset) + value);
            offset += static_cast<size_t>(value);
        }
    }
    for (auto& page : pages)
        page.granule = -1;
    pages.back().granule = granule;
    return pages;
}

struct Stream
{
    Setup setup;
    size_t commentPadding = 0;
    bool setupBehindFragment = false; // the setup header's page is flagged as continued and starts
                                      // with a fragment of one byte, which libogg drops
    bool otherStreamBetween = false;  // pages of another stream between the header pages
    bool audioDecodesResidue = false;
    int audioPackets = 9;
    uint32_t firstPageNumber = 0; // the page sequence number the stream starts from
};

inline juce::MemoryBlock build(const Stream& s)
{
    std::vector<unsigned char> out;
    uint32_t sequence = s.firstPageNumber;

    Page first;
    first.first = true;
    const auto id = identificationHeader();
    lace(first.lacing, id.size());
    first.body = id;
    appendPage(out, first, sequence++);

    uint32_t otherSequence = 0;
    auto other = [&]
    {
        if (!s.otherStreamBetween)
            return;
        Page page;
        page.serial = 0x4f544852;
        page.first = otherSequence == 0;
        page.lacing = {7};
        page.body = {'o', 't', 'h', 'e', 'r', 0, 0};
        appendPage(out, page, otherSequence++);
    };
    other();

    for (auto& page : pagesOf({commentHeader(s.commentPadding)}, 0))
    {
        appendPage(out, page, sequence++);
        other();
    }

    auto setupPages = pagesOf({setupHeader(s.setup)}, 0);
    if (s.setupBehindFragment)
    {
        setupPages.front().continued = true;
        setupPages.front().lacing.insert(setupPages.front().lacing.begin(), 1);
        setupPages.front().body.insert(setupPages.front().body.begin(), 0x05);
    }
    for (auto& page : setupPages)
    {
        appendPage(out, page, sequence++);
        other();
    }

    std::vector<Packet> audio;
    for (int i = 0; i < s.audioPackets; ++i)
        audio.push_back(audioPacket(s.audioDecodesResidue));
    auto audioPages = pagesOf(audio, int64_t(s.audioPackets - 1) * 128);
    audioPages.back().last = true;
    for (auto& page : audioPages)
        appendPage(out, page, sequence++);
    return {out.data(), out.size()};
}
} // namespace VARO::Test::VorbisStreams
