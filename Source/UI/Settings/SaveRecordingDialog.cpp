/*
 * Builds, draws and lays out the naming card and turns clicks and keys into three callbacks. The
 * trimmed editor text decides whether a take can be saved: updateSaveEnablement reads it for the
 * button, and commit reads it again before passing it to onSave. getCard works from the current
 * size, so painting, layout and the outside-click test share one rectangle. A callback left empty
 * is skipped.
 */
#include "UI/Settings/SaveRecordingDialog.h"

#include "UI/Common/PanelArt.h"
#include "UI/Common/VAROStyle.h"

SaveRecordingDialog::SaveRecordingDialog(const juce::String& defaultName)
{
    using namespace VAROStyle;
    nameEditor.setFont(VARO::PanelArt::font(14.5f));
    nameEditor.setText(defaultName, false);
    // The cast picks the 8-bit overload of withAlpha (0x80 is about half opaque); a plain int
    // would be ambiguous with the float one.
    nameEditor.setTextToShowWhenEmpty("Recording name",
                                      PopupStyle::bodyText.withAlpha(static_cast<juce::uint8>(0x80)));
    nameEditor.setColour(juce::TextEditor::backgroundColourId, PopupStyle::headerBackground);
    nameEditor.setColour(juce::TextEditor::outlineColourId, PopupStyle::border);
    nameEditor.setColour(juce::TextEditor::focusedOutlineColourId, PopupStyle::primaryButtonHover);
    nameEditor.setColour(juce::TextEditor::textColourId, juce::Colours::white);
    nameEditor.setColour(juce::TextEditor::highlightColourId, PopupStyle::primaryButton);
    nameEditor.setJustification(juce::Justification::centredLeft);
    nameEditor.setIndents(8, 0);
    // The editor takes ownership of the filter and deletes it.
    nameEditor.setInputFilter(new juce::TextEditor::LengthAndCharacterRestriction(maxNameLength, {}), true);
    nameEditor.onTextChange = [this]
    {
        updateSaveEnablement();
    };
    nameEditor.onReturnKey = [this]
    {
        commit();
    };
    addAndMakeVisible(nameEditor);

    struct Setup
    {
        juce::TextButton& button;
        juce::Colour colour, hover;
        const char* tooltip;
    };
    for (const auto& setup :
         {Setup{saveButton, PopupStyle::primaryButton, PopupStyle::primaryButtonHover, "saveRecordingSave"},
          Setup{discardButton, PopupStyle::secondaryButton, PopupStyle::secondaryButtonHover,
                "saveRecordingDiscard"}})
    {
        setup.button.setColour(juce::TextButton::buttonColourId, setup.colour);
        setup.button.setColour(juce::TextButton::buttonOnColourId, setup.hover);
        setup.button.setColour(juce::TextButton::textColourOffId, juce::Colours::white);
        setup.button.getProperties().set("Tooltip", setup.tooltip);
        setup.button.setMouseCursor(juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible(setup.button);
    }
    saveButton.onClick = [this]
    {
        commit();
    };
    discardButton.onClick = [this]
    {
        if (onDiscard)
            onDiscard();
    };
    // The name was set without a notification and before onTextChange existed, so the button's
    // first state is worked out here.
    updateSaveEnablement();
}

SaveRecordingDialog::~SaveRecordingDialog() = default;

juce::Rectangle<int> SaveRecordingDialog::getCard() const noexcept
{
    // In an 800 x 600 overlay the card starts at ((800 - 380) / 2, (600 - 200) / 2) = (210, 200).
    return {(getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight};
}

void SaveRecordingDialog::updateSaveEnablement()
{
    saveButton.setEnabled(nameEditor.getText().trim().isNotEmpty());
}

void SaveRecordingDialog::commit()
{
    // Return arrives here even while Save is disabled, so the test for an empty name is repeated.
    const auto name = nameEditor.getText().trim();
    if (name.isNotEmpty() && onSave)
        onSave(name);
}

void SaveRecordingDialog::mouseUp(const juce::MouseEvent& event)
{
    if (event.originalComponent != this)
        return;
    // The position is where the button was released, so a press on the bare card that is dragged
    // outside dismisses too.
    if (!getCard().contains(event.getPosition()) && onDismiss)
        onDismiss();
}

void SaveRecordingDialog::visibilityChanged()
{
    focusName();
}

void SaveRecordingDialog::parentHierarchyChanged()
{
    // Shown by being added to a visible overlay: the name takes the keyboard then.
    focusName();
}

// Does nothing until the dialog and all its parents are visible, so both hooks may call it early.
// An editor that already has the focus is left alone, or text being typed would be selected and
// overwritten.
void SaveRecordingDialog::focusName()
{
    // Typing replaces the proposed name.
    if (isShowing() && !nameEditor.hasKeyboardFocus(false))
    {
        nameEditor.grabKeyboardFocus();
        nameEditor.selectAll();
    }
}

void SaveRecordingDialog::paint(juce::Graphics& g)
{
    using namespace VAROStyle;
    const auto card = getCard();
    g.fillAll(juce::Colour(0x26000000u));
    g.setColour(PopupStyle::dialogBackground);
    g.fillRoundedRectangle(card.toFloat(), 8.0f);
    g.setColour(PopupStyle::border);
    // Inset by half a pixel on each side, hence 380 - 1 and 200 - 1; these two numbers must follow
    // the card's size.
    g.drawRoundedRectangle(card.toFloat().translated(0.5f, 0.5f).withSize(379.0f, 199.0f), 8.0f, 1.5f);

    g.setColour(PopupStyle::hintText);
    g.setFont(VARO::PanelArt::font(18.0f));
    g.drawText("Save Recording", card.getX() + 24, card.getY() + 24, 332, 24, juce::Justification::centred,
               true);
    g.setColour(PopupStyle::bodyText);
    g.setFont(VARO::PanelArt::font(14.0f));
    g.drawText("Name this take, or discard it.", card.getX() + 24, card.getY() + 52, 332, 20,
               juce::Justification::centred, true);
}

void SaveRecordingDialog::resized()
{
    // Across the card: 74 + 110 + 12 + 110 + 74 = 380, which centres the pair of buttons.
    const auto card = getCard();
    nameEditor.setBounds(card.getX() + 24, card.getY() + 102, 332, 30);
    saveButton.setBounds(card.getX() + 74, card.getY() + 144, 110, 32);
    discardButton.setBounds(card.getX() + 196, card.getY() + 144, 110, 32);
}
