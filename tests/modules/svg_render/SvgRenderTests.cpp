/*
 * Parses small inline SVG documents and a few embedded resource files into a RenderTree, renders
 * them to JUCE images and compares the pixels with exact expected values. Documents go in through
 * the local parse helper or RenderTree::parse, and images come out through either the free
 * renderTree function, which takes a fit mode and an explicit pixel area, or the tree's own
 * render, which works out the image size from the bounds. The shapes are chosen so that their
 * edges fall on whole pixels, which is what allows exact comparison without a tolerance. The
 * remaining tests cover refused input, moving a tree, rendering on several threads and the content
 * hash.
 */
#include "Common/EmbeddedResources.h"
#include "svg_render/SvgRender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace SvgRenderTestsFile
{
using zr::SvgRender::RenderTree;

namespace
{
// 20 x 20 units; a red 10 x 10 square in the top-left quarter, the rest left empty.
const std::string redCorner =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" viewBox="0 0 20 20">)"
    R"(<rect x="0" y="0" width="10" height="10" fill="#ff0000"/></svg>)";

// Hands over the byte count with the pointer, so text containing zero bytes, such as the binary
// case below, reaches the parser whole.
RenderTree parse(const std::string& text)
{
    return RenderTree::parse(text.data(), text.size());
}

// Reads the four stored bytes of a pixel, with colour still multiplied by alpha. getPixelAt would
// undo that multiplication and lose precision for translucent pixels. The image must have four
// bytes per pixel.
juce::uint32 rawPixel(const juce::Image& image, int x, int y)
{
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    juce::uint32 value = 0;
    std::memcpy(&value, pixels.getPixelPointer(x, y), 4);
    return value;
}

TEST(SvgRenderer, RendersRedAsRedAtThePixelsEachFitModeGives)
{
    const auto tree = parse(redCorner);
    ASSERT_TRUE(tree.hasTree());
    EXPECT_EQ(tree.getSize(), juce::Point<double>(20.0, 20.0));

    struct Case
    {
        const char* name;
        zr_svg_fit_mode fit;
        int size;    // square image
        int redUpTo; // pixels [0, redUpTo) on both axes are red
    };
    // The scale decides redUpTo: width 40 over 20 units is 2, so the 10-unit square covers 20
    // pixels, and height 30 gives 1.5, hence 15. In the last case the scale stays 1, so the
    // drawing keeps to the top-left of the 50-pixel image and the rest remains background.
    const Case cases[] = {
        {"fit to width 40", {zr_svg_fit_width, 40.0f}, 40, 20},
        {"fit to height 30", {zr_svg_fit_height, 30.0f}, 30, 15},
        {"zoom 2", {zr_svg_fit_zoom, 2.0f}, 40, 20},
        {"own size", {zr_svg_fit_original, 0.0f}, 20, 10},
        {"fit to width into a larger image", {zr_svg_fit_width, 20.0f}, 50, 10},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto image = zr::SvgRender::renderTree(tree.getTree(), c.fit, juce::Colours::transparentBlack,
                                                     {0, 0, c.size, c.size});
        ASSERT_EQ(image.getWidth(), c.size);
        ASSERT_EQ(image.getHeight(), c.size);
        EXPECT_EQ(image.getFormat(), juce::Image::ARGB);
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x)
            {
                const bool red = x < c.redUpTo && y < c.redUpTo;
                ASSERT_EQ(image.getPixelAt(x, y).getARGB(), red ? 0xffff0000u : 0x00000000u)
                    << "at " << x << ", " << y;
            }
    }
}

TEST(SvgRenderer, BackgroundBytesReadBackExactly)
{
    const auto tree = parse(redCorner);
    ASSERT_TRUE(tree.hasTree());

    // On this little-endian machine a pixel reads blue, green, red, alpha in memory.
    const juce::uint8 opaqueBytes[4] = {0x30, 0x20, 0x10, 0xff};
    // Transparent, opaque and two translucent colours. For the translucent ones the stored
    // channels differ from the ARGB number, because they are scaled by alpha.
    const juce::uint32 cases[] = {0x00000000, 0xff102030, 0x80ff8040, 0x01ffffff};

    for (const auto argb : cases)
    {
        SCOPED_TRACE(juce::String::toHexString(static_cast<juce::int64>(argb)).toStdString());
        // Allocate and drop images first, so the next one is likely to get dirty memory.
        for (int i = 0; i < 4; ++i)
        {
            juce::Image dirty(juce::Image::ARGB, 40, 40, false);
            juce::Image::BitmapData data(dirty, juce::Image::BitmapData::writeOnly);
            // The stride times 40 rows fills any row padding as well. A renderer that left pixels
            // unwritten could then show 0xa5 bytes instead of the background.
            std::memset(data.data, 0xa5, static_cast<std::size_t>(data.lineStride) * 40);
        }
        // JUCE's own premultiplied form of the colour, so the comparison is with what an ARGB
        // image really stores.
        const auto expected = juce::Colour(argb).getPixelARGB().getNativeARGB();

        const auto image = zr::SvgRender::renderTree(tree.getTree(), {zr_svg_fit_width, 40.0f},
                                                     juce::Colour(argb), {0, 0, 40, 40});
        juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
            {
                const auto* p = pixels.getPixelPointer(x, y);
                // At scale 2 the red square covers pixels 0 to 19 on both axes. It is opaque, so
                // no background colour may show through it.
                if (x < 20 && y < 20)
                {
                    ASSERT_EQ(rawPixel(image, x, y), juce::PixelARGB(0xff, 0xff, 0, 0).getNativeARGB());
                    continue;
                }
                ASSERT_EQ(rawPixel(image, x, y), expected) << "at " << x << ", " << y;
                // Only this colour is compared byte by byte: full alpha leaves its channels
                // unscaled, and all three differ, so a swapped red and blue would be noticed.
                if (argb == 0xff102030)
                    ASSERT_EQ(0, std::memcmp(p, opaqueBytes, 4));
            }
    }
}

TEST(SvgRenderer, FitsIntoBoundsKeepingTheAspectRatio)
{
    const std::string square = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20">)"
                               R"(<rect width="20" height="20" fill="#00ff00"/></svg>)";
    const std::string wide = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 30 20">)"
                             R"(<rect width="30" height="20" fill="#00ff00"/></svg>)";
    struct Case
    {
        const std::string* svg;
        juce::Rectangle<float> bounds;
        int width, height;
    };
    // The tighter side sets the scale. For the last case the bounds have aspect 3 against the
    // drawing's 30 / 20 = 1.5, so the height limits it: 100 high gives 150 wide.
    const Case cases[] = {
        {&square, {0, 0, 100, 50}, 50, 50},  // wider than the drawing: fitted to height
        {&square, {0, 0, 50, 100}, 50, 50},  // taller: fitted to width
        {&square, {0, 0, 33, 33}, 33, 33},   // same aspect: fitted to width
        {&wide, {0, 0, 10.5f, 7}, 10, 7},    // 10.5 rounds to the even 10
        {&wide, {0, 0, 300, 100}, 150, 100}, // viewBox only: the box gives the size
    };
    for (const auto& c : cases)
    {
        const auto tree = parse(*c.svg);
        ASSERT_TRUE(tree.hasTree());
        const auto image = tree.render(c.bounds, juce::Colours::transparentBlack);
        EXPECT_EQ(image.getWidth(), c.width) << c.bounds.toString();
        EXPECT_EQ(image.getHeight(), c.height) << c.bounds.toString();
        EXPECT_EQ(image.getPixelAt(c.width / 2, c.height / 2).getARGB(), 0xff00ff00u) << c.bounds.toString();
    }
}

TEST(SvgRenderer, RefusesDocumentsItCannotDraw)
{
    // The explicit length is needed because the bytes include zeros; without it the string would
    // end after the first eight.
    const std::string binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // The "no size" document has neither width and height nor a viewBox. With a viewBox alone, as
    // in the fitting test above, a document is accepted.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"plain text", "this is not an SVG"},
        {"cut short", R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"><rect)"},
        {"not SVG", "<html><body/></html>"},
        {"no size", R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="5" height="5"/></svg>)"},
        {"zero size", R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="10"/>)"},
        {"binary", binary},
    };
    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE(name);
        const auto tree = parse(text);
        // A refused document yields a holder that can still be queried: no options, a non-empty
        // error text and a size of -1 by -1.
        EXPECT_FALSE(tree.hasTree());
        EXPECT_EQ(tree.getOptions(), nullptr);
        EXPECT_TRUE(tree.getParseError().isNotEmpty());
        EXPECT_EQ(tree.getSize(), juce::Point<double>(-1.0, -1.0));
    }

    // A null pointer must give an empty holder even though the length claims ten bytes.
    const auto none = RenderTree::parse(nullptr, 10);
    EXPECT_FALSE(none.hasTree());
}

// Covers both move construction and move assignment into an empty holder. Asking the moved-from
// holder is deliberate, since it must have given up its tree, and the final render shows that the
// tree survived both moves.
TEST(SvgRenderer, AMovedHolderOwnsTheTreeAlone)
{
    auto first = parse(redCorner);
    auto second = std::move(first);
    EXPECT_FALSE(first.hasTree());
    ASSERT_TRUE(second.hasTree());
    RenderTree third;
    third = std::move(second);
    EXPECT_TRUE(third.hasTree());
    EXPECT_EQ(third.render({0, 0, 20, 20}, {}).getPixelAt(2, 2).getARGB(), 0xffff0000u);
}

// The serial images are made first and serve as the reference. With eight threads and four files,
// each file is rendered by two threads, for example threads 1 and 5 both take the second one,
// while every thread parses a tree of its own.
TEST(SvgRenderer, ConcurrentRendersOfDifferentTreesAgreeWithSerialOnes)
{
    const char* files[] = {"Pentagram.svg", "EQ_BG.svg", "Button_power_on.svg", "IR_drag_and_drop.svg"};
    constexpr int threadCount = 8;

    auto render = [](const RenderTree& tree)
    {
        return tree.render({0, 0, 400, 400}, juce::Colour(0x40203040));
    };

    std::vector<juce::Image> serial;
    for (const auto* file : files)
    {
        const auto resource = VARO::EmbeddedResources::get(file);
        ASSERT_GT(resource.size, 0) << file;
        const auto tree = RenderTree::parse(resource.data, static_cast<std::size_t>(resource.size));
        ASSERT_TRUE(tree.hasTree()) << file;
        serial.push_back(render(tree));
    }

    // Sized before the threads start, so each thread writes only its own element and no lock or
    // reallocation is involved.
    std::vector<juce::Image> concurrent(threadCount);
    std::vector<std::thread> threads;
    // The index t is captured by value because the loop goes on changing it while the threads run.
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back(
            [&, t]
            {
                const auto resource = VARO::EmbeddedResources::get(files[t % std::size(files)]);
                const auto tree = RenderTree::parse(resource.data, static_cast<std::size_t>(resource.size));
                // Repeating lengthens the time the threads overlap; only the last image is kept
                // for comparison.
                for (int repeat = 0; repeat < 3; ++repeat)
                    concurrent[static_cast<std::size_t>(t)] = render(tree);
            });
    for (auto& thread : threads)
        thread.join();

    for (int t = 0; t < threadCount; ++t)
    {
        // The serial images were added in file order, so the same remainder picks the file that
        // thread t rendered.
        const auto& expected = serial[static_cast<std::size_t>(t) % serial.size()];
        const auto& actual = concurrent[static_cast<std::size_t>(t)];
        ASSERT_EQ(actual.getBounds(), expected.getBounds());
        juce::Image::BitmapData a(actual, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData b(expected, juce::Image::BitmapData::readOnly);
        // Rows are compared one at a time over width * 4 bytes, since padding at the end of a row
        // may hold anything.
        for (int y = 0; y < a.height; ++y)
            ASSERT_EQ(0, std::memcmp(a.getLinePointer(y), b.getLinePointer(y),
                                     static_cast<std::size_t>(a.width) * 4))
                << files[t % std::size(files)] << " row " << y;
    }
}

// Empty input must return the FNV offset basis unchanged. The value for "a" also fixes the order
// of the steps: FNV-1a xors the byte in before multiplying, and plain FNV-1 gives a different
// result.
TEST(SvgRenderer, ContentKeyIsFnv1a64)
{
    EXPECT_EQ(zr::SvgRender::contentKey("", 0), 0xcbf29ce484222325ull);
    EXPECT_EQ(zr::SvgRender::contentKey("a", 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(zr::SvgRender::contentKey("foobar", 6), 0x85944171f73967e8ull);
}
} // namespace
} // namespace SvgRenderTestsFile
