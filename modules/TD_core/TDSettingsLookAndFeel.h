/*
 * Restyles the framework's stock widgets under any component that installs this look, by
 * overriding the framework's drawing hooks. An installing component must clear the look before it
 * is destroyed, as the framework asserts if a look is still in use at that point.
 */
#pragma once

#include "TD_core/TDSharedResources.h"

// The look of the maker's settings contents and of its audio device page: dark boxes and lists,
// light grey text, rounded tick boxes and a seven-block level meter.
class TDSettingsLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TDSettingsLookAndFeel();

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour&, bool isMouseOver,
                              bool isButtonDown) override;
    // Empty because drawButtonBackground already draws the caption; the stock version would draw
    // it a second time.
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool, bool) override {}
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool isMouseOver, bool isButtonDown) override;
    // The drawToggleButton override does not call this, unlike the stock one, so a tick box
    // appears only where other code asks for it.
    void drawTickBox(juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                     bool isEnabled, bool isMouseOver, bool isButtonDown) override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;
    void drawLevelMeter(juce::Graphics&, int width, int height, float level) override;

private:
    // Held for the look's whole life, so the overrides can read both records at any paint.
    juce::SharedResourcePointer<TDFonts> fonts;
    juce::SharedResourcePointer<TDColors> colours;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TDSettingsLookAndFeel)
};
