#include "IR/GuardedOpen.h"
#include "IR/HostileAudio.h"
#include "IR/SndfileAudioReader.h"
#include "IR/SndfileHeaderCheck.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace SndfileHeaderCheckTestsFile
{
namespace
{
using Container = SndfileAudioReader::Container;
using Refusal = SndfileAudioReader::Refusal;
using VARO::Test::GuardedOpen::Opened;
using VARO::Test::GuardedOpen::openGuarded;
using VARO::Test::HostileAudio::Bytes;

//==============================================================================
// Small WAV and AIFF images, chunk by chunk.

Bytes wavStart(const char* form = "RIFF")
{
    Bytes b;
    b.text(form).le32(0).text("WAVE");
    return b;
}

// 16-bit mono 48 kHz "fmt " chunk, in the byte order of the form.
Bytes& fmt16(Bytes& b, bool bigEndian = false)
{
    b.text("fmt ");
    if (bigEndian)
        b.be32(16).be16(1).be16(1).be32(48000).be32(96000).be16(2).be16(16);
    else
        b.le32(16).le16(1).le16(1).le32(48000).le32(96000).le16(2).le16(16);
    return b;
}

Bytes& data16(Bytes& b, int frames, bool bigEndian = false)
{
    b.text("data");
    bigEndian ? b.be32(uint32_t(frames * 2)) : b.le32(uint32_t(frames * 2));
    for (int i = 0; i < frames; ++i)
        b.raw({uint8_t(i), uint8_t(i >> 8)});
    return b;
}

Bytes aiffStart(const char* type = "AIFF")
{
    Bytes b;
    b.text("FORM").be32(0).text(type);
    return b;
}

Bytes& comm16(Bytes& b, int frames)
{
    return b.text("COMM").be32(18).be16(1).be32(uint32_t(frames)).be16(16).extended(48000);
}

Bytes& ssnd16(Bytes& b, int frames)
{
    b.text("SSND").be32(uint32_t(8 + frames * 2)).be32(0).be32(0);
    for (int i = 0; i < frames; ++i)
        b.raw({uint8_t(i >> 8), uint8_t(i)});
    return b;
}

// The form's own size, patched in once the image is complete.
juce::MemoryBlock sealed(const Bytes& b, bool bigEndian)
{
    auto block = b.get();
    const auto size = uint32_t(block.getSize() - 8);
    auto* bytes = static_cast<uint8_t*>(block.getData());
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = uint8_t(bigEndian ? size >> (24 - 8 * i) : size >> (8 * i));
    return block;
}

using Add = std::function<void(Bytes&)>;

// A 16-bit mono WAV or AIFF of the given frames, with the case's own chunks before and after the sound.
juce::MemoryBlock wavAround(int frames, const Add& before, const Add& after = {})
{
    auto b = wavStart();
    fmt16(b);
    if (before)
        before(b);
    data16(b, frames);
    if (after)
        after(b);
    return sealed(b, false);
}

juce::MemoryBlock aiffAround(int frames, const Add& before, const Add& after = {})
{
    auto b = aiffStart();
    comm16(b, frames);
    if (before)
        before(b);
    ssnd16(b, frames);
    if (after)
        after(b);
    return sealed(b, true);
}

// An RF64 as ffmpeg and recorders write it: the 32-bit sizes say 0xFFFFFFFF, the ds64 chunk holds
// the form's size, the sound data's size and the frames (and a table of other sizes), then the
// 16-bit mono format and 100 frames, with the case's own chunks in front of the sound.
juce::MemoryBlock rf64Around(uint64_t dataBytes, const Add& ds64Table = {}, const Add& before = {},
                             uint32_t ds64Size = 0)
{
    Bytes table;
    if (ds64Table)
        ds64Table(table);
    const auto tableBytes = table.get();
    Bytes b;
    b.text("RF64").le32(0xffffffff).text("WAVE").text("ds64");
    b.le32(ds64Size != 0 ? ds64Size : uint32_t(28 + tableBytes.getSize()));
    b.le32(uint32_t(dataBytes + 36 + 36 + tableBytes.getSize())).le32(0);
    b.le32(uint32_t(dataBytes)).le32(uint32_t(dataBytes >> 32)).le32(uint32_t(dataBytes / 2)).le32(0);
    b.le32(0); // the table's entry count
    auto image = b.get();
    image.append(tableBytes.getData(), tableBytes.getSize());
    Bytes rest;
    fmt16(rest);
    if (before)
        before(rest);
    rest.text("data").le32(0xffffffff);
    for (int i = 0; i < 100; ++i)
        rest.le16(uint32_t(i));
    image.append(rest.get().getData(), rest.get().getSize());
    return image;
}

// The table's entry count, patched in (libsndfile skips as many bytes as it says).
juce::MemoryBlock withTableLength(juce::MemoryBlock image, uint32_t length)
{
    auto* bytes = static_cast<uint8_t*>(image.getData());
    for (int i = 0; i < 4; ++i)
        bytes[20 + 24 + i] = uint8_t(length >> (8 * i));
    return image;
}

// 100 frames of 16-bit mono AIFF as writers into a pipe leave it: the sizes they could not come
// back to fill in stay as they were first written.
juce::MemoryBlock aiffStreamed(uint32_t formSize, uint32_t commonFrames, uint32_t soundSize, int channels = 1,
                               int bits = 16)
{
    Bytes b;
    b.text("FORM").be32(formSize).text("AIFF");
    b.text("COMM").be32(18).be16(uint32_t(channels)).be32(commonFrames).be16(uint32_t(bits)).extended(48000);
    b.text("SSND").be32(soundSize).be32(0).be32(0);
    for (int i = 0; i < 100 * channels; ++i)
        for (int byte = 0; byte < bits / 8; ++byte)
            b.raw({uint8_t(i >> (8 * byte))});
    return b.get();
}

// A seed the fuzzing corpus holds, as a file (its first byte only steers the fuzz target).
juce::MemoryBlock seed(const char* name)
{
    juce::MemoryBlock block;
    juce::File(VARO_SOURCE_DIR)
        .getChildFile("fuzz/corpus/AudioContainers")
        .getChildFile(name)
        .loadFileAsData(block);
    return block.getSize() > 1
               ? juce::MemoryBlock(static_cast<const char*>(block.getData()) + 1, block.getSize() - 1)
               : juce::MemoryBlock();
}

// A stereo 44.1 kHz MPEG layer III stream in a WAV (format tag 0x55, as Windows' codec wrote it),
// with the case's own chunks after the sound.
juce::MemoryBlock wavHoldingMpeg(const juce::MemoryBlock& mp3, const Add& after = {})
{
    auto b = wavStart();
    b.text("fmt ").le32(30).le16(0x55).le16(2).le32(44100).le32(16000).le16(1).le16(0);
    b.le16(12).le16(1).le32(2).le16(417).le16(1).le16(1393);
    b.text("fact").le32(4).le32(1000);
    b.text("data").le32(uint32_t(mp3.getSize()));
    auto image = b.get();
    image.append(mp3.getData(), mp3.getSize());
    if (mp3.getSize() & 1)
        image.append("", 1);
    if (after)
    {
        Bytes rest;
        after(rest);
        image.append(rest.get().getData(), rest.get().getSize());
    }
    auto* bytes = static_cast<uint8_t*>(image.getData());
    const auto size = uint32_t(image.getSize() - 8);
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = uint8_t(size >> (8 * i));
    return image;
}

juce::MemoryBlock fromHex(const char* hex)
{
    juce::MemoryBlock block;
    block.loadFromHexString(hex);
    return block;
}

// An Ogg Vorbis setup header with one codebook of 2^20 entries: libvorbis sorts it on 12 MB of stack
// and the process dies.
const char* const vorbisBookOverflowingTheStack =
    "4f67675300020000000000000000010000000000000066e53a04011e01766f72626973000000000180bb0000000000000000"
    "000000000000b8014f67675300000000000000000000010000000100000047a676b802113f03766f72626973010000007800"
    "0000000105766f72626973014243560100020000000042435601000000102700000400000008000010000000000000000000"
    "00000000000000000000004000000000804f6767530004000c00000000000001000000020000002f8cf14004010101010000"
    "0000";

// Four lattice codebooks of 2^18 entries in 31 dimensions: 3.9 s and 143 MB to set up, each more
// book another second and 33 MB.
const char* const vorbisLatticeBooks =
    "4f67675300020000000000000000010000000000000066e53a04011e01766f72626973000000000180bb0000000000000000"
    "000000000000b8014f676753000000000000000000000100000001000000473df86b02118503766f72626973010000007800"
    "0000000105766f7262697304424356010002000000004243561f00000004230000030000000000000000101ab2fa00000020"
    "18010018000000000000000080d090d507000000c10800c00000000000000000008486ac3e00000008460000060000000000"
    "000000000000000100000200000000000000000000000000000000000000000800000000104f6767530004000c0000000000"
    "0001000000020000002f8cf140040101010100000000";

// The hanging WAV behind a 12-byte ID3v2 tag: libsndfile skips the tag and reads the WAV.
const char* const taggedInfoChunk =
    "494433030000000000020000524946469f00000057415645666d7420100000000100010080bb00050077010002001000494e"
    "464fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "ffffffffffffbfffffffffffffffffffff080000000000000000000020";

TEST(SndfileHeaderCheckTest, TheFileThatHungTheLibraryIsRefusedAsDamaged)
{
    const auto image = VARO::Test::HostileAudio::wavWithOverrunningInfoChunk();
    ASSERT_EQ(image.getSize(), 167u);

    for (const auto& allowed :
         {std::vector<Container>{Container::wav}, SndfileAudioReader::embeddedContainers()})
    {
        const auto opened = openGuarded(image, allowed);
        EXPECT_FALSE(opened.open);
        EXPECT_EQ(opened.refusal, Refusal::damaged);
        EXPECT_EQ(opened.reason, "is damaged: its information chunk runs past the end of the file.");
    }
}

// The samples data16 and ssnd16 write, as the reader delivers them.
float writtenSample(int i)
{
    return static_cast<float>(static_cast<int16_t>(i)) / 32768.0f;
}

void expectWrittenSamples(const Opened& opened, int frames)
{
    ASSERT_TRUE(opened.open) << opened.reason;
    ASSERT_EQ(opened.frames, frames);
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ(opened.samples.getSample(0, i), writtenSample(i)) << "frame " << i;
}

// Where a chunk in front of the sound data runs past the end of the file, the sound data cannot be
// reached; a form without its format or sound chunk has nothing to decode. Each refusal says which
// chunk is wrong.
TEST(SndfileHeaderCheckTest, FilesWhoseSoundCannotBeReachedAreRefusedSayingWhy)
{
    const struct
    {
        const char* name;
        juce::MemoryBlock image;
        std::vector<Container> allowed;
        const char* reason;
    } cases[] = {
        {"LIST longer than the file",
         wavAround(64, [](Bytes& b) { b.text("LIST").le32(0x7fffffff).text("INFO"); }),
         {Container::wav},
         "is damaged: its information chunk runs past the end of the file."},
        {"top-level INFO of 0xFFFFFFFE",
         wavAround(64, [](Bytes& b) { b.text("INFO").le32(0xfffffffe).text("INAM").le32(2).text("ab"); }),
         {Container::wav},
         "is damaged: its information chunk runs past the end of the file."},
        {"cue chunk past the file",
         wavAround(64, [](Bytes& b) { b.text("cue ").le32(0xffffffff).le32(1); }),
         {Container::wav},
         "is damaged: its cue chunk runs past the end of the file."},
        {"sampler chunk past the file",
         wavAround(64, [](Bytes& b) { b.text("smpl").le32(0xfffffff0).zeros(36); }),
         {Container::wav},
         "is damaged: its sampler chunk runs past the end of the file."},
        // The list declares four bytes more than it holds, so the walk lands in the sound chunk's
        // header and reads its samples as a chunk size.
        {"list taking in the sound chunk's name",
         wavAround(64, [](Bytes& b)
                   { b.text("LIST").le32(20).text("INFO").text("IXYZ").le32(0xffffffbf).le32(0); }),
         {Container::wav},
         "is damaged: a chunk in front of its sound data runs past the end of the file."},
        {"format chunk past the file",
         []
         {
             auto b = wavStart();
             b.text("fmt ").le32(0x10000).le16(1).le16(1).le32(48000).le32(96000).le16(2).le16(16);
             return sealed(b, false);
         }(),
         {Container::wav},
         "is damaged: its format chunk runs past the end of the file."},
        {"no sound chunk",
         []
         {
             auto b = wavStart();
             fmt16(b);
             b.text("LIST").le32(4).text("INFO");
             return sealed(b, false);
         }(),
         {Container::wav},
         "is damaged: it has no sound data."},
        {"sound chunk in front of the format chunk",
         []
         {
             auto b = wavStart();
             data16(b, 64);
             fmt16(b);
             return sealed(b, false);
         }(),
         {Container::wav},
         "is damaged: it has no format chunk in front of its sound data."},
        {"AIFF comments in front of the sound past the file",
         []
         {
             auto b = aiffStart();
             comm16(b, 64);
             b.text("COMT").be32(0x7ffffffe).be16(0xffff);
             ssnd16(b, 64);
             return sealed(b, true);
         }(),
         {Container::aiff},
         "is damaged: its comment chunk runs past the end of the file."},
        {"AIFF without a common chunk",
         []
         {
             auto b = aiffStart();
             ssnd16(b, 64);
             return sealed(b, true);
         }(),
         {Container::aiff},
         "is damaged: it has no format chunk."},
        {"sound data declared as 0x80000001 bytes, cut short",
         []
         {
             auto b = wavStart();
             fmt16(b);
             b.text("data").le32(0x80000001).zeros(128);
             return sealed(b, false);
         }(),
         {Container::wav},
         "is truncated."},
        // libsndfile takes the ds64 sizes as signed 64-bit numbers and seeks past the sound data.
        {"RF64 whose ds64 declares 2^64 - 8 bytes of sound data",
         rf64Around(~uint64_t(7)),
         {Container::wav},
         "is truncated."},
        {"RF64 whose ds64 declares 2^63 bytes of sound data", rf64Around(uint64_t(1) << 63),
         SndfileAudioReader::embeddedContainers(), "is truncated."},
        // As ffmpeg writes it into a pipe: the sizes are never filled in.
        {"RF64 whose ds64 sizes are all 0",
         rf64Around(0),
         {Container::wav},
         "is damaged: its 64-bit size chunk gives no size for its sound data."},
        {"RF64 without a ds64 chunk",
         []
         {
             Bytes b;
             b.text("RF64").le32(0xffffffff).text("WAVE");
             fmt16(b);
             b.text("data").le32(0xffffffff).zeros(200);
             return b.get();
         }(),
         {Container::wav},
         "is damaged: it has no 64-bit size chunk in front of its sound data."},
        {"RF64 whose ds64 table is longer than the chunk",
         withTableLength(rf64Around(200), 0xfffffff0),
         {Container::wav},
         "is damaged: its 64-bit size chunk is too short for what it holds."},
        {"RF64 ds64 chunk too short for its sizes",
         rf64Around(200, {}, {}, 20),
         {Container::wav},
         "is damaged: its 64-bit size chunk is too short for what it holds."},
        {"RF64 list in front of the sound past the file",
         rf64Around(200, {}, [](Bytes& b) { b.text("LIST").le32(0x7fffffff).text("INFO"); }),
         {Container::wav},
         "is damaged: its information chunk runs past the end of the file."},
        {"AIFF streamed with its common chunk behind the sound",
         []
         {
             auto b = aiffStart();
             b.text("SSND").be32(0).be32(0).be32(0).zeros(200);
             comm16(b, 100);
             return b.get();
         }(),
         {Container::aiff},
         "is damaged: it has no format chunk in front of its sound data."},
        {"Vorbis codebook of 2^20 entries",
         fromHex(vorbisBookOverflowingTheStack),
         {Container::ogg},
         "is damaged: its Vorbis codebooks are far larger than any encoder writes."},
        // libogg passes over whatever is not a page with a valid checksum, a byte at a time, and
        // finds the setup header after it: so must the check.
        {"Vorbis codebook of 2^20 entries behind junk that looks like pages",
         []
         {
             const auto ogg = fromHex(vorbisBookOverflowingTheStack);
             const auto* bytes = static_cast<const uint8_t*>(ogg.getData());
             size_t firstPage = 27 + bytes[26];
             for (int i = 0; i < bytes[26]; ++i)
                 firstPage += bytes[27 + i];
             juce::MemoryBlock image(bytes, firstPage);
             Bytes junk;
             for (int i = 0; i < 200; ++i)
                 junk.text("OggS").zeros(18).le32(0x12345678).raw({0}).text("xOggSy");
             image.append(junk.get().getData(), junk.get().getSize());
             image.append(bytes + firstPage, ogg.getSize() - firstPage);
             return image;
         }(),
         {Container::ogg},
         "is damaged: its Vorbis codebooks are far larger than any encoder writes."},
        {"Vorbis lattice codebooks of 2^18 entries", fromHex(vorbisLatticeBooks),
         SndfileAudioReader::embeddedContainers(),
         "is damaged: its Vorbis codebooks are far larger than any encoder writes."},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto opened = openGuarded(c.image, c.allowed);
        EXPECT_FALSE(opened.open);
        EXPECT_EQ(opened.refusal, Refusal::damaged);
        EXPECT_EQ(opened.reason, c.reason);
    }
}

// Chunks that made one of libsndfile's loops spin for good, or read far past their chunk, wherever
// they cannot hide the sound data: libsndfile is given only the chunks it decodes from, so they
// cost nothing, and the file plays exactly the samples it holds.
TEST(SndfileHeaderCheckTest, HostileChunksLibsndfileNeverSeesLeaveTheSoundPlaying)
{
    const struct
    {
        const char* name;
        juce::MemoryBlock image;
        Container container;
    } cases[] = {
        // A sub-chunk size that wraps libsndfile's 32-bit sum: a jump back, read again for ever.
        {"list sub-chunk of 0xFFFFFFBF",
         wavAround(
             64, [](Bytes& b) { b.text("LIST").le32(16).text("INFO").text("IXYZ").le32(0xffffffbf).le32(0); },
             {}),
         Container::wav},
        // The same, seen only where libsndfile takes "INFO" as a bare marker inside the list.
        {"INFO marker hiding a wrapping size",
         wavAround(64,
                   [](Bytes& b)
                   { b.text("LIST").le32(20).text("INFO").text("INFO").le32(8).le32(0xfffffff0).le32(0); },
                   {}),
         Container::wav},
        {"2500 cue points counted in a chunk of one",
         wavAround(64, [](Bytes& b) { b.text("cue ").le32(28).le32(2500).zeros(24); }, {}), Container::wav},
        {"sampler loops of 0xFFFFFFF0 bytes after the sound",
         wavAround(64, {}, [](Bytes& b) { b.text("smpl").le32(0xfffffff0).zeros(36).le32(0x7fffffff); }),
         Container::wav},
        // The chunk of the file that hung libsndfile, behind sound data of its own.
        {"top-level INFO of 0xFFFFFFFF after the sound",
         wavAround(64, {},
                   [](Bytes& b)
                   {
                       b.text("INFO").le32(0xffffffff);
                       for (int i = 0; i < 100; ++i)
                           b.raw({0xff});
                       b.le32(0xffffffbf).le32(8);
                   }),
         Container::wav},
        {"AIFF markers counted past their chunk",
         []
         {
             auto b = aiffStart();
             comm16(b, 64);
             b.text("MARK").be32(12).be16(2500).be16(1).be32(0).raw({1, 'a', 0, 0});
             ssnd16(b, 64);
             return sealed(b, true);
         }(),
         Container::aiff},
        {"AIFC comments of 0x7FFFFFFE bytes after the sound",
         []
         {
             auto b = aiffStart("AIFC");
             b.text("FVER").be32(4).be32(0xa2805140);
             b.text("COMM").be32(24).be16(1).be32(64).be16(16).extended(48000).text("NONE").be16(0);
             ssnd16(b, 64);
             b.text("COMT").be32(0x7ffffffe).be16(0xffff);
             return sealed(b, true);
         }(),
         Container::aiff},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        expectWrittenSamples(openGuarded(c.image, {c.container}), 64);
    }
}

// libsndfile's own walk of the chunks parts from the standard one where a chunk is shorter than it
// expects: it reads a "fact" or "smpl" chunk's fixed fields whatever size they declare, and goes on
// from there. Behind these lie lists with a sub-chunk size that sends it back for ever: after a short
// fact chunk, a "JUNK" chunk spanning one, or the sound chunk itself, whose size field libsndfile
// would take for a list's name and whose samples for the list. libsndfile is given neither short
// chunk, so it never reaches such a list: the first is refused for the chunk that hides the sound,
// the second for its sound chunk declaring more than the file holds, the third plays.
TEST(SndfileHeaderCheckTest, ListsOnlyLibsndfilesOwnWalkWouldReachNeverReachIt)
{
    const auto behindFact =
        fromHex("524946464400000057415645666d7420100000000100010080bb000000770100020010006661637400000000"
                "4a554e4b4c49535414000000494e464f61626364f8ffffff0000000000000000");
    const auto refused = openGuarded(behindFact, {Container::wav});
    EXPECT_FALSE(refused.open);
    EXPECT_EQ(refused.reason, "is damaged: its \"JUNK\" chunk runs past the end of the file.");

    const auto hostileList = [](Bytes& b)
    {
        b.text("LIST").le32(20).text("INFO").text("abcd").le32(0xfffffff8).zeros(8);
    };

    auto inTheSamples = wavStart();
    fmt16(inTheSamples);
    inTheSamples.text("fact").le32(0).text("data").text("LIST");
    inTheSamples.le32(20).text("INFO").text("abcd").le32(0xfffffff8).zeros(8);
    inTheSamples.zeros(64);
    const auto cut = openGuarded(sealed(inTheSamples, false), {Container::wav});
    EXPECT_FALSE(cut.open);
    EXPECT_EQ(cut.reason, "is truncated.");

    auto behindSampler = wavStart();
    fmt16(behindSampler);
    behindSampler.text("smpl").le32(0).text("JUNK").le32(28 + 28).zeros(28);
    hostileList(behindSampler);
    data16(behindSampler, 100);
    expectWrittenSamples(openGuarded(sealed(behindSampler, false), {Container::wav}), 100);
}

// Files as writers leave them, damaged metadata and all: libsndfile decodes each, and the reader
// must give exactly the frames it decodes, whatever it makes of the chunks around the sound.
TEST(SndfileHeaderCheckTest, LegalShapesOpenWithExactlyWhatLibsndfileDecodes)
{
    // Sound data that runs to the end of the file under a size that says the length is unknown.
    const auto streamed = [](uint32_t size)
    {
        auto b = wavStart();
        fmt16(b);
        b.text("data").le32(size);
        for (int i = 0; i < 100; ++i)
            b.le16(uint32_t(i));
        return sealed(b, false);
    };

    const struct
    {
        const char* name;
        juce::MemoryBlock image;
        std::vector<Container> allowed;
    } cases[] = {
        {"top-level INFO holding its strings without a list type",
         wavAround(100,
                   [](Bytes& b) { b.text("INFO").le32(8 + 6).text("INAM").le32(6).text("Cab 1").raw({0}); },
                   {}),
         {Container::wav}},
        {"the top-level INFO seed", seed("wav-top-level-info"), {Container::wav}},
        {"information strings of odd length without pad bytes",
         wavAround(100,
                   [](Bytes& b)
                   {
                       b.text("LIST").le32(4 + 8 + 5 + 8 + 3).text("INFO").text("INAM").le32(5).text("Cab 1");
                       b.text("IART").le32(3).text("abc");
                   },
                   {}),
         {Container::wav}},
        {"information list ending in zero bytes of slack",
         wavAround(
             100,
             [](Bytes& b)
             { b.text("LIST").le32(4 + 8 + 6 + 6).text("INFO").text("INAM").le32(6).text("Cab 1").zeros(7); },
             {}),
         {Container::wav}},
        {"information list whose last string lacks its pad byte",
         wavAround(100, {},
                   [](Bytes& b)
                   { b.text("LIST").le32(4 + 8 + 5).text("INFO").text("INAM").le32(5).text("Cab 1"); }),
         {Container::wav}},
        // After the sound: in front of it, libsndfile would read the points it lacks from the
        // sound chunk's header and decode from the wrong place (the reader plays the samples there).
        {"cue count of more points than the chunk holds",
         wavAround(100, {},
                   [](Bytes& b) {
                       b.text("cue ").le32(4 + 24).le32(3).le32(1).le32(0).text("data").le32(0).le32(0).le32(
                           10);
                   }),
         {Container::wav}},
        {"sampler chunk at the end declaring more than the file holds",
         wavAround(100, {}, [](Bytes& b) { b.text("smpl").le32(36 + 24).zeros(36); }),
         {Container::wav}},
        {"sound data of 0x80000000 bytes, as arecord writes into a pipe",
         streamed(0x80000000u),
         {Container::wav}},
        {"sound data of 0x7FFFF000 bytes, as older writers stream", streamed(0x7ffff000u), {Container::wav}},
        {"sound data of 0xFFFFFFFF bytes, as recorders stream", streamed(0xffffffffu), {Container::wav}},
        {"odd-sized chunk with its pad byte before the data",
         wavAround(100, [](Bytes& b) { b.text("junk").le32(3).text("abc").raw({0}); }, {}),
         {Container::wav}},
        {"unknown chunks and an ID3 chunk after the data",
         wavAround(100, {},
                   [](Bytes& b)
                   {
                       b.text("id3 ").le32(10).text("ID3").raw({3, 0, 0, 0, 0, 0, 0});
                       b.text("xtra").le32(4).text("abcd");
                   }),
         {Container::wav}},
        {"ID3v1 tag at the very end",
         [&]
         {
             auto image = wavAround(100, {}, {});
             Bytes tag;
             tag.text("TAG").text("Some title that is long enough").zeros(128 - 33);
             image.append(tag.get().getData(), tag.get().getSize());
             return image;
         }(),
         {Container::wav}},
        {"information and label lists before the data",
         wavAround(
             100,
             [](Bytes& b)
             {
                 b.text("LIST").le32(4 + 8 + 6 + 8 + 4).text("INFO").text("ISFT").le32(6).text("VARO!!");
                 b.text("ICMT").le32(4).text("none");
                 b.text("cue ").le32(4 + 24).le32(1).le32(1).le32(0).text("data").le32(0).le32(0).le32(10);
                 b.text("LIST").le32(4 + 12 + 4).text("adtl").text("labl").le32(8).le32(1).text("one");
                 b.raw({0});
             },
             {}),
         {Container::wav}},
        {"big-endian RIFX",
         []
         {
             auto b = wavStart("RIFX");
             fmt16(b, true);
             data16(b, 100, true);
             return sealed(b, true);
         }(),
         {Container::wav}},
        {"AIFF annotation at the end running past the file",
         aiffAround(100, {}, [](Bytes& b) { b.text("ANNO").be32(400).text("recorded at home"); }),
         {Container::aiff}},
        {"AIFF application chunk at the end running past the file",
         aiffAround(100, {}, [](Bytes& b) { b.text("APPL").be32(4000).text("pdos").text("abcd"); }),
         {Container::aiff}},
        {"AIFF marker count of more markers than the chunk holds",
         aiffAround(100,
                    [](Bytes& b)
                    { b.text("MARK").be32(2 + 2 + 4 + 6).be16(5).be16(1).be32(0).raw({5}).text("start"); },
                    {}),
         {Container::aiff}},
        {"AIFF with name, annotation and comments",
         aiffAround(
             100,
             [](Bytes& b)
             {
                 b.text("NAME").be32(5).text("Cab 1").raw({0});
                 b.text("ANNO").be32(4).text("none");
                 b.text("COMT").be32(2 + 8 + 6).be16(1).be32(0).be16(0).be16(6).text("hello!");
                 b.text("MARK").be32(2 + 2 + 4 + 6).be16(1).be16(1).be32(0).raw({5}).text("start");
             },
             [](Bytes& b) { b.text("APPL").be32(8).text("pdos").text("abcd"); }),
         {Container::aiff}},
        {"AIFF with its common chunk after the sound",
         []
         {
             auto b = aiffStart();
             ssnd16(b, 100);
             comm16(b, 100);
             return sealed(b, true);
         }(),
         {Container::aiff}},
        {"AIFF streamed into a pipe by ffmpeg: form and sound sizes and frames of 0",
         aiffStreamed(0, 0, 0),
         {Container::aiff}},
        {"AIFF streamed into a pipe by sox: 0x7F000000 bytes of 16-bit mono frames",
         aiffStreamed(0x7f000050, 0x3f800000, 0x7f000008),
         {Container::aiff}},
        {"AIFF streamed into a pipe by sox: as many 24-bit stereo frames as fit 0x7F000000 bytes",
         aiffStreamed(0x7f00004c, 0x152aaaaa, 0x7f000004, 2, 24),
         {Container::aiff}},
        {"AIFF streamed into a pipe by sox: as many 24-bit mono frames as fit, an odd size",
         aiffStreamed(0x7f00004e, 0x2a555555, 0x7f000007, 1, 24),
         {Container::aiff}},
        // libsndfile steps over the name by its length byte, on purpose.
        {"AIFC whose 18-byte common chunk is followed by NONE and its name",
         []
         {
             auto b = aiffStart("AIFC");
             b.text("FVER").be32(4).be32(0xa2805140);
             comm16(b, 100);
             b.text("NONE").raw({14}).text("not compressed").raw({0});
             ssnd16(b, 100);
             return sealed(b, true);
         }(),
         {Container::aiff}},
        {"RF64 as ffmpeg writes it, a list in front of the sound",
         rf64Around(200, {},
                    [](Bytes& b) { b.text("LIST").le32(16).text("INFO").text("ISFT").le32(4).text("Lavf"); }),
         {Container::wav}},
        {"RF64 whose ds64 holds a table of another chunk's size",
         withTableLength(rf64Around(200, [](Bytes& b) { b.text("cue ").le32(5).le32(0); }), 1),
         SndfileAudioReader::embeddedContainers()},
        // A writer's known mistake that libsndfile reads: the format chunk follows the sizes.
        {"RF64 whose ds64 declares 8 bytes more than it holds",
         rf64Around(200, {}, {}, 36),
         {Container::wav}},
        {"the RF64 seed", seed("wav-rf64-ds64"), {Container::wav}},
        {"MPEG audio inside a WAV", wavHoldingMpeg(seed("valid-mp3-stereo")), {Container::wav}},
        {"the chunk-rich WAV seed", seed("wav-chunk-rich"), {Container::wav}},
        {"the broadcast cart WAV seed", seed("wav-cart"), {Container::wav}},
        {"the chunk-rich AIFF seed", seed("aiff-chunk-rich"), {Container::aiff}},
        {"the AIFC float seed", seed("aifc-float32"), {Container::aiff}},
        {"the Ogg Vorbis seed", seed("ogg-vorbis-tiny"), {Container::ogg}},
        {"the FLAC seed", seed("flac-tiny"), {Container::flac}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.image.getSize(), 0u);
        const auto expected = VARO::Test::HostileAudio::decodeWithSndfile(c.image);
        ASSERT_TRUE(expected.opened);
        ASSERT_GT(expected.frames, 0);

        const auto opened = openGuarded(c.image, c.allowed);
        ASSERT_TRUE(opened.open) << opened.reason;
        ASSERT_EQ(opened.frames, expected.frames);
        ASSERT_EQ(opened.samples.getNumChannels(), expected.channels);
        for (int channel = 0; channel < expected.channels; ++channel)
            for (int i = 0; i < static_cast<int>(expected.frames); ++i)
                ASSERT_EQ(opened.samples.getSample(channel, i),
                          expected.interleaved[static_cast<size_t>(i * expected.channels + channel)])
                    << "channel " << channel << ", frame " << i;
    }
}

// MPEG audio inside a WAV has no exact length in its header (libsndfile estimates one), so it is
// counted by decoding, as an MP3 is. libsndfile alone decodes on past the sound chunk into what
// follows, and a chunk of zeros there makes its decoder give up early: given the sound chunk alone,
// it decodes every frame the chunk holds, exactly as it decodes the same stream as an MP3.
TEST(SndfileHeaderCheckTest, MpegInsideAWavOpensWithEveryFrameItsSoundChunkHolds)
{
    const auto mp3 = seed("valid-mp3-stereo");
    ASSERT_GT(mp3.getSize(), 0u);
    const auto stream = VARO::Test::HostileAudio::decodeWithSndfile(mp3);
    ASSERT_TRUE(stream.opened);
    ASSERT_GT(stream.frames, 0);

    const auto image = wavHoldingMpeg(mp3, [](Bytes& b) { b.text("JUNK").le32(2000).zeros(2000); });
    EXPECT_LT(VARO::Test::HostileAudio::decodeWithSndfile(image).frames, stream.frames)
        << "libsndfile decodes this image whole: the case no longer shows what it was made for";

    const auto opened = openGuarded(image, {Container::wav});
    ASSERT_TRUE(opened.open) << opened.reason;
    ASSERT_EQ(opened.frames, stream.frames);
    ASSERT_EQ(opened.samples.getNumChannels(), stream.channels);
    for (int channel = 0; channel < stream.channels; ++channel)
        for (int i = 0; i < static_cast<int>(stream.frames); ++i)
            ASSERT_EQ(opened.samples.getSample(channel, i),
                      stream.interleaved[static_cast<size_t>(i * stream.channels + channel)])
                << "channel " << channel << ", frame " << i;
}

// libsndfile picks a parser by the first bytes alone; only ours may ever run on outside bytes.
TEST(SndfileHeaderCheckTest, DetectionFollowsTheLibraryAndRefusesEveryOtherParser)
{
    const auto check = [](const juce::MemoryBlock& image)
    {
        juce::MemoryInputStream stream(image, false);
        return SndfileHeaderCheck::inspect(stream).type;
    };
    using Type = SndfileHeaderCheck::Type;

    auto wav = wavStart();
    fmt16(wav);
    data16(wav, 10);
    EXPECT_EQ(check(sealed(wav, false)), Type::wav);

    // RF64 is a WAV to libsndfile; other forms it does not know, or behind a tag, are not.
    Bytes rf64;
    rf64.text("RF64").le32(0xffffffff).text("WAVE").zeros(40);
    EXPECT_EQ(check(rf64.get()), Type::wav);

    Bytes other;
    other.text("BW64").le32(0xffffffff).text("WAVE").zeros(40);
    EXPECT_EQ(check(other.get()), Type::other);

    Bytes taggedRf64;
    taggedRf64.text("ID3").raw({3, 0, 0, 0, 0, 0, 0});
    auto taggedRf64Image = taggedRf64.get();
    taggedRf64Image.append(rf64.get().getData(), rf64.get().getSize());
    EXPECT_EQ(check(taggedRf64Image), Type::other);

    Bytes caf;
    caf.text("caff").be32(0x00010000).text("desc").zeros(40);
    EXPECT_EQ(check(caf.get()), Type::other);

    // A tag in front: only MPEG and FLAC are read behind it.
    Bytes taggedMp3;
    taggedMp3.text("ID3").raw({3, 0, 0, 0, 0, 0, 4}).zeros(4).raw({0xff, 0xfb, 0x90, 0x64}).zeros(20);
    EXPECT_EQ(check(taggedMp3.get()), Type::mp3);

    Bytes taggedWav;
    taggedWav.text("ID3").raw({3, 0, 0, 0, 0, 0, 0});
    const auto plain = sealed(wav, false);
    taggedWav.raw({});
    auto taggedImage = taggedWav.get();
    taggedImage.append(plain.getData(), plain.getSize());
    EXPECT_EQ(check(taggedImage), Type::other);

    // The hanging WAV behind a tag never reaches libsndfile's WAV parser.
    const auto tagged = openGuarded(fromHex(taggedInfoChunk), {Container::wav});
    EXPECT_FALSE(tagged.open);
    EXPECT_EQ(tagged.reason, "is not a WAV file.");

    // A tag that claims the whole file leaves {} to detect.
    Bytes endless;
    endless.text("ID3").raw({4, 0, 0, 0x7f, 0x7f, 0x7f, 0x7f}).zeros(30);
    EXPECT_EQ(check(endless.get()), Type::other);
}
} // namespace
} // namespace SndfileHeaderCheckTestsFile
