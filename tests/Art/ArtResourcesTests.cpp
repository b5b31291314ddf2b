// Checks of the committed artwork in the resource folder: every image the views draw exists,
// parses, renders and has the size the views lay it out at. The images are made by
// tools/art_generator; these tests read the files from the source tree.

#include "Common/EmbeddedResources.h"
#include "UI/Common/KnobStrips.h"
#include "UI/SpeakerDynamics/PanelStrips.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cairo.h>
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ArtResourcesTestsFile
{
namespace
{
// Builds the path without checking that the file exists; the callers find that out when they load
// it.
juce::File resourceFile(const juce::String& name)
{
    return juce::File(VARO_SOURCE_RESOURCES_DIR).getChildFile(name);
}

// A file name with the view box it must have, in SVG units. The sizes are doubles because librsvg
// reports the view box in doubles.
struct SvgSize
{
    std::string file;
    double width;
    double height;
};

// Adds one entry of the same size for each state, named prefix + state + suffix: "Button_S_",
// "hover" and ".svg" make "Button_S_hover.svg". The separator belongs to the prefix, since some
// names use an underscore and others an equals sign.
void addStates(std::vector<SvgSize>& out, const std::string& prefix,
               std::initializer_list<const char*> states, const std::string& suffix, double w, double h)
{
    for (const auto* s : states)
        out.push_back({prefix + s + suffix, w, h});
}

// Every SVG of the resource set, with the size in units the views lay it out at.
std::vector<SvgSize> expectedSvgs()
{
    std::vector<SvgSize> out;
    // Five numerals with seven states each make 35 files, such as "Slot_iv=IR_on.svg". The
    // numerals are lower case here and upper case in the link lines further down.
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
    addStates(out, "rec_button=", {"off", "off_hover", "on", "on_hover"}, ".svg", 48, 24);
    addStates(out, "rec_folder_alt3=", {"default", "hover"}, ".svg", 27, 21);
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
    // The empty state stands for the plain "EQ_Node.svg". For that reason the underscore is part
    // of the other states and not of the prefix.
    addStates(out, "EQ_Node", {"", "_hover", "_select", "_select_hover"}, ".svg", 18, 18);
    out.push_back({"handle_EQ_default.svg", 6, 12});
    out.push_back({"handle_EQ_hover.svg", 6, 12});

    out.push_back({"Slider_top.svg", 42, 78});

    // Main view.
    addStates(out, "button_home=", {"hover", "off", "on"}, ".svg", 49, 27);
    // Upper-case numerals, as in "link_line_IV.svg". The name comparisons below are exact, so the
    // case matters.
    for (const auto* numeral : {"I", "II", "III", "IV", "V"})
        out.push_back({std::string("link_line_") + numeral + ".svg", 430, 400});

    // Header bar.
    out.push_back({"Audition_mode_hover.svg", 130, 40});
    out.push_back({"Audition_mode_off.svg", 130, 40});
    addStates(out, "button_store_wtext=", {"default", "default_dot", "hover", "hover_dot"}, ".svg", 36, 39);
    // Frames count from 1 and have no leading zeros: "frame_1" to "frame_14".
    for (int frame = 1; frame <= 14; ++frame)
        out.push_back({"audition_mode_glow=frame_" + std::to_string(frame) + ".svg", 130, 40});
    // The space is part of the file name.
    addStates(out, "switch_Audition mode_", {"off", "off_hover", "on", "on_hover"}, ".svg", 31, 21);
    for (const auto* button : {"A", "B"})
        addStates(out, std::string("Button_") + button + "_", {"hover", "off", "on"}, ".svg", 35, 35);
    for (const auto* button : {"copy_left", "copy_right"})
        addStates(out, std::string("Button_") + button + "_", {"hover", "off", "on"}, ".svg", 35, 35);
    for (const auto* button : {"Menu", "preset_left", "preset_right"})
        addStates(out, std::string("Button_") + button + "_", {"hover", "off", "on"}, ".svg", 40, 40);
    // Kept apart from the loop above because these names have an equals sign before the state, as
    // in "Button_Undo=off.svg".
    for (const auto* button : {"Redo", "Undo"})
        addStates(out, std::string("Button_") + button + "=", {"hover", "off", "on"}, ".svg", 40, 40);

    // Footer bar.
    out.push_back({"Led_off.svg", 16, 16});
    out.push_back({"Led_red.svg", 16, 16});
    // Whole names rather than states, because the plain "Button_mono" has no state suffix.
    for (const auto* routing : {"Button_mono", "Button_mono_greyed_out", "Button_mono_hover", "Button_stereo",
                                "Button_stereo_hover"})
        out.push_back({std::string(routing) + ".svg", 75, 50});
    out.push_back({"input_routing_divider.svg", 1, 27});
    out.push_back({"input_routing_divider=greyed_out.svg", 1, 27});

    // Folder tree.
    addStates(out, "root_folder_", {"closed", "closed_select", "open", "open_select"}, ".svg", 34, 34);
    // These names say "close" where the root folder's say "closed"; both spellings are those of
    // the files.
    addStates(out, "folder_", {"close_off", "close_select", "open_off", "open_select"}, ".svg", 34, 34);
    addStates(out, "Button_folder_collapsed_", {"hover", "off", "select"}, ".svg", 13, 12);

    // IR list rows.
    addStates(out, "icon_stereo=", {"Default", "selected"}, ".svg", 18, 18);
    addStates(out, "button_info_row=", {"Default", "hover", "selected"}, ".svg", 34, 34);
    addStates(out, "slot_icon_row_", {"hover", "off", "on", "select_off"}, ".svg", 34, 34);
    out.push_back({"EQ_Spectra_BG.svg", 90, 26});

    // Search panel.
    out.push_back({"search_bg.svg", 256, 22});
    out.push_back({"Background_Blank_IR_List.svg", 845, 400});
    out.push_back({"No_IRs_found_icon.svg", 270, 30});
    out.push_back({"Button_info_title=default.svg", 34, 34});
    for (const auto* button : {"button_search_all_IRs=", "button_this_folder="})
        addStates(out, button, {"hover", "off", "on"}, ".svg", 104, 45);
    addStates(out, "Button_recently_used_", {"hover", "off", "on"}, ".svg", 30, 30);
    addStates(out, "Button_search_", {"hover", "off", "on"}, ".svg", 34, 34);
    addStates(out, "Button_sort_", {"hover", "off", "on"}, ".svg", 16, 15);

    // Loading spinners.
    for (int frame = 1; frame <= 8; ++frame)
    {
        // Both spinners have eight frames, so one loop adds 16 files, in two sizes.
        out.push_back({"Loading_Icon_IR_List=frame_" + std::to_string(frame) + ".svg", 50, 50});
        out.push_back({"Loading_Icon_IR_Preview=frame_" + std::to_string(frame) + ".svg", 20, 20});
    }

    // Speaker-dynamics panel.
    out.push_back({"VARO_technology_main_logo_registered.svg", 89, 38});
    out.push_back({"Switch_vertical_intense.svg", 19, 33});
    out.push_back({"Switch_vertical_normal.svg", 19, 33});
    addStates(out, "VARO_LED=", {"green", "off", "red"}, ".svg", 15, 15);
    addStates(out, "button_", {"intense_off", "intense_on", "normal_off", "normal_on"}, ".svg", 51, 17);
    addStates(out, "button_calibrate=",
              {"border_hover", "complete_off", "complete_on", "in_progress_1", "in_progress_2", "off"},
              ".svg", 107, 27);

    // Store.
    out.push_back({"button_store=default.svg", 34, 34});
    return out;
}

// A file name with the exact size in pixels that the decoded image must have.
struct BitmapSize
{
    const char* file;
    int width;
    int height;
};

// Every bitmap of the resource set but the film strips, with its pixel size: twice the design
// size where the views resample it to the display, the size the view names otherwise.
const BitmapSize expectedBitmaps[] = {
    {"Settings_Logo.png", 433, 471},
    {"Delete_button_51x51.png", 51, 51},
    {"MainMenu_Icon.png", 64, 64},
    {"info.png", 64, 64},
    {"background_main.jpg", 2520, 1656},
    {"background_library_panel.png", 762, 664},
    {"background_mixer_panel.png", 762, 762},
    {"3rd_Party_Box.png", 1065, 1065},
    {"Info_popup_background_1x.png", 582, 362},
    {"icn_info_close.png", 32, 32},
    {"icn_info_close_hover.png", 32, 32},
    {"info_bg.png", 1024, 836},
    {"background_header_bar.png", 2520, 106},
    {"background_footer_bar.png", 2520, 80},
    {"icn_folder.png", 32, 27},
    {"icn_subfolder.png", 32, 27},
    {"icn_tarnel_off.png", 37, 35},
    {"background_IR_List_panel.png", 1707, 899},
    {"background_VARO_tech_panel.png", 659, 528},
    {"VARO_cab_off.png", 768, 860},
    {"background_store_window.png", 1100, 759},
};

// The film strips: frames of equal size stacked from top to bottom (square but for the speaker's).
struct StripSize
{
    // Not owned: it points at a literal or at the name in a strip table, which must outlive the
    // list.
    const char* file;
    int frameWidth;
    int frameHeight;
    // The image is one frame wide and frameHeight * frameCount high, so the audition icon with
    // three frames of 64 is 64 by 192.
    int frameCount;
};

// Takes the knob and panel strips from the tables in the UI headers instead of repeating their
// numbers, so a change to a table is checked against the image at once. Knob strips give one
// frameSize, which serves as both width and height. The audition icon is in none of those tables
// and is added by hand.
std::vector<StripSize> expectedStrips()
{
    std::vector<StripSize> out;
    for (const auto& strip : VARO::KnobStrips::all)
        out.push_back({strip.fileName, strip.frameSize, strip.frameSize, strip.frameCount});
    for (const auto& strip : VARO::PanelStrips::all)
        out.push_back({strip.fileName, strip.frameWidth, strip.frameHeight, strip.frameCount});
    for (const auto& strip : VARO::PanelStrips::previews)
        out.push_back({strip.fileName, strip.frameWidth, strip.frameHeight, strip.frameCount});
    out.push_back({"icn_audition.png", 64, 64, 3}); // off, hover, on
    return out;
}

// An RsvgHandle is a reference-counted GObject, so it must be released with g_object_unref() and
// not with delete. Held in a unique_ptr, it is also released when an ASSERT leaves the test early.
struct RsvgDeleter
{
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};

TEST(ArtResourcesTest, EverySvgParsesWithItsViewBoxAndDrawsSomething)
{
    const auto svgs = expectedSvgs();
    // Guards the list itself: an entry dropped or added by mistake changes the count. When an
    // image is added on purpose, this number and the total of 258 further down must change with
    // it.
    EXPECT_EQ(svgs.size(), 227u);

    for (const auto& expected : svgs)
    {
        // Adds the file name to each failure message in this pass of the loop, which would
        // otherwise not tell which image failed.
        SCOPED_TRACE(expected.file);
        juce::MemoryBlock data;
        // An ASSERT ends the whole test, so the images after a missing file are not checked in
        // that run. The EXPECT checks below report a failure and go on.
        ASSERT_TRUE(resourceFile(expected.file).loadFileAsData(data));
        ASSERT_GT(data.getSize(), 0u);

        // librsvg cannot see the plug-in's embedded fonts: lettering must be outlines.
        EXPECT_FALSE(data.toString().contains("<text"));

        // GLib requires an error pointer to be null before it is passed in. It stays null on
        // success, which is why the messages test it before reading the text.
        GError* error = nullptr;
        std::unique_ptr<RsvgHandle, RsvgDeleter> handle(
            rsvg_handle_new_from_data(static_cast<const guint8*>(data.getData()), data.getSize(), &error));
        ASSERT_NE(handle, nullptr) << (error != nullptr ? error->message : "");

        gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
        RsvgLength width{}, height{};
        RsvgRectangle viewBox{};
        rsvg_handle_get_intrinsic_dimensions(handle.get(), &hasWidth, &width, &hasHeight, &height,
                                             &hasViewBox, &viewBox);
        // The size check rests on the view box, not on the width and height attributes: the view
        // box gives the units the drawing is made in.
        ASSERT_TRUE(hasViewBox);
        EXPECT_GT(viewBox.width, 0.0);
        EXPECT_GT(viewBox.height, 0.0);
        EXPECT_DOUBLE_EQ(viewBox.width, expected.width);
        EXPECT_DOUBLE_EQ(viewBox.height, expected.height);

        // Rendered at twice its size, the image must cover some pixels.
        const int w = static_cast<int>(expected.width * 2), h = static_cast<int>(expected.height * 2);
        // A new image surface starts fully transparent, so each pixel with some alpha was drawn by
        // the SVG. At twice the size even the thin "EQ_MidLine.svg" of 439 by 2 gets a surface of
        // 878 by 4.
        auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        auto* cr = cairo_create(surface);
        // librsvg scales the document to fit this rectangle, which is what enlarges it to the
        // whole surface.
        const RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
        EXPECT_TRUE(rsvg_handle_render_document(handle.get(), cr, &viewport, &error))
            << (error != nullptr ? error->message : "");
        // Cairo may hold back drawing, so the surface must be flushed before its memory is read
        // directly.
        cairo_surface_flush(surface);
        const auto* pixels = cairo_image_surface_get_data(surface);
        // The stride is the length of a row in bytes and may include padding. Rows are therefore
        // found with y * stride, and only within a row is the pointer treated as 32-bit pixels.
        const int stride = cairo_image_surface_get_stride(surface);
        int covered = 0;
        // In ARGB32 the alpha is in the top eight bits of each native 32-bit value. A pixel of
        // 0x80000000 shifted right by 24 gives 0x80 and counts; a fully transparent one gives 0.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                covered += (reinterpret_cast<const uint32_t*>(pixels + y * stride)[x] >> 24) != 0 ? 1 : 0;
        EXPECT_GT(covered, 0);
        // These are plain C objects without a deleter. No ASSERT may be placed between their
        // creation and this point, because its early return would leak them.
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        if (error != nullptr)
            g_error_free(error);
    }
}

// The slider thumb, the EQ mid line and the folder tree's chevrons may be drawn through JUCE's own
// SVG reader, which knows fewer SVG features than librsvg: each must come out of it as a visible
// drawable.
TEST(ArtResourcesTest, ImagesDrawnByJuceParseWithJucesSvgReader)
{
    for (const auto* file : {"Slider_top.svg", "EQ_MidLine.svg", "Button_folder_collapsed_hover.svg",
                             "Button_folder_collapsed_off.svg", "Button_folder_collapsed_select.svg"})
    {
        SCOPED_TRACE(file);
        juce::MemoryBlock data;
        ASSERT_TRUE(resourceFile(file).loadFileAsData(data));
        const auto drawable = juce::Drawable::createFromImageData(data.getData(), data.getSize());
        // createFromImageData() returns null for data it cannot read.
        ASSERT_NE(drawable, nullptr);

        // The last argument clears the image, so that the alpha counted below comes from the
        // drawing alone.
        juce::Image image(juce::Image::ARGB, 100, 100, true);
        {
            // The block ends the graphics context, and with it the drawing, before the pixels are
            // read.
            juce::Graphics g(image);
            // stretchToFit ignores the proportions, so even the flat mid line is spread over the
            // full 100 by 100 pixels and can be judged by the same limit as the others.
            drawable->drawWithin(g, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit,
                                 1.0f);
        }
        // Counts the pixels that are more than about half opaque. More than 100 of the 10000 must
        // be, so a few stray or faint pixels do not pass for a visible drawing.
        int opaque = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                opaque += image.getPixelAt(x, y).getAlpha() > 128 ? 1 : 0;
        EXPECT_GT(opaque, 100);
    }
}

// Returns an invalid image when the file is missing, empty or not a PNG. The format is judged by
// the content, so a JPEG saved under a .png name fails too.
juce::Image decodePng(const juce::String& name)
{
    juce::MemoryBlock data;
    if (!resourceFile(name).loadFileAsData(data) || data.getSize() == 0)
        return {};
    juce::PNGImageFormat png;
    // With false the stream reads from data without copying it, so data must stay alive and
    // unchanged until the decoding is done.
    juce::MemoryInputStream stream(data, false);
    if (!png.canUnderstand(stream))
        return {};
    // canUnderstand() has read the first bytes of the stream, and the decoder needs them again.
    stream.setPosition(0);
    return png.decodeImage(stream);
}

// The JPEG counterpart of decodePng(), with the same invalid result on failure and the same rewind
// before decoding.
juce::Image decodeJpeg(const juce::String& name)
{
    juce::MemoryBlock data;
    if (!resourceFile(name).loadFileAsData(data) || data.getSize() == 0)
        return {};
    juce::JPEGImageFormat jpeg;
    juce::MemoryInputStream stream(data, false);
    if (!jpeg.canUnderstand(stream))
        return {};
    stream.setPosition(0);
    return jpeg.decodeImage(stream);
}

TEST(ArtResourcesTest, BitmapsDecodeToTheirSizes)
{
    // The table above has 21 entries, so the strip lists must supply exactly ten more.
    EXPECT_EQ(std::size(expectedBitmaps) + expectedStrips().size(), 31u); // 30 PNG, 1 JPEG
    for (const auto& c : expectedBitmaps)
    {
        SCOPED_TRACE(c.file);
        // The extension picks the decoder, and the decoder then checks the content, so a file
        // whose name and format disagree gives an invalid image.
        const bool isJpeg = juce::String(c.file).endsWith(".jpg");
        const auto image = isJpeg ? decodeJpeg(c.file) : decodePng(c.file);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), c.width);
        EXPECT_EQ(image.getHeight(), c.height);
        // Everything but the opaque main backdrop is drawn over other views and keeps its alpha.
        EXPECT_EQ(image.hasAlphaChannel(), !isJpeg);
    }
}

// Every image of the set is embedded: the registry hands out exactly the committed bytes under its
// file name, which is how the image loaders ask for it.
TEST(ArtResourcesTest, EveryImageResolvesThroughTheResourceRegistry)
{
    // Collects the names from the same three lists as the folder test below, so an image added to
    // one of them is checked in both places.
    std::vector<std::string> files;
    for (const auto& svg : expectedSvgs())
        files.push_back(svg.file);
    for (const auto& bitmap : expectedBitmaps)
        files.push_back(bitmap.file);
    for (const auto& strip : expectedStrips())
        files.push_back(strip.file);

    for (const auto& file : files)
    {
        SCOPED_TRACE(file);
        const auto entry = VARO::EmbeddedResources::get(file);
        ASSERT_NE(entry.data, nullptr);
        EXPECT_EQ(entry.fileName, juce::String(file));
        juce::MemoryBlock committed;
        ASSERT_TRUE(resourceFile(file).loadFileAsData(committed));
        // The sizes must agree before memcmp() runs, because it reads committed.getSize() bytes
        // from both blocks. As an ASSERT, this stops the test before a shorter entry could be read
        // past its end.
        ASSERT_EQ(static_cast<size_t>(entry.size), committed.getSize());
        EXPECT_EQ(std::memcmp(entry.data, committed.getData(), committed.getSize()), 0);
    }
}

// The resource folder holds exactly the image set: no image is missing, misnamed or left over.
TEST(ArtResourcesTest, TheResourceFolderHoldsExactlyTheImageSet)
{
    // A set drops duplicates. The total of 258 is the 227 SVGs plus the 31 bitmaps and strips, so
    // a name listed twice would make it fall short.
    std::set<std::string> expected;
    for (const auto& svg : expectedSvgs())
        expected.insert(svg.file);
    for (const auto& bitmap : expectedBitmaps)
        expected.insert(bitmap.file);
    for (const auto& strip : expectedStrips())
        expected.insert(strip.file);
    EXPECT_EQ(expected.size(), 258u);

    std::set<std::string> found;
    // The false keeps the search to the folder itself, without subfolders. Files with other
    // extensions are not looked at.
    for (const auto& entry : juce::RangedDirectoryIterator(juce::File(VARO_SOURCE_RESOURCES_DIR), false,
                                                           "*.svg;*.png;*.jpg", juce::File::findFiles))
        found.insert(entry.getFile().getFileName().toStdString());
    // Compares both ways: a listed file that is absent and a present file that is not listed each
    // make the sets differ.
    EXPECT_EQ(found, expected);
}

TEST(ArtResourcesTest, FilmStripsHoldExactlyTheirFrameCount)
{
    for (const auto& strip : expectedStrips())
    {
        SCOPED_TRACE(strip.file);
        const auto image = decodePng(strip.file);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), strip.frameWidth);
        // The division below rounds down, so the remainder is checked first. For the audition
        // icon, 192 % 64 is 0 and 192 / 64 is 3; a height of 200 would also divide to 3 but leaves
        // 8.
        EXPECT_EQ(image.getHeight() % strip.frameHeight, 0);
        EXPECT_EQ(image.getHeight() / strip.frameHeight, strip.frameCount);

        // The strip moves: the first and last frames differ, and the middle frame draws something
        // (the meter strip leaves only its first frame empty).
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
        // Adds up the colour values of one frame, whose rows start at frame * frameHeight. The
        // modulus keeps each term below 9973, so the 64-bit sum has ample room. A fully
        // transparent frame sums to 0. Different sums prove that two frames differ, while equal
        // sums would not prove them the same.
        auto frameChecksum = [&](int frame)
        {
            juce::int64 sum = 0;
            for (int y = 0; y < strip.frameHeight; ++y)
                for (int x = 0; x < strip.frameWidth; ++x)
                    sum += pixels.getPixelColour(x, frame * strip.frameHeight + y).getARGB() % 9973;
            return sum;
        };
        // A strip needs at least two frames to pass, since a single frame would be compared with
        // itself.
        EXPECT_NE(frameChecksum(0), frameChecksum(strip.frameCount - 1));
        // The division rounds down: three frames give frame 1, and 129 give frame 64, which has 64
        // frames on either side.
        EXPECT_NE(frameChecksum(strip.frameCount / 2), 0);
    }
}

// The numbers are written out here on purpose. The strip test takes its counts from the same table
// it checks the images against, so it would still pass if a table entry and its image changed
// together; this test would not.
TEST(ArtResourcesTest, KnobStripFrameCountsAreThoseTheKnobsExpect)
{
    EXPECT_EQ(VARO::KnobStrips::midOn.frameCount, 129);
    EXPECT_EQ(VARO::KnobStrips::midOnBipolar.frameCount, 129);
    EXPECT_EQ(VARO::KnobStrips::big.frameCount, 151);
    EXPECT_EQ(VARO::KnobStrips::bigScale.frameCount, 151);
}
} // namespace
} // namespace ArtResourcesTestsFile
