/*
 * Pins the content digests of paths, raw bytes and decoded audio to fixed hex strings, so that a
 * change of byte layout, mixing or rounding fails a test. The table tests go from raw bytes to the
 * audio header with its samples, then to the mono mix and to whole decoded buffers that combine
 * these steps. The fixture at the end writes WAV files into a temporary folder and reads them
 * back, checking that the digest streamed from a reader matches the one over the whole decoded
 * file.
 */
#include "IR/ContentHash.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace ContentHashTestsFile
{
// Expected digests were computed independently with the xxhsum tool (XXH128) over the exact
// byte layouts described next to each case.
namespace
{
TEST(ContentHashTest, HashBytesMatchesReferenceDigests)
{
    const std::string abc = "abc";
    const std::string path = "/home/user/IRs/V30 57.wav";
    std::string counting;
    // Five rounds make 1280 bytes, well past the 240 bytes up to which XXH3 uses its short-input
    // code, so this case covers the long-input code.
    for (int repeat = 0; repeat < 5; ++repeat)
        for (int byte = 0; byte < 256; ++byte)
            counting.push_back(static_cast<char>(byte));

    const struct
    {
        const char* name;
        // Held as a string with its own length because the counting case contains zero bytes; a C
        // string would end at the first of them.
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"empty", std::string(), "99aa06d3014798d86001c324468d497f"},
        {"abc", abc, "06b05ab6733a618578af5f94892f3950"},
        {"path", path, "36fd189cdcfebed6fec499bd66b70f38"},
        {"bytes 0..255 five times", counting, "d92ab3a1cb0542a74844b009e164352e"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContentHash::hashBytes(c.bytes.data(), c.bytes.size()), c.expected);
    }

    // A null pointer with length zero has to give the same digest as an empty string.
    EXPECT_EQ(ContentHash::hashBytes(nullptr, 0), "99aa06d3014798d86001c324468d497f");
}

// The first digest equals the "path" row of the byte test, so the path is hashed as its plain
// bytes, with no terminator or length added. The second row shows that ".." is not resolved, and
// the last that other characters go in as UTF-8.
TEST(ContentHashTest, PathDigestIsTakenOverTheUtf8PathText)
{
    const struct
    {
        juce::String path;
        const char* expected;
    } cases[] = {
        {"/home/user/IRs/V30 57.wav", "36fd189cdcfebed6fec499bd66b70f38"},
        // The same file through another path text is another digest.
        {"/home/user/IRs/../IRs/V30 57.wav", "05453896d61e5f45c4717a16b0ecd560"},
        {juce::String::fromUTF8("/tmp/K\xc3\xa4lte \xe2\x80\x93 \xc3\x9c.wav"),
         "05106bede66e7e4c8c2fb18accfae09d"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ContentHash::hashPath(c.path), c.expected);
    }
}

// The layout strings use the notation of Python's struct module: little-endian, two unsigned
// 32-bit values and one signed 64-bit value, so 16 header bytes. Four floats bring the hashed
// input to 32 bytes.
TEST(ContentHashTest, AudioContentDigestCoversHeaderThenSamples)
{
    const std::array<float, 4> samples{0.0f, 0.5f, -0.25f, 1.0f};

    const struct
    {
        const char* layout;
        uint32_t sampleRate;
        uint32_t bitDepth;
        // Hashed as given and independent of numSamples, which says how many floats follow. A
        // length of 3 with null samples or a count of 0 therefore gives the same header-only
        // digest.
        int64_t length;
        const float* samples;
        size_t numSamples;
        const char* expected;
    } cases[] = {
        {"<IIq 44100 24 0, no samples", 44100, 24, 0, nullptr, 0, "5fc59bfb8cf601148e8f401764767d6f"},
        {"<IIq 44100 24 3, null samples", 44100, 24, 3, nullptr, 3, "1cede072bd334028dca99524ef695f93"},
        {"<IIq 44100 24 3, zero samples", 44100, 24, 3, samples.data(), 0,
         "1cede072bd334028dca99524ef695f93"},
        {"<IIq 48000 16 4 + <4f", 48000, 16, 4, samples.data(), 4, "4975d1ee8b651879a9fea4477d9bda93"},
        {"<IIq 44100 16 4 + <4f", 44100, 16, 4, samples.data(), 4, "d32af2e2b35a0cb521ce6ce445413efd"},
        {"<IIq max max -1", 0xffffffffu, 0xffffffffu, -1, nullptr, 0, "2c75c396ceb7747be6873ce65343027f"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(ContentHash::hashAudioContent(c.sampleRate, c.bitDepth, c.length, c.samples, c.numSamples),
                  c.expected);
    }
}

TEST(ContentHashTest, MonoMixAveragesChannelsFrameByFrame)
{
    const struct
    {
        const char* name;
        std::vector<std::vector<float>> channels;
        int numFrames;
        // Compared exactly, without a tolerance. Halving is exact in binary, so 0.3 / 2 + 0.3 / 2
        // gives back the very same float and two equal channels match mono.
        std::vector<float> expected;
    } cases[] = {
        {"mono passes through", {{0.5f, -1.0f}}, 2, {0.5f, -1.0f}},
        {"stereo averages", {{0.25f, 1.0f}, {0.75f, -1.0f}}, 2, {0.5f, 0.0f}},
        {"two equal channels equal mono", {{0.3f, -0.7f}, {0.3f, -0.7f}}, 2, {0.3f, -0.7f}},
        {"no channels stays silent", {}, 3, {0.0f, 0.0f, 0.0f}},
        {"no frames", {{}, {}}, 0, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // With no channels the buffer still has its frame count, and the mix must return that many
        // zeros instead of an empty vector.
        juce::AudioBuffer<float> buffer(static_cast<int>(c.channels.size()), c.numFrames);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int frame = 0; frame < c.numFrames; ++frame)
                buffer.setSample(channel, frame,
                                 c.channels[static_cast<size_t>(channel)][static_cast<size_t>(frame)]);

        EXPECT_EQ(ContentHash::mixToMono(buffer), c.expected);
    }

    // Three channels: each is scaled by the float 1/3 before summing, in channel order.
    juce::AudioBuffer<float> three(3, 1);
    for (int channel = 0; channel < 3; ++channel)
        three.setSample(channel, 0, 0.1f * static_cast<float>(channel + 1));
    // The expected value repeats the mix's own order of operations, since summing first and
    // dividing by 3 afterwards may round to a different last bit.
    const float third = 1.0f / 3.0f;
    float expected = 0.1f * third;
    expected += 0.2f * third;
    expected += 0.3f * third;
    EXPECT_EQ(ContentHash::mixToMono(three), std::vector<float>{expected});
}

// 44100.9 must hash as 44100; rounding would give 44101. The digest is the one the header test
// lists for 44100, 16, 4 and these samples, which ties the buffer route to the plain one.
TEST(ContentHashTest, SampleRateIsTruncatedToWholeHertz)
{
    juce::AudioBuffer<float> buffer(1, 4);
    const float samples[] = {0.0f, 0.5f, -0.25f, 1.0f};
    buffer.copyFrom(0, 0, samples, 4);

    // Digest of <IIq 44100 16 4 followed by the four floats.
    EXPECT_EQ(ContentHash::hashDecodedContent(buffer, 44100.9, 16, 4), "d32af2e2b35a0cb521ce6ce445413efd");
    EXPECT_EQ(ContentHash::hashDecodedContent(buffer, 44100.0, 16, 4), "d32af2e2b35a0cb521ce6ce445413efd");
    EXPECT_NE(ContentHash::hashDecodedContent(buffer, 44101.0, 16, 4), "d32af2e2b35a0cb521ce6ce445413efd");
}

TEST(ContentHashTest, BitDepthIsPartOfTheDigest)
{
    juce::AudioBuffer<float> buffer(1, 4);
    // A new AudioBuffer holds undefined samples, so it is cleared before one of them is set.
    buffer.clear();
    buffer.setSample(0, 1, 0.5f);

    EXPECT_NE(ContentHash::hashDecodedContent(buffer, 48000.0, 16, 4),
              ContentHash::hashDecodedContent(buffer, 48000.0, 24, 4));
}

// Files written with JUCE's WAV writer, read back through the same reader the product uses.
class ContentHashFileTest : public ::testing::Test
{
protected:
    // ((i * 37) % 201 - 100) / 128: exactly representable, so a float file stores it unchanged.
    static float sampleAt(int frame) { return static_cast<float>((frame * 37) % 201 - 100) / 128.0f; }

    static constexpr int numFrames = 40000; // more than one block of the reader's digest

    // Gives each channel the same samples, so that a stereo file mixes down to exactly what the
    // mono file holds.
    juce::File writeWav(const juce::String& name, int numChannels, double sampleRate, int bitsPerSample)
    {
        juce::AudioBuffer<float> buffer(numChannels, numFrames);
        for (int channel = 0; channel < numChannels; ++channel)
            for (int frame = 0; frame < numFrames; ++frame)
                buffer.setSample(channel, frame, sampleAt(frame));

        const auto file = folder.getChildFile(name);
        juce::WavAudioFormat wav;
        // The writer owns the stream and is destroyed on return, which completes the file before a
        // caller opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), sampleRate,
                                static_cast<unsigned int>(numChannels), bitsPerSample, {}, 0));
        EXPECT_NE(writer, nullptr);
        // ASSERT_NE can't be used in a function that returns a value, hence the check followed by
        // a plain if.
        if (writer != nullptr)
        {
            EXPECT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, numFrames));
        }
        return file;
    }

    juce::String digestOf(const juce::File& file)
    {
        juce::WavAudioFormat wav;
        // The reader takes over the released stream; passing true has it deleted as well if no
        // reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader(
            wav.createReaderFor(file.createInputStream().release(), true));
        if (reader == nullptr)
        {
            ADD_FAILURE() << "cannot read " << file.getFullPathName();
            return {};
        }

        // The reader's block-wise digest must equal the digest of the whole decoded file.
        juce::AudioBuffer<float> whole(static_cast<int>(reader->numChannels),
                                       static_cast<int>(reader->lengthInSamples));
        reader->read(&whole, 0, whole.getNumSamples(), 0, true, true);
        // The reader has already been read to its end here, and the digest must still start from
        // frame 0.
        const auto streamed = ContentHash::hashReaderContent(*reader);
        EXPECT_EQ(streamed, ContentHash::hashDecodedContent(whole, reader->sampleRate, reader->bitsPerSample,
                                                            reader->lengthInSamples));
        return streamed;
    }

    VARO::Test::TemporaryFolder folder;
};

// The channel count is not part of the hashed header, so equal channels leave no trace of it,
// while another sample rate alone changes the digest.
TEST_F(ContentHashFileTest, MonoAndTwoEqualChannelsShareADigestOnlyWithEqualHeaders)
{
    // Digest of <IIq 44100 32 40000 followed by the 40000 samples as <f.
    const juce::String expected = "e89dc5787c0370a37f4a8812813dc210";

    const auto mono = digestOf(writeWav("mono.wav", 1, 44100.0, 32));
    const auto stereo = digestOf(writeWav("stereo.wav", 2, 44100.0, 32));
    EXPECT_EQ(mono, expected);
    EXPECT_EQ(stereo, expected);

    EXPECT_NE(digestOf(writeWav("stereo48k.wav", 2, 48000.0, 32)), expected);
}

TEST_F(ContentHashFileTest, DifferentBitDepthsGiveDifferentDigests)
{
    const auto depth16 = digestOf(writeWav("16.wav", 1, 44100.0, 16));
    const auto depth24 = digestOf(writeWav("24.wav", 1, 44100.0, 24));
    const auto depth32 = digestOf(writeWav("32.wav", 1, 44100.0, 32));

    EXPECT_NE(depth16, depth24);
    EXPECT_NE(depth24, depth32);
    EXPECT_NE(depth16, depth32);
    // 128 bits make 32 hex digits; this also catches the empty string returned when a file can't
    // be read.
    for (const auto& digest : {depth16, depth24, depth32})
        EXPECT_EQ(digest.length(), 32);
}
} // namespace
} // namespace ContentHashTestsFile
