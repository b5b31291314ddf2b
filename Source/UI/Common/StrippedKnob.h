#pragma once

#include "TD_core/DeferredImageResampler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The look of a film-strip knob: draws the frame that matches the slider's position.
class StrippedKnobLf : public juce::LookAndFeel_V3
{
public:
    explicit StrippedKnobLf(juce::Array<juce::Image> knobFrames = {});
    ~StrippedKnobLf() override;

    // The frame shown at a position (0 to 1) of a strip of numFrames frames: truncated towards zero,
    // so the last frame shows only at the exact maximum.
    static int frameIndexFor(int numFrames, double sliderPosProportional) noexcept;

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    juce::Array<juce::Image> frames;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StrippedKnobLf)
};

// A rotary knob drawn from a photographed film strip: one square frame per position, stacked from
// the minimum (top) to the maximum (bottom). Each knob resamples its frames to its own size off the
// message thread. Range, value and parameter attachment are left to the owner.
class StrippedKnob : public juce::Slider
{
public:
    enum class Style
    {
        midOn = 0,
        stripeBigOn = 1, // no strip is embedded for it: a knob with no frames
        midOnAlt = 2,
        midOnBipolar = 3,
        big = 4,
    };

    struct StripInfo
    {
        const char* fileName;
        int frameHeight;
    };

    // The strip file and frame height of each style.
    static StripInfo stripFor(Style style) noexcept;

    class KnobImageResampler : public TarnelDigital::ImageResampler::DeferredImageResampler
    {
    public:
        explicit KnobImageResampler(juce::Component& knob);
        ~KnobImageResampler() override;
    };

    explicit StrippedKnob(Style style);
    ~StrippedKnob() override;

    KnobImageResampler* getImageResampler() const noexcept { return imageResampler.get(); }
    StrippedKnobLf* getKnobLookAndFeel() const noexcept { return lookAndFeel.get(); }

private:
    std::unique_ptr<StrippedKnobLf> lookAndFeel;
    std::unique_ptr<KnobImageResampler> imageResampler;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StrippedKnob)
};
