/*
 * Keeps the IR library's database and the lists shown from it up to date on one worker thread.
 * Other threads queue commands or set a role and signal the worker; its handlers change the view
 * state and mark it dirty, and a later step of the same loop publishes the result. The leader
 * scans roots and writes through its own connection, while a follower reads, watches for the
 * leader's commits and borrows a short-lived writer for rows in view. Busy errors share one
 * growing retry delay, lasting ones mark the database unavailable, and a damaged file is replaced
 * once. The worker has to end before the index builder does.
 */
#include "Library/FileBrowserBackend.h"

#include "Common/Directories.h"
#include "Library/Database/LibraryRecovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace
{
void backendLog(const juce::String& text)
{
    juce::Logger::writeToLog("[FileBrowserBackend] " + text);
}

juce::uint32 nowMs()
{
    return juce::Time::getMillisecondCounter();
}

// Whether the millisecond counter has reached the time (the counter wraps after 49 days).
bool hasReached(juce::uint32 now, juce::uint32 due)
{
    // The signed difference survives the wrap: with now 5 and due 4294967290 it is 11, so the time
    // has been reached. This holds while the two lie less than about 24 days apart.
    return static_cast<juce::int32>(now - due) >= 0;
}

// Whether anything exists at the path (any kind of file counts as present).
bool pathExists(const juce::String& path)
{
    struct stat status
    {
    };
    // A stat that fails for another reason, such as a parent folder that may not be entered, also
    // counts as absent.
    return ::stat(path.toRawUTF8(), &status) == 0;
}
} // namespace

FileBrowserBackend::FileBrowserBackend(const juce::String& databasePath)
    : juce::Thread("FileBrowserBackend")
    , db(databasePath.isEmpty() ? juce::String(FileBrowserDatabase::inMemoryPath) : databasePath,
         databasePath.isNotEmpty())
    , dbPath(databasePath)
    , demoPackPath(Directories::getInstalledDemoPackDir().getFullPathName())
{
    formatManager.registerBasicFormats();
    db.onError = [this](const juce::String& title, const juce::String& detail)
    {
        reportDatabaseError(title, detail);
    };
    // The builder opens the database by its path, so an in-memory library has none and each use of
    // indexBuilder tests for null. Its callback just signals; the worker collects the index itself
    // in takeBuiltSearchIndex.
    if (databasePath.isNotEmpty())
        indexBuilder = std::make_unique<SearchIndexBuilder>(databasePath, [this] { wakeEvent.signal(); });
}

FileBrowserBackend::~FileBrowserBackend()
{
    // The worker uses the members, so it has to end before they are destroyed.
    stop();
}

void FileBrowserBackend::enqueueCommand(BackendCommand command)
{
    // The first test keeps the usual path free of the lock. The second is needed because
    // releaseHeldCommands may empty the held list in between: a command added after that would
    // stay there unserved.
    if (holding.load())
    {
        const std::lock_guard<std::mutex> scoped(heldLock);
        if (holding.load())
        {
            heldCommands.push_back(std::move(command));
            return;
        }
    }
    queue.enqueue(std::move(command));
    wakeEvent.signal();
}

void FileBrowserBackend::holdCommands()
{
    holding = true;
}

void FileBrowserBackend::releaseHeldCommands(std::vector<BackendCommand> first)
{
    {
        // The given commands go in first, then the held ones in order of arrival. Holding ends
        // under the same lock, so a command arriving now waits and cannot overtake them.
        const std::lock_guard<std::mutex> scoped(heldLock);
        for (auto& command : first)
            queue.enqueue(std::move(command));
        for (auto& command : heldCommands)
            queue.enqueue(std::move(command));
        heldCommands.clear();
        holding = false;
    }
    wakeEvent.signal();
}

void FileBrowserBackend::noteCommandTaken(const BackendCommand& command)
{
    // Only the first firstCommandsKept commands are recorded. The lock lets another thread copy
    // the list while the worker is still adding to it.
    const std::lock_guard<std::mutex> scoped(firstCommandsLock);
    if (firstCommandsTaken.size() < firstCommandsKept)
        firstCommandsTaken.push_back(command);
}

std::vector<BackendCommand> FileBrowserBackend::getFirstCommandsTaken() const
{
    const std::lock_guard<std::mutex> scoped(firstCommandsLock);
    return firstCommandsTaken;
}

void FileBrowserBackend::setRole(LeaderElection::Role role)
{
    // Just the wish is stored here; the worker reopens the database in applyRoleChange, since the
    // connection is its own. Setting the same role again wakes nobody.
    if (desiredRole.exchange(role) == role)
        return;
    backendLog(juce::String("Role changed to ") +
               (role == LeaderElection::Role::Leader ? "Leader" : "Follower"));
    wakeEvent.signal();
}

void FileBrowserBackend::stop()
{
    // Without a running worker the builder may still have a thread of its own to end.
    if (!isThreadRunning())
    {
        if (indexBuilder != nullptr)
            indexBuilder->stop();
        return;
    }

    // The exit flag is set before the signal, so that a worker woken from its idle wait already
    // sees it.
    signalThreadShouldExit();
    wakeEvent.signal();
    const auto started = nowMs();
    // The first wait is bounded merely to leave a trace in the log. The second has no limit: the
    // worker is not killed, as it may be in the middle of a write.
    if (!waitForThreadToExit(slowStopMs))
    {
        backendLog("Stopping the worker takes longer than " + juce::String(slowStopMs) +
                   " ms; waiting for it");
        waitForThreadToExit(-1);
        backendLog("Worker stopped after " + juce::String(static_cast<int>(nowMs() - started)) + " ms");
    }
    // Only the worker asks the builder for work: once it has ended, the builder can end too.
    if (indexBuilder != nullptr)
        indexBuilder->stop();
}

bool FileBrowserBackend::isTransientDatabaseError(const juce::String& text)
{
    return text.contains("database is locked") || text.contains("database table is locked") ||
           text.contains("database schema is locked") || text.contains("database is busy");
}

void FileBrowserBackend::reportDatabaseError(const juce::String& title, const juce::String& detail)
{
    ++errorCount;
    if (isTransientDatabaseError(detail))
    {
        // Another connection holds the database for the moment: what failed is tried again later.
        if (transientErrorCount++ == 0 || retryDelayMs == 0)
            backendLog("Library database busy, will retry: " + title + " (" + detail + ")");
        return;
    }

    databaseUnavailable = true;
    unavailableFlag = true;
    // A connection that could not be opened because the file is damaged fails every statement.
    const bool damaged = FileBrowserDatabase::isDamageText(detail) || (!db.isOpen() && db.wasFoundDamaged());
    // Once a replacement has been attempted, further damage falls through to the ordinary error
    // message, which keeps the worker from setting files aside over and over.
    if (damaged && hasDatabaseFile() && !libraryReplaced)
    {
        // The file itself is damaged, which no restart mends: the leader replaces it at its next
        // pass, a follower reopens the file the leader puts in its place.
        if (!damageFound)
            backendLog("Library file damaged: " + title + " (" + detail + ")");
        damageFound = true;
        return;
    }
    // One message is enough for a lasting failure; noteDatabaseSuccess does not clear this mark.
    if (errorReported)
        return;
    errorReported = true;
    backendLog("DB error: " + title + " (" + detail + ")");
    if (onError)
        onError(databaseErrorMessage);
}

void FileBrowserBackend::noteDatabaseSuccess()
{
    if (databaseUnavailable)
        backendLog("Library database readable again");
    databaseUnavailable = false;
    unavailableFlag = false;
}

void FileBrowserBackend::scheduleRetry()
{
    // Each failure doubles the delay up to the longest one. From 0, doubling gives 0, which the
    // lower limit lifts to the first delay. Work that succeeds sets it back to 0.
    retryDelayMs = juce::jlimit(firstRetryDelayMs, longestRetryDelayMs, retryDelayMs * 2);
    retryDueMs = nowMs() + static_cast<juce::uint32>(retryDelayMs);
}

bool FileBrowserBackend::isRetryPending() const
{
    // The delay stays set after its time has come, so the next attempt may run and, if it fails as
    // well, waits twice as long.
    return retryDelayMs > 0 && !hasReached(nowMs(), retryDueMs);
}

int FileBrowserBackend::msUntilRetry() const
{
    return isRetryPending() ? static_cast<int>(retryDueMs - nowMs()) : 0;
}

bool FileBrowserBackend::hasDatabaseFile() const
{
    return dbPath.isNotEmpty() && dbPath != FileBrowserDatabase::inMemoryPath;
}

bool FileBrowserBackend::isUnderAnyRoot(const juce::String& path) const
{
    // The added slash keeps sibling folders apart: root "/irs/a" holds "/irs/a/x.wav" but not
    // "/irs/ab/x.wav".
    for (const auto& root : roots)
        if (root.isNotEmpty() && (path == root || path.startsWith(root + "/")))
            return true;
    return false;
}

//==============================================================================
void FileBrowserBackend::run()
{
    // The order of a pass matters: the role comes first because it may reopen the connection, then
    // commands, then what they made dirty is published. Slow work such as scans and enrichment
    // follows, so that a changed view is answered before it.
    while (!threadShouldExit())
    {
        applyRoleChange();
        // appliedRole is None while a read-write reopen is still waiting for its retry, and the
        // replacement waits with it.
        if (damageFound && isLeader() && appliedRole == LeaderElection::Role::Leader)
            replaceDamagedLibrary();
        const bool tookCommands = drainCommands();
        if (threadShouldExit())
            return;

        releaseScanningDisplays();
        takeBuiltSearchIndex();
        publishIfDirty();
        // The rest of a list whose first rows went out comes before any other work; a command that
        // came in meanwhile is taken first, since it may replace the list.
        if (!completePendingList())
            continue;
        retryPendingRootRemovals();
        retryPendingMarks();
        if (isLeader())
        {
            checkRootPresence();
            reconcilePendingRoots();
        }
        else
        {
            followReplacedFile();
            followLeaderCommits();
        }
        runOrphanCleanup();
        if (threadShouldExit())
            return;

        // More commands may have come in while these were handled, so enrichment starts only after
        // a pass that took none.
        if (tookCommands)
            continue;

        // Each batch that learnt something restarts the loop, which lets commands in between
        // batches. Rows on screen come before the rest of the library.
        if (!databaseUnavailable && !isRetryPending())
        {
            if (enrichVisibleRows())
                continue;
            if (isLeader() ? enrichLeaderBatch() : enrichViewedFolder())
                continue;
        }

        auto pause = isRetryPending() ? juce::jlimit(1, idleWaitMs, msUntilRetry()) : idleWaitMs;
        // The wait also ends when the next scanning display runs out. A time already past gives a
        // negative difference, which is lifted to 1 ms.
        for (const auto& [root, until] : scanningShownUntil)
            pause = juce::jlimit(1, pause, static_cast<int>(until - displayNowMs()));
        if (!freeRetiredLists())
            continue;
        prepareSearchIndexWhileIdle();
        ++idleWaits;
        // Commands, a role change, a stop and a finished index all signal this event, so the pause
        // only bounds how late the timed checks run.
        wakeEvent.wait(pause);
    }
}

juce::uint32 FileBrowserBackend::displayNowMs() const
{
    // The times in scanningShownUntil are compared with this clock, so they have to be taken from
    // it as well.
    return displayClock ? displayClock() : nowMs();
}

void FileBrowserBackend::releaseScanningDisplays()
{
    const auto now = displayNowMs();
    for (auto it = scanningShownUntil.begin(); it != scanningShownUntil.end();)
    {
        if (hasReached(now, it->second))
        {
            it = scanningShownUntil.erase(it);
            snapshotsDirty = true;
        }
        else
            ++it;
    }
}

std::set<juce::String> FileBrowserBackend::rootsShownScanning() const
{
    // A root counts as scanning while its scan runs and, beyond that, until its display time is
    // over.
    auto shown = scanningRoots;
    for (const auto& [root, until] : scanningShownUntil)
        shown.insert(root);
    return shown;
}

void FileBrowserBackend::applyRoleChange()
{
    const auto role = desiredRole.load();
    if (role == LeaderElection::Role::None || role == appliedRole)
        return;
    // Noted before the attempt, so that a lasting failure is not repeated at each pass; a busy
    // database sets it back to None below.
    appliedRole = role;

    if (!hasDatabaseFile())
        return;

    const bool leader = role == LeaderElection::Role::Leader;
    if (leader && db.isReadOnly())
    {
        backendLog("Reopening DB as read-write (leader)");
        const auto reopened = db.reopen(false);
        if (reopened.wasOk())
        {
            noteDatabaseSuccess();
            retryDelayMs = 0;
            // A new leader scans each root itself and looks for unfinished enrichment, whatever it
            // had noted in its former role.
            reconciledRoots.clear();
            enrichmentMayHaveWork = true;
            return;
        }

        if (db.wasFoundDamaged() && !libraryReplaced)
        {
            backendLog("Library file damaged: " + reopened.getErrorMessage());
            replaceDamagedLibrary();
            return;
        }

        backendLog("RW reopen failed, falling back to RO: " + reopened.getErrorMessage());
        if (isTransientDatabaseError(reopened.getErrorMessage()))
            appliedRole = LeaderElection::Role::None; // try read-write again at the next pass

        // Read-only access keeps the lists working while the read-write attempt waits or has
        // failed for good.
        const auto fallback = db.reopen(true);
        if (fallback.failed())
            reportDatabaseError("Could not open the IR library database.", fallback.getErrorMessage());
        if (appliedRole == LeaderElection::Role::None)
        {
            scheduleRetry();
        }
    }
    else if (!leader && !db.isReadOnly())
    {
        backendLog("Reopening DB as read-only (follower)");
        const auto reopened = db.reopen(true);
        if (reopened.wasOk())
            noteDatabaseSuccess();
        else
            reportDatabaseError("Could not switch to read-only database mode.", reopened.getErrorMessage());
    }
}

juce::String FileBrowserBackend::damagedLibraryMessage(int favouritesKept, int recentKept,
                                                       const juce::String& keptAs)
{
    // Only 1 takes the singular: counts of 1 and 0 give "1 favourite and 0 recently used IRs".
    const auto count = [](int n, const char* one, const char* many)
    {
        return juce::String(n) + " " + (n == 1 ? one : many);
    };
    return "The IR library file was damaged and could not be used. A new library file has been made "
           "and your IR folders are being scanned again. Kept from the damaged file: " +
           count(favouritesKept, "favourite", "favourites") + " and " +
           count(recentKept, "recently used IR", "recently used IRs") +
           ". The damaged file has been kept as \"" + keptAs + "\".";
}

void FileBrowserBackend::replaceDamagedLibrary()
{
    // Both marks are set before the work, so a failed replacement is not tried again at the next
    // pass.
    damageFound = false;
    if (libraryReplaced || !hasDatabaseFile())
        return;
    libraryReplaced = true;

    // Nothing of this instance may hold the file while it is set aside. (The search index builder
    // only reads, and reopens once it sees the file replaced.)
    db.closeConnection();
    const auto outcome = LibraryRecovery::replaceDamaged(dbPath, juce::Time::getCurrentTime());
    // Reopened even when the replacement failed, since the connection was closed above and the
    // instance would otherwise have none.
    const auto reopened = db.reopen(false);
    if (!outcome.replaced || reopened.failed())
    {
        const auto detail = outcome.replaced ? reopened.getErrorMessage() : outcome.problem;
        backendLog("Could not replace the damaged library file: " + detail);
        if (reopened.failed())
            (void)db.reopen(true);
        // With libraryReplaced already set, a lasting error goes on to the user's message and does
        // not ask for another replacement.
        reportDatabaseError("Could not replace the damaged IR library database.", detail);
        return;
    }

    ++libraryReplacements;
    noteDatabaseSuccess();
    retryDelayMs = 0;
    forgetRowsOfOldFile();
    // The roots are scanned again into the new file, as on a first start.
    reconciledRoots.clear();
    unenrichable.clear();
    enrichmentMayHaveWork = true;
    if (onError)
        onError(damagedLibraryMessage(outcome.favouritesKept, outcome.recentKept, outcome.keptAs));
}

void FileBrowserBackend::followReplacedFile()
{
    if (!hasDatabaseFile())
        return;
    const auto now = nowMs();
    // Unsigned subtraction gives the right elapsed time even after the counter has wrapped.
    if (now - lastReplacedFileCheckMs < static_cast<juce::uint32>(rootCheckIntervalMs))
        return;
    lastReplacedFileCheckMs = now;

    // Until then this connection goes on reading the file it has open, as it was.
    if ((db.isOpen() && !db.hasFileMoved()) || !pathExists(dbPath))
        return;
    // A connection that was not open had no old file to lose, so its reopening is not logged or
    // counted as a replacement.
    const bool wasOpen = db.isOpen();
    if (db.reopen(true).failed())
        return; // tried again in a second
    if (wasOpen)
    {
        backendLog("The library file was replaced by another instance: reopened");
        ++replacedFileReopens;
    }
    damageFound = false;
    noteDatabaseSuccess();
    forgetRowsOfOldFile();
}

void FileBrowserBackend::forgetRowsOfOldFile()
{
    // Whatever was worked out from the old file's rows goes together: a list, index or key left
    // behind would be mixed with rows of the new file.
    dropPendingList();
    if (indexBuilder != nullptr)
        indexBuilder->retire(std::exchange(searchIndex, nullptr));
    searchIndex.reset();
    searchIndexStamp = {};
    requestedIndexStamp = {};
    ++indexTicket; // a build of the old file still running is not the latest
    listFromStaleIndex = false;
    rootMarksValid = false;
    fileCountStamp = {};
    lastTreeKey = {};
    snapshotsDirty = true;
    infoDirty = true;
}

bool FileBrowserBackend::drainCommands()
{
    bool tookAny = false;
    const auto handleCommand = [this](const BackendCommand& command)
    {
        std::visit([this](const auto& cmd) { handle(cmd); }, command);
    };

    // Commands put aside during long work come first, in the order they arrived.
    auto deferred = std::move(deferredCommands);
    // A moved-from vector has no promised content, so it is emptied explicitly. Commands put aside
    // while a handler below runs then collect in it without disturbing the loop over the local
    // list. Those in the local list were already noted when they left the queue.
    deferredCommands.clear();
    for (const auto& command : deferred)
    {
        tookAny = true;
        handleCommand(command);
    }

    BackendCommand command;
    // Asked between commands, so that a stop does not wait for a long queue; what is left stays
    // queued.
    while (!threadShouldExit() && queue.try_dequeue(command))
    {
        tookAny = true;
        noteCommandTaken(command);
        std::visit([this](const auto& cmd) { handle(cmd); }, command);
    }
    return tookAny;
}

void FileBrowserBackend::publishIfDirty()
{
    // Publishing once after the whole drain means that ten search terms typed in a row build one
    // list, for the last of them.
    if (snapshotsDirty)
        computeAndDeliverSnapshots();
    else if (infoDirty)
    {
        computeAndDeliverInfoSnapshot();
        infoDirty = false;
    }
}

void FileBrowserBackend::followLeaderCommits()
{
    // A follower learns of rows the leader writes only through its own watchers, which report
    // nothing for files that were there before: a scan the leader was still running when this
    // instance started would stay unseen. Another connection's commit changes the tree's key.
    const auto now = nowMs();
    if (roots.empty() || snapshotsDirty ||
        now - lastFollowCheckMs < static_cast<juce::uint32>(rootCheckIntervalMs))
        return;
    lastFollowCheckMs = now;
    // Before the first tree has been published there is no key to compare with.
    if (lastTree != nullptr && hasDatabaseFile() && !(currentTreeKey() == lastTreeKey))
        snapshotsDirty = true;
}

void FileBrowserBackend::checkRootPresence()
{
    const auto now = nowMs();
    if (roots.empty() || reconciledRoots.empty() ||
        now - lastRootCheckMs < static_cast<juce::uint32>(rootCheckIntervalMs))
        return;
    lastRootCheckMs = now;

    for (const auto& root : roots)
    {
        // Roots not yet reconciled are left out because reconcilePendingRoots tests their presence
        // itself.
        if (root.isEmpty() || reconciledRoots.count(root) == 0 || pathExists(root))
            continue;
        if (missingRoots.insert(root).second)
        {
            // Taking the root out of the reconciled set makes reconcilePendingRoots test it at
            // later passes and scan it again once it is back, as with a drive that was unplugged.
            // Its rows are not deleted here.
            reconciledRoots.erase(root);
            snapshotsDirty = true;
        }
    }
}

void FileBrowserBackend::reconcilePendingRoots()
{
    if (roots.empty() || databaseUnavailable || isRetryPending() || !hasDatabaseFile())
        return;

    bool changed = false;
    std::vector<juce::String> toReconcile;
    for (const auto& root : roots)
    {
        if (root.isEmpty() || reconciledRoots.count(root) != 0)
            continue;
        // The insertion reports a change only when the root was not yet known as missing, so a
        // root that stays away does not publish a list at each pass.
        if (!pathExists(root))
            changed |= missingRoots.insert(root).second;
        else
        {
            changed |= missingRoots.erase(root) > 0;
            toReconcile.push_back(root);
        }
    }

    if (toReconcile.empty())
    {
        if (changed)
            computeAndDeliverSnapshots();
        return;
    }

    // Marked and published before the first scan begins, so that the roots show as scanning while
    // the worker is busy with them.
    scanningRoots.insert(toReconcile.begin(), toReconcile.end());
    computeAndDeliverSnapshots();
    for (const auto& root : toReconcile)
    {
        if (threadShouldExit())
            break;
        // Busy errors arrive through the database's callback, so a changed count is how this loop
        // learns of them.
        const auto errorsBefore = transientErrorCount;
        if (reconcileRoot(root))
            snapshotsDirty = true;
        scanningRoots.erase(root);
        if (transientErrorCount != errorsBefore)
        {
            // Busy: the root stays unreconciled and is tried again after a pause.
            scheduleRetry();
            continue;
        }
        // Also reached when the scan changed nothing or failed for a lasting reason; otherwise the
        // root would be scanned again at each pass.
        reconciledRoots.insert(root);
    }
    trimWriteAheadLog();
    computeAndDeliverSnapshots();
}

void FileBrowserBackend::trimWriteAheadLog()
{
    // A scan or a run of enrichment writes much at once, and the log file would stay that size until
    // the last connection closes. Readers of other instances may hold it a moment: the limit set on
    // every writer cuts it back at a later write then.
    if (hasDatabaseFile() && !db.isReadOnly())
        db.checkpointAndTruncateLog();
}

void FileBrowserBackend::runOrphanCleanup()
{
    // A due time of 0 stands for no clean-up planned, which is why a computed time of 0 is stored
    // as 1.
    if (orphanCleanupDueMs == 0 || !hasReached(nowMs(), orphanCleanupDueMs) || isRetryPending())
        return;

    const auto errorsBefore = transientErrorCount;
    const auto marks = db.cleanupOrphanedFavouritesAndRecentlyUsed();
    if (marks.failed() && isTransientDatabaseError(marks.getErrorMessage()))
        ++transientErrorCount;

    if (!threadShouldExit() && transientErrorCount == errorsBefore)
    {
        for (const auto& orphan : db.findOrphanAnalysis())
        {
            if (threadShouldExit())
                return;
            const auto deleted = db.deleteAnalysis(orphan);
            if (deleted.failed())
            {
                if (isTransientDatabaseError(deleted.getErrorMessage()))
                    ++transientErrorCount;
                // The first failure ends the round. A busy one is made due again below, any other
                // waits until a root is next removed.
                break;
            }
        }
    }

    if (transientErrorCount != errorsBefore)
    {
        // Busy: the clean-up is due again after a pause.
        scheduleRetry();
        orphanCleanupDueMs = retryDueMs == 0 ? 1 : retryDueMs;
        return;
    }
    orphanCleanupDueMs = 0;
}

void FileBrowserBackend::deleteRowsOfRemovedRoot(const juce::String& root)
{
    // The remaining roots are passed as exceptions, so the removed one must already be gone from
    // the list, as the RemoveRootCmd handler sees to.
    const auto deleted = db.deleteFilesUnderDirExcept(root, roots);
    if (deleted.wasOk())
    {
        noteDatabaseSuccess();
        retryDelayMs = 0;
        return;
    }
    if (isTransientDatabaseError(deleted.getErrorMessage()))
    {
        // A root is kept once, however often its removal fails.
        if (std::find(pendingRootRemovals.begin(), pendingRootRemovals.end(), root) ==
            pendingRootRemovals.end())
            pendingRootRemovals.push_back(root);
        // Reported before the retry is scheduled, because the report decides by the current delay
        // whether to log.
        reportDatabaseError("Unable to update the IR library database.", deleted.getErrorMessage());
        scheduleRetry();
    }
    // Anything else (a follower's read-only connection) leaves the rows to the leader, which
    // removes the same root; the lists never show rows outside the current roots.
}

void FileBrowserBackend::retryPendingRootRemovals()
{
    if (pendingRootRemovals.empty() || isRetryPending() || threadShouldExit())
        return;

    // Worked through from a local list, since deleteRowsOfRemovedRoot puts a root that is still
    // busy back into the member.
    auto removals = std::move(pendingRootRemovals);
    pendingRootRemovals.clear();
    for (const auto& root : removals)
    {
        // A root added again meanwhile keeps its rows.
        if (std::find(roots.begin(), roots.end(), root) != roots.end())
            continue;
        deleteRowsOfRemovedRoot(root);
    }
    if (pendingRootRemovals.empty())
        snapshotsDirty = true;
}

//==============================================================================
// Enrichment steps. The files are enriched by enrichFile; the steps pick what to enrich.

bool FileBrowserBackend::enrichVisibleRows()
{
    if (visiblePathHashes.empty())
        return false;

    std::vector<IREntry> pending;
    // Files known to be unenrichable still lack their data and would be tried again at each idle
    // pass if they were not left out.
    for (auto& entry : db.queryByPathHashes(visiblePathHashes))
        if ((entry.contentHash.isEmpty() || !entry.hasAnalysis) && !isKnownUnenrichable(entry))
            pending.push_back(std::move(entry));
    if (pending.empty())
        return false;

    int enriched = 0;
    if (isLeader())
    {
        for (const auto& entry : pending)
        {
            if (threadShouldExit())
                break;
            enriched += enrichFile(entry) ? 1 : 0;
        }
        enrichedCount += enriched;
    }
    else if (hasDatabaseFile() && !threadShouldExit())
    {
        // A follower's own connection is read-only, so it opens a separate writer, which is closed
        // at the end of this block.
        auto brief = FileBrowserDatabase::openBriefWriter(dbPath);
        if (brief != nullptr && brief->isOpen())
            for (const auto& entry : pending)
            {
                if (threadShouldExit())
                    break;
                enriched += enrichFileViaBriefRW(entry, *brief) ? 1 : 0;
            }
    }

    // True sends the worker round again without a wait, so it is given only for real progress;
    // otherwise files that cannot be enriched would keep it spinning.
    if (enriched > 0)
    {
        computeAndDeliverSnapshots();
        return true;
    }
    return false;
}

bool FileBrowserBackend::enrichLeaderBatch()
{
    // Only the leader adds rows: with nothing written since the last look, there is nothing new.
    if (!enrichmentMayHaveWork)
        return false;

    // Unenrichable files can come back in the query's answer, so that many more are asked for:
    // with a batch of 10 and 3 such files, 13 rows are read and 10 can still remain.
    std::vector<IREntry> batch;
    if (!threadShouldExit())
        for (auto& entry :
             db.queryFilesNeedingEnrichment(leaderBatchSize + static_cast<int>(unenrichable.size())))
        {
            if (static_cast<int>(batch.size()) >= leaderBatchSize)
                break;
            if (!isKnownUnenrichable(entry))
                batch.push_back(std::move(entry));
        }
    // A stop leaves the batch empty too and must not be mistaken for a finished library.
    if (batch.empty() && !threadShouldExit())
    {
        enrichmentMayHaveWork = false;
        if (enrichedCount > 0)
            trimWriteAheadLog();
    }
    const int enriched = enrichInOneTransaction(batch);

    if (enriched > 0)
    {
        enrichedCount += enriched;
        // Progress is published a few times a second rather than after every batch: each
        // publication builds the whole list again. The pause is counted from the end of the last
        // publication and is at least four times as long as that one took, so that publishing
        // a large library's list never takes more than a fifth of the enrichment's time.
        const auto now = nowMs();
        // After a publication that took 300 ms the pause is at least 1200 ms, so publishing fills
        // no more than 300 of each 1500 ms.
        const auto pause = juce::jmax(static_cast<juce::uint32>(enrichmentPublishIntervalMs),
                                      4 * lastEnrichmentPublishCostMs);
        // The first batch of a run publishes at once, because the progress display is not yet on.
        if (progressState != 2 || now - lastEnrichmentPublishMs >= pause)
        {
            progressState = 2;
            // Counted as left plus done: with 160 files left and 40 done the total is 200, and it
            // stays there as files move from one side to the other.
            enrichTotal = db.countFilesNeedingEnrichment() + enrichedCount;
            computeAndDeliverSnapshots();
            lastEnrichmentPublishMs = nowMs();
            lastEnrichmentPublishCostMs = lastEnrichmentPublishMs - now;
        }
        return true;
    }

    // Nothing learnt: the progress display ends once, and a quiet library publishes nothing.
    if (progressState == 2)
    {
        progressState = 0;
        computeAndDeliverSnapshots();
    }
    return false;
}

int FileBrowserBackend::enrichPendingNow()
{
    // Runs the batches on the calling thread, with the same state and connection the worker uses,
    // so the two must not run together.
    jassert(!isThreadRunning());
    enrichmentMayHaveWork = true;
    const auto before = enrichedCount;
    while (enrichLeaderBatch())
    {
    }
    return enrichedCount - before;
}

bool FileBrowserBackend::enrichViewedFolder()
{
    // Stands in for enrichVisibleRows while no rows are named as visible; with an empty view path
    // there is no folder to prefer.
    if (!visiblePathHashes.empty() || viewPath.isEmpty() || threadShouldExit() || !hasDatabaseFile())
        return false;

    std::vector<IREntry> pending;
    for (auto& entry :
         db.queryFilesNeedingEnrichment(followerBatchSize + static_cast<int>(unenrichable.size())))
        if ((entry.parentDir == viewPath || entry.parentDir.startsWith(viewPath + "/")) &&
            !isKnownUnenrichable(entry) && pending.size() < static_cast<size_t>(followerBatchSize))
            pending.push_back(std::move(entry));
    if (pending.empty())
        return false;

    int enriched = 0;
    auto brief = FileBrowserDatabase::openBriefWriter(dbPath);
    if (brief != nullptr && brief->isOpen())
        for (const auto& entry : pending)
        {
            if (threadShouldExit())
                break;
            enriched += enrichFileViaBriefRW(entry, *brief) ? 1 : 0;
        }

    if (enriched > 0)
    {
        computeAndDeliverSnapshots();
        return true;
    }
    return false;
}

//==============================================================================
// Command handlers.

void FileBrowserBackend::handle(const RemoveRootCmd& cmd)
{
    const auto found = std::find(roots.begin(), roots.end(), cmd.path);
    if (found == roots.end())
        return;
    roots.erase(found);
    reconciledRoots.erase(cmd.path);
    missingRoots.erase(cmd.path);
    scanningShownUntil.erase(cmd.path);

    deleteRowsOfRemovedRoot(cmd.path);
    // Marks and analysis data outlive the rows for a while, so a root added again before the time
    // is up still finds them. Another removal moves the time back.
    orphanCleanupDueMs = nowMs() + static_cast<juce::uint32>(orphanCleanupDelayMs);
    if (orphanCleanupDueMs == 0)
        orphanCleanupDueMs = 1;
    snapshotsDirty = true;
}

void FileBrowserBackend::handle(const SetViewPathCmd& cmd)
{
    // An unchanged value leaves the list alone, since publishing builds it anew; the setters below
    // follow the same rule.
    if (cmd.path == viewPath)
        return;
    viewPath = cmd.path;
    snapshotsDirty = true;
}

void FileBrowserBackend::handle(const SetSearchTermCmd& cmd)
{
    if (cmd.term == searchTerm && cmd.includePaths == includePathsInSearch)
        return;
    searchTerm = cmd.term;
    includePathsInSearch = cmd.includePaths;
    snapshotsDirty = true;
}

void FileBrowserBackend::handle(const SetSearchScopeCmd& cmd)
{
    if (cmd.scope == searchScope)
        return;
    searchScope = cmd.scope;
    snapshotsDirty = true;
}

void FileBrowserBackend::handle(const SetSearchActiveCmd& cmd)
{
    if (cmd.active == searchActive)
        return;
    searchActive = cmd.active;
    snapshotsDirty = true;
}

void FileBrowserBackend::handle(const SetFilterCmd& cmd)
{
    if (cmd.filter == filter)
        return;
    filter = cmd.filter;
    snapshotsDirty = true;
}

void FileBrowserBackend::handle(const SetSortOrderCmd& cmd)
{
    if (cmd.column == sortColumn && cmd.direction == sortDirection)
        return;
    sortColumn = cmd.column;
    sortDirection = cmd.direction;
    snapshotsDirty = true;
}

void FileBrowserBackend::handle(const SetInfoIRCmd& cmd)
{
    infoPathHash = cmd.pathHash;
    infoContentHash = cmd.contentHash;
    infoFileName = cmd.fileName;
    infoDirty = true;
}

void FileBrowserBackend::handle(const RefreshCmd&)
{
    // Scanning is the leader's work, so a follower, or an instance without roots, just reads its
    // list again.
    if (!isLeader() || roots.empty())
    {
        snapshotsDirty = true;
        return;
    }

    reconciledRoots.clear();
    unenrichable.clear(); // a rescan tries every file again
    enrichmentMayHaveWork = true;
    bool changed = false;
    std::vector<juce::String> toReconcile;
    for (const auto& root : roots)
    {
        if (root.isEmpty())
            continue;
        if (pathExists(root))
        {
            changed |= missingRoots.erase(root) > 0;
            toReconcile.push_back(root);
        }
        else
            changed |= missingRoots.insert(root).second;
    }
    scanningRoots.insert(toReconcile.begin(), toReconcile.end());
    if (!toReconcile.empty() || changed)
    {
        computeAndDeliverSnapshots();
        for (const auto& root : toReconcile)
        {
            if (threadShouldExit())
                break;
            // The result is not needed, as the list is published again at the end in either case.
            reconcileRoot(root);
            scanningRoots.erase(root);
            reconciledRoots.insert(root);
        }
        trimWriteAheadLog();
    }
    // After an early exit from the loop, the roots it did not reach are still marked as scanning;
    // erasing the others again does nothing.
    for (const auto& root : toReconcile)
        scanningRoots.erase(root);
    snapshotsDirty = true;
}

void FileBrowserBackend::handle(const SetVisiblePathHashesCmd& cmd)
{
    // Publishes nothing: the list stays as it is, and enrichVisibleRows picks these rows up in a
    // later step.
    visiblePathHashes = cmd.pathHashes;
}

void FileBrowserBackend::handle(const QueryAnalysisDataCmd& cmd)
{
    if (!onAnalysis)
        return;

    AnalysisMap answer;
    for (const auto& digest : cmd.contentHashes)
    {
        if (digest.isEmpty())
            continue;
        IRAnalysis::IRAnalysisData data;
        if (auto stored = db.queryAnalysisData(digest))
            data = std::move(*stored);
        // A digest without stored data is answered with default data, so the asker can tell it
        // from one not yet looked up. Empty digests get no entry, and repeated ones share one.
        answer[digest.toStdString()] = std::move(data);
    }
    if (!answer.empty())
        onAnalysis(std::move(answer));
}

void FileBrowserBackend::handle(const SetDawSampleRateCmd& cmd)
{
    // Differences below 1 Hz count as the same rate: from 44100, a change to 44100.5 is ignored
    // and one to 48000 is taken.
    if (std::abs(cmd.sampleRate - dawSampleRate) < 1.0)
        return;
    dawSampleRate = cmd.sampleRate;
    snapshotsDirty = true;
}

void FileBrowserBackend::handle(const SetDuplicateVisibilityCmd& cmd)
{
    if (cmd.visibility == duplicateVisibility)
        return;
    duplicateVisibility = cmd.visibility;
    snapshotsDirty = true;
}

void FileBrowserBackend::handle(const SetHideDemoPackCmd& cmd)
{
    if (cmd.hide == hideDemoPack)
        return;
    hideDemoPack = cmd.hide;
    snapshotsDirty = true;
}

void FileBrowserBackend::handle(const FindByContentHashCmd& cmd)
{
    std::vector<IREntry> found;
    if (cmd.contentHash.isNotEmpty())
        found = db.queryByContentHash(cmd.contentHash); // a failed query reports itself, answers empty
    // Called even for an empty digest or when nothing was found, so the asker is not left waiting.
    // It runs on the worker thread.
    if (cmd.reply)
        cmd.reply(std::move(found));
}

void FileBrowserBackend::handle(const ListRequestCmd& cmd)
{
    // The number only rises: a request 5 handled after 7 leaves it at 7.
    listRequest = std::max(listRequest, cmd.request);
    // Answered even when the commands before it changed nothing: the asker waits for a list.
    snapshotsDirty = true;
}

void FileBrowserBackend::serveViewCommandsDuringWork()
{
    BackendCommand command;
    while (!threadShouldExit() && queue.try_dequeue(command))
    {
        noteCommandTaken(command);
        // The index is the type's position in the BackendCommand variant, so reordering or
        // inserting types there changes which commands are served here, and the ranges below have
        // to follow.
        const auto index = command.index();
        // A list request is answered only once every command before it has been handled: it waits
        // behind any command put aside.
        const bool isListRequest = std::holds_alternative<ListRequestCmd>(command);
        const bool isViewCommand = (index >= 2 && index <= 7) || index == 10 ||
                                   (index >= 16 && index <= 20) ||
                                   (isListRequest && deferredCommands.empty());
        // View commands overtake those put aside, which drainCommands handles first when the long
        // work is over.
        if (isViewCommand)
            std::visit([this](const auto& cmd) { handle(cmd); }, command);
        else
            deferredCommands.push_back(std::move(command));
    }
    // Published from within the long work, so that a search or a change of folder is answered
    // before a scan has ended.
    if (snapshotsDirty)
        computeAndDeliverSnapshots();
    else if (infoDirty)
    {
        computeAndDeliverInfoSnapshot();
        infoDirty = false;
    }
}
