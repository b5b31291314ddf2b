#pragma once

#include "Common/Directories.h"
#include "Library/FileBrowserService.h"
#include "Library/ImpulseListViewModel.h"
#include "Library/LibraryViewModel.h"
#include "State/ControlSource.h"
#include "State/ExportControl.h"
#include "State/ImpulseActions.h"
#include "State/ImpulseState.h"
#include "State/InstanceServices.h"
#include "State/MixerState.h"
#include "State/ParamPresence.h"
#include "State/SharedSettings.h"
#include "State/SlotSpectra.h"
#include "State/StoreCatalogue.h"
#include "State/ValueWrapper.h"
#include "td_base/FileWatcher.h"
#include "td_presets/PresetManager.h"
#include "td_snapshots/SnapshotManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

// The one state object of a plug-in instance: the "APPLICATION" value tree (run-time flags, shared
// settings, the five IR slots, the snapshots and the host parameters), the undo manager, the host
// parameters and the audition slot. Views, the processor and the library reach the instance's
// state through it.
class ApplicationState : public FileBrowserService::Listener,
                         public Halcyra::FileWatcher::FileWatcherListener,
                         private juce::ValueTree::Listener,
                         public TarnelDigital::Snapshots::SnapshotStateProvider::Listener,
                         public TarnelDigital::Presets::PresetManager::Listener,
                         public ImpulseActionTarget,
                         public ControlSource
{
public:
    // Node types.
    inline static const juce::Identifier stateID{"APPLICATION"};
    inline static const juce::Identifier RuntimeId{"RUNTIME"};
    inline static const juce::Identifier SettingsId{"SETTINGS"};
    inline static const juce::Identifier ImpulsesId{"IMPULSES"};
    inline static const juce::Identifier SnapshotsId{"SNAPSHOTS"};
    inline static const juce::Identifier SnapshotId{"SNAPSHOT"};
    inline static const juce::Identifier ParametersId{ParamPresence::parametersTreeId};

    // APPLICATION, IMPULSES and SNAPSHOTS properties.
    inline static const juce::Identifier WindowWidthId{"Width"};
    inline static const juce::Identifier WindowHeightId{"Height"};
    inline static const juce::Identifier SelectedImpulseId{"Selected"};
    inline static const juce::Identifier LoadedSnapshotId{"LoadedSnapshot"};
    inline static const juce::Identifier SnapshotLetterId{"SnapshotLetter"};

    // RUNTIME properties.
    inline static const juce::Identifier AuditionId{"Audition"};
    inline static const juce::Identifier SearchId{"Search"};
    inline static const juce::Identifier SearchScopeId{"SearchScope"};
    inline static const juce::Identifier SearchActiveId{"SearchActive"};
    inline static const juce::Identifier LibraryViewModeId{"LibraryViewMode"};
    inline static const juce::Identifier FilterFavouritesId{"FilterFavourites"};
    inline static const juce::Identifier FilterFavouritesSavedId{"FilterFavouritesSaved"};
    inline static const juce::Identifier FolderContextSuspendedId{"FolderContextSuspended"};
    inline static const juce::Identifier TooltipId{"Tooltip"};
    inline static const juce::Identifier TooltipFallbackId{"TooltipFallback"};
    inline static const juce::Identifier ShowAboutPageId{"ShowAboutPage"};
    inline static const juce::Identifier ShowStoreOverlayId{"ShowStoreOverlay"};
    inline static const juce::Identifier ShowSettingsPopupId{"ShowSettingsPopup"};
    inline static const juce::Identifier ShowExportDialogId{"ShowExportDialog"};
    inline static const juce::Identifier DisplayedInfoId{"DisplayedInfo"};
    inline static const juce::Identifier LoadedPresetId{"LoadedPreset"};
    inline static const juce::Identifier DisplayedDirectoryId{"DisplayedDirectory"};
    inline static const juce::Identifier LibrarySelectedItemId{"LibrarySelectedItem"};
    inline static const juce::Identifier SelectedListIRId{"SelectedListIR"};
    inline static const juce::Identifier FileDragActiveId{"FileDragActive"};
    inline static const juce::Identifier StoreHasNotificationId{"StoreHasNotification"};
    inline static const juce::Identifier StoreVersionUnsupportedId{"StoreVersionUnsupported"};
    inline static const juce::Identifier InstanceIsStereoId{"InstanceIsStereo"};
    inline static const juce::Identifier OutputIsStereoId{"OutputIsStereo"};

    // SETTINGS properties (RoutingIsStereo lives in RUNTIME and travels with the host state).
    inline static const juce::Identifier ShowTooltipId{"ShowTooltip"};
    inline static const juce::Identifier CopyToImportedId{"CopyToImported"};
    inline static const juce::Identifier ImpulsesDirId{"ImpulsesDir"};
    inline static const juce::Identifier FsLibraryRootDirsId{"FsLibraryRootDirs"};
    inline static const juce::Identifier SetupCompletedId{"SetupCompleted"};
    inline static const juce::Identifier HideDuplicatesId{"HideDuplicates"};
    inline static const juce::Identifier HideDemoPackId{"HideDemoPack"};
    inline static const juce::Identifier IncludePathsInSearchId{"IncludePathsInSearch"};
    inline static const juce::Identifier LastSeenNotificationVersionId{"LastSeenNotificationVersion"};
    inline static const juce::Identifier LastSeenCatalogueHashId{"LastSeenCatalogueHash"};
    inline static const juce::Identifier LastExportDirectoryId{ExportControl::LastExportDirectoryId};
    inline static const juce::Identifier RoutingIsStereoId{"RoutingIsStereo"};

    inline static const juce::String SnapshotA{"A"};
    inline static const juce::String SnapshotB{"B"};
    inline static const juce::String SettingsFile{"VAROSettings.xml"};
    inline static const juce::String defaultSearchScope{"thisFolder"};
    inline static const juce::String defaultLoadedPreset{"Factory Default"};

    static constexpr int undoMaxUnits = 30000;
    static constexpr int undoMinTransactions = 100;

    // demoPackFolder: where the demo IR pack is installed (tests pass a folder of their own).
    explicit ApplicationState(InstanceServices& instance,
                              const juce::File& demoPackFolder = Directories::getInstalledDemoPackDir());
    ~ApplicationState() override;

    // Bindings of single properties; each call makes a new binding without an undo manager.
    ValueWrapper<int> selectedImpulse() const;
    ValueWrapper<juce::String> loadedSnapshot() const;
    ValueWrapper<juce::File> displayedDirectory() const;
    ValueWrapper<juce::String> displayedIrInfo() const;
    ValueWrapper<juce::String> librarySelectedItem() const;
    ValueWrapper<juce::String> selectedListIR() const;
    ValueWrapper<juce::String> searchScope() const;
    ValueWrapper<juce::String> tooltip() const;
    ValueWrapper<juce::String> tooltipFallback() const;

    // Loading IRs. Slot -1 means the selected slot; 0 to 4 are the five slots and 12345 the audition
    // slot. The result is an error title, empty on success; refusals also post their message to
    // onErrorMessage. Loads into and clears of the five slots are undo steps.
    juce::String loadImpulseEntry(juce::ValueTree entry, int slot);
    juce::String loadImpulse(juce::ValueTree entry, int slot);
    juce::String loadAudition(juce::ValueTree entry);
    juce::String loadImpulseInternal(const juce::ValueTree& entry, int slot, bool resetParameters) override;
    void clearImpulse(int slot);
    void clearImpulseInternal(int slot) override;
    // Puts captured contents back into a slot (undo and redo of loads and clears); reads no file.
    void restoreImpulseInternal(int slot, const ImpulseState::Contents& contents) override;
    juce::ValueTree captureCurrentEntry(const ImpulseState& slot) const;

    // Opens the "Open IR File..." chooser and loads the chosen file into the slot.
    void loadExternalIRInto(int slot);

    // Shows a file chooser starting in the given folder and calls back with the chosen file (an
    // invalid file when the user cancelled). Replaceable so that the loading road runs without a
    // display; by default the native "Open IR File..." chooser.
    std::function<void(const juce::File& startFolder, std::function<void(const juce::File&)> onChosen)>
        chooseIrFile;

    // The export of the blended IR (one at a time, in the background).
    ExportControl& getExportControl() { return exportControl; }

    // Refreshes the IR list: by default queues a refresh on the library's worker. Replaceable in tests.
    std::function<void()> refreshLibrary;

    // The slots' spectra, computed in the background.
    SlotSpectra& getSlotSpectra() { return slotSpectra; }

    static constexpr int invalidSlot = -2;
    ImpulseState* findSlot(int index);

    std::pair<int, int> getWindowSize() const;
    void setWindowSize(int width, int height);

    juce::ValueTree getState() const { return state; }
    juce::ValueTree getRuntime() const { return state.getChildWithName(RuntimeId); }
    juce::ValueTree getSettings() const { return state.getChildWithName(SettingsId); }
    juce::ValueTree getImpulses() const { return state.getChildWithName(ImpulsesId); }
    juce::ValueTree getSnapshots() const { return state.getChildWithName(SnapshotsId); }

    juce::UndoManager& getUndoManager() override { return undoManager; }
    juce::AudioProcessorValueTreeState& getParameterState() override { return *parameterState; }
    // Makes the slot the selected one, without an undo step.
    void selectSlot(int slot) override;
    // The instance this state belongs to.
    InstanceServices& getInstance() { return instance; }

    // The five slots (index 0 to 4) and the audition slot.
    const juce::OwnedArray<ImpulseState>& getSlots() const { return *slots; }
    ImpulseState& getSlot(int index) override { return *slots->getUnchecked(index); }
    const ImpulseState& getSlot(int index) const { return *slots->getUnchecked(index); }
    ImpulseState& getAuditionSlot() { return *auditionSlot; }
    juce::RangedAudioParameter* getAuditionParameter(const juce::String& parameterId) const;

    // The five slots that hold an IR, in slot order, as the IR list marks its rows with them.
    std::vector<ImpulseListViewModel::SlotMark> getLoadedSlotMarks() const;

    MixerState& getMixerState() { return *mixerState; }
    ImpulseListViewModel& getImpulseListViewModel() { return impulseListViewModel; }
    LibraryViewModel& getLibraryViewModel() { return libraryViewModel; }
    StoreCatalogue& getStoreCatalogue() { return storeCatalogue; }

    // Settings shared by every instance of the user, kept in step through "VAROSettings.xml".
    juce::StringArray getLibraryRootDirs() const { return sharedSettings->getLibraryRootDirs(); }
    // The demo pack's folder is no entry of the list: adding or removing it records the user's
    // decision about the pack for every instance (the leader then drops its rows, and no later start
    // brings it back).
    void addLibraryRootDir(const juce::File& dir);
    void removeLibraryRootDir(const juce::File& dir);
    // Whether the path is a library root or the demo pack's folder, or lies below one of them (at a
    // "/"; compared case-sensitively, as the file system does). Restored browsing state is taken
    // only for such folders.
    bool isInsideLibrary(const juce::String& path) const;
    void markSetupCompleted() { sharedSettings->markSetupCompleted(); }
    // Roots other instances add or remove reach the library through this (none by default).
    void setLibraryRoots(LibraryRootsTarget* target) { sharedSettings->setLibraryRoots(target); }
    SharedSettings& getSharedSettings() { return *sharedSettings; }

    // The store button's notification and the unsupported-version notice, from the catalogue and
    // the markers of what the user last saw; dismissing records the current catalogue as seen in
    // every instance.
    void evaluateStoreNotification();
    void dismissStoreNotification();

    // Snapshots and restores. The instance's snapshot manager (null for none) tells this state of every
    // switch; the state then marks the IR list with the slots as they now are (on the message thread).
    void setSnapshotManager(TarnelDigital::Snapshots::SnapshotManager* manager);
    void snapshotChanged(TarnelDigital::Snapshots::Snapshot current) override;
    // The instance's preset manager (null for none) tells this state of every loaded preset.
    void setPresetManager(TarnelDigital::Presets::PresetManager* manager);
    void onPresetLoaded(const TarnelDigital::Presets::PresetContainer& preset) override;
    // Copies the live slots and parameters into the "SNAPSHOT" tree of that letter, recorded in the undo
    // manager's current transaction.
    void copySnapshot(const juce::String& letter);
    // The "SNAPSHOT" tree of that letter, or an invalid tree.
    juce::ValueTree getSnapshot(const juce::String& letter) const;
    // Applies a saved "APPLICATION" tree to the live one (the slots in place, the snapshot trees) as a
    // new transaction of the undo manager.
    void restoreState(juce::ValueTree savedState);

    std::function<void(const juce::String&)> onErrorMessage;
    // Sets onErrorMessage and shows at once a library error that arrived while none was set.
    void setErrorMessageHandler(std::function<void(const juce::String&)> handler);

    // The IR library of this instance.
    FileBrowserService& getFileBrowserService() { return *fileBrowserService; }
    // The demo IR pack's folder this instance shows in its library.
    const juce::File& getDemoPackFolder() const { return demoPackFolder; }

    // Changes in the application-data folder (the watcher's listener): a change of the shared
    // settings file is taken up.
    void fileActionPerformed(const juce::File& file, const juce::File& oldFile,
                             Halcyra::FileWatcher::FileAction action) override;

    // Results of the library, on the message thread.
    void irListSnapshotChanged(std::shared_ptr<IRListSnapshot> snapshot) override;
    void directorySnapshotChanged(std::shared_ptr<DirectorySnapshot> snapshot) override;
    void databaseErrorOccurred(const juce::String& message) override;

    // What the IR list shows: 0 the folder in view or the search results, 1 the recently used IRs.
    int getLibraryViewMode() const;
    void setLibraryViewMode(int mode);
    void setDisplayedDirectory(const juce::File& folder);

    // Started once, with the names of every folder in view, when the first folder tree with a root
    // arrives (the store matches them against its products).
    std::function<void(const juce::StringArray& folderNames)> startStoreFetch;
    // The names of every folder of the library tree, depth first (the store marks what is installed).
    juce::StringArray getLibraryFolderNames() const;
    // The store overlay opening: a fetch that ran and ended without a catalogue is tried again.
    void retryStoreFetch();

    // Any thread: shows the message through onErrorMessage, posted to the message thread.
    void postErrorMessage(const juce::String& message) const;
    // Shows a library file's folder in the library and its row in the IR list; set by the IR list
    // panel for its life, called by the slot inspector's "Show in Library".
    std::function<void(const juce::File&)> onRevealFileInLibrary;

    bool presetListenerRegistered = false;

private:
    juce::ValueTree childOfType(const juce::Identifier& type) const { return state.getChildWithName(type); }
    void buildSlots();
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    void buildSnapshotNodes();
    void buildAuditionSlot();
    void refreshLoadedSlotMarks();
    void openIrFileChooser(const juce::File& startFolder, std::function<void(const juce::File&)> onChosen);
    // An export that lands in the folder the IR list shows refreshes the list.
    void exportLandedIn(const juce::File& folder);
    // At start-up: the demo pack joins the library on a fresh install and stays until the user
    // removes or hides it.
    void addDemoPackAtStart(const juce::String& packState);
    // At start-up: the roots saved in the shared settings reach the library whether or not an editor
    // is ever opened.
    void addSavedRootsAtStart();

    InstanceServices& instance;
    const juce::File demoPackFolder;
    juce::ValueTree state{stateID};
    std::unique_ptr<juce::AudioProcessorValueTreeState> parameterState;
    std::unique_ptr<juce::OwnedArray<ImpulseState>> slots;
    std::unordered_map<juce::String, std::unique_ptr<juce::RangedAudioParameter>> auditionParameters;
    juce::ValueTree auditionTree;
    std::unique_ptr<ImpulseState> auditionSlot;
    juce::UndoManager undoManager{undoMaxUnits, undoMinTransactions};
    std::unique_ptr<MixerState> mixerState;
    ImpulseListViewModel impulseListViewModel{[this]
                                              {
                                                  return getLoadedSlotMarks();
                                              }};
    LibraryViewModel libraryViewModel;
    StoreCatalogue storeCatalogue;
    SlotSpectra slotSpectra{instance, [this](int index)
                            {
                                return findSlot(index);
                            }};
    ExportControl exportControl{[this] { return getSettings(); },
                                [this](const juce::String& message) { postErrorMessage(message); },
                                [this](const juce::File& folder)
                                {
                                    exportLandedIn(folder);
                                }};
    std::unique_ptr<juce::FileChooser> irFileChooser;
    Halcyra::FileWatcher::FileWatcher appDataWatcher;
    std::unique_ptr<FileBrowserService> fileBrowserService;
    std::unique_ptr<LibraryRootsTarget> libraryRoots; // the service as the shared settings reach it
    std::unique_ptr<SharedSettings> sharedSettings;   // after the watcher it listens to
    juce::String undeliveredDatabaseError;
    bool storeFetchRequested = false;
    TarnelDigital::Snapshots::SnapshotManager* snapshotManager = nullptr;
    TarnelDigital::Presets::PresetManager* presetManager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ApplicationState)
};

// In-place updates of a live tree from a saved one, so that every binding and listener on the live
// trees keeps working. Children are matched by their "Index" (compared by value, so "2" read from a
// file matches 2); nothing is added, removed or moved. A null undo manager records nothing.
//
// The target takes exactly the source's properties, in the source's order (all removed, then set).
void updateExistingProperties(juce::ValueTree source, juce::ValueTree target, juce::UndoManager* undoManager);
// Each source child updates the first target child with an equal "Index", properties then children.
void updateExistingChildren(juce::ValueTree source, juce::ValueTree target, juce::UndoManager* undoManager);
// The children first, then the two roots' properties.
void updateExistingChildrenAndProperties(juce::ValueTree source, juce::ValueTree target,
                                         juce::UndoManager* undoManager);
