#include "td_presets/PresetFolderWatcher.h"

#include "td_presets/PresetFiles.h"

namespace TarnelDigital::Presets
{
using Halcyra::FileWatcher::FileAction;

namespace
{
bool samePath(const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().equalsIgnoreCase(b.getFullPathName());
}

bool isPresetFile(const juce::File& file)
{
    return file.hasFileExtension(FileNames::presetFileExtension);
}

// A path that is a folder now, or that has no extension (a deleted folder no longer exists).
bool isFolderLike(const juce::File& file)
{
    return file.isDirectory() || file.getFileExtension().isEmpty();
}

// Ours and other programs' temporary files ("." + name + ".tmp-...").
bool isTemporaryName(const juce::File& file)
{
    const auto name = file.getFileName();
    return name.startsWith(".") && (name.containsIgnoreCase("tmp") || name.containsIgnoreCase("temp"));
}

void collectPromiseFiles(const PresetBank& bank, juce::Array<juce::File>& files)
{
    for (int i = 0; i < bank.getNumItems(); ++i)
        if (const auto item = bank.getItem(i); auto* const* promise = std::get_if<PresetPromise*>(&item))
            files.add((*promise)->getFile());
    for (int i = 0; i < bank.getNumSubBanks(); ++i)
        collectPromiseFiles(*bank.getSubBank(i), files);
}
} // namespace

PresetFolderWatcher::PresetFolderWatcher(PresetBank& root, const juce::File& folder, bool startWatching)
    : rootBank(root)
    , presetFolder(folder)
{
    {
        const juce::ScopedLock scoped(lock);
        folderBank = getPromisesInFolder(presetFolder);
        folderBank->name = presetFolder.getFileName();

        auto userBank = std::make_unique<PresetBank>(IDs::BankNames::User);
        loadPromisesFromBank(*folderBank, *userBank);
        userBankId = userBank->id;
        rootBank.addSubgroup(std::move(userBank));
    }

    // The file watcher calls its listeners holding its delivery lock, which therefore comes before
    // this watcher's lock: it is never taken under that lock.
    fileWatcher.addListener(this);
    if (startWatching)
        fileWatcher.startWatching(presetFolder, true);
}

PresetFolderWatcher::~PresetFolderWatcher()
{
    fileWatcher.removeListener(this);
    fileWatcher.stopWatching();
}

void PresetFolderWatcher::loadPromisesFromBank(const PresetBank& source, PresetBank& target)
{
    for (int i = 0; i < source.getNumSubBanks(); ++i)
    {
        const auto* sub = source.getSubBank(i);
        auto bank = std::make_unique<PresetBank>(sub->name);
        loadPromisesFromBank(*sub, *bank);
        if (bank->getNumItems() > 0 || bank->getNumSubBanks() > 0)
            target.addSubgroup(std::move(bank));
    }

    for (int i = 0; i < source.getNumItems(); ++i)
        if (const auto item = source.getItem(i); auto* const* promise = std::get_if<PresetPromise*>(&item))
        {
            PresetContainer container;
            if ((*promise)->load(container).wasOk())
            {
                container.name = (*promise)->name;
                target.addPreset(container);
            }
        }
}

PresetBank* PresetFolderWatcher::findUserBank() const
{
    if (auto bank = rootBank.findItem<PresetBank>(userBankId))
        return &bank->get();
    return nullptr;
}

PresetBank* PresetFolderWatcher::findBankByNames(PresetBank& start, const juce::StringArray& names) const
{
    auto* bank = &start;
    for (const auto& name : names)
        if (bank = bank->findSubBankByName(name); bank == nullptr)
            return nullptr;
    return bank;
}

juce::StringArray PresetFolderWatcher::relativeNames(const juce::File& folder) const
{
    if (samePath(folder, presetFolder) || !folder.isAChildOf(presetFolder))
        return {};
    auto names = juce::StringArray::fromTokens(folder.getRelativePathFrom(presetFolder), "/", "");
    names.removeEmptyStrings();
    if (names.isEmpty() || names[0] == ".." || names.contains("."))
        return {};
    return names;
}

juce::String PresetFolderWatcher::findCorrespondingContainer(const juce::String& promiseId) const
{
    if (folderBank == nullptr)
        return {};
    const auto promise = folderBank->findItem<PresetPromise>(promiseId);
    if (!promise)
        return {};

    juce::StringArray bankNames;
    for (const auto* node = promise->get().parent; node != nullptr && node != folderBank.get();
         node = node->parent)
        bankNames.insert(0, node->name);

    auto* userBank = findUserBank();
    if (userBank == nullptr)
        return {};
    auto* bank = findBankByNames(*userBank, bankNames);
    if (bank == nullptr)
        return {};
    for (int i = 0; i < bank->getNumItems(); ++i)
        if (const auto item = bank->getItem(i); auto* const* container = std::get_if<PresetContainer*>(&item))
            if ((*container)->name == promise->get().name)
                return (*container)->id;
    return {};
}

juce::String PresetFolderWatcher::containerForPath(const juce::File& file, juce::String& promiseId) const
{
    const auto known = folderBank->containsPromiseForPath(file);
    promiseId = known.wasOk() ? known.value : juce::String();
    return promiseId.isEmpty() ? juce::String() : findCorrespondingContainer(promiseId);
}

void PresetFolderWatcher::folderAdded(const juce::File& folder)
{
    const auto names = relativeNames(folder);
    auto* userBank = findUserBank();
    if (userBank == nullptr || (names.isEmpty() && !samePath(folder, presetFolder)))
        return;
    if (!names.isEmpty())
        findOrCreateBankPath(*userBank, names);

    // A folder moved in from elsewhere arrives with its presets and its sub-folders at once.
    for (const auto& sub : folder.findChildFiles(juce::File::findDirectories, false, "*"))
        if (!sub.isSymbolicLink())
            folderAdded(sub);
    for (const auto& file :
         folder.findChildFiles(juce::File::findFiles, false, "*." + FileNames::presetFileExtension))
        if (!folderBank->containsPromiseForPath(file).wasOk())
            fileAdded(file);
}

void PresetFolderWatcher::folderRemoved(const juce::File& folder)
{
    const auto names = relativeNames(folder);
    if (names.isEmpty())
        return;
    const auto rootPath = IDs::BankNames::User + "/" + names.joinIntoString("/");

    // The folder's promises go with it: no event may ever arrive for the files it held.
    if (auto* promiseBank = findBankByNames(*folderBank, names))
    {
        const auto promiseBankId = promiseBank->id;
        folderBank->removeBank(promiseBankId);
    }

    auto* userBank = findUserBank();
    if (userBank == nullptr)
        return;
    auto* bank = findBankByNames(*userBank, names);
    if (bank == nullptr)
    {
        juce::Logger::writeToLog(
            "Directory deletion: subgroup not found in bank (may not have been loaded): " + rootPath);
        return;
    }
    const auto bankId = bank->id;
    if (!rootBank.removeBank(bankId))
        juce::Logger::writeToLog("Failed to remove subgroup from bank: " + rootPath);
}

void PresetFolderWatcher::fileRemoved(const juce::File& file)
{
    juce::String promiseId;
    const auto containerId = containerForPath(file, promiseId);
    if (containerId.isNotEmpty())
        rootBank.removePreset(containerId);
    if (promiseId.isNotEmpty())
        folderBank->removePreset(promiseId);
}

void PresetFolderWatcher::fileAdded(const juce::File& file, const juce::String& keepId)
{
    const PresetPromise promise(file);
    PresetContainer container;
    if (!promise.load(container).wasOk())
        return;
    // The menu shows a preset under its file's name, so a file renamed by hand shows its new name
    // and a preset and its file are always matched.
    container.name = promise.name;
    if (keepId.isNotEmpty())
        container.id = keepId;

    const auto parentFolder = file.getParentDirectory();
    const auto names =
        samePath(parentFolder, presetFolder) ? juce::StringArray() : relativeNames(parentFolder);
    if (!samePath(parentFolder, presetFolder) && names.isEmpty())
        return; // outside the preset folder

    if (auto* userBank = findUserBank())
    {
        const auto bankId = names.isEmpty() ? userBank->id : findOrCreateBankPath(*userBank, names);
        rootBank.addPreset(container, bankId);
    }
    const auto promiseBankId = names.isEmpty() ? folderBank->id : findOrCreateBankPath(*folderBank, names);
    folderBank->addPreset(promise, promiseBankId);
}

void PresetFolderWatcher::fileActionPerformed(const juce::File& file, const juce::File& oldFile,
                                              FileAction action)
{
    const juce::ScopedLock scoped(lock);
    if (folderBank == nullptr)
        return;

    // The watched folder itself reported as modified: events were lost, so compare with the disk.
    if (samePath(file, presetFolder))
    {
        if (action == FileAction::Modified)
        {
            juce::Array<juce::File> knownFiles;
            collectPromiseFiles(*folderBank, knownFiles);
            for (const auto& known : knownFiles)
                if (!known.existsAsFile())
                    fileRemoved(known);
            folderAdded(presetFolder);
        }
        return;
    }

    if (action == FileAction::Add && file.isDirectory())
    {
        folderAdded(file);
        return;
    }

    if (action == FileAction::Moved &&
        (file.isDirectory() || (isFolderLike(oldFile) && !isPresetFile(oldFile))))
    {
        // A folder moved or renamed inside the preset folder: its old bank goes, its new place is read.
        if (oldFile != juce::File())
            folderRemoved(oldFile);
        if (file.isDirectory())
            folderAdded(file);
        return;
    }

    if (isFolderLike(file) && !isPresetFile(file))
    {
        if (action == FileAction::Delete)
            folderRemoved(file);
        return;
    }

    if (!isPresetFile(file))
    {
        // A preset renamed to another extension is gone from the menu.
        if (action == FileAction::Moved && isPresetFile(oldFile))
            fileRemoved(oldFile);
        return;
    }

    juce::String promiseId;
    const auto containerId = containerForPath(file, promiseId);
    if (promiseId.isNotEmpty())
    {
        if (action == FileAction::Delete)
        {
            fileRemoved(file);
        }
        else if (containerId.isNotEmpty())
        {
            const PresetPromise promise(file);
            if (rootBank.updatePresetContainer(containerId, promise).wasOk())
                if (auto container = rootBank.findItem<PresetContainer>(containerId))
                    container->get().name = promise.name;
            // Saved over from another place: the old place is gone.
            if (action == FileAction::Moved && isPresetFile(oldFile) && !oldFile.existsAsFile())
                fileRemoved(oldFile);
        }
        return;
    }

    juce::Logger::writeToLog("Promise was not present for path: " + file.getFullPathName() +
                             ", old path: " + oldFile.getFullPathName() +
                             ", action: " + juce::String(static_cast<int>(action)));

    switch (action)
    {
        case FileAction::Add:
        case FileAction::Modified:
            if (file.existsAsFile())
                fileAdded(file);
            break;
        case FileAction::Moved:
        {
            juce::String oldPromiseId;
            const auto oldContainerId =
                isPresetFile(oldFile) ? containerForPath(oldFile, oldPromiseId) : juce::String();
            if (oldPromiseId.isEmpty())
            {
                if (isTemporaryName(oldFile))
                    juce::Logger::writeToLog(
                        "Ignoring moved file because it was a temp file originally. Original "
                        "file was not loaded as a promise yet. Old path: " +
                        oldFile.getFullPathName());
                else
                    juce::Logger::writeToLog(
                        "Error: handling of moved file failed. Original file was not loaded "
                        "as a promise yet. Old path: " +
                        oldFile.getFullPathName());
            }
            else
            {
                // A known preset renamed or moved to another folder: it leaves its old place and is
                // read from the new one, keeping its id so whoever holds it finds it again.
                fileRemoved(oldFile);
            }
            // A new file that arrives by a rename (how every save lands) is added once.
            if (file.existsAsFile())
                fileAdded(file, oldContainerId);
            break;
        }
        case FileAction::Delete:
            break;
    }
}
} // namespace TarnelDigital::Presets
