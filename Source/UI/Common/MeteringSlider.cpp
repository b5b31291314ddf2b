/*
 * Draws level bars behind a horizontal slider. setGainLR turns gains into positions from 0 to 1
 * through nextLevel and repaints on a change; paint reads the stored levels, and resized prepares
 * the gradient they are filled with.
 */
#include "UI/Common/MeteringSlider.h"

#include "UI/Common/VAROStyle.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

MeteringSlider::MeteringSlider()
    : slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox)
{
    lookAndFeel = std::make_unique<SliderKnobLF>();
    lookAndFeel->loadThumbImages();

    addAndMakeVisible(slider);
    slider.setSliderSnapsToMousePosition(false);
    slider.setDoubleClickReturnValue(true, 0.0);
    slider.setLookAndFeel(lookAndFeel.get());
}

MeteringSlider::~MeteringSlider()
{
    // The slider holds a plain pointer to the look-and-feel, so it is detached before that object
    // goes.
    slider.setLookAndFeel(nullptr);
}

float MeteringSlider::meterPositionForGain(float gain) noexcept
{
    // Written as a negation so that NaN, too, gives an empty meter.
    if (!(gain > 0.0f))
        return 0.0f;
    const auto db = juce::Decibels::gainToDecibels(gain, -100.0f);
    // A gain of 1 is 0 dB and lands at -floorDb / rangeDb before clamping.
    return std::clamp((db - floorDb) / rangeDb, 0.0f, 1.0f);
}

float MeteringSlider::nextLevel(float current, float gain) noexcept
{
    const auto target = meterPositionForGain(gain);
    if (target >= current)
        return target;
    // Rises are immediate, while falls are limited to fallPerCall, so the fall speed depends on
    // how often setGainLR is called. The inner max stops the fall exactly on the target, which
    // lets setGainLR compare levels with ==.
    return std::max(0.0f, std::max(target, current - fallPerCall));
}

void MeteringSlider::setGainLR(float leftGain, float rightGain)
{
    const auto left = nextLevel(leftLevel, leftGain);
    const auto right = nextLevel(rightLevel, rightGain);
    if (left == leftLevel && right == rightLevel)
        return; // a meter at rest (silence, or a steady level) costs no paint
    leftLevel = left;
    rightLevel = right;
    monoLevel = std::max(leftLevel, rightLevel);
    repaint();
}

void MeteringSlider::resized()
{
    slider.setBounds(0, 0, getWidth(), getHeight());

    const auto length = static_cast<float>(std::max(getWidth() - 18, 0));
    // Spans the full bar, not the filled part, so a colour belongs to a fixed level. The length
    // has to match the one in paint; a width of 200 gives 182.
    meterGradient = juce::ColourGradient(VAROStyle::MeterColors::normal, meterInset, 0.0f,
                                         VAROStyle::MeterColors::clip, meterInset + length, 0.0f, false);
    // Repeating the start colour keeps the first 41 percent plain before the blend begins.
    meterGradient.addColour(0.41, VAROStyle::MeterColors::normal);
}

void MeteringSlider::paint(juce::Graphics& g)
{
    const auto length = static_cast<float>(std::max(getWidth() - 18, 0));
    const auto centre = static_cast<float>(getHeight()) * 0.5f + 1.0f;
    // The tick follows the slider's value 0.0, its double-click value.
    const auto tickX =
        static_cast<float>(slider.getX()) + static_cast<float>(slider.getPositionOfValue(0.0)) - 2.0f;
    constexpr float corner = 1.0f;

    const auto fillBar = [&](float top, float level)
    {
        g.setColour(VAROStyle::MeterColors::background);
        g.fillRoundedRectangle(meterInset, top, length, 2.0f, corner);
        level = std::clamp(level, 0.0f, 1.0f);
        if (level > 0.0f)
        {
            g.setGradientFill(meterGradient);
            g.fillRoundedRectangle(meterInset, top, level * length, 2.0f, corner);
        }
    };

    if (stereo)
    {
        // At height 30 the centre is 16: the bars cover 12 to 14 and 18 to 20, with ticks at 5 to
        // 9 and 23 to 27, clear of both.
        fillBar(centre - 4.0f, leftLevel);
        fillBar(centre + 2.0f, rightLevel);
        g.setColour(VAROStyle::MeterColors::tickMark);
        g.fillRect(tickX, centre - 11.0f, 2.0f, 4.0f);
        g.fillRect(tickX, centre + 7.0f, 2.0f, 4.0f);
    }
    else
    {
        fillBar(centre - 1.0f, monoLevel);
        g.setColour(VAROStyle::MeterColors::tickMark);
        g.fillRect(tickX, centre - 12.0f, 2.0f, 8.0f);
        g.fillRect(tickX, centre + 4.0f, 2.0f, 8.0f);
    }
}
