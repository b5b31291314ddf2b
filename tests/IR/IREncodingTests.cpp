/*
 * Checks the text form in which IR audio is embedded: encoding writes a float WAV image and spells
 * it as JUCE's memory block text, a byte count and a full stop followed by six bits a character,
 * and decoding reverses this. The tests go from the round trip and the exact layout to other
 * containers, damaged text and the limits themselves. Helpers build sources, images and texts, and
 * bitIdentical compares the results. Refusing tests fill the output buffer and rate beforehand, to
 * show that a failed decode leaves them alone.
 */
#include "IR/IREncoding.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace IREncodingTestsFile
{
namespace
{
// A buffer whose samples cover the awkward float values: signed zero, subnormals, values beyond
// full scale, and a different ramp in every channel.
juce::AudioBuffer<float> makeTestBuffer(int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    // They go into the first samples of channel 0, as far as it reaches: a buffer of 4 samples
    // holds the first four, up to -3.0e38.
    const float specials[] = {-0.0f, 1.0e-40f, 1000.0f, -3.0e38f, 0.1f, -1.0f};

    // At sample 50, channel 0 holds sin(0.5), about 0.48, and channel 1 holds sin(1) / 2, about
    // 0.42, so swapped or merged channels do not pass for the source.
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(ch, i,
                             i < static_cast<int>(std::size(specials)) && ch == 0
                                 ? specials[i]
                                 : std::sin(0.01f * static_cast<float>((ch + 1) * i)) /
                                       static_cast<float>(ch + 1));

    return buffer;
}

// Compares bytes because == would take -0.0 for 0.0. The shapes must agree first, since the length
// taken from one buffer is used to read both.
bool bitIdentical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp(a.getReadPointer(ch), b.getReadPointer(ch),
                        sizeof(float) * static_cast<size_t>(a.getNumSamples())) != 0)
            return false;

    return true;
}

// The text form of any image written by the given format.
juce::String encodeWithFormat(juce::AudioFormat& format, const juce::AudioBuffer<float>& buffer, double rate,
                              int bits)
{
    juce::MemoryBlock image;
    {
        // The inner scope destroys the writer, and with it the stream, before the image is turned
        // into text. Only then is the header complete and the block cut to the bytes written.
        auto stream = std::make_unique<juce::MemoryOutputStream>(image, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
            stream.get(), rate, static_cast<unsigned int>(buffer.getNumChannels()), bits, {}, 0));
        if (writer == nullptr)
            return {};
        // A writer that was created owns the stream and deletes it; without this release it would
        // be deleted twice. When no writer comes back, the stream still belongs to the unique_ptr.
        stream.release();
        writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
    }
    return image.toBase64Encoding();
}

// Silent MPEG-1 layer III frames (128 kbit/s, 44.1 kHz) behind an ID3v2 header.
juce::MemoryBlock makeMp3LookingPayload()
{
    juce::MemoryBlock mp3;
    // The length is given because the header contains zero bytes, at which a string length would
    // stop.
    mp3.append("ID3\x03\0\0\0\0\0\0", 10);
    for (int frame = 0; frame < 20; ++frame)
    {
        const unsigned char header[] = {0xff, 0xfb, 0x90, 0x64};
        mp3.append(header, sizeof(header));
        // With its 4 header bytes a frame takes 417 bytes, which is 144 * 128000 / 44100 rounded
        // down. The next header therefore stands where an MP3 reader looks for it.
        juce::MemoryBlock silence(413, true);
        mp3.append(silence.getData(), silence.getSize());
    }
    return mp3;
}

// Turns the text back into the image it spells, without the decoder under test. It expects
// well-formed text, as a failed parse is not reported.
juce::MemoryBlock imageOf(const juce::String& text)
{
    juce::MemoryBlock image;
    image.fromBase64Encoding(text);
    return image;
}

TEST(IREncodingTest, RoundTripKeepsEverySampleBitForBit)
{
    const struct
    {
        const char* name;
        int channels;
        int samples;
        double rate;
        // The fraction is cut off, not rounded: 44100.7 comes back as 44100, where rounding would
        // give 44101.
        double expectedRate;
    } cases[] = {
        {"mono, 4 samples", 1, 4, 48000.0, 48000.0},
        {"mono, one sample", 1, 1, 44100.0, 44100.0},
        {"stereo", 2, 3000, 96000.0, 96000.0},
        {"fractional rate is stored in whole hertz", 2, 100, 44100.7, 44100.0},
        {"lowest accepted rate", 1, 64, 8000.0, 8000.0},
        {"highest accepted rate", 2, 64, 768000.0, 768000.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto source = makeTestBuffer(c.channels, c.samples);
        const auto text = IREncoding::encodeBufferToBase64(source, c.rate);
        ASSERT_FALSE(text.isEmpty());

        juce::AudioBuffer<float> decoded;
        // Starts at a value that no case expects, so a match shows that the decoder set it.
        double rate = 0.0;
        const auto result = IREncoding::decodeBase64ToBuffer(text, decoded, rate);
        ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ(rate, c.expectedRate);
        EXPECT_TRUE(bitIdentical(source, decoded));
    }
}

TEST(IREncodingTest, TextIsTheBlockTextOfAFloatWavImage)
{
    const auto source = makeTestBuffer(1, 4);
    const auto text = IREncoding::encodeBufferToBase64(source, 48000.0);

    // 104 header bytes and 16 data bytes: "120." and ceil(120 * 8 / 6) characters.
    EXPECT_TRUE(text.startsWith("120."));
    EXPECT_EQ(text.length(), 4 + 160);

    const auto image = imageOf(text);
    ASSERT_EQ(image.getSize(), 120u);
    // The RIFF layout puts the container's name at offset 0, its size at 4 and the form type at 8.
    const auto* bytes = static_cast<const char*>(image.getData());
    EXPECT_EQ(std::memcmp(bytes, "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(bytes + 8, "WAVE", 4), 0);

    // The stream reads the image in place, so the image must outlive the reader. The reader owns
    // the stream, and the final argument has it deleted if opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader(
        juce::WavAudioFormat().createReaderFor(new juce::MemoryInputStream(image, false), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->usesFloatingPointData);
    EXPECT_EQ(reader->bitsPerSample, 32u);
}

TEST(IREncodingTest, NothingToStoreGivesEmptyText)
{
    const auto audio = makeTestBuffer(2, 16);

    // The encoder returns nothing but text, so empty text is its one way to say that it stored
    // nothing: no channels, no samples, or a rate that is not positive.
    EXPECT_TRUE(IREncoding::encodeBufferToBase64(juce::AudioBuffer<float>(), 48000.0).isEmpty());
    EXPECT_TRUE(IREncoding::encodeBufferToBase64(juce::AudioBuffer<float>(2, 0), 48000.0).isEmpty());
    EXPECT_TRUE(IREncoding::encodeBufferToBase64(audio, 0.0).isEmpty());
    EXPECT_TRUE(IREncoding::encodeBufferToBase64(audio, -44100.0).isEmpty());
}

TEST(IREncodingTest, OtherSignatureFormatsDecodeToo)
{
    juce::AudioBuffer<float> source(2, 500);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 500; ++i)
            source.setSample(ch, i, static_cast<float>((i * 37 + ch * 11) % 200 - 100) / 128.0f);

    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;

    const struct
    {
        const char* name;
        // A reference, so the two format objects above must outlive the table.
        juce::AudioFormat& format;
        int bits;
    } cases[] = {{"AIFF 16-bit", aiff, 16}, {"FLAC 24-bit", flac, 24}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto text = encodeWithFormat(c.format, source, 44100.0, c.bits);
        ASSERT_FALSE(text.isEmpty());

        juce::AudioBuffer<float> decoded;
        double rate = 0.0;
        const auto result = IREncoding::decodeBase64ToBuffer(text, decoded, rate);
        ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ(rate, 44100.0);
        ASSERT_EQ(decoded.getNumChannels(), 2);
        ASSERT_EQ(decoded.getNumSamples(), 500);
        // The tolerance is about three steps of 16-bit audio (1/32768 is roughly 3.1e-5), which
        // leaves room for different full-scale factors in writer and reader.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 500; ++i)
                ASSERT_NEAR(decoded.getSample(ch, i), source.getSample(ch, i), 1.0e-4f) << ch << " " << i;
    }
}

TEST(IREncodingTest, CharactersOutsideTheAlphabetRangeAreSkipped)
{
    const auto source = makeTestBuffer(2, 40);
    auto text = IREncoding::encodeBufferToBase64(source, 48000.0);

    // Line breaks and spaces as an editor or a mail client might put them in.
    juce::String wrapped = text.upToFirstOccurrenceOf(".", true, false);
    const auto characters = text.fromFirstOccurrenceOf(".", false, false);
    for (int i = 0; i < characters.length(); i += 20)
        wrapped << characters.substring(i, i + 20) << "\n ";

    juce::AudioBuffer<float> decoded;
    double rate = 0.0;
    ASSERT_TRUE(IREncoding::decodeBase64ToBuffer(wrapped, decoded, rate).wasOk());
    EXPECT_TRUE(bitIdentical(source, decoded));
}

// Saved text is untrusted: everything here must be refused with a message, without a crash and
// without touching the caller's buffer and rate.
TEST(IREncodingTest, RefusesUnsafeOrUnreadableText)
{
    const auto stereo = makeTestBuffer(2, 1000);
    const auto validText = IREncoding::encodeBufferToBase64(stereo, 48000.0);

    const auto mp3 = makeMp3LookingPayload();

    auto validImage = imageOf(validText);
    // Keeps the 104 header bytes and 1000 of the 8000 sound bytes. Encoding this block again gives
    // a matching byte count, so the text is sound and the fault lies in the image alone.
    juce::MemoryBlock truncatedImage(validImage.getData(), 104 + 1000);

    // The stated byte count stays the same in both texts: the first has too few characters for it,
    // the second four more than it needs.
    auto cutText = validText.dropLastCharacters(30);
    auto paddedText = validText + "AAAA";

    const struct
    {
        const char* name;
        // Called inside the loop, so the text is built under its case's trace. Some of these refer
        // to the locals above, which must stay alive until then.
        std::function<juce::String()> makeText;
        // At 8000 Hz, 120801 samples last 15.100125 s, one sample over the limit. Rounded to a
        // tenth that length looks like the limit itself, so that case looks only for the limit in
        // the message.
        const char* expectedMessagePart;
    } cases[] = {
        {"three channels", [] { return IREncoding::encodeBufferToBase64(makeTestBuffer(3, 100), 48000.0); },
         "has 3 channels; at most 2"},
        {"sixteen seconds",
         [] { return IREncoding::encodeBufferToBase64(makeTestBuffer(1, 16 * 8000), 8000.0); },
         "is 16.0 s long; at most 15.1 s"},
        {"just over 15.1 s",
         [] { return IREncoding::encodeBufferToBase64(makeTestBuffer(1, 120801), 8000.0); },
         "at most 15.1 s"},
        {"4 kHz", [] { return IREncoding::encodeBufferToBase64(makeTestBuffer(1, 100), 4000.0); },
         "sample rate of 4000 Hz"},
        {"1 MHz", [] { return IREncoding::encodeBufferToBase64(makeTestBuffer(1, 100), 1000000.0); },
         "sample rate of 1000000 Hz"},
        {"empty text", [] { return juce::String(); }, "not in the expected text form"},
        {"garbage text", [] { return juce::String("this is not audio"); }, "not in the expected text form"},
        {"no full stop", [] { return juce::String("ABCDEFGH"); }, "not in the expected text form"},
        {"zero bytes", [] { return juce::String("0."); }, "is empty"},
        {"negative byte count", [] { return juce::String("-8.ABCDEFGHIJK"); },
         "not in the expected text form"},
        {"huge byte count", [] { return juce::String("9999999999.AAAA"); }, "too large"},
        {"byte count beyond 32 bits", [] { return juce::String("99999999999999999999.AAAA"); },
         "not in the expected text form"},
        {"characters missing", [&] { return cutText; }, "incomplete or damaged"},
        {"characters left over", [&] { return paddedText; }, "incomplete or damaged"},
        {"MP3-looking payload", [&] { return mp3.toBase64Encoding(); },
         "not a WAV, AIFF, FLAC or Ogg Vorbis"},
        {"random bytes", [] { return juce::String("24.abcdefghijklmnopqrstuvwxyz012345"); },
         "not a WAV, AIFF, FLAC or Ogg Vorbis"},
        {"truncated WAV image", [&] { return truncatedImage.toBase64Encoding(); }, "is truncated"},
        // Cut inside the writer's padding chunk, in front of the format and sound chunks.
        {"WAV header only", [&] { return juce::MemoryBlock(validImage.getData(), 44).toBase64Encoding(); },
         "is damaged: its \"JUNK\" chunk runs past the end of the file."},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto text = c.makeText();

        // One channel of 7 samples and a rate of 12345 Hz stand for the caller's own data. The
        // copy has storage of its own, so a decoder writing into the buffer before refusing would
        // show.
        auto buffer = makeTestBuffer(1, 7);
        const auto before = buffer;
        double rate = 12345.0;

        const auto result = IREncoding::decodeBase64ToBuffer(text, buffer, rate);

        EXPECT_TRUE(result.failed());
        EXPECT_TRUE(result.getErrorMessage().startsWith("The embedded IR audio "))
            << result.getErrorMessage();
        EXPECT_TRUE(result.getErrorMessage().contains(c.expectedMessagePart)) << result.getErrorMessage();
        EXPECT_EQ(rate, 12345.0);
        EXPECT_TRUE(bitIdentical(buffer, before));
    }
}

// Text cut inside a UTF-8 sequence (a lead byte whose continuation bytes never come) is refused
// without reading past the text's end, wherever the cut falls: in the byte count, right after the
// full stop, or after characters that would otherwise complete the count.
TEST(IREncodingTest, TextCutInsideAUtf8SequenceIsRefusedWithinItsBytes)
{
    const auto valid = IREncoding::encodeBufferToBase64(makeTestBuffer(1, 4), 48000.0);
    ASSERT_TRUE(valid.isNotEmpty());
    const std::string validBytes = valid.toStdString();

    const struct
    {
        const char* name;
        // Raw bytes instead of a juce::String, because a cut sequence is not a whole character.
        // The count of 24 bytes needs 32 characters, so the cases that follow it with a few
        // characters or none leave it unfilled.
        std::string bytes;
        // A message part without characters marks a case that must decode.
        const char* expectedMessagePart;
    } cases[] = {
        {"four-byte lead alone", "24.\xF7", "incomplete or damaged"},
        {"four-byte lead, one continuation", "24.\xF0\x9F", "incomplete or damaged"},
        {"four-byte lead, two continuations", "24.\xF0\x9F\x98", "incomplete or damaged"},
        {"three-byte lead alone", "24.\xE2", "incomplete or damaged"},
        {"three-byte lead, one continuation", "24.\xE2\x82", "incomplete or damaged"},
        {"two-byte lead alone", "24.\xC3", "incomplete or damaged"},
        {"six-byte-style lead alone", "24.\xFD", "incomplete or damaged"},
        {"lead after some characters", "24.ABCDEFG\xF7", "incomplete or damaged"},
        {"lead in place of the full stop", "24\xF7", "not in the expected text form"},
        {"lead before the full stop", "\xF7.", "not in the expected text form"},
        {"lead in the byte count", "2\xF0.AAAA", "not in the expected text form"},
        {"lead after a whole image", validBytes + "\xF7", ""},
        {"lead after a whole image, cut twice", validBytes + "\xE2\x82", ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Byte for byte as given, invalid UTF-8 included (as a fuzzer or a damaged file hands it on).
        const auto text = juce::String::fromUTF8(c.bytes.data(), static_cast<int>(c.bytes.size()));
        // Guards the setup: had the string dropped or replaced the broken bytes, the decoder would
        // not see the case at all.
        ASSERT_EQ(std::strlen(text.toRawUTF8()), c.bytes.size());

        auto buffer = makeTestBuffer(1, 7);
        const auto before = buffer;
        double rate = 12345.0;

        const auto result = IREncoding::decodeBase64ToBuffer(text, buffer, rate);

        if (*c.expectedMessagePart == 0)
        {
            // The cut sequence is skipped as the decoder skips it: the image itself is whole.
            EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
            // The decode succeeded and rightly replaced buffer and rate, so the checks for a
            // refusal do not apply.
            continue;
        }
        EXPECT_TRUE(result.failed());
        EXPECT_TRUE(result.getErrorMessage().contains(c.expectedMessagePart)) << result.getErrorMessage();
        EXPECT_EQ(rate, 12345.0);
        EXPECT_TRUE(bitIdentical(buffer, before));
    }
}

TEST(IREncodingTest, MP3PayloadWouldBeReadByTheMP3Reader)
{
    // Guards the refusal above: the payload is one the MP3 reader accepts, so only leaving that
    // reader out refuses it.
    const auto mp3 = makeMp3LookingPayload();

    juce::MP3AudioFormat format;
    // The stream takes a copy of the payload here, and the reader takes the stream.
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::MemoryInputStream(mp3, true), true));
    EXPECT_NE(reader, nullptr);
}

TEST(IREncodingTest, AcceptsTheLimitsThemselves)
{
    // The limits are inclusive: 120800 samples at 8000 Hz last exactly 15.1 s, and one more sample
    // is refused above. The same goes for the lowest and the highest rate.
    const struct
    {
        const char* name;
        int channels;
        int samples;
        double rate;
    } cases[] = {
        {"exactly 15.1 s", 2, 120800, 8000.0},
        {"8 kHz", 1, 10, 8000.0},
        {"768 kHz", 2, 10, 768000.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::AudioBuffer<float> decoded;
        double rate = 0.0;
        const auto result = IREncoding::decodeBase64ToBuffer(
            IREncoding::encodeBufferToBase64(makeTestBuffer(c.channels, c.samples), c.rate), decoded, rate);
        EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ(decoded.getNumSamples(), c.samples);
        EXPECT_EQ(rate, c.rate);
    }
}
} // namespace
} // namespace IREncodingTestsFile
