/*
 * Turns SVG data into child components and lets a button switch between them. StaticImageComponent
 * parses its data once and hands the tree to a drawing child. ButtonComponent keeps one such child
 * per look. Mouse, toggle, enablement and visibility callbacks, the flash timer and the
 * hover-image builders end in updateShownImage, which asks chooseImage for a child and changes
 * visibility only. An image has to go through addImage before it can be chosen, since that is what
 * makes it a child of the button.
 */
#include "halcyra_ui/SVGComponents.h"

namespace Halcyra::SVGComponents
{
// A negative size is stored as 0; cast to std::size_t unclamped, -1 would become a huge length.
StaticImageComponent::StaticImageComponent(const void* svgData, int svgSize)
    : data(svgData)
    , dataSize(juce::jmax(0, svgSize))
{
    setOpaque(false);

    auto tree = zr::SvgRender::RenderTree::parse(data, static_cast<std::size_t>(dataSize));
    if (tree.hasTree())
    {
        drawn = std::make_unique<zr::SVGComponent>(
            std::move(tree), zr::SvgRender::contentKey(data, static_cast<std::size_t>(dataSize)));
        addAndMakeVisible(*drawn);
    }
}

StaticImageComponent::StaticImageComponent(const StaticImageComponent& other)
    : StaticImageComponent(other.data, other.dataSize)
{
}

StaticImageComponent::~StaticImageComponent() = default;

// The drawing child renders from its own resized, so it is given bounds only once there is an area
// to fill.
void StaticImageComponent::resized()
{
    if (getWidth() >= 1 && getHeight() >= 1 && drawn != nullptr)
        drawn->setBounds(getLocalBounds());
}

ButtonComponent::ButtonComponent(const juce::String& name, const void* offData, int offSize,
                                 const void* onData, int onSize)
    : juce::Button(name)
    , offImage(offData, offSize)
    , onImage(onData, onSize)
{
    setOpaque(false);
    addImage(offImage);
    addImage(onImage);
    updateShownImage();
}

// The delegated constructor has already shown the off or on image; the hover images are then
// parsed from the same data and join hidden.
ButtonComponent::ButtonComponent(const ButtonComponent& other)
    : ButtonComponent(other.getName(), other.offImage.getData(), other.offImage.getDataSize(),
                      other.onImage.getData(), other.onImage.getDataSize())
{
    if (other.hoverImage != nullptr)
    {
        hoverImage = std::make_unique<StaticImageComponent>(*other.hoverImage);
        addImage(*hoverImage);
    }
    if (other.onHoverImage != nullptr)
    {
        onHoverImage = std::make_unique<StaticImageComponent>(*other.onHoverImage);
        addImage(*onHoverImage);
    }
}

ButtonComponent::~ButtonComponent()
{
    // The timer stops first, so no tick can choose among images that are being destroyed.
    stopTimer();
    shownImage = nullptr;
    onHoverImage.reset();
    hoverImage.reset();
}

void ButtonComponent::addImage(StaticImageComponent& image)
{
    // Without this the image would take the mouse events, and the button under it would see
    // neither hover nor clicks.
    image.setInterceptsMouseClicks(false, false);
    addChildComponent(image);
    // An image added after layout gets its bounds here, because resized runs again only when the
    // button's size changes.
    if (getWidth() > 0 && getHeight() > 0)
        image.setBounds(getLocalBounds());
}

// Works on a copy, so this button stays as it is. Chained calls add up, because the copy
// constructor carries both hover images over, at the price of parsing every image again.
ButtonComponent ButtonComponent::withHoverImage(const void* svgData, int svgSize) const
{
    ButtonComponent copy(*this);
    if (copy.hoverImage != nullptr)
        copy.removeChildComponent(copy.hoverImage.get());
    // shownImage may point at the image replaced on the next line, so it is cleared before that
    // image is deleted.
    copy.shownImage = nullptr;
    copy.hoverImage = std::make_unique<StaticImageComponent>(svgData, svgSize);
    copy.addImage(*copy.hoverImage);
    copy.updateShownImage();
    return copy;
}

ButtonComponent ButtonComponent::withOnHoverImage(const void* svgData, int svgSize) const
{
    ButtonComponent copy(*this);
    if (copy.onHoverImage != nullptr)
        copy.removeChildComponent(copy.onHoverImage.get());
    copy.shownImage = nullptr;
    copy.onHoverImage = std::make_unique<StaticImageComponent>(svgData, svgSize);
    copy.addImage(*copy.onHoverImage);
    copy.updateShownImage();
    return copy;
}

// Odd counter values show the on image, even ones the off image. With count 3 the sequence is on
// (3), off (2), on (1), then the state's image at the third tick. With count 4 it begins with off.
// A count of 0 or less shows the state's image at once, and the first tick stops the timer.
void ButtonComponent::flash(int count, int periodMs)
{
    flashCounter = count;
    startTimer(periodMs);
    updateShownImage();
}

void ButtonComponent::timerCallback()
{
    const int before = flashCounter--;
    if (before <= 1)
    {
        stopTimer();
        flashCounter = 0;
    }
    updateShownImage();
    repaint();
}

// Order of precedence: a running flash, then the disabled look, then hover, then the plain toggle
// image. A disabled button thus never shows a hover image, and a missing hover image falls through
// to the plain one, so the result is never null.
StaticImageComponent* ButtonComponent::chooseImage() noexcept
{
    const bool on = getToggleState();
    if (flashCounter > 0)
        return (flashCounter % 2 == 1) ? &onImage : &offImage;
    if (!isEnabled())
        return on ? &onImage : &offImage;
    if (isOver())
    {
        if (on && onHoverImage != nullptr)
            return onHoverImage.get();
        if (!on && hoverImage != nullptr)
            return hoverImage.get();
    }
    return on ? &onImage : &offImage;
}

void ButtonComponent::updateShownImage()
{
    auto* chosen = chooseImage();
    // Exactly one image is visible afterwards, whatever was shown before.
    for (auto* image : {&offImage, &onImage, hoverImage.get(), onHoverImage.get()})
        if (image != nullptr && image != chosen && image->isVisible())
            image->setVisible(false);
    if (!chosen->isVisible())
        chosen->setVisible(true);
    shownImage = chosen;
}

void ButtonComponent::paintButton(juce::Graphics&, bool, bool)
{
    // The images are children and draw themselves; the one shown was picked when the state changed.
}

void ButtonComponent::buttonStateChanged()
{
    updateShownImage();
}

void ButtonComponent::enablementChanged()
{
    // The base class runs first because it refreshes the button state that chooseImage reads
    // through isOver.
    juce::Button::enablementChanged();
    updateShownImage();
}

void ButtonComponent::parentHierarchyChanged()
{
    juce::Button::parentHierarchyChanged();
    updateShownImage();
}

void ButtonComponent::visibilityChanged()
{
    juce::Button::visibilityChanged();
    if (isVisible())
        updateShownImage();
}

void ButtonComponent::resized()
{
    // Hidden images are sized too, so switching to one later needs no layout.
    if (getWidth() > 0 && getHeight() > 0)
        for (auto* child : getChildren())
            child->setBounds(getLocalBounds());
}
} // namespace Halcyra::SVGComponents
