#pragma once

#include "halcyra_ui/SVGComponents.h"
#include "svg_render/SvgRender.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

// The caption of the audition switch: a static image while audition mode is off (brighter under
// the mouse), a glow of 14 frames running back and forth while it is on. The frames are rendered
// at twice the screen's density when first needed and again only when that density changes.
class AuditionLabel : public juce::Component, private juce::Timer
{
public:
    AuditionLabel();
    ~AuditionLabel() override;

    void setActive(bool shouldBeActive);
    bool isActive() const noexcept { return active; }
    int getFrameIndex() const noexcept { return frameIndex; }

    std::function<void()> onClick;

    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;

    const juce::Component& getOffImage() const noexcept { return *offImage; }
    const juce::Component& getHoverImage() const noexcept { return *hoverImage; }

    static constexpr int numFrames = 14;
    static constexpr int frameIntervalMs = 83;

private:
    void timerCallback() override;
    void updateImages();
    void renderFrames(float scale);

    std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> offImage, hoverImage;
    bool hovered = false;
    std::array<zr::SvgRender::RenderTree, numFrames> frames;
    std::array<juce::Image, numFrames> frameImages;
    float renderScale = 0.0f;
    int frameIndex = 0;
    bool ascending = true;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AuditionLabel)
};
