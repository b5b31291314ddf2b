#pragma once

#include "td_base/WatchBackend.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace Halcyra::FileWatcher
{
// The kind of a change, numbered as the watching layer numbers it.
enum class FileAction
{
    Add = 1,
    Delete = 2,
    Modified = 3,
    Moved = 4
};

class FileWatcherListener
{
public:
    virtual ~FileWatcherListener() = default;

    // Always called on the message thread. oldFile is the previous place of a moved file and an
    // empty File for every other kind. After the watching layer lost events (a kernel queue
    // overflow) the watched folder or file itself is reported as modified: look again.
    virtual void fileActionPerformed(const juce::File& file, const juce::File& oldFile,
                                     FileAction action) = 0;
};

// Watches one folder, recursively when asked, or one file through the folder that holds it, and
// tells its listeners on the message thread about every file added, deleted, modified or moved.
// The watching layer's thread only queues changes; the message thread delivers them. Stopping or
// destroying the watcher on any thread while changes are queued or arriving is safe: it waits at
// most for the one report in flight, and nothing queued before it is delivered afterwards.
class FileWatcher : public juce::ChangeBroadcaster
{
public:
    struct PendingFileAction
    {
        juce::File file;
        juce::File oldFile;
        FileAction action = FileAction::Modified;
    };

    // Changes queued beyond this many before the message thread takes them are folded into one
    // modification of the watched path.
    static constexpr size_t maxPendingActions = 10000;

    FileWatcher();
    explicit FileWatcher(std::unique_ptr<WatchBackend> backend);
    ~FileWatcher() override;

    // Ends any current watch (dropping its undelivered changes) and watches the given folder or
    // file. A path that does not exist, or that cannot be watched, leaves the watcher idle.
    void startWatching(const juce::File& file, bool recursive);
    void stopWatching();
    bool isWatching() const;

    // How many changes wait for the message thread to deliver them; any thread.
    size_t getNumPendingActions();

    void addListener(FileWatcherListener* listener);
    void removeListener(FileWatcherListener* listener);

    // Delivers what is queued now; the posted delivery calls this (for tests that drive the
    // message thread themselves).
    void handlePendingActions();

private:
    struct Shared;

    void handleFileAction(const WatchBackend::Event& event);
    void queue(PendingFileAction action);

    std::unique_ptr<WatchBackend> backend;
    std::shared_ptr<Shared> shared;

    mutable std::recursive_mutex watchLock;
    WatchBackend::WatchId watchId = WatchBackend::invalidWatch;
    juce::String watchedPath;
    bool watchingSingleFile = false;

    std::mutex pendingLock;
    std::deque<PendingFileAction> pending;
    bool overflowed = false;

    std::vector<FileWatcherListener*> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FileWatcher)
};
} // namespace Halcyra::FileWatcher
