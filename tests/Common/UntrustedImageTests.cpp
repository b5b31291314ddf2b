/*
 * Checks the image decoder from both sides: pictures made here must come back with the same size
 * and nearly the same pixels, while broken, foreign or oversized data must give an invalid image.
 * Small colour gradients are drawn, written to memory by JUCE's PNG and JPEG writers and passed to
 * the decoder as raw bytes with a limit on the side length. The failure cases damage or restrict
 * the same gradients that decode successfully in the first test.
 */
#include "Common/UntrustedImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace UntrustedImageTestsFile
{
namespace
{
juce::MemoryBlock encoded(juce::ImageFileFormat& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    // ASSERT_TRUE would not compile here, because it returns without a value; after a failed write
    // the caller still gets whatever bytes were produced.
    EXPECT_TRUE(format.writeImageToStream(image, out));
    return out.getMemoryBlock();
}

juce::Image gradient(int width, int height, bool withAlpha)
{
    juce::Image image(withAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, true);
    // Neighbouring pixels differ, so swapped or shifted rows and columns show up. The cast keeps
    // the low eight bits: in the 16-wide picture red reaches 240 at x = 12 and wraps to 4 at x =
    // 13.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(x, y,
                             juce::Colour(static_cast<juce::uint8>(x * 20), static_cast<juce::uint8>(y * 30),
                                          90, static_cast<juce::uint8>(withAlpha ? 255 - x * 10 : 255)));
    return image;
}

juce::Image decode(const juce::MemoryBlock& block, int maxSide = 4096)
{
    return VARO::UntrustedImage::decode(block.getData(), block.getSize(), maxSide);
}
} // namespace

// Pictures from files and the network decode to what was encoded.
TEST(UntrustedImage, DecodesWhatWasEncoded)
{
    juce::PNGImageFormat png;
    const auto picture = gradient(11, 7, true);
    const auto decodedPng = decode(encoded(png, picture));
    ASSERT_TRUE(decodedPng.isValid());
    ASSERT_EQ(decodedPng.getBounds(), picture.getBounds());
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x)
        {
            const auto expected = picture.getPixelAt(x, y), actual = decodedPng.getPixelAt(x, y);
            EXPECT_EQ(actual.getAlpha(), expected.getAlpha()) << x << "," << y;
            // JUCE keeps ARGB pixels premultiplied by alpha, so colours read back from translucent
            // pixels carry rounding errors, while alpha itself must match exactly.
            EXPECT_NEAR(actual.getRed(), expected.getRed(), 2) << x << "," << y;
            EXPECT_NEAR(actual.getGreen(), expected.getGreen(), 2) << x << "," << y;
        }

    juce::JPEGImageFormat jpeg;
    jpeg.setQuality(1.0f);
    const auto opaque = gradient(16, 8, false);
    const auto decodedJpeg = decode(encoded(jpeg, opaque));
    ASSERT_TRUE(decodedJpeg.isValid());
    ASSERT_EQ(decodedJpeg.getBounds(), opaque.getBounds());
    // JPEG is lossy even at full quality, so one pixel is compared loosely: (8, 4) was drawn with
    // red 160 and green 120.
    EXPECT_NEAR(decodedJpeg.getPixelAt(8, 4).getRed(), opaque.getPixelAt(8, 4).getRed(), 12);
    EXPECT_NEAR(decodedJpeg.getPixelAt(8, 4).getGreen(), opaque.getPixelAt(8, 4).getGreen(), 12);
}

// Damaged pictures give no image; none of them may crash (the framework's own decoders, built
// against the system libraries, jumped into a finished stack frame on the first of these).
TEST(UntrustedImage, DamagedOrOversizedPicturesGiveNoImage)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const auto goodPng = encoded(png, gradient(11, 7, true));
    const auto goodJpeg = encoded(jpeg, gradient(16, 8, false));

    // The block is taken by value, so the good pictures stay intact for the later cases.
    const auto withBytes = [](juce::MemoryBlock block, const std::function<void(juce::MemoryBlock&)>& change)
    {
        change(block);
        return block;
    };
    // The fuzzer's input: a PNG whose second chunk header is damaged.
    static const unsigned char fuzzed[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x08, 0x06, 0x00, 0x00, 0x00, 0xb4, 0xf4, 0xae, 0xc6, 0x00,
        0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xdf, 0xc0, 0xf0, 0x1f, 0x19, 0x33,
        0x10, 0x14, 0x00, 0x44, 0x52, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x08, 0x06, 0x00, 0x00,
        0x00, 0xb4, 0xf4, 0xae, 0xc6, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
        0xdf, 0xc0, 0xf0, 0x1f, 0x19, 0x33, 0x10, 0x14, 0x00, 0x00, 0xfd, 0xed, 0x1d, 0xe9, 0xfa, 0xa7, 0x99,
        0xfe, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x00, 0xfd, 0xed, 0x1d, 0xe9, 0xfa, 0xa7, 0x99, 0xfe,
        0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

    // Byte 29 is the first checksum byte of the PNG header chunk: 8 signature, 4 length, 4 type
    // and 13 data bytes precede it. The two size cases use undamaged pictures whose width alone
    // breaks the limit: 11 against 10, and 16 against 8.
    const struct
    {
        const char* what;
        juce::MemoryBlock data;
        int maxSide;
    } cases[] = {
        {"the fuzzer's PNG", juce::MemoryBlock(fuzzed, sizeof(fuzzed)), 4096},
        {"a PNG cut short", juce::MemoryBlock(goodPng.getData(), goodPng.getSize() / 2), 4096},
        {"a PNG with a wrong checksum", withBytes(goodPng, [](auto& b) { b[29] ^= 0xff; }), 4096},
        {"a PNG with its pixel data scrambled",
         withBytes(goodPng,
                   [](auto& b)
                   {
                       // The header chunk ends at byte 33 and the next chunk's length and type
                       // take 8 more, so 41 is its first data byte. The last 20 bytes stay whole,
                       // which covers the 12-byte end chunk.
                       for (size_t i = 41; i < b.getSize() - 20; ++i)
                           b[i] ^= 0x5a;
                   }),
         4096},
        {"a PNG larger than allowed", goodPng, 10},
        {"a JPEG cut short", juce::MemoryBlock(goodJpeg.getData(), goodJpeg.getSize() / 3), 4096},
        {"a JPEG start followed by noise",
         withBytes(goodJpeg,
                   [](auto& b)
                   {
                       // The first two bytes, the JPEG start marker, survive, so the data still
                       // looks like a JPEG at its beginning.
                       for (size_t i = 2; i < b.getSize(); ++i)
                           b[i] = static_cast<char>(i * 7);
                   }),
         4096},
        {"a JPEG larger than allowed", goodJpeg, 8},
        {"neither PNG nor JPEG", juce::MemoryBlock("GIF89a\x01\x00\x01\x00", 10), 4096},
        {"nothing", juce::MemoryBlock(), 4096},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(VARO::UntrustedImage::decode(c.data.getData(), c.data.getSize(), c.maxSide).isValid())
            << c.what;
}
} // namespace UntrustedImageTestsFile
