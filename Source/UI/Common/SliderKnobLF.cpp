/*
 * Draws slider thumbs from one SVG that is rendered in advance at three brightnesses.
 * loadThumbImages() has to run before a thumb can appear; with an empty thumbImages, drawing does
 * nothing. At each paint the slider's style decides which thumbs are drawn, the mouse state picks
 * an entry of thumbImages for each, and thumbArea() places the picture around the thumb's
 * position.
 */
#include "UI/Common/SliderKnobLF.h"

#include "Common/EmbeddedResources.h"

#include <cmath>

SliderKnobLF::SliderKnobLF() = default;

SliderKnobLF::~SliderKnobLF() = default;

void SliderKnobLF::loadThumbImages()
{
    thumbImages.clear();
    const auto resource = VARO::EmbeddedResources::get("Slider_top.svg");
    std::unique_ptr<juce::Drawable> drawable;
    if (resource.data != nullptr && resource.size > 0)
        drawable = juce::Drawable::createFromImageData(resource.data, static_cast<size_t>(resource.size));
    if (drawable == nullptr)
        return;

    const auto normal = renderSvgWithBrightness(*drawable, 0.0f);
    const auto hover = renderSvgWithBrightness(*drawable, hoverBrightness);
    const auto pressed = renderSvgWithBrightness(*drawable, pressedBrightness);
    // The order must match the indices thumbImageEntry() returns: 2 pressed, 5 hovered, and 0, 3
    // or 4 for thumbs 0, 1 and 2 at rest. The normal entries share one pixel buffer, since copying
    // a juce::Image copies a reference.
    thumbImages.addArray({normal, normal, pressed, normal, normal, hover});
}

juce::Image SliderKnobLF::renderSvgWithBrightness(juce::Drawable& drawable, float brightnessIncrease)
{
    juce::Image image(juce::Image::ARGB, renderWidth, renderHeight, true, juce::SoftwareImageType());
    {
        // The inner scope destroys the Graphics object, finishing the drawing before the pixels
        // are read back below.
        juce::Graphics g(image);
        drawable.drawWithin(g, {27.0f, 12.0f, 42.0f, 78.0f}, juce::RectanglePlacement::centred, 1.0f);
    }

    if (brightnessIncrease > 0.0f)
    {
        juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
            {
                const auto colour = data.getPixelColour(x, y);
                if (colour.getAlpha() == 0)
                    continue;
                // Hue, saturation and alpha are kept. A brightness of 0.95 raised by 0.18 would be
                // 1.13 and is limited to 1.
                const auto brightness = std::min(1.0f, colour.getBrightness() + brightnessIncrease);
                data.setPixelColour(
                    x, y,
                    juce::Colour(colour.getHue(), colour.getSaturation(), brightness, colour.getAlpha()));
            }
    }
    return image;
}

juce::Rectangle<float> SliderKnobLF::thumbArea(float position, int width, int height) noexcept
{
    const auto w = static_cast<float>(std::min(width, 32));
    const auto h = static_cast<float>(std::min(height, 34));
    // The size is capped at 32 x 34, and the picture sits one pixel left of and one below centre.
    // Position 50 in a 200 x 40 slider gives x = 50 - 16 - 1 = 33 and y = 20 - 17 + 1 = 4.
    return {position - w / 2.0f - 1.0f, static_cast<float>(height) / 2.0f - h / 2.0f + 1.0f, w, h};
}

void SliderKnobLF::drawLinearSliderBackground(juce::Graphics&, int, int, int, int, float, float, float,
                                              juce::Slider::SliderStyle, juce::Slider&)
{
}

int SliderKnobLF::getSliderThumbRadius(juce::Slider&)
{
    return thumbRadius;
}

int SliderKnobLF::thumbNearestTo(float mouseX, float minimumX, float maximumX) noexcept
{
    // With thumbs at 20 and 80 and the mouse at 60 the distances are 39.9 and 19.9, so the result
    // is 2.
    const auto toMinimum = std::abs(minimumX + 0.1f - mouseX);
    const auto toMaximum = std::abs(maximumX - 0.1f - mouseX);
    return toMinimum > toMaximum ? 2 : 1;
}

int SliderKnobLF::thumbImageEntry(juce::Slider& slider, int thumb)
{
    // Tested before hovering, because isMouseOverOrDragging() is also true during a drag and would
    // hide the pressed picture.
    if (slider.isMouseButtonDown() && slider.getThumbBeingDragged() == thumb)
        return pressedThumb;

    if (slider.isMouseOverOrDragging())
    {
        if (slider.getSliderStyle() != juce::Slider::TwoValueHorizontal)
            return hoveredThumb;

        // Painting receives no mouse position, so it is read in screen coordinates and converted
        // to the slider's own, the space getPositionOfValue() uses.
        const auto mouseX =
            slider
                .getLocalPoint(nullptr, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition())
                .x;
        const auto nearest =
            thumbNearestTo(mouseX, static_cast<float>(slider.getPositionOfValue(slider.getMinValue())),
                           static_cast<float>(slider.getPositionOfValue(slider.getMaxValue())));
        if (thumb == nearest)
            return hoveredThumb;
    }

    return thumb == 2 ? 4 : (thumb == 1 ? 3 : normalThumb);
}

void SliderKnobLF::drawThumb(juce::Graphics& g, int entry, float position, int width, int height)
{
    if (entry >= thumbImages.size() || !thumbImages.getReference(entry).isValid() ||
        g.getClipBounds().isEmpty())
        return;
    g.drawImage(thumbImages.getReference(entry), thumbArea(position, width, height));
}

void SliderKnobLF::drawLinearSliderThumb(juce::Graphics& g, int, int, int width, int height, float sliderPos,
                                         float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                         juce::Slider& slider)
{
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    switch (slider.getSliderStyle())
    {
        case juce::Slider::TwoValueHorizontal:
            drawThumb(g, thumbImageEntry(slider, 1), minSliderPos, width, height);
            // Drawn second, so the maximum thumb lies on top where the two overlap.
            drawThumb(g, thumbImageEntry(slider, 2), maxSliderPos, width, height);
            break;
        case juce::Slider::LinearHorizontal:
            drawThumb(g, thumbImageEntry(slider, 0), sliderPos, width, height);
            break;
        default:
            break;
    }
}
