/*
 * Shows a still caption while inactive and an animated glow while active. The constructor parses
 * the frames once as vector trees; paint turns them into bitmaps through renderFrames when the
 * scale differs from the last one used. While active, the timer moves frameIndex and repaints, and
 * both still images are hidden so that only paint draws. A press just runs onClick, so the active
 * state changes through setActive alone.
 */
#include "UI/Header/AuditionLabel.h"

#include "Common/EmbeddedResources.h"
#include "UI/Common/PanelArt.h"

#include <cmath>

AuditionLabel::AuditionLabel()
{
    offImage = VARO::PanelArt::svg("Audition_mode_off.svg");
    hoverImage = VARO::PanelArt::svg("Audition_mode_hover.svg");
    jassert(offImage != nullptr && hoverImage != nullptr);
    for (auto* image : {offImage.get(), hoverImage.get()})
    {
        image->setInterceptsMouseClicks(false, false);
        addChildComponent(*image);
    }
    offImage->setVisible(true);

    for (int i = 0; i < numFrames; ++i)
    {
        const auto resource =
            VARO::EmbeddedResources::get("audition_mode_glow=frame_" + juce::String(i + 1) + ".svg");
        // A frame without a resource keeps its empty tree; renderFrames then leaves its bitmap
        // null and paint draws nothing for it.
        if (resource.data != nullptr && resource.size > 0)
            frames[static_cast<size_t>(i)] =
                zr::SvgRender::RenderTree::parse(resource.data, static_cast<size_t>(resource.size));
    }
}

AuditionLabel::~AuditionLabel()
{
    stopTimer();
}

void AuditionLabel::setActive(bool shouldBeActive)
{
    if (shouldBeActive == active)
        return;
    active = shouldBeActive;
    updateImages();
    if (active)
    {
        // Every activation starts at index 7 of 0 to 13, about the middle of the glow, and moves
        // upwards.
        frameIndex = 7;
        ascending = true;
        startTimer(frameIntervalMs);
    }
    else
    {
        stopTimer();
    }
    repaint();
}

void AuditionLabel::updateImages()
{
    offImage->setVisible(!active && !hovered);
    hoverImage->setVisible(!active && hovered);
}

void AuditionLabel::resized()
{
    offImage->setBounds(getLocalBounds());
    hoverImage->setBounds(getLocalBounds());
}

void AuditionLabel::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    updateImages();
}

void AuditionLabel::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    updateImages();
}

void AuditionLabel::mouseDown(const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void AuditionLabel::timerCallback()
{
    if (ascending)
    {
        // The test sees the index before the increment: at 12 it turns the direction round and the
        // index becomes 13. Going down, 1 becomes 0 and the direction turns again. Both end frames
        // therefore show for one tick per sweep, and a full cycle takes 26 ticks, or 2158 ms at 83
        // ms each.
        if (frameIndex++ >= numFrames - 2)
            ascending = false;
    }
    else if (frameIndex-- <= 1)
    {
        ascending = true;
    }
    repaint();
}

void AuditionLabel::renderFrames(float scale)
{
    const auto targetWidth = static_cast<int>(std::ceil(static_cast<float>(getWidth()) * scale));
    const auto targetHeight = static_cast<int>(std::ceil(static_cast<float>(getHeight()) * scale));
    for (size_t i = 0; i < frames.size(); ++i)
    {
        // Dropping the old bitmap first means a skipped frame cannot linger at an earlier scale.
        frameImages[i] = {};
        if (!frames[i].hasTree() || targetWidth <= 0 || targetHeight <= 0)
            continue;
        const auto size = frames[i].getSize();
        const auto aspect = static_cast<float>(size.x / size.y);
        // The frame is fitted whole inside the target. A 130 x 40 label at scale 2 has a 260 x 80
        // target, ratio 3.25: a frame of aspect 2 is limited by height and becomes 160 x 80, one
        // of aspect 4 by width and becomes 260 x 65.
        const auto fitHeight = static_cast<float>(targetWidth) / static_cast<float>(targetHeight) > aspect;
        const zr_svg_fit_mode fit{fitHeight ? zr_svg_fit_height : zr_svg_fit_width,
                                  static_cast<float>(fitHeight ? targetHeight : targetWidth)};
        const auto fittedWidth =
            fitHeight ? aspect * static_cast<float>(targetHeight) : static_cast<float>(targetWidth);
        const auto fittedHeight =
            fitHeight ? static_cast<float>(targetHeight) : static_cast<float>(targetWidth) / aspect;
        frameImages[i] = zr::SvgRender::renderTree(frames[i].getTree(), fit, juce::Colours::transparentBlack,
                                                   {0, 0, juce::jmax(1, juce::roundToInt(fittedWidth)),
                                                    juce::jmax(1, juce::roundToInt(fittedHeight))});
    }
    renderScale = scale;
}

void AuditionLabel::paint(juce::Graphics& g)
{
    if (!active)
        return;

    const auto centre = getScreenBounds().getCentre();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(centre);
    const auto displayScale = display != nullptr ? static_cast<float>(display->scale) : 1.0f;
    const auto scale = displayScale * juce::Component::getApproximateScaleFactorForComponent(this) * 2.0f;
    // renderScale starts at 0, so the first active paint renders the frames; later paints reuse
    // them while the scale stays the same.
    if (scale != renderScale)
        renderFrames(scale);

    const auto& image = frameImages[static_cast<size_t>(juce::jlimit(0, numFrames - 1, frameIndex))];
    if (!image.isValid() || scale <= 0.0f)
        return;

    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    // Dividing by the scale brings the bitmap back to component units, so 520 pixels at scale 4
    // count as 130. The placement then centres it and keeps its proportions.
    const juce::Rectangle<float> source(static_cast<float>(image.getWidth()) / scale,
                                        static_cast<float>(image.getHeight()) / scale);
    const auto fitted = juce::RectanglePlacement(juce::RectanglePlacement::centred)
                            .appliedTo(source, getLocalBounds().toFloat());
    g.drawImage(image, fitted);
}
