// Keeping the library's rows in step with the disk: the walk of a root, the first scan, the
// reconcile, the file-system event commands and the root commands.

#include "Common/ExternalText.h"
#include "IR/ContentHash.h"
#include "Library/FileBrowserBackend.h"
#include "Library/IRDuplicateDetection.h"
#include "Library/ParallelReads.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace
{
// The added slash keeps neighbours apart: "/irs/hall2" begins with "/irs/hall" but not with
// "/irs/hall/". The empty test matters because every absolute path begins with "" + "/".
bool isBelowOrEqual(const juce::String& path, const juce::String& folder)
{
    return folder.isNotEmpty() && (path == folder || path.startsWith(folder + "/"));
}

// Leaves the folder itself out, so that in reconcileRoot a root is not taken for a root nested in
// itself.
bool isStrictlyBelow(const juce::String& path, const juce::String& folder)
{
    return folder.isNotEmpty() && path.startsWith(folder + "/");
}

// The leading dot also covers the "._" companion files macOS writes, which end in the same audio
// extension as the file they belong to.
bool isSkippedName(const char* name)
{
    return name[0] == '.' || std::strcmp(name, "__MACOSX") == 0;
}

juce::String nameOf(const juce::String& path)
{
    return path.fromLastOccurrenceOf("/", false, false);
}

// "/irs/hall/a.wav" gives "/irs/hall"; an entry directly below "/" gives an empty parent.
juce::String parentOf(const juce::String& path)
{
    return path.upToLastOccurrenceOf("/", false, false);
}

// Whole-number arithmetic, so an unchanged file gives the same value each time; reconcileRoot
// compares it for equality. 12 s and 345678901 ns give 12345.
juce::int64 modificationMs(const struct stat& status)
{
    return static_cast<juce::int64>(status.st_mtim.tv_sec) * 1000 +
           static_cast<juce::int64>(status.st_mtim.tv_nsec) / 1000000;
}

// Follows links: the status is that of the target, and a dangling link fails like an absent path.
bool statPath(const juce::String& path, struct stat& status)
{
    return ::stat(path.toRawUTF8(), &status) == 0;
}
} // namespace

bool FileBrowserBackend::hasAudioExtension(const juce::String& name)
{
    // Keeps the dot and lowers the case, so "Hall.WAV" is compared as ".wav".
    const auto extension = name.fromLastOccurrenceOf(".", true, false).toLowerCase();
    if (!name.containsChar('.'))
        return false;
    return extension == ".wav" || extension == ".aiff" || extension == ".aif" || extension == ".flac" ||
           extension == ".mp3" || extension == ".ogg";
}

// Fills only what follows from the path and the given status. The digest is left to the caller,
// and for a folder the time and size arguments are ignored, so a folder's own status may be passed
// in.
IREntry FileBrowserBackend::makeRow(const juce::String& path, bool isDir, juce::int64 lastModified,
                                    juce::int64 fileSize)
{
    IREntry entry;
    entry.path = path;
    // The event handlers and the reconcile find and delete rows by this hash, so it must come from
    // exactly the path stored in the row.
    entry.pathHash = ContentHash::hashPath(path);
    entry.name = nameOf(path);
    entry.parentDir = parentOf(path);
    entry.isDir = isDir;
    if (!isDir)
    {
        entry.lastModified = lastModified;
        entry.fileSize = fileSize;
        entry.normalizedPath = IRDuplicateDetection::getNormalizedPath(path);
        const auto pattern = IRDuplicateDetection::extractPatternFromPath(path, 3);
        // Read from the path's text, not from the audio. The duplicate search compares these two
        // values among rows that share a normalized path.
        entry.detectedSampleRate = pattern.sampleRatePattern;
        entry.detectedBitDepth = pattern.bitDepthPattern;
    }
    return entry;
}

//==============================================================================
// The walk. Folders are walked depth first with an explicit stack; links to folders are recorded
// as folders and never walked (so no cycle can be entered); only regular files (a link's target
// counts) with an audio extension are recorded; FIFOs, devices, sockets and dangling links are
// skipped. A folder that cannot be listed is unknown: its contents are neither recorded nor
// deleted.
bool FileBrowserBackend::walk(const juce::String& folder, WalkResult& result)
{
    std::vector<juce::String> pending{folder};
    // Tells the starting folder from those below it. If the start cannot be listed the walk fails
    // as a whole, so reconcileRoot gives up before its deletions instead of taking the root for an
    // empty one.
    bool first = true;
    while (!pending.empty())
    {
        if (threadShouldExit())
        {
            // Sets an exit request apart from a folder that would not open. What has been gathered
            // so far is incomplete, and both callers drop it.
            result.stopped = true;
            return false;
        }
        const auto dir = pending.back();
        pending.pop_back();

        DIR* listing = ::opendir(dir.toRawUTF8());
        if (listing == nullptr)
        {
            if (first)
                return false;
            // The folder's own row is already among the entries, recorded when its parent was
            // listed; only what lies below it is unknown.
            result.unknownFolders.push_back(dir);
            continue;
        }
        first = false;

        while (const auto* item = ::readdir(listing))
        {
            if (threadShouldExit())
            {
                ::closedir(listing);
                result.stopped = true;
                return false;
            }
            const char* name = item->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || isSkippedName(name))
                continue;

            const auto path = dir + "/" + ExternalText::fromUTF8(name);
            // Stays zeroed when the listing itself names the type, which is why the mode tests
            // below are tied to DT_UNKNOWN.
            struct stat status
            {
            };
            bool isLink = item->d_type == DT_LNK;
            if (item->d_type == DT_UNKNOWN)
            {
                // Some file systems do not report a type. lstat rather than stat: following the
                // link here would make a linked folder look like a real one, and it would be
                // walked.
                if (::lstat(path.toRawUTF8(), &status) != 0)
                    continue;
                isLink = S_ISLNK(status.st_mode);
            }

            if (item->d_type == DT_DIR || (item->d_type == DT_UNKNOWN && S_ISDIR(status.st_mode)))
            {
                result.entries.push_back(makeRow(path, true, 0, 0));
                pending.push_back(path);
                continue;
            }

            const bool maybeFile =
                isLink || item->d_type == DT_REG || (item->d_type == DT_UNKNOWN && S_ISREG(status.st_mode));
            if (!maybeFile)
                continue; // FIFO, device, socket

            if (isLink)
            {
                // Replaces the link's own status with its target's, so the type, time and size
                // used from here on are the target's.
                if (!statPath(path, status))
                    continue; // dangling
                if (S_ISDIR(status.st_mode))
                {
                    result.entries.push_back(makeRow(path, true, 0, 0)); // recorded, not walked
                    continue;
                }
                if (!S_ISREG(status.st_mode))
                    continue;
            }

            // For a link the name tested is the link's own, not its target's.
            if (!hasAudioExtension(nameOf(path)))
                continue;
            // A file that was listed but cannot be read for its status is still recorded, with
            // time and size zero. Once a later walk reads real values they differ from the stored
            // zeros, and the file is hashed again.
            if (!isLink && !statPath(path, status))
                status = {};
            result.entries.push_back(makeRow(path, false, modificationMs(status), status.st_size));
        }
        ::closedir(listing);
    }
    return true;
}

// Hashes the new file rows and writes them in chunks, serving the views' commands between the
// chunks so that search and browsing answer during a long first scan. Returns the number of rows
// written; the exit request is tested before every file.
int FileBrowserBackend::hashAndInsert(std::vector<IREntry>& rows)
{
    // Counts only the chunks the database accepted, while scannedCount below moves on for a failed
    // chunk as well. A failure does not stop the chunks after it.
    int written = 0;
    std::vector<IREntry> chunk;
    chunk.reserve(insertChunkSize);

    const auto flush = [&]
    {
        if (chunk.empty())
            return;
        const auto inserted = db.insertFiles(chunk);
        if (inserted.failed())
            reportDatabaseError("Unable to update the IR library database.", inserted.getErrorMessage());
        else
            written += static_cast<int>(chunk.size());
        scannedCount += static_cast<int>(chunk.size());
        scanTotal = scannedCount;
        chunk.clear();
        enrichmentMayHaveWork = true;
        serveViewCommandsDuringWork();
        if (onScanChunk)
            onScanChunk(listRequest);
    };

    // The digests of a chunk are computed on a few threads at once; the rows are written in order.
    for (size_t start = 0; start < rows.size() && !threadShouldExit(); start += insertChunkSize)
    {
        // The last chunk may be short: with a chunk size of 100, 250 rows are taken as 0 to 100,
        // 100 to 200 and 200 to 250.
        const auto end = std::min(rows.size(), start + static_cast<size_t>(insertChunkSize));
        ParallelReads::forEach(end - start, readThreads,
                               [&](size_t i)
                               {
                                   // Calls for different indexes work on different rows, and the
                                   // vector does not change its size meanwhile.
                                   auto& row = rows[start + i];
                                   if (!row.isDir && !threadShouldExit())
                                       populateContentHashEagerly(row);
                               });
        // An exit may have left some rows of this chunk without a digest, so none of it is
        // written. The next reconcile finds these files missing from the database and inserts
        // them.
        if (threadShouldExit())
            break;
        // Moves the rows out, so the caller's vector must not be read afterwards.
        for (auto i = start; i < end; ++i)
            chunk.push_back(std::move(rows[i]));
        flush();
    }
    return written;
}

// Writes what lies below the folder but not the folder's own row, which the caller has to provide:
// the added-file handler inserts it beforehand, a new root gets it from reconcileRoot. A folder
// that cannot be opened adds nothing.
void FileBrowserBackend::scanDirectoryRecursive(const juce::String& folder)
{
    if (threadShouldExit())
        return;
    WalkResult walked;
    walk(folder, walked);
    if (walked.stopped)
        return;
    hashAndInsert(walked.entries);
}

// The first match in the order of the roots wins, also when roots are nested. An empty result
// means the path lies outside the library.
juce::String FileBrowserBackend::findEnclosingRoot(const juce::String& path) const
{
    if (path.isEmpty())
        return {};
    for (const auto& root : roots)
        if (isBelowOrEqual(path, root))
            return root;
    return {};
}

// Compares one walk with the stored rows in three passes: insert, delete, rewrite. Returns whether
// a pass found something to do; false also means that the root was not reachable, in which case
// its rows stay untouched.
bool FileBrowserBackend::reconcileRoot(const juce::String& root)
{
    struct stat status
    {
    };
    if (threadShouldExit() || !statPath(root, status) || !S_ISDIR(status.st_mode))
        return false;

    WalkResult walked;
    if (!walk(root, walked) || threadShouldExit())
        return false;

    // Both maps hold pointers into rootRow, walked.entries and stored, so none of these may be
    // resized or moved from until the last pass is done.
    std::unordered_map<juce::String, const IREntry*> onDisk;
    onDisk.reserve(walked.entries.size() + 1);
    // The walk does not record its starting folder. Without this row the root's stored row would
    // count as gone and be deleted.
    const auto rootRow = makeRow(root, true, 0, 0);
    onDisk.emplace(root, &rootRow);
    for (const auto& entry : walked.entries)
        onDisk.emplace(entry.path, &entry);

    const auto stored = db.queryAllEntriesUnderRoot(root);
    if (threadShouldExit())
        return false;
    std::unordered_map<juce::String, const IREntry*> inDatabase;
    inDatabase.reserve(stored.size());
    for (const auto& row : stored)
        inDatabase.emplace(row.path, &row);

    bool changed = false;

    // Insert what is new.
    std::vector<IREntry> fresh;
    if (inDatabase.count(root) == 0)
        fresh.push_back(rootRow);
    // Copies, because hashAndInsert empties the rows it is given and onDisk still points at the
    // originals.
    for (const auto& entry : walked.entries)
        if (inDatabase.count(entry.path) == 0)
            fresh.push_back(entry);
    if (!fresh.empty())
    {
        hashAndInsert(fresh);
        changed = true;
    }
    if (threadShouldExit())
        return changed;

    // Delete what is gone, except rows the walk could not see: below a folder it could not read,
    // or at or below another root nested in this one (that root's own reconcile looks after them).
    std::vector<juce::String> nestedRoots;
    for (const auto& other : roots)
        if (isStrictlyBelow(other, root))
            nestedRoots.push_back(other);
    const auto isUnseen = [&](const juce::String& path)
    {
        for (const auto& folder : walked.unknownFolders)
            if (isStrictlyBelow(path, folder))
                return true;
        for (const auto& nested : nestedRoots)
            if (isBelowOrEqual(path, nested))
                return true;
        return false;
    };

    for (const auto& row : stored)
    {
        if (threadShouldExit())
            return changed;
        if (onDisk.count(row.path) != 0 || isUnseen(row.path))
            continue;
        const auto deleted = db.deleteFile(row.pathHash);
        if (deleted.failed())
            reportDatabaseError("Unable to update the IR library database.", deleted.getErrorMessage());
        changed = true;
    }

    // Rewrite what changed on disk.
    for (const auto& row : stored)
    {
        if (threadShouldExit())
            return changed;
        if (row.isDir)
            continue;
        // Absent here means deleted in the pass above or kept as unseen; neither has disk values
        // to compare with.
        const auto found = onDisk.find(row.path);
        if (found == onDisk.end())
            continue;
        const auto& disk = *found->second;
        const auto diskTime = disk.isDir ? 0 : disk.lastModified;
        const auto diskSize = disk.isDir ? 0 : disk.fileSize;
        // Both must match: a file replaced with its old time preserved is still noticed when its
        // size differs.
        if (diskTime == row.lastModified && diskSize == row.fileSize)
            continue;

        auto updated = makeRow(row.path, false, diskTime, diskSize);
        updated.id = row.id;
        updated.contentHash = row.contentHash;
        if (!disk.isDir)
            refreshContentHash(updated);
        db.insertFile(updated);
        enrichmentMayHaveWork = true;
        changed = true;
    }

    if (changed)
        scheduleOrphanCleanup();
    return changed;
}

// A changed file: hashed again; a file that can no longer be decoded keeps no digest of what it
// was, and one now beyond the limits is marked not valid.
void FileBrowserBackend::refreshContentHash(IREntry& entry)
{
    entry.contentHash.clear();
    // A verdict on the earlier contents must not stick, since the new contents may be within the
    // limits.
    entry.isValidIR = true;
    populateContentHashEagerly(entry);
}

// Each call sets the due time afresh, so changes that follow one another within the delay keep
// pushing the cleanup back.
void FileBrowserBackend::scheduleOrphanCleanup()
{
    orphanCleanupDueMs =
        juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(orphanCleanupDelayMs);
    // The 32-bit sum can wrap to exactly zero, a value this field must not take from here. With a
    // delay of 1000, a counter of 4294966296 gives 0, which becomes 1.
    if (orphanCleanupDueMs == 0)
        orphanCleanupDueMs = 1;
}

//==============================================================================
// File-system events (leader only).

void FileBrowserBackend::handle(const FileAddedCmd& cmd)
{
    struct stat status
    {
    };
    if (!isLeader() || cmd.path.isEmpty() || !statPath(cmd.path, status))
        return;
    const auto root = findEnclosingRoot(cmd.path);
    if (root.isEmpty())
        return;

    if (S_ISDIR(status.st_mode))
    {
        // The scan below records only the folder's contents.
        db.insertFile(makeRow(cmd.path, true, 0, 0));
        scanningRoots.insert(root);
        progressState = 1;
        scannedCount = scanTotal = 0;
        // Published before the scan, which keeps the worker busy, so that the views show the root
        // as scanning from the start.
        computeAndDeliverSnapshots();
        scanDirectoryRecursive(cmd.path);
        scanningRoots.erase(root);
        progressState = 0;
    }
    else if (S_ISREG(status.st_mode))
    {
        auto row = makeRow(cmd.path, false, modificationMs(status), status.st_size);
        populateContentHashEagerly(row);
        db.insertFile(row);
        enrichmentMayHaveWork = true;
    }
    else
        return; // only regular files are recorded
    snapshotsDirty = true;
}

void FileBrowserBackend::handle(const FileDeletedCmd& cmd)
{
    if (!isLeader())
        return;

    const auto root = findEnclosingRoot(cmd.path);
    struct stat status
    {
    };
    // When the root itself cannot be reached, the event is taken as the loss of the whole root
    // rather than of one file: the rows stay and the root is marked missing.
    if (root.isNotEmpty() && !statPath(root, status))
    {
        // True only for the first such event, so a flood of deletions from one lost root marks the
        // snapshots once.
        if (missingRoots.insert(root).second)
        {
            reconciledRoots.erase(root);
            snapshotsDirty = true;
        }
        return;
    }

    const auto pathHash = ContentHash::hashPath(cmd.path);
    // The path is normally gone from the disk by now, so the stored row has to tell whether it was
    // a folder.
    const auto row = db.queryByPathHash(pathHash);
    if (row && row->isDir)
    {
        if (db.deleteFilesUnderDirInclusive(cmd.path).wasOk())
        {
            scheduleOrphanCleanup();
            snapshotsDirty = true;
        }
        return;
    }
    if (db.deleteFile(pathHash).wasOk())
        snapshotsDirty = true;
}

void FileBrowserBackend::handle(const FileModifiedCmd& cmd)
{
    struct stat status
    {
    };
    if (!isLeader() || cmd.path.isEmpty() || !statPath(cmd.path, status))
        return;
    if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode))
        return;

    const auto existing = db.queryByPathHash(ContentHash::hashPath(cmd.path));
    auto row = makeRow(cmd.path, S_ISDIR(status.st_mode), modificationMs(status), status.st_size);
    if (!row.isDir)
    {
        populateContentHashEagerly(row);
        // Renamed or deleted while it was read: its row stays as it was (the digest a rename carries
        // its favourite by included), and the event of the rename or deletion that follows settles it.
        if (!statPath(cmd.path, status))
            return;
        enrichmentMayHaveWork = true;
    }
    if (existing)
        row.id = existing->id;
    db.insertFile(row);
    snapshotsDirty = true;
}

void FileBrowserBackend::handle(const FileMovedCmd& cmd)
{
    if (!isLeader())
        return;

    // Read before the deletions below, since the digest and validity of the old row pass to the
    // new one.
    const auto old = db.queryByPathHash(ContentHash::hashPath(cmd.oldPath));
    struct stat status
    {
    };
    const bool newExists = statPath(cmd.newPath, status);
    // Either side is enough: the new path may already be gone again, or the old one may never have
    // been stored.
    const bool folderMove = (newExists && S_ISDIR(status.st_mode)) || (old && old->isDir);

    if (folderMove)
    {
        db.deleteFile(ContentHash::hashPath(cmd.oldPath));
        db.insertFile(makeRow(cmd.newPath, true, 0, 0));
        db.updatePathPrefix(cmd.oldPath, cmd.newPath);
        snapshotsDirty = true;
        return;
    }

    // If the new path does not exist or is not a regular file, this deletion is all that happens.
    db.deleteFile(ContentHash::hashPath(cmd.oldPath));
    if (newExists && S_ISREG(status.st_mode))
    {
        // A rename changes neither the sound nor whether it is a usable IR.
        auto row = makeRow(cmd.newPath, false, modificationMs(status), status.st_size);
        if (old)
        {
            row.contentHash = old->contentHash;
            row.isValidIR = old->isValidIR;
        }
        else
            populateContentHashEagerly(row);
        // Favourites are keyed by digest and name together, so a new name means a new key even
        // though the digest is unchanged; hence the marks are carried over next.
        db.insertFile(row);
        if (old)
            carryMarksToNewName(*old, row.name);
    }
    snapshotsDirty = true;
}

//==============================================================================
// Root commands.

void FileBrowserBackend::handle(const AddRootCmd& cmd)
{
    if (cmd.path.isEmpty() || std::find(roots.begin(), roots.end(), cmd.path) != roots.end())
        return;
    if (cmd.onlyWhenInLibrary && db.queryByParentDir(cmd.path).empty())
        return;
    // Comes before the scan because the lists leave out rows that lie under no current root.
    roots.push_back(cmd.path);
    pendingRootRemovals.erase(std::remove(pendingRootRemovals.begin(), pendingRootRemovals.end(), cmd.path),
                              pendingRootRemovals.end());

    // Only a root without stored direct children is scanned here; one whose rows are already in
    // the database is just added.
    if (isLeader() && hasDatabaseFile() && db.queryByParentDir(cmd.path).empty())
    {
        struct stat status
        {
        };
        if (statPath(cmd.path, status) && S_ISDIR(status.st_mode))
        {
            scanningRoots.insert(cmd.path);
            progressState = 1;
            scannedCount = scanTotal = 0;
            computeAndDeliverSnapshots();
            // If the count has moved after the scan, the root is not entered as reconciled.
            const auto errorsBefore = transientErrorCount;
            scanDirectoryRecursive(cmd.path);
            progressState = 0;
            scanningRoots.erase(cmd.path);
            if (!threadShouldExit() && transientErrorCount == errorsBefore)
            {
                // The root's own row comes with its first reconcile, at once.
                reconcileRoot(cmd.path);
                reconciledRoots.insert(cmd.path);
            }
            trimWriteAheadLog();
        }
    }
    enrichmentMayHaveWork = true;
    snapshotsDirty = true;
}

void FileBrowserBackend::handle(const RelocateRootCmd& cmd)
{
    const auto& oldPath = cmd.oldPath;
    const auto& newPath = cmd.newPath;
    if (oldPath.isEmpty() || newPath.isEmpty() || oldPath == newPath ||
        std::find(roots.begin(), roots.end(), oldPath) == roots.end() ||
        std::find(roots.begin(), roots.end(), newPath) != roots.end())
        return;

    // Renames the root in the worker's own state. Membership in a set passes to the new path only
    // if the old one had it, and a view below the root moves along: from "/a/irs" to "/b/irs",
    // "/a/irs/hall" becomes "/b/irs/hall".
    const auto rewriteInMemory = [&](bool keepMissing)
    {
        *std::find(roots.begin(), roots.end(), oldPath) = newPath;
        if (reconciledRoots.erase(oldPath) > 0)
            reconciledRoots.insert(newPath);
        if (missingRoots.erase(oldPath) > 0 && keepMissing)
            missingRoots.insert(newPath);
        if (viewPath == oldPath)
            viewPath = newPath;
        else if (viewPath.startsWith(oldPath + "/"))
            viewPath = newPath + viewPath.substring(oldPath.length());
    };

    if (!isLeader())
    {
        // Without the leader role only the state in memory changes; the database is not written.
        rewriteInMemory(true);
        snapshotsDirty = true;
        return;
    }
    if (databaseUnavailable)
    {
        reportDatabaseError("Unable to relocate the IR library root.",
                            "The IR library database is in an error state.");
        return;
    }

    // The root is shown as scanning from now on for at least the minimum time; the worker does not
    // wait for it: the loop ends the display once the time has passed.
    const auto shownSince = displayNowMs();
    scanningShownUntil.erase(oldPath);
    scanningRoots.insert(oldPath);
    progressState = 1;
    scannedCount = scanTotal = 0;
    computeAndDeliverSnapshots();

    // The database goes first: if it fails, the roots and the view still name the old path, in
    // agreement with the rows.
    const auto moved = db.updatePathPrefix(oldPath, newPath);
    if (moved.failed())
    {
        reportDatabaseError("Unable to relocate the IR library root.", moved.getErrorMessage());
        scanningRoots.erase(oldPath);
        progressState = 0;
        snapshotsDirty = true;
        return;
    }

    // The missing mark is dropped here, as the root is reconciled at its new place straight away.
    rewriteInMemory(false);
    scanningRoots.erase(oldPath);
    scanningRoots.insert(newPath);
    computeAndDeliverSnapshots();
    reconcileRoot(newPath);

    // The new location need not hold the folder being viewed. The loop climbs to the nearest
    // folder that has a row and ends at the root: with only "/b/irs/x" stored, a view of
    // "/b/irs/x/y" becomes "/b/irs/x".
    if (isBelowOrEqual(viewPath, newPath))
    {
        juce::String deepest;
        for (auto candidate = viewPath; isStrictlyBelow(candidate, newPath); candidate = parentOf(candidate))
            if (const auto row = db.queryByPath(candidate); row && row->isDir)
            {
                deepest = candidate;
                break;
            }
        viewPath = deepest.isNotEmpty() ? deepest : newPath;
    }

    scanningRoots.erase(newPath);
    const auto shownUntil = shownSince + static_cast<juce::uint32>(minimumScanningDisplayMs);
    // The signed difference stays right across the wrap: with the end at 200 and the counter at
    // 4294967200 it is -296, so the time has not yet passed.
    if (static_cast<juce::int32>(displayNowMs() - shownUntil) < 0) // the counter wraps after 49 days
        scanningShownUntil[newPath] = shownUntil;
    progressState = 0;
    reconciledRoots.insert(newPath);
    enrichmentMayHaveWork = true;
    snapshotsDirty = true;
}
