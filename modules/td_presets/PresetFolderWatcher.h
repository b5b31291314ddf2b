#pragma once

#include "td_base/FileWatcher.h"
#include "td_presets/PresetBank.h"

#include <memory>

namespace TarnelDigital::Presets
{
// Keeps the "User Presets" bank of a preset tree in step with the user preset folder while the
// plug-in runs. It owns a bank of promises that mirrors the folder (the folder bank) and fills the
// user bank inside the root bank with the presets read from the folder's files. Files and folders
// that appear, change, move or disappear become changes of both trees. Events arrive on the message
// thread.
//
// Lock order: the file watcher's delivery lock (events arrive under it), then this watcher's lock,
// then the tree lock of either tree (the root bank's, the folder bank's; never both at once).
class PresetFolderWatcher : public Halcyra::FileWatcher::FileWatcherListener
{
public:
    // Scans and loads the folder into a new bank "User Presets" added to rootBank, then watches the
    // folder recursively. A watcher can be given its own file watcher (tests drive it with synthetic
    // events through fileActionPerformed).
    PresetFolderWatcher(PresetBank& rootBank, const juce::File& presetFolder, bool startWatching = true);
    ~PresetFolderWatcher() override;

    void fileActionPerformed(const juce::File& file, const juce::File& oldFile,
                             Halcyra::FileWatcher::FileAction action) override;

    // Copies the structure of a bank of promises into target, reading every promise into a preset.
    // Promises that cannot be read and sub-banks that end up empty are left out.
    static void loadPromisesFromBank(const PresetBank& source, PresetBank& target);

    // The id of the preset of the user bank that stands for the folder bank's promise, or "".
    juce::String findCorrespondingContainer(const juce::String& promiseId) const;

    const juce::String& getUserBankId() const { return userBankId; }
    PresetBank* getFolderBank() const { return folderBank.get(); }
    PresetBank* findUserBank() const;
    const juce::File& getPresetFolder() const { return presetFolder; }
    Halcyra::FileWatcher::FileWatcher& getFileWatcher() { return fileWatcher; }

private:
    juce::StringArray relativeNames(const juce::File& folder) const;
    PresetBank* findBankByNames(PresetBank& start, const juce::StringArray& names) const;
    void folderAdded(const juce::File& folder);
    void folderRemoved(const juce::File& folder);
    void fileRemoved(const juce::File& file);
    void fileAdded(const juce::File& file, const juce::String& keepId = {});
    juce::String containerForPath(const juce::File& file, juce::String& promiseId) const;

    PresetBank& rootBank;
    std::unique_ptr<PresetBank> folderBank;
    juce::File presetFolder;
    juce::CriticalSection lock;
    Halcyra::FileWatcher::FileWatcher fileWatcher;
    juce::String userBankId;

    JUCE_DECLARE_NON_COPYABLE(PresetFolderWatcher)
};
} // namespace TarnelDigital::Presets
