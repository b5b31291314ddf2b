#include "State/ApplicationState.h"

#include "Common/BuildInfo.h"
#include "Common/Directories.h"
#include "IR/ContentHash.h"
#include "IR/IRFileReader.h"
#include "State/IRPropertyIds.h"
#include "State/ImpulseActions.h"
#include "State/ParamIds.h"
#include "State/Parameters.h"
#include "State/StoreNotification.h"

namespace
{
// The library service as the shared settings reach it: a root another instance added is taken over
// once (knownRootPaths), watched and added.
class ServiceRoots : public LibraryRootsTarget
{
public:
    explicit ServiceRoots(FileBrowserService& serviceToUse)
        : service(serviceToUse)
    {
    }

    bool startWatchingRoot(const juce::String& path) override
    {
        {
            const juce::ScopedLock lock(service.getWatcherLock());
            auto& known = service.knownRootPaths;
            if (std::find(known.begin(), known.end(), path) != known.end())
                return false;
            known.push_back(path);
        }
        service.startWatchingRoot(path);
        return true;
    }

    void addRoot(const juce::String& path) override { service.addRoot(path); }
    void removeRoot(const juce::String& path) override { service.removeRoot(path); }

private:
    FileBrowserService& service;
};
} // namespace

ApplicationState::ApplicationState(InstanceServices& instanceToUse, const juce::File& demoPackFolderToUse)
    : instance(instanceToUse)
    , demoPackFolder(demoPackFolderToUse)
{
    state.appendChild(juce::ValueTree(RuntimeId), nullptr);
    state.appendChild(juce::ValueTree(SettingsId), nullptr);

    buildSlots();

    // The parameter state has no undo manager: every undoable edit goes through our own actions and
    // attachments, so host automation never enters the undo history.
    parameterState = std::make_unique<juce::AudioProcessorValueTreeState>(
        instance.getAudioProcessor(), nullptr, ParametersId, createParameterLayout());

    mixerState = std::make_unique<MixerState>(getSlots(), *parameterState, &undoManager);

    buildSnapshotNodes();
    state.appendChild(parameterState->state, nullptr);
    getImpulses().setProperty(SelectedImpulseId, 0, nullptr);

    for (int i = 0; i < ImpulseState::numSlots; ++i)
    {
        auto& slot = getSlot(i);
        parameterState->addParameterListener(ParamIds::getParamId(i, ParamIds::resonance),
                                             &slot.getFilterState());
        slot.selectSlot = [this](int index)
        {
            selectedImpulse().setValue(index, nullptr);
        };
    }

    buildAuditionSlot();

    const auto appDir = Directories::getDefaultAppDir();
    const auto libraryFile = appDir.getChildFile(".ir_browser.db");
    const bool libraryExisted = libraryFile.exists();
    fileBrowserService = std::make_unique<FileBrowserService>(libraryFile.getFullPathName(), appDir);
    fileBrowserService->getBackend().setDemoPackPath(demoPackFolder.getFullPathName());
    fileBrowserService->addListener(this);

    chooseIrFile = [this](const juce::File& startFolder, std::function<void(const juce::File&)> onChosen)
    {
        openIrFileChooser(startFolder, std::move(onChosen));
    };
    refreshLibrary = [this]
    {
        if (fileBrowserService != nullptr)
            fileBrowserService->getBackend().enqueueCommand(RefreshCmd{});
    };

    // The shared settings are read into SETTINGS before anything listens, so the load writes nothing
    // back; then the watcher on the application-data folder takes up what other instances write.
    sharedSettings = std::make_unique<SharedSettings>(getSettings(), Directories::getDefaultAppDir());
    sharedSettings->onFileTakenUp = [this]
    {
        evaluateStoreNotification();
    };
    libraryRoots = std::make_unique<ServiceRoots>(*fileBrowserService);
    sharedSettings->setLibraryRoots(libraryRoots.get());
    sharedSettings->onHideDuplicatesChanged = [this](bool hide)
    {
        fileBrowserService->getBackend().enqueueCommand(SetDuplicateVisibilityCmd{
            hide ? DuplicateVisibility::hideVariants : DuplicateVisibility::flagVariants});
    };
    sharedSettings->onHideDemoPackChanged = [this](bool hide)
    {
        fileBrowserService->getBackend().enqueueCommand(SetHideDemoPackCmd{hide});
        // Shown again: the pack is in the library even when it was hidden from the start.
        if (!hide && demoPackFolder.isDirectory() &&
            getSettings()[SharedSettings::demoPackKey].toString() != SharedSettings::demoPackRemoved)
            fileBrowserService->addRoot(demoPackFolder.getFullPathName());
    };
    sharedSettings->onDemoPackChanged = [this](const juce::String& packState)
    {
        // Whichever instance the user removed the pack in, each one drops it, the leader its rows.
        if (packState == SharedSettings::demoPackRemoved)
            fileBrowserService->removeRoot(demoPackFolder.getFullPathName());
        else if (packState == SharedSettings::demoPackShown && demoPackFolder.isDirectory() &&
                 !static_cast<bool>(getSettings().getProperty(HideDemoPackId, false)))
            fileBrowserService->addRoot(demoPackFolder.getFullPathName());
    };
    sharedSettings->loadFromFile();
    // Decided before the settings listen to their tree, so taking the decision up sends nothing.
    const auto demoPackState = sharedSettings->claimDemoPackAtStart(libraryExisted);
    appDataWatcher.addListener(this);
    sharedSettings->startSynchronising(appDataWatcher, false);
    storeCatalogue.onReady = [this]
    {
        evaluateStoreNotification();
    };

    // Both snapshot trees start as the live state; the processor clears the history afterwards.
    copySnapshot(SnapshotA);
    copySnapshot(SnapshotB);

    impulseListViewModel.onDuplicateVisibilityChanged = [this](DuplicateVisibility visibility)
    {
        fileBrowserService->getBackend().enqueueCommand(SetDuplicateVisibilityCmd{visibility});
    };
    addDemoPackAtStart(demoPackState);
    addSavedRootsAtStart();
    // The worker's first list already follows the duplicate setting the settings popup shows.
    const bool hideDuplicates = static_cast<bool>(getSettings().getProperty(HideDuplicatesId, true));
    fileBrowserService->start(instance.getAudioProcessor().getSampleRate(),
                              hideDuplicates ? DuplicateVisibility::hideVariants
                                             : DuplicateVisibility::flagVariants);
}

void ApplicationState::addDemoPackAtStart(const juce::String& packState)
{
    // Sent before the worker starts: these wait behind the host rate and the duplicate setting.
    // The decision is recorded in the shared settings, so it holds in every instance: a first start
    // (no library yet, no roots, the demo setting never touched) records the pack as shown, also for
    // an instance starting at the same moment; a removal made in any instance records it as removed.
    const auto settings = getSettings();
    if (static_cast<bool>(settings.getProperty(HideDemoPackId, false)))
    {
        fileBrowserService->getBackend().enqueueCommand(SetHideDemoPackCmd{true});
        return;
    }
    if (!demoPackFolder.isDirectory() || packState == SharedSettings::demoPackRemoved)
        return;

    // Installs from before the decision was recorded take the pack only while the library still
    // holds its rows.
    fileBrowserService->addRoot(demoPackFolder.getFullPathName(), packState != SharedSettings::demoPackShown);
}

void ApplicationState::addSavedRootsAtStart()
{
    for (const auto& path : getLibraryRootDirs())
    {
        if (path == demoPackFolder.getFullPathName() || !SharedSettings::isSavedRootPath(path))
        {
            juce::Logger::writeToLog("[ApplicationState] saved library root not taken: " + path.quoted());
            continue;
        }
        // Recorded as known, so the settings file's echo of the same list adds nothing twice.
        if (libraryRoots->startWatchingRoot(path))
            fileBrowserService->addRoot(path);
    }
}

void ApplicationState::addLibraryRootDir(const juce::File& dir)
{
    if (dir.getFullPathName() == demoPackFolder.getFullPathName())
    {
        sharedSettings->setDemoPackState(SharedSettings::demoPackShown);
        return;
    }
    sharedSettings->addLibraryRootDir(dir);
}

void ApplicationState::removeLibraryRootDir(const juce::File& dir)
{
    if (dir.getFullPathName() == demoPackFolder.getFullPathName())
    {
        sharedSettings->setDemoPackState(SharedSettings::demoPackRemoved);
        return;
    }
    sharedSettings->removeLibraryRootDir(dir);
}

bool ApplicationState::isInsideLibrary(const juce::String& path) const
{
    // Written out: "/root/../elsewhere" begins with a root's text but is not below it.
    if (!SharedSettings::isSavedRootPath(path))
        return false;
    auto roots = getLibraryRootDirs();
    if (getSettings()[SharedSettings::demoPackKey].toString() != SharedSettings::demoPackRemoved)
        roots.add(demoPackFolder.getFullPathName());
    for (const auto& root : roots)
    {
        if (root.isEmpty() || root == "/")
            continue;
        if (path == root || (path.startsWith(root) && path[root.length()] == '/'))
            return true;
    }
    return false;
}

void ApplicationState::fileActionPerformed(const juce::File& file, const juce::File& oldFile,
                                           Halcyra::FileWatcher::FileAction action)
{
    if (sharedSettings != nullptr)
        sharedSettings->handleFileAction(file, oldFile, action);
}

ApplicationState::~ApplicationState()
{
    // An export still rendering stops and its thread is joined; its completion never runs.
    exportControl.stop();

    // Stop hearing other instances, then write the settings one last time (what is on disk wins
    // for the shared keys).
    storeCatalogue.onReady = nullptr;
    setSnapshotManager(nullptr);
    setPresetManager(nullptr);
    appDataWatcher.removeListener(this);
    fileBrowserService->removeListener(this);
    fileBrowserService->stopWorker();
    // Only now may another instance take over as the library's writer.
    fileBrowserService->stopElection();
    sharedSettings->stopSynchronising();
    sharedSettings->setLibraryRoots(nullptr);
    appDataWatcher.stopWatching();
    sharedSettings->writeFinal();
    fileBrowserService.reset();

    // Spectrum jobs still queued go; what a running one posts later finds the instance closed.
    slotSpectra.stop();

    for (int i = 0; i < ImpulseState::numSlots; ++i)
        parameterState->removeParameterListener(ParamIds::getParamId(i, ParamIds::resonance),
                                                &getSlot(i).getFilterState());

    // Empty the tree before the members go: children last first, then the properties.
    for (int i = state.getNumChildren(); --i >= 0;)
        state.removeChild(i, nullptr);
    state.removeAllProperties(nullptr);
}

//==============================================================================
void ApplicationState::irListSnapshotChanged(std::shared_ptr<IRListSnapshot> snapshot)
{
    impulseListViewModel.applySnapshot(std::move(snapshot));
}

void ApplicationState::directorySnapshotChanged(std::shared_ptr<DirectorySnapshot> snapshot)
{
    libraryViewModel.applySnapshot(std::move(snapshot));

    const auto& roots = libraryViewModel.getRoots();
    if (storeFetchRequested || roots.empty() || !startStoreFetch)
        return;
    storeFetchRequested = true;
    startStoreFetch(getLibraryFolderNames());
}

juce::StringArray ApplicationState::getLibraryFolderNames() const
{
    juce::StringArray names;
    std::function<void(const std::vector<DirNode>&)> collect = [&](const std::vector<DirNode>& nodes)
    {
        for (const auto& node : nodes)
        {
            names.add(node.name);
            collect(node.children);
        }
    };
    collect(libraryViewModel.getRoots());
    return names;
}

void ApplicationState::retryStoreFetch()
{
    if (storeFetchRequested)
        storeCatalogue.retryIfFailed();
}

void ApplicationState::databaseErrorOccurred(const juce::String& message)
{
    if (onErrorMessage)
        onErrorMessage(message);
    else
        undeliveredDatabaseError = message; // shown when the editor sets its handler
}

void ApplicationState::setErrorMessageHandler(std::function<void(const juce::String&)> handler)
{
    onErrorMessage = std::move(handler);
    // Posted: the editor sets its handler while it is being built.
    if (onErrorMessage && undeliveredDatabaseError.isNotEmpty())
        postErrorMessage(std::exchange(undeliveredDatabaseError, {}));
}

int ApplicationState::getLibraryViewMode() const
{
    return static_cast<int>(getRuntime().getProperty(LibraryViewModeId, 0));
}

void ApplicationState::setLibraryViewMode(int mode)
{
    auto runtime = getRuntime();
    if (!runtime.isValid() || mode == getLibraryViewMode())
        return;

    ValueWrapper<bool> favourites(runtime, FilterFavouritesId, nullptr, false);
    ValueWrapper<bool> saved(runtime, FilterFavouritesSavedId, nullptr, false);
    if (mode != 0)
    {
        saved.setValue(favourites.get());
        favourites.setValue(false);
    }
    else
        favourites.setValue(saved.get());
    ValueWrapper<int>(runtime, LibraryViewModeId, nullptr, 0).setValue(mode);
}

void ApplicationState::setDisplayedDirectory(const juce::File& folder)
{
    displayedDirectory().setValue(folder);
}

void ApplicationState::evaluateStoreNotification()
{
    const auto catalogue = storeCatalogue.getSharedState();
    if (catalogue == nullptr)
        return;
    const auto flags = StoreNotification::evaluate(*catalogue, getSettings(), VARO::BuildInfo::version);
    if (!flags)
        return;
    ValueWrapper<bool>(getRuntime(), StoreHasNotificationId, nullptr, false).setValue(flags->hasNotification);
    ValueWrapper<bool>(getRuntime(), StoreVersionUnsupportedId, nullptr, false)
        .setValue(flags->versionUnsupported);
}

void ApplicationState::dismissStoreNotification()
{
    ValueWrapper<bool>(getRuntime(), StoreHasNotificationId, nullptr, false).setValue(false);
    const auto catalogue = storeCatalogue.getSharedState();
    const auto markers =
        catalogue != nullptr ? StoreNotification::currentMarkers(*catalogue) : StoreNotification::Markers{};
    sharedSettings->writeStoreMarkers(markers.version, markers.hash);
}

void ApplicationState::buildSlots()
{
    auto impulses = state.getChildWithName(ImpulsesId);
    if (!impulses.isValid())
    {
        impulses = juce::ValueTree(ImpulsesId);
        state.appendChild(impulses, nullptr);
    }

    slots = std::make_unique<juce::OwnedArray<ImpulseState>>();
    for (int i = 0; i < ImpulseState::numSlots; ++i)
    {
        auto tree = impulses.getChildWithProperty(ImpulseState::IndexId, i);
        if (!tree.isValid())
        {
            tree = juce::ValueTree(ImpulseState::ImpulseId);
            tree.setProperty(ImpulseState::IndexId, i, nullptr);
            impulses.appendChild(tree, nullptr);
        }
        slots->add(new ImpulseState(tree, i, &undoManager));
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout ApplicationState::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (auto& param : Parameters::createGlobalParameters())
        layout.add(std::move(param));

    for (auto* slot : *slots)
    {
        auto slotParams = slot->initParams();
        auto filterParams = slot->getFilterState().initParams();
        for (auto* params : {&slotParams, &filterParams})
        {
            while (!params->isEmpty())
                layout.add(std::unique_ptr<juce::RangedAudioParameter>(params->removeAndReturn(0)));
        }
    }
    return layout;
}

void ApplicationState::buildSnapshotNodes()
{
    juce::ValueTree snapshots(SnapshotsId);
    for (const auto& letter : {SnapshotA, SnapshotB})
    {
        juce::ValueTree snapshot(SnapshotId);
        snapshot.setProperty(SnapshotLetterId, letter, nullptr);
        snapshots.appendChild(snapshot, nullptr);
    }
    state.appendChild(snapshots, nullptr);
}

void ApplicationState::buildAuditionSlot()
{
    auditionTree = juce::ValueTree(ImpulseState::ImpulseId);
    auditionTree.setProperty(ImpulseState::IndexId, ImpulseState::auditionSlotIndex, nullptr);
    auditionSlot = std::make_unique<ImpulseState>(auditionTree, ImpulseState::auditionSlotIndex, nullptr);

    auto slotParams = auditionSlot->initParams();
    auto filterParams = auditionSlot->getFilterState().initParams();
    for (auto* params : {&slotParams, &filterParams})
    {
        while (!params->isEmpty())
        {
            std::unique_ptr<juce::RangedAudioParameter> param(params->removeAndReturn(0));
            const auto id = param->getParameterID();
            auditionParameters[id] = std::move(param);
        }
    }
}

juce::RangedAudioParameter* ApplicationState::getAuditionParameter(const juce::String& parameterId) const
{
    const auto it = auditionParameters.find(parameterId);
    return it != auditionParameters.end() ? it->second.get() : nullptr;
}

void ApplicationState::selectSlot(int slot)
{
    selectedImpulse().setValue(slot, nullptr);
}

ValueWrapper<int> ApplicationState::selectedImpulse() const
{
    // The constrainer goes in before the node is bound, so making the binding never writes.
    ValueWrapper<int> binding(juce::ValueTree(), SelectedImpulseId, nullptr, 0);
    binding.setConstrainer([](int value) { return juce::jlimit(0, ImpulseState::numSlots - 1, value); });
    binding.referToWithDefault(childOfType(ImpulsesId), SelectedImpulseId, nullptr, 0);
    return binding;
}

ValueWrapper<juce::String> ApplicationState::loadedSnapshot() const
{
    ValueWrapper<juce::String> binding(childOfType(SnapshotsId), LoadedSnapshotId, nullptr, SnapshotA);
    binding.setConstrainer([](juce::String letter) { return letter == SnapshotB ? SnapshotB : SnapshotA; });
    return binding;
}

ValueWrapper<juce::File> ApplicationState::displayedDirectory() const
{
    return {childOfType(RuntimeId), DisplayedDirectoryId, nullptr, juce::File()};
}

ValueWrapper<juce::String> ApplicationState::displayedIrInfo() const
{
    return {childOfType(RuntimeId), DisplayedInfoId, nullptr, juce::String()};
}

ValueWrapper<juce::String> ApplicationState::librarySelectedItem() const
{
    return {childOfType(RuntimeId), LibrarySelectedItemId, nullptr, juce::String()};
}

ValueWrapper<juce::String> ApplicationState::selectedListIR() const
{
    return {childOfType(RuntimeId), SelectedListIRId, nullptr, juce::String()};
}

ValueWrapper<juce::String> ApplicationState::searchScope() const
{
    return {childOfType(RuntimeId), SearchScopeId, nullptr, defaultSearchScope};
}

ValueWrapper<juce::String> ApplicationState::tooltip() const
{
    return {childOfType(RuntimeId), TooltipId, nullptr, juce::String()};
}

ValueWrapper<juce::String> ApplicationState::tooltipFallback() const
{
    return {childOfType(RuntimeId), TooltipFallbackId, nullptr, juce::String()};
}

std::pair<int, int> ApplicationState::getWindowSize() const
{
    return {static_cast<int>(state.getProperty(WindowWidthId, 0)),
            static_cast<int>(state.getProperty(WindowHeightId, 0))};
}

void ApplicationState::setWindowSize(int width, int height)
{
    state.setProperty(WindowWidthId, width, nullptr);
    state.setProperty(WindowHeightId, height, nullptr);
}

namespace
{
const juce::String unableToLoad{"Unable to load file"};
const juce::String invalidSlotTitle{"Invalid slot"};
} // namespace

ImpulseState* ApplicationState::findSlot(int index)
{
    if (index >= 0 && index < ImpulseState::numSlots && index < slots->size())
        return slots->getUnchecked(index);
    if (index == ImpulseState::auditionSlotIndex)
        return auditionSlot.get();
    return nullptr;
}

void ApplicationState::postErrorMessage(const juce::String& message) const
{
    if (!onErrorMessage)
        return;
    instance.getInstanceBoundary().post([callback = onErrorMessage, message] { callback(message); });
}

std::vector<ImpulseListViewModel::SlotMark> ApplicationState::getLoadedSlotMarks() const
{
    std::vector<ImpulseListViewModel::SlotMark> marks;
    for (int index = 0; index < ImpulseState::numSlots && index < slots->size(); ++index)
    {
        const auto& slot = getSlot(index);
        if (!slot.hasIr())
            continue;

        const auto info = slot.getInfo();
        marks.push_back({index, info[ImpulseState::ContentHashId].toString(),
                         info[ImpulseState::FilepathHashId].toString(),
                         info[ImpulseState::NameId].toString()});
    }
    return marks;
}

void ApplicationState::refreshLoadedSlotMarks()
{
    impulseListViewModel.refreshLoadedSlots();
}

juce::String ApplicationState::loadImpulseEntry(juce::ValueTree entry, int slot)
{
    if (slot == -1)
        slot = selectedImpulse().get();
    return loadImpulse(std::move(entry), slot);
}

juce::String ApplicationState::loadImpulse(juce::ValueTree entry, int slot)
{
    if (slot >= 0 && slot < ImpulseState::numSlots && findSlot(slot) != nullptr)
    {
        auto& impulse = *findSlot(slot);
        const auto wasEmpty = !impulse.hasIr();
        auto previous = impulse.captureContents();
        auto snapshot = impulse.captureParamSnapshot();

        undoManager.beginNewTransaction();
        // The marker moves to the middle only for a switch this load makes (a slot that was off); a
        // slot that was on switches nothing, and the request must not wait for some later switch.
        mixerState->centreOnNextActiveChange = true;
        const auto performed =
            undoManager.perform(new LoadImpulseAction(*this, slot, std::move(entry), std::move(previous),
                                                      wasEmpty, std::move(snapshot), impulse.selectSlot));
        mixerState->centreOnNextActiveChange = false;
        return performed ? juce::String() : unableToLoad;
    }

    if (slot == ImpulseState::auditionSlotIndex && auditionSlot != nullptr)
        return loadImpulseInternal(entry, slot, true);

    return invalidSlotTitle;
}

juce::String ApplicationState::loadAudition(juce::ValueTree entry)
{
    if (auditionSlot == nullptr)
        return invalidSlotTitle;
    return loadImpulseInternal(entry, ImpulseState::auditionSlotIndex, true);
}

juce::String ApplicationState::loadImpulseInternal(const juce::ValueTree& entry, int slot,
                                                   bool resetParameters)
{
    auto* impulse = findSlot(slot);
    if (impulse == nullptr)
        return invalidSlotTitle;

    auto toLoad = entry;
    const auto path = entry[IRPropertyIds::FilepathId].toString();
    if (path.isNotEmpty())
    {
        const juce::File file(path);
        const auto fileName = file.getFileName();
        if (!file.existsAsFile())
        {
            postErrorMessage(fileName +
                             " is no longer available. The file or its folder may have been moved or "
                             "removed.");
            return "File not found";
        }

        // Nothing is decoded here; opening checks the format, the limits and the declared length.
        const auto opened = IRFileReader::openChecked(file);
        if (opened.refusal == SndfileAudioReader::Refusal::tooLong)
        {
            postErrorMessage(fileName + " exceeds the maximum IR length of " + IRLimits::describeMaxLength() +
                             " seconds.");
            return "File too long";
        }
        if (opened.refusal == SndfileAudioReader::Refusal::tooManyChannels)
        {
            postErrorMessage(fileName + " has too many channels. Only mono and stereo IRs are supported.");
            return "Too many channels";
        }
        if (opened.refusal == SndfileAudioReader::Refusal::rateOutOfRange)
        {
            postErrorMessage(fileName + " has a sample rate of " +
                             juce::String(static_cast<juce::int64>(opened.headerRate)) + " Hz. Rates from " +
                             IRLimits::describeRateRange() + " are supported.");
            return "Unsupported sample rate";
        }
        // A file of a format we read whose content is broken says what is wrong with it, not which
        // formats are supported.
        if (opened.refusal == SndfileAudioReader::Refusal::damaged)
        {
            postErrorMessage(fileName + " " + opened.reason);
            return unableToLoad;
        }
        if (opened.reader == nullptr)
        {
            postErrorMessage(fileName + " could not be read as audio. Supported formats are WAV, AIFF, FLAC, "
                                        "Ogg Vorbis and MP3.");
            return unableToLoad;
        }

        // An entry without a path digest gets one, so that the name shown and the audio played agree.
        if (entry[IRPropertyIds::FilepathHashId].toString().isEmpty())
        {
            toLoad = entry.createCopy();
            toLoad.setProperty(IRPropertyIds::FilepathHashId, ContentHash::hashPath(file.getFullPathName()),
                               nullptr);
        }
    }

    const juce::Array<juce::Identifier> copied{IRPropertyIds::CreatorId, IRPropertyIds::CollectionId,
                                               IRPropertyIds::InfoUrlId, IRPropertyIds::ContentHashId};
    const auto loaded = impulse->loadImpulse(toLoad, IRPropertyIds::FilepathHashId, copied,
                                             instance.getIRCache(), resetParameters);
    const juce::String title = loaded ? juce::String() : unableToLoad;

    const auto pathDigest = toLoad[IRPropertyIds::FilepathHashId].toString();
    const bool isMainSlot = slot >= 0 && slot < ImpulseState::numSlots;
    if (fileBrowserService != nullptr)
    {
        if (isMainSlot && pathDigest.isNotEmpty())
            fileBrowserService->getBackend().enqueueCommand(RecordRecentlyUsedCmd{pathDigest});
        if (slot == ImpulseState::auditionSlotIndex || slot == selectedImpulse().get())
        {
            const auto info = impulse->getInfo();
            auto contentDigest = info[IRPropertyIds::ContentHashId].toString();
            if (contentDigest.isEmpty())
                contentDigest = toLoad[IRPropertyIds::ContentHashId].toString();
            fileBrowserService->setInfoIR(pathDigest, contentDigest, info[IRPropertyIds::NameId].toString());
        }
    }
    if (title.isEmpty() && pathDigest.isNotEmpty())
        slotSpectra.generateAsync(impulse->getInfo(), pathDigest);
    if (slot != ImpulseState::auditionSlotIndex)
        refreshLoadedSlotMarks();
    return title;
}

void ApplicationState::clearImpulse(int slot)
{
    auto* impulse = findSlot(slot);
    if (impulse == nullptr)
        return;

    if (slot == ImpulseState::auditionSlotIndex)
    {
        impulse->reset();
        // The info panel goes back to the selected slot's IR.
        if (fileBrowserService != nullptr)
        {
            const auto* selected = findSlot(selectedImpulse().get());
            const auto info =
                selected != nullptr && selected->hasIr() ? selected->getInfo() : juce::ValueTree();
            fileBrowserService->setInfoIR(info[IRPropertyIds::FilepathHashId].toString(),
                                          info[IRPropertyIds::ContentHashId].toString(),
                                          info[IRPropertyIds::NameId].toString());
        }
        return;
    }

    const auto wasEmpty = !impulse->hasIr();
    undoManager.beginNewTransaction();
    undoManager.perform(new ClearImpulseAction(*this, slot, impulse->captureContents(), wasEmpty,
                                               impulse->captureParamSnapshot(), impulse->selectSlot));
}

void ApplicationState::clearImpulseInternal(int slot)
{
    auto* impulse = findSlot(slot);
    if (impulse == nullptr)
        return;

    impulse->reset();
    if (fileBrowserService != nullptr &&
        (slot == ImpulseState::auditionSlotIndex || slot == selectedImpulse().get()))
        fileBrowserService->setInfoIR({}, {}, {});
    if (slot != ImpulseState::auditionSlotIndex)
        refreshLoadedSlotMarks();
}

void ApplicationState::restoreImpulseInternal(int slot, const ImpulseState::Contents& contents)
{
    auto* impulse = findSlot(slot);
    if (impulse == nullptr)
        return;

    impulse->restoreContents(contents);
    const auto digest = impulse->getInfo()[ImpulseState::FilepathHashId].toString();
    if (digest.isNotEmpty() && !impulse->getInfo().hasProperty(ImpulseState::SpectrumDataId))
        slotSpectra.generateAsync(impulse->getInfo(), digest);
    if (slot != ImpulseState::auditionSlotIndex)
        refreshLoadedSlotMarks();
}

juce::ValueTree ApplicationState::captureCurrentEntry(const ImpulseState& slot) const
{
    juce::ValueTree entry(IRPropertyIds::EntryId);
    const auto info = slot.getInfo();
    for (const auto& id : {IRPropertyIds::NameId, IRPropertyIds::FilepathId, IRPropertyIds::FilepathHashId,
                           IRPropertyIds::CreatorId, IRPropertyIds::CollectionId, IRPropertyIds::InfoUrlId})
        entry.setProperty(id, info[id], nullptr);
    return entry;
}

void ApplicationState::loadExternalIRInto(int slot)
{
    const auto defaultFolder = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
                                   .getChildFile("Tarnel Digital")
                                   .getChildFile("VARO Studio")
                                   .getChildFile("Impulses");
    const ValueWrapper<juce::File> impulsesDir(getSettings(), ImpulsesDirId, nullptr, defaultFolder);

    // The chooser starts in a folder that exists; the impulses folder is never created for it.
    const auto startFolder =
        impulsesDir.get().isDirectory() ? impulsesDir.get() : Directories::getDocumentsDir();
    chooseIrFile(startFolder,
                 [this, slot](const juce::File& chosen)
                 {
                     if (chosen == juce::File())
                         return;

                     const auto target = slot == -1 ? selectedImpulse().get() : slot;
                     juce::ValueTree entry(IRPropertyIds::EntryId);
                     entry.setProperty(IRPropertyIds::NameId, chosen.getFileNameWithoutExtension(), nullptr);
                     entry.setProperty(IRPropertyIds::FilepathId, chosen.getFullPathName(), nullptr);
                     entry.setProperty(IRPropertyIds::FilepathHashId,
                                       ContentHash::hashPath(chosen.getFullPathName()), nullptr);
                     entry.setProperty(IRPropertyIds::CollectionId, chosen.getParentDirectory().getFileName(),
                                       nullptr);
                     loadImpulse(entry, target);
                 });
}

void ApplicationState::openIrFileChooser(const juce::File& startFolder,
                                         std::function<void(const juce::File&)> onChosen)
{
    irFileChooser = std::make_unique<juce::FileChooser>("Open IR File...", startFolder, "*.wav", true, false);
    irFileChooser->launchAsync(juce::FileBrowserComponent::openMode |
                                   juce::FileBrowserComponent::canSelectFiles,
                               [callback = std::move(onChosen)](const juce::FileChooser& chooser)
                               { callback(chooser.getResult()); });
}

void ApplicationState::exportLandedIn(const juce::File& folder)
{
    const auto shown = displayedDirectory().get().getFullPathName();
    if (refreshLibrary && shown.isNotEmpty() && shown.equalsIgnoreCase(folder.getFullPathName()))
        refreshLibrary();
}

void ApplicationState::setSnapshotManager(TarnelDigital::Snapshots::SnapshotManager* manager)
{
    if (snapshotManager != nullptr)
        snapshotManager->removeListener(this);
    snapshotManager = manager;
    if (snapshotManager != nullptr)
        snapshotManager->addListener(this);
}

void ApplicationState::snapshotChanged(TarnelDigital::Snapshots::Snapshot)
{
    // A restore of the host's state may switch on a host thread; the list belongs to the message thread.
    if (InstanceBoundary::isMessageThread())
        refreshLoadedSlotMarks();
    else
        instance.getInstanceBoundary().post([this] { refreshLoadedSlotMarks(); });
}

void ApplicationState::setPresetManager(TarnelDigital::Presets::PresetManager* manager)
{
    if (presetManager != nullptr)
        presetManager->removeListener(this);
    presetManager = manager;
    if (presetManager != nullptr)
        presetManager->addListener(this);
}

void ApplicationState::onPresetLoaded(const TarnelDigital::Presets::PresetContainer& preset)
{
    // Presets saved before auto-align existed play with it off, and their tree in memory says so,
    // so the menu does not mark them as edited.
    const auto autoAlignId = ParamIds::autoAlign.getParamID();
    if (!ParamPresence::containsParam(preset.state, autoAlignId))
    {
        if (auto* parameter = parameterState->getParameter(autoAlignId))
            parameter->setValueNotifyingHost(0.0f);
        ParamPresence::injectMissingParam(preset.state, autoAlignId, 0.0f);
    }
    refreshLoadedSlotMarks();
}

juce::ValueTree ApplicationState::getSnapshot(const juce::String& letter) const
{
    const auto snapshots = getSnapshots();
    for (const auto& child : snapshots)
        if (child.hasType(SnapshotId) && child[SnapshotLetterId].toString() == letter)
            return child;
    return {};
}

void ApplicationState::copySnapshot(const juce::String& letter)
{
    auto snapshot = getSnapshot(letter);
    if (!snapshot.isValid())
        return;

    const auto copyInto = [this, &snapshot](const juce::Identifier& type, const juce::ValueTree& source)
    {
        auto target = snapshot.getChildWithName(type);
        if (!target.isValid())
        {
            target = juce::ValueTree(type);
            snapshot.appendChild(target, nullptr);
        }
        target.removeAllChildren(&undoManager);
        target.removeAllProperties(&undoManager);
        target.copyPropertiesFrom(source, &undoManager);
        for (const auto& child : source)
            target.appendChild(child.createCopy(), &undoManager);
    };
    copyInto(ImpulsesId, getImpulses());
    copyInto(ParametersId, parameterState->state);
}

void ApplicationState::restoreState(juce::ValueTree savedState)
{
    undoManager.beginNewTransaction({});
    updateExistingChildrenAndProperties(savedState.getChildWithName(ImpulsesId), getImpulses(), &undoManager);

    const auto savedSnapshots = savedState.getChildWithName(SnapshotsId);
    if (savedSnapshots.isValid())
    {
        auto snapshots = getSnapshots();
        snapshots.removeAllChildren(&undoManager);
        snapshots.removeAllProperties(&undoManager);
        snapshots.copyPropertiesFrom(savedSnapshots, &undoManager);
        for (const auto& child : savedSnapshots)
            snapshots.appendChild(child.createCopy(), &undoManager);
    }

    slotSpectra.regenerateAll();
    mixerState->triggerAsyncUpdate();
}

void updateExistingProperties(juce::ValueTree source, juce::ValueTree target, juce::UndoManager* undoManager)
{
    if (!target.isValid())
        return;
    for (int i = target.getNumProperties(); --i >= 0;)
        target.removeProperty(target.getPropertyName(i), undoManager);
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto id = source.getPropertyName(i);
        target.setProperty(id, source[id], undoManager);
    }
}

void updateExistingChildren(juce::ValueTree source, juce::ValueTree target, juce::UndoManager* undoManager)
{
    for (const auto& sourceChild : source)
    {
        const auto index = sourceChild[ImpulseState::IndexId];
        for (const auto& targetChild : target)
        {
            if (targetChild[ImpulseState::IndexId] == index)
            {
                updateExistingProperties(sourceChild, targetChild, undoManager);
                updateExistingChildren(sourceChild, targetChild, undoManager);
                break;
            }
        }
    }
}

void updateExistingChildrenAndProperties(juce::ValueTree source, juce::ValueTree target,
                                         juce::UndoManager* undoManager)
{
    updateExistingChildren(source, target, undoManager);
    updateExistingProperties(source, target, undoManager);
}
