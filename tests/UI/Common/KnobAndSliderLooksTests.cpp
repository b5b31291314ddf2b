/*
 * Checks how knobs and slider thumbs get their pictures. Strips of square frames are cut and
 * cached, a knob picks the frame for its value and shows it resampled to its own size, and thumbs
 * are placed, chosen for hover and brightened. Calculations are compared with tables of values,
 * and drawing with snapshots, either whole or at chosen points. Knobs resample through a deferred
 * resampler, so the tests that create them run the message loop before they end.
 */
#include "Common/EmbeddedResources.h"
#include "Support/ImageCompare.h"
#include "Support/TestSupport.h"
#include "TD_core/LanczosResize.h"
#include "UI/Common/ImageUtils.h"
#include "UI/Common/KnobStrips.h"
#include "UI/Common/SliderKnobLF.h"
#include "UI/Common/StrippedKnob.h"

#include <gtest/gtest.h>

#include <cmath>

namespace KnobAndSliderLooksTestsFile
{
namespace
{
using VARO::Test::samePixels;
TEST(StrippedKnobLf, FrameForEveryPositionOfBothStripLengths)
{
    struct Row
    {
        int frames;
        double position;
        int expected;
    };
    // The position is multiplied by one less than the frame count and cut to a whole number: 0.999
    // * 128 = 127.872 gives 127, and only 1.0 reaches 128. With no frames the factor is -1, so 0.5
    // gives 0 and 1.0 gives -1; neither is a valid index, and callers have to check for an empty
    // strip first.
    const Row rows[] = {
        {129, 0.0, 0},   {129, 0.004, 0},     {129, 0.5, 64}, {129, 0.999, 127},
        {129, 1.0, 128}, {151, 0.0, 0},       {151, 0.5, 75}, {151, 0.9999, 149},
        {151, 1.0, 150}, {151, 1.0 / 150, 1}, {0, 0.5, 0},    {0, 1.0, -1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(StrippedKnobLf::frameIndexFor(row.frames, row.position), row.expected)
            << row.frames << " frames at " << row.position;
}

TEST(ImageUtils, LoadsEmbeddedImagesByFileName)
{
    const auto logo = ImageUtils::loadImageResource("Settings_Logo.png");
    EXPECT_EQ(logo.getBounds(), juce::Rectangle<int>(433, 471));
    const auto background = ImageUtils::loadImageResource("background_main.jpg");
    EXPECT_EQ(background.getBounds(), juce::Rectangle<int>(2520, 1656));
    // Lookup is exact: a name that differs only in case gives a null image, and so does the name
    // of an SVG.
    for (const auto* missing : {"", "settings_logo.png", "no such image.png", "Slider_top.svg"})
        EXPECT_TRUE(ImageUtils::loadImageResource(missing).isNull()) << missing;
}

TEST(ImageUtils, CutsEachStripOnceIntoFramesThatShareItsPixels)
{
    // The key is the framework's string hash: key = 101 * key + code point, from 0.
    juce::uint64 expectedKey = 0;
    // The hashed text is the file name followed by the frame index in decimal, here frame 150. The
    // sum is unsigned, so overflow wraps in a defined way.
    for (const auto c : juce::String("knob_big.png150"))
        expectedKey = 101u * expectedKey + static_cast<juce::uint64>(c);
    EXPECT_EQ(static_cast<juce::uint64>(ImageUtils::frameCacheKey("knob_big.png", 150)), expectedKey);

    for (const auto& strip : VARO::KnobStrips::all)
    {
        SCOPED_TRACE(strip.fileName);
        const auto frames = ImageUtils::loadStrippedResourceCached(strip.fileName, strip.frameSize);
        ASSERT_EQ(frames.size(), strip.frameCount);

        const auto resource = VARO::EmbeddedResources::get(strip.fileName);
        const auto whole = juce::ImageCache::getFromMemory(resource.data, resource.size);
        // The first, middle and last frames are compared with the uncut strip, where frame k
        // starts at row k * frameSize. An error in the offset would grow with k and show at the
        // last one.
        for (const auto k : {0, strip.frameCount / 2, strip.frameCount - 1})
        {
            ASSERT_EQ(frames[k].getBounds(), juce::Rectangle<int>(strip.frameSize, strip.frameSize));
            EXPECT_EQ(frames[k].getPixelAt(strip.frameSize / 2, 3),
                      whole.getPixelAt(strip.frameSize / 2, k * strip.frameSize + 3));
            // Comparing pixel data pointers shows that the cache holds this very image under its
            // key, not an equal copy.
            EXPECT_EQ(juce::ImageCache::getFromHashCode(ImageUtils::frameCacheKey(strip.fileName, k))
                          .getPixelData(),
                      frames[k].getPixelData());
        }

        // A second load takes the same frames from the cache.
        const auto again = ImageUtils::loadStrippedResourceCached(strip.fileName, strip.frameSize);
        ASSERT_EQ(again.size(), frames.size());
        for (int k = 0; k < frames.size(); ++k)
            ASSERT_EQ(again[k].getPixelData(), frames[k].getPixelData());
    }

    // None of these sizes yields a frame. The result is then an empty array, not an array of null
    // images, so isEmpty() is enough to detect it.
    EXPECT_TRUE(ImageUtils::loadStrippedResourceCached("Stripe_knob_big_on.png", 400).isEmpty());
    EXPECT_TRUE(ImageUtils::loadStrippedResourceCached("knob_mid_on.png", 30000).isEmpty());
    EXPECT_TRUE(ImageUtils::loadStrippedResourceCached("knob_mid_on.png", 0).isEmpty());
    EXPECT_TRUE(ImageUtils::loadStrippedResourceCached("knob_mid_on.png", -170).isEmpty());
}

TEST(StrippedKnob, StylesTakeTheirStripsAndKnobsOfAStyleShareFrames)
{
    struct Row
    {
        StrippedKnob::Style style;
        int frames;
    };
    // One style has no frames; a knob of that style must still be built with its look and feel,
    // its resampler and the same slider settings as the others.
    const Row rows[] = {{StrippedKnob::Style::midOn, 129},
                        {StrippedKnob::Style::stripeBigOn, 0},
                        {StrippedKnob::Style::midOnAlt, 129},
                        {StrippedKnob::Style::midOnBipolar, 129},
                        {StrippedKnob::Style::big, 151}};
    for (const auto& row : rows)
    {
        StrippedKnob knob(row.style);
        EXPECT_EQ(knob.getKnobLookAndFeel()->frames.size(), row.frames);
        EXPECT_EQ(knob.getImageResampler()->sourceImages.size(), row.frames);
        EXPECT_EQ(&knob.getLookAndFeel(), knob.getKnobLookAndFeel());
        EXPECT_EQ(knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ(knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    }

    StrippedKnob first(StrippedKnob::Style::midOnBipolar);
    StrippedKnob second(StrippedKnob::Style::midOnBipolar);
    EXPECT_EQ(first.getKnobLookAndFeel()->frames[40].getPixelData(),
              second.getKnobLookAndFeel()->frames[40].getPixelData());
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
}

TEST(StrippedKnob, ShowsTheFrameOfItsValueResampledToItsSize)
{
    StrippedKnob knob(StrippedKnob::Style::midOn);
    knob.setRange(0.0, 1.0);
    knob.setSize(85, 85);
    // Resampling finishes some time after the size is set, so the snapshots below have to wait for
    // it.
    ASSERT_TRUE(
        VARO::Test::runMessageLoopUntil([&] { return knob.getImageResampler()->isResamplingDone(); }));

    const auto& frames = knob.getKnobLookAndFeel()->frames;
    for (const auto& [value, frame] : {std::pair{0.0, 0}, std::pair{0.999, 127}, std::pair{1.0, 128}})
    {
        knob.setValue(value, juce::dontSendNotification);
        // The expected picture is resized from the full-size frame here, so a wrong frame and a
        // wrong size both show as differing pixels.
        const auto expected = TarnelDigital::ImageResampler::lanczosResize(frames[frame], 85, 85);
        EXPECT_TRUE(samePixels(knob.createComponentSnapshot(knob.getLocalBounds()), expected)) << value;
    }
}

TEST(StrippedKnob, AKnobWithoutFramesShowsThePlaceholder)
{
    StrippedKnob knob(StrippedKnob::Style::stripeBigOn);
    knob.setSize(40, 40);
    // No messages are delivered before this snapshot, so the placeholder has to come from the very
    // first paint.
    const auto snapshot = knob.createComponentSnapshot(knob.getLocalBounds());
    EXPECT_EQ(snapshot.getPixelAt(1, 1).getAlpha(),
              TarnelDigital::ImageResampler::DeferredImageResampler::placeholderColour().getAlpha());
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
}

TEST(StrippedKnobLf, OnAnotherSliderDrawsItsFrameStretchedOrNothing)
{
    juce::Image frame(juce::Image::ARGB, 10, 10, false, juce::SoftwareImageType());
    frame.clear(frame.getBounds(), juce::Colours::orange);
    // A plain juce::Slider brings no resampler of its own, so the 10 by 10 frame is stretched over
    // the 30 by 30 slider. With two frames, the value 1.0 picks index 1.
    StrippedKnobLf look({frame, frame});

    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel(&look);
    slider.setRange(0.0, 1.0);
    slider.setSize(30, 30);
    slider.setValue(1.0);
    EXPECT_EQ(slider.createComponentSnapshot(slider.getLocalBounds()).getPixelAt(15, 15),
              juce::Colours::orange);

    // For the value 1.0 an empty list gives index -1, so drawing has to stop before it reads a
    // frame. A transparent centre shows that nothing was painted.
    look.frames.clear();
    EXPECT_EQ(slider.createComponentSnapshot(slider.getLocalBounds()).getPixelAt(15, 15).getAlpha(), 0);
    slider.setLookAndFeel(nullptr);
}

TEST(SliderKnobLF, ThumbPlacementAndStyles)
{
    // Height 20 and width 200: 32 wide, 20 high, top edge at 1, left edge 17 left of the position.
    EXPECT_EQ(SliderKnobLF::thumbArea(100.0f, 200, 20), juce::Rectangle<float>(83.0f, 1.0f, 32.0f, 20.0f));
    // Here the slider's width of 18 limits the thumb, and its height stops at 34 although 40 is
    // available. The left edge is 9 - 18 / 2 - 1 = -1 and the top edge is (40 - 34) / 2 + 1 = 4.
    EXPECT_EQ(SliderKnobLF::thumbArea(9.0f, 18, 40), juce::Rectangle<float>(-1.0f, 4.0f, 18.0f, 34.0f));

    SliderKnobLF look;
    look.loadThumbImages();
    ASSERT_EQ(look.thumbImages.size(), 6);
    for (const auto entry : {0, 1, 3, 4})
        EXPECT_EQ(look.thumbImages[entry].getPixelData(), look.thumbImages[0].getPixelData());
    // The picture is three times the largest thumb area, 32 by 34, in each direction.
    EXPECT_EQ(look.thumbImages[0].getBounds(), juce::Rectangle<int>(96, 102));

    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    EXPECT_EQ(look.getSliderThumbRadius(slider), 9);
    slider.setLookAndFeel(&look);
    slider.setRange(-1.0, 1.0);
    slider.setValue(0.0);
    slider.setSize(200, 40);
    const auto horizontal = slider.createComponentSnapshot(slider.getLocalBounds());
    // The value 0.0 lies at x = 100, and the thumb area then runs from 83 to 115, which puts its
    // centre at 99.
    EXPECT_GT(horizontal.getPixelAt(99, 20).getAlpha(), 200); // the thumb, at the centre of the travel
    EXPECT_EQ(horizontal.getPixelAt(20, 20).getAlpha(), 0);   // no track

    slider.setSliderStyle(juce::Slider::LinearVertical);
    slider.setSize(40, 200);
    const auto vertical = slider.createComponentSnapshot(slider.getLocalBounds());
    // In the vertical style this look and feel paints neither thumb nor track; a grid of every
    // third pixel is sampled to show it.
    for (int y = 0; y < vertical.getHeight(); y += 3)
        for (int x = 0; x < vertical.getWidth(); x += 3)
            ASSERT_EQ(vertical.getPixelAt(x, y).getAlpha(), 0);
    slider.setLookAndFeel(nullptr);
}

TEST(SliderKnobLF, TheHoveredThumbOfATwoValueSliderIsTheNearerOne)
{
    struct Row
    {
        float mouseX, minimumX, maximumX;
        int expected;
    };
    // The result is 1 for the minimum thumb and 2 for the maximum, and a tie goes to the minimum.
    // At 50.1 the distances are 30.1 and 29.9, so the maximum is nearer.
    const Row rows[] = {
        {50.0f, 50.0f, 50.0f, 1}, // both thumbs where the mouse is: the minimum
        {20.0f, 20.0f, 80.0f, 1}, {79.0f, 20.0f, 80.0f, 2}, {50.0f, 20.0f, 80.0f, 1}, // the middle: a tie
        {50.1f, 20.0f, 80.0f, 2}, {0.0f, 20.0f, 80.0f, 1},  {200.0f, 20.0f, 80.0f, 2},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SliderKnobLF::thumbNearestTo(row.mouseX, row.minimumX, row.maximumX), row.expected)
            << row.mouseX << " between " << row.minimumX << " and " << row.maximumX;
}

TEST(SliderKnobLF, BrightenedThumbsKeepHueAndAlpha)
{
    const auto colour = juce::Colour::fromHSV(0.55f, 0.5f, 0.9f, 1.0f);
    juce::DrawableRectangle rectangle;
    // The shape starts at its own origin and is centred in the 96 by 102 picture: (96 - 42) / 2 =
    // 27 and (102 - 78) / 2 = 12. The point (48, 50) is therefore well inside it.
    rectangle.setRectangle(juce::Parallelogram<float>(juce::Rectangle<float>(0.0f, 0.0f, 42.0f, 78.0f)));
    rectangle.setFill(colour);

    const auto plain = SliderKnobLF::renderSvgWithBrightness(rectangle, 0.0f);
    EXPECT_EQ(plain.getPixelAt(0, 0).getAlpha(), 0); // outside (27, 12, 42, 78)
    EXPECT_EQ(plain.getPixelAt(48, 50), colour);
    EXPECT_EQ(plain.getPixelAt(95, 101).getAlpha(), 0);

    const auto pressed = SliderKnobLF::renderSvgWithBrightness(rectangle, 0.18f);
    const auto brightened = pressed.getPixelAt(48, 50);
    // The amount is added to the brightness and capped at 1: 0.9 + 0.18 = 1.08 becomes 1.0, while
    // the hover amount below gives 0.9 + 0.05 = 0.95. The tolerances allow for rounding to 8-bit
    // channels.
    EXPECT_NEAR(brightened.getBrightness(), 1.0f, 1.0f / 255.0f);
    EXPECT_NEAR(brightened.getHue(), colour.getHue(), 0.01f);
    EXPECT_EQ(brightened.getAlpha(), 255);
    // Transparent pixels must stay transparent, or a bright box would appear around the thumb.
    EXPECT_EQ(pressed.getPixelAt(0, 0).getAlpha(), 0);

    const auto hover = SliderKnobLF::renderSvgWithBrightness(rectangle, 0.05f);
    EXPECT_NEAR(hover.getPixelAt(48, 50).getBrightness(), 0.95f, 1.0f / 255.0f);
}
} // namespace
} // namespace KnobAndSliderLooksTestsFile
