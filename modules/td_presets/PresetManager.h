#pragma once

#include "td_presets/PresetBank.h"
#include "td_state_handling/StateMemento.h"

#include <atomic>
#include <functional>
#include <memory>

namespace TarnelDigital::Presets
{
// Connects the preset tree with the live state: creates presets from it, loads presets into it as
// undoable steps, knows the current preset, and saves and restores which preset is current.
//
// Loads, undo and redo run on the message thread, where the tree is changed. getState may run on any
// thread. setState called on another thread is handed to the message thread and never waits there,
// so a host thread can never wait for a bank that the message thread holds while it waits for the
// manager.
//
// Lock order: the tree lock (PresetBank::getTreeLock of the root bank) before presetLock, presetLock
// before listenerLock. Every call that reads or changes the tree takes the tree lock first; the
// tree's notifications arrive with it held. getState takes presetLock alone and never reaches into
// the tree.
class PresetManager : public StateHandling::StateSerializable, public PresetBankListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onPresetLoaded(const PresetContainer& preset) = 0;
        virtual void onStateChanged() {}
    };

    using Factory = std::function<std::unique_ptr<StateHandling::StateMemento>()>;

    PresetManager(const Factory& factory, juce::UndoManager* undoManager);
    ~PresetManager() override;

    void setRootBank(std::optional<std::reference_wrapper<PresetBank>> bank);
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    PresetContainer createPreset(const juce::String& name) const;
    // Loads the preset as one undoable step named "Load Preset: <name>". False (and nothing changed,
    // no step) for a preset whose tree is not a preset; otherwise the live state is the preset's, the
    // step is kept, and the preset is current when the tree holds it.
    bool loadPreset(const PresetContainer& preset);
    // The load itself; true whenever the live state was changed.
    bool loadPresetInternal(PresetContainer& preset);
    void setCurrentPresetReference(std::optional<std::reference_wrapper<PresetContainer>> preset);

    std::optional<std::reference_wrapper<PresetContainer>> getCurrentPreset() const;
    StateHandling::StateMemento& getMemento() const { return *memento; }

    juce::ValueTree getState() override;
    void setState(const juce::ValueTree& tree) override;
    juce::Identifier getType() const override { return IDs::Metadata; }

    void onPresetRemoved(PresetBank& bank, const juce::String& id) override;
    void onSubBankRemoved(PresetBank& bank, const juce::String& id) override;
    void onBankContentsChanged(PresetBank& bank) override;

private:
    // Holds the root bank's tree lock, when there is a root, for as long as it lives.
    class TreeLockGuard
    {
    public:
        explicit TreeLockGuard(const PresetManager& manager);
        ~TreeLockGuard();

    private:
        PresetBank* root;
        JUCE_DECLARE_NON_COPYABLE(TreeLockGuard)
    };

    // The node a preset resolves to in the tree: by id, else by path. The caller holds the tree lock.
    PresetContainer* resolveInTree(const PresetContainer& preset) const;
    void notifyLoaded(const PresetContainer& preset);
    void forgetCurrentIfGone();

    juce::CriticalSection presetLock;
    juce::CriticalSection listenerLock;
    juce::ListenerList<Listener> listeners;
    std::unique_ptr<StateHandling::StateMemento> memento;
    juce::UndoManager* undoManager = nullptr;
    std::atomic<PresetBank*> rootBank{nullptr};
    PresetContainer* currentPreset = nullptr;
    juce::String currentPresetId;
    std::unique_ptr<PresetContainer> storedPreset;
    std::unique_ptr<PresetContainer> currentForSaving; // a copy of the current preset (shares its tree)
    juce::String currentPath;
    std::shared_ptr<bool> lifetime = std::make_shared<bool>(true); // posted restores check it

    JUCE_DECLARE_NON_COPYABLE(PresetManager)
};

class LoadPresetAction : public juce::UndoableAction
{
public:
    LoadPresetAction(PresetManager& manager, PresetContainer preset, PresetContainer previousPreset);
    bool perform() override;
    bool undo() override;

private:
    PresetManager& manager;
    PresetContainer preset;
    PresetContainer previousPreset;
};
} // namespace TarnelDigital::Presets
