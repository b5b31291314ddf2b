#pragma once

#include "Plugin/VAROAppContext.h"
#include "State/ValueWrapper.h"
#include "halcyra_ui/SVGComponents.h"
#include "td_presets/PresetMenuModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ApplicationState;

// The preset area of the header: the current preset's name (" *" while it has unsaved changes), the
// menu that opens on a click on the name, and arrows that step to the previous or next preset. The
// menu is the preset menu model's (kept in a hidden combo box) plus "Empty All And Reset"; "Save As"
// (and "Save" over a read-only preset) asks the owner for a file through onSaveAs.
class HeaderPresetMenu : public juce::Component, private juce::Timer
{
public:
    using Model = TarnelDigital::Presets::PresetMenuModel<VAROAppContext>;

    explicit HeaderPresetMenu(ApplicationState& state);
    ~HeaderPresetMenu() override;

    // Called once the preset system exists: builds the menu model over it and wires the arrows.
    void connectToPresetSystem(VAROAppContext& context);

    // Asked for a file to save the present sound into; the default name, then where to call back.
    std::function<void(const juce::String&, std::function<void(const juce::File&)>)> onSaveAs;
    std::function<void()> onEmptyAllAndReset;

    // Saves the present sound as a preset named after the file, into the file's folder. A failure is
    // reported to the user (the instance's message bus) and arms no pending load.
    juce::Result saveToFile(const juce::File& file);

    void stepPreset(int direction);
    void showMenu();

    const juce::String& getShownName() const noexcept { return shownName; }
    bool isMenuOpen() const noexcept { return menuOpen; }
    Model* getModel() noexcept { return presetMenuModel.get(); }
    juce::ComboBox& getComboBox() noexcept { return comboBox; }
    juce::Button& getPreviousButton() noexcept { return *previousButton; }
    juce::Button& getNextButton() noexcept { return *nextButton; }
    juce::Rectangle<int> getNameArea() const noexcept { return nameArea; }

    // The menu as it opens: the model's items, a separator and "Empty All And Reset".
    juce::PopupMenu buildMenu();
    // What a chosen menu item does (0: dismissed).
    void handleMenuResult(int result);

    static constexpr int emptyAllAndResetId = -1;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;

private:
    void timerCallback() override;
    void setHovered(bool shouldBeHovered);
    void postError(const juce::String& text);

    ValueWrapper<juce::String> loadedPresetName;
    juce::Rectangle<int> nameArea;
    std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> previousButton, nextButton;
    juce::ComboBox comboBox;
    std::unique_ptr<Model> presetMenuModel;
    VAROAppContext* context = nullptr;
    bool hovered = false;
    bool menuOpen = false;
    juce::String shownName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HeaderPresetMenu)
};
