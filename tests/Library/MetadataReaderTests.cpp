/*
 * Writes small audio files into a temporary folder, reads them back with MetadataReader and
 * compares the record with values worked out separately. The tests keep the sample buffers they
 * write, so the digest and the analysis can be computed from the buffer as well as from the file.
 * A file the reader refuses gives an empty optional, which is why results are asserted before they
 * are dereferenced. Tags are put in with TagLib after the audio is written, and the TagLib file is
 * closed before the reader opens the same path.
 */
#include "Library/MetadataReader.h"

#include "IR/ContentHash.h"
#include "Library/AudioTestFiles.h"
#include "Library/IRAnalysis.h"
#include "Support/TestSupport.h"

#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>

#include <gtest/gtest.h>

#include <functional>

namespace MetadataReaderTestsFile
{
namespace
{
using namespace VARO::Test;

class MetadataReaderTest : public ::testing::Test
{
protected:
    // The write is checked with EXPECT because GoogleTest's ASSERT macros return without a value
    // and cannot be used in a function that returns one. After a failed write the path is still
    // returned, and the failure is reported under the file's name.
    juce::File write(const juce::String& name, juce::AudioFormat& format,
                     const juce::AudioBuffer<float>& buffer, double rate, int bits)
    {
        const auto file = folder.getChildFile(name);
        EXPECT_TRUE(writeAudioFile(file, format, buffer, rate, bits)) << name;
        return file;
    }

    TemporaryFolder folder;
    MetadataReader reader;
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
};

TEST_F(MetadataReaderTest, RecordMatchesTheFileAndTheLibraryDigest)
{
    const struct
    {
        const char* name;
        juce::AudioFormat& format;
        int bits;
        int channels;
        double rate;
        int samples;
    } cases[] = {
        {"a.wav", wav, 16, 2, 48000.0, 1500},
        {"b.wav", wav, 32, 1, 96000.0, 777},
        {"c.flac", flac, 24, 2, 44100.0, 2048},
        {"d.flac", flac, 16, 1, 48000.0, 300},
        // More than two channels are read; the caller decides what to do with them.
        {"e.wav", wav, 24, 4, 44100.0, 500},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto source = makeExactBuffer(c.channels, c.samples);
        const auto file = write(c.name, c.format, source, c.rate, c.bits);

        const auto result = reader.readFile(file);
        ASSERT_TRUE(result.has_value());

        // The digest over the mean of the channels, as computed from the samples written...
        const auto mono = ContentHash::mixToMono(source);
        // Equality needs the samples to survive encoding unchanged, at 16 and 24 bits too; a
        // rounded sample would show up as a different digest.
        EXPECT_EQ(result->contentHash,
                  ContentHash::hashAudioContent(static_cast<uint32_t>(c.rate), static_cast<uint32_t>(c.bits),
                                                c.samples, mono.data(), mono.size()));

        // ...and as the scanner computes it from a reader of the same file.
        juce::AudioFormatManager manager;
        manager.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> other(manager.createReaderFor(file));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(result->contentHash, ContentHash::hashReaderContent(*other));

        EXPECT_EQ(result->sampleRate, c.rate);
        EXPECT_EQ(result->bitDepth, c.bits);
        EXPECT_EQ(result->numChannels, c.channels);
        EXPECT_EQ(result->lengthSamples, c.samples);

        const auto expected = IRAnalysis::generateBaseAnalysisFromMono(mono.data(), c.samples, c.rate, {});
        // The size is checked on its own because two empty heatmaps would also compare equal
        // below.
        EXPECT_EQ(result->analysis.heatmapBaseDb.size(), 1200u);
        EXPECT_EQ(result->analysis.spectrumBaseDb, expected.spectrumBaseDb);
        EXPECT_EQ(result->analysis.heatmapBaseDb, expected.heatmapBaseDb);
    }
}

TEST_F(MetadataReaderTest, LengthLimitIsFifteenPointOneSeconds)
{
    // 15.1 s at 8000 Hz is 120800 samples, so the second file is one sample too long. The limit
    // itself is still accepted.
    const auto exact = write("exact.wav", wav, makeExactBuffer(1, 120800), 8000.0, 16);
    const auto longer = write("longer.wav", wav, makeExactBuffer(1, 120801), 8000.0, 16);

    EXPECT_TRUE(reader.readFile(exact).has_value());
    EXPECT_FALSE(reader.readFile(longer).has_value());
}

TEST_F(MetadataReaderTest, RefusesWhatIsNotAReadableIr)
{
    auto cases = VARO::Test::unreadableFileCases(folder.get());
    // The added cases build their files in lambdas, so nothing is written until the loop calls
    // makeFile under that case's trace.
    cases.insert(cases.end(),
                 {
                     {"audio under an unknown extension",
                      [&]
                      {
                          // The content is a valid WAV written under a known extension; after the
                          // rename the extension is the one thing left to refuse.
                          const auto file = write("x.wav", wav, makeExactBuffer(1, 100), 48000.0, 16);
                          const auto renamed = folder.getChildFile("x.txt");
                          file.moveFileTo(renamed);
                          return renamed;
                      }},
                     {"no samples",
                      [&]
                      {
                          return write("empty.wav", wav, juce::AudioBuffer<float>(1, 0), 48000.0, 16);
                      }},
                     {"rate above 768 kHz",
                      [&]
                      {
                          return write("fast.wav", wav, makeExactBuffer(1, 100), 1000000.0, 16);
                      }},
                     {"more channels than any IR",
                      [&]
                      {
                          // The four-channel file of the first test is read, so having more than
                          // two channels is not by itself a reason to refuse.
                          return write("wide.wav", wav, makeExactBuffer(65, 10), 48000.0, 16);
                      }},
                 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(reader.readFile(c.makeFile()).has_value());
    }
}

TEST_F(MetadataReaderTest, ReadsArtistAlbumAndCommentAsUnicode)
{
    const auto tagged = write("tagged.wav", wav, makeExactBuffer(2, 400), 48000.0, 24);
    {
        // The block ends the TagLib file's life before the reader opens the path.
        TagLib::RIFF::WAV::File file(tagged.getFullPathName().toRawUTF8());
        ASSERT_TRUE(file.isValid());
        file.ID3v2Tag()->setArtist(tagText("K\xc3\xa4lte \xc3\x98rsted \xe2\x80\x93 Caf\xc3\xa9"));
        // The literal is split because a hex escape takes every hex digit that follows it: \x965
        // would be read as one escape, not as the byte \x96 and the digit 5.
        file.ID3v2Tag()->setAlbum(tagText("Cabinets \xe2\x84\x96"
                                          "5"));
        file.ID3v2Tag()->setComment(tagText("https://example.com/irs/v30"));
        file.ID3v2Tag()->setTitle(tagText("ignored"));
        ASSERT_TRUE(file.save());
    }
    // Written with the same arguments as the tagged file, so the digests compared at the end
    // differ if the tag leaks into the audio.
    const auto untagged = write("untagged.wav", wav, makeExactBuffer(2, 400), 48000.0, 24);

    const auto withTags = reader.readFile(tagged);
    ASSERT_TRUE(withTags.has_value());
    EXPECT_EQ(withTags->creator,
              juce::String::fromUTF8("K\xc3\xa4lte \xc3\x98rsted \xe2\x80\x93 Caf\xc3\xa9"));
    EXPECT_EQ(withTags->collection, juce::String::fromUTF8("Cabinets \xe2\x84\x96"
                                                           "5"));
    EXPECT_EQ(withTags->infoUrl, "https://example.com/irs/v30");

    const auto withoutTags = reader.readFile(untagged);
    ASSERT_TRUE(withoutTags.has_value());
    EXPECT_TRUE(withoutTags->creator.isEmpty());
    EXPECT_TRUE(withoutTags->collection.isEmpty());
    EXPECT_TRUE(withoutTags->infoUrl.isEmpty());

    // The tag chunk does not change the audio, so both files share one content digest.
    EXPECT_EQ(withTags->contentHash, withoutTags->contentHash);
}

TEST_F(MetadataReaderTest, ReadsTheTagsOfAnMp3File)
{
    const auto mp3 = folder.getChildFile("tagged.mp3");
    ASSERT_TRUE(writeSilentMp3(mp3));
    {
        TagLib::MPEG::File file(mp3.getFullPathName().toRawUTF8());
        ASSERT_TRUE(file.isValid());
        // Passing true makes TagLib create the tag when the file has none; without it the call may
        // return null.
        file.ID3v2Tag(true)->setArtist(tagText("M\xc3\xb6tley"));
        file.ID3v2Tag(true)->setAlbum(tagText("Room Mics"));
        file.ID3v2Tag(true)->setComment(tagText("https://example.com"));
        ASSERT_TRUE(file.save());
    }

    const auto result = reader.readFile(mp3);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->sampleRate, 44100.0);
    EXPECT_GT(result->lengthSamples, 0);
    EXPECT_EQ(result->creator, juce::String::fromUTF8("M\xc3\xb6tley"));
    EXPECT_EQ(result->collection, "Room Mics");
    EXPECT_EQ(result->infoUrl, "https://example.com");
}
} // namespace
} // namespace MetadataReaderTestsFile
