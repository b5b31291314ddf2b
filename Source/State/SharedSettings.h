#pragma once

#include "td_base/FileWatcher.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <functional>

// What the shared settings need of the IR library when another instance adds or removes a root.
class LibraryRootsTarget
{
public:
    virtual ~LibraryRootsTarget() = default;

    // Starts the root's folder watcher; false when that root is watched already (nothing done).
    virtual bool startWatchingRoot(const juce::String& path) = 0;
    virtual void addRoot(const juce::String& path) = 0;
    virtual void removeRoot(const juce::String& path) = 0;
};

// The settings every instance of the user shares, mirrored between the instance's "SETTINGS"
// tree and the file "VAROSettings.xml" in the application-data folder.
//   - Each change of a shared key in the tree is written to the file at once. Every write is a
//     read-modify-write of just that key under an advisory lock (flock on "VAROSettings.xml.lock"
//     beside it) and goes through a temporary file renamed into place, so instances writing at the
//     same moment never lose each other's changes and readers never see half a file.
//   - Changes other instances write are taken up through a watcher on the folder.
//   - A file that cannot be read is never taken for an empty one: it is kept as
//     "VAROSettings.xml.bad-<time>" and rewritten from this instance's whole tree at the next
//     write, so library roots are not dropped because a file was damaged or deleted. An absent
//     "FsLibraryRootDirs" means "unknown, keep"; no roots is written as the empty text.
// Message thread only, except for the static file helpers.
class SharedSettings : private juce::ValueTree::Listener, private Halcyra::FileWatcher::FileWatcherListener
{
public:
    inline static const juce::String fileName{"VAROSettings.xml"};
    inline static const juce::Identifier settingsType{"SETTINGS"};
    inline static const juce::Identifier rootsKey{"FsLibraryRootDirs"};
    inline static const juce::Identifier setupCompletedKey{"SetupCompleted"};
    inline static const juce::Identifier lastSeenVersionKey{"LastSeenNotificationVersion"};
    inline static const juce::Identifier lastSeenHashKey{"LastSeenCatalogueHash"};
    inline static const juce::Identifier hideDuplicatesKey{"HideDuplicates"};
    inline static const juce::Identifier hideDemoPackKey{"HideDemoPack"};
    // What the user decided about the demo IR pack, for every instance: demoPackShown once a first
    // start took it into the library (or the user added it back), demoPackRemoved once the user
    // removed it; absent on installs from before the key existed.
    inline static const juce::Identifier demoPackKey{"DemoPack"};
    inline static const juce::String demoPackShown{"shown"};
    inline static const juce::String demoPackRemoved{"removed"};

    // The keys that travel between instances as they change, in this order.
    static const std::array<juce::Identifier, 8>& syncedKeys();
    // The keys whose value on disk wins when an instance writes the file for the last time.
    static const std::array<juce::Identifier, 12>& sharedKeys();

    // Settings files are small; anything larger is treated as damaged.
    static constexpr size_t maxFileBytes = 1 << 20;

    SharedSettings(juce::ValueTree settingsTree, const juce::File& appDataFolder);
    ~SharedSettings() override;

    juce::File getFile() const { return file; }

    // Start-up: the tree takes exactly the file's attributes (none when it is missing or damaged).
    // Nothing is written.
    void loadFromFile();

    // Listens to the tree and starts the watcher on the application-data folder (created first when
    // missing). With listenToWatcher the settings hear the watcher themselves; otherwise its owner
    // hears it and hands the events on through handleFileAction.
    void startSynchronising(Halcyra::FileWatcher::FileWatcher& watcher, bool listenToWatcher = true);
    void stopSynchronising();

    // A change in the application-data folder: a change of the settings file (or lost events) takes
    // the file up. Message thread.
    void handleFileAction(const juce::File& changed, const juce::File& oldFile,
                          Halcyra::FileWatcher::FileAction action);

    // Tear-down: the file keeps what is on disk for the shared keys and takes this instance's
    // values for everything else; a missing or damaged file is rewritten from the whole tree.
    void writeFinal();

    juce::StringArray getLibraryRootDirs() const;
    void addLibraryRootDir(const juce::File& dir);
    void removeLibraryRootDir(const juce::File& dir);
    void markSetupCompleted();
    void writeStoreMarkers(int version, const juce::String& hash);

    // Start-up, after loadFromFile and before startSynchronising (so nothing is sent for it): what the instances of the user
    // decided about the demo pack. When nothing is recorded and this is a first start (no library
    // existed when the instance began, no roots, the demo setting never written), the pack is
    // recorded as shown, under the file's lock, so instances starting at the same moment all take
    // it. Returns the recorded value (empty: an older install that recorded nothing).
    juce::String claimDemoPackAtStart(bool libraryExisted);
    // Records the decision in the tree (and so in the file and every other instance).
    void setDemoPackState(const juce::String& value);

    void setLibraryRoots(LibraryRootsTarget* target) { roots = target; }

    // Backend commands for two of the keys, sent whoever changed them.
    std::function<void(bool hideDuplicates)> onHideDuplicatesChanged;
    std::function<void(bool hideDemoPack)> onHideDemoPackChanged;
    // The demo pack's recorded state changed (this instance or another one wrote it).
    std::function<void(const juce::String& state)> onDemoPackChanged;
    // Called after a change of the file was taken up (the store markers may have changed).
    std::function<void()> onFileTakenUp;

    // "a;;b;  ;c;" gives a, b and c: empty and blank entries are dropped, the others kept as written.
    static juce::StringArray splitRootList(const juce::String& text);

    // Only absolute paths of existing folders other than the file-system root are started as
    // library roots when they come from the file.
    static bool isStartableRoot(const juce::String& path);

    // A saved root that an instance sends to its library at start-up: an absolute path written out
    // (no "." or ".." segment), not the file-system root. The folder may be missing (the library
    // then shows it as missing, to be relocated).
    static bool isSavedRootPath(const juce::String& path);

    enum class ReadStatus
    {
        ok,
        missing,
        damaged
    };

    struct ReadResult
    {
        ReadStatus status = ReadStatus::missing;
        juce::ValueTree tree; // valid only when ok: a "SETTINGS" tree of the root's attributes
        juce::String error;
    };

    static ReadResult readFile(const juce::File& settingsFile);

    // Read-modify-write under the file's lock. A damaged file is moved aside first; when the file
    // is damaged or missing the change is applied to a copy of the fallback tree. False when the
    // file could not be written.
    static bool modifyFile(const juce::File& settingsFile, const juce::ValueTree& fallback,
                           const std::function<void(juce::ValueTree&)>& change);

    // Writes the tree through a temporary file renamed into place. False on failure.
    static bool writeFile(const juce::ValueTree& tree, const juce::File& settingsFile);

private:
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& key) override;
    void fileActionPerformed(const juce::File& changed, const juce::File& oldFile,
                             Halcyra::FileWatcher::FileAction action) override;
    void takeUpFile();
    void writeRoots(const juce::String& path, bool add);

    juce::ValueTree settings;
    juce::File folder;
    juce::File file;
    LibraryRootsTarget* roots = nullptr;
    Halcyra::FileWatcher::FileWatcher* watcher = nullptr;
    std::atomic<bool> selfWriting{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SharedSettings)
};
