// Ogg Vorbis streams built from a description: the input is not a stream but a list of fields
// (channels, rate, block sizes, codebooks, floors, residues, mappings, modes, how the packets are
// laid out on pages) that the target reads with a small byte reader and writes out as a real Ogg
// Vorbis stream, bit by bit as libvorbis reads it, with correct page checksums unless told
// otherwise. The stream goes to SndfileAudioReader::openStream as an embedded IR's image does
// and, when it opens, is read to its end, so the audio packets behind the headers are decoded too.
//
// libsndfile and libvorbis are not instrumented: plain mutations of a stream almost never keep its
// checksums and its setup header whole, so the decoder's header code would hardly be reached. Here
// a mutation changes a field of a stream that stays well formed around it: a codebook's
// dimensions or entries (biased toward 0, 1 and the largest values), its map type and the number of
// values it carries, which books a floor or residue uses, a page flagged continued or out of
// sequence. A third of the mutations work on the book records themselves (a field set to no
// dimensions, no entries, 2^20 entries, a lattice map; a record of 2^20 entries put in), the rest
// are libFuzzer's own. A header parser that spins is a finding (scripts/fuzz.sh runs it with a
// time-out). Every stream is also read as libsndfile reads it, and the header check must read the
// same packets and come to libvorbis's own verdict on every setup header it lets through.
//
// The description, in order (a field past the end of the input reads as 0, and 0 is always the
// ordinary choice; "rare" choices are the top values of a byte):
//   1 byte    what the caller allows (Ogg alone or the embedded set) and which limits;
//   4 bytes   identification: channels, rate, block size exponents, flags (framing bit, version,
//             packet type);
//   4 bytes   comment: vendor length, number of comments, one comment over 8 MiB, flags;
//   7 bytes   pages: segments per header page, packets per audio page, a continued page that starts
//             with a fragment, a page of another stream, junk between pages, a bad checksum or a
//             sequence gap, flags (BOS, EOS, granule positions, continued flags);
//   4 bytes   audio packets: count, content, size, seed;
//   8 bytes   setup counts (books, time entries, floors, residues, mappings, modes) and flags;
//   then one fixed-size record per book (10 bytes), floor (10), residue (10), mapping (6) and mode
//   (3). Whatever a record needs beyond its bytes (codeword lengths, values, post positions, audio)
//   comes from a generator seeded by the record, so that a record's size never depends on its
//   content and a change in one record does not move the next.
//
// VARO_FUZZ_DESCRIBE=1 prints what was built (books, floors, residues, pages) to stderr;
// VARO_FUZZ_WRITE_STREAM=<file> writes the stream itself there, to try it as a real file.

#include "FuzzSupport.h"
#include "LibsndfileVorbisHeaders.h"
#include "ReaderVerdict.h"

#include "IR/SndfileAudioReader.h"
#include "IR/VorbisHeaderCheck.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// libFuzzer's own mutator; absent from the replay build, which never mutates.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize) __attribute__((weak));

namespace
{
using Container = SndfileAudioReader::Container;
using VARO::Fuzz::ReaderVerdict::limitSets;

//==============================================================================
// The description's reader: one byte at a time, 0 past the end.
class Description
{
public:
    Description(const uint8_t* d, size_t s)
        : data(d)
        , size(s)
    {
    }

    uint8_t byte() { return position < size ? data[position++] : 0; }

    // A fixed-size record; its bytes past the end of the input read as 0.
    template <size_t n> std::array<uint8_t, n> record()
    {
        std::array<uint8_t, n> r{};
        for (auto& b : r)
            b = byte();
        return r;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

// Small deterministic generator for what a record does not spell out.
class Generator
{
public:
    explicit Generator(uint64_t seed)
        : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull)
    {
    }

    uint32_t next()
    {
        state += 0x9E3779B97F4A7C15ull;
        auto z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>(z ^ (z >> 31));
    }

    uint32_t below(uint32_t n) { return n == 0 ? 0 : next() % n; }

private:
    uint64_t state;
};

uint64_t seedOf(const uint8_t* bytes, size_t n, uint64_t salt)
{
    uint64_t seed = salt;
    for (size_t i = 0; i < n; ++i)
        seed = seed * 131 + bytes[i];
    return seed;
}

int ilog(uint64_t v)
{
    int bits = 0;
    for (; v > 0; v >>= 1)
        ++bits;
    return bits;
}

//==============================================================================
// Bits, least significant first, as libvorbis reads them. (libogg's own writer grows its buffer by
// 256 bytes at a time, which makes a setup header of megabytes take seconds.)
// Bits are gathered in a word and handed on a byte at a time: setup headers of megabits (books of
// 2^20 entries) are written for most inputs, and a bit at a time that was most of the target's time.
class BitWriter
{
public:
    // The value's bits past its 64th are written as 0.
    void write(uint64_t value, int bits)
    {
        for (; bits > 0; bits -= 32)
        {
            const auto n = std::min(bits, 32);
            pending |= (value & ((uint64_t(1) << n) - 1)) << pendingBits;
            pendingBits += n;
            count += n;
            value >>= 32;
            for (; pendingBits >= 8; pendingBits -= 8, pending >>= 8)
                data.push_back(static_cast<uint8_t>(pending));
        }
    }

    void bytes(const void* bytes, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            write(static_cast<const uint8_t*>(bytes)[i], 8);
    }

    int64_t bitCount() const { return count; }

    // What was written, the last byte filled up with 0.
    std::vector<uint8_t> take()
    {
        if (pendingBits > 0)
            data.push_back(static_cast<uint8_t>(pending));
        pending = 0;
        pendingBits = 0;
        return std::move(data);
    }

private:
    std::vector<uint8_t> data;
    uint64_t pending = 0; // fewer than 8 bits between writes
    int pendingBits = 0;
    int64_t count = 0;
};

// Setup headers above this many bits are not written further (libvorbis then finds them short):
// a list book of 2^20 entries of 8 dimensions would otherwise take megabytes.
constexpr int64_t maxSetupBits = int64_t(1) << 22;

//==============================================================================
// The stream's parts as the description sets them.

struct IdHeader
{
    int channels = 1;
    uint32_t rate = 44100;
    int exponent0 = 8, exponent1 = 11;
    uint32_t version = 0;
    int packetType = 1;
    int framing = 1;
    uint32_t bitrates[3] = {0, 128000, 0};
};

struct Book
{
    uint32_t dims = 1;
    uint32_t entries = 2;
    int lengthMode = 0; // see writeLengths
    int mapType = 0;
    uint32_t qMin = 0, qDelta = 0;
    int qQuant = 1; // bits per value
    int sequence = 0;
    int valueCountMode = 0; // 0: exactly what libvorbis reads
    int64_t values = 0;     // as written
    uint64_t seed = 0;
    // Filled in while writing: entries given a codeword.
    int64_t used = 0;
};

struct Floor
{
    int type = 1;
    std::array<uint8_t, 10> bytes{};
    std::vector<int> books; // for the summary
};

struct Residue
{
    int type = 0;
    std::array<uint8_t, 10> bytes{};
    int classbook = 0, partitions = 1;
    std::vector<int> stageBooks;
};

struct Mapping
{
    int type = 0;
    std::array<uint8_t, 6> bytes{};
    int submaps = 1;
    std::vector<int> floors, residues;
};

struct Mode
{
    int blockflag = 0;
    int window = 0, transform = 0;
    int mapping = 0;
};

// libvorbis's count of the values a lattice book reads: the largest v with v^dims <= entries, and
// none at all for a book of no entries or no dimensions.
int64_t latticeValues(uint64_t entries, uint64_t dims)
{
    if (entries == 0 || dims == 0)
        return 0;
    const auto fits = [&](uint64_t v)
    {
        unsigned __int128 product = 1;
        for (uint64_t d = 0; d < dims; ++d)
            if ((product *= v) > entries)
                return false;
        return true;
    };
    auto v = static_cast<uint64_t>(std::floor(std::pow(static_cast<double>(entries), 1.0 / double(dims))));
    v = std::max<uint64_t>(v, 1);
    while (v > 1 && !fits(v))
        --v;
    while (fits(v + 1))
        ++v;
    return static_cast<int64_t>(v);
}

int64_t exactValues(const Book& b)
{
    if (b.mapType == 1)
        return latticeValues(b.entries, b.dims);
    if (b.mapType == 2)
        return static_cast<int64_t>(b.entries) * b.dims;
    return 0;
}

// A book's selectors: dims, entries (kind, value), map type, lengths, quantisation, q_min/q_delta,
// value count, seed (2 bytes).
Book readBook(const std::array<uint8_t, 10>& r)
{
    Book b;

    // Dimensions: 1 to 8 mostly, a quarter of the byte 0 or a large value.
    if (r[0] < 0xC0)
        b.dims = 1 + r[0] % 8;
    else
    {
        static constexpr uint32_t rare[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 65535, 255, 16, 9, 32768, 2};
        b.dims = rare[r[0] & 15];
    }

    // Entries: small counts, and 0, 1 and the largest values the field holds.
    const uint32_t v = r[2];
    switch (r[1] % 16)
    {
        case 6:
            b.entries = v;
            break;
        case 7:
        case 15:
            b.entries = 0;
            break;
        case 8:
            b.entries = 1;
            break;
        case 9:
            b.entries = 65535;
            break;
        case 10:
            b.entries = (1u << 24) - 1;
            break;
        case 11:
            b.entries = 1u << 20;
            break;
        case 12:
            b.entries = (1u << 20) + v - 128;
            break;
        case 13:
            b.entries = 1u << (v % 25);
            break;
        case 14:
            b.entries = 32768 + v - 128;
            break;
        default:
            b.entries = 2 + v + 256 * (r[1] % 16);
            break;
    }

    static constexpr int mapTypes[8] = {0, 0, 1, 1, 1, 2, 2, -1};
    b.mapType = mapTypes[r[3] % 8];
    if (b.mapType < 0)
        b.mapType = 3 + (r[3] >> 3) % 13; // not a map type

    b.lengthMode = r[4] % 8;
    b.qQuant = 1 + (r[5] & 15);
    b.sequence = (r[5] >> 4) & 1;

    static constexpr uint32_t floats[8] = {0x60100000u, 0xE0100000u, 0x5FF00000u, 0x00000000u,
                                           0x62A00000u, 0x7FFFFFFFu, 0x00000001u, 0xFFFFFFFFu};
    b.qMin = floats[(r[6] >> 3) % 8] | ((r[6] & 4) ? 0 : 0x80000000u);
    b.qDelta = floats[r[6] % 4];

    b.valueCountMode = r[7] < 0xF0 ? 0 : 1 + (r[7] & 3);
    b.seed = (uint64_t(r[8]) << 8) | r[9];
    return b;
}

// Codeword lengths of a complete code over n entries: 2^k - n of length k - 1, the rest of length k.
std::vector<uint8_t> completeLengths(uint32_t n)
{
    if (n == 0)
        return {};
    if (n == 1)
        return {1};
    const auto k = ilog(n - 1);
    const auto shorter = (uint64_t(1) << k) - n;
    std::vector<uint8_t> lengths(n, static_cast<uint8_t>(k));
    std::fill(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(shorter),
              static_cast<uint8_t>(k - 1));
    return lengths;
}

// Writes the codeword lengths as the book's length mode says:
//   0 complete code, unordered; 1 complete code, ordered; 2 sparse with a complete code over the used
//   entries; 3 random lengths, unordered, some unused; 4 ordered with random runs; 5 one length for
//   all (a code that may be over- or under-full); 6 complete, flagged sparse with every entry used;
//   7 ordered, starting at a random length.
// Books of more than 2^17 entries are written ordered (a few bits) unless the mode is sparse, and
// sparse ones only up to 2^19 entries.
void writeLengths(BitWriter& out, Book& b, Generator& random)
{
    auto mode = b.lengthMode;
    if ((b.entries > (1u << 17) && mode != 2 && mode != 4 && mode != 7) ||
        (b.entries > (1u << 19) && mode == 2))
        mode = 1;

    const auto n = b.entries;
    const bool ordered = mode == 1 || mode == 4 || mode == 7;
    out.write(ordered ? 1 : 0, 1);

    if (!ordered)
    {
        const bool sparse = mode == 2 || mode == 3 || mode == 6;
        out.write(sparse ? 1 : 0, 1);

        if (mode == 2)
        {
            std::vector<bool> usedFlags(n);
            uint32_t used = 0;
            for (uint32_t i = 0; i < n; ++i)
                if ((usedFlags[i] = random.below(4) != 0))
                    ++used;
            const auto lengths = completeLengths(used);
            size_t next = 0;
            for (uint32_t i = 0; i < n; ++i)
            {
                out.write(usedFlags[i] ? 1 : 0, 1);
                if (usedFlags[i])
                    out.write(lengths[next++] - 1u, 5);
            }
            b.used = used;
            return;
        }

        if (mode == 3)
        {
            b.used = 0;
            for (uint32_t i = 0; i < n && out.bitCount() < maxSetupBits; ++i)
            {
                const bool used = random.below(8) != 0;
                out.write(used ? 1 : 0, 1);
                if (used)
                    out.write(random.below(32), 5), ++b.used;
            }
            return;
        }

        const auto lengths = mode == 5 ? std::vector<uint8_t>(n, static_cast<uint8_t>(1 + (b.seed >> 8) % 24))
                                       : completeLengths(n);
        for (uint32_t i = 0; i < n && out.bitCount() < maxSetupBits; ++i)
        {
            if (mode == 6)
                out.write(1, 1);
            out.write(lengths[i] - 1u, 5);
        }
        b.used = n;
        return;
    }

    // Ordered: the first length, then for each length from there the count of entries that have it.
    b.used = n;
    if (mode == 1)
    {
        if (n <= 1)
        {
            out.write(0, 5); // length 1
            if (n == 1)
                out.write(1, ilog(1));
            return;
        }
        const auto k = ilog(n - 1);
        const auto shorter = static_cast<uint32_t>((uint64_t(1) << k) - n);
        uint32_t done = 0;
        if (shorter > 0)
        {
            out.write(static_cast<uint64_t>(k - 2), 5);
            out.write(shorter, ilog(n));
            done = shorter;
        }
        else
            out.write(static_cast<uint64_t>(k - 1), 5);
        out.write(n - done, ilog(n - done));
        return;
    }

    out.write(mode == 7 ? random.below(32) : random.below(6), 5);
    uint32_t done = 0;
    for (int run = 0; done < n && run < 40; ++run)
    {
        const auto left = n - done;
        const auto count = random.below(3) == 0 ? left : random.below(left + 1);
        out.write(count, ilog(left));
        done += count;
    }
}

void writeBook(BitWriter& out, Book& b)
{
    Generator random(b.seed * 7919 + b.entries);
    out.write(0x564342, 24);
    out.write(b.dims, 16);
    out.write(b.entries, 24);
    writeLengths(out, b, random);
    out.write(static_cast<uint64_t>(b.mapType), 4);
    if (b.mapType != 1 && b.mapType != 2)
        return;

    out.write(b.qMin, 32);
    out.write(b.qDelta, 32);
    out.write(static_cast<uint64_t>(b.qQuant - 1), 4);
    out.write(static_cast<uint64_t>(b.sequence), 1);

    // The number of values: exactly as libvorbis counts them, or (rarely) miscounted: as a reader
    // that counts one lattice value for a book of no entries would, or one more or one fewer.
    auto values = exactValues(b);
    switch (b.valueCountMode)
    {
        case 1:
            if (b.mapType == 1 && b.dims > 0)
                values = std::max<int64_t>(values, 1);
            break;
        case 2:
            ++values;
            break;
        case 3:
            values = std::max<int64_t>(0, values - 1);
            break;
        default:
            break;
    }
    b.values = values;
    const auto mask = (uint64_t(1) << b.qQuant) - 1;
    for (int64_t i = 0; i < values && out.bitCount() < maxSetupBits; ++i)
        out.write(random.next() & mask, b.qQuant);
}

// A book index: mostly one of the eligible books (so that the setup stays valid when books
// change), rarely any value at all.
int pickBook(uint8_t selector, uint32_t extra, const std::vector<int>& eligible, int books)
{
    if (selector >= 0xF8)
        return static_cast<int>(extra % 256);
    if (eligible.empty())
        return static_cast<int>((selector + extra) % static_cast<uint32_t>(books));
    return eligible[(selector + extra) % eligible.size()];
}

struct Setup
{
    std::vector<Book> books;
    int timeCount = 1, timeValue = 0;
    std::vector<Floor> floors;
    std::vector<Residue> residues;
    std::vector<Mapping> mappings;
    std::vector<Mode> modes;
    int packetType = 5;
    int framing = 1;
    int truncate = 0; // 0: whole; else the packet is cut to truncate/16 of its length
};

void writeFloor(BitWriter& out, Floor& f, const Setup& s, const IdHeader& id)
{
    const auto& r = f.bytes;
    Generator random(seedOf(r.data(), r.size(), 0xF1));
    const int books = static_cast<int>(s.books.size());
    out.write(static_cast<uint64_t>(f.type), 16);

    if (f.type == 0)
    {
        std::vector<int> eligible;
        for (int i = 0; i < books; ++i)
            if ((s.books[i].mapType == 1 || s.books[i].mapType == 2) && s.books[i].dims >= 1)
                eligible.push_back(i);
        out.write(r[1] == 0 ? 16u : r[1], 8);                             // order
        out.write(r[2] == 0 ? id.rate / 2 : random.next() & 0xFFFF, 16);  // rate
        out.write(r[3] == 0 ? 256u : (r[3] < 0xF0 ? r[3] * 4u : 0u), 16); // bark map size
        out.write(r[4] == 0 ? 6u : r[4] & 63, 6);                         // amplitude bits
        out.write(r[5] == 0 ? 56u : r[5], 8);                             // amplitude dB
        const int count = 1 + (r[6] & 15);
        out.write(static_cast<uint64_t>(count - 1), 4);
        for (int i = 0; i < count; ++i)
        {
            const auto book = pickBook(r[7], random.next(), eligible, books);
            f.books.push_back(book);
            out.write(static_cast<uint64_t>(book), 8);
        }
        return;
    }

    if (f.type != 1)
        return; // not a floor type: libvorbis stops here

    std::vector<int> all;
    for (int i = 0; i < books; ++i)
        all.push_back(i);

    const int partitions = r[1] < 0xE0 ? r[1] % 8 : r[1] & 31; // over 63 posts only rarely
    const int classes = 1 + (r[2] & 15);
    std::vector<int> partitionClass(static_cast<size_t>(partitions));
    int maxClass = -1;
    out.write(static_cast<uint64_t>(partitions), 5);
    for (auto& c : partitionClass)
    {
        c = static_cast<int>(random.below(static_cast<uint32_t>(classes)));
        maxClass = std::max(maxClass, c);
        out.write(static_cast<uint64_t>(c), 4);
    }

    std::vector<int> classDim(static_cast<size_t>(maxClass + 1));
    for (auto& dim : classDim)
    {
        dim = 1 + static_cast<int>(r[3] < 0xE0 ? random.below(3) : random.below(8));
        const auto subs = static_cast<int>(random.below(r[4] % 4 + 1));
        out.write(static_cast<uint64_t>(dim - 1), 3);
        out.write(static_cast<uint64_t>(subs), 2);
        if (subs > 0)
        {
            const auto book = pickBook(r[5], random.next(), all, books);
            f.books.push_back(book);
            out.write(static_cast<uint64_t>(book), 8);
        }
        for (int k = 0; k < (1 << subs); ++k)
        {
            const bool none = random.below(4) == 0;
            const auto book = none ? -1 : pickBook(r[5], random.next(), all, books);
            if (!none)
                f.books.push_back(book);
            out.write(static_cast<uint64_t>(book + 1), 8);
        }
    }

    out.write(r[6] == 0 ? 1u : r[6] & 3, 2); // multiplier - 1
    const int rangeBits = r[7] == 0 ? std::max(1, std::min(15, id.exponent1 - 1)) : r[7] & 15;
    out.write(static_cast<uint64_t>(rangeBits), 4);

    // Distinct post positions between 0 and 2^rangeBits (rarely repeated ones).
    std::vector<uint32_t> used{0, 1u << rangeBits};
    for (int p = 0; p < partitions; ++p)
        for (int k = 0; k < classDim[static_cast<size_t>(partitionClass[static_cast<size_t>(p)])]; ++k)
        {
            uint32_t x = 0;
            for (int attempt = 0; attempt < 64; ++attempt)
            {
                x = 1 + random.below((1u << rangeBits) - 1);
                if (r[8] >= 0xF0 || std::find(used.begin(), used.end(), x) == used.end())
                    break;
            }
            used.push_back(x);
            out.write(x, rangeBits);
        }
}

void writeResidue(BitWriter& out, Residue& res, const Setup& s, const IdHeader& id)
{
    const auto& r = res.bytes;
    Generator random(seedOf(r.data(), r.size(), 0xE5));
    const int books = static_cast<int>(s.books.size());
    out.write(static_cast<uint64_t>(res.type), 16);
    if (res.type > 2)
        return;

    const uint32_t half = 1u << std::max(0, id.exponent1 - 1);
    static constexpr uint32_t ends[8] = {0, 0, 0, 0, 1, 0xFFFFFF, 0, 17};
    uint32_t end = r[1] % 8 < 4 ? half >> (r[1] % 4) : ends[r[1] % 8];
    if (res.type == 2)
        end *= static_cast<uint32_t>(std::max(1, id.channels));
    const uint32_t begin = r[1] >= 0xF0 ? end + 1 : 0;
    static constexpr uint32_t groupings[8] = {32, 16, 8, 2, 1, 64, 1u << 24, 3};
    const auto grouping = groupings[r[2] % 8];
    out.write(begin & 0xFFFFFF, 24);
    out.write(end & 0xFFFFFF, 24);
    out.write(grouping - 1, 24);

    // The classbook: one with dimensions and entries, whose lattice of partitions^dims fits.
    std::vector<int> classbooks, stagebooks;
    for (int i = 0; i < books; ++i)
    {
        if (s.books[i].dims >= 1 && s.books[i].entries >= 1)
            classbooks.push_back(i);
        if (s.books[i].mapType == 1 || s.books[i].mapType == 2)
            stagebooks.push_back(i);
    }
    res.classbook = pickBook(r[4], random.next(), classbooks, books);
    int partitions = 1 + r[3] % 64;
    if (r[3] < 0xF0 && res.classbook < books)
    {
        const auto& cb = s.books[static_cast<size_t>(res.classbook)];
        while (partitions > 1 && latticeValues(cb.entries, cb.dims) < partitions)
            --partitions;
    }
    res.partitions = partitions;
    out.write(static_cast<uint64_t>(partitions - 1), 6);
    out.write(static_cast<uint64_t>(res.classbook), 8);

    // Which stages each partition class uses: none, the first, a few or any (none when no book can
    // serve as a stage book, but rarely).
    int stages = 0;
    for (int p = 0; p < partitions; ++p)
    {
        uint32_t cascade = 0;
        switch (stagebooks.empty() && r[5] < 0xF0 ? -1 : r[5] % 4)
        {
            case -1:
                break;
            case 0:
                cascade = random.below(2);
                break;
            case 1:
                cascade = random.below(8);
                break;
            case 2:
                cascade = random.below(256);
                break;
            default:
                cascade = 1;
                break;
        }
        out.write(cascade & 7, 3);
        out.write(cascade > 7 ? 1 : 0, 1);
        if (cascade > 7)
            out.write(cascade >> 3, 5);
        stages += __builtin_popcount(cascade);
    }
    for (int i = 0; i < stages; ++i)
    {
        const auto book = pickBook(r[6], random.next(), stagebooks, books);
        res.stageBooks.push_back(book);
        out.write(static_cast<uint64_t>(book), 8);
    }
}

void writeMapping(BitWriter& out, Mapping& m, const Setup& s, const IdHeader& id)
{
    const auto& r = m.bytes;
    Generator random(seedOf(r.data(), r.size(), 0xA7));
    out.write(static_cast<uint64_t>(m.type), 16);
    if (m.type != 0)
        return;

    m.submaps = r[1] == 0 ? 1 : 1 + (r[1] & 15);
    out.write(r[1] == 0 ? 0 : 1, 1);
    if (r[1] != 0)
        out.write(static_cast<uint64_t>(m.submaps - 1), 4);

    const int channelBits = ilog(static_cast<uint64_t>(std::max(0, id.channels - 1)));
    const bool couple = r[2] != 0 && (id.channels >= 2 || r[2] >= 0xF0);
    out.write(couple ? 1 : 0, 1);
    if (couple)
    {
        const int steps = 1 + r[2] % 8;
        out.write(static_cast<uint64_t>(steps - 1), 8);
        for (int i = 0; i < steps; ++i)
        {
            const auto channels = static_cast<uint32_t>(std::max(1, id.channels));
            const auto magnitude = random.below(channels);
            auto angle = random.below(channels);
            if (angle == magnitude && r[2] < 0xF0)
                angle = (angle + 1) % channels;
            out.write(magnitude, channelBits);
            out.write(angle, channelBits);
        }
    }

    out.write(r[3] >= 0xF0 ? 1 + r[3] % 3 : 0, 2); // reserved

    if (m.submaps > 1)
        for (int c = 0; c < id.channels; ++c)
            out.write(r[4] >= 0xF0 ? random.below(16) : random.below(static_cast<uint32_t>(m.submaps)), 4);

    const auto floors = static_cast<uint32_t>(s.floors.size());
    const auto residues = static_cast<uint32_t>(s.residues.size());
    for (int i = 0; i < m.submaps; ++i)
    {
        const auto floor = r[5] >= 0xF0 ? random.below(256) : random.below(floors);
        const auto residue = r[5] >= 0xF0 ? random.below(256) : random.below(residues);
        m.floors.push_back(static_cast<int>(floor));
        m.residues.push_back(static_cast<int>(residue));
        out.write(0, 8); // time submap, unused
        out.write(floor, 8);
        out.write(residue, 8);
    }
}

std::vector<uint8_t> writeSetup(Setup& s, const IdHeader& id)
{
    BitWriter out;
    out.write(static_cast<uint64_t>(s.packetType), 8);
    out.bytes("vorbis", 6);
    out.write(s.books.size() - 1, 8);
    for (auto& b : s.books)
        if (out.bitCount() < maxSetupBits)
            writeBook(out, b);

    out.write(static_cast<uint64_t>(s.timeCount - 1), 6);
    for (int i = 0; i < s.timeCount; ++i)
        out.write(static_cast<uint64_t>(s.timeValue), 16);

    out.write(s.floors.size() - 1, 6);
    for (auto& f : s.floors)
        writeFloor(out, f, s, id);
    out.write(s.residues.size() - 1, 6);
    for (auto& r : s.residues)
        writeResidue(out, r, s, id);
    out.write(s.mappings.size() - 1, 6);
    for (auto& m : s.mappings)
        writeMapping(out, m, s, id);
    out.write(s.modes.size() - 1, 6);
    for (const auto& m : s.modes)
    {
        out.write(static_cast<uint64_t>(m.blockflag), 1);
        out.write(static_cast<uint64_t>(m.window), 16);
        out.write(static_cast<uint64_t>(m.transform), 16);
        out.write(static_cast<uint64_t>(m.mapping), 8);
    }
    out.write(static_cast<uint64_t>(s.framing), 1);

    auto packet = out.take();
    if (s.truncate > 0)
        packet.resize(packet.size() * static_cast<size_t>(s.truncate) / 16);
    return packet;
}

std::vector<uint8_t> writeIdentification(const IdHeader& id)
{
    BitWriter out;
    out.write(static_cast<uint64_t>(id.packetType), 8);
    out.bytes("vorbis", 6);
    out.write(id.version, 32);
    out.write(static_cast<uint64_t>(id.channels), 8);
    out.write(id.rate, 32);
    for (const auto b : id.bitrates)
        out.write(b, 32);
    out.write(static_cast<uint64_t>(id.exponent0), 4);
    out.write(static_cast<uint64_t>(id.exponent1), 4);
    out.write(static_cast<uint64_t>(id.framing), 1);
    return out.take();
}

struct Comment
{
    int vendorLength = 9;
    int comments = 0;
    size_t bigComment = 0; // bytes of one comment made of a length alone
    int flags = 0;         // 1 framing bit cleared, 2 vendor length overstated, 4 count overstated
};

std::vector<uint8_t> writeComment(const Comment& c, uint64_t seed)
{
    Generator random(seed);
    std::vector<uint8_t> p{3, 'v', 'o', 'r', 'b', 'i', 's'};
    const auto u32 = [&p](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    static const char vendor[] = "Xiph.Org libVorbis I 20200704 (Reducing Environment)";
    const auto vendorLength = static_cast<size_t>(c.vendorLength) % sizeof(vendor);
    u32(static_cast<uint32_t>(vendorLength) + ((c.flags & 2) ? 0x10000u : 0u));
    p.insert(p.end(), vendor, vendor + vendorLength);
    const auto count = static_cast<uint32_t>(c.comments + (c.bigComment > 0 ? 1 : 0));
    u32(count + ((c.flags & 4) ? 0x40000000u : 0u));
    for (int i = 0; i < c.comments; ++i)
    {
        std::string text = "TITLE=" + std::to_string(random.below(100000));
        u32(static_cast<uint32_t>(text.size()));
        p.insert(p.end(), text.begin(), text.end());
    }
    if (c.bigComment > 0)
    {
        u32(static_cast<uint32_t>(c.bigComment));
        p.insert(p.end(), {'C', 'O', 'M', 'M', 'E', 'N', 'T', '='});
        p.resize(p.size() + c.bigComment - 8, 'x');
    }
    p.push_back((c.flags & 1) ? 0 : 1);
    return p;
}

//==============================================================================
// Pages.

struct Paging
{
    int headerSegments = 255;  // segments per header page at most
    int audioPerPage = 4;      // audio packets per page
    int fragmentBefore = 0;    // 0: none; else the packet (1 comment, 2 setup, 3.. audio) whose page
                               // is flagged continued and starts with a fragment
    int fragmentSize = 1;      // bytes of that fragment
    int otherStreamAfter = -1; // a page of another stream after this page (0: in front of all)
    int otherStreamKind = 0;
    int junkAfter = -1; // junk after this page
    int junkKind = 0;
    int badChecksumAt = -1;
    int sequenceGapAt = -1;
    int flags = 0; // 1 no BOS, 2 BOS everywhere, 4 no EOS, 8 EOS after the headers, 16 granules -1,
                   // 32 continued flags inverted
};

struct Page
{
    int flags = 0; // 1 continued, 2 BOS, 4 EOS
    int64_t granule = 0;
    uint32_t serial = 0x5641524F;
    uint32_t sequence = 0;
    int version = 0;
    std::vector<uint8_t> lacing;
    std::vector<uint8_t> body;
    bool badChecksum = false;
    bool headerPage = true;
};

// The packets cut into pages: the identification packet alone on the first page, the comment and
// setup packets on as many pages as they need (the last flushed), then the audio packets a few to
// a page.
std::vector<Page> paginate(const std::vector<std::vector<uint8_t>>& packets,
                           const std::vector<int64_t>& samples, const Paging& paging)
{
    std::vector<Page> pages;
    Page page;
    int64_t total = 0;
    int audioOnPage = 0;

    const auto flush = [&](bool continued)
    {
        if (page.lacing.empty() && page.body.empty())
            return;
        pages.push_back(std::move(page));
        page = Page{};
        page.flags = continued ? 1 : 0;
    };

    for (size_t k = 0; k < packets.size(); ++k)
    {
        const auto& packet = packets[k];
        const bool header = k < 3;
        const int maxSegments = header ? paging.headerSegments : 255;
        page.headerPage = page.headerPage && header;

        if (paging.fragmentBefore > 0 && static_cast<size_t>(paging.fragmentBefore) == k)
        {
            flush(false);
            page.flags |= 1;
            auto left = paging.fragmentSize;
            while (true)
            {
                const auto n = std::min(left, 255);
                page.lacing.push_back(static_cast<uint8_t>(n));
                page.body.insert(page.body.end(), static_cast<size_t>(n), static_cast<uint8_t>(0xA5));
                left -= n;
                if (n < 255)
                    break;
            }
        }

        size_t at = 0;
        for (;;)
        {
            const auto n = std::min<size_t>(255, packet.size() - at);
            if (static_cast<int>(page.lacing.size()) >= maxSegments)
                flush(at > 0);
            page.lacing.push_back(static_cast<uint8_t>(n));
            page.body.insert(page.body.end(), packet.begin() + static_cast<std::ptrdiff_t>(at),
                             packet.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
            if (n < 255)
                break;
        }
        total += samples[k];
        page.granule = header ? 0 : total;

        if (k == 0 || k == 2 || k + 1 == packets.size() ||
            (!header && ++audioOnPage >= std::max(1, paging.audioPerPage)))
        {
            flush(false);
            audioOnPage = 0;
        }
    }
    flush(false);

    // Pages that end no packet carry granule position -1.
    for (auto& p : pages)
        if (!p.lacing.empty() && p.lacing.back() == 255)
            p.granule = -1;
    return pages;
}

void applyPageAnomalies(std::vector<Page>& pages, const Paging& paging)
{
    if (pages.empty())
        return;
    const auto count = static_cast<int>(pages.size());
    int sequence = 0;
    for (int i = 0; i < count; ++i)
    {
        auto& p = pages[static_cast<size_t>(i)];
        if (i == paging.sequenceGapAt % count && paging.sequenceGapAt >= 0)
            sequence += 1 + paging.sequenceGapAt;
        p.sequence = static_cast<uint32_t>(sequence++);
        if (i == 0 && !(paging.flags & 1))
            p.flags |= 2;
        if (paging.flags & 2)
            p.flags |= 2;
        if (i + 1 == count && !(paging.flags & 4))
            p.flags |= 4;
        if ((paging.flags & 8) && p.headerPage &&
            (i + 1 == count || !pages[static_cast<size_t>(i) + 1].headerPage))
            p.flags |= 4;
        if (paging.flags & 16)
            p.granule = -1;
        if (paging.flags & 32)
            p.flags ^= 1;
        if (paging.badChecksumAt >= 0 && i == paging.badChecksumAt % count)
            p.badChecksum = true;
    }
}

void appendPage(std::vector<uint8_t>& out, const Page& p)
{
    const auto start = out.size();
    out.insert(out.end(), {'O', 'g', 'g', 'S'});
    out.push_back(static_cast<uint8_t>(p.version));
    out.push_back(static_cast<uint8_t>(p.flags));
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(p.granule) >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(p.serial >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(p.sequence >> (8 * i)));
    out.insert(out.end(), 4, 0);
    out.push_back(static_cast<uint8_t>(p.lacing.size()));
    out.insert(out.end(), p.lacing.begin(), p.lacing.end());
    const auto headerLength = out.size() - start;
    out.insert(out.end(), p.body.begin(), p.body.end());

    ogg_page page{};
    page.header = out.data() + start;
    page.header_len = static_cast<long>(headerLength);
    page.body = out.data() + start + headerLength;
    page.body_len = static_cast<long>(p.body.size());
    ogg_page_checksum_set(&page);
    if (p.badChecksum)
        out[start + 22] ^= 0x5A;
}

//==============================================================================

struct Stream
{
    IdHeader id;
    Comment comment;
    Setup setup;
    Paging paging;
    int audioPackets = 6, audioKind = 0, audioSize = 200, audioSeed = 0;
    std::vector<Page> pages;
    std::vector<uint8_t> bytes;
};

Stream build(Description& in)
{
    Stream s;

    // Identification.
    {
        const auto r = in.record<4>();
        static constexpr int rareChannels[16] = {0, 0, 0, 3, 8, 255, 6, 64, 0, 2, 128, 4, 0, 16, 1, 0};
        s.id.channels = r[0] < 0xC0 ? 1 + r[0] % 2 : rareChannels[r[0] & 15];
        static constexpr uint32_t rates[16] = {44100,      48000,  8000,  96000,  22050, 768000,
                                               0,          1,      7999,  768001, 11025, 0xFFFFFFFF,
                                               0x7FFFFFFF, 192000, 16000, 88200};
        s.id.rate = rates[r[1] % 16];
        if (r[2] < 0xC0)
        {
            static constexpr int pairs[8][2] = {{8, 11}, {6, 6},   {8, 8},  {11, 11},
                                                {6, 13}, {13, 13}, {7, 10}, {9, 12}};
            s.id.exponent0 = pairs[r[2] % 8][0];
            s.id.exponent1 = pairs[r[2] % 8][1];
        }
        else
        {
            s.id.exponent0 = r[2] & 15;
            s.id.exponent1 = (r[2] >> 2) & 15;
        }
        if (r[3] >= 0xF0)
        {
            s.id.framing = (r[3] & 1) ? 0 : 1;
            s.id.version = (r[3] & 2) ? 1 : 0;
            s.id.packetType = (r[3] & 4) ? 3 : 1;
        }
    }

    // Comment.
    {
        const auto r = in.record<4>();
        s.comment.vendorLength = r[0] == 0 ? 9 : r[0];
        s.comment.comments = r[1] % 8;
        // Rarely: libogg grows a stream's packet buffer a page at a time, which under AddressSanitizer
        // (whose realloc always copies) makes every such stream take a second or more. Just past 8 MiB,
        // and past it by more than a page: what a reader that caps the headers it collects must still
        // handle.
        if (r[2] >= 0xFE)
            s.comment.bigComment = r[2] == 0xFE ? (size_t(8) << 20) + 1 : size_t(9) << 20;
        s.comment.flags = r[3] >= 0xF0 ? r[3] & 7 : 0;
    }

    // Pages.
    {
        const auto r = in.record<7>();
        static constexpr int segments[8] = {1, 2, 3, 4, 17, 64, 128, 254};
        s.paging.headerSegments = r[0] < 0xC0 ? 255 : segments[r[0] % 8];
        s.paging.audioPerPage = r[1] < 0xC0 ? 4 : 1 + r[1] % 64;
        if (r[2] >= 0xF0)
        {
            static constexpr int sizes[4] = {1, 2, 254, 300};
            s.paging.fragmentBefore = 1 + (r[2] & 3);
            s.paging.fragmentSize = sizes[(r[2] >> 2) & 3];
        }
        if (r[3] >= 0xF0)
            s.paging.otherStreamAfter = r[3] & 7, s.paging.otherStreamKind = (r[3] >> 3) & 1;
        if (r[4] >= 0xF0)
            s.paging.junkAfter = r[4] & 7, s.paging.junkKind = (r[4] >> 3) & 1;
        if (r[5] >= 0xE0 && r[5] < 0xF0)
            s.paging.badChecksumAt = r[5] & 15;
        else if (r[5] >= 0xF0)
            s.paging.sequenceGapAt = r[5] & 15;
        s.paging.flags = (r[6] & 0xC0) == 0xC0 ? r[6] & 63 : 0;
    }

    // Audio packets.
    {
        const auto r = in.record<4>();
        s.audioPackets = r[0] < 0xF0 ? (6 + r[0]) % 24 : 0;
        s.audioKind = r[1] % 4;
        static constexpr int sizes[8] = {200, 64, 32, 1000, 16, 1, 0, 4000};
        s.audioSize = sizes[r[2] % 8];
        s.audioSeed = r[3];
    }

    // Setup counts, then the records.
    const auto counts = in.record<8>();
    const int books = 1 + counts[0];
    s.setup.timeCount = counts[1] < 0xF0 ? 1 : 1 + (counts[1] & 3);
    s.setup.timeValue = counts[1] < 0xF0 ? 0 : (counts[1] >> 2) & 3;
    const int floors = 1 + counts[2] % 64;
    const int residues = 1 + counts[3] % 64;
    const int mappings = 1 + counts[4] % 64;
    const int modes = 1 + counts[5] % 64;
    if (counts[6] >= 0xF0)
    {
        s.setup.framing = (counts[6] & 1) ? 0 : 1;
        s.setup.packetType = (counts[6] & 2) ? 1 : 5;
        s.setup.truncate = (counts[6] & 12) ? 1 + (counts[7] % 15) : 0;
    }

    for (int i = 0; i < books; ++i)
        s.setup.books.push_back(readBook(in.record<10>()));
    for (int i = 0; i < floors; ++i)
    {
        Floor f;
        f.bytes = in.record<10>();
        f.type = f.bytes[0] % 8 < 6 ? 1 : (f.bytes[0] % 8 == 6 ? 0 : 2 + f.bytes[0] / 8);
        s.setup.floors.push_back(f);
    }
    for (int i = 0; i < residues; ++i)
    {
        Residue r;
        r.bytes = in.record<10>();
        r.type = r.bytes[0] % 4 < 3 ? r.bytes[0] % 4 : 3 + r.bytes[0] / 4;
        s.setup.residues.push_back(r);
    }
    for (int i = 0; i < mappings; ++i)
    {
        Mapping m;
        m.bytes = in.record<6>();
        m.type = m.bytes[0] < 0xF0 ? 0 : 1 + (m.bytes[0] & 15);
        s.setup.mappings.push_back(m);
    }
    for (int i = 0; i < modes; ++i)
    {
        const auto r = in.record<3>();
        Mode m;
        m.blockflag = r[0] & 1;
        m.window = r[1] < 0xF0 ? 0 : 1 + (r[1] & 15);
        m.transform = r[1] < 0xF0 ? 0 : (r[1] >> 2) & 3;
        m.mapping = r[2] < 0xF0 ? r[2] % mappings : r[2];
        s.setup.modes.push_back(m);
    }

    // The packets.
    std::vector<std::vector<uint8_t>> packets;
    packets.push_back(writeIdentification(s.id));
    packets.push_back(writeComment(s.comment, counts[7]));
    packets.push_back(writeSetup(s.setup, s.id));

    std::vector<int64_t> samples{0, 0, 0};
    Generator random(static_cast<uint64_t>(s.audioSeed) * 104729 + 17);
    const int modeBits = ilog(s.setup.modes.size() - 1);
    int previousBlock = -1;
    for (int i = 0; i < s.audioPackets; ++i)
    {
        BitWriter out;
        const auto mode = random.below(static_cast<uint32_t>(s.setup.modes.size()));
        const auto blockflag = s.setup.modes[mode].blockflag;
        const auto size = static_cast<size_t>(s.audioSize);
        std::vector<uint8_t> packet;
        if (s.audioKind == 2)
            for (size_t b = 0; b < size; ++b)
                packet.push_back(static_cast<uint8_t>(random.next()));
        else
        {
            out.write(0, 1); // audio
            out.write(mode, modeBits);
            if (blockflag)
                out.write(random.below(4), 2);
            while (static_cast<size_t>(out.bitCount()) < size * 8)
                out.write(s.audioKind == 3 ? (random.below(2) ? 0xFFFFFFFFu : 0u) : random.next(), 32);
            packet = out.take();
            packet.resize(size);
        }

        // What the decoder returns for it: nothing for the first, then a quarter of each of the last
        // two blocks.
        const int exponent = blockflag ? s.id.exponent1 : s.id.exponent0;
        const int64_t block = exponent < 16 ? int64_t(1) << exponent : 0;
        samples.push_back(previousBlock < 0 ? 0 : previousBlock / 4 + block / 4);
        previousBlock = static_cast<int>(block);
        packets.push_back(std::move(packet));
    }

    s.pages = paginate(packets, samples, s.paging);
    applyPageAnomalies(s.pages, s.paging);

    // The stream, with another stream's page and junk where asked for.
    Generator junk(counts[7] + 1000u);
    const auto otherPage = [&]
    {
        Page p;
        p.serial = 0x4F544852;
        p.flags = 2;
        std::vector<uint8_t> body;
        if (s.paging.otherStreamKind == 0)
            body = packets[0];
        else
            for (int b = 0; b < 40; ++b)
                body.push_back(static_cast<uint8_t>(junk.next()));
        p.lacing.push_back(static_cast<uint8_t>(body.size()));
        p.body = body;
        return p;
    };
    if (s.paging.otherStreamAfter == 0)
        appendPage(s.bytes, otherPage());
    for (size_t i = 0; i < s.pages.size(); ++i)
    {
        appendPage(s.bytes, s.pages[i]);
        if (static_cast<int>(i) + 1 == s.paging.otherStreamAfter)
            appendPage(s.bytes, otherPage());
        if (static_cast<int>(i) == s.paging.junkAfter)
        {
            if (s.paging.junkKind == 1)
                s.bytes.insert(s.bytes.end(), {'O', 'g', 'g', 'S', 0, 0});
            const auto n = 1 + junk.below(64);
            for (uint32_t b = 0; b < n; ++b)
                s.bytes.push_back(static_cast<uint8_t>(junk.next()));
        }
    }
    return s;
}

const char* mapName(int type)
{
    switch (type)
    {
        case 0:
            return "none";
        case 1:
            return "lattice";
        case 2:
            return "list";
        default:
            return "invalid";
    }
}

void describe(const Stream& s)
{
    std::fprintf(stderr,
                 "id: channels %d rate %u blocksizes 2^%d 2^%d version %u type %d framing %d\n"
                 "comment: vendor %d comments %d big %zu flags %d\n",
                 s.id.channels, s.id.rate, s.id.exponent0, s.id.exponent1, s.id.version, s.id.packetType,
                 s.id.framing, s.comment.vendorLength, s.comment.comments, s.comment.bigComment,
                 s.comment.flags);
    std::fprintf(stderr,
                 "setup: %zu books, time %dx%d, %zu floors, %zu residues, %zu mappings, %zu modes%s%s\n",
                 s.setup.books.size(), s.setup.timeCount, s.setup.timeValue, s.setup.floors.size(),
                 s.setup.residues.size(), s.setup.mappings.size(), s.setup.modes.size(),
                 s.setup.framing ? "" : ", framing bit cleared", s.setup.truncate > 0 ? ", truncated" : "");
    for (size_t i = 0; i < s.setup.books.size(); ++i)
    {
        const auto& b = s.setup.books[i];
        std::fprintf(stderr, "  book %zu: dims %u entries %u (used %lld) lengths mode %d map %d (%s)", i,
                     b.dims, b.entries, static_cast<long long>(b.used), b.lengthMode, b.mapType,
                     mapName(b.mapType));
        if (b.mapType == 1 || b.mapType == 2)
            std::fprintf(stderr, " quant %d bits, %lld values (libvorbis reads %lld)", b.qQuant,
                         static_cast<long long>(b.values), static_cast<long long>(exactValues(b)));
        std::fprintf(stderr, "\n");
    }
    for (size_t i = 0; i < s.setup.floors.size(); ++i)
    {
        std::fprintf(stderr, "  floor %zu: type %d books", i, s.setup.floors[i].type);
        for (const auto b : s.setup.floors[i].books)
            std::fprintf(stderr, " %d", b);
        std::fprintf(stderr, "\n");
    }
    for (size_t i = 0; i < s.setup.residues.size(); ++i)
    {
        const auto& r = s.setup.residues[i];
        std::fprintf(stderr, "  residue %zu: type %d classbook %d partitions %d stage books", i, r.type,
                     r.classbook, r.partitions);
        for (const auto b : r.stageBooks)
            std::fprintf(stderr, " %d", b);
        std::fprintf(stderr, "\n");
    }
    for (size_t i = 0; i < s.setup.mappings.size(); ++i)
    {
        const auto& m = s.setup.mappings[i];
        std::fprintf(stderr, "  mapping %zu: type %d submaps %d floors", i, m.type, m.submaps);
        for (const auto f : m.floors)
            std::fprintf(stderr, " %d", f);
        std::fprintf(stderr, " residues");
        for (const auto r : m.residues)
            std::fprintf(stderr, " %d", r);
        std::fprintf(stderr, "\n");
    }
    for (size_t i = 0; i < s.setup.modes.size(); ++i)
        std::fprintf(stderr, "  mode %zu: blockflag %d window %d transform %d mapping %d\n", i,
                     s.setup.modes[i].blockflag, s.setup.modes[i].window, s.setup.modes[i].transform,
                     s.setup.modes[i].mapping);
    std::fprintf(stderr,
                 "pages: %zu (%zu bytes), header segments %d, audio packets %d (kind %d, %d bytes), fragment "
                 "before packet %d (%d bytes), other stream after %d, junk after %d, bad checksum at %d, "
                 "sequence gap at %d, flags %d\n",
                 s.pages.size(), s.bytes.size(), s.paging.headerSegments, s.audioPackets, s.audioKind,
                 s.audioSize, s.paging.fragmentBefore, s.paging.fragmentSize, s.paging.otherStreamAfter,
                 s.paging.junkAfter, s.paging.badChecksumAt, s.paging.sequenceGapAt, s.paging.flags);
}

//==============================================================================
// As AudioContainers: Ogg alone (a file's extension) or the embedded set.
const std::array<std::vector<Container>, 2>& containerSets()
{
    static const std::array<std::vector<Container>, 2> sets{
        {{Container::ogg}, SndfileAudioReader::embeddedContainers()}};
    return sets;
}

void readToTheEnd(SndfileAudioReader& reader)
{
    constexpr int framesPerBlock = 4096;
    const auto numChannels = static_cast<int>(reader.numChannels);
    juce::AudioBuffer<float> block(numChannels, framesPerBlock);

    for (juce::int64 start = 0; start < reader.lengthInSamples; start += framesPerBlock)
    {
        const auto frames =
            static_cast<int>(std::min<juce::int64>(framesPerBlock, reader.lengthInSamples - start));
        if (!reader.read(block.getArrayOfWritePointers(), numChannels, start, frames))
            break;
    }
}
// Where the description's book records lie: after the selector, the identification, comment, page
// and audio fields, and the setup counts (the first of which is the number of books less one).
constexpr size_t bookCountAt = 1 + 4 + 4 + 7 + 4;
constexpr size_t firstBookAt = bookCountAt + 8;
constexpr size_t bookRecord = 10;

// One change to a book record: a field set to a value that matters to a setup header's readers
// (no dimensions or one, no entries, one, 2^20 or 65535, a lattice or list map, ordered lengths),
// or a record put in before another (a copy of it or one of 2^20 entries), with the book count
// raised to match. 0 when the description holds no book record.
size_t mutateBooks(uint8_t* data, size_t size, size_t maxSize, std::minstd_rand& random)
{
    if (size < firstBookAt + bookRecord)
        return 0;
    const auto books = std::min<size_t>(1 + data[bookCountAt], (size - firstBookAt) / bookRecord);
    auto* record = data + firstBookAt + bookRecord * (random() % books);

    switch (random() % 8)
    {
        case 0:
            record[0] =
                random() % 2 == 0 ? 0xC0 : static_cast<uint8_t>(random() % 8); // no dimensions, or 1..8
            return size;
        case 1:
        {
            static constexpr uint8_t kinds[6] = {7, 8, 9, 11, 12, 13};
            record[1] = kinds[random() % 6];
            return size;
        }
        case 2:
            record[3] = static_cast<uint8_t>(random() % 7); // map type 0, 1 or 2
            return size;
        case 3:
            record[4] = random() % 2 == 0 ? 1 : 0; // lengths ordered or not
            return size;
        default:
        {
            if (data[bookCountAt] == 0xFF || size + bookRecord > maxSize)
                return 0;
            uint8_t added[bookRecord] = {0, 11, 0, 0, 1, 0, 0, 0, 0, 0}; // 2^20 entries, ordered
            if (random() % 2 == 0)
                std::memcpy(added, data + firstBookAt + bookRecord * (random() % books), bookRecord);
            const auto at = static_cast<size_t>(record - data) + (random() % 2 == 0 ? bookRecord : 0);
            std::memmove(data + at + bookRecord, data + at, size - at);
            std::memcpy(data + at, added, bookRecord);
            ++data[bookCountAt];
            return size + bookRecord;
        }
    }
}
//==============================================================================
// The header check reads exactly what libsndfile hands libvorbis: the same header packets as
// libsndfile's own reading with libogg's sync and stream layer (or a refusal only where the headers
// run past the cap), and of a setup header it lets through, the same verdict as libvorbis's own
// unpacking. Returns how many header packets the check read (3 for a stream it did not read).
size_t holdTheCheckToLibsndfile(const std::vector<unsigned char>& bytes)
{
    namespace Reference = VARO::Fuzz::LibsndfileVorbisHeaders;
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "OggS", 4) != 0)
        return 3;

    juce::MemoryInputStream input(bytes.data(), bytes.size(), false);
    const auto checked = VorbisHeaderCheck::readPackets(input);
    const auto read =
        Reference::Reader(bytes.data(), bytes.size()).read(false, VorbisHeaderCheck::maxHeaderBytes);
    if (checked.damage.isNotEmpty())
    {
        if (read.headerBytes <= VorbisHeaderCheck::maxHeaderBytes)
            __builtin_trap(); // refused as past the cap, yet within it
        return 3;
    }
    if (checked.packets != read.packets)
        __builtin_trap(); // not the packets libsndfile hands on

    if (read.packets.size() < 3 || !read.commentsTaken)
        return checked.packets.size();
    const auto& setup = read.packets[2];
    if (setup.size() < 7 || setup[0] != 5 || std::memcmp(setup.data() + 1, "vorbis", 6) != 0)
        return checked.packets.size();
    const auto verdict = VorbisHeaderCheck::readSetup(setup.data(), setup.size(), read.channels);
    if (verdict.damage.isEmpty() && Reference::Reader(bytes.data(), bytes.size())
                                            .read(true, VorbisHeaderCheck::maxHeaderBytes)
                                            .setupUnpacked != verdict.unpacks)
        __builtin_trap(); // the setup header read otherwise than libvorbis reads it
    return checked.packets.size();
}
} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);

    if (random() % 3 == 0)
        if (const auto mutated = mutateBooks(data, size, maxSize, random); mutated > 0)
            return mutated;

    return LLVMFuzzerMutate != nullptr ? LLVMFuzzerMutate(data, size, maxSize) : size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VARO::Fuzz::initialiseProcess();

    Description in(data, size);
    const auto selector = in.byte();
    const auto& allowed = containerSets()[selector % 2];
    const auto& limits = limitSets()[(selector / 2) % 2];
    const auto stream = build(in);

    if (const char* path = std::getenv("VARO_FUZZ_WRITE_STREAM"); path != nullptr && *path != 0)
        if (auto* file = std::fopen(path, "wb"))
        {
            std::fwrite(stream.bytes.data(), 1, stream.bytes.size(), file);
            std::fclose(file);
        }

    const auto packetsChecked = holdTheCheckToLibsndfile(stream.bytes);

    static const bool describing = std::getenv("VARO_FUZZ_DESCRIBE") != nullptr;
    if (describing)
        describe(stream);

    juce::String reason;
    auto refusal = SndfileAudioReader::Refusal::none;
    auto reader = SndfileAudioReader::openStream(
        std::make_unique<juce::MemoryInputStream>(stream.bytes.data(), stream.bytes.size(), false), allowed,
        limits, reason, &refusal);

    if (describing)
        std::fprintf(stderr, "result: %s\n",
                     reader != nullptr ? "opened" : ("refused: " + reason).toRawUTF8());

    VARO::Fuzz::ReaderVerdict::check(reader.get(), refusal, reason, allowed, limits);
    if (reader == nullptr)
        return 0;
    // libsndfile opens a Vorbis stream only once it has all three header packets: one the check read
    // fewer of was read otherwise than libsndfile reads it, and its setup header went unchecked.
    if (packetsChecked < 3 && reader->getContainer() == Container::ogg)
        __builtin_trap();
    readToTheEnd(*reader);
    return 0;
}
