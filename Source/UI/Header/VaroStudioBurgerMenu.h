#pragma once

#include "TD_core/TDBurgerDropDownMenu.h"

#include <vector>

class ApplicationState;
class TarnelEditorBase;

// The product's drop-down panel behind the header's menu button: the maker's menu entries plus
// "Store", stacked evenly in a dark rounded panel with thin dividers and a rounded border. All its
// geometry follows the panel's height, so it looks the same at every editor scale.
class VaroStudioBurgerMenu : public TDBurgerDropDownMenu
{
public:
    VaroStudioBurgerMenu();
    ~VaroStudioBurgerMenu() override;

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    std::vector<TDMenuTextButton*> getButtons() override { return items; }

    // Fills the item list (Settings, User Manual, About, Store, See Our Products), gives each item
    // its tooltip id and its action: each hides the panel through the editor, then sets its flag in
    // the state's runtime tree (the main view opens the popup) or calls the editor's link.
    void connect(ApplicationState& state, TarnelEditorBase& editor);

    TDMenuTextButton storeButton{"Store"};
    std::vector<TDMenuTextButton*> items;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VaroStudioBurgerMenu)
};
