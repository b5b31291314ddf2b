/*
 * Checks SVG image and button components by their pixels as well as by their accessors. A picture
 * goes from an embedded resource into a plain data pointer and size, which feed both the component
 * under test and a direct render made without it. A snapshot of the component must then match the
 * direct render exactly, so supersampling has to be set to one before the snapshot is taken. The
 * button tests build on the same helpers to show which image wins for a given toggle, mouse,
 * enablement and flash state. Flashes and triggered clicks need a running message loop, so those
 * tests pump it until a condition holds.
 */
#include "Common/EmbeddedResources.h"
#include "Support/TestSupport.h"
#include "halcyra_ui/SVGComponents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace SVGComponentsTestsFile
{
using Halcyra::SVGComponents::ButtonComponent;
using Halcyra::SVGComponents::StaticImageComponent;

namespace
{
// A non-owning view of SVG bytes. Copying it copies only the pointer and the size, so the bytes
// must stay alive while any copy is in use.
struct Svg
{
    const char* data = nullptr;
    int size = 0;
};

Svg resource(const char* fileName)
{
    const auto info = VARO::EmbeddedResources::get(fileName);
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and so cannot be
    // used in a function that returns one. A resource without data is reported by name and the
    // test carries on.
    EXPECT_GT(info.size, 0) << fileName;
    return {info.data, info.size};
}

// The image a direct render of the SVG gives at the component's size.
juce::Image directRender(Svg svg, int width, int height)
{
    const auto tree = zr::SvgRender::RenderTree::parse(svg.data, static_cast<std::size_t>(svg.size));
    EXPECT_TRUE(tree.hasTree());
    // The last argument clears the canvas, so whatever the render does not cover stays
    // transparent.
    juce::Image canvas(juce::Image::ARGB, width, height, true);
    const auto rendered = tree.render({0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)},
                                      juce::Colours::transparentBlack);
    juce::Graphics g(canvas);
    // The render may be smaller than the canvas when the proportions differ, so it is centred in
    // whole pixels. A render 30 wide on a canvas of 35 starts at x = 2, which leaves 2 pixels on
    // the left and 3 on the right.
    g.drawImageAt(rendered, (width - rendered.getWidth()) / 2, (height - rendered.getHeight()) / 2);
    return canvas;
}

::testing::AssertionResult samePixels(const juce::Image& actual, const juce::Image& expected)
{
    // Sizes are compared first, so the loops below read only pixels that both images have. The
    // first pixel that differs, row by row, ends the comparison and is named in the failure.
    if (actual.getBounds() != expected.getBounds())
        return ::testing::AssertionFailure() << "size " << actual.getBounds().toString() << " instead of "
                                             << expected.getBounds().toString();
    for (int y = 0; y < actual.getHeight(); ++y)
        for (int x = 0; x < actual.getWidth(); ++x)
            if (actual.getPixelAt(x, y) != expected.getPixelAt(x, y))
                return ::testing::AssertionFailure()
                       << "pixel " << x << ", " << y << ": " << actual.getPixelAt(x, y).toString()
                       << " instead of " << expected.getPixelAt(x, y).toString();
    return ::testing::AssertionSuccess();
}

// Render at the physical size, so a snapshot can be compared with a direct render pixel for pixel.
void renderAtPhysicalSize(const StaticImageComponent* image)
{
    // Both checks are needed: a button without a hover image gives a null pointer, and an image
    // whose data did not parse has no drawn child.
    if (image != nullptr && image->getDrawnChild() != nullptr)
        image->getDrawnChild()->setSupersampleFactor(1.0f);
}

juce::Image snapshot(juce::Component& component)
{
    // A scale of 1.0 gives one image pixel for each component unit, which is what makes the result
    // the same size as a direct render.
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}

TEST(StaticImageComponent, DrawsItsSvgFittedAndCentred)
{
    const auto svg = resource("Pentagram.svg"); // 306 x 305
    StaticImageComponent image(svg.data, svg.size);
    ASSERT_NE(image.getDrawnChild(), nullptr);
    EXPECT_FALSE(image.isOpaque());
    renderAtPhysicalSize(&image);

    // The second size is exactly twice the first, so the proportions stay the same and the picture
    // has to be scaled without moving off centre.
    for (const auto& size : {juce::Point<int>(306, 305), juce::Point<int>(612, 610)})
    {
        image.setSize(size.x, size.y);
        EXPECT_EQ(image.getDrawnChild()->getBounds(), image.getLocalBounds());
        EXPECT_TRUE(samePixels(snapshot(image), directRender(svg, size.x, size.y)));
    }

    // A copy gets a drawn child of its own but reports the same data as the original.
    const StaticImageComponent copy(image);
    ASSERT_NE(copy.getDrawnChild(), nullptr);
    EXPECT_NE(copy.getDrawnChild(), image.getDrawnChild());
    EXPECT_EQ(copy.getData(), image.getData());
}

TEST(StaticImageComponent, DataThatDoesNotParseLeavesItEmpty)
{
    // Declared before the components that are given its characters, so it is destroyed after them.
    const std::string junk = "GIF89a not an svg";
    StaticImageComponent image(junk.data(), static_cast<int>(junk.size()));
    EXPECT_EQ(image.getDrawnChild(), nullptr);
    EXPECT_EQ(image.getNumChildComponents(), 0);
    image.setSize(20, 20);
    // Nothing may be painted, so each of the 400 pixels must be fully transparent. ASSERT stops at
    // the first wrong one instead of reporting them all.
    const auto shot = snapshot(image);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(shot.getPixelAt(x, y).getARGB(), 0u);

    // The pointer is valid here and only the size is wrong. It must end the same way as data that
    // does not parse, with no drawn child.
    StaticImageComponent negative(junk.data(), -5);
    EXPECT_EQ(negative.getDrawnChild(), nullptr);
}

// One picture for each role a button image can have. The resources are looked up whenever an
// instance is made, so a missing one fails in the test that builds it.
struct ButtonImages
{
    Svg off = resource("Button_power_off.svg");
    Svg on = resource("Button_power_on.svg");
    Svg hover = resource("Button_power_hover.svg");
    Svg onHover = resource("Button_clear_on.svg");
};

// Builds a button by chaining the calls that return a new button with one more image. The on-hover
// image is added only together with the hover image: asking for it alone gives a plain button.
std::unique_ptr<ButtonComponent> makeButton(const ButtonImages& svgs, bool withHover, bool withOnHover)
{
    ButtonComponent plain("PowerButton", svgs.off.data, svgs.off.size, svgs.on.data, svgs.on.size);
    std::unique_ptr<ButtonComponent> button;
    if (withHover && withOnHover)
        button =
            std::make_unique<ButtonComponent>(plain.withHoverImage(svgs.hover.data, svgs.hover.size)
                                                  .withOnHoverImage(svgs.onHover.data, svgs.onHover.size));
    else if (withHover)
        button = std::make_unique<ButtonComponent>(plain.withHoverImage(svgs.hover.data, svgs.hover.size));
    else
        button = std::make_unique<ButtonComponent>(plain);

    // Set on the finished button, after the last copy, so the result does not depend on whether
    // copying carries the factor over. The hover getters may return null, which the helper skips.
    for (auto* image :
         {&button->getOffImage(), &button->getOnImage(), button->getHoverImage(), button->getOnHoverImage()})
        renderAtPhysicalSize(image);
    return button;
}

TEST(ButtonComponent, EachStateShowsExactlyItsImage)
{
    enum class Shown
    {
        off,
        on,
        hover,
        onHover
    };
    struct Case
    {
        const char* name;
        bool hoverImages;
        bool toggle;
        juce::Button::ButtonState mouse;
        bool enabled;
        bool parentEnabled;
        // Zero means no flash. An odd count starts with the on image and an even one with the off
        // image, so that the last period shows on: 3 gives on, off, on.
        int flashCount;
        Shown expected;
    };
    using S = juce::Button::ButtonState;
    // The rows set out the precedence. A flash overrides toggle and mouse; a disabled button, or
    // one in a disabled parent, ignores the mouse; a pressed button counts as hovered; and without
    // hover images the plain off or on image stays.
    const Case cases[] = {
        {"off", true, false, S::buttonNormal, true, true, 0, Shown::off},
        {"on", true, true, S::buttonNormal, true, true, 0, Shown::on},
        {"off, mouse over", true, false, S::buttonOver, true, true, 0, Shown::hover},
        {"on, mouse over", true, true, S::buttonOver, true, true, 0, Shown::onHover},
        {"off, pressed", true, false, S::buttonDown, true, true, 0, Shown::hover},
        {"on, mouse over, no hover images", false, true, S::buttonOver, true, true, 0, Shown::on},
        {"off, mouse over, no hover images", false, false, S::buttonOver, true, true, 0, Shown::off},
        {"disabled, off, mouse over", true, false, S::buttonOver, false, true, 0, Shown::off},
        {"disabled, on, mouse over", true, true, S::buttonOver, false, true, 0, Shown::on},
        {"parent disabled, on, mouse over", true, true, S::buttonOver, true, false, 0, Shown::on},
        {"flashing, odd count, off and hovered", true, false, S::buttonOver, true, true, 3, Shown::on},
        {"flashing, even count, on and hovered", true, true, S::buttonOver, true, true, 4, Shown::off},
    };

    const ButtonImages svgs;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Declared before the button, so the button is destroyed first and leaves its parent while
        // the parent still exists.
        juce::Component parent;
        parent.setSize(35, 35);
        auto button = makeButton(svgs, c.hoverImages, c.hoverImages);
        parent.addAndMakeVisible(*button);
        button->setBounds(parent.getLocalBounds());

        button->setToggleState(c.toggle, juce::dontSendNotification);
        button->setEnabled(c.enabled);
        parent.setEnabled(c.parentEnabled);
        // Comes after both enablement calls, because a change of enablement makes a juce::Button
        // work out its state again from the real mouse, which would undo a state forced earlier.
        button->setState(c.mouse);
        // The long period holds the flash in its first phase while the image is checked.
        if (c.flashCount > 0)
            button->flash(c.flashCount, 60000);

        const StaticImageComponent* expected = nullptr;
        Svg expectedSvg;
        switch (c.expected)
        {
            case Shown::off:
                expected = &button->getOffImage(), expectedSvg = svgs.off;
                break;
            case Shown::on:
                expected = &button->getOnImage(), expectedSvg = svgs.on;
                break;
            case Shown::hover:
                expected = button->getHoverImage(), expectedSvg = svgs.hover;
                break;
            case Shown::onHover:
                expected = button->getOnHoverImage(), expectedSvg = svgs.onHover;
                break;
        }
        // Stops a row that expects a hover image from a button built without one, where two null
        // pointers could otherwise compare equal.
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(button->getShownImage(), expected);
        // Counting the visible children catches a second image left showing, which the pointer
        // check alone would miss.
        int visible = 0;
        for (auto* child : button->getChildren())
            visible += child->isVisible() ? 1 : 0;
        EXPECT_EQ(visible, 1);

        EXPECT_TRUE(samePixels(snapshot(*button), directRender(expectedSvg, 35, 35)));
    }
}

TEST(ButtonComponent, FlashShowsOnAndOffInTurnThenTheStateImage)
{
    const ButtonImages svgs;
    auto button = makeButton(svgs, true, true);
    button->setSize(35, 35);
    button->setVisible(true);
    std::vector<const StaticImageComponent*> seen;
    // Notes an image only when it differs from the last one noted, so frequent polling still gives
    // one entry for each phase.
    auto record = [&]
    {
        if (seen.empty() || seen.back() != button->getShownImage())
            seen.push_back(button->getShownImage());
    };

    button->flash(4, 30);
    // Catches the first phase before the message loop has had a chance to move the flash on.
    record();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&]
        {
            record();
            return !button->isFlashing();
        }));
    record();
    // Four periods, off, on, off, on, and then the off image of the untoggled state. With the
    // toggle on, the last two entries would merge into one.
    const std::vector<const StaticImageComponent*> expected = {&button->getOffImage(), &button->getOnImage(),
                                                               &button->getOffImage(), &button->getOnImage(),
                                                               &button->getOffImage()};
    EXPECT_EQ(seen, expected);

    // A flash of one shows the on image for one period, then the image of the state.
    button->setToggleState(true, juce::dontSendNotification);
    button->flash(1, 30);
    EXPECT_EQ(button->getShownImage(), &button->getOnImage());
    // While the toggle is on, the flash and the state both call for the on image. Switching it off
    // separates them: the on image must stay until the period ends.
    button->setToggleState(false, juce::dontSendNotification);
    EXPECT_EQ(button->getShownImage(), &button->getOnImage());
    ASSERT_TRUE(
        VARO::Test::runMessageLoopUntil([&] { return button->getShownImage() == &button->getOffImage(); }));
}

TEST(ButtonComponent, CopiesTakeTheImagesButNotTheStateOrCallbacks)
{
    const ButtonImages svgs;
    ButtonComponent source("UndoButton", svgs.off.data, svgs.off.size, svgs.on.data, svgs.on.size);
    int clicks = 0;
    source.onClick = [&]
    {
        ++clicks;
    };
    // The source gets non-default values before it is copied, so anything carried over would show
    // up in the copy.
    source.setToggleState(true, juce::dontSendNotification);
    source.setClickingTogglesState(true);
    source.setTooltip("Undo");

    auto copy = source.withHoverImage(svgs.hover.data, svgs.hover.size);
    EXPECT_EQ(copy.getName(), "UndoButton");
    EXPECT_FALSE(copy.getToggleState());
    EXPECT_FALSE(copy.getClickingTogglesState());
    EXPECT_TRUE(copy.getTooltip().isEmpty());
    EXPECT_EQ(copy.onClick, nullptr);
    ASSERT_NE(copy.getHoverImage(), nullptr);
    EXPECT_EQ(copy.getOnHoverImage(), nullptr);
    // The off, on and hover images; no child is made for the missing on-hover image.
    EXPECT_EQ(copy.getNumChildComponents(), 3);
    EXPECT_NE(copy.getOffImage().getDrawnChild(), source.getOffImage().getDrawnChild());

    // Replacing a hover image keeps one.
    const auto replaced = copy.withHoverImage(svgs.onHover.data, svgs.onHover.size);
    EXPECT_EQ(replaced.getNumChildComponents(), 3);
    EXPECT_EQ(replaced.getHoverImage()->getData(), svgs.onHover.data);

    for (auto* child : replaced.getChildren())
    {
        // Both start as true so that a call which left them untouched would fail the checks. The
        // images must let clicks through to the button beneath them.
        bool self = true, children = true;
        child->getInterceptsMouseClicks(self, children);
        EXPECT_FALSE(self);
        EXPECT_FALSE(children);
    }
    EXPECT_EQ(clicks, 0);
}

TEST(ButtonComponent, AButtonWithAnImageThatDoesNotParseStillWorks)
{
    const ButtonImages svgs;
    const std::string junk = "nope";
    ButtonComponent button("Broken", junk.data(), static_cast<int>(junk.size()), svgs.on.data, svgs.on.size);
    button.setClickingTogglesState(true);
    int clicks = 0;
    button.onClick = [&]
    {
        ++clicks;
    };
    button.setSize(35, 35);
    // The click is delivered through the message loop, so the count is still zero until the loop
    // runs.
    button.triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return clicks == 1; }));
    EXPECT_TRUE(button.getToggleState());
    EXPECT_EQ(button.getShownImage(), &button.getOnImage());
    button.setToggleState(false, juce::sendNotificationSync);
    // The off image is still the one chosen although it has nothing to draw; the button does not
    // fall back to the on image.
    EXPECT_EQ(button.getShownImage(), &button.getOffImage());
    EXPECT_EQ(button.getOffImage().getDrawnChild(), nullptr);
}
} // namespace
} // namespace SVGComponentsTestsFile
