/*
 * Checks the text helpers for names and the look and placement of context menus. The truncation
 * tests share a fixture whose font also measures the text, so their widths are computed at run
 * time instead of being fixed pixel counts. The menu tests build their own look-and-feel holders
 * and component tree.
 */
#include "UI/Common/ContextPopupLookAndFeel.h"
#include "UI/Common/IRNameUtils.h"

#include <gtest/gtest.h>

namespace NameUtilsTestsFile
{
namespace
{
TEST(IRNameUtils, StripAudioExtensionRemovesOneKnownExtensionAtTheEnd)
{
    // Matching ignores case and needs the dot: "wav" stays whole while ".wav" becomes empty. Just
    // the last extension goes, so "Take.wav.ogg" keeps its ".wav".
    const std::pair<const char*, const char*> cases[] = {
        {"Cab 57.wav", "Cab 57"},
        {"Cab 57.WAV", "Cab 57"},
        {"Room.aiff", "Room"},
        {"Room.AIF", "Room"},
        {"Bright.flac", "Bright"},
        {"Demo.mp3", "Demo"},
        {"Take.wav.ogg", "Take.wav"},
        {"Clip.mp4", "Clip.mp4"},
        {"wav", "wav"},
        {".wav", ""},
        {"My.wav file", "My.wav file"},
        {"", ""},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(IRNameUtils::stripAudioExtension(name), juce::String(expected)) << name;
}

class MiddleTruncate : public ::testing::Test
{
protected:
    MiddleTruncate()
    {
        lookAndFeel.addEmbeddedTypefaces();
        font = lookAndFeel.makeFont(14.0f);
    }

    int widthOf(const juce::String& text) const
    {
        // Rounds up, so a text 40.2 pixels wide counts as 41 and a limit taken from this width
        // really holds it.
        return static_cast<int>(std::ceil(font.getStringWidthFloat(text)));
    }

    VAROStyle::DefaultLookAndFeel lookAndFeel;
    juce::Font font;
    // The single character U+2026, not three dots, so expected strings must be built from it to
    // compare equal.
    const juce::String ellipsis = juce::String::charToString(static_cast<juce::juce_wchar>(0x2026));
};

TEST_F(MiddleTruncate, ShortensInTheMiddleOneCharacterPerStep)
{
    const juce::String ten = "ABCDEWGHIJ"; // a wide sixth letter, so the first cut saves width
    // Every width below depends on the typeface, so the test stops here if another font was
    // substituted.
    ASSERT_EQ(font.getTypefacePtr()->getName(), "Montserrat");

    struct Case
    {
        const char* what;
        juce::String text;
        int maxWidth;
        juce::String expected;
        bool truncated;
    };
    const auto firstCandidate = juce::String("ABCDE") + ellipsis + "GHIJ";
    // Without this margin the "one pixel short" limit could be too small for the first candidate,
    // and a shorter text would be the right answer.
    ASSERT_LT(widthOf(firstCandidate), widthOf(ten));
    const Case cases[] = {
        {"no width", ten, 0, {}, true},
        {"negative width", ten, -5, {}, true},
        {"fits exactly", ten, widthOf(ten), ten, false},
        {"one pixel short", ten, widthOf(ten) - 1, firstCandidate, true},
        {"first candidate exactly", ten, widthOf(firstCandidate), firstCandidate, true},
        {"two characters, one kept", "WW", widthOf(juce::String("W") + ellipsis),
         juce::String("W") + ellipsis, true},
        {"two characters, none kept", "WW", widthOf(ellipsis) + 1, ellipsis, true},
        {"ellipsis does not fit", ten, widthOf(ellipsis), ellipsis, true},
        {"one character too wide", "W", widthOf("W") - 1, ellipsis, true},
    };

    for (const auto& c : cases)
    {
        const auto [text, truncated] = IRNameUtils::middleTruncate(c.text, font, c.maxWidth);
        EXPECT_EQ(text, c.expected) << c.what;
        EXPECT_EQ(truncated, c.truncated) << c.what;
        // A bare ellipsis is exempt because it is the last resort, returned for "W" even though
        // nothing here proves that it fits the limit.
        if (c.maxWidth > 0 && text.isNotEmpty() && text != ellipsis)
            EXPECT_LE(widthOf(text), c.maxWidth) << c.what;
    }
}

TEST(ContextPopupLookAndFeel, SmallerMenuItems)
{
    UI::Common::SharedContextPopupLookAndFeel lookAndFeel;
    EXPECT_FLOAT_EQ(lookAndFeel->getPopupMenuFont().getHeight(), 15.0f);
    EXPECT_EQ(lookAndFeel->getPopupMenuFont().getTypefacePtr()->getName(), "Montserrat");

    int w = 0, h = 0;
    // The true marks a separator: it ignores the standard height of 40 passed in and comes out 9
    // high, whereas a text item is 27 high and 30 wider than its text.
    lookAndFeel->getIdealPopupMenuItemSize({}, true, 40, w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 9);
    lookAndFeel->getIdealPopupMenuItemSize("Show in folder", false, 40, w, h);
    EXPECT_EQ(h, 27);
    EXPECT_EQ(w, static_cast<int>(
                     std::ceil(lookAndFeel->getPopupMenuFont().getStringWidthFloat("Show in folder"))) +
                     30);

    // One instance while held, released with its last holder.
    UI::Common::SharedContextPopupLookAndFeel second;
    EXPECT_EQ(&*lookAndFeel, &*second);
    EXPECT_EQ(second.getReferenceCount(), 2);
}

TEST(ContextPopupOptions, OpenAtTheMouseInsideTheScaledParent)
{
    juce::Component mainView, panel;
    mainView.setBounds(0, 0, 1260, 828);
    mainView.setTransform(juce::AffineTransform::scale(0.5f));
    panel.setBounds(100, 200, 300, 300);
    mainView.addAndMakeVisible(panel);

    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), {10.0f, 20.0f},
                                 juce::ModifierKeys::rightButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &panel, &panel, now, {10.0f, 20.0f}, now, 1, false);

    // The point (10, 20) in the panel is (110, 220) in the main view, and the 0.5 scale turns that
    // into (55, 110). The target has no size because the menu opens at a point.
    const auto options = UI::Common::makeScaledPopupOptions(mainView, event);
    EXPECT_EQ(options.getParentComponent(), &mainView);
    EXPECT_EQ(options.getTargetScreenArea(), juce::Rectangle<int>(55, 110, 0, 0));
}
} // namespace
} // namespace NameUtilsTestsFile
