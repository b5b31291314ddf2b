/*
 * Connects a backend that works on its own thread with listeners that are called from the message
 * thread. User requests, file watcher events and role changes go down to the backend, nearly all
 * as queued commands. Results come back through four callbacks that store them under resultLock
 * and post one message, whose handler takes everything pending and calls the listeners. Commands
 * are held from construction until start() releases them, and destruction first shuts out file
 * events, then stops watchers, worker and election. Posted messages carry a weak reference to
 * aliveGuard, so one that runs after destruction does nothing.
 */
#include "Library/FileBrowserService.h"

FileBrowserService::FileBrowserService(const juce::String& dbPath, const juce::File& appDir)
    : backend(dbPath)
    , aliveGuard(std::make_shared<FileBrowserService*>(this))
{
    backend.holdCommands();
    if (appDir != juce::File() && appDir.isDirectory())
    {
        // Without an existing folder the pointer stays null, which start() and stopElection() both
        // check for.
        election = std::make_unique<LeaderElection>(appDir);
        election->addListener(this);
    }

    // The callbacks run on the worker thread: they only store the results and post one delivery.
    backend.onSnapshots =
        [this](std::shared_ptr<IRListSnapshot> list, std::shared_ptr<DirectorySnapshot> tree)
    {
        {
            const juce::ScopedLock lock(resultLock);
            // Either pointer may be null, meaning that half did not change, so an undelivered
            // snapshot of that kind is kept. A newer one replaces it, so only the latest reaches
            // the listeners.
            if (list != nullptr)
                pendingList = std::move(list);
            if (tree != nullptr)
                pendingTree = std::move(tree);
        }
        triggerDelivery();
    };
    backend.onInfo = [this](std::optional<IREntry> entry)
    {
        {
            const juce::ScopedLock lock(resultLock);
            pendingInfo = std::move(entry);
            // A separate flag is needed because an empty optional is itself a result that has to
            // be delivered.
            infoPending = true;
        }
        triggerDelivery();
    };
    backend.onAnalysis = [this](FileBrowserBackend::AnalysisMap analysis)
    {
        {
            const juce::ScopedLock lock(resultLock);
            // Batches merge by digest until they are delivered: {A, B} followed by {B, C} leaves
            // A, the second B and C.
            for (auto& [digest, data] : analysis)
                pendingAnalysis[digest] = std::move(data);
            analysisPending = true;
        }
        triggerDelivery();
    };
    backend.onError = [this](const juce::String& message)
    {
        {
            const juce::ScopedLock lock(resultLock);
            pendingError = message;
            errorPending = true;
        }
        triggerDelivery();
    };
}

FileBrowserService::~FileBrowserService()
{
    {
        // Taking the lock waits for a file event already being handled, and later ones see the
        // flag and return. It is released before the watchers are stopped, since joining a watcher
        // thread that waits for this lock would never end.
        const juce::ScopedLock lock(shutdownLock);
        shuttingDown = true;
    }
    stopAllWatchers();
    stopWorker();
    stopElection();
    aliveGuard.reset();
}

void FileBrowserService::start(double dawSampleRate, DuplicateVisibility duplicates, int electionIntervalMs)
{
    // The first role reaches the worker before its first pass. A role given before the start is
    // kept and no election runs; without an application-data folder this instance leads alone.
    if (backend.getRole() != LeaderElection::Role::None)
        stopElection();
    else if (election != nullptr)
        election->start(electionIntervalMs);
    else
        backend.setRole(LeaderElection::Role::Leader);
    // Both settings are handed over together with the release, before the thread starts, so the
    // worker has them from the outset.
    std::vector<BackendCommand> first;
    first.emplace_back(SetDawSampleRateCmd{dawSampleRate});
    first.emplace_back(SetDuplicateVisibilityCmd{duplicates});
    backend.releaseHeldCommands(std::move(first));
    backend.startThread();
}

void FileBrowserService::stopWorker()
{
    backend.stop();
}

void FileBrowserService::stopElection()
{
    if (election == nullptr)
        return;
    // Detached before stopping, so a role change raised during the stop no longer reaches the
    // backend.
    election->removeListener(this);
    election->stop();
}

//==============================================================================
void FileBrowserService::addRoot(const juce::String& path, bool onlyWhenInLibrary)
{
    // Watching begins before the command is queued, so changes made in between are not missed. The
    // result is ignored: the root is still added when it cannot be watched or already is.
    startWatchingRoot(path);
    backend.enqueueCommand(AddRootCmd{path, onlyWhenInLibrary});
}

void FileBrowserService::removeRoot(const juce::String& path)
{
    // The watcher goes first, so it cannot queue further events for this root behind the remove
    // command.
    stopWatchingRoot(path);
    backend.enqueueCommand(RemoveRootCmd{path});
}

bool FileBrowserService::startWatchingRoot(const juce::String& path)
{
    // The absolute path test must come before the File is built, because juce::File asserts on
    // relative paths in debug builds.
    if (path.isEmpty() || !juce::File::isAbsolutePath(path) || !juce::File(path).isDirectory())
        return false;

    const juce::ScopedLock lock(watcherLock);
    // False also means "already watched", not just "refused". The key is the exact text passed in,
    // so stopWatchingRoot() needs the same spelling to find the entry.
    if (rootWatchers.count(path) != 0)
        return false;
    auto watcher = std::make_unique<Halcyra::FileWatcher::FileWatcher>();
    // Registered before watching starts, so the first events already have a receiver.
    watcher->addListener(this);
    watcher->startWatching(juce::File(path), true);
    rootWatchers.emplace(path, std::move(watcher));
    return true;
}

void FileBrowserService::stopWatchingRoot(const juce::String& path)
{
    // Moved out of the map under the lock but stopped after it is released, so other callers do
    // not wait while the watcher thread joins.
    std::unique_ptr<Halcyra::FileWatcher::FileWatcher> watcher;
    {
        const juce::ScopedLock lock(watcherLock);
        if (const auto found = rootWatchers.find(path); found != rootWatchers.end())
        {
            watcher = std::move(found->second);
            rootWatchers.erase(found);
        }
        knownRootPaths.erase(std::remove(knownRootPaths.begin(), knownRootPaths.end(), path),
                             knownRootPaths.end());
    }
    // Destroyed normally: the watcher joins its thread and drops what it had queued.
    if (watcher != nullptr)
    {
        watcher->removeListener(this);
        watcher->stopWatching();
    }
}

bool FileBrowserService::isWatchingRoot(const juce::String& path) const
{
    const juce::ScopedLock lock(watcherLock);
    return rootWatchers.count(path) != 0;
}

void FileBrowserService::stopAllWatchers()
{
    std::map<juce::String, std::unique_ptr<Halcyra::FileWatcher::FileWatcher>> watchers;
    {
        const juce::ScopedLock lock(watcherLock);
        // The swap empties the map in one step, and the slow stopping then happens without the
        // lock.
        watchers.swap(rootWatchers);
    }
    for (auto& [path, watcher] : watchers)
    {
        watcher->removeListener(this);
        watcher->stopWatching();
    }
}

//==============================================================================
void FileBrowserService::setViewPath(const juce::String& path)
{
    // Like the three setters below, this only queues a command and returns; the arguments are not
    // checked here.
    backend.enqueueCommand(SetViewPathCmd{path});
}

void FileBrowserService::setSearchTerm(const juce::String& term, bool includePaths)
{
    backend.enqueueCommand(SetSearchTermCmd{term, includePaths});
}

void FileBrowserService::setFavourite(const juce::String& pathHash, bool favourite)
{
    backend.enqueueCommand(SetFavouriteCmd{pathHash, favourite});
}

void FileBrowserService::setInfoIR(const juce::String& pathHash, const juce::String& contentHash,
                                   const juce::String& fileName)
{
    backend.enqueueCommand(SetInfoIRCmd{pathHash, contentHash, fileName});
}

//==============================================================================
void FileBrowserService::findEntriesByContentHash(const juce::String& contentHash,
                                                  std::function<void(std::vector<IREntry>)> callback)
{
    if (!callback)
        return;
    std::weak_ptr<FileBrowserService*> guard = aliveGuard;
    // Shared so that copies of the deliver lambda all refer to one callback object.
    auto shared = std::make_shared<std::function<void(std::vector<IREntry>)>>(std::move(callback));
    const auto deliver = [guard, shared](std::vector<IREntry> entries)
    {
        // The callback runs later on the message thread, even for an empty hash, so a caller never
        // gets its answer from inside its own call. It is dropped if the service has gone by then.
        juce::MessageManager::callAsync(
            [guard, shared, entries = std::move(entries)]() mutable
            {
                if (guard.lock() != nullptr)
                    (*shared)(std::move(entries));
            });
    };
    if (contentHash.isEmpty())
    {
        deliver({});
        return;
    }
    backend.enqueueCommand(FindByContentHashCmd{contentHash, deliver});
}

void FileBrowserService::addListener(Listener* listener)
{
    if (listener == nullptr)
        return;
    {
        const juce::ScopedLock lock(listenerLock);
        listeners.add(listener);
    }

    // The last delivered info and analysis are replayed through the normal delivery, so listeners
    // already registered are called again too. List and tree snapshots are not replayed.
    bool repost = false;
    {
        const juce::ScopedLock lock(resultLock);
        if (hasLastInfo)
        {
            pendingInfo = lastInfo;
            infoPending = true;
            repost = true;
        }
        if (!lastAnalysis.empty())
        {
            for (const auto& [digest, data] : lastAnalysis)
                pendingAnalysis[digest] = data;
            analysisPending = true;
            repost = true;
        }
    }
    if (repost)
        triggerDelivery();
}

void FileBrowserService::removeListener(Listener* listener)
{
    const juce::ScopedLock lock(listenerLock);
    listeners.remove(listener);
}

void FileBrowserService::triggerDelivery()
{
    // Only the caller that turns the flag from false to true posts a message. Five results stored
    // before the message loop runs therefore cause one delivery, not five. Results must be stored
    // before this call.
    if (deliveryPosted.exchange(true))
        return;

    std::weak_ptr<FileBrowserService*> guard = aliveGuard;
    const bool posted = juce::MessageManager::callAsync(
        [guard]
        {
            if (const auto alive = guard.lock())
                (*alive)->handleAsyncUpdate();
        });
    if (!posted)
        deliveryPosted = false; // no message loop: the results stay pending
}

void FileBrowserService::handleAsyncUpdate()
{
    // Cleared first: results stored from now on post a new delivery.
    deliveryPosted = false;

    // Results are moved into locals so that resultLock is free while listeners run and the worker
    // can go on storing.
    std::shared_ptr<IRListSnapshot> list;
    std::shared_ptr<DirectorySnapshot> tree;
    std::optional<IREntry> info;
    bool tookInfo = false;
    FileBrowserBackend::AnalysisMap analysis;
    bool tookAnalysis = false;
    juce::String error;
    bool tookError = false;
    {
        const juce::ScopedLock lock(resultLock);
        list = std::move(pendingList);
        tree = std::move(pendingTree);
        pendingList.reset();
        pendingTree.reset();
        if (infoPending)
        {
            info = std::move(pendingInfo);
            // A moved-from optional still counts as holding a value, so it has to be cleared
            // explicitly.
            pendingInfo.reset();
            infoPending = false;
            tookInfo = true;
        }
        if (analysisPending)
        {
            analysis.swap(pendingAnalysis);
            analysisPending = false;
            tookAnalysis = true;
        }
        if (errorPending)
        {
            error = pendingError;
            pendingError.clear();
            errorPending = false;
            tookError = true;
        }
    }

    // Held through all the calls, so removeListener() on another thread returns only once they are
    // over. The lock is re-entrant, so a listener may remove itself from within its callback.
    const juce::ScopedLock lock(listenerLock);
    // Only a higher generation is passed on: after 7, another 7 or a 6 is dropped and an 8 goes
    // out. The tree keeps its own count.
    if (list != nullptr && list->generation > lastListGeneration)
    {
        lastListGeneration = list->generation;
        listeners.call([&list](Listener& l) { l.irListSnapshotChanged(list); });
    }
    if (tree != nullptr && tree->generation > lastTreeGeneration)
    {
        lastTreeGeneration = tree->generation;
        listeners.call([&tree](Listener& l) { l.directorySnapshotChanged(tree); });
    }
    if (tookInfo)
        listeners.call([&info](Listener& l) { l.infoSnapshotChanged(info); });
    if (tookAnalysis)
        listeners.call([&analysis](Listener& l) { l.analysisDataReady(analysis); });
    if (tookError)
        listeners.call([&error](Listener& l) { l.databaseErrorOccurred(error); });

    // Done after the calls because the analysis map is moved away here. It replaces the previous
    // batch rather than merging with it. resultLock is taken inside listenerLock, so code holding
    // resultLock must never ask for listenerLock.
    if (tookInfo || tookAnalysis)
    {
        const juce::ScopedLock resultsLock(resultLock);
        if (tookInfo)
        {
            lastInfo = info;
            hasLastInfo = true;
        }
        if (tookAnalysis)
            lastAnalysis = std::move(analysis);
    }
}

//==============================================================================
bool FileBrowserService::hasAudioExtension(const juce::File& file)
{
    // Lower-casing lets "Cab.WAV" match. Only the last extension counts, so "cab.wav.bak" is
    // rejected.
    const auto extension = file.getFileExtension().toLowerCase();
    return extension == ".wav" || extension == ".aiff" || extension == ".aif" || extension == ".flac" ||
           extension == ".mp3" || extension == ".ogg";
}

void FileBrowserService::fileActionPerformed(const juce::File& file, const juce::File& oldFile,
                                             Halcyra::FileWatcher::FileAction action)
{
    // Held for the whole handler, so the destructor cannot go on while an event is being queued.
    const juce::ScopedLock lock(shutdownLock);
    if (shuttingDown)
        return;

    // Only the last path component is tested: "._cab.wav" is skipped, while a file with a normal
    // name inside a hidden folder passes.
    const auto name = file.getFileName();
    if (name.startsWith(".") || name == "__MACOSX")
        return;

    using Halcyra::FileWatcher::FileAction;
    // Handled before the type test because a deleted folder no longer exists: isDirectory() would
    // return false and the extension test would discard it. Deletions are therefore queued
    // whatever the extension.
    if (action == FileAction::Delete)
    {
        backend.enqueueCommand(FileDeletedCmd{file.getFullPathName()});
        return;
    }
    if (!file.isDirectory() && !hasAudioExtension(file))
        return;

    switch (action)
    {
        case FileAction::Add:
            backend.enqueueCommand(FileAddedCmd{file.getFullPathName()});
            break;
        case FileAction::Modified:
            backend.enqueueCommand(FileModifiedCmd{file.getFullPathName()});
            break;
        case FileAction::Moved:
            backend.enqueueCommand(FileMovedCmd{oldFile.getFullPathName(), file.getFullPathName()});
            break;
        default:
            break;
    }
}

void FileBrowserService::leaderElectionRoleChanged(LeaderElection::Role role)
{
    // A role arriving here before start() counts as already given, and start() then stops the
    // election.
    backend.setRole(role);
}
