#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Halcyra::FileWatcher
{
// What a platform's file-system watching layer offers the file watcher: add and remove watches on
// folders, recursive or not, and report each change on a thread of its own.
class WatchBackend
{
public:
    using WatchId = std::int64_t;
    static constexpr WatchId invalidWatch = -1;

    // Numbered as FileAction: 1 added, 2 deleted, 3 modified, 4 moved.
    enum class Kind
    {
        added = 1,
        deleted = 2,
        modified = 3,
        moved = 4
    };

    // One change. An empty name means the watched folder itself (reported after the layer lost
    // events and resynchronised, so listeners should look again). For a move, oldDirectory and
    // oldName give the previous place; both are empty for every other kind.
    struct Event
    {
        WatchId watch = invalidWatch;
        std::string directory;
        std::string name;
        Kind kind = Kind::modified;
        std::string oldDirectory;
        std::string oldName;
    };

    using Callback = std::function<void(const Event&)>;

    virtual ~WatchBackend() = default;

    // The callback is called on the layer's own thread, never after removeWatch() of that watch
    // (or the destructor) has returned.
    virtual void setCallback(Callback callback) = 0;

    // A watch on an existing folder; invalidWatch when it cannot be watched.
    virtual WatchId addWatch(const std::string& folder, bool recursive) = 0;
    virtual void removeWatch(WatchId watch) = 0;

    // Starts reporting; harmless when already running. The destructor stops and joins the thread.
    virtual void start() = 0;
};

// The back end of this platform.
std::unique_ptr<WatchBackend> createDefaultWatchBackend();
} // namespace Halcyra::FileWatcher
