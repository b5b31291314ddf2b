/*
 * Checks which embedded picture AudioFileTagger hands back from WAV, AIFF and MP3 files, and that
 * its artwork is empty when there is none to give. The tests write small audio files into the
 * fixture's folder and tag them through TagLib. They save the tags before a tagger opens the same
 * path, so what is compared has gone through the file on disk.
 */
#include "Library/AudioFileTagger.h"

#include "Library/AudioTestFiles.h"
#include "Support/TestSupport.h"

#include <taglib/aifffile.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>

#include <gtest/gtest.h>

#include <functional>

namespace AudioFileTaggerTestsFile
{
namespace
{
using namespace VARO::Test;
using Picture = TagLib::ID3v2::AttachedPictureFrame;

juce::MemoryBlock bytesOf(const char* text)
{
    // strlen stops at the first zero byte and leaves out the terminator, so the text must not
    // contain a zero byte itself.
    return juce::MemoryBlock(text, std::strlen(text));
}

class AudioFileTaggerTest : public ::testing::Test
{
protected:
    juce::File writeWav(const juce::String& name)
    {
        const auto file = folder.getChildFile(name);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this method must
        // return a file; a failed write is reported and the test goes on.
        EXPECT_TRUE(writeAudioFile(file, wav, makeExactBuffer(2, 256), 48000.0, 24));
        return file;
    }

    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
};

TEST_F(AudioFileTaggerTest, ReturnsTheFirstPictureOfAnId3Chunk)
{
    const auto cover = bytesOf("\x89PNG first picture");
    const auto back = bytesOf("\x89PNG second picture");

    const auto wavFile = writeWav("two pictures.wav");
    {
        // The block closes TagLib's file before a tagger opens the same path.
        TagLib::RIFF::WAV::File file(wavFile.getFullPathName().toRawUTF8());
        ASSERT_TRUE(file.isValid());
        file.ID3v2Tag()->setArtist(tagText("Someone"));
        // The first frame wins whatever its picture type.
        file.ID3v2Tag()->addFrame(makePictureFrame(cover, Picture::Other));
        // Added second but typed as the front cover: a reader that preferred that type would
        // return these bytes and fail the comparison below.
        file.ID3v2Tag()->addFrame(makePictureFrame(back, Picture::FrontCover));
        ASSERT_TRUE(file.save());
    }

    const auto aiffFile = folder.getChildFile("one picture.aiff");
    ASSERT_TRUE(writeAudioFile(aiffFile, aiff, makeExactBuffer(1, 128), 44100.0, 16));
    {
        TagLib::RIFF::AIFF::File file(aiffFile.getFullPathName().toRawUTF8());
        ASSERT_TRUE(file.isValid());
        // In TagLib an AIFF file's tag() is its ID3v2 tag, while a WAV file can also carry an INFO
        // tag, hence the named accessor above.
        file.tag()->addFrame(makePictureFrame(back, Picture::FrontCover));
        ASSERT_TRUE(file.save());
    }

    EXPECT_EQ(AudioFileTagger(wavFile).getArtworkData(), cover);
    EXPECT_EQ(AudioFileTagger(aiffFile).getArtworkData(), back);
    EXPECT_EQ(AudioFileTagger(wavFile).getFilePath(), wavFile.getFullPathName());
}

TEST_F(AudioFileTaggerTest, Mp3PictureComesFromItsId3v2Tag)
{
    const auto mp3File = folder.getChildFile("cover.mp3");
    ASSERT_TRUE(writeSilentMp3(mp3File));
    {
        TagLib::MPEG::File file(mp3File.getFullPathName().toRawUTF8());
        ASSERT_TRUE(file.isValid());
        // The silent MP3 is written without tags, so true is needed to have the tag created; the
        // next call gets the same tag.
        file.ID3v2Tag(true)->setAlbum(tagText("Album"));
        // The helper labels the frame image/png, yet these bytes are plain text: the picture must
        // come back byte for byte, not decoded.
        file.ID3v2Tag(true)->addFrame(makePictureFrame(bytesOf("jpeg bytes"), Picture::FrontCover));
        ASSERT_TRUE(file.save());
    }

    EXPECT_EQ(AudioFileTagger(mp3File).getArtworkData(), bytesOf("jpeg bytes"));
}

TEST_F(AudioFileTaggerTest, GivesNoPictureForEverythingElse)
{
    auto cases = VARO::Test::unreadableFileCases(folder.get());
    // The lambdas capture the fixture by reference, which holds because they run in the loop
    // below, within this test.
    cases.insert(cases.end(),
                 {
                     {"no tag",
                      [&]
                      {
                          return writeWav("plain.wav");
                      }},
                     {"tag without picture",
                      [&]
                      {
                          const auto file = writeWav("no picture.wav");
                          TagLib::RIFF::WAV::File tagged(file.getFullPathName().toRawUTF8());
                          tagged.ID3v2Tag()->setArtist(tagText("Someone"));
                          tagged.save();
                          return file;
                      }},
                     {"picture of zero bytes",
                      [&]
                      {
                          const auto file = writeWav("empty picture.wav");
                          TagLib::RIFF::WAV::File tagged(file.getFullPathName().toRawUTF8());
                          // Unlike the case before, a picture frame is added here, but its data
                          // has length 0.
                          tagged.ID3v2Tag()->addFrame(makePictureFrame({}, Picture::FrontCover));
                          tagged.save();
                          return file;
                      }},
                 });

    for (const auto& c : cases)
    {
        // Set before makeFile runs, so that a failure while making the file also names its case.
        SCOPED_TRACE(c.name);
        const AudioFileTagger tagger(c.makeFile());
        EXPECT_EQ(tagger.getArtworkData().getSize(), 0u);
    }
}
} // namespace
} // namespace AudioFileTaggerTestsFile
