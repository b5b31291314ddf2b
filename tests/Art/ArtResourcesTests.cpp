// Checks of the committed artwork in the resource folder: every image the views draw exists,
// parses, renders and has the size the views lay it out at. The images are made by
// tools/art_generator; these tests read the files from the source tree.

#include "UI/Common/KnobStrips.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cairo.h>
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace
{
juce::File resourceFile(const juce::String& name)
{
    return juce::File(VARO_SOURCE_RESOURCES_DIR).getChildFile(name);
}

struct SvgSize
{
    std::string file;
    double width;
    double height;
};

void addStates(std::vector<SvgSize>& out, const std::string& prefix,
               std::initializer_list<const char*> states, const std::string& suffix, double w, double h)
{
    for (const auto* s : states)
        out.push_back({prefix + s + suffix, w, h});
}

// Every SVG of the pentagon, inspector, EQ graph, button and UI-kit families, with the size in
// units the views lay it out at.
std::vector<SvgSize> expectedSvgs()
{
    std::vector<SvgSize> out;
    for (const auto* numeral : {"i", "ii", "iii", "iv", "v"})
        addStates(out, std::string("Slot_") + numeral + "=",
                  {"IR_off", "IR_off_select", "IR_on", "IR_on_select", "audition", "no_IR", "no_IR_select"},
                  ".svg", 43, 43);
    out.push_back({"Slot_IR_drag_and_drop.svg", 51, 51});
    out.push_back({"Slot_IR_drag_and_drop_hover.svg", 51, 51});

    out.push_back({"Pentagram.svg", 306, 305});
    out.push_back({"Pentagram_Overlay.svg", 381, 380});
    out.push_back({"Mixer_node.svg", 23, 23});
    out.push_back({"Mixer_node_hover.svg", 23, 23});
    addStates(out, "Button_S_", {"hover", "no_IR", "off", "on"}, ".svg", 27, 27);
    addStates(out, "Button_auto_align_", {"hover", "off", "on"}, ".svg", 46, 46);
    addStates(out, "Button_export_", {"hover", "off", "on"}, ".svg", 34, 34);

    addStates(out, "Button_power_", {"hover", "off", "on"}, ".svg", 35, 35);
    addStates(out, "Button_clear_", {"hover", "off", "on"}, ".svg", 34, 34);
    addStates(out, "Button_favorite_", {"hover", "off", "on", "select_off"}, ".svg", 34, 34);
    addStates(out, "Button_favorite_title_", {"hover", "off", "on"}, ".svg", 34, 34);

    out.push_back({"IR_drag_and_drop.svg", 518, 264});
    out.push_back({"IR_drag_and_drop_hover.svg", 518, 264});
    out.push_back({"audition_mode_spectrogram_overlay_w_title.svg", 518, 264});
    addStates(out, "Button_polarity_", {"hover", "off", "on"}, ".svg", 35, 35);

    out.push_back({"EQ_BG.svg", 518, 264});
    out.push_back({"EQ_Screen_Sheen.svg", 443, 130});
    out.push_back({"EQ_MidLine.svg", 439, 2});
    addStates(out, "EQ_Node", {"", "_hover", "_select", "_select_hover"}, ".svg", 18, 18);
    out.push_back({"handle_EQ_default.svg", 6, 12});
    out.push_back({"handle_EQ_hover.svg", 6, 12});

    out.push_back({"Slider_top.svg", 42, 78});
    return out;
}

struct RsvgDeleter
{
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};

TEST(ArtResourcesTest, EverySvgParsesWithItsViewBoxAndDrawsSomething)
{
    const auto svgs = expectedSvgs();
    EXPECT_EQ(svgs.size(), 80u);

    for (const auto& expected : svgs)
    {
        SCOPED_TRACE(expected.file);
        juce::MemoryBlock data;
        ASSERT_TRUE(resourceFile(expected.file).loadFileAsData(data));
        ASSERT_GT(data.getSize(), 0u);

        // librsvg cannot see the plug-in's embedded fonts: lettering must be outlines.
        EXPECT_FALSE(data.toString().contains("<text"));

        GError* error = nullptr;
        std::unique_ptr<RsvgHandle, RsvgDeleter> handle(
            rsvg_handle_new_from_data(static_cast<const guint8*>(data.getData()), data.getSize(), &error));
        ASSERT_NE(handle, nullptr) << (error != nullptr ? error->message : "");

        gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
        RsvgLength width{}, height{};
        RsvgRectangle viewBox{};
        rsvg_handle_get_intrinsic_dimensions(handle.get(), &hasWidth, &width, &hasHeight, &height,
                                             &hasViewBox, &viewBox);
        ASSERT_TRUE(hasViewBox);
        EXPECT_GT(viewBox.width, 0.0);
        EXPECT_GT(viewBox.height, 0.0);
        EXPECT_DOUBLE_EQ(viewBox.width, expected.width);
        EXPECT_DOUBLE_EQ(viewBox.height, expected.height);

        // Rendered at twice its size, the image must cover some pixels.
        const int w = static_cast<int>(expected.width * 2), h = static_cast<int>(expected.height * 2);
        auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        auto* cr = cairo_create(surface);
        const RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
        EXPECT_TRUE(rsvg_handle_render_document(handle.get(), cr, &viewport, &error))
            << (error != nullptr ? error->message : "");
        cairo_surface_flush(surface);
        const auto* pixels = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        int covered = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                covered += (reinterpret_cast<const uint32_t*>(pixels + y * stride)[x] >> 24) != 0 ? 1 : 0;
        EXPECT_GT(covered, 0);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        if (error != nullptr)
            g_error_free(error);
    }
}

// The slider thumb and the EQ mid line are drawn through JUCE's own SVG reader, which knows
// fewer SVG features than librsvg: both must come out of it as visible drawables.
TEST(ArtResourcesTest, ImagesDrawnByJuceParseWithJucesSvgReader)
{
    for (const auto* file : {"Slider_top.svg", "EQ_MidLine.svg"})
    {
        SCOPED_TRACE(file);
        juce::MemoryBlock data;
        ASSERT_TRUE(resourceFile(file).loadFileAsData(data));
        const auto drawable = juce::Drawable::createFromImageData(data.getData(), data.getSize());
        ASSERT_NE(drawable, nullptr);

        juce::Image image(juce::Image::ARGB, 100, 100, true);
        {
            juce::Graphics g(image);
            drawable->drawWithin(g, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit,
                                 1.0f);
        }
        int opaque = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                opaque += image.getPixelAt(x, y).getAlpha() > 128 ? 1 : 0;
        EXPECT_GT(opaque, 100);
    }
}

juce::Image decodePng(const juce::String& name)
{
    juce::MemoryBlock data;
    if (!resourceFile(name).loadFileAsData(data) || data.getSize() == 0)
        return {};
    juce::PNGImageFormat png;
    juce::MemoryInputStream stream(data, false);
    if (!png.canUnderstand(stream))
        return {};
    stream.setPosition(0);
    return png.decodeImage(stream);
}

TEST(ArtResourcesTest, UiKitPngsDecodeToTheirSizes)
{
    struct Case
    {
        const char* file;
        int width;
        int height;
    };
    const Case cases[] = {
        {"Settings_Logo.png", 433, 471},
        {"Delete_button_51x51.png", 51, 51},
        {"MainMenu_Icon.png", 64, 64},
        {"info.png", 64, 64},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const auto image = decodePng(c.file);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), c.width);
        EXPECT_EQ(image.getHeight(), c.height);
        EXPECT_TRUE(image.hasAlphaChannel());
    }
}

TEST(ArtResourcesTest, KnobFilmStripsHoldExactlyTheirFrameCount)
{
    for (const auto& strip : VARO::KnobStrips::all)
    {
        SCOPED_TRACE(strip.fileName);
        const auto image = decodePng(strip.fileName);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), strip.frameSize);
        EXPECT_EQ(image.getHeight() % strip.frameSize, 0);
        EXPECT_EQ(image.getHeight() / strip.frameSize, strip.frameCount);

        // The knob turns: the first and last frames differ, and the middle frame draws something
        // (the meter strip leaves only its first frame empty).
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
        auto frameChecksum = [&](int frame)
        {
            juce::int64 sum = 0;
            for (int y = 0; y < strip.frameSize; ++y)
                for (int x = 0; x < strip.frameSize; ++x)
                    sum += pixels.getPixelColour(x, frame * strip.frameSize + y).getARGB() % 9973;
            return sum;
        };
        EXPECT_NE(frameChecksum(0), frameChecksum(strip.frameCount - 1));
        EXPECT_NE(frameChecksum(strip.frameCount / 2), 0);
    }
}

TEST(ArtResourcesTest, KnobStripFrameCountsAreThoseTheKnobsExpect)
{
    EXPECT_EQ(VARO::KnobStrips::midOn.frameCount, 129);
    EXPECT_EQ(VARO::KnobStrips::midOnBipolar.frameCount, 129);
    EXPECT_EQ(VARO::KnobStrips::big.frameCount, 151);
    EXPECT_EQ(VARO::KnobStrips::bigScale.frameCount, 151);
}
} // namespace
