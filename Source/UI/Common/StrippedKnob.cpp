/*
 * Shows a rotary slider as one frame of a film strip. The knob's constructor gives the same
 * frames, in the same order, to its look-and-feel and its resampler, so one index means the same
 * position in both. When painting, the look-and-feel draws through the knob's resampler if there
 * is one; any other slider using this look gets the frame scaled directly.
 */
#include "UI/Common/StrippedKnob.h"

#include "UI/Common/ImageUtils.h"
#include "UI/Common/KnobStrips.h"

#include <cmath>

StrippedKnobLf::StrippedKnobLf(juce::Array<juce::Image> knobFrames)
    : frames(std::move(knobFrames))
{
}

StrippedKnobLf::~StrippedKnobLf() = default;

int StrippedKnobLf::frameIndexFor(int numFrames, double sliderPosProportional) noexcept
{
    // With 101 frames, 0.5 gives 50 and 0.999 gives 99. With no frames the result is 0, or -1 at
    // the maximum, so the index needs a range check before it is used on the array.
    return static_cast<int>(static_cast<double>(numFrames - 1) * sliderPosProportional);
}

void StrippedKnobLf::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                      float sliderPosProportional, float, float, juce::Slider& slider)
{
    const auto index = frameIndexFor(frames.size(), static_cast<double>(sliderPosProportional));

    if (auto* knob = dynamic_cast<StrippedKnob*>(&slider))
        if (auto* resampler = knob->getImageResampler())
        {
            resampler->drawImage(g, index);
            return;
        }

    if (index < 0 || index >= frames.size() || !frames.getReference(index).isValid())
        return;
    if (g.getClipBounds().isEmpty())
        return;
    g.drawImage(frames.getReference(index), juce::Rectangle<int>(x, y, width, height).toFloat());
}

//==============================================================================
StrippedKnob::StripInfo StrippedKnob::stripFor(Style style) noexcept
{
    using namespace VARO::KnobStrips;
    switch (style)
    {
        case Style::midOn:
        case Style::midOnAlt:
            return {midOn.fileName, midOn.frameSize};
        case Style::stripeBigOn:
            return {"Stripe_knob_big_on.png", 400};
        case Style::midOnBipolar:
            return {midOnBipolar.fileName, midOnBipolar.frameSize};
        case Style::big:
            return {big.fileName, big.frameSize};
    }
    return {"", 0};
}

StrippedKnob::KnobImageResampler::KnobImageResampler(juce::Component& knob)
    : DeferredImageResampler(knob, juce::Image())
{
}

StrippedKnob::KnobImageResampler::~KnobImageResampler() = default;

StrippedKnob::StrippedKnob(Style style)
    : juce::Slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox)
{
    const auto strip = stripFor(style);
    auto frames = ImageUtils::loadStrippedResourceCached(strip.fileName, strip.frameHeight);

    setLookAndFeel(nullptr);
    lookAndFeel = std::make_unique<StrippedKnobLf>(frames);
    // The slider does not own its look-and-feel; the member pointer keeps it alive.
    setLookAndFeel(lookAndFeel.get());

    imageResampler = std::make_unique<KnobImageResampler>(*this);
    for (const auto& frame : frames)
        imageResampler->sourceImages.add(new juce::Image(frame));

    setNumDecimalPlacesToDisplay(2);
    setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
}

StrippedKnob::~StrippedKnob()
{
    // The resampler was built on this component, so it goes first. The look-and-feel is detached
    // before it is deleted, because the Slider base outlives the members and must not keep a
    // pointer to a deleted object.
    imageResampler.reset();
    setLookAndFeel(nullptr);
    lookAndFeel.reset();
}
