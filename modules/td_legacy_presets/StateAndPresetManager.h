#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace TD_Core
{
class PresetBrowserView;
class PresetManagerComponent;

// The two snapshots of the older manager.
enum class SnapshotID
{
    A = 0,
    B = 1
};

// The processor's holder of its external-IR callbacks. The older manager keeps a reference to it and
// calls none of them.
struct ExternalIRProcessorManager
{
    std::function<void(int slot)> loadExternalIR;
    std::function<void(int slot)> clearExternalIR;
    std::function<void()> externalIRsChanged;
};

// The maker's older, self-contained manager of a plug-in's parameter state: it writes the parameter
// tree with two snapshots A and B and the current preset's name as one binary "STATE" block, tracks
// whether the current preset and snapshot were modified since they were loaded, switches and copies
// the snapshots, and stores and loads its own preset files ("<name>.xml" in "My Presets" under the
// documents folder, each holding a "STATE" block without the snapshots).
//
// Constructing it marks the live parameter tree with "isPresetBeingLoaded" = false and makes it a
// change listener of the undo manager; destroying it unregisters it. Everything else is driven by its
// preset browser (PresetManagerComponent). Message thread only: managers are made, told and destroyed
// there.
//
// Lock order: a manager's managerLock, then its stateLock or the lock shared by all managers
// (SharedPresetFiles::lock). The shared lock is never held while a manager's lock is taken, and no
// manager's lock is taken while another manager's is held: a rescan or a deletion updates the shared
// lists under the shared lock and tells the managers after releasing it, each under its own lock.
//
// Preset files and state blocks read back are outside input: they pass LegacyStateBlock's checks,
// every value is parsed as a finite number and only parameters that exist are set.
class StateAndPresetManager : private juce::ChangeListener
{
public:
    StateAndPresetManager(juce::AudioProcessor& processor, juce::UndoManager* undoManager,
                          juce::AudioProcessorValueTreeState& parameters);
    ~StateAndPresetManager() override;

    // The state block: with isHostState the full block (snapshots and their names, flags and ids as
    // attributes of "STATE"), without it the content of a preset file.
    void getStateInformation(juce::MemoryBlock& destData, bool isHostState);

    // The current snapshot's preset name, followed by "*" when that snapshot was modified.
    juce::String getDisplayPresetName() const;

    void switchToSnapshot(SnapshotID target);
    void duplicateSnapshot(SnapshotID source);

    // Hooks of a product.
    virtual void addStockPresetData() {}
    virtual bool loadDefaultPreset();
    virtual bool loadZeroPreset();
    virtual bool loadStockPreset(const juce::String& name) = 0;
    virtual void saveStateAdditional(std::unique_ptr<juce::XmlElement>& stateXml, bool isHostState);
    virtual void loadStateAdditional(std::unique_ptr<juce::XmlElement>& stateXml, bool isHostState);
    // Builds the browser and points refreshSnapshotButtons and presetManagerComponent at it; the
    // caller owns it and must delete it before the manager. (Defined beside the browser.)
    virtual std::unique_ptr<PresetManagerComponent> createPresetManagerComponent(juce::Component& parent,
                                                                                 bool showUndoRedo);
    virtual void switchToSnapshotAdditional(SnapshotID) {}
    virtual void duplicateSnapshotAdditional(SnapshotID) {}

    // ---- Preset files --------------------------------------------------------------------------

    // Rebuilds userPresets from the shared file list and refreshes the browser.
    void presetFilesAvailableChanged();
    // The user presets' names in list order.
    juce::StringArray getPresetList() const;

    // The name a preset is stored under: the preset-name cleaner's file stem (no path separators,
    // no control characters, no leading or trailing dots, bounded length); empty when nothing is
    // left of the name.
    static juce::String cleanPresetName(const juce::String& name);

    // Writes the current state as the preset of the cleaned name, through a temporary file renamed
    // into place. Refused (nothing written, the lists unchanged): while presetWasModified is set, a
    // name that cleans to nothing, a folder that cannot be created, a write that fails.
    juce::Result storePreset(const juce::String& name, bool unused = false);

    // Writes the current state as a preset into the given file (the browser's Save As). The current
    // snapshot's preset name becomes the file's name without extension.
    juce::Result writePresetFile(const juce::File& file);

    // Loads the user preset of that name. False when there is none, when its file is not a regular
    // file of sane size or when its content is not a usable preset block (nothing changes then).
    bool loadExternalPreset(const juce::String& name);

    // Applies a preset block; true when it held a parameter tree and was applied.
    bool setStateInformation(const void* data, int sizeInBytes);

    // Loads a preset as one undoable transaction named "Load preset".
    void startLoadPresetAction(int presetId, const juce::String& presetName);

    // Deletes the user preset of that name (a regular file inside the preset folder) and tells every
    // manager. Fails, and deletes nothing, for any other name or file.
    juce::Result deleteUserPreset(const juce::String& name);

    // The preset folder: "My Presets" in "Tarnel Digital/VARO Studio" under the documents folder,
    // worked out on first use. Tests point it elsewhere.
    static juce::File getPresetDirectory();
    static void setPresetDirectory(const juce::File& folder);

    // Reads the preset folder again: sub-folders and their presets for the browser's sub-menus, and
    // every preset file for every manager's list (each one told when the list changed). The manager
    // given is then added to allManagers and told as well. Bounded: symbolic links that lead back
    // into folders already scanned are not followed, and depth and file count are capped.
    static void rescanPresetFolder(StateAndPresetManager& manager);
    static constexpr int maxScanDepth = 16;
    static constexpr int maxPresetFiles = 4096;
    static constexpr int maxScannedFolders = 1024;
    static constexpr juce::int64 maxPresetFileBytes = 1024 * 1024;

    // Orders files by creation time, oldest first (a file whose status cannot be read counts as 0).
    struct DateSorter
    {
        static juce::int64 creationTimeMs(const juce::File& file);
        static int compareElements(const juce::File& first, const juce::File& second);
    };

    // The undoable step of a preset load: undo reloads the preset before it, or (when that one was
    // modified) restores the state block taken before the load.
    struct LoadNewPresetAction : public juce::UndoableAction
    {
        std::function<void(int, const juce::String&)> loadPreset = [](int, const juce::String&) {
        };
        std::function<void(juce::MemoryBlock, int, const juce::String&)> loadLastState =
            [](juce::MemoryBlock, int, const juce::String&) {
            };
        int newPresetId = 0;
        int previousPresetId = 0;
        juce::String newPresetName;
        juce::String previousPresetName;
        juce::MemoryBlock lastState;

        bool perform() override;
        bool undo() override;
    };

    // Shared by every manager of the process.
    struct SharedPresetFiles
    {
        juce::CriticalSection lock; // sharedResourcesLock
        juce::Array<juce::File> allPresetFilesAvailable;
        juce::Array<StateAndPresetManager*> allManagers;
        juce::Array<juce::File> userPresetFolders;
        juce::Array<juce::StringArray> userPresetNamesByFolders;
        juce::StringArray userPresetFolderNames;
    };
    static SharedPresetFiles& shared();

    inline static const juce::Identifier isPresetBeingLoadedId{"isPresetBeingLoaded"};
    inline static const juce::Identifier presetStateID{"PARAMETERS"};
    inline static const juce::Identifier presetNameID{"PresetName"};
    inline static const juce::Identifier currentPresetIdID{"PresetID"};
    inline static const juce::Identifier presetWasModifiedID{"presetWasModified"};
    inline static const juce::Identifier aSnapshotPresetNameID{"aSnapshotPresetName"};
    inline static const juce::Identifier bSnapshotPresetNameID{"bSnapshotPresetName"};
    inline static const juce::Identifier aSnapshotWasModifiedID{"aSnapshotWasModified"};
    inline static const juce::Identifier bSnapshotWasModifiedID{"bSnapshotWasModified"};
    inline static const juce::String loadPresetTransactionName{"Load preset"};
    inline static const juce::String presetFileExtension{".xml"};

    // ---- State (read and set by the browser) ---------------------------------------------------
    bool isUndoRedoInProgress = false;
    bool isLoadingPresetState = false;
    bool isSwitchingSnapshot = false;
    juce::StringArray stockPresetNames;
    int lastUIWidth = 1350;
    int numPresets = 5;
    PresetBrowserView* presetManagerComponent = nullptr;
    juce::CriticalSection managerLock;
    juce::ValueTree parameterState;
    int currentPresetId = 0;
    juce::String aSnapshotPresetName{"DEFAULT"};
    juce::String bSnapshotPresetName{"DEFAULT"};
    bool presetWasModified = false;
    bool aSnapshotWasModified = false;
    bool bSnapshotWasModified = false;
    juce::StringArray parametersNotSavedInPresets;
    juce::StringArray parametersNotLoadedFromPresets;
    juce::AudioProcessor& processor;
    juce::UndoManager* undoManager;
    juce::AudioProcessorValueTreeState& parameters;
    juce::CriticalSection stateLock;
    bool isChangingStateInternally = false;
    juce::ValueTree aSnapshotState;
    juce::ValueTree bSnapshotState;
    std::vector<std::pair<juce::String, const juce::File>> userPresets;
    std::function<void()> onStateLoadingStart = [] {
    };
    std::function<void()> onStateLoadingEnd = [] {
    };
    std::function<void()> refreshSnapshotButtons = [] {
    };
    bool currentSnapshotIsA = true;
    juce::String defaultPresetName{"Default Preset"};
    juce::String resetPresetName{"Reset Everything"};

    juce::String& currentSnapshotPresetName()
    {
        return currentSnapshotIsA ? aSnapshotPresetName : bSnapshotPresetName;
    }
    bool& currentSnapshotWasModified()
    {
        return currentSnapshotIsA ? aSnapshotWasModified : bSnapshotWasModified;
    }

protected:
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

private:
    // The rescan's work on the shared lists (the caller holds the shared lock): the managers to tell
    // afterwards, besides the one given.
    static juce::Array<StateAndPresetManager*> rescanHoldingSharedLock(StateAndPresetManager& manager);
    // The preset loading of the undoable step: by id (stock or user preset), and from a state block.
    void loadPresetById(int presetId, const juce::String& presetName);
    void loadLastState(const juce::MemoryBlock& block, int presetId, const juce::String& presetName);
    // Sets every parameter of the live tree that the loaded tree holds with a finite value.
    void applyParameterValues(const juce::ValueTree& loaded, bool honourExclusions);
    void setPresetBeingLoaded(bool loading);
    const juce::File* findUserPreset(const juce::String& name) const;
    juce::Result writeBlockTo(const juce::File& file, const juce::MemoryBlock& block);

    // The name loadExternalPreset is applying, for setStateInformation.
    juce::String presetNameBeingLoaded;

    JUCE_DECLARE_WEAK_REFERENCEABLE(StateAndPresetManager)
    JUCE_DECLARE_NON_COPYABLE(StateAndPresetManager)
};

// The manager of a product whose processor has external IRs.
class StateAndPresetManagerWithExternalIR : public StateAndPresetManager
{
public:
    StateAndPresetManagerWithExternalIR(juce::AudioProcessor& processor, juce::UndoManager* undoManager,
                                        juce::AudioProcessorValueTreeState& parameters,
                                        ExternalIRProcessorManager& externalIRs)
        : StateAndPresetManager(processor, undoManager, parameters)
        , externalIRManager(externalIRs)
    {
    }

    ExternalIRProcessorManager& externalIRManager;
};
} // namespace TD_Core
