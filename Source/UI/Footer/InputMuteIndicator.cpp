/*
 * Draws a rounded pill whose visibility mirrors a shared mute value. bindTo attaches the value and
 * applies its current state; valueChanged then repeats the same two steps on later changes. A
 * press changes nothing here: it only runs onClick.
 */
#include "UI/Footer/InputMuteIndicator.h"

#include "UI/Common/PanelArt.h"

InputMuteIndicator::InputMuteIndicator()
{
    setName("InputMuteIndicator");
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

InputMuteIndicator::~InputMuteIndicator()
{
    muted.removeListener(this);
}

void InputMuteIndicator::bindTo(const juce::Value& mutedValue)
{
    // With no listener attached, referTo cannot call back into valueChanged in the middle of the
    // switch.
    muted.removeListener(this);
    muted.referTo(mutedValue);
    muted.addListener(this);
    // Listeners hear of later changes only, so the present value is applied by hand.
    setVisible(static_cast<bool>(muted.getValue()));
    repaint();
}

juce::Colour InputMuteIndicator::getFillColour() const noexcept
{
    const auto colour = juce::Colour(pillColour);
    return hovered ? colour.brighter(0.18f) : colour;
}

void InputMuteIndicator::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void InputMuteIndicator::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void InputMuteIndicator::mouseDown(const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void InputMuteIndicator::valueChanged(juce::Value&)
{
    setVisible(static_cast<bool>(muted.getValue()));
    repaint();
}

void InputMuteIndicator::paint(juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat().reduced(1.0f);
    area.setSize(juce::jmax(0.0f, area.getWidth()), juce::jmax(0.0f, area.getHeight()));
    g.setColour(getFillColour());
    // Half the height as corner radius gives semicircular ends: a component 22 high leaves 20
    // after the inset, so the radius is 10.
    g.fillRoundedRectangle(area, area.getHeight() * 0.5f);
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0xE6)));
    g.setFont(VARO::PanelArt::font(12.0f));
    g.drawText(text, area, juce::Justification::centred, true);
}
