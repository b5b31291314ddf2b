#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace TD_Core
{
class StateAndPresetManager;

// What the older manager and the browser's save and delete panels need of the preset browser
// (PresetManagerComponent): the refreshes, the panel flags and hooks, the parent the panels open in
// and the manager the browser works for. Message thread only.
class PresetBrowserView : public juce::Component
{
public:
    PresetBrowserView(juce::Component& parent, StateAndPresetManager& managerToUse)
        : parentComponent(parent)
        , manager(&managerToUse)
    {
    }

    // Rebuilds the list (refreshTicks: tick the selection once more, and let the change this
    // rebuild causes load nothing).
    virtual void presetsAvailableChanged(bool refreshTicks) = 0;
    // Shows the manager's display name.
    virtual void refreshName() = 0;
    // Enables undo and redo from the undo manager.
    virtual void refreshUndoRedo() = 0;
    virtual void setUndoRedoEnabled(bool enabled) = 0;
    // After the manager applied a preset block, or a saved state block.
    virtual void refreshAfterPresetApplied() = 0;
    virtual void refreshAfterLastStateApplied() = 0;
    virtual void selectPresetIdSilently(int presetId) = 0;
    // The manager marked the current preset modified.
    virtual void modifiedCurrentPreset() = 0;

    std::function<void()> onSavePanelOpened, onDeletePanelOpened, onSavePanelClosed, onDeletePanelClosed,
        onPresetLoaded;
    bool isSavePanelOpen = false;
    bool isDeletePanelOpen = false;
    // The panels open as children of this component.
    juce::Component& parentComponent;
    // Outlives the browser, whose destructor detaches from it.
    StateAndPresetManager* manager;
};
} // namespace TD_Core
