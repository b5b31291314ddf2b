#include "IR/GuardedOpen.h"
#include "IR/HostileAudio.h"
#include "IR/SndfileAudioReader.h"
#include "IR/VorbisHeaderCheck.h"
#include "IR/VorbisStreams.h"

#include <gtest/gtest.h>

#include <vorbis/codec.h>

namespace VorbisHeaderCheckTestsFile
{
namespace
{
using Container = SndfileAudioReader::Container;
using Refusal = SndfileAudioReader::Refusal;
using VARO::Test::GuardedOpen::openGuarded;
using namespace VARO::Test::VorbisStreams;

const char* const booksTooLarge = "is damaged: its Vorbis codebooks are far larger than any encoder writes.";
const char* const noDimensions = "is damaged: one of its Vorbis codebooks has no dimensions.";
const char* const overTheCap = "has Vorbis headers of more than 8 MiB; at most 8 MiB are supported.";

constexpr unsigned huge = 1u << 20; // sorted on 12 MB of stack by libvorbis

// What libvorbis itself makes of a setup header behind the identification and comment headers
// that the streams here carry: whether it unpacks it.
bool libvorbisUnpacks(const Packet& setup)
{
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    auto id = identificationHeader();
    auto comments = commentHeader();
    auto copy = setup;
    ogg_packet p{id.data(), static_cast<long>(id.size()), 1, 0, 0, 0};
    vorbis_synthesis_headerin(&info, &comment, &p);
    p = {comments.data(), static_cast<long>(comments.size()), 0, 0, 0, 1};
    vorbis_synthesis_headerin(&info, &comment, &p);
    p = {copy.data(), static_cast<long>(copy.size()), 0, 0, 0, 2};
    const bool unpacks = vorbis_synthesis_headerin(&info, &comment, &p) == 0;
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return unpacks;
}

struct Case
{
    const char* name;
    Stream stream;
    const char* refusal; // nullptr: opens with exactly the frames and samples libsndfile decodes
};

Stream withBooks(std::vector<Book> books)
{
    Stream s;
    s.setup.books = std::move(books);
    return s;
}

// Each shape of setup header that libvorbis mishandles, built the ways the check once read
// differently from libogg and libvorbis, and beside it the same layout with sound books, which opens.
std::vector<Case> cases()
{
    std::vector<Case> table;
    const std::vector<Book> hostile{{1, 2, 0}, {1, huge, 0}};
    const std::vector<Book> sound{{1, 2, 0}, {1, 16, 0}};

    // A page flagged as continued while no packet is pending starts with a fragment libogg drops.
    auto fragment = withBooks(hostile);
    fragment.setupBehindFragment = true;
    table.push_back({"setup header behind a dropped fragment", fragment, booksTooLarge});
    fragment.setup.books = sound;
    table.push_back({"sound setup header behind a dropped fragment", fragment, nullptr});

    // A setup header behind a comment header that cannot be read whole within the cap is refused,
    // never passed unread; one within it is read.
    auto bigComment = withBooks(hostile);
    bigComment.commentPadding = 9u << 20;
    table.push_back({"setup header behind a comment header of 9 MiB", bigComment, overTheCap});
    bigComment.commentPadding = 4u << 20;
    table.push_back({"setup header behind a comment header of 4 MiB", bigComment, booksTooLarge});
    bigComment.setup.books = sound;
    table.push_back({"sound setup header behind a comment header of 4 MiB", bigComment, nullptr});

    // Books of no dimensions: a lattice whose value count libvorbis searches for good, one that hides
    // a huge book after it, and one a residue divides by while the audio decodes.
    table.push_back({"lattice book of no dimensions", withBooks({{1, 2, 0}, {0, 1, 1}}), noDimensions});
    table.push_back({"lattice book of one dimension", withBooks({{1, 2, 0}, {1, 2, 1}}), nullptr});
    table.push_back({"book of no dimensions in front of a huge book",
                     withBooks({{1, 2, 0}, {0, 2, 2}, {1, huge, 0}}), noDimensions});
    table.push_back({"book of one dimension in front of a sound book",
                     withBooks({{1, 2, 0}, {1, 2, 2}, {1, 16, 0}}), nullptr});
    auto stage = withBooks({{1, 2, 0}, {0, 2, 2}});
    stage.setup.stageBook = 1;
    stage.audioDecodesResidue = true;
    table.push_back({"residue stage book of no dimensions", stage, noDimensions});
    stage.setup.books[1].dimensions = 1;
    table.push_back({"residue stage book of one dimension", stage, nullptr});

    // A lattice book of no entries holds no values: the book after it starts right behind it.
    table.push_back({"lattice book of no entries in front of a huge book",
                     withBooks({{1, 2, 0}, {1, 0, 1}, {1, huge, 0}}), booksTooLarge});
    table.push_back({"lattice book of no entries in front of a sound book",
                     withBooks({{1, 2, 0}, {1, 0, 1}, {1, 16, 0}}), nullptr});

    // libsndfile takes a first page whatever its sequence number; libogg sees a hole in front of it
    // only in a stream that was never reset.
    auto numbered = withBooks({{1, 2, 0}, {0, 2, 0}, {1, huge, 0}});
    numbered.firstPageNumber = 9;
    table.push_back({"setup header on pages numbered from 9", numbered, noDimensions});
    numbered.setup.books = sound;
    table.push_back({"sound setup header on pages numbered from 9", numbered, nullptr});

    // Pages of another stream between the header pages are passed over.
    auto interleaved = withBooks(hostile);
    interleaved.otherStreamBetween = true;
    table.push_back({"setup header between pages of another stream", interleaved, booksTooLarge});
    interleaved.setup.books = sound;
    table.push_back({"sound setup header between pages of another stream", interleaved, nullptr});
    return table;
}

TEST(VorbisHeaderCheckTest, SetupHeadersLibvorbisMishandlesAreRefusedWhereverTheyArePaged)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE(c.name);
        const auto image = build(c.stream);
        const auto opened = openGuarded(image, {Container::ogg});

        if (c.refusal != nullptr)
        {
            EXPECT_FALSE(opened.open);
            EXPECT_EQ(opened.refusal, Refusal::damaged);
            EXPECT_EQ(opened.reason, c.refusal);
            continue;
        }

        const auto expected = VARO::Test::HostileAudio::decodeWithSndfile(image);
        ASSERT_TRUE(expected.opened);
        ASSERT_GT(expected.frames, 0);
        ASSERT_TRUE(opened.open) << opened.reason;
        ASSERT_EQ(opened.frames, expected.frames);
        ASSERT_EQ(opened.samples.getNumChannels(), expected.channels);
        for (int i = 0; i < static_cast<int>(expected.frames); ++i)
            ASSERT_EQ(opened.samples.getSample(0, i), expected.interleaved[static_cast<size_t>(i)])
                << "frame " << i;
    }
}

// The packets the check reads are the ones libogg hands on, and its reading of a setup header ends
// where libvorbis's own does.
TEST(VorbisHeaderCheckTest, ReadsThePacketsAndTheSetupHeaderAsLibvorbisDoes)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE(c.name);
        if (c.stream.commentPadding > VorbisHeaderCheck::maxHeaderBytes)
            continue;
        const auto image = build(c.stream);
        juce::MemoryInputStream input(image, false);
        const auto read = VorbisHeaderCheck::readPackets(input);
        ASSERT_EQ(read.packets.size(), 3u);
        EXPECT_EQ(read.packets[2], setupHeader(c.stream.setup));

        const auto setup = VorbisHeaderCheck::readSetup(read.packets[2].data(), read.packets[2].size(), 1);
        EXPECT_EQ(setup.damage.isEmpty(), c.refusal == nullptr);
        if (setup.damage.isEmpty())
            EXPECT_EQ(setup.unpacks, libvorbisUnpacks(read.packets[2]));
    }

    // Setup headers libvorbis refuses itself, and the check with it.
    struct
    {
        const char* name;
        VARO::Test::VorbisStreams::Setup setup;
    } refusedByLibvorbis[] = {
        {"stage book without values", {{{1, 2, 0}, {1, 2, 0}}, 0, 0, 1}},
        {"class book of no entries", {{{1, 0, 0}, {1, 2, 2}}, 0, 0, -1}},
        {"class book index past the books", {{{1, 2, 0}}, 0, 4, -1}},
        {"residue type 3", {{{1, 2, 0}}, 3, 0, -1}},
    };
    for (const auto& c : refusedByLibvorbis)
    {
        SCOPED_TRACE(c.name);
        const auto packet = setupHeader(c.setup);
        EXPECT_FALSE(libvorbisUnpacks(packet));
        const auto setup = VorbisHeaderCheck::readSetup(packet.data(), packet.size(), 1);
        EXPECT_FALSE(setup.unpacks);
        EXPECT_TRUE(setup.damage.isEmpty()) << setup.damage;
    }
}
} // namespace
} // namespace VorbisHeaderCheckTestsFile
