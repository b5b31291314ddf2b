#pragma once

#include "svg_render/SVGComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Halcyra::SVGComponents
{
// An image drawn from SVG data, filling its bounds (fitted with its proportions kept, centred). The
// data is not copied and must outlive the component (embedded resources do). Data that does not parse
// leaves the component empty: it draws nothing.
class StaticImageComponent : public juce::Component
{
public:
    StaticImageComponent(const void* svgData, int svgSize);
    // A new image over the same data, parsed again, with a drawn child of its own.
    StaticImageComponent(const StaticImageComponent& other);
    ~StaticImageComponent() override;

    void resized() override;

    // The child that draws the SVG, or null when the data did not parse.
    zr::SVGComponent* getDrawnChild() const noexcept { return drawn.get(); }
    const void* getData() const noexcept { return data; }
    int getDataSize() const noexcept { return dataSize; }

private:
    std::unique_ptr<zr::SVGComponent> drawn;
    const void* data = nullptr;
    int dataSize = 0;

    StaticImageComponent& operator=(const StaticImageComponent&) = delete;
};

// A button whose look is a set of SVG images chosen by its state: off, on, hover over either (when
// given) and a timed flash. The images are children; the one to show is picked whenever the state
// changes, so painting never changes children.
class ButtonComponent : public juce::Button, private juce::Timer
{
public:
    ButtonComponent(const juce::String& name, const void* offData, int offSize, const void* onData,
                    int onSize);
    // The same name and images (parsed again); state, callbacks, tooltip and listeners start fresh.
    ButtonComponent(const ButtonComponent& other);
    ~ButtonComponent() override;

    // A copy that also shows this image while the mouse is over it in the off (on) state.
    ButtonComponent withHoverImage(const void* svgData, int svgSize) const;
    ButtonComponent withOnHoverImage(const void* svgData, int svgSize) const;

    // Shows the on and off images in turn, count periods of periodMs, ending on the state's image.
    void flash(int count, int periodMs);
    bool isFlashing() const noexcept { return isTimerRunning(); }

    // The image child that is visible now (null before the button was first shown or updated).
    const StaticImageComponent* getShownImage() const noexcept { return shownImage; }
    const StaticImageComponent& getOffImage() const noexcept { return offImage; }
    const StaticImageComponent& getOnImage() const noexcept { return onImage; }
    const StaticImageComponent* getHoverImage() const noexcept { return hoverImage.get(); }
    const StaticImageComponent* getOnHoverImage() const noexcept { return onHoverImage.get(); }

protected:
    void visibilityChanged() override;
    void resized() override;
    void paintButton(juce::Graphics&, bool shouldDrawButtonAsHighlighted,
                     bool shouldDrawButtonAsDown) override;
    void buttonStateChanged() override;
    void enablementChanged() override;
    void parentHierarchyChanged() override;

private:
    StaticImageComponent offImage;
    StaticImageComponent onImage;
    std::unique_ptr<StaticImageComponent> hoverImage;
    std::unique_ptr<StaticImageComponent> onHoverImage;
    int flashCounter = 0;
    StaticImageComponent* shownImage = nullptr;

    void timerCallback() override;
    void addImage(StaticImageComponent& image);
    StaticImageComponent* chooseImage() noexcept;
    void updateShownImage();

    ButtonComponent& operator=(const ButtonComponent&) = delete;
};
} // namespace Halcyra::SVGComponents
