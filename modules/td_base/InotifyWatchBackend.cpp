/*
 * Turns the raw inotify event stream into added, deleted, modified and moved reports for folders
 * and folder trees. The thread in run() reads a batch of kernel events and hands each to
 * handleEvent(), which finds the folder behind the watch descriptor, updates the maps and reports
 * through emit(). The first half of a rename waits in pendingMoves until its second half, a reuse
 * of its name or the time limit settles it. Watches may be added and removed from other threads,
 * so one mutex guards this state. It is held while the callback runs and is not recursive, so the
 * callback must not call back into this object.
 */
#include "td_base/InotifyWatchBackend.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Halcyra::FileWatcher
{
namespace
{
// IN_ONLYDIR and IN_DONT_FOLLOW make the kernel refuse files and symbolic links, even if the path
// changed after isFolder() looked at it. IN_EXCL_UNLINK stops events for files that were deleted
// but are still open.
constexpr std::uint32_t folderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                     IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// Only arrivals matter here, since the parent is watched just to see the root come back.
// IN_MASK_ADD adds these bits to a watch the parent may already have in this instance, where a
// plain add would replace its mask.
constexpr std::uint32_t parentMask = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_MASK_ADD;

// How long the second half of a rename may lag behind the first before the first counts as a move
// out of the watch. The kernel queues both halves inside one rename call, but the renaming process
// can be preempted between them on a busy machine; a rename taken for a delete and an add loses what
// the library knew of the file (its favourite mark), so the wait is generous. A real move out is only
// reported that much later.
constexpr auto pendingMoveWait = std::chrono::milliseconds(500);

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// "/a/b" gives "/a", "/a" gives "/", and a path without a slash gives an empty string, which
// rootGone() takes as no parent to watch.
std::string parentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// lstat() does not follow links, so a symbolic link to a folder counts as no folder, in line with
// IN_DONT_FOLLOW. A path that cannot be examined also gives false.
bool isFolder(const std::string& path)
{
    struct stat info
    {
    };
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The character after the prefix must be a slash, so "/a/bc" is not taken to be inside "/a/b".
bool isInside(const std::string& path, const std::string& folder)
{
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}
} // namespace

InotifyWatchBackend::InotifyWatchBackend()
{
    inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotifyFd < 0 || wakeFd < 0)
        juce::Logger::writeToLog("[FileWatcher] inotify is unavailable: " +
                                 juce::String(std::strerror(errno)));
}

InotifyWatchBackend::~InotifyWatchBackend()
{
    // Set before the write, so the thread sees it as soon as poll() wakes. The descriptors are
    // closed only after the join, because the thread uses them until it ends.
    quit = true;
    if (wakeFd >= 0)
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof(one));
    }
    if (thread.joinable())
        thread.join();
    if (inotifyFd >= 0)
        ::close(inotifyFd);
    if (wakeFd >= 0)
        ::close(wakeFd);
}

void InotifyWatchBackend::setCallback(Callback newCallback)
{
    // The lock is held during reports, so once this returns the previous callback is no longer
    // running.
    const std::lock_guard lock(mutex);
    callback = std::move(newCallback);
}

WatchBackend::WatchId InotifyWatchBackend::addWatch(const std::string& folder, bool recursive)
{
    // Only an absolute path to an existing folder is accepted.
    if (inotifyFd < 0 || folder.empty() || folder.front() != '/' || !isFolder(folder))
        return invalidWatch;

    // Root paths are compared as text later on, so trailing slashes go: "/a/b//" becomes "/a/b",
    // while "/" stays as it is.
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();

    const std::lock_guard lock(mutex);
    const auto rootWd = ::inotify_add_watch(inotifyFd, root.c_str(), folderMask);
    if (rootWd < 0)
        return invalidWatch;

    const auto id = nextWatchId++;
    // Must be stored before addTree(), which looks the watch up by its id.
    watches[id] = Watch{root, recursive, true, -1};
    folders[rootWd] = Folder{id, root};
    // What is already in the tree is the starting state and is not reported. A subfolder that
    // cannot be watched does not fail the whole watch.
    if (recursive)
        addTree(id, root, false);
    return id;
}

void InotifyWatchBackend::removeWatch(WatchId watchId)
{
    const std::lock_guard lock(mutex);
    const auto found = watches.find(watchId);
    if (found == watches.end())
        return;

    // Events already queued for these descriptors, and the IN_IGNORED each removal raises, later
    // find no entry in folders and are skipped by handleEvent().
    for (auto it = folders.begin(); it != folders.end();)
    {
        if (it->second.watch == watchId)
        {
            ::inotify_rm_watch(inotifyFd, it->first);
            it = folders.erase(it);
        }
        else
            ++it;
    }
    if (found->second.parentWd >= 0)
        ::inotify_rm_watch(inotifyFd, found->second.parentWd);
    // Dropped without a report: a removed watch must not announce a deletion when the wait runs
    // out.
    std::erase_if(pendingMoves, [watchId](const PendingMove& move) { return move.watch == watchId; });
    watches.erase(found);
    lastWasModify = false;
}

void InotifyWatchBackend::start()
{
    const std::lock_guard lock(mutex);
    // A second call does nothing, as the object runs a single thread.
    if (inotifyFd < 0 || wakeFd < 0 || thread.joinable())
        return;
    thread = std::thread([this] { run(); });
}

size_t InotifyWatchBackend::getNumKernelWatches()
{
    const std::lock_guard lock(mutex);
    size_t count = folders.size();
    for (const auto& [id, watch] : watches)
        count += watch.parentWd >= 0 ? 1 : 0;
    return count;
}

void InotifyWatchBackend::run()
{
    juce::Thread::setCurrentThreadName("FileWatcher");
    alignas(inotify_event) char buffer[64 * 1024];

    while (!quit)
    {
        // With no rename waiting this stays -1 and poll() sleeps until an event or the wake. The
        // lock is released before poll(), so other threads can change watches while this one
        // sleeps.
        int waitMs = -1;
        {
            const std::lock_guard lock(mutex);
            waitMs = millisecondsUntilAMoveExpires();
        }

        pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const auto ready = ::poll(fds, 2, waitMs);
        if (quit)
            break;
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            juce::Logger::writeToLog("[FileWatcher] poll failed: " + juce::String(std::strerror(errno)));
            break;
        }

        if ((fds[1].revents & POLLIN) != 0)
        {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto drained = ::read(wakeFd, &count, sizeof(count));
        }

        const std::lock_guard lock(mutex);
        // Nothing to read means the wait for a rename ran out, or the wake was signalled.
        if ((fds[0].revents & POLLIN) == 0)
        {
            flushExpiredMoves();
            continue;
        }

        const auto length = ::read(inotifyFd, buffer, sizeof(buffer));
        if (length <= 0)
            continue;

        // Repeated modifications are folded only within one read. Without this reset, a file
        // written again much later would stay unreported as long as nothing else had happened in
        // between.
        lastWasModify = false;
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Events vary in size: the fixed header is followed by len bytes of name, including
            // its null padding.
            const auto size = static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (offset + size > length)
                break;
            handleEvent(*event);
            offset += size;
        }

        // Also needed after a batch, since a steady stream of events could keep poll() from ever
        // timing out.
        flushExpiredMoves();
    }
}

void InotifyWatchBackend::handleEvent(const inotify_event& event)
{
    if ((event.mask & IN_Q_OVERFLOW) != 0)
    {
        juce::Logger::writeToLog("[FileWatcher] event queue overflow: resynchronising");
        // The second halves may be among the lost events, so the waiting renames are settled as
        // deletions before the folders are examined.
        flushPendingMoves();
        resynchronise();
        return;
    }

    // Parent watches are not in the folders map, so they are looked for first.
    for (auto& [watchId, watch] : watches)
    {
        if (watch.parentWd >= 0 && watch.parentWd == event.wd)
        {
            handleParentEvent(watchId, watch, event);
            return;
        }
    }

    const auto folderIt = folders.find(event.wd);
    if (folderIt == folders.end())
        return;

    const auto watchId = folderIt->second.watch;
    auto watchIt = watches.find(watchId);
    if (watchIt == watches.end())
        return;
    auto& watch = watchIt->second;
    const std::string directory = folderIt->second.path;
    const bool isRoot = directory == watch.root;

    if ((event.mask & IN_IGNORED) != 0)
    {
        // The kernel dropped this watch: its folder is gone (or its file system unmounted).
        folders.erase(folderIt);
        if (isRoot && watch.rootPresent)
            rootGone(watchId, watch);
        return;
    }

    if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0)
    {
        // Folders below the root are reported through their parent's events.
        if (isRoot && watch.rootPresent)
            rootGone(watchId, watch);
        return;
    }

    // No name means the event concerns the watched folder itself, not something in it.
    if (event.len == 0)
        return;

    const std::string name(event.name);
    const bool eventIsFolder = (event.mask & IN_ISDIR) != 0;

    if ((event.mask & IN_CREATE) != 0)
    {
        // The report comes before addTree() so that the folder is announced ahead of its contents.
        // The order also matters for the watches: if a folder of this name has just moved out,
        // emit() first forgets the old tree, which would otherwise take the new watches with it.
        emit({watchId, directory, name, Kind::added, {}, {}});
        if (eventIsFolder && watch.recursive)
            addTree(watchId, joinPath(directory, name), true);
    }
    else if ((event.mask & IN_DELETE) != 0)
    {
        emit({watchId, directory, name, Kind::deleted, {}, {}});
    }
    else if ((event.mask & (IN_MODIFY | IN_CLOSE_WRITE)) != 0)
    {
        emit({watchId, directory, name, Kind::modified, {}, {}});
    }
    else if ((event.mask & IN_MOVED_FROM) != 0)
    {
        // Nothing is reported yet, because only the second half tells whether this is a rename or
        // a move out.
        pendingMoves.push_back({event.cookie, watchId, directory, name, eventIsFolder,
                                std::chrono::steady_clock::now() + pendingMoveWait});
    }
    else if ((event.mask & IN_MOVED_TO) != 0)
    {
        // Both halves must belong to the same watch. A rename from one watch to another is a
        // deletion in the first and an addition in the second.
        const auto match = std::find_if(pendingMoves.begin(), pendingMoves.end(),
                                        [&](const PendingMove& move)
                                        { return move.cookie == event.cookie && move.watch == watchId; });
        if (match != pendingMoves.end())
        {
            // Copied because erasing invalidates the iterator and the old place is still needed
            // for the report.
            const auto move = *match;
            pendingMoves.erase(match);
            // Kernel watches follow a folder through a rename, so only the stored paths need
            // changing.
            if (move.isFolder && watch.recursive)
                renameTree(watchId, joinPath(move.directory, move.name), joinPath(directory, name));
            emit({watchId, directory, name, Kind::moved, move.directory, move.name});
        }
        else
        {
            emit({watchId, directory, name, Kind::added, {}, {}});
            if (eventIsFolder && watch.recursive)
                addTree(watchId, joinPath(directory, name), true);
        }
    }
}

void InotifyWatchBackend::handleParentEvent(WatchId watchId, Watch& watch, const inotify_event& event)
{
    if ((event.mask & IN_IGNORED) != 0)
    {
        // The parent went as well: this watch stays registered but can no longer see anything.
        watch.parentWd = -1;
        return;
    }
    // The parent reports everything that arrives in it, and only the name of the missing root is
    // of interest.
    if (event.len == 0 || std::string(event.name) != nameOf(watch.root))
        return;
    rearmRoot(watchId, watch);
}

void InotifyWatchBackend::rearmRoot(WatchId watchId, Watch& watch)
{
    // A file or link that took the name of the root does not count as its return.
    if (!isFolder(watch.root))
        return;
    const auto rootWd = ::inotify_add_watch(inotifyFd, watch.root.c_str(), folderMask);
    if (rootWd < 0)
        return;

    // The parent is let go only once the root is watched, so a failure above leaves it in place
    // for another try.
    if (watch.parentWd >= 0)
        ::inotify_rm_watch(inotifyFd, watch.parentWd);
    watch.parentWd = -1;
    folders[rootWd] = Folder{watchId, watch.root};
    watch.rootPresent = true;
    emit({watchId, parentOf(watch.root), nameOf(watch.root), Kind::added, {}, {}});
    // What the folder already holds was made unseen, so it is reported as added.
    addTree(watchId, watch.root, true);
}

// Clearing rootPresent and dropping the root's entry keep the IN_IGNORED that follows
// IN_DELETE_SELF from reporting the loss twice. A root that was moved away is treated the same
// way, and its watches are removed so that nothing is reported from its new place.
void InotifyWatchBackend::rootGone(WatchId watchId, Watch& watch)
{
    watch.rootPresent = false;
    forgetTree(watchId, watch.root);
    // The deletion of the root covers these, so they are not reported one by one.
    std::erase_if(pendingMoves, [watchId](const PendingMove& move) { return move.watch == watchId; });
    emit({watchId, parentOf(watch.root), nameOf(watch.root), Kind::deleted, {}, {}});

    const auto parent = parentOf(watch.root);
    if (!parent.empty() && watch.parentWd < 0)
        watch.parentWd = ::inotify_add_watch(inotifyFd, parent.c_str(), parentMask);

    // It may have come back before its parent was watched.
    if (watch.parentWd >= 0)
        rearmRoot(watchId, watch);
}

// Walks the tree with an explicit stack. Each folder is watched before it is listed, so a file
// made in between cannot be missed, though it may be reported by both the listing and its own
// event.
void InotifyWatchBackend::addTree(WatchId watchId, const std::string& path, bool reportContents)
{
    const auto watchIt = watches.find(watchId);
    if (watchIt == watches.end())
        return;
    const bool recursive = watchIt->second.recursive;

    std::vector<std::string> stack{path};
    while (!stack.empty())
    {
        const auto folder = std::move(stack.back());
        stack.pop_back();

        if (folder != watchIt->second.root) // callers have watched the root already
        {
            const auto wd = ::inotify_add_watch(inotifyFd, folder.c_str(), folderMask);
            if (wd < 0)
            {
                if (errno == ENOSPC)
                    juce::Logger::writeToLog("[FileWatcher] out of inotify watches; not watching " +
                                             juce::String(folder));
                // Only this folder and what lies below it are skipped; the rest of the stack is
                // still handled.
                continue;
            }
            folders[wd] = Folder{watchId, folder};
        }

        if (!recursive && !reportContents)
            continue;

        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr)
            continue;
        while (const auto* entry = ::readdir(dir))
        {
            const std::string name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            if (reportContents)
                emit({watchId, folder, name, Kind::added, {}, {}});

            const auto child = joinPath(folder, name);
            // Some file systems do not give the type in the entry, so it is then looked up. Links
            // have a type of their own and are not followed, which keeps the walk out of cycles.
            const bool childIsFolder =
                entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && isFolder(child));
            if (recursive && childIsFolder)
                stack.push_back(child);
        }
        ::closedir(dir);
    }
}

void InotifyWatchBackend::forgetTree(WatchId watchId, const std::string& path)
{
    for (auto it = folders.begin(); it != folders.end();)
    {
        if (it->second.watch == watchId && isInside(it->second.path, path))
        {
            ::inotify_rm_watch(inotifyFd, it->first);
            it = folders.erase(it);
        }
        else
            ++it;
    }
}

void InotifyWatchBackend::renameTree(WatchId watchId, const std::string& from, const std::string& to)
{
    // With from "/m/a" and to "/m/b", "/m/a/x" becomes "/m/b" plus "/x", while "/m/ab" is left
    // alone.
    for (auto& [wd, folder] : folders)
        if (folder.watch == watchId && isInside(folder.path, from))
            folder.path = to + folder.path.substr(from.size());
}

void InotifyWatchBackend::flushPendingMoves()
{
    // The list is emptied before reporting because emit() searches it: a deletion would otherwise
    // find its own entry and report it again.
    auto moves = std::move(pendingMoves);
    pendingMoves.clear();
    reportMovesOut(moves);
}

void InotifyWatchBackend::flushExpiredMoves()
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<PendingMove> expired;
    // The expired moves are collected first and reported after the erase, since emit() changes the
    // same list.
    std::erase_if(pendingMoves,
                  [&](const PendingMove& move)
                  {
                      if (move.expires > now)
                          return false;
                      expired.push_back(move);
                      return true;
                  });
    reportMovesOut(expired);
}

int InotifyWatchBackend::millisecondsUntilAMoveExpires() const
{
    if (pendingMoves.empty())
        return -1;
    auto first = pendingMoves.front().expires;
    for (const auto& move : pendingMoves)
        first = std::min(first, move.expires);
    // Rounded up, because 0.4 ms rounded down to 0 would make run() spin until the time is
    // reached. The floor of 0 matters too: a negative wait makes poll() sleep without limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

void InotifyWatchBackend::reportMovesOut(const std::vector<PendingMove>& moves)
{
    for (const auto& move : moves)
    {
        // The kernel would go on watching the folder at its new place outside, so its whole tree
        // is dropped.
        if (move.isFolder)
            forgetTree(move.watch, joinPath(move.directory, move.name));
        emit({move.watch, move.directory, move.name, Kind::deleted, {}, {}});
    }
}

void InotifyWatchBackend::resynchronise()
{
    for (auto& [watchId, watch] : watches)
    {
        // Drop folders that have gone; watch those that are new.
        for (auto it = folders.begin(); it != folders.end();)
        {
            if (it->second.watch == watchId && !isFolder(it->second.path))
            {
                ::inotify_rm_watch(inotifyFd, it->first);
                it = folders.erase(it);
            }
            else
                ++it;
        }

        if (!isFolder(watch.root))
        {
            // If the root was already known to be missing there is nothing new to report.
            if (watch.rootPresent)
                rootGone(watchId, watch);
            continue;
        }

        if (!watch.rootPresent)
        {
            rearmRoot(watchId, watch);
            continue;
        }

        if (watch.recursive)
        {
            // Paths of moved folders may be stale: rebuild the whole map of this watch.
            forgetTree(watchId, watch.root);
            // Forgetting the tree removed the root's own watch as well, and addTree() expects the
            // caller to have set it. Events still queued under the old descriptors are skipped.
            const auto rootWd = ::inotify_add_watch(inotifyFd, watch.root.c_str(), folderMask);
            if (rootWd < 0)
                continue;
            folders[rootWd] = Folder{watchId, watch.root};
            addTree(watchId, watch.root, false);
        }

        // An empty name stands for the root itself, and emit() does not fold such a report.
        emit({watchId, watch.root, {}, Kind::modified, {}, {}});
    }
}

void InotifyWatchBackend::emit(Event event)
{
    // A name that left the watch and is used again before its move out was due: report the move out
    // first, so the new file is not taken away by a late report.
    std::vector<PendingMove> replaced;
    std::erase_if(pendingMoves,
                  [&](const PendingMove& move)
                  {
                      const auto same = move.watch == event.watch && move.directory == event.directory &&
                                        move.name == event.name;
                      if (same)
                          replaced.push_back(move);
                      return same;
                  });
    reportMovesOut(replaced);

    // Three writes and a close of one file in a single batch give one report. Only neighbours are
    // folded, so changes to A, B and A again give three.
    if (event.kind == Kind::modified && !event.name.empty())
    {
        // A write of a large file raises a modification per write(): report it once.
        if (lastWasModify && lastModify.watch == event.watch && lastModify.directory == event.directory &&
            lastModify.name == event.name)
            return;
        lastWasModify = true;
        lastModify = event;
    }
    else
        lastWasModify = false;

    if (callback)
        callback(event);
}

// The result reports nothing until it has a callback and a watch and start() has been called.
std::unique_ptr<WatchBackend> createDefaultWatchBackend()
{
    return std::make_unique<InotifyWatchBackend>();
}
} // namespace Halcyra::FileWatcher
