/*
 * Stacks the slot's images and keeps at most one visible, chosen from flags that the setters
 * change. The images start hidden and the constructor picks none, so nothing shows until a flag
 * changes or updateVisibleState is called. Mouse releases go out through the callbacks, while
 * blinking changes the alpha of the whole component and so leaves the choice of image alone.
 */
#include "UI/Pentagram/SlotComponent.h"

SlotComponent::SlotComponent(
    int slotIndexToUse,
    std::array<std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent>, numImages> imagesToUse)
    : slotIndex(slotIndexToUse)
    , images(std::move(imagesToUse))
{
    for (auto& image : images)
        if (image != nullptr)
        {
            image->setInterceptsMouseClicks(false, false);
            addChildComponent(*image);
        }
}

SlotComponent::~SlotComponent()
{
    stopTimer();
}

int SlotComponent::getShownImage() const
{
    for (int i = 0; i < numImages; ++i)
        if (images[static_cast<size_t>(i)] != nullptr && images[static_cast<size_t>(i)]->isVisible())
            return i;
    return -1;
}

void SlotComponent::updateVisibleState()
{
    for (auto& image : images)
        if (image != nullptr)
            image->setVisible(false);

    Image shown;
    // Without an IR the active and audition flags have no effect. With one, audition mode gives
    // the selected slot its own image whether active or not: selected and inactive shows
    // irOffSelected, then auditionImage once audition is on.
    if (!hasIr)
        shown = selected ? noIrSelected : noIr;
    else if (auditionMode)
        shown = selected ? auditionImage : (active ? irOn : irOff);
    else if (selected)
        shown = active ? irOnSelected : irOffSelected;
    else
        shown = active ? irOn : irOff;

    if (auto& image = images[static_cast<size_t>(shown)])
        image->setVisible(true);
}

#define VARO_SLOT_FLAG_SETTER(name, member)                                                                  \
    void SlotComponent::name(bool value)                                                                     \
    {                                                                                                        \
        if (member == value)                                                                                 \
            return;                                                                                          \
        member = value;                                                                                      \
        updateVisibleState();                                                                                \
    }
VARO_SLOT_FLAG_SETTER(setHasIr, hasIr)
VARO_SLOT_FLAG_SETTER(setSelected, selected)
VARO_SLOT_FLAG_SETTER(setActive, active)
VARO_SLOT_FLAG_SETTER(setAuditionMode, auditionMode)
#undef VARO_SLOT_FLAG_SETTER

void SlotComponent::mouseUp(const juce::MouseEvent& e)
{
    for (juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (!c->isEnabled())
            return;

    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
    {
        if (onPopupMenu)
            onPopupMenu(e);
        return;
    }

    // The first release of a double click has already run onClick, so the owner gets onClick and
    // then onDoubleClick.
    if (e.getNumberOfClicks() >= 2)
    {
        if (onDoubleClick)
            onDoubleClick();
    }
    else if (onClick)
        onClick();
}

void SlotComponent::resized()
{
    for (auto& image : images)
        if (image != nullptr)
            image->setBounds(getLocalBounds());
}

void SlotComponent::setAlphaIfChanged(float alpha)
{
    if (getAlpha() != alpha)
        setAlpha(alpha);
}

void SlotComponent::blink()
{
    // Six ticks, 100 ms apart, alternate alpha 0 and 1, which gives three dark phases; the seventh
    // stops the timer. A call during a blink starts the count again from full alpha.
    blinkCount = 6;
    blinkPhase = true;
    setAlphaIfChanged(1.0f);
    startTimer(100);
}

void SlotComponent::timerCallback()
{
    if (blinkCount >= 1)
    {
        setAlphaIfChanged(blinkPhase ? 0.0f : 1.0f);
        blinkPhase = !blinkPhase;
        --blinkCount;
        return;
    }
    stopTimer();
    setAlphaIfChanged(1.0f);
}
