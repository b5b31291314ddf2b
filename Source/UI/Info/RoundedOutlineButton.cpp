/*
 * Draws the button's text centred in a rounded outline, both in one colour that depends on
 * hovering alone, as the pressed flag is ignored.
 */
#include "UI/Info/RoundedOutlineButton.h"

#include "UI/Common/PanelArt.h"

RoundedOutlineButton::RoundedOutlineButton()
    : juce::Button("RoundedOutlineButton")
{
}

RoundedOutlineButton::~RoundedOutlineButton() = default;

void RoundedOutlineButton::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    const auto colour = juce::Colour(highlighted ? 0xffbac7e0u : 0xffa6b7d7u);
    g.setColour(colour);
    // The half-pixel inset keeps the whole line inside the bounds.
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(0.0f, static_cast<float>(getWidth()) - 1.0f),
                           std::max(0.0f, static_cast<float>(getHeight()) - 1.0f), 3.5f, 1.0f);
    g.setFont(VARO::PanelArt::font(14.5f, "Medium"));
    g.drawText(getButtonText(), getLocalBounds(), juce::Justification::centred, true);
}
