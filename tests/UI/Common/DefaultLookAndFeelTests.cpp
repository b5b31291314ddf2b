/*
 * Checks the look-and-feel's fonts, colours, drawing and alert rules without opening a window.
 * Typeface tests register the embedded faces first and then compare pointers or names, because a
 * font can look right while resolving to some other face. Drawing tests paint into cleared images
 * and probe single pixels, so an untouched pixel has alpha 0 and marks where a shape ends. The
 * ownership test swaps the process-wide default look-and-feel and has to restore it before it
 * finishes.
 */
#include "UI/Common/DefaultLookAndFeel.h"
#include "UI/Common/VAROStyle.h"

#include <gtest/gtest.h>

namespace DefaultLookAndFeelTestsFile
{
namespace
{
using VAROStyle::DefaultLookAndFeel;

// The name that a font carries when no family was chosen. Looking it up, rather than writing it
// out, keeps the cases tied to what the framework really uses.
const auto placeholder = juce::Font::getDefaultSansSerifFontName();

// Holds one instance with the faces registered. It is never made the process-wide default, so a
// font that resolves to one of its faces did not get there through the default.
class ProductLookAndFeel : public ::testing::Test
{
protected:
    ProductLookAndFeel() { lookAndFeel.addEmbeddedTypefaces(); }

    // A null face means the look-and-feel has no match and leaves the font to the framework.
    // Turning it into text lets one table hold both outcomes and gives readable failures.
    juce::String styleOf(const juce::Typeface::Ptr& face) const
    {
        return face == nullptr ? juce::String("<framework>") : face->getName() + " " + face->getStyle();
    }

    DefaultLookAndFeel lookAndFeel;
};

// The order is part of the contract: later tests index the list, with 0 for Regular, 1 for Medium,
// 2 for Bold and 3 for Light, and index 0 is also the fallback face.
TEST_F(ProductLookAndFeel, RegistersTheFiveEmbeddedFacesInOrder)
{
    const auto& faces = lookAndFeel.getTypefaces();
    ASSERT_EQ(faces.size(), 5);
    const char* styles[] = {"Regular", "Medium", "Bold", "Light", "Italic"};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(faces[i]->getName(), "Montserrat") << i;
        EXPECT_EQ(faces[i]->getStyle(), styles[i]) << i;
    }
}

TEST_F(ProductLookAndFeel, MatchesFontsToTheRegisteredFaces)
{
    struct Case
    {
        juce::String name, style, expected;
    };
    // Matching is exact and case-sensitive for both family and style, which is why "bold" and
    // "montserrat" find nothing. An unknown style gives null under the default name, but the first
    // face under the Montserrat name.
    const Case cases[] = {
        {placeholder, "Regular", "Montserrat Regular"},
        {placeholder, "Medium", "Montserrat Medium"},
        {placeholder, "Bold", "Montserrat Bold"},
        {placeholder, "Light", "Montserrat Light"},
        {placeholder, "Italic", "Montserrat Italic"},
        // A weight that was not registered and a combined style fall back to the framework.
        {placeholder, "SemiBold", "<framework>"},
        {placeholder, "Bold Italic", "<framework>"},
        {placeholder, "bold", "<framework>"},
        {"Montserrat", "Bold", "Montserrat Bold"},
        {"Montserrat", "Light", "Montserrat Light"},
        // Named Montserrat with an unknown style: the first registered face.
        {"Montserrat", "SemiBold", "Montserrat Regular"},
        // Another family never becomes Montserrat, even when its style matches.
        {"DejaVu Sans", "Bold", "<framework>"},
        {"montserrat", "Bold", "<framework>"},
    };

    for (const auto& c : cases)
        EXPECT_EQ(styleOf(lookAndFeel.findRegisteredTypeface(juce::Font(c.name, c.style, 14.0f))), c.expected)
            << c.name << " / " << c.style;

    // Plain, bold and italic flags map to the matching faces.
    EXPECT_EQ(styleOf(lookAndFeel.findRegisteredTypeface(juce::Font(14.0f))), "Montserrat Regular");
    EXPECT_EQ(styleOf(lookAndFeel.findRegisteredTypeface(juce::Font(14.0f, juce::Font::bold))),
              "Montserrat Bold");
    EXPECT_EQ(styleOf(lookAndFeel.findRegisteredTypeface(juce::Font(14.0f, juce::Font::italic))),
              "Montserrat Italic");

    // getTypefaceForFont gives the registered face, or the framework's own for the rest: for a
    // default-named font that is the default sans-serif face, Montserrat Regular; for another
    // family, the system's.
    const auto& faces = lookAndFeel.getTypefaces();
    EXPECT_EQ(lookAndFeel.getTypefaceForFont(juce::Font(placeholder, "Medium", 14.0f)), faces[1]);
    // findRegisteredTypeface gives null for this font, yet the framework's own route still ends at
    // the first registered face. The next check expects the same face after withOwnTypeface.
    EXPECT_EQ(lookAndFeel.getTypefaceForFont(juce::Font(placeholder, "SemiBold", 14.0f)), faces[0]);
    EXPECT_EQ(lookAndFeel.withOwnTypeface(juce::Font(placeholder, "SemiBold", 14.0f)).getTypefacePtr(),
              faces[0]);
    const auto other = lookAndFeel.getTypefaceForFont(juce::Font("DejaVu Sans", "Bold", 14.0f));
    ASSERT_NE(other, nullptr);
    // Asked of the list itself, since a system face found for another family could differ from
    // machine to machine; what matters is that it is none of ours.
    EXPECT_FALSE(faces.contains(other));
    EXPECT_EQ(lookAndFeel.withOwnTypeface(juce::Font("DejaVu Sans", "Bold", 14.0f)).getTypefaceName(),
              "DejaVu Sans");
}

// Registration is a separate call, not part of construction. Before it, even a font named
// Montserrat finds no face, but getTypefaceForFont must still return something usable.
TEST(ProductLookAndFeelWithoutFaces, LeavesEveryFontToTheFramework)
{
    DefaultLookAndFeel bare;
    EXPECT_TRUE(bare.getTypefaces().isEmpty());
    EXPECT_EQ(bare.findRegisteredTypeface(juce::Font(14.0f)), nullptr);
    EXPECT_EQ(bare.findRegisteredTypeface(juce::Font("Montserrat", "Bold", 14.0f)), nullptr);
    EXPECT_NE(bare.getTypefaceForFont(juce::Font(14.0f)), nullptr);
}

TEST_F(ProductLookAndFeel, HandsOutFontsThatCarryTheirTypeface)
{
    const auto& faces = lookAndFeel.getTypefaces();

    struct Case
    {
        const char* what;
        juce::Font font;
        // Index into the registered faces, in the order checked above.
        int face;
        float height;
    };
    const Case cases[] = {
        {"popup menu", lookAndFeel.getPopupMenuFont(), 0, 17.0f},
        {"alert title", lookAndFeel.getAlertWindowTitleFont(), 2, 18.0f},
        {"alert message", lookAndFeel.getAlertWindowMessageFont(), 0, 16.0f},
        {"alert", lookAndFeel.getAlertWindowFont(), 0, 15.0f},
        {"medium", lookAndFeel.makeFont(12.0f, "Medium"), 1, 12.0f},
        {"light", lookAndFeel.makeFont(11.0f, "Light"), 3, 11.0f},
    };
    for (const auto& c : cases)
    {
        // Pointer equality shows that the font itself carries the face. A font with only a name
        // would be resolved through the default look-and-feel, which is a different instance here.
        EXPECT_EQ(c.font.getTypefacePtr(), faces[c.face]) << c.what;
        EXPECT_FLOAT_EQ(c.font.getHeight(), c.height) << c.what;
    }

    juce::Label label("label", "text");
    // The label asks for bold at 13, so the result must be face 2 at the same height: the typeface
    // is filled in, and the label's own choice of style and size survives.
    label.setFont(juce::Font(13.0f, juce::Font::bold));
    const auto labelFont = lookAndFeel.getLabelFont(label);
    EXPECT_EQ(labelFont.getTypefacePtr(), faces[2]);
    EXPECT_FLOAT_EQ(labelFont.getHeight(), 13.0f);
}

// Components take the look-and-feel from their owner. Which instance is the process-wide default
// (another plug-in instance's, or the framework's own) must not change how this editor looks.
TEST(ProductLookAndFeelOwnership, ComponentsTakeItFromTheirOwnerWhateverTheDefault)
{
    juce::LookAndFeel_V4 otherDefault;
    // The default is not owned by the framework, so otherDefault must stay alive until it is
    // replaced at the end of the test.
    juce::LookAndFeel::setDefaultLookAndFeel(&otherDefault);

    {
        // On the heap, unlike the second, so that it can be destroyed midway while the other
        // editor is still in use.
        auto first = std::make_unique<DefaultLookAndFeel>();
        first->addEmbeddedTypefaces();
        DefaultLookAndFeel second;
        second.addEmbeddedTypefaces();

        juce::Component editorOne, editorTwo;
        juce::Label labelOne("one", "text"), labelTwo("two", "text");
        editorOne.addAndMakeVisible(labelOne);
        editorTwo.addAndMakeVisible(labelTwo);
        editorOne.setLookAndFeel(first.get());
        editorTwo.setLookAndFeel(&second);

        // The labels have no look-and-feel of their own. They find it by walking up to their
        // parent, so setting it on the editor is enough.
        EXPECT_EQ(&labelOne.getLookAndFeel(), first.get());
        EXPECT_EQ(&labelTwo.getLookAndFeel(), &second);
        // A colour from the product palette, which shows that the table is reached through the
        // owner and not through the default.
        EXPECT_EQ(labelTwo.findColour(juce::PopupMenu::textColourId).getARGB(), 0xffc0c8d8u);

        const auto fontOf = [](juce::Label& label)
        {
            return label.getLookAndFeel().getLabelFont(label);
        };
        EXPECT_EQ(fontOf(labelOne).getTypefacePtr()->getName(), "Montserrat");
        EXPECT_EQ(fontOf(labelTwo).getTypefacePtr()->getName(), "Montserrat");

        // One editor closes; the other keeps its look and its faces.
        editorOne.setLookAndFeel(nullptr);
        first.reset();
        EXPECT_EQ(fontOf(labelTwo).getTypefacePtr()->getName(), "Montserrat");
        // Compares with the second instance's own list. The name check alone would also pass for a
        // face that came from the first.
        EXPECT_EQ(fontOf(labelTwo).getTypefacePtr(), second.getTypefaces()[0]);
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &otherDefault);

        editorTwo.setLookAndFeel(nullptr);
    }

    // Null puts the framework's own default back. Without it, later tests would run with a default
    // that dies with this function.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

TEST(ProductLookAndFeelColours, WritesThePaletteIntoTheColourTable)
{
    DefaultLookAndFeel lookAndFeel;
    // Values are alpha first, then red, green and blue, and all 32 bits are compared. 0xe6ffffff
    // is white at 230 of 255, about 90 percent, and 0x001a1e26 is fully transparent but must still
    // hold its colour.
    const std::pair<int, juce::uint32> table[] = {
        {juce::ScrollBar::trackColourId, 0x54090e15},
        {juce::ScrollBar::thumbColourId, 0xff434a5c},
        {juce::ScrollBar::backgroundColourId, 0x00000000},
        {juce::PopupMenu::backgroundColourId, 0x001a1e26},
        {juce::PopupMenu::highlightedBackgroundColourId, 0xff2a4060},
        {juce::PopupMenu::textColourId, 0xffc0c8d8},
        {juce::PopupMenu::highlightedTextColourId, 0xffffffff},
        {juce::AlertWindow::backgroundColourId, 0xff1a1e26},
        {juce::AlertWindow::textColourId, 0x00000000},
        {juce::AlertWindow::outlineColourId, 0xff4a5568},
        {juce::TextButton::buttonColourId, 0xff2a4060},
        {juce::TextButton::textColourOffId, 0xe6ffffff},
        {juce::ComboBox::outlineColourId, 0xff4a5568},
        {juce::TextEditor::backgroundColourId, 0xff0f1218},
        {juce::TextEditor::textColourId, 0xe6ffffff},
        {juce::TextEditor::highlightColourId, 0xff2a4060},
        {juce::TextEditor::highlightedTextColourId, 0xffffffff},
        {juce::TextEditor::outlineColourId, 0xff4a5568},
        {juce::TextEditor::focusedOutlineColourId, 0xff3a5080},
        {juce::CaretComponent::caretColourId, 0xb2ffffff},
    };
    for (const auto& [id, argb] : table)
        EXPECT_EQ(lookAndFeel.findColour(id).getARGB(), argb) << std::hex << id;

    EXPECT_EQ(lookAndFeel.getDefaultScrollbarWidth(), 6);
    juce::TreeView tree;
    EXPECT_EQ(lookAndFeel.getTreeViewIndentSize(tree), 25);
    EXPECT_EQ(lookAndFeel.getAlertWindowButtonHeight(), 32);
    EXPECT_EQ(lookAndFeel.getAlertBoxWindowFlags(), 256);
}

// Paints a bar into a cleared image that is larger than the bar's area, so pixels outside the
// track can be probed as well. The area is 40 by 100 when vertical and 100 by 40 when horizontal;
// thumbStart and thumbSize count along the long side.
juce::Image drawBar(DefaultLookAndFeel& lookAndFeel, bool vertical, int thumbStart, int thumbSize, bool over)
{
    juce::ScrollBar bar(vertical);
    bar.setLookAndFeel(&lookAndFeel);
    juce::Image image(juce::Image::ARGB, 120, 120, true);
    {
        juce::Graphics g(image);
        lookAndFeel.drawScrollbar(g, bar, 0, 0, vertical ? 40 : 100, vertical ? 100 : 40, vertical,
                                  thumbStart, thumbSize, over, false);
    }
    // The bar is detached before it goes out of scope, so it holds no reference to the caller's
    // look-and-feel at the end.
    bar.setLookAndFeel(nullptr);
    return image;
}

TEST(ProductLookAndFeelScrollBars, ThinRoundedTrackAndThumb)
{
    DefaultLookAndFeel lookAndFeel;

    // Vertical: the track is 6 wide whatever width is given; the thumb lightens under the mouse.
    auto idle = drawBar(lookAndFeel, true, 20, 40, false);
    // The thumb runs from 20 to 60, so y = 40 is its middle, and x = 3 is the middle of the 6-wide
    // track. x = 10 lies within the given 40 but outside the track, so it stays empty.
    EXPECT_EQ(idle.getPixelAt(3, 40).getARGB(), 0xff434a5cu);
    EXPECT_EQ(idle.getPixelAt(10, 40).getAlpha(), 0);
    auto over = drawBar(lookAndFeel, true, 20, 40, true);
    // Each channel moves about a fifth of the way to white: red goes from 0x43 (67) to 0x68 (104).
    EXPECT_EQ(over.getPixelAt(3, 40).getARGB(), 0xff686e7cu);

    // The track shows around the thumb; a horizontal bar is 6 high however high its area.
    EXPECT_GT(idle.getPixelAt(3, 90).getAlpha(), 0);
    auto horizontal = drawBar(lookAndFeel, false, 20, 40, false);
    EXPECT_EQ(horizontal.getPixelAt(40, 3).getARGB(), 0xff434a5cu);
    EXPECT_EQ(horizontal.getPixelAt(40, 10).getAlpha(), 0);

    // A thumb of size 2 has no length: only the track is drawn there.
    auto tiny = drawBar(lookAndFeel, true, 50, 2, false);
    // Compared with a pixel of bare track from the idle bar, so the check holds without spelling
    // out the blended track colour.
    EXPECT_EQ(tiny.getPixelAt(3, 50), idle.getPixelAt(3, 90));
}

TEST(ProductLookAndFeelMenus, ItemSizesAndDrawing)
{
    DefaultLookAndFeel lookAndFeel;
    lookAndFeel.addEmbeddedTypefaces();

    int w = 0, h = 0;
    // The 99 is the standard item height offered by the caller. The results of 10 and 30 show that
    // it does not set the height of separators or of text items.
    lookAndFeel.getIdealPopupMenuItemSize("-", true, 99, w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 10);
    lookAndFeel.getIdealPopupMenuItemSize("Rename", false, 99, w, h);
    EXPECT_EQ(h, 30);
    // The text width is rounded up before the 32 pixels are added, so a fractional width cannot
    // cut off the last letter.
    EXPECT_EQ(w,
              static_cast<int>(std::ceil(lookAndFeel.getPopupMenuFont().getStringWidthFloat("Rename"))) + 32);

    // A highlighted active item fills its rounded highlight; a given text colour holds even when
    // the item is inactive; a narrow item still fills its highlight.
    const auto draw = [&lookAndFeel](int width, bool active, bool highlighted, const juce::Colour* colour)
    {
        juce::Image image(juce::Image::ARGB, 200, 30, true);
        juce::Graphics g(image);
        lookAndFeel.drawPopupMenuItem(g, {0, 0, width, 30}, false, active, highlighted, false, false,
                                      "WWWWWW", {}, nullptr, colour);
        return image;
    };
    EXPECT_EQ(draw(200, true, true, nullptr).getPixelAt(100, 2).getARGB(), 0xff2a4060u);
    // The highlight needs both flags: an inactive item under the mouse leaves its background
    // empty.
    EXPECT_EQ(draw(200, false, true, nullptr).getPixelAt(100, 2).getAlpha(), 0);
    EXPECT_EQ(draw(20, true, true, nullptr).getPixelAt(10, 15).getARGB(), 0xff2a4060u);

    const juce::Colour red(0xffff0000);
    const auto inactiveRed = draw(200, false, false, &red);
    bool foundRed = false;
    // Where a solid part of a letter lands depends on the glyph shapes, so the image is scanned
    // for one clearly red pixel instead of probing a fixed spot. The limits tolerate small
    // rounding differences.
    for (int x = 0; x < 200 && !foundRed; ++x)
        for (int y = 0; y < 30 && !foundRed; ++y)
            foundRed =
                inactiveRed.getPixelAt(x, y).getRed() > 200 && inactiveRed.getPixelAt(x, y).getGreen() < 40;
    EXPECT_TRUE(foundRed);

    // A separator is a one-pixel divider line.
    juce::Image separator(juce::Image::ARGB, 100, 10, true);
    {
        juce::Graphics g(separator);
        lookAndFeel.drawPopupMenuItem(g, {0, 0, 100, 10}, true, true, false, false, false, {}, {}, nullptr,
                                      nullptr);
    }
    // The line lies at y = 4 and is gone by y = 6. At x = 4 it has not started yet, so it is inset
    // from the item's edge.
    EXPECT_EQ(separator.getPixelAt(50, 4).getARGB(), 0xff2a2e38u);
    EXPECT_EQ(separator.getPixelAt(4, 4).getAlpha(), 0);
    EXPECT_EQ(separator.getPixelAt(50, 6).getAlpha(), 0);
}

TEST(ProductLookAndFeelTree, TriangleMarkPointsByState)
{
    DefaultLookAndFeel lookAndFeel;
    const auto draw = [&lookAndFeel](bool open, bool over)
    {
        juce::Image image(juce::Image::ARGB, 40, 40, true);
        juce::Graphics g(image);
        lookAndFeel.drawTreeviewPlusMinusBox(g, {0.0f, 0.0f, 40.0f, 40.0f}, juce::Colours::red, open, over);
        return image;
    };
    // Inner area (12, 12, 16, 16), centre (20, 20), r = 8.
    const auto closed = draw(false, false);
    // The two probes share a row 6 above the centre. A right-pointing triangle is tall on its left
    // and narrow on its right, so x = 17 is filled and x = 26 is empty.
    EXPECT_EQ(closed.getPixelAt(17, 14).getARGB(), 0xff999999u); // left edge of a right-pointing mark
    EXPECT_EQ(closed.getPixelAt(26, 14).getAlpha(), 0);
    // Both flags are set here, so the lighter grey is checked for an open mark under the mouse.
    // The red background passed in must not show up in either mark.
    const auto open = draw(true, true);
    EXPECT_EQ(open.getPixelAt(20, 18).getARGB(), 0xffe0e0e0u); // inside a down-pointing mark
    EXPECT_EQ(open.getPixelAt(20, 26).getAlpha(), 0);
}

// Alert windows are desktop windows, which this test binary cannot open, so the rules are checked
// on the window's children directly: the same code the look-and-feel runs on every alert window.
TEST(ProductLookAndFeelAlerts, ButtonsAndEditorsFollowTheProductRules)
{
    juce::Component window;
    window.setSize(400, 300);
    juce::TextButton ok("OK"), cancel("cancel"), single("OK");
    // The command id plays the part of the value the alert returns. Cancel gets 2, so only its
    // name can mark it as cancelling, and the second OK gets 0, so only its value can.
    ok.setCommandToTrigger(nullptr, 1, false);
    cancel.setCommandToTrigger(nullptr, 2, false);
    single.setCommandToTrigger(nullptr, 0, false);
    for (auto* button : {&ok, &cancel, &single})
        window.addAndMakeVisible(button);

    // Works on the window's current children, so the buttons have to be added before this call.
    VAROStyle::DefaultLookAndFeel::styleAlertButtons(window);
    const auto fill = [](juce::TextButton& b)
    {
        return b.findColour(juce::TextButton::buttonColourId).getARGB();
    };
    const auto on = [](juce::TextButton& b)
    {
        return b.findColour(juce::TextButton::buttonOnColourId).getARGB();
    };
    EXPECT_EQ(fill(ok), 0xff2a4060u); // confirming
    EXPECT_EQ(on(ok), 0xff3a5080u);
    EXPECT_EQ(fill(cancel), 0xff2a2e38u); // "Cancel" in any case: cancelling
    EXPECT_EQ(on(cancel), 0xff3a4050u);
    EXPECT_EQ(fill(single), 0xff2a2e38u); // returning 0: cancelling
    EXPECT_EQ(ok.findColour(juce::TextButton::textColourOffId).getARGB(), 0xe6ffffffu);
    EXPECT_EQ(ok.findColour(juce::ComboBox::outlineColourId).getARGB(), 0xff4a5568u);

    // Editors sit under their labels: the first at 96, each next one 50 below the previous end,
    // also after the window lays them out again.
    juce::TextEditor name, author;
    name.setBounds(20, 150, 300, 24);
    window.addAndMakeVisible(name);
    // The placer acts on construction: the editor added at y = 150 is moved to 96 at once, and its
    // x stays at 20.
    VAROStyle::AlertEditorPlacer placer(window);
    EXPECT_EQ(name.getPosition(), juce::Point<int>(20, 96));
    author.setBounds(20, 200, 300, 30);
    // Adding the child is enough to have it placed, with no further call. The first editor covers
    // 96 to 120, and this one moves from 200 to 150.
    window.addAndMakeVisible(author);
    EXPECT_EQ(author.getY(), 76 + 24 + 30 + 20);
    // Stands for the window's own layout moving an editor. The placer notices and puts it back at
    // 96, changing only y, so x and height stay as they were set.
    name.setBounds(20, 10, 300, 24);
    EXPECT_EQ(name.getY(), 96);
    EXPECT_EQ(author.getX(), 20);
    EXPECT_EQ(author.getHeight(), 30);

    // The window does not own these children, which are locals of the test, so they are taken out
    // while all of them are still alive.
    window.removeAllChildren();
}
} // namespace
} // namespace DefaultLookAndFeelTestsFile
