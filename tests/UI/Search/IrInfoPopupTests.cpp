/*
 * Tests how the info popup gathers and words the facts of an impulse response. Each test feeds
 * IrInfoSource a file path or an entry written as XML, then checks the content it returns or hands
 * that content to an IrInfoDisplay and reads its public text fields. The audio is made with
 * libsndfile and tagged with TagLib, inside a temporary folder that the fixture owns. The last
 * test instead calls the display's static text helpers and replaces its launch callback, so a
 * click on the product link is recorded and no program starts.
 */
#include "IR/HostileAudio.h"
#include "Library/AudioTestFiles.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "Support/HangWatch.h"
#include "Support/SyntheticMouse.h"
#include "Support/TestSupport.h"
#include "UI/Info/IrInfoDisplay.h"
#include "UI/Info/IrInfoSource.h"

#include <taglib/aifffile.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>

#include <gtest/gtest.h>

#include <sndfile.h>

namespace IrInfoPopupTestsFile
{
namespace
{
using namespace IRPropertyIds;
using Picture = TagLib::ID3v2::AttachedPictureFrame;

juce::MemoryBlock pngOf(int width, int height, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics(image).fillAll(colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

// The extension does two jobs: it becomes the suffix of the fixture file, and it picks the branch
// in addPicture that stores the artwork.
struct FormatCase
{
    const char* extension;
    int sndfileFormat;
    bool tagsCarryArtwork; // the tagger reads ID3v2 pictures of these
    // False for the lossy formats, whose decoded length need not match the frames written. The
    // test then accepts 90 ms or more in place of exactly "100 ms".
    bool exactLength;
};

const FormatCase formatCases[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, true, true},
    {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true, true},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false, true},
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false, false},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true, false},
};

// WAV and AIFF keep the ID3v2 tag in a chunk of their own, so each needs its own TagLib class.
// Whatever is neither lands in the MPEG branch, so call this only for formats with
// tagsCarryArtwork set.
void addPicture(const juce::File& file, const juce::String& extension, const juce::MemoryBlock& png)
{
    // getFullPathName returns a reference to the string held by the file, so this pointer stays
    // valid as long as the file does.
    const auto path = file.getFullPathName().toRawUTF8();
    // The tag that receives the frame with addFrame takes ownership of it, so it is not deleted
    // here and must not be added to a second tag.
    auto* frame = VARO::Test::makePictureFrame(png, Picture::FrontCover);
    if (extension == "wav")
    {
        TagLib::RIFF::WAV::File tagged(path);
        tagged.ID3v2Tag()->addFrame(frame);
        ASSERT_TRUE(tagged.save());
    }
    else if (extension == "aiff")
    {
        TagLib::RIFF::AIFF::File tagged(path);
        tagged.tag()->addFrame(frame);
        ASSERT_TRUE(tagged.save());
    }
    else
    {
        TagLib::MPEG::File tagged(path);
        // The argument true creates the tag when the MP3 has none. Without it TagLib may return a
        // null pointer here.
        tagged.ID3v2Tag(true)->addFrame(frame);
        ASSERT_TRUE(tagged.save());
    }
}

class IrInfoPopupTest : public ::testing::Test
{
protected:
    IrInfoPopupTest() { processor.setupWizardDismissed = true; }

    // Writes a tenth of a second of sine: 48000 / 10 gives 4800 frames, 44100 / 10 gives 4410,
    // both 100 ms. The folder matters too, as the tests expect "Brand" as the collection and the
    // bare file name as the name. Checks are EXPECT because an ASSERT cannot be used in a function
    // that returns a value.
    juce::File writeFixture(const FormatCase& c, const juce::String& name, int rate, int channels)
    {
        const auto bytes = VARO::Test::HostileAudio::writeWithSndfile(
            c.sndfileFormat, channels, rate, VARO::Test::HostileAudio::sineFrames(channels, rate / 10));
        EXPECT_GT(bytes.getSize(), 0u) << c.extension;
        const auto file = folder.getChildFile("Lib/Brand/" + name + "." + c.extension);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        return file;
    }

    VARO::Test::TemporaryFolder folder;
    PluginProcessor processor;
    // Refers into the processor, so it has to be declared after it. Members are destroyed in
    // reverse, which also ends the processor before its folder.
    ApplicationState& app = processor.getApplicationState();
};
} // namespace

TEST_F(IrInfoPopupTest, EveryFormatShowsItsFactsWithAndWithoutArtwork)
{
    const auto png = pngOf(40, 30, juce::Colours::orange);
    for (const auto& c : formatCases)
    {
        SCOPED_TRACE(c.extension);
        const auto plain = writeFixture(c, "Plain", 48000, 2);
        // Rate and channel count differ from the plain file, so facts read from the wrong file
        // would show up below.
        const auto covered = writeFixture(c, "Covered", 44100, 1);

        // A plain path: the facts come from the file through the project's reader.
        auto content = IrInfoSource::read(plain.getFullPathName());
        EXPECT_EQ(content.entry.getProperty(NameId).toString(), "Plain");
        EXPECT_EQ(content.entry.getProperty(CollectionId).toString(), "Brand");
        EXPECT_EQ(content.entry.getProperty(SampleRateId).toString(), "48000");
        EXPECT_EQ(content.entry.getProperty(NumChannelsId).toString(), "2");
        EXPECT_FALSE(content.artwork.isValid());
        if (c.exactLength)
            EXPECT_EQ(content.lengthText, "100 ms");
        else
            EXPECT_TRUE(content.lengthText.endsWith(" ms") && content.lengthText.getIntValue() >= 90)
                << content.lengthText;

        // For FLAC and Ogg the second file is written but not read, since no picture is put into
        // it.
        if (c.tagsCarryArtwork)
        {
            addPicture(covered, c.extension, png);
            content = IrInfoSource::read(covered.getFullPathName());
            ASSERT_TRUE(content.artwork.isValid());
            EXPECT_EQ(content.artwork.getWidth(), 40);
            EXPECT_EQ(content.entry.getProperty(SampleRateId).toString(), "44100");
        }

        // An entry tree: its own picture, the length read from its file.
        juce::ValueTree entry(EntryId);
        entry.setProperty(NameId, "Plain", nullptr);
        entry.setProperty(FilepathId, plain.getFullPathName(), nullptr);
        // The plain file carries no picture, so valid artwork below can only have come from this
        // Base64 text.
        entry.setProperty("Image", juce::Base64::toBase64(png.getData(), png.getSize()), nullptr);
        content = IrInfoSource::read(entry.toXmlString());
        EXPECT_TRUE(content.artwork.isValid());
        EXPECT_TRUE(content.lengthText.endsWith(" ms"));

        // The popup shows it all.
        IrInfoDisplay display(app);
        display.fill(IrInfoSource::read(plain.getFullPathName()));
        EXPECT_EQ(display.sampleRateValue, "48 kHz");
        EXPECT_EQ(display.channelsValue, "Stereo");
        EXPECT_NE(display.lengthValue, "-");
    }

    // An absolute path to nothing and a relative path get the same wording, and neither is an
    // error for the caller.
    const auto missing = IrInfoSource::read(folder.getChildFile("gone.wav").getFullPathName());
    EXPECT_EQ(missing.lengthText, "File missing");
    EXPECT_EQ(IrInfoSource::read("relative/x.wav").lengthText, "File missing");
}

// A damaged file that libsndfile 1.2.0 never returns from opening: its facts are refused as those of
// any file that cannot be read, whether the popup is given its path or an entry tree naming it, and
// the popup shows its name with "-" for every fact.
TEST_F(IrInfoPopupTest, ADamagedFileShowsItsNameWithoutFacts)
{
    // Declared ahead of the first read so that it lives through all of them, since a regression
    // here would show as a hang and not as a failed check.
    const VARO::Test::HangWatch watch("Reading the info of a damaged file");
    const auto image = VARO::Test::HostileAudio::wavWithOverrunningInfoChunk();
    const auto file = folder.getChildFile("Lib/Brand/Damaged.wav");
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithData(image.getData(), image.getSize()));

    IrInfoSource::AudioFacts facts;
    EXPECT_FALSE(IrInfoSource::readAudioFacts(file, facts));

    juce::ValueTree entry(EntryId);
    entry.setProperty(NameId, "Damaged", nullptr);
    entry.setProperty(FilepathId, file.getFullPathName(), nullptr);
    // The same file in both accepted forms. With the bare path the name has to come from the file
    // name, with the XML it is given by the entry.
    for (const auto& displayed : {file.getFullPathName(), entry.toXmlString()})
    {
        SCOPED_TRACE(displayed);
        const auto content = IrInfoSource::read(displayed);
        EXPECT_EQ(content.entry.getProperty(NameId).toString(), "Damaged");
        // Empty, not "File missing": the file exists but gives no facts. The display turns the
        // empty text into "-" below.
        EXPECT_EQ(content.lengthText, "");

        IrInfoDisplay display(app);
        display.fill(content);
        EXPECT_EQ(display.irName, "Damaged");
        EXPECT_EQ(display.sampleRateValue, "-");
        EXPECT_EQ(display.bitDepthValue, "-");
        EXPECT_EQ(display.channelsValue, "-");
        EXPECT_EQ(display.lengthValue, "-");
    }
}

TEST_F(IrInfoPopupTest, OutsideTextAndPicturesAreCappedAndDecodedDefensively)
{
    // A PNG that declares a huge picture is never decoded; other formats are not pictures here.
    auto huge = pngOf(8, 8, juce::Colours::red);
    auto* bytes = static_cast<juce::uint8*>(huge.getData());
    // A PNG starts with an 8 byte signature, then the length and type of its first chunk, 4 bytes
    // each. The width therefore begins at byte 16, highest byte first, and these four bytes read
    // 0x00010000.
    bytes[16] = 0x00, bytes[17] = 0x01, bytes[18] = 0x00, bytes[19] = 0x00; // width 65536
    EXPECT_FALSE(IrInfoSource::decodeArtwork(huge.getData(), huge.getSize()).isValid());
    const auto gif = juce::String("GIF89a....................");
    EXPECT_FALSE(IrInfoSource::decodeArtwork(gif.toRawUTF8(), gif.getNumBytesAsUTF8()).isValid());
    const auto small = pngOf(8, 8, juce::Colours::red);
    EXPECT_TRUE(IrInfoSource::decodeArtwork(small.getData(), small.getSize()).isValid());

    struct Case
    {
        const char* what;
        juce::String text;
    };
    // Texts that may be broken, oversized or out of range. None may yield artwork, and each result
    // must still be accepted by fill. Apart from the first case no text may contain a small "x",
    // because the loop looks for that letter in the name to catch an expanded entity.
    const Case cases[] = {
        {"entity declarations", "<!DOCTYPE IR [<!ENTITY e \"x\">]><IR Name=\"&e;\"/>"},
        {"a damaged picture", "<IR Name=\"A\" Image=\"!!!notbase64\"/>"},
        {"a picture that is no picture",
         "<IR Name=\"A\" Image=\"" + juce::Base64::toBase64("hello", 5) + "\"/>"},
        {"deep nesting", juce::String::repeatedString("<IR>", 200)},
        {"a number that overflows", "<IR Name=\"A\" SampleRate=\"1e999\" NumChannels=\"99999999999\"/>"},
        {"too much text", "<IR Name=\"" + juce::String::repeatedString("a", 9 * 1024 * 1024) + "\"/>"},
    };
    for (const auto& c : cases)
    {
        const auto content = IrInfoSource::read(c.text);
        EXPECT_FALSE(content.artwork.isValid()) << c.what;
        IrInfoDisplay display(app);
        display.fill(content);
        EXPECT_FALSE(display.irName.contains("x")) << c.what;
    }
}

TEST_F(IrInfoPopupTest, FolderLineProductNameAndLinksStayInsideTheirRules)
{
    // A root claims only folders below it at a separator.
    const juce::StringArray roots{"/a/b", "/x"};
    // The root's own last folder stays in the text: for root "/a/b" only "/a/" is cut, leaving
    // "b/Brand/Cab". "/a/bc/d" also starts with the characters "/a/b" but is a different folder,
    // so it is left whole.
    EXPECT_EQ(IrInfoDisplay::folderDisplayText("/a/b/Brand/Cab", roots), "b/Brand/Cab");
    EXPECT_EQ(IrInfoDisplay::folderDisplayText("/a/b", roots), "b");
    EXPECT_EQ(IrInfoDisplay::folderDisplayText("/a/bc/d", roots), "/a/bc/d");

    // From 1000 Hz up the text is in kHz with at most one decimal: 22050 is 22.05 and rounds to
    // 22.1, while 48000 drops its decimal. 500 stays in Hz, and an empty rate becomes "-".
    for (const auto& [rate, text] : std::vector<std::pair<const char*, const char*>>{{"44100", "44.1 kHz"},
                                                                                     {"48000", "48 kHz"},
                                                                                     {"22050", "22.1 kHz"},
                                                                                     {"88200", "88.2 kHz"},
                                                                                     {"500", "500 Hz"},
                                                                                     {"", "-"}})
        EXPECT_EQ(IrInfoDisplay::sampleRateText(rate), text) << rate;
    EXPECT_EQ(IrInfoDisplay::channelsText(6), "6 channels");
    EXPECT_EQ(IrInfoDisplay::channelsText(0), "-");

    const auto font = juce::Font(14.0f);
    EXPECT_EQ(IrInfoDisplay::centerTrimPath("short", font, 200), "short");
    const auto trimmed = IrInfoDisplay::centerTrimPath(juce::String::repeatedString("abcdef", 40), font, 100);
    EXPECT_TRUE(trimmed.contains("..."));
    // Says that as many characters stand before the dots as after them. With 4 on each side the
    // length is 11, and 11 - 3 - 4 is 4 again.
    EXPECT_EQ(trimmed.indexOf("..."), trimmed.length() - 3 - trimmed.indexOf("..."));
    // When no character fits, the dots alone remain, even though they are wider than the limit.
    EXPECT_EQ(IrInfoDisplay::centerTrimPath("abcdef", font, 1), "...");

    const juce::File pack = folder.getChildFile("Pack");
    // The lookup works from the paths alone, as neither file is created. "Packed" begins with the
    // pack's name but is its sibling, so the second lookup gives an empty name.
    EXPECT_EQ(
        IrInfoDisplay::findDemoPackProductName(pack.getChildFile("412 V30 Closed - Dyn57 Cap 1in.wav"), pack),
        "Tarnel 4x12 V30 Closed Back");
    EXPECT_EQ(IrInfoDisplay::findDemoPackProductName(folder.getChildFile("Packed/412 V30 Closed.wav"), pack),
              "");

    // The product link opens only an http(s) address, as one argument.
    const auto file = writeFixture(formatCases[0], "Cab", 48000, 1);
    // Shared by the three displays of the loop, so a size of one at the end means the file and
    // javascript addresses were both refused.
    std::vector<juce::StringArray> launched;
    for (const auto* url : {"file:///etc/passwd", "javascript:alert(1)", "https://maker.example/cab"})
    {
        juce::ValueTree entry(EntryId);
        entry.setProperty(FilepathId, file.getFullPathName(), nullptr);
        entry.setProperty(InfoUrlId, url, nullptr);
        IrInfoDisplay display(app);
        display.launch = [&](const juce::StringArray& arguments)
        {
            launched.push_back(arguments);
            return true;
        };
        display.fill({entry, {}, {}});
        // The order counts: content and size first, then paint, which places the clickable areas,
        // and only then the press. The point 300, 120 has to hit the product link, so a changed
        // layout may need another point.
        display.setBounds(0, 0, 582, 362);
        juce::Image canvas(juce::Image::ARGB, 582, 362, true);
        juce::Graphics g(canvas);
        display.paint(g); // lays out the folder line
        display.mouseDown(VARO::Test::eventOn(display, {300.0f, 120.0f}));
    }
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], (juce::StringArray{"xdg-open", "https://maker.example/cab"}));
}
} // namespace IrInfoPopupTestsFile
