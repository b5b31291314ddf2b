/*
 * Checks the about page on the state of a real processor: its layout and texts, the fading of its
 * logo, what its link and close button do, and the colours the link is painted in. Each case
 * builds its own page on the fixture's state, whose runtime tree holds the flag that the close
 * button clears. Clicks arrive through the message queue, so their effects are checked after the
 * posted messages have been delivered.
 */
#include "Common/BuildInfo.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "Support/TestSupport.h"
#include "UI/About/AboutPage.h"
#include "UI/Common/ImageUtils.h"
#include "UI/Common/PanelArt.h"

#include <gtest/gtest.h>

namespace AboutPageTestsFile
{
namespace
{
class AboutPageTest : public ::testing::Test
{
protected:
    // A missing property reads as false, so a case that expects the flag to be cleared has to set
    // it first.
    bool flag() const
    {
        return static_cast<bool>(state.getRuntime().getProperty(ApplicationState::ShowAboutPageId, false));
    }

    // Must stay declared before the reference below, which is bound to this processor's state
    // during construction.
    PluginProcessor processor;
    ApplicationState& state = processor.getApplicationState();
};

// The most opaque pixel of what the link draws, un-premultiplied.
juce::Colour strongestPixel(AboutPage::LinkButton& link, bool highlighted, bool down)
{
    // Cleared to transparent, so alpha above zero comes from the link's own painting.
    juce::Image image(juce::Image::ARGB, link.getWidth(), link.getHeight(), true);
    {
        juce::Graphics g(image);
        link.paintButton(g, highlighted, down);
    }
    // Antialiased glyph edges are partly transparent; the most opaque pixel lies inside a stroke
    // and shows the text colour best.
    juce::Colour strongest = juce::Colours::transparentBlack;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > strongest.getAlpha())
                strongest = image.getPixelAt(x, y);
    return strongest;
}

TEST_F(AboutPageTest, LaysOutItsButtonsAndTexts)
{
    AboutPage page(state);
    EXPECT_EQ(page.getBounds().withZeroOrigin(), juce::Rectangle<int>(0, 0, 512, 418));
    EXPECT_EQ(page.getCloseButton().getBounds(), juce::Rectangle<int>(476, 8, 24, 24));
    EXPECT_EQ(page.getCloseButton().getProperties()["Tooltip"].toString(), "aboutClose");
    EXPECT_EQ(page.getWebLink().getProperties()["Tooltip"].toString(), "aboutWebLink");

    auto& link = page.getWebLink();
    // The cast drops the fraction: a text 180.6 wide gives 202, and the link then starts at 256 -
    // 101 = 155, centred on the 512-wide page.
    const auto width =
        static_cast<int>(VARO::PanelArt::font(22.0f).getStringWidthFloat(link.getButtonText()) + 22.0f);
    EXPECT_EQ(link.getBounds(), juce::Rectangle<int>(256 - width / 2, 301, width, 30));
    EXPECT_EQ(link.getURL().toString(false), AboutPage::webAddress);

    const auto lines = juce::StringArray::fromLines(page.getVersionText());
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], VARO::BuildInfo::versionWithBuild());
    EXPECT_TRUE(lines[1].startsWith("x64 - ")) << lines[1];
    EXPECT_FALSE(lines[1].contains("Mac OSX"));
    EXPECT_TRUE(lines[2].contains("Tarnel Digital"));
}

TEST_F(AboutPageTest, EveryPageFadesItsOwnLogoOnce)
{
    const auto original = ImageUtils::loadImageResource("Settings_Logo.png");
    ASSERT_TRUE(original.isValid());
    int x = 0, y = 0; // an opaque pixel of the logo
    // Walks the pixels row by row: in a logo 100 wide, index 250 is x 50, y 2.
    for (int i = 0; i < original.getWidth() * original.getHeight(); ++i)
        if (original.getPixelAt(i % original.getWidth(), i / original.getWidth()).getAlpha() == 255)
        {
            x = i % original.getWidth();
            y = i / original.getWidth();
            break;
        }
    // Fails here when the search found no opaque pixel and x and y are still 0 on a transparent
    // corner.
    ASSERT_EQ(original.getPixelAt(x, y).getAlpha(), 255);

    // Fading an image shared between pages would halve it again, giving about 63 at the second
    // opening instead of 127.
    for (int opening = 0; opening < 2; ++opening)
    {
        AboutPage page(state);
        EXPECT_NEAR(page.getLogoImage().getPixelAt(x, y).getAlpha(), 127, 1) << "opening " << opening;
    }
}

TEST_F(AboutPageTest, TheCloseButtonClearsTheFlagAndTheLinkLeavesThePageOpen)
{
    state.getRuntime().setProperty(ApplicationState::ShowAboutPageId, true, nullptr);
    AboutPage page(state);

    juce::StringArray opened;
    page.getWebLink().openAddress = [&](const juce::String& address)
    {
        opened.add(address);
        return true;
    };
    // The click is posted, not run at once; without the delivery below, nothing would have been
    // recorded yet.
    page.getWebLink().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(opened, juce::StringArray{AboutPage::webAddress});
    EXPECT_TRUE(flag());

    page.getCloseButton().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_FALSE(flag());
}

TEST_F(AboutPageTest, TheLinkColourFollowsHoverPressAndEnablement)
{
    AboutPage page(state);
    auto& link = page.getWebLink();

    struct Case
    {
        const char* name;
        bool enabled, highlighted, down;
        juce::uint32 argb;
    };
    // The last row is also highlighted and down, so it proves that being disabled wins over both:
    // the resting grey at alpha 0x66.
    const Case cases[] = {
        {"resting", true, false, false, 0xffbcbcbc},
        {"hovered", true, true, false, 0xffffffff},
        {"pressed", true, true, true, 0xff6e6e6e},
        {"disabled", false, true, true, 0x66bcbcbc},
    };
    for (const auto& c : cases)
    {
        link.setEnabled(c.enabled);
        const auto pixel = strongestPixel(link, c.highlighted, c.down);
        EXPECT_EQ(pixel.getAlpha(), juce::Colour(c.argb).getAlpha()) << c.name;
        // The tolerance covers premultiplied rounding: 188 at alpha 102 is stored as 75, which
        // reads back as about 187.
        EXPECT_NEAR(pixel.getRed(), juce::Colour(c.argb).getRed(), 2) << c.name;
        EXPECT_NEAR(pixel.getGreen(), juce::Colour(c.argb).getGreen(), 2) << c.name;
    }
}
} // namespace
} // namespace AboutPageTestsFile
