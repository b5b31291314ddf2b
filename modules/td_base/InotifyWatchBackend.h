#pragma once

#include "td_base/WatchBackend.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct inotify_event;

namespace Halcyra::FileWatcher
{
// Linux back end of the file watcher over inotify. One inotify instance and one thread per object.
//   - Recursive watches add every folder below the watched one, and folders created or moved in
//     later; the files already inside such a new folder are reported as added, so nothing made
//     between its creation and its watch is missed.
//   - A rename arrives as two kernel events joined by a cookie; they are paired into one move with
//     the old place. A move in from outside the watch is an addition, a move out a deletion.
//   - A kernel queue overflow loses events: the watches are resynchronised with the folders on
//     disk (new folders watched, vanished ones dropped) and the watched folder itself is reported
//     as modified, so listeners look again. The watch itself is kept.
//   - The kernel drops the watch of a folder that is deleted; its entry goes with it. When the
//     watched folder itself goes, it is reported as deleted and its parent is watched until a
//     folder of that name appears again, which is then watched and reported as added.
class InotifyWatchBackend final : public WatchBackend
{
public:
    InotifyWatchBackend();
    ~InotifyWatchBackend() override;

    void setCallback(Callback newCallback) override;
    WatchId addWatch(const std::string& folder, bool recursive) override;
    void removeWatch(WatchId watch) override;
    void start() override;

    // Kernel watches held at the moment (for tests).
    size_t getNumKernelWatches();

private:
    struct Folder
    {
        WatchId watch = invalidWatch;
        std::string path;
    };

    struct Watch
    {
        std::string root;
        bool recursive = false;
        bool rootPresent = true;
        int parentWd = -1; // watches the parent while the root is missing
    };

    struct PendingMove
    {
        std::uint32_t cookie = 0;
        WatchId watch = invalidWatch;
        std::string directory;
        std::string name;
        bool isFolder = false;
        std::chrono::steady_clock::time_point expires; // counts as a move out after this
    };

    void run();
    void handleEvent(const inotify_event& event);
    void handleParentEvent(WatchId watchId, Watch& watch, const inotify_event& event);
    void addTree(WatchId watchId, const std::string& path, bool reportContents);
    void forgetTree(WatchId watchId, const std::string& path);
    void renameTree(WatchId watchId, const std::string& from, const std::string& to);
    void rootGone(WatchId watchId, Watch& watch);
    void rearmRoot(WatchId watchId, Watch& watch);
    void flushPendingMoves();
    void flushExpiredMoves();
    int millisecondsUntilAMoveExpires() const;
    void reportMovesOut(const std::vector<PendingMove>& moves);
    void resynchronise();
    void emit(Event event);

    int inotifyFd = -1;
    int wakeFd = -1;
    std::atomic<bool> quit{false};
    std::thread thread;

    // Guards everything below; held while the callback runs, so removeWatch() waits for a report
    // in flight.
    std::mutex mutex;
    Callback callback;
    std::map<int, Folder> folders;
    std::map<WatchId, Watch> watches;
    std::vector<PendingMove> pendingMoves;
    WatchId nextWatchId = 1;
    bool lastWasModify = false;
    Event lastModify;
};
} // namespace Halcyra::FileWatcher
