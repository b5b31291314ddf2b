#include "UI/Common/MeteringSlider.h"
#include "UI/Common/VAROStyle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace MeteringSliderTestsFile
{
namespace
{
// Read back from a premultiplied image: each channel within one step of the colour.
bool near(juce::Colour actual, juce::Colour expected)
{
    return std::abs(actual.getAlpha() - expected.getAlpha()) <= 1 &&
           std::abs(actual.getRed() - expected.getRed()) <= 2 &&
           std::abs(actual.getGreen() - expected.getGreen()) <= 2 &&
           std::abs(actual.getBlue() - expected.getBlue()) <= 2;
}

TEST(MeteringSlider, GainToMeterPosition)
{
    struct Row
    {
        float gain;
        float expected;
    };
    const Row rows[] = {
        {1.0f, 60.0f / 63.0f}, // 0 dB
        {0.001f, 0.0f},        // -60 dB: empty
        {0.0001f, 0.0f},       // below: empty
        {std::pow(10.0f, -30.0f / 20.0f), 30.0f / 63.0f},
        {std::pow(10.0f, 3.0f / 20.0f), 1.0f}, // +3 dB: full
        {2.0f, 1.0f},                          // +6 dB
        {0.0f, 0.0f},
        {-0.5f, 0.0f},
        {std::nanf(""), 0.0f},
        {INFINITY, 1.0f},
    };
    for (const auto& row : rows)
        EXPECT_NEAR(MeteringSlider::meterPositionForGain(row.gain), row.expected, 1.0e-5f) << row.gain;
}

TEST(MeteringSlider, RisesAtOnceAndFallsAThirdOfADecibelPerCall)
{
    MeteringSlider meter;
    EXPECT_EQ(meter.getMonoLevel(), 0.0f);

    meter.setGainLR(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(meter.getLeftLevel(), 60.0f / 63.0f);
    EXPECT_EQ(meter.getRightLevel(), 0.0f);
    EXPECT_FLOAT_EQ(meter.getMonoLevel(), 60.0f / 63.0f);

    meter.setGainLR(0.0f, 0.0f);
    EXPECT_NEAR(meter.getLeftLevel(), 60.0f / 63.0f - 1.0f / 189.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ(meter.getMonoLevel(), meter.getLeftLevel());

    int calls = 1;
    while (meter.getLeftLevel() > 0.0f && calls < 1000)
    {
        meter.setGainLR(0.0f, 0.0f);
        ++calls;
    }
    EXPECT_GE(calls, 179);
    EXPECT_LE(calls, 181);
    EXPECT_EQ(meter.getMonoLevel(), 0.0f);

    // A falling bar stops at a lower signal's level; a louder right channel leads the mono bar.
    meter.setGainLR(1.0f, 1.0f);
    for (int i = 0; i < 30; ++i)
        meter.setGainLR(std::pow(10.0f, -3.0f / 20.0f), 2.0f);
    EXPECT_NEAR(meter.getLeftLevel(), 57.0f / 63.0f, 1.0e-5f);
    EXPECT_EQ(meter.getRightLevel(), 1.0f);
    EXPECT_EQ(meter.getMonoLevel(), 1.0f);
}

TEST(MeteringSlider, SliderSetUp)
{
    MeteringSlider meter;
    auto& slider = meter.getSlider();
    EXPECT_EQ(slider.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ(slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_FALSE(slider.getSliderSnapsToMousePosition());
    EXPECT_TRUE(slider.isDoubleClickReturnEnabled());
    EXPECT_EQ(slider.getDoubleClickReturnValue(), 0.0);
    EXPECT_TRUE(slider.isVisible());
    EXPECT_EQ(slider.getParentComponent(), &meter);
    EXPECT_NE(dynamic_cast<SliderKnobLF*>(&slider.getLookAndFeel()), nullptr);

    meter.setSize(300, 40);
    EXPECT_EQ(slider.getBounds(), meter.getLocalBounds());
    const auto& gradient = meter.getMeterGradient();
    EXPECT_FALSE(gradient.isRadial);
    EXPECT_EQ(gradient.point1, juce::Point<float>(9.0f, 0.0f));
    EXPECT_EQ(gradient.point2, juce::Point<float>(291.0f, 0.0f));
    ASSERT_EQ(gradient.getNumColours(), 3);
    EXPECT_EQ(gradient.getColour(0), VAROStyle::MeterColors::normal);
    EXPECT_NEAR(gradient.getColourPosition(1), 0.41, 1.0e-9);
    EXPECT_EQ(gradient.getColour(1), VAROStyle::MeterColors::normal);
    EXPECT_EQ(gradient.getColour(2), VAROStyle::MeterColors::clip);
}

// Paints the meter alone (the slider's thumb hidden) and reads it back.
juce::Image paintMeter(MeteringSlider& meter)
{
    meter.getSlider().setVisible(false);
    auto image = meter.createComponentSnapshot(meter.getLocalBounds());
    meter.getSlider().setVisible(true);
    return image;
}

TEST(MeteringSlider, PaintsBarsUnderTheTravelAndTicksAtZero)
{
    MeteringSlider meter;
    meter.getSlider().setRange(-24.0, 24.0);
    meter.setSize(218, 40); // a meter 200 long from x = 9; centre line at y = 21
    meter.setGainLR(2.0f, 2.0f);

    const auto full = paintMeter(meter);
    EXPECT_EQ(full.getPixelAt(12, 20), VAROStyle::MeterColors::normal);
    EXPECT_EQ(full.getPixelAt(80, 20), VAROStyle::MeterColors::normal); // under 41 %
    const auto end = full.getPixelAt(207, 20);
    EXPECT_GT(end.getRed(), 0xa0);
    EXPECT_LT(end.getBlue(), 0x40);
    EXPECT_EQ(full.getPixelAt(4, 20).getAlpha(), 0);   // before the meter
    EXPECT_EQ(full.getPixelAt(212, 20).getAlpha(), 0); // after it

    // The ticks: 2 wide at the value 0, which is the middle of the travel (x = 109), from x = 107.
    const auto tickX = 107;
    EXPECT_EQ(full.getPixelAt(tickX, 10).getAlpha(), VAROStyle::MeterColors::tickMark.getAlpha());
    EXPECT_EQ(full.getPixelAt(tickX + 1, 32).getAlpha(), VAROStyle::MeterColors::tickMark.getAlpha());
    EXPECT_EQ(full.getPixelAt(tickX + 3, 10).getAlpha(), 0);

    // Half a bar: filled to the middle, the empty rest in the background colour.
    MeteringSlider half;
    half.getSlider().setRange(-24.0, 24.0);
    half.setSize(218, 40);
    half.setGainLR(std::pow(10.0f, -28.5f / 20.0f), 0.0f); // (60 - 28.5) / 63 = 0.5
    const auto halfImage = paintMeter(half);
    EXPECT_EQ(halfImage.getPixelAt(60, 20), VAROStyle::MeterColors::normal);
    EXPECT_TRUE(near(halfImage.getPixelAt(120, 20), VAROStyle::MeterColors::background));

    // Stereo: two bars, left above and right below the centre line, and shorter ticks.
    half.stereo = true;
    const auto stereo = paintMeter(half);
    EXPECT_EQ(stereo.getPixelAt(60, 17), VAROStyle::MeterColors::normal);             // left, at c - 4
    EXPECT_TRUE(near(stereo.getPixelAt(60, 23), VAROStyle::MeterColors::background)); // right, at c + 2
    EXPECT_EQ(stereo.getPixelAt(60, 20).getAlpha(), 0);
    EXPECT_EQ(stereo.getPixelAt(107, 10).getAlpha(), VAROStyle::MeterColors::tickMark.getAlpha());
    EXPECT_EQ(stereo.getPixelAt(107, 8).getAlpha(), 0);
}

TEST(MeteringSlider, ANarrowMeterDrawsOnlyTheTicks)
{
    MeteringSlider meter;
    meter.getSlider().setRange(-1.0, 1.0);
    meter.setSize(18, 40);
    meter.setGainLR(1.0f, 1.0f);
    const auto image = paintMeter(meter);
    int tickPixels = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto alpha = image.getPixelAt(x, y).getAlpha(); alpha != 0)
            {
                EXPECT_EQ(alpha, VAROStyle::MeterColors::tickMark.getAlpha()) << x << "," << y;
                ++tickPixels;
            }
    EXPECT_EQ(tickPixels, 2 * 2 * 8);
}

TEST(MeteringSlider, WithoutZeroInItsRangeTheTicksSitAtAnEndOfTheTravel)
{
    // The framework places a value outside the range at the nearer end of the travel (9 to 209).
    const std::pair<juce::Range<double>, int> cases[] = {{{1.0, 10.0}, 7}, {{-10.0, -1.0}, 207}};
    for (const auto& [range, tickX] : cases)
    {
        MeteringSlider meter;
        meter.getSlider().setRange(range, 0.0);
        meter.setSize(218, 40);
        const auto image = paintMeter(meter);
        EXPECT_EQ(image.getPixelAt(tickX, 10).getAlpha(), VAROStyle::MeterColors::tickMark.getAlpha());
        EXPECT_EQ(image.getPixelAt(tickX + 1, 30).getAlpha(), VAROStyle::MeterColors::tickMark.getAlpha());
    }
}

TEST(MeteringSlider, TheThumbSitsOverTheMeter)
{
    MeteringSlider meter;
    meter.getSlider().setRange(-24.0, 24.0);
    meter.getSlider().setValue(24.0);
    meter.setSize(218, 40);
    const auto image = meter.createComponentSnapshot(meter.getLocalBounds());
    EXPECT_GT(image.getPixelAt(208, 21).getAlpha(), 200); // thumb centre at x = 209
    EXPECT_FALSE(near(image.getPixelAt(208, 21), VAROStyle::MeterColors::background));
}
} // namespace
} // namespace MeteringSliderTestsFile
