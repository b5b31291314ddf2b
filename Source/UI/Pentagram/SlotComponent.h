#pragma once

#include "halcyra_ui/SVGComponents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

// The button of one IR slot on a corner of the pentagon. Shows one of seven images from four flags
// its owner keeps current, reports clicks, double clicks and popup-menu clicks, and can blink to draw
// the eye. Knows nothing of the application state. Message thread only.
class SlotComponent : public juce::Component, private juce::Timer
{
public:
    enum Image
    {
        noIr,
        noIrSelected,
        irOn,
        irOnSelected,
        irOff,
        irOffSelected,
        auditionImage,
        numImages
    };

    // The images in the order of Image; a missing one is simply not drawn.
    SlotComponent(
        int slotIndex,
        std::array<std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent>, numImages> images);
    ~SlotComponent() override;

    void updateVisibleState();
    void setHasIr(bool value);
    void setSelected(bool value);
    void setActive(bool value);
    void setAuditionMode(bool value);
    void blink();

    void mouseUp(const juce::MouseEvent& e) override;
    void resized() override;

    // The image shown now (Image), or -1.
    int getShownImage() const;
    bool isBlinking() const { return isTimerRunning(); }
    int getSlotIndex() const noexcept { return slotIndex; }

    std::function<void()> onClick, onDoubleClick;
    std::function<void(const juce::MouseEvent&)> onPopupMenu;

private:
    void timerCallback() override;
    void setAlphaIfChanged(float alpha);

    int slotIndex;
    bool hasIr = false, selected = false, active = true, auditionMode = false;
    std::array<std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent>, numImages> images;
    int blinkCount = 0;
    bool blinkPhase = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SlotComponent)
};
