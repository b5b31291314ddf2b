#pragma once

#include "TD_core/FloatPrecisionComponents.h"
#include "TD_core/TDSharedResources.h"

#include <vector>

// One entry of the maker's drop-down menu: its text at the left, a rounded background while it is
// under the mouse or pressed, an optional indicator dot and an optional icon at its right end.
class TDMenuTextButton : public FloatPrecisionTextButton
{
public:
    explicit TDMenuTextButton(juce::String textToShow);
    ~TDMenuTextButton() override;

    void resized() override;
    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                     bool shouldDrawButtonAsDown) override;

    const juce::String& getShownText() const noexcept { return text; }
    const juce::Path& getBackgroundPath() const noexcept { return backgroundPath; }

    juce::SharedResourcePointer<TDFonts> fonts;
    juce::SharedResourcePointer<TDColors> colours;
    float cornerRadius = 1.0f;
    float iconCentreX = 1.0f;
    bool showIndicator = false;
    bool showIcon = false;
    juce::Image icon;
    bool roundTopCorners = false;
    bool roundBottomCorners = false;

private:
    juce::Path backgroundPath;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TDMenuTextButton)
};

// The maker's drop-down panel under an editor's menu button: a dark rounded panel with a soft
// shadow and a rim, holding a column of entries separated by thin lines. The owner shows and hides
// it and sets what each entry does through the buttons' onClick.
class TDBurgerDropDownMenu : public FloatPrecisionComponent
{
public:
    // The Gate entry is never shown, whatever the second argument says.
    TDBurgerDropDownMenu(bool nameSettingsEntry, bool showGateEntry);
    ~TDBurgerDropDownMenu() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The entries from top to bottom: Settings, User Manual, About, See Our Products.
    virtual std::vector<TDMenuTextButton*> getButtons();

    TDMenuTextButton settingsButton{"Settings"};
    TDMenuTextButton gateButton{"Gate"};
    TDMenuTextButton seeProductsButton{"See Our Products"};
    TDMenuTextButton userManualButton{"User Manual"};
    TDMenuTextButton aboutButton{"About"};

protected:
    bool nameSettingsEntry;
    bool showGateEntry = false;
    juce::SharedResourcePointer<TDFonts> fonts;
    juce::SharedResourcePointer<TDColors> colours;
    juce::SharedResourcePointer<TDComponentNames> names;

public:
    float margin = 1.0f;
    float cornerRadius = 1.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TDBurgerDropDownMenu)
};
