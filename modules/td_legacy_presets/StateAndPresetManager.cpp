/*
 * Saves, loads and undoes a plug-in's state as blocks of XML, and keeps two snapshots and a
 * process-wide list of user preset files. A user load runs from startLoadPresetAction through the
 * undo manager to loadPresetById, loadExternalPreset and setStateInformation, which writes the
 * values into the parameters one by one. Undoing a load from a modified state goes through
 * loadLastState instead. managerLock guards one manager's preset list, stateLock the parameter
 * tree and snapshots, and the lock in shared() the lists common to all managers. Where managerLock
 * is held together with either of the others, it is taken first.
 */
#include "td_legacy_presets/StateAndPresetManager.h"

#include "td_base/FileReplacement.h"
#include "td_base/UntrustedXml.h"
#include "td_legacy_presets/LegacyPresetBrowserView.h"
#include "td_legacy_presets/LegacyStateBlock.h"
#include "td_presets/PresetFiles.h"

#include <cmath>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/types.h>

namespace TD_Core
{
namespace LegacyManagerDetail
{
const juce::Identifier parameterIdProperty{"id"};
const juce::Identifier parameterValueProperty{"value"};
// setStateInformation drops this parameter from a loaded block, so its live value survives a
// preset change. loadLastState does not drop it, so undo can bring its old value back.
const juce::String heldParameterId{"Gate-Threshold"};

juce::String elapsedText(double startMs)
{
    return juce::String(juce::Time::getMillisecondCounterHiRes() - startMs) + " ms.";
}

// Looks at direct children only and returns the first match. The pointer belongs to the parent, so
// it is valid only while that element lives.
juce::XmlElement* childIgnoringCase(const juce::XmlElement& parent, const juce::String& tag)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase(tag))
            return child;
    return nullptr;
}

// The preset folder, worked out from the documents folder on first use (tests set HOME first).
juce::File& presetDirectoryStorage()
{
    static juce::File folder = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
                                   .getChildFile("Tarnel Digital")
                                   .getChildFile("VARO Studio")
                                   .getChildFile("My Presets");
    // Handed out by reference so that setPresetDirectory can replace it. The callers hold the
    // shared lock while they use the reference.
    return folder;
}

using VisitedFolders = std::set<std::pair<dev_t, ino_t>>;

// True only on the first visit to an existing folder. stat follows links, so a link and its target
// give the same device and inode pair; a link that leads back up the tree is refused here, which
// ends what would be an endless walk.
bool enterFolder(const juce::File& folder, VisitedFolders& visited)
{
    struct stat info
    {
    };
    if (::stat(folder.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    return visited.insert({info.st_dev, info.st_ino}).second;
}

// Accepts regular files only, so a pipe or device with the right extension is never opened. The
// size limit is inclusive, and the extension must match in upper and lower case too.
bool isPresetFile(const juce::File& file)
{
    struct stat info
    {
    };
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size <= StateAndPresetManager::maxPresetFileBytes &&
           file.getFileExtension() == StateAndPresetManager::presetFileExtension;
}

// Every preset file below the folder, depth first, bounded in depth and count.
void collectPresetFiles(const juce::File& folder, int depth, VisitedFolders& visited,
                        juce::Array<juce::File>& out)
{
    // The order matters: the limits are checked before enterFolder, so a folder turned away by
    // them is not recorded as visited. A folder at exactly maxScanDepth is still read, while its
    // sub-folders are not.
    if (depth > StateAndPresetManager::maxScanDepth ||
        static_cast<int>(visited.size()) >= StateAndPresetManager::maxScannedFolders ||
        !enterFolder(folder, visited))
        return;
    auto children = folder.findChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                          false, "*", juce::File::FollowSymlinks::yes);
    // The file system returns entries in no fixed order. Sorting by path makes the walk
    // repeatable, so the same files are kept when the limit cuts it short.
    children.sort();
    for (const auto& child : children)
    {
        // The array is shared by the whole recursion, so this limits the total and not the files
        // of one folder.
        if (out.size() >= StateAndPresetManager::maxPresetFiles)
            return;
        if (child.isDirectory())
            collectPresetFiles(child, depth + 1, visited, out);
        else if (isPresetFile(child))
            out.add(child);
    }
}

// Every preset file below the folder, oldest first. Links back to the preset folder are not
// followed (the preset folder counts as visited).
juce::Array<juce::File> presetFilesBelow(const juce::File& folder, const juce::File& presetFolder)
{
    VisitedFolders visited;
    // When the scan starts at the preset folder itself it must not be entered here:
    // collectPresetFiles would then take it for visited and return no files at all.
    if (folder != presetFolder)
        enterFolder(presetFolder, visited);
    juce::Array<juce::File> files;
    collectPresetFiles(folder, 0, visited, files);
    StateAndPresetManager::DateSorter sorter;
    // The second argument keeps the order of equal elements, so files with the same creation time
    // stay in the order of the walk.
    files.sort(sorter, true);
    return files;
}
} // namespace LegacyManagerDetail

StateAndPresetManager::StateAndPresetManager(juce::AudioProcessor& processorToServe, juce::UndoManager* undo,
                                             juce::AudioProcessorValueTreeState& parameterStateToUse)
    : parameterState(parameterStateToUse.state)
    , processor(processorToServe)
    , undoManager(undo)
    , parameters(parameterStateToUse)
{
    // Both snapshots start as separate copies of the current values, so the first switch to either
    // side has a complete state to apply.
    aSnapshotState = parameters.copyState();
    bSnapshotState = parameters.copyState();
    // Set without an undo manager, here and in setPresetBeingLoaded, so that the flag never
    // becomes an undoable step.
    parameterState.setProperty(isPresetBeingLoadedId, false, nullptr);
    if (undoManager != nullptr)
        undoManager->addChangeListener(this);
}

StateAndPresetManager::~StateAndPresetManager()
{
    if (undoManager != nullptr)
        undoManager->removeChangeListener(this);
    // Leaving the shared list under its lock keeps later rescans and deletions from calling a
    // destroyed manager. Clearing the master reference turns the weak references held by load
    // actions in the undo history to null, so those actions then do nothing.
    auto& files = shared();
    const juce::ScopedLock lock(files.lock);
    files.allManagers.removeAllInstancesOf(this);
    masterReference.clear();
}

StateAndPresetManager::SharedPresetFiles& StateAndPresetManager::shared()
{
    static SharedPresetFiles files;
    return files;
}

juce::File StateAndPresetManager::getPresetDirectory()
{
    const juce::ScopedLock lock(shared().lock);
    return LegacyManagerDetail::presetDirectoryStorage();
}

void StateAndPresetManager::setPresetDirectory(const juce::File& folder)
{
    const juce::ScopedLock lock(shared().lock);
    LegacyManagerDetail::presetDirectoryStorage() = folder;
}

// ---- State block -------------------------------------------------------------------------------

void StateAndPresetManager::getStateInformation(juce::MemoryBlock& destData, bool isHostState)
{
    // The lock covers only the copy. The edits below work on that copy, so neither the added name
    // nor the removed parameters show in the live tree.
    juce::ValueTree copy;
    {
        const juce::ScopedLock lock(stateLock);
        copy = parameters.copyState();
    }
    copy.setProperty(presetNameID, currentSnapshotPresetName(), nullptr);
    // Presets leave out the excluded parameters, while a host state keeps them all. Counting down
    // keeps the remaining indexes valid after a removal.
    if (!isHostState)
        for (int i = copy.getNumChildren(); --i >= 0;)
            if (parametersNotSavedInPresets.contains(
                    copy.getChild(i)[LegacyManagerDetail::parameterIdProperty].toString()))
                copy.removeChild(i, nullptr);

    auto stateXml = std::make_unique<juce::XmlElement>(LegacyStateBlock::rootTag);
    if (auto parametersXml = copy.createXml())
    {
        // The readers look the element up by this tag, so it must not depend on the type name of
        // the parameter tree.
        parametersXml->setTagName(presetStateID.toString());
        stateXml->prependChildElement(parametersXml.release());
    }

    if (isHostState)
    {
        // The snapshots go out as they were last stored. Edits made since then are in the
        // parameter element above, which holds the live values.
        for (const auto& [tree, tag] :
             {std::pair{aSnapshotState, "aSnapshot"}, std::pair{bSnapshotState, "bSnapshot"}})
            if (auto snapshotXml = tree.createXml())
            {
                snapshotXml->setTagName(tag);
                stateXml->addChildElement(snapshotXml.release());
            }
        stateXml->setAttribute(currentPresetIdID, currentPresetId);
        stateXml->setAttribute("lastUIWidth", lastUIWidth);
        stateXml->setAttribute(presetWasModifiedID, presetWasModified ? 1 : 0);
        stateXml->setAttribute("currentSnapshotIsA", currentSnapshotIsA ? 1 : 0);
        stateXml->setAttribute(aSnapshotPresetNameID, aSnapshotPresetName);
        stateXml->setAttribute(bSnapshotPresetNameID, bSnapshotPresetName);
        stateXml->setAttribute(aSnapshotWasModifiedID, aSnapshotWasModified ? 1 : 0);
        stateXml->setAttribute(bSnapshotWasModifiedID, bSnapshotWasModified ? 1 : 0);
    }

    // The hook gets the owning pointer by reference and may replace or clear it, hence the null
    // check below. A cleared pointer gives an empty block.
    saveStateAdditional(stateXml, isHostState);
    if (stateXml != nullptr)
        LegacyStateBlock::write(*stateXml, destData);
    else
        destData.reset();
}

// The star is more than decoration: LoadNewPresetAction::undo reads it to choose how to go back,
// and loadLastState strips it again. An edited "Lead" is returned as "Lead*".
juce::String StateAndPresetManager::getDisplayPresetName() const
{
    const auto& name = currentSnapshotIsA ? aSnapshotPresetName : bSnapshotPresetName;
    const bool modified = currentSnapshotIsA ? aSnapshotWasModified : bSnapshotWasModified;
    return modified ? name + "*" : name;
}

// ---- Snapshots and change tracking -------------------------------------------------------------

void StateAndPresetManager::switchToSnapshot(SnapshotID target)
{
    // A change callback that arrives while this is set counts as busy, so the switch itself does
    // not mark the preset as modified.
    const juce::ScopedValueSetter<bool> switching(isSwitchingSnapshot, true);
    {
        // The live values are stored in the side being left. Switching to A writes them into B and
        // then applies A, so the target has to be the side not in use; otherwise the live values
        // would overwrite the other snapshot.
        const juce::ScopedLock lock(stateLock);
        (target == SnapshotID::A ? bSnapshotState : aSnapshotState) = parameters.copyState();
    }
    {
        const juce::ScopedLock lock(stateLock);
        // A copy is applied because ValueTree handles share their data: without it, later edits
        // would also change the stored snapshot.
        parameters.replaceState((target == SnapshotID::A ? aSnapshotState : bSnapshotState).createCopy());
        currentSnapshotIsA = target == SnapshotID::A;
    }
    // Runs after stateLock is released, whereas duplicateSnapshotAdditional is called with it
    // held.
    switchToSnapshotAdditional(target);
}

void StateAndPresetManager::duplicateSnapshot(SnapshotID source)
{
    const bool fromA = source == SnapshotID::A;
    const juce::ScopedLock lock(stateLock);
    auto& sourceTree = fromA ? aSnapshotState : bSnapshotState;
    // The source side is refreshed from the live parameters first, so edits since the last switch
    // are copied too; the source is thus the side in use. For A, the live values go into A, then a
    // copy of A, its name and its modified mark go to B.
    sourceTree = parameters.copyState();
    (fromA ? bSnapshotState : aSnapshotState) = sourceTree.createCopy();
    (fromA ? bSnapshotPresetName : aSnapshotPresetName) = fromA ? aSnapshotPresetName : bSnapshotPresetName;
    (fromA ? bSnapshotWasModified : aSnapshotWasModified) =
        fromA ? aSnapshotWasModified : bSnapshotWasModified;
    duplicateSnapshotAdditional(source);
}

void StateAndPresetManager::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    // The undo manager reports every change it sees, so the checks from here on filter out those
    // that are not user edits. loadExternalPreset and loadLastState set isChangingStateInternally
    // while they work.
    if (undoManager == nullptr || source != undoManager || isChangingStateInternally)
        return;
    if (static_cast<bool>(parameterState[isPresetBeingLoadedId]))
        return;
    // Covers notifications that arrive after a load has finished, as long as its transaction is
    // still the current one.
    if (undoManager->getCurrentTransactionName() == loadPresetTransactionName)
        return;

    // Once the preset is marked as modified, further edits change only what can be undone, so the
    // browser refreshes just those buttons.
    const bool busy = isUndoRedoInProgress || isLoadingPresetState || isSwitchingSnapshot;
    if (presetWasModified && !busy && presetManagerComponent != nullptr)
        presetManagerComponent->refreshUndoRedo();
    // Both marks must be set before this returns, since the snapshot has its own and may still be
    // unmodified when the preset is not.
    if ((currentSnapshotWasModified() && presetWasModified) || busy)
        return;

    presetWasModified = true;
    currentSnapshotWasModified() = true;
    // The browser is updated later on the message thread and may be deleted before then; the
    // SafePointer turns null in that case.
    if (presetManagerComponent != nullptr)
        juce::MessageManager::callAsync(
            [browser = juce::Component::SafePointer<PresetBrowserView>(presetManagerComponent)]
            {
                if (browser != nullptr)
                    browser->modifiedCurrentPreset();
            });
}

// ---- Hooks ---------------------------------------------------------------------------------------

bool StateAndPresetManager::loadDefaultPreset()
{
    // Opens a transaction under the load name, so that changeListenerCallback does not take the
    // changes that follow for edits. The base version applies nothing and therefore returns false;
    // loadZeroPreset works the same way.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction(loadPresetTransactionName);
    return false;
}

bool StateAndPresetManager::loadZeroPreset()
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction(loadPresetTransactionName);
    return false;
}

// The flag is true for a host state and false for a preset.
void StateAndPresetManager::saveStateAdditional(std::unique_ptr<juce::XmlElement>&, bool) {}

// The flag is false when called from setStateInformation and true when loadLastState restores the
// block kept for undo.
void StateAndPresetManager::loadStateAdditional(std::unique_ptr<juce::XmlElement>&, bool) {}

// ---- Preset files --------------------------------------------------------------------------------

void StateAndPresetManager::presetFilesAvailableChanged()
{
    const juce::ScopedLock lock(managerLock);
    // Rebuilding the list invalidates the pointers that findUserPreset returned earlier, so
    // callers must copy the file or stop using the pointer before they get here.
    userPresets.clear();
    {
        auto& files = shared();
        const juce::ScopedLock sharedLock(files.lock);
        for (const auto& file : files.allPresetFilesAvailable)
            userPresets.emplace_back(file.getFileNameWithoutExtension(), file);
    }
    if (presetManagerComponent != nullptr)
        presetManagerComponent->presetsAvailableChanged(false);
}

juce::StringArray StateAndPresetManager::getPresetList() const
{
    juce::StringArray names;
    for (const auto& preset : userPresets)
        names.add(preset.first);
    return names;
}

// Names are compared exactly, including case. When two sub-folders hold presets of the same name,
// the first in list order is found. The result points into userPresets and is null for an unknown
// name.
const juce::File* StateAndPresetManager::findUserPreset(const juce::String& name) const
{
    for (const auto& preset : userPresets)
        if (preset.first == name)
            return &preset.second;
    return nullptr;
}

juce::String StateAndPresetManager::cleanPresetName(const juce::String& name)
{
    // The leading slash only makes an absolute path from which File can split off the extension;
    // the disk is not touched. The result can be empty, which storePreset checks.
    return juce::File::createFileWithoutCheckingPath("/" + TarnelDigital::Presets::presetFileNameFor(name))
        .getFileNameWithoutExtension();
}

juce::Result StateAndPresetManager::writeBlockTo(const juce::File& file, const juce::MemoryBlock& block)
{
    if (const auto folder = TarnelDigital::Presets::createPresetFolder(file.getParentDirectory());
        folder.failed())
        return folder;
    // Stops the write when, for example, a folder already has the name of the preset file.
    if (file.exists() && !file.existsAsFile())
        return juce::Result::fail("Something other than a preset file is in the way: " +
                                  file.getFullPathName());
    return FileReplacement::replaceFileAtomically(file, block.getData(), block.getSize());
}

juce::Result StateAndPresetManager::storePreset(const juce::String& name, bool)
{
    const juce::ScopedLock lock(managerLock);
    if (presetWasModified)
        return juce::Result::fail("The preset was modified since it was loaded; it was not stored.");

    const auto cleanName = cleanPresetName(name);
    if (cleanName.isEmpty())
        return juce::Result::fail("The preset name \"" + name + "\" leaves no usable file name.");

    // A preset that already exists is overwritten where it lies, even in a sub-folder; a new one
    // goes to the top of the preset folder.
    const auto* existing = findUserPreset(cleanName);
    const auto file =
        existing != nullptr ? *existing : getPresetDirectory().getChildFile(cleanName + presetFileExtension);

    // getStateInformation writes the current name into the block, so the new name must be set
    // before the block is built. The old one is kept to put back if the write fails.
    const auto previousName = currentSnapshotPresetName();
    currentSnapshotPresetName() = cleanName;
    juce::MemoryBlock block;
    getStateInformation(block, false);
    if (const auto written = writeBlockTo(file, block); written.failed())
    {
        currentSnapshotPresetName() = previousName;
        return juce::Result::fail("Failed to write the preset " + file.getFullPathName() + ": " +
                                  written.getErrorMessage());
    }

    // Overwriting a known file leaves the list as it was, so only a new file is added.
    if (existing == nullptr)
    {
        {
            auto& files = shared();
            const juce::ScopedLock sharedLock(files.lock);
            files.allPresetFilesAvailable.add(file);
        }
        // The shared lock is already released here, while managerLock is still held and is taken
        // again inside; that works because a JUCE CriticalSection may be re-entered by its own
        // thread.
        presetFilesAvailableChanged();
    }
    return juce::Result::ok();
}

// Unlike storePreset it writes to the file exactly as given, takes the preset name from it, and
// leaves the preset lists and the modified marks alone.
juce::Result StateAndPresetManager::writePresetFile(const juce::File& file)
{
    const juce::ScopedLock lock(managerLock);
    currentSnapshotPresetName() = file.getFileNameWithoutExtension();
    juce::MemoryBlock block;
    getStateInformation(block, false);
    return writeBlockTo(file, block);
}

bool StateAndPresetManager::loadExternalPreset(const juce::String& name)
{
    // Taken before the lock, so the first log line shows how long the wait for it was.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const juce::ScopedLock lock(managerLock);
    juce::Logger::writeToLog("Acquiring lock in StateAndPresetManager::loadExternalPreset took " +
                             LegacyManagerDetail::elapsedText(start));

    bool loaded = false;
    const auto* file = findUserPreset(name);
    // The list may be older than the folder, so the file is checked again: it can have been
    // removed, replaced or enlarged since the scan.
    if (file != nullptr && LegacyManagerDetail::isPresetFile(*file))
    {
        juce::MemoryMappedFile mapped(*file, juce::MemoryMappedFile::readOnly);
        // The size is checked once more on the mapping, because the file can grow between the
        // check and the opening. An empty or unreadable file gives no data and is not loaded.
        if (mapped.getData() != nullptr && mapped.getSize() <= static_cast<size_t>(maxPresetFileBytes))
        {
            const juce::ScopedValueSetter<bool> internally(isChangingStateInternally, true);
            // Passes the name to setStateInformation, whose signature has no room for it, and
            // resets it on leaving. A state that arrives without one is shown as "Default".
            const juce::ScopedValueSetter<juce::String> loadingName(presetNameBeingLoaded, name);
            loaded = setStateInformation(mapped.getData(), static_cast<int>(mapped.getSize()));
        }
    }

    juce::Logger::writeToLog("StateAndPresetManager::loadExternalPreset took " +
                             LegacyManagerDetail::elapsedText(start));
    return loaded;
}

bool StateAndPresetManager::setStateInformation(const void* data, int sizeInBytes)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    bool applied = false;
    // A size of zero or less never reaches the reader and is reported like any other refused
    // block.
    auto read = sizeInBytes > 0 ? LegacyStateBlock::read(data, static_cast<size_t>(sizeInBytes))
                                : LegacyStateBlock::ReadResult{nullptr, "The state block is empty."};
    if (read.state == nullptr)
        juce::Logger::writeToLog("StateAndPresetManager: preset refused: " + read.error);
    else
    {
        isUndoRedoInProgress = false;
        const juce::ScopedLock lock(stateLock);
        if (auto* parametersXml =
                LegacyManagerDetail::childIgnoringCase(*read.state, presetStateID.toString()))
        {
            isLoadingPresetState = true;
            onStateLoadingStart();
            setPresetBeingLoaded(true);
            // The parameters are copied into their own tree before the hook runs: parametersXml
            // points into read.state, which the hook may replace or free.
            auto loaded = juce::ValueTree::fromXml(*parametersXml);
            loadStateAdditional(read.state, false);

            presetWasModified = false;
            currentSnapshotWasModified() = false;
            currentSnapshotPresetName() =
                presetNameBeingLoaded.isEmpty() ? juce::String("Default") : presetNameBeingLoaded;

            // A block without this parameter gives an invalid child, and removing that does
            // nothing.
            loaded.removeChild(loaded.getChildWithProperty(LegacyManagerDetail::parameterIdProperty,
                                                           LegacyManagerDetail::heldParameterId),
                               nullptr);
            applyParameterValues(loaded, true);
            applied = true;
        }
    }

    // From here on everything runs for a refused block too, so no flag stays set and the browser
    // is refreshed. onStateLoadingEnd can therefore be called without a matching
    // onStateLoadingStart.
    isUndoRedoInProgress = false;
    isLoadingPresetState = false;
    if (presetManagerComponent != nullptr)
        presetManagerComponent->refreshAfterPresetApplied();
    onStateLoadingEnd();
    // Cleared last, so the browser refresh and the end hook above still run with the loading flag
    // set.
    setPresetBeingLoaded(false);
    juce::Logger::writeToLog("StateAndPresetManager::setStateInformation took " +
                             LegacyManagerDetail::elapsedText(start));
    return applied;
}

void StateAndPresetManager::applyParameterValues(const juce::ValueTree& loaded, bool honourExclusions)
{
    // The walk goes over the live parameters and not the loaded ones: unknown ids in the block are
    // ignored, and a parameter the block lacks keeps its value.
    for (int i = 0; i < parameterState.getNumChildren(); ++i)
    {
        const auto id = parameterState.getChild(i)[LegacyManagerDetail::parameterIdProperty].toString();
        if (id.isEmpty() || (honourExclusions && parametersNotLoadedFromPresets.contains(id)))
            continue;
        const auto source = loaded.getChildWithProperty(LegacyManagerDetail::parameterIdProperty, id);
        if (!source.isValid() || source[LegacyManagerDetail::parameterValueProperty].isVoid())
            continue;
        auto* parameter = parameters.getParameter(id);
        if (parameter == nullptr)
            continue;
        const auto value =
            UntrustedXml::parseNumber(source[LegacyManagerDetail::parameterValueProperty].toString());
        // The check is made after narrowing to float, since a value such as 1e39 is finite as a
        // double but infinite as a float. A bad value skips only its own parameter.
        if (!value.has_value() || !std::isfinite(static_cast<float>(*value)))
            continue;
        parameter->beginChangeGesture();
        // The block stores values in the parameter's own range, while the host expects 0 to 1: on
        // a linear range from 0 to 10, a stored 2.5 is sent as 0.25. The gesture calls around it
        // mark the change as one complete edit for the host.
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(*value)));
        parameter->endChangeGesture();
    }
}

void StateAndPresetManager::setPresetBeingLoaded(bool loading)
{
    parameterState.setProperty(isPresetBeingLoadedId, loading, nullptr);
}

// ---- Undoable loading ----------------------------------------------------------------------------

bool StateAndPresetManager::LoadNewPresetAction::perform()
{
    // Also runs on redo, which loads the new preset again by its id and name rather than from
    // stored values.
    loadPreset(newPresetId, newPresetName);
    return true;
}

bool StateAndPresetManager::LoadNewPresetAction::undo()
{
    // From "Lead*" the saved block is restored, edits included. From "Lead" nothing was edited, so
    // the preset is simply loaded again.
    if (previousPresetName.endsWith("*"))
        loadLastState(lastState, previousPresetId, previousPresetName);
    else
        loadPreset(previousPresetId, previousPresetName);
    return true;
}

void StateAndPresetManager::startLoadPresetAction(int presetId, const juce::String& presetName)
{
    auto action = std::make_unique<LoadNewPresetAction>();
    action->previousPresetId = currentPresetId;
    // With the modified mark: undoing a load from a modified state brings that state back from the
    // block, not the preset it started from.
    action->previousPresetName = getDisplayPresetName();
    action->newPresetId = presetId;
    action->newPresetName = presetName;
    // Must be captured before the action is performed. The host form is used because it keeps the
    // parameters that presets leave out.
    getStateInformation(action->lastState, true);

    // The action lives in the undo history and can outlast this manager, so it holds a weak
    // reference and does nothing once the manager is gone.
    juce::WeakReference<StateAndPresetManager> self(this);
    action->loadPreset = [self](int id, const juce::String& name)
    {
        if (auto* manager = self.get())
            manager->loadPresetById(id, name);
    };
    action->loadLastState = [self](juce::MemoryBlock block, int id, const juce::String& name)
    {
        if (auto* manager = self.get())
            manager->loadLastState(block, id, name);
    };

    if (undoManager == nullptr)
    {
        // Without an undo manager the load still happens, and the action is destroyed on return.
        action->perform();
        return;
    }
    undoManager->beginNewTransaction(loadPresetTransactionName);
    // The undo manager takes ownership and calls perform() at once, so the preset is loaded when
    // this returns.
    undoManager->perform(action.release());
}

void StateAndPresetManager::loadPresetById(int presetId, const juce::String& presetName)
{
    setPresetBeingLoaded(true);
    // Set before loading, so the browser refresh inside setStateInformation already sees the new
    // id. The id only decides between a stock and a user preset; the preset itself is found by
    // name.
    currentPresetId = presetId;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    if (presetId < 2 || presetId > static_cast<int>(userPresets.size()) + 2)
        loadStockPreset(presetName);
    else
        loadExternalPreset(presetName);
    juce::Logger::writeToLog("StateAndPresetManager::loadPreset took " +
                             LegacyManagerDetail::elapsedText(start));
    if (presetManagerComponent != nullptr)
        presetManagerComponent->selectPresetIdSilently(presetId);
    setPresetBeingLoaded(false);
}

void StateAndPresetManager::loadLastState(const juce::MemoryBlock& block, int presetId,
                                          const juce::String& presetName)
{
    setPresetBeingLoaded(true);
    {
        const juce::ScopedLock lock(managerLock);
        const juce::ScopedValueSetter<bool> internally(isChangingStateInternally, true);
        auto read = LegacyStateBlock::read(block.getData(), block.getSize());
        if (read.state != nullptr)
        {
            const juce::ScopedLock state(stateLock);
            onStateLoadingStart();
            // Apart from the parameter element, the contents of the block, such as the two
            // snapshots, are left to this hook. It may clear the pointer, so that is checked again
            // before use.
            loadStateAdditional(read.state, true);
            if (read.state != nullptr)
                if (auto* parametersXml =
                        LegacyManagerDetail::childIgnoringCase(*read.state, presetStateID.toString()))
                    applyParameterValues(juce::ValueTree::fromXml(*parametersXml), false);
            isUndoRedoInProgress = false;
            isLoadingPresetState = false;
            if (presetManagerComponent != nullptr)
                presetManagerComponent->refreshAfterLastStateApplied();
            onStateLoadingEnd();
            if (presetManagerComponent != nullptr)
                presetManagerComponent->refreshUndoRedo();
        }
    }
    // Done after the values are applied, and also when the block could not be read. "Lead*"
    // becomes the name "Lead" with both modified marks set, so the star is never stored as part of
    // the name.
    currentPresetId = presetId;
    const bool modified = presetName.endsWith("*");
    currentSnapshotPresetName() = modified ? presetName.dropLastCharacters(1) : presetName;
    if (modified)
        presetWasModified = currentSnapshotWasModified() = true;
    if (presetManagerComponent != nullptr)
    {
        if (modified)
            presetManagerComponent->refreshName();
        else
            presetManagerComponent->selectPresetIdSilently(presetId);
    }
    setPresetBeingLoaded(false);
}

// ---- Folder --------------------------------------------------------------------------------------

juce::Result StateAndPresetManager::deleteUserPreset(const juce::String& name)
{
    // Filled under the locks and used after they are released, because telling another manager
    // while holding this one's lock could deadlock with a manager doing the same.
    juce::Array<StateAndPresetManager*> managers;
    {
        const juce::ScopedLock lock(managerLock);
        const auto* found = findUserPreset(name);
        if (found == nullptr)
            return juce::Result::fail("There is no user preset \"" + name + "\".");
        // A copy, since the pointer leads into a list that is rebuilt further down.
        const auto file = *found;
        const auto folder = getPresetDirectory();
        // Only a file below the preset folder that still passes the preset checks is deleted,
        // whatever path the list holds.
        if (!file.isAChildOf(folder) || !LegacyManagerDetail::isPresetFile(file))
            return juce::Result::fail("Not a preset file of the preset folder: " + file.getFullPathName());
        if (!file.deleteFile())
            return juce::Result::fail("Failed to delete the preset " + file.getFullPathName());

        auto& files = shared();
        const juce::ScopedLock sharedLock(files.lock);
        files.allPresetFilesAvailable.removeAllInstancesOf(file);
        // The folder and name arrays run in parallel, index by index. If the name is not in the
        // list, indexOf gives -1 and remove ignores it.
        for (int i = 0; i < files.userPresetFolders.size() && i < files.userPresetNamesByFolders.size(); ++i)
            if (file.isAChildOf(files.userPresetFolders[i]))
            {
                auto& names = files.userPresetNamesByFolders.getReference(i);
                names.remove(names.indexOf(name));
            }
        managers = files.allManagers;
    }
    // Each manager is told holding its own lock alone (see the lock order in the header).
    for (auto* manager : managers)
        if (manager != this)
            manager->presetFilesAvailableChanged();
    // The calling manager is skipped in the loop and told here, so it is refreshed exactly once
    // even if it has never been added to the shared list.
    presetFilesAvailableChanged();
    return juce::Result::ok();
}

void StateAndPresetManager::rescanPresetFolder(StateAndPresetManager& manager)
{
    auto& files = shared();
    juce::Array<StateAndPresetManager*> managersToTell;
    {
        const juce::ScopedLock sharedLock(files.lock);
        managersToTell = rescanHoldingSharedLock(manager);
    }
    // Told after the shared lock is released: each manager takes its own lock and then the shared
    // one (see the lock order in the header).
    for (auto* other : managersToTell)
        other->presetFilesAvailableChanged();
    // Needed even when the loop was empty: on its first scan a manager is not yet in the returned
    // list, and an unchanged folder returns no managers at all.
    manager.presetFilesAvailableChanged();
}

juce::Array<StateAndPresetManager*>
StateAndPresetManager::rescanHoldingSharedLock(StateAndPresetManager& manager)
{
    // The caller must hold the shared lock, which is why the folder is read straight from its
    // storage below.
    auto& files = shared();
    manager.stockPresetNames.clear();
    manager.addStockPresetData();

    const auto folder = LegacyManagerDetail::presetDirectoryStorage();
    TarnelDigital::Presets::createPresetFolder(folder);

    LegacyManagerDetail::VisitedFolders visited;
    LegacyManagerDetail::enterFolder(folder, visited);
    auto folders = folder.findChildFiles(juce::File::findDirectories | juce::File::ignoreHiddenFiles, false,
                                         "*", juce::File::FollowSymlinks::yes);
    DateSorter sorter;
    folders.sort(sorter, true);
    // These three arrays share one index per sub-folder, so they are cleared and filled together.
    files.userPresetFolders.clear();
    files.userPresetFolderNames.clear();
    files.userPresetNamesByFolders.clear();
    for (const auto& subFolder : folders)
    {
        if (files.userPresetFolders.size() >= maxPresetFiles)
            break;
        files.userPresetFolders.add(subFolder);
        files.userPresetFolderNames.add(subFolder.getFileName());
        juce::StringArray names;
        // The walk goes all the way down, so presets in deeper folders are listed under their
        // first-level folder.
        for (const auto& file : LegacyManagerDetail::presetFilesBelow(subFolder, folder))
            names.add(file.getFileNameWithoutExtension());
        files.userPresetNamesByFolders.add(names);
    }

    // Starts again from the top, so this list holds the files lying directly in the preset folder
    // as well as those in the sub-folders.
    const auto all = LegacyManagerDetail::presetFilesBelow(folder, folder);
    bool differs = all.size() != files.allPresetFilesAvailable.size();
    // Compared position by position and ignoring case, so a changed order counts as a difference
    // too. When nothing differs, the other managers are not disturbed.
    for (int i = 0; !differs && i < all.size(); ++i)
        differs =
            !all[i].getFullPathName().equalsIgnoreCase(files.allPresetFilesAvailable[i].getFullPathName());
    juce::Array<StateAndPresetManager*> managersToTell;
    if (differs)
    {
        files.allPresetFilesAvailable = all;
        manager.numPresets = all.size() + manager.stockPresetNames.size();
        managersToTell = files.allManagers;
    }
    // Added after the list was copied, so a manager scanning for the first time is not among those
    // returned.
    files.allManagers.add(&manager);
    return managersToTell;
}

juce::int64 StateAndPresetManager::DateSorter::creationTimeMs(const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return 0;
    struct statx info
    {
    };
    // Not every file system records a creation time. The mask tells whether it was supplied; if
    // not, the time of the last status change stands in. An unreadable file gives 0 and sorts as
    // the oldest.
    if (::statx(AT_FDCWD, path.toRawUTF8(), 0, STATX_BTIME | STATX_CTIME, &info) != 0)
        return 0;
    const auto& time = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_ctime;
    // Whole milliseconds: 12 s and 345678901 ns become 12000 + 345 = 12345.
    return static_cast<juce::int64>(time.tv_sec) * 1000 + static_cast<juce::int64>(time.tv_nsec) / 1000000;
}

int StateAndPresetManager::DateSorter::compareElements(const juce::File& first, const juce::File& second)
{
    const auto a = creationTimeMs(first);
    const auto b = creationTimeMs(second);
    // Compared rather than subtracted, because the difference of two 64-bit times may not fit into
    // the int result.
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace TD_Core
