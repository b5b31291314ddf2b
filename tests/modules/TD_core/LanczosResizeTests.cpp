/*
 * Checks the Lanczos resizer against a slow reference that evaluates the two-dimensional sum
 * directly for each destination pixel. Random but repeatable images feed both paths, and their
 * results may differ by one step per channel. Further tests cover what the comparison could hide:
 * the kernel's own values, flat colours that must survive exactly, premultiplied colour that must
 * not exceed alpha, and the null image returned for bad input or a cancelled run.
 */
#include "TD_core/LanczosResize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace LanczosResizeTestsFile
{
namespace
{
using TarnelDigital::ImageResampler::lanczos3;
using TarnelDigital::ImageResampler::lanczosResize;

// A premultiplied ARGB image of random, valid pixels (no colour above its alpha).
juce::Image randomImage(int width, int height, juce::Image::PixelFormat format, int seed)
{
    // A fixed seed gives the same pixels on each run, so a failure can be reproduced.
    juce::Random random(seed);
    // The image is not cleared on creation, so the loops below have to write each byte of each
    // pixel.
    juce::Image image(format, width, height, false, juce::SoftwareImageType());
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            auto* pixel = data.getPixelPointer(x, y);
            if (format == juce::Image::ARGB)
            {
                const auto alpha = static_cast<juce::uint8>(random.nextInt(256));
                // The upper bound of nextInt is exclusive, so alpha + 1 allows colour from 0 up to
                // alpha itself. With alpha 0 the call is nextInt(1), which can only give 0.
                for (int c = 0; c < 4; ++c)
                    pixel[c] = c == juce::PixelARGB::indexA
                                   ? alpha
                                   : static_cast<juce::uint8>(random.nextInt(alpha + 1));
            }
            else
            {
                for (int c = 0; c < data.pixelStride; ++c)
                    pixel[c] = static_cast<juce::uint8>(random.nextInt(256));
            }
        }
    return image;
}

// The resize written out as its definition: every destination pixel is the normalised
// two-dimensional Lanczos-3 sum over the source, edges repeated.
int directValue(const juce::Image::BitmapData& in, int sourceWidth, int sourceHeight, int width, int height,
                int x, int y, int channel)
{
    // Lists the source positions and weights that one destination coordinate draws on along one
    // axis. The kernel is separable, so the caller runs this once per axis and multiplies the
    // weights.
    const auto axis = [](int source, int target, int i)
    {
        const double scale = static_cast<double>(source) / target;
        // Shrinking stretches the kernel so that it covers all the source pixels being merged: 24
        // to 3 gives a scale of 8 and a reach of 24 pixels each way. Growing keeps the plain reach
        // of 3.
        const double filterScale = std::max(scale, 1.0);
        // The half-pixel shifts line up pixel centres instead of corners. For 13 to 7, destination
        // 0 lies at 0.5 * 13 / 7 - 0.5, about 0.43 in the source.
        const double centre = (i + 0.5) * scale - 0.5;
        std::vector<std::pair<int, double>> taps;
        // The range is one pixel wider than needed on both sides so that rounding cannot drop a
        // tap; the kernel is zero out there and such taps are skipped. The weight uses the
        // unclamped position while the index is clamped, so an edge pixel may appear several
        // times, which is how edges repeat.
        for (int p = static_cast<int>(std::floor(centre - 3.0 * filterScale)) - 1;
             p <= static_cast<int>(std::ceil(centre + 3.0 * filterScale)) + 1; ++p)
            if (const auto w = lanczos3((p - centre) / filterScale); w != 0.0)
                taps.emplace_back(std::clamp(p, 0, source - 1), w);
        return taps;
    };

    double sum = 0.0;
    double weight = 0.0;
    for (const auto& [sy, wy] : axis(sourceHeight, height, y))
        for (const auto& [sx, wx] : axis(sourceWidth, width, x))
        {
            sum += wx * wy * in.getPixelPointer(sx, sy)[channel];
            weight += wx * wy;
        }
    // Dividing by the summed weights keeps a flat area at its value, since sampled weights do not
    // add up to exactly one. The clamp is needed because negative lobes can push the result below
    // 0 or above 255 near hard edges.
    return std::clamp(static_cast<int>(std::lround(sum / weight)), 0, 255);
}

TEST(LanczosResize, KernelIsTheWindowedSinc)
{
    EXPECT_DOUBLE_EQ(lanczos3(0.0), 1.0);
    // The sine of a multiple of pi is not exactly zero in floating point, hence a tolerance here.
    // From 3 outwards the kernel is cut off, and the checks below demand an exact zero.
    for (int k = 1; k <= 3; ++k)
        EXPECT_NEAR(lanczos3(k), 0.0, 1e-12);
    // This is 3 sin(pi x) sin(pi x / 3) / (pi x)^2 at x = 0.5, where the square of x supplies the
    // 0.25. The value is 1.5 / 2.467, about 0.608.
    EXPECT_NEAR(lanczos3(0.5),
                3.0 * std::sin(juce::MathConstants<double>::pi * 0.5) *
                    std::sin(juce::MathConstants<double>::pi / 6.0) /
                    (juce::MathConstants<double>::pi * juce::MathConstants<double>::pi * 0.25),
                1e-12);
    EXPECT_DOUBLE_EQ(lanczos3(-1.3), lanczos3(1.3));
    EXPECT_EQ(lanczos3(3.0), 0.0);
    EXPECT_EQ(lanczos3(7.5), 0.0);
}

TEST(LanczosResize, AgreesWithTheDirectSumWithinOneStep)
{
    struct Case
    {
        int sourceWidth, sourceHeight, width, height;
        juce::Image::PixelFormat format;
    };
    const Case cases[] = {
        {13, 9, 7, 5, juce::Image::ARGB},           // shrink both ways
        {13, 9, 20, 17, juce::Image::ARGB},         // grow both ways
        {13, 9, 13, 9, juce::Image::ARGB},          // same size
        {16, 6, 5, 11, juce::Image::RGB},           // shrink one way, grow the other
        {24, 24, 3, 3, juce::Image::SingleChannel}, // a strong shrink widens the kernel
        {9, 7, 1, 1, juce::Image::ARGB},            // down to one pixel
        {1, 1, 4, 3, juce::Image::ARGB},            // up from one pixel
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.sourceWidth) + "x" + juce::String(c.sourceHeight) + " -> " +
                     juce::String(c.width) + "x" + juce::String(c.height));
        // The seed depends on the case, so the cases do not all share one pixel sequence; the
        // first uses 13 * 31 + 7 = 410.
        const auto source =
            randomImage(c.sourceWidth, c.sourceHeight, c.format, c.sourceWidth * 31 + c.width);
        const auto result = lanczosResize(source, c.width, c.height);
        ASSERT_TRUE(result.isValid());
        ASSERT_EQ(result.getFormat(), c.format);
        ASSERT_EQ(result.getBounds(), juce::Rectangle<int>(c.width, c.height));

        const juce::Image::BitmapData in(source, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData out(result, juce::Image::BitmapData::readOnly);
        // The largest error of the whole case is collected and checked once, so a bad resize gives
        // one failure instead of one per channel.
        int worst = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                int expected[4] = {};
                for (int ch = 0; ch < in.pixelStride; ++ch)
                    expected[ch] =
                        directValue(in, c.sourceWidth, c.sourceHeight, c.width, c.height, x, y, ch);
                // The reference treats channels independently, so a colour can come out above its
                // alpha. Valid premultiplied output caps it: colour 130 with alpha 128 is expected
                // as 128.
                if (c.format == juce::Image::ARGB)
                    for (int ch = 0; ch < 4; ++ch)
                        if (ch != juce::PixelARGB::indexA)
                            expected[ch] = std::min(expected[ch], expected[juce::PixelARGB::indexA]);

                for (int ch = 0; ch < in.pixelStride; ++ch)
                    worst = std::max(worst, std::abs(out.getPixelPointer(x, y)[ch] - expected[ch]));
            }
        // One step of slack allows the resizer to round differently from the double-precision sum.
        EXPECT_LE(worst, 1);
    }
}

TEST(LanczosResize, AFlatColourStaysFlat)
{
    const juce::Colour colours[] = {juce::Colour(0xff80dbfa), juce::Colour(0x80c00b09),
                                    juce::Colour(0x00000000), juce::Colour(0xffffffff),
                                    juce::Colour(0x01ffffff)};
    // Against the 37 by 23 source these are the same size, a shrink, an enlargement and a single
    // pixel.
    const juce::Rectangle<int> sizes[] = {{37, 23}, {5, 4}, {100, 61}, {1, 1}};

    for (const auto& colour : colours)
    {
        juce::Image source(juce::Image::ARGB, 37, 23, false, juce::SoftwareImageType());
        source.clear(source.getBounds(), colour);
        // The expected value is read back from the source, because storing a translucent colour
        // premultiplied can already change it slightly. The resize must add no further change, so
        // the comparison is exact.
        const auto expected = source.getPixelAt(0, 0).getARGB();

        for (const auto& size : sizes)
        {
            const auto result = lanczosResize(source, size.getWidth(), size.getHeight());
            ASSERT_TRUE(result.isValid());
            for (int y = 0; y < result.getHeight(); ++y)
                for (int x = 0; x < result.getWidth(); ++x)
                    ASSERT_EQ(result.getPixelAt(x, y).getARGB(), expected)
                        << colour.toDisplayString(true) << " at " << x << "," << y;
        }
    }
}

TEST(LanczosResize, KeepsPremultipliedPixelsValidNextToHardEdges)
{
    // Opaque white next to transparent: the negative lobes must not leave colour above alpha.
    juce::Image source(juce::Image::ARGB, 40, 40, true, juce::SoftwareImageType());
    source.clear({10, 10, 20, 20}, juce::Colours::white);
    // One size shrinks the 40 by 40 source and the other enlarges it, so both kernel widths cross
    // the hard edges.
    for (const auto& size : {juce::Rectangle<int>(17, 17), juce::Rectangle<int>(93, 93)})
    {
        const auto result = lanczosResize(source, size.getWidth(), size.getHeight());
        const juce::Image::BitmapData data(result, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < result.getHeight(); ++y)
            for (int x = 0; x < result.getWidth(); ++x)
            {
                const auto* pixel = data.getPixelPointer(x, y);
                for (int c = 0; c < 4; ++c)
                    ASSERT_LE(pixel[c], pixel[juce::PixelARGB::indexA]);
            }
    }
}

TEST(LanczosResize, RefusesWhatItCannotMakeAndStopsWhenAsked)
{
    const auto source = randomImage(64, 64, juce::Image::ARGB, 7);
    // A null source and a zero or negative target size all give a null image.
    EXPECT_TRUE(lanczosResize({}, 10, 10).isNull());
    EXPECT_TRUE(lanczosResize(source, 0, 10).isNull());
    EXPECT_TRUE(lanczosResize(source, 10, -1).isNull());

    // The callback answers true from its third call on. A null result with more than two calls
    // shows that the resizer asks repeatedly during the work and discards what it has done once
    // told to stop.
    int asked = 0;
    EXPECT_TRUE(lanczosResize(source, 32, 32, [&] { return ++asked > 2; }).isNull());
    EXPECT_GT(asked, 2);
    EXPECT_TRUE(lanczosResize(source, 32, 32, [] { return false; }).isValid());
}
} // namespace
} // namespace LanczosResizeTestsFile
