/*
 * Draws a question box in the middle of a component whose remaining area is dimmed. One button
 * leads to onConfirm; the other, the Escape key and a click outside the box lead to onCancel.
 * Nothing here hides or deletes the dialog, so closing it is left to those callbacks. Layout,
 * painting and the outside-click test all start from getBox(), which keeps them aligned at any
 * size.
 */
#include "UI/Dialogs/ConfirmDialog.h"

#include "UI/Common/PanelArt.h"
#include "UI/Common/VAROStyle.h"

ConfirmDialog::ConfirmDialog(const juce::String& titleText, const juce::String& messageText,
                             const juce::String& confirmText, const juce::String& cancelText)
    : title(titleText)
    , message(messageText)
{
    // JUCE sends key presses to the focused component and then up through its parents, so
    // keyPressed() depends on the dialog or a child having focus.
    setWantsKeyboardFocus(true);
    struct Setup
    {
        juce::TextButton& button;
        const juce::String& text;
        juce::Colour colour, hover;
        const char* tooltip;
        std::function<void()> ConfirmDialog::*callback;
    };
    for (const auto& setup :
         {Setup{confirmButton, confirmText, VAROStyle::PopupStyle::primaryButton,
                VAROStyle::PopupStyle::primaryButtonHover, "confirmDialogConfirm", &ConfirmDialog::onConfirm},
          Setup{cancelButton, cancelText, VAROStyle::PopupStyle::secondaryButton,
                VAROStyle::PopupStyle::secondaryButtonHover, "confirmDialogCancel",
                &ConfirmDialog::onCancel}})
    {
        setup.button.setButtonText(setup.text);
        setup.button.setColour(juce::TextButton::buttonColourId, setup.colour);
        setup.button.setColour(juce::TextButton::buttonOnColourId, setup.hover);
        setup.button.setColour(juce::TextButton::textColourOffId, juce::Colours::white);
        setup.button.getProperties().set("Tooltip", setup.tooltip);
        // The member pointer is captured by value because setup is gone after the loop. The
        // callback is looked up at click time, so it can be set or replaced after construction.
        setup.button.onClick = [this, callback = setup.callback]
        {
            if (this->*callback)
                (this->*callback)();
        };
        setup.button.setMouseCursor(juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible(setup.button);
    }
}

ConfirmDialog::~ConfirmDialog() = default;

juce::Rectangle<int> ConfirmDialog::getBox() const
{
    return {(getWidth() - boxWidth) / 2, (getHeight() - boxHeight) / 2, boxWidth, boxHeight};
}

void ConfirmDialog::resized()
{
    const auto box = getBox();
    // The buttons span 64 to 174 and 186 to 296 from the box's left edge, leaving a gap of 12.
    confirmButton.setBounds(box.getX() + 64, box.getY() + 114, 110, 32);
    cancelButton.setBounds(box.getX() + 186, box.getY() + 114, 110, 32);
}

void ConfirmDialog::mouseUp(const juce::MouseEvent& event)
{
    // Events forwarded from another component are not clicks on the backdrop.
    if (event.originalComponent != this)
        return;
    if (!getBox().contains(event.getPosition()) && onCancel)
        onCancel();
}

bool ConfirmDialog::keyPressed(const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    if (onCancel)
        onCancel();
    // Escape counts as handled even when onCancel is unset; other keys return false and pass on to
    // the parent.
    return true;
}

void ConfirmDialog::paint(juce::Graphics& g)
{
    const auto box = getBox();
    const auto area = box.toFloat();
    // Black at alpha 0x26, 38 of 255 or about 15%, has to be drawn before the box so that it dims
    // only the surroundings.
    g.fillAll(juce::Colour(0x26000000u));
    g.setColour(VAROStyle::PopupStyle::dialogBackground);
    g.fillRoundedRectangle(area, 8.0f);
    g.setColour(VAROStyle::PopupStyle::border);
    g.drawRoundedRectangle(area.getX() + 0.5f, area.getY() + 0.5f, 359.0f, 169.0f, 8.0f, 1.5f);

    g.setColour(VAROStyle::PopupStyle::hintText);
    g.setFont(VARO::PanelArt::font(18.0f, "Medium"));
    g.drawText(title, box.getX() + 24, box.getY() + 19, 312, 24, juce::Justification::centred, true);

    g.setColour(VAROStyle::PopupStyle::bodyText);
    g.setFont(VARO::PanelArt::font(15.0f));
    // The message area runs from 43 to 98 below the box's top, starting where the title ends and
    // stopping 16 above the buttons.
    g.drawFittedText(message, box.getX() + 24, box.getY() + 43, 312, 55, juce::Justification::centred, 3);
}
