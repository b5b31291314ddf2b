/*
 * Paints a label whose colour follows the mouse and passes enter, exit, press and release on to
 * linkedComponent, with positions converted to that component's coordinates. The hovered flag
 * picks the colour in paint; setHovered is where this code changes it, and it does not call
 * onHoverChanged, so a press drops the hover colour without telling the owner.
 */
#include "UI/Common/HoverableLabel.h"

HoverableLabel::~HoverableLabel() = default;

void HoverableLabel::setHovered(bool shouldBeHovered)
{
    hovered = shouldBeHovered;
    repaint();
}

void HoverableLabel::mouseEnter(const juce::MouseEvent& event)
{
    if (linkedComponent != nullptr)
        linkedComponent->mouseEnter(event.getEventRelativeTo(linkedComponent));
    setHovered(true);
    if (onHoverChanged)
        onHoverChanged(true);
}

void HoverableLabel::mouseExit(const juce::MouseEvent& event)
{
    if (linkedComponent != nullptr)
        linkedComponent->mouseExit(event.getEventRelativeTo(linkedComponent));
    setHovered(false);
    if (onHoverChanged)
        onHoverChanged(false);
}

void HoverableLabel::mouseDown(const juce::MouseEvent& event)
{
    // With a handler set, a secondary press ends here: the linked component sees nothing, and the
    // hover colour stays until mouseUp clears it.
    if (event.mods.isPopupMenu() && onPopupMenuClick)
    {
        onPopupMenuClick(event);
        return;
    }

    // An event that began on the linked component itself is not sent back to it.
    if (linkedComponent != nullptr && linkedComponent != event.eventComponent)
    {
        linkedComponent->mouseDown(event.getEventRelativeTo(linkedComponent));
        // A button that fires on press is clicked here, others in mouseUp, so one press and
        // release give one click.
        if (auto* button = dynamic_cast<juce::Button*>(linkedComponent);
            button != nullptr && button->getTriggeredOnMouseDown())
            button->triggerClick();
    }

    setHovered(false);
}

void HoverableLabel::mouseUp(const juce::MouseEvent& event)
{
    juce::Label::mouseUp(event);

    if (event.mods.isPopupMenu())
    {
        setHovered(false);
        return;
    }

    if (linkedComponent != nullptr && linkedComponent != event.eventComponent)
    {
        linkedComponent->mouseUp(event.getEventRelativeTo(linkedComponent));
        if (auto* button = dynamic_cast<juce::Button*>(linkedComponent);
            button != nullptr && !button->getTriggeredOnMouseDown())
            button->triggerClick();
    }

    setHovered(false);
}

void HoverableLabel::paint(juce::Graphics& g)
{
    auto& lookAndFeel = getLookAndFeel();
    const auto opacity = isEnabled() ? 1.0f : 0.5f;
    const auto base = hovered ? hoverColour : findColour(juce::Label::textColourId);
    // Disabled text gets half its alpha: 255 becomes 128.
    const auto alpha = juce::jmin(255, juce::roundToInt(base.getAlpha() * opacity));

    const auto font = lookAndFeel.getLabelFont(*this);
    const auto area = lookAndFeel.getLabelBorderSize(*this).subtractedFrom(getLocalBounds());

    g.setColour(base.withAlpha(static_cast<juce::uint8>(alpha)));
    g.setFont(font);
    // As many lines as fit, at least one: a height of 40 with a font height of 15 gives 2.
    g.drawFittedText(getText(), area, getJustificationType(),
                     juce::jmax(1, static_cast<int>(static_cast<float>(area.getHeight()) / font.getHeight())),
                     getMinimumHorizontalScale());
}
