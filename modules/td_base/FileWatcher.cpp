#include "td_base/FileWatcher.h"

#include <algorithm>

namespace Halcyra::FileWatcher
{
// What a posted delivery needs to find its watcher, or to learn that it is gone. The delivery lock
// is held by every delivery and by the destructor, so the watcher is never destroyed while its
// listeners run on another thread.
struct FileWatcher::Shared
{
    std::recursive_mutex deliveryLock;
    FileWatcher* owner = nullptr;
    std::atomic<bool> deliveryPosted{false};
};

FileWatcher::FileWatcher()
    : FileWatcher(createDefaultWatchBackend())
{
}

FileWatcher::FileWatcher(std::unique_ptr<WatchBackend> backendToUse)
    : backend(std::move(backendToUse))
    , shared(std::make_shared<Shared>())
{
    shared->owner = this;
    backend->setCallback([this](const WatchBackend::Event& event) { handleFileAction(event); });
}

FileWatcher::~FileWatcher()
{
    stopWatching();
    {
        const std::lock_guard lock(shared->deliveryLock);
        shared->owner = nullptr;
        listeners.clear();
    }
    // Joins the watching thread; no report can reach this object afterwards.
    backend.reset();
}

void FileWatcher::startWatching(const juce::File& file, bool recursive)
{
    stopWatching();

    const auto path = file.getFullPathName();
    if (path.isEmpty() || !file.exists())
        return;

    const bool isFolder = file.isDirectory();
    const auto folder = isFolder ? path : file.getParentDirectory().getFullPathName();
    {
        const std::lock_guard lock(watchLock);
        watchedPath = path;
        watchingSingleFile = !isFolder;
    }

    // The layer is called without a lock held: its thread takes the watch lock in its reports.
    const auto id = backend->addWatch(folder.toStdString(), isFolder && recursive);
    {
        const std::lock_guard lock(watchLock);
        watchId = id;
        if (id == WatchBackend::invalidWatch)
        {
            watchedPath.clear();
            return;
        }
    }
    backend->start();
}

void FileWatcher::stopWatching()
{
    WatchBackend::WatchId oldId = WatchBackend::invalidWatch;
    {
        const std::lock_guard lock(watchLock);
        oldId = std::exchange(watchId, WatchBackend::invalidWatch);
        watchedPath.clear();
    }

    // Waits for a report in flight; none of the old watch follows.
    if (oldId != WatchBackend::invalidWatch)
        backend->removeWatch(oldId);

    const std::lock_guard lock(pendingLock);
    pending.clear();
    overflowed = false;
}

bool FileWatcher::isWatching() const
{
    const std::lock_guard lock(watchLock);
    return watchId != WatchBackend::invalidWatch;
}

void FileWatcher::addListener(FileWatcherListener* listener)
{
    if (listener == nullptr)
        return;
    const std::lock_guard lock(shared->deliveryLock);
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void FileWatcher::removeListener(FileWatcherListener* listener)
{
    const std::lock_guard lock(shared->deliveryLock);
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

void FileWatcher::handleFileAction(const WatchBackend::Event& event)
{
    juce::String watched;
    bool watchingFile = false;
    {
        const std::lock_guard lock(watchLock);
        if (event.watch != watchId)
            return;
        watched = watchedPath;
        watchingFile = watchingSingleFile;
    }
    if (watched.isEmpty())
        return;

    const juce::File watchedFile(watched);

    if (event.name.empty())
    {
        // The layer lost events and resynchronised: the watched path itself has changed.
        queue({watchedFile, {}, FileAction::Modified});
        return;
    }

    const auto name = juce::String::fromUTF8(event.name.c_str());
    const auto oldName = juce::String::fromUTF8(event.oldName.c_str());
    if (watchingFile && name != watchedFile.getFileName() && oldName != watchedFile.getFileName())
        return;

    const auto directory = juce::String::fromUTF8(event.directory.c_str());
    const juce::File file(juce::File(directory).getChildFile(name).getFullPathName());
    juce::File oldFile;
    if (event.kind == WatchBackend::Kind::moved && oldName.isNotEmpty())
        oldFile = juce::File(juce::String::fromUTF8(event.oldDirectory.c_str())).getChildFile(oldName);

    const auto kind = static_cast<int>(event.kind);
    const auto action = kind >= 1 && kind <= 4 ? static_cast<FileAction>(kind) : FileAction::Modified;
    queue({file, oldFile, action});
}

void FileWatcher::queue(PendingFileAction action)
{
    {
        const std::lock_guard lock(pendingLock);
        if (overflowed)
            return;
        if (pending.size() >= maxPendingActions)
        {
            // The message thread is far behind: fold everything into one "look again".
            juce::String watched;
            {
                const std::lock_guard watch(watchLock);
                watched = watchedPath;
            }
            pending.clear();
            pending.push_back({juce::File(watched), {}, FileAction::Modified});
            overflowed = true;
        }
        else
            pending.push_back(std::move(action));
    }

    if (!shared->deliveryPosted.exchange(true))
    {
        std::weak_ptr<Shared> weak = shared;
        juce::MessageManager::callAsync(
            [weak]
            {
                if (const auto alive = weak.lock())
                {
                    alive->deliveryPosted = false;
                    const std::lock_guard lock(alive->deliveryLock);
                    if (alive->owner != nullptr)
                        alive->owner->handlePendingActions();
                }
            });
    }
}

void FileWatcher::handlePendingActions()
{
    // Keeps the shared part alive should a listener destroy this watcher.
    const auto keep = shared;
    const std::lock_guard delivery(keep->deliveryLock);
    if (keep->owner != this)
        return;

    std::deque<PendingFileAction> taken;
    {
        const std::lock_guard lock(pendingLock);
        taken.swap(pending);
        overflowed = false;
    }

    for (const auto& action : taken)
    {
        // Copy: listeners may add or remove listeners; removed ones are not called again.
        const auto snapshot = listeners;
        for (auto* listener : snapshot)
        {
            if (keep->owner != this)
                return;
            if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
                listener->fileActionPerformed(action.file, action.oldFile, action.action);
        }
        if (keep->owner != this)
            return;
        sendChangeMessage();
    }
}

size_t FileWatcher::getNumPendingActions()
{
    const std::lock_guard lock(pendingLock);
    return pending.size();
}
} // namespace Halcyra::FileWatcher
