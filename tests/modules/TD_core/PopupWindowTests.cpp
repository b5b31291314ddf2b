/*
 * Checks the veil behind popups, the popup window with its close button, the wrapper that closes
 * on presses outside its content, and the texts and layout of the about window. Sizes go in
 * through setBoundsFloat, and the tests then read the laid-out children or take a snapshot and
 * look at single pixels. Closing has two steps: the popup hides first, and onWindowClose follows
 * through the message loop. Tests that expect the callback therefore run that loop before they
 * count it.
 */
#include "TD_core/TDAboutWindow.h"
#include "TD_core/TDPopupWindow.h"
#include "TD_core/VellisBackgroundVeil.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace PopupWindowTestsFile
{
namespace
{
juce::Colour pixelAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y);
}

// Presses and releases the mouse at a point of a component, as the framework would deliver it.
void clickAt(juce::Component& target, juce::Point<float> position)
{
    // Both events go straight to the target's own handlers, so neither hit-testing nor mouse
    // listeners take part. The target is also the originating component, which matters to handlers
    // that tell their own presses from those of a child.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent down(source, position, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                                1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, position, now, 1, false);
    target.mouseDown(down);
    const juce::MouseEvent up(source, position, juce::ModifierKeys(), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target,
                              &target, now, position, now, 1, false);
    target.mouseUp(up);
}

struct VeilCase
{
    float opacity;
    juce::uint8 alpha;
};

TEST(VellisBackgroundVeil, OpacityIsLimitedToTransparentAndOpaque)
{
    // 0.8 of 255 is 204, and 1.5 and -1 are limited to the ends of the range. NaN fails every
    // ordered comparison, so a plain clamp could let it through; it has to come out as fully
    // transparent.
    for (const auto& c : {VeilCase{0.8f, 204}, VeilCase{1.5f, 255}, VeilCase{1.0f, 255}, VeilCase{-1.0f, 0},
                          VeilCase{0.0f, 0}, VeilCase{std::numeric_limits<float>::quiet_NaN(), 0}})
        EXPECT_EQ(VellisBackgroundVeil::alphaForOpacity(c.opacity), c.alpha) << c.opacity;
}

TEST(VellisBackgroundVeil, PaintsItsWholeAreaSquareOrRounded)
{
    VellisBackgroundVeil square;
    square.setBoundsFloat(0.0f, 0.0f, 40.0f, 20.0f);
    auto image = square.createComponentSnapshot(square.getLocalBounds(), false);
    // No opacity was set, so 204 shows the default of 0.8 in black. Pixel (39, 19) is the last one
    // of the 40 x 20 area, which proves that the fill reaches the far corner.
    EXPECT_EQ(pixelAt(image, 0, 0).getAlpha(), 204);
    EXPECT_EQ(pixelAt(image, 39, 19).getAlpha(), 204);
    EXPECT_EQ(pixelAt(image, 0, 0).getRed(), 0);

    VellisBackgroundVeil rounded;
    rounded.rounded = true;
    rounded.cornerProportion = 0.025f;
    rounded.setBoundsFloat(0.0f, 0.0f, 400.0f, 200.0f);
    image = rounded.createComponentSnapshot(rounded.getLocalBounds(), false);
    // The proportion is taken from the height: 0.025 x 200 = 5. Taken from the width of 400 it
    // would be 10.
    EXPECT_FLOAT_EQ(rounded.cornerSize, 5.0f);
    EXPECT_LT(pixelAt(image, 0, 0).getAlpha(), 100); // the corner is cut
    EXPECT_EQ(pixelAt(image, 200, 100).getAlpha(), 204);

    // With the fixed flag set, another snapshot must keep the assigned 9 and not bring back the 5
    // derived from the proportion.
    rounded.fixedCornerSize = true;
    rounded.cornerSize = 9.0f;
    (void)rounded.createComponentSnapshot(rounded.getLocalBounds(), false);
    EXPECT_FLOAT_EQ(rounded.cornerSize, 9.0f);
}

TEST(VellisBackgroundVeil, ReportsPressesUnlessItsCallbackIsEmpty)
{
    VellisBackgroundVeil veil;
    veil.setBoundsFloat(0.0f, 0.0f, 10.0f, 10.0f);
    int presses = 0;
    veil.callbackOnMouseDown = [&]
    {
        ++presses;
    };
    clickAt(veil, {5.0f, 5.0f});
    EXPECT_EQ(presses, 1);
    // An emptied callback must be skipped, so the second press leaves the count at 1.
    veil.callbackOnMouseDown = nullptr;
    clickAt(veil, {5.0f, 5.0f});
    EXPECT_EQ(presses, 1);
}

class PopupWindowTest : public ::testing::Test
{
protected:
    juce::Component parent;
    // The height of 828 feeds the expected sizes below, because the popup scales its units and
    // close button by its parent and not by itself.
    void SetUp() override { parent.setSize(1260, 828); }
};

TEST_F(PopupWindowTest, SizesFollowThePopupAndItsParent)
{
    TDPopupWindow popup;
    parent.addAndMakeVisible(popup);
    popup.setBoundsFloat(100.0f, 50.0f, 700.0f, 500.0f);

    // For 700 x 500 the margin is 0.01 x 500 = 5, which leaves a card 490 high, and 0.015 x 490 =
    // 7.35 is its corner. The units come from the parent: 0.052 x 828 = 43.056, and five times
    // that is 215.28.
    EXPECT_NEAR(popup.margin, 5.0f, 1e-4);
    EXPECT_NEAR(popup.cornerSize, 7.35f, 1e-4);
    EXPECT_NEAR(popup.unit, 43.056f, 1e-3);
    EXPECT_NEAR(popup.wideUnit, 215.28f, 1e-3);

    // The button is 0.023 x 828 = 19.044 wide. Its exact top is the whole-pixel position plus the
    // fractional offset kept in the float bounds, so both have to be added.
    EXPECT_NEAR(popup.getQuitButton()->getLocalBoundsFloat().getWidth(), 19.044f, 1e-3);
    EXPECT_NEAR(static_cast<float>(popup.getQuitButton()->getY()) +
                    popup.getQuitButton()->getLocalBoundsFloat().getY(),
                14.283f, 1e-3);

    // The veil follows the card inside the shadow band.
    EXPECT_EQ(popup.veil.getBounds(), juce::Rectangle<int>(5, 5, 690, 490));
    EXPECT_NEAR(popup.veil.cornerSize, 7.35f, 1e-4);
}

// The close button lies wholly inside its popup at every size, so it is drawn in full and every part
// of it can be clicked.
TEST_F(PopupWindowTest, CloseButtonLiesInsideEveryPopup)
{
    struct Size
    {
        float parentHeight, width, height;
    };
    // The small popups are the hard cases: 0.023 x 2000 = 46 is more than the popup's height of
    // 40, so the button has to shrink. A parent height of 0 must still give a button with some
    // width.
    for (const auto& s : {Size{828, 700, 500}, Size{828, 120, 80}, Size{2000, 60, 40}, Size{414, 350, 250},
                          Size{0, 300, 200}, Size{828, 30, 10}})
    {
        // The fractional origin shows up any rounding that would push an edge of the button
        // outside the area.
        const juce::Rectangle<float> area{0.3f, 0.7f, s.width, s.height};
        const auto r = TDPopupWindow::quitButtonBounds(area, s.parentHeight);
        EXPECT_TRUE(area.contains(r)) << s.width << "x" << s.height << " in " << s.parentHeight;
        EXPECT_GT(r.getWidth(), 0.0f);
    }

    TDPopupWindow popup;
    parent.addAndMakeVisible(popup);
    popup.setBoundsFloat(10.0f, 10.0f, 120.0f, 80.0f);
    // The same rule is checked on the real child, whose whole-pixel bounds may be larger than its
    // exact ones.
    EXPECT_TRUE(popup.getLocalBounds().contains(popup.getQuitButton()->getBounds()));
}

TEST_F(PopupWindowTest, CloseHidesFirstAndReportsAfterTheClickReturned)
{
    // Held by a raw pointer because the callback below deletes it, as an owner may do.
    auto* popup = new TDPopupWindow();
    parent.addAndMakeVisible(popup);
    popup->setBoundsFloat(10.0f, 10.0f, 700.0f, 500.0f);

    bool sawInvisible = false;
    int closes = 0;
    popup->onWindowClose = [&]
    {
        ++closes;
        // Visibility is read before the delete. The callback is a member of the popup, so the
        // delete has to stay the last statement.
        sawInvisible = !popup->isVisible();
        // The owner deletes its popup in the callback: the click has returned by now.
        delete popup;
    };

    popup->getQuitButton()->triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    // triggerClick posts the click itself; deliver what the click posted in turn.
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return closes > 0; }));
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(sawInvisible);
    // A component leaves its parent when it is destroyed, so an empty parent confirms the delete.
    EXPECT_EQ(parent.getNumChildComponents(), 0);
}

TEST_F(PopupWindowTest, ASecondCloseButtonReplacesTheFirstAndClosesTheSameWay)
{
    TDPopupWindow popup;
    parent.addAndMakeVisible(popup);
    // A SafePointer turns null when its component is deleted, which shows that setQuitButton
    // destroys the button it replaces.
    juce::Component::SafePointer<juce::Component> first(popup.getQuitButton());
    popup.setQuitButton(new PopupQuitButton());
    EXPECT_EQ(first.getComponent(), nullptr);
    EXPECT_EQ(popup.getQuitButton()->getTitle(), "Close");
    EXPECT_EQ(popup.getQuitButton()->getDescription(), "Close Window");
    EXPECT_EQ(popup.getQuitButton()->getHelpText(), "Press to close the current window.");

    int closes = 0;
    popup.onWindowClose = [&]
    {
        ++closes;
    };
    // The bounds are set after the exchange, so this layout already works with the new button.
    popup.setBoundsFloat(0.0f, 0.0f, 400.0f, 300.0f);
    popup.getQuitButton()->triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return closes == 1; }));
    EXPECT_FALSE(popup.isVisible());
}

TEST_F(PopupWindowTest, PaintsShadowCardAndLogoOnlyWhereAsked)
{
    TDPopupWindow popup;
    parent.addAndMakeVisible(popup);
    popup.setBoundsFloat(0.0f, 0.0f, 700.0f, 500.0f);

    auto image = popup.createComponentSnapshot(popup.getLocalBounds(), false);
    // With a margin of 5 the card starts at row 5. Row 450 is therefore card, while row 1 lies in
    // the band that only the shadow paints.
    EXPECT_EQ(image.getPixelAt(350, 450), juce::Colour(0xff27282bu)); // card
    EXPECT_GT(image.getPixelAt(350, 1).getAlpha(), 0);                // shadow band
    EXPECT_EQ(popup.innerBounds, juce::Rectangle<float>(5.0f, 5.0f, 690.0f, 490.0f));

    popup.drawShadow = false;
    image = popup.createComponentSnapshot(popup.getLocalBounds(), false);
    // Without the shadow the band stays empty; the card does not grow into it.
    EXPECT_EQ(image.getPixelAt(350, 1).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(350, 450), juce::Colour(0xff27282bu));
}

class ContentComponent : public juce::Component
{
};

TEST_F(PopupWindowTest, WrapperClosesOnItsOwnAreaButNotOnItsContent)
{
    auto content = std::make_unique<ContentComponent>();
    // The wrapper takes over the content, so a plain pointer is kept to look at it afterwards.
    auto* contentPointer = content.get();
    PopupWrapper wrapper(std::move(content));
    parent.addAndMakeVisible(wrapper);
    // The ratio applies to the width: 0.2 x 500 = 100 high, placed at the bottom from 300 - 100 =
    // 200. It is set before the bounds so that the layout uses it.
    wrapper.contentHeightRatio = 0.2f;
    wrapper.setBoundsFloat(0.0f, 0.0f, 500.0f, 300.0f);

    EXPECT_EQ(contentPointer->getBounds(), juce::Rectangle<int>(0, 200, 500, 100));
    EXPECT_TRUE(wrapper.getLocalBounds().contains(wrapper.getQuitButton()->getBounds()));

    int closes = 0;
    wrapper.onWindowClose = [&]
    {
        ++closes;
    };

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // This event is handled by the wrapper but originates in the content, as when a child's press
    // is passed on. Only the originating component tells the two apart, since the position would
    // fit either.
    const juce::MouseEvent onContent(source, {10.0f, 10.0f}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &wrapper,
                                     contentPointer, now, {10.0f, 10.0f}, now, 1, false);
    wrapper.mouseDown(onContent);
    EXPECT_TRUE(wrapper.isVisible());

    clickAt(wrapper, {20.0f, 20.0f});
    EXPECT_FALSE(wrapper.isVisible());
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return closes == 1; }));
}

TEST(TDAboutWindow, VersionLineNamesTheRealSystem)
{
    EXPECT_EQ(TDAboutWindow::shortCpuText("Intel Core i7"), "Intel ");
    EXPECT_EQ(TDAboutWindow::shortCpuText("AMD(R) Ryzen"), "AMD(");
    EXPECT_EQ(TDAboutWindow::shortCpuText(""), "");
    // The shortened CPU text keeps its trailing blank and the format adds another, hence two
    // blanks before x64. An empty CPU name leaves just the one from the format.
    EXPECT_EQ(TDAboutWindow::makeVersionLine("1.1.1", "Intel Core", "x64", "Linux"),
              "1.1.1 (Intel  x64), Linux");
    EXPECT_EQ(TDAboutWindow::makeVersionLine("1.1.1", "", "x64", "Linux"), "1.1.1 ( x64), Linux");

    const auto line = TDAboutWindow::makeVersionLineForThisSystem("1.1.1");
    EXPECT_TRUE(line.contains(juce::SystemStats::getOperatingSystemName())) << line;
    // This holds only where the system's own name has no "mac" in it, since the line must also
    // contain that name.
    EXPECT_FALSE(line.containsIgnoreCase("mac")) << line;
    EXPECT_TRUE(line.contains(TDAboutWindow::runningArchitecture())) << line;
#if defined(__x86_64__)
    EXPECT_EQ(TDAboutWindow::runningArchitecture(), "x64");
#endif
}

TEST(TDAboutWindow, LinesAreCentredInTheirRows)
{
    juce::Component parent;
    parent.setSize(1260, 828);
    TDAboutWindow window;
    parent.addAndMakeVisible(window);
    window.setBoundsFloat(100.0f, 100.0f, 869.4f, 554.76f);

    const auto H = 554.76f;
    const auto centreOf = [](juce::Component& c)
    {
        return c.getBounds().toFloat().getCentre();
    };
    // Centres are taken from whole-pixel bounds, so they may be off by up to a pixel: 0.6 x 554.76
    // = 332.86 for the version line. The widths below use the exact float bounds and allow far
    // less.
    EXPECT_NEAR(centreOf(window.versionLine).y, 0.6f * H, 1.0f);
    EXPECT_NEAR(centreOf(window.noticeLine).y, 0.67f * H, 1.0f);
    EXPECT_NEAR(centreOf(window.link).y, 0.74f * H, 1.0f);
    EXPECT_NEAR(window.link.getLocalBoundsFloat().getWidth(), 0.35f * H, 1e-3);
    EXPECT_NEAR(window.trademarkLine.getLocalBoundsFloat().getWidth(), 0.8f * 869.4f, 1e-2);
    EXPECT_NEAR(centreOf(window.trademarkLine).x, 869.4f / 2.0f, 1.0f);
}
} // namespace
} // namespace PopupWindowTestsFile
