#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of the gain sliders: no track, and a thumb drawn from a picture rendered in three
// brightnesses (normal, hovered, pressed). The thumb radius is 9, so the thumb centre travels from
// x = 9 to x = width - 9.
class SliderKnobLF : public juce::LookAndFeel_V3
{
public:
    enum ThumbImage
    {
        normalThumb = 0,
        pressedThumb = 2,
        hoveredThumb = 5,
    };

    static constexpr int thumbRadius = 9;
    static constexpr int renderWidth = 96;
    static constexpr int renderHeight = 102;
    static constexpr float hoverBrightness = 0.1f;
    static constexpr float pressedBrightness = 0.18f;

    SliderKnobLF();
    ~SliderKnobLF() override;

    // Fills thumbImages from the embedded "Slider_top.svg": normal, hovered (+0.1) and pressed (+0.18).
    void loadThumbImages();

    // Renders the drawable into a 96 x 102 image, centred in (27, 12, 42, 78), and raises the
    // brightness of every visible pixel by the increase (limited to 1).
    static juce::Image renderSvgWithBrightness(juce::Drawable& drawable, float brightnessIncrease);

    // Where a thumb at that position is drawn, for a slider of that height and width.
    static juce::Rectangle<float> thumbArea(float position, int width, int height) noexcept;

    void drawLinearSliderBackground(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                    juce::Slider&) override;
    void drawLinearSliderThumb(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                               juce::Slider&) override;
    int getSliderThumbRadius(juce::Slider&) override;

    // Which entry of thumbImages a thumb shows (thumb 0 the single thumb, 1 the minimum, 2 the
    // maximum): pressed while dragged, hovered under the mouse (for a two-value slider only the thumb
    // nearer the mouse), else normal.
    static int thumbImageEntry(juce::Slider& slider, int thumb);

    // Of a two-value slider's thumbs at minimumX and maximumX, the one nearer the mouse: 1 (the
    // minimum) unless it is farther away than 2 (the maximum).
    static int thumbNearestTo(float mouseX, float minimumX, float maximumX) noexcept;

    // Entries 0, 1, 3 and 4 the normal thumb, 2 the pressed one, 5 the hovered one.
    juce::Array<juce::Image> thumbImages;

private:
    void drawThumb(juce::Graphics& g, int entry, float position, int width, int height);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SliderKnobLF)
};
