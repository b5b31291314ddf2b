#pragma once

#include "TD_core/DesktopLauncher.h"
#include "td_legacy_presets/LegacyPresetBrowserView.h"
#include "td_legacy_presets/LegacyPresetPopups.h"
#include "td_legacy_presets/LegacyPresetWidgets.h"
#include "td_legacy_presets/StateAndPresetManager.h"

#include <functional>
#include <memory>

namespace TD_Core
{
// The older browser's preset list: a combo box whose drop-down holds the default and reset entries,
// the user presets (grouped by sub-folder), Save As and Open Folder. Arrow keys without modifiers
// step through the presets.
class PresetList : public juce::ComboBox, public FloatPrecisionPositioner
{
public:
    PresetList();

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;

    // Adds the button as a custom item of the drop-down with that id and shown text.
    void addButton(int itemId, juce::Component& button, const juce::String& itemText);
    // Fills userPresetsMenu with the names (ids from firstItemId) and adds it as a sub-menu named
    // after the category ("My Presets_category" for an empty one).
    void addUserPresets(const juce::StringArray& names, int firstItemId, juce::String categoryName);

    std::function<void()> onLeftKeyPress = [] {
    };
    std::function<void()> onRightKeyPress = [] {
    };
    juce::Label* hoverLabel = nullptr;
    int hoverTextId = 0;
    juce::PopupMenu userPresetsMenu;

    inline static const juce::String userPresetsCategory{"My Presets_category"};
    inline static const juce::String noUserPresetsText{"No user presets yet"};
};

// Hosts one browser button as an item of the list's drop-down; every such row has the ideal size
// of the text "SAVE AS...".
class PresetButtonComponentWrapper : public juce::PopupMenu::CustomComponent
{
public:
    PresetButtonComponentWrapper(PresetList* ownerList, juce::Component& button);
    ~PresetButtonComponentWrapper() override;

    void getIdealSize(int& idealWidth, int& idealHeight) override;
    void resized() override;

    PresetList* owner;
};

// Ticks the item with that id, and every sub-menu that leads to it; true when something was ticked.
bool TickSelectedItemPath(int selectedId, juce::PopupMenu::Item* item);

// The older manager's preset browser: snapshot buttons A and B with the copy arrow, the preset list
// with previous and next arrows, undo and redo. The manager builds it on request
// (StateAndPresetManager::createPresetManagerComponent); its owner places it with setBoundsFloat
// and deletes it before the manager. Message thread only.
class PresetManagerComponent : public PresetBrowserView, public FloatPrecisionPositioner
{
public:
    using SaveComponent = PresetSaveComponent;
    using DeleteComponent = PresetDeleteComponent;

    PresetManagerComponent(juce::Component& parent, StateAndPresetManager& manager, bool showUndoRedo);
    ~PresetManagerComponent() override;

    // Rebuilds the list's items and shown text (refreshTicks: tick the selection once more, and
    // let the change this rebuild causes load nothing).
    void presetsAvailableChanged(bool refreshTicks) override;
    void updatePresetMenuHighlighting();
    void setabArrowDirection();
    virtual void addStockPresets() {}

    void resized() override;
    void paint(juce::Graphics&) override {}

    // ---- Actions ------------------------------------------------------------------------------
    // Steps to the next or previous entry; the default and reset entries count as entries 1 and 2
    // and the steps wrap around within the entries that exist.
    void switchPreset(bool forward);
    void setDefaultPreset();
    void resetAll();
    void abButtonClicked();
    static void abArrowButtonClicked(StateAndPresetManager* manager, juce::Button& a, juce::Button& b);
    // Save As: a file dialog; its result goes to saveAsChosen.
    void openSavePresetBrowser();
    void saveAsChosen(const juce::File& chosen);
    void openPresetFolder();
    void openSavePanel();
    void openDeletePanel();
    void modifiedCurrentPreset() override;

    // The user preset that DELETE would remove: the current preset when it is a user preset shown
    // unmodified, otherwise empty.
    juce::String presetToDelete() const;

    // ---- Refreshes the manager asks for --------------------------------------------------------
    void refreshName() override;
    void refreshUndoRedo() override;
    void setUndoRedoEnabled(bool enabled) override;
    void refreshAfterPresetApplied() override;
    void refreshAfterLastStateApplied() override;
    void selectPresetIdSilently(int presetId) override;
    void refreshSnapshotButtonsFromManager();
    void closeDropDown();

    std::function<void()> onSnapshotButtonClicked = [] {
    };
    int nextItemId = 0;
    bool isRebuildingList = false;
    const bool showUndoRedo;
    PresetList presetList;
    std::unique_ptr<juce::FileChooser> fileChooser;
    SvgButton previousPresetButton{"Previous Preset", "preset_arrow_icon_l"};
    SvgButton nextPresetButton{"Next Preset", "preset_arrow_icon_r"};
    ExpandedButtonOverlay previousPresetOverlay{previousPresetButton};
    ExpandedButtonOverlay nextPresetOverlay{nextPresetButton};
    PresetManagerPopupWindowButton saveButton{"SAVE"};
    PresetManagerPopupWindowButton deleteButton{"DELETE"};
    SvgButton undoButton{"Undo", "undo_icon"};
    SvgButton redoButton{"Redo", "redo_icon"};
    SvgButtonWithBlinking snapshotAButton{"Snapshot A", "a_button"};
    SvgButtonWithBlinking snapshotBButton{"Snapshot B", "b_button"};
    SvgButton abCopyButton{"AB Copy", "copy_button"};
    SvgButton baCopyButton{"BA Copy", "copy_button2"};
    juce::WeakReference<juce::Component> savePanel;
    juce::WeakReference<juce::Component> deletePanel;
    PresetManagerDropdownButton defaultPresetButton{"Default Preset Button"};
    PresetManagerDropdownButton resetAllButton{"Reset All Button"};
    PresetManagerDropdownButton saveAsButton{"Save As Button", "Save As..."};
    PresetManagerDropdownButton openFolderButton{"Open Folder Button", "Open Preset Folder"};
    const juce::String separatorText{"---"};
    // Opens the preset folder (never through a shell).
    std::unique_ptr<DesktopLauncher> launcher = std::make_unique<ChildProcessLauncher>();

    static constexpr int snapshotRadioGroup = 191;
    static constexpr int blinkHalfPeriods = 4;
    static constexpr int blinkHalfPeriodMs = 166;

private:
    void setButtonLamdas();
    void presetListChanged();
    void runUndoRedo(bool undo);
    juce::String liveSnapshotPresetName() const;
    void updateDeleteButton();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetManagerComponent)
};
} // namespace TD_Core
