// The snapshots the library worker publishes: the IR list and the folder tree, built afresh from the
// database and the worker's view state at each publication.

#include "Library/FileBrowserBackend.h"

#include "Library/Database/LibrarySearchIndex.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace
{
// A path lies below a folder when it equals the folder or begins with the folder and "/"; no
// character has a special meaning.
bool isBelow(const juce::String& path, const juce::String& folder)
{
    return folder.isNotEmpty() && (path == folder || path.startsWith(folder + "/"));
}

juce::String favouriteKey(const IREntry& entry)
{
    return entry.contentHash + "|" + entry.name;
}

// Ignoring case: the first character that differs after upper-casing both decides.
int compareText(const juce::String& a, const juce::String& b)
{
    return a.compareIgnoreCase(b);
}

template <typename T> int compareNumbers(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int comparePrimary(const IREntry& a, const IREntry& b, int column)
{
    switch (column)
    {
        case 0:
            return compareText(a.name, b.name);
        case 1:
            return compareText(a.creator, b.creator);
        case 2:
            return compareText(a.collection, b.collection);
        case 3:
            return compareNumbers(a.lastModified, b.lastModified);
        case 4:
            return compareNumbers(a.fileSize, b.fileSize);
        default:
            return 0;
    }
}

// The member of a group of variants that stays visible: the one at the host's rate, else the
// nearest rate above it, else the nearest below; without a host rate or an analysed rate, the
// greatest bit depth (the first on equal depths). entryAt gives a member's row.
template <typename EntryAt>
size_t preferredVariant(const std::vector<size_t>& members, const EntryAt& entryAt, double dawSampleRate)
{
    std::optional<size_t> keep;
    if (dawSampleRate > 0.0)
    {
        for (auto i : members)
            if (entryAt(i).sampleRate > 0.0 && std::abs(entryAt(i).sampleRate - dawSampleRate) < 1.0)
            {
                keep = i;
                break;
            }
        if (!keep)
            for (auto i : members)
                if (entryAt(i).sampleRate > dawSampleRate &&
                    (!keep || entryAt(i).sampleRate < entryAt(*keep).sampleRate))
                    keep = i;
        if (!keep)
            for (auto i : members)
                if (entryAt(i).sampleRate > 0.0 && entryAt(i).sampleRate < dawSampleRate &&
                    (!keep || entryAt(i).sampleRate > entryAt(*keep).sampleRate))
                    keep = i;
    }
    if (!keep)
    {
        keep = members.front();
        int bestDepth = 0;
        for (auto i : members)
            if (entryAt(i).bitDepth > bestDepth)
            {
                bestDepth = entryAt(i).bitDepth;
                keep = i;
            }
    }
    return *keep;
}

// Whether the members of a group of rows with one normalized path are variants of one IR: some
// member's detected rate or depth differs from the first one's.
template <typename EntryAt>
bool membersAreVariants(const std::vector<size_t>& members, const EntryAt& entryAt)
{
    const auto& first = entryAt(members.front());
    return std::any_of(members.begin(), members.end(),
                       [&](size_t i)
                       {
                           return entryAt(i).detectedSampleRate != first.detectedSampleRate ||
                                  entryAt(i).detectedBitDepth != first.detectedBitDepth;
                       });
}

// Positions of the members of duplicate groups that are not the preferred one.
std::unordered_set<size_t> findHiddenDuplicates(const std::vector<IREntry>& entries, double dawSampleRate)
{
    std::unordered_set<size_t> hidden;
    const auto entryAt = [&entries](size_t i) -> const IREntry&
    {
        return entries[i];
    };

    // Variants: one IR at different detected rates or depths in parallel folders.
    std::unordered_map<juce::String, std::vector<size_t>> byNormalizedPath;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].isDir && entries[i].normalizedPath.isNotEmpty())
            byNormalizedPath[entries[i].normalizedPath].push_back(i);

    for (auto& [key, members] : byNormalizedPath)
    {
        if (members.size() < 2)
            continue;
        std::sort(members.begin(), members.end());
        if (!membersAreVariants(members, entryAt))
            continue;
        const auto keep = preferredVariant(members, entryAt, dawSampleRate);
        for (auto i : members)
            if (i != keep)
                hidden.insert(i);
    }

    // Identical copies: the same sound under the same name.
    std::unordered_map<juce::String, size_t> firstCopy;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        if (entry.isDir || entry.contentHash.isEmpty() || entry.name.isEmpty())
            continue;
        if (!firstCopy.emplace(favouriteKey(entry), i).second)
            hidden.insert(i);
    }
    return hidden;
}

// The same rules on a list of index rows, grouped by the index's group numbers.
std::vector<uint8_t> findHiddenIndexDuplicates(const LibrarySearchIndex& index,
                                               const std::vector<uint32_t>& list, double dawSampleRate)
{
    std::vector<uint8_t> hidden(list.size(), 0);
    const auto entryAt = [&](size_t position) -> const IREntry&
    {
        return index.row(list[position]);
    };

    // Most rows are alone in their group: count first, then gather only the groups of two or more.
    std::vector<uint32_t> members(index.groupCount(), 0);
    for (const auto row : list)
        if (const auto group = index.variantGroup(row); group != 0)
            ++members[group];
    std::unordered_map<uint32_t, std::vector<size_t>> byVariantGroup;
    for (size_t position = 0; position < list.size(); ++position)
        if (const auto group = index.variantGroup(list[position]); group != 0 && members[group] >= 2)
            byVariantGroup[group].push_back(position);
    for (const auto& [group, groupMembers] : byVariantGroup)
    {
        const auto& members = groupMembers;
        if (!membersAreVariants(members, entryAt))
            continue;
        const auto keep = preferredVariant(members, entryAt, dawSampleRate);
        for (auto position : members)
            if (position != keep)
                hidden[position] = 1;
    }

    std::vector<uint8_t> copySeen(index.groupCount(), 0);
    for (size_t position = 0; position < list.size(); ++position)
    {
        if (!index.takesPartInCopies(list[position]))
            continue;
        auto& seen = copySeen[index.copyGroup(list[position])];
        if (seen != 0)
            hidden[position] = 1;
        seen = 1;
    }
    return hidden;
}

// The name order of the folder tree: ignoring case, no natural-number order.
bool nodeNameLess(const DirNode& a, const DirNode& b)
{
    return a.name.compareIgnoreCase(b.name) < 0;
}

void markMissing(std::vector<DirNode>& nodes)
{
    for (auto& node : nodes)
    {
        node.missing = true;
        markMissing(node.children);
    }
}
} // namespace

//==============================================================================
void FileBrowserBackend::computeAndDeliverSnapshots()
{
    const auto errorsBefore = errorCount;
    const auto transientBefore = transientErrorCount;

    auto list = computeIRListSnapshot();

    // The folder tree changes far less often than the list (never with a search, a filter or a
    // sort): it is built again only when its inputs or the database changed.
    // While a search answers from the index, the tree is read from the same index: no statement
    // over every row at each publication while another connection writes.
    auto treeKey = currentTreeKey();
    const bool treeChanged = lastTree == nullptr || !(treeKey == lastTreeKey);
    std::shared_ptr<DirectorySnapshot> tree;
    if (!treeChanged)
        tree = std::make_shared<DirectorySnapshot>(*lastTree);
    else if (const auto* index = folderIndex())
        tree = computeDirectorySnapshot(index->folderData().folders, index->folderData().filesPerParent);
    else
        tree = computeDirectorySnapshot(db.queryDirectories(), db.getFileCountsByParentDir());

    if (transientErrorCount != transientBefore)
    {
        // Part of the picture could not be read while another connection held the database:
        // publish nothing rather than a list with rows missing, and build it again later.
        snapshotsDirty = true;
        dropPendingList();
        scheduleRetry();
        return;
    }
    if (errorCount == errorsBefore)
        noteDatabaseSuccess();

    snapshotsDirty = false;
    infoDirty = false;
    if (treeChanged && errorCount == errorsBefore)
    {
        lastTree = std::make_shared<DirectorySnapshot>(*tree);
        lastTreeKey = std::move(treeKey);
    }

    const auto shownScanning = rootsShownScanning();
    const bool busy = progressState != 0 || !shownScanning.empty();
    tree->busy = busy;
    if (viewPath.isEmpty())
        list->scanning = busy;
    else
        list->scanning = std::any_of(shownScanning.begin(), shownScanning.end(),
                                     [this](const juce::String& root) { return isBelow(viewPath, root); });

    // A relocated root's minimum display counts as its scan.
    list->scanPhase = progressState != 0 || scanningShownUntil.empty() ? progressState : 1;
    list->filesFound = scannedCount;
    list->filesScanned = scanTotal;
    list->filesEnriched = enrichedCount;
    list->filesToEnrich = enrichTotal;
    list->request = listRequest;

    if (pendingList != nullptr)
    {
        // The whole list says what this one says of the library; its rows are copied afresh.
        auto firstRows = std::move(list->entries);
        *pendingList->building = *list;
        list->entries = std::move(firstRows);
        pendingList->building->entries.reserve(pendingList->list.rows.size());
        pendingList->building->complete = true;
    }

    deliverList(std::move(list), std::move(tree));
    computeAndDeliverInfoSnapshot();
}

void FileBrowserBackend::deliverList(std::shared_ptr<IRListSnapshot> list,
                                     std::shared_ptr<DirectorySnapshot> tree)
{
    const auto stamp = ++generation;
    list->generation = stamp;
    if (tree != nullptr)
        tree->generation = stamp;

    // The oldest list kept is let go once this one is out, and freed when the worker next waits:
    // the message thread has taken a newer one since.
    auto outgoing = std::move(recentLists[1]);
    recentLists[1] = std::move(recentLists[0]);
    recentLists[0] = list;

    if (onSnapshots)
        onSnapshots(std::move(list), std::move(tree));
    retireList(std::move(outgoing));
}

void FileBrowserBackend::retireList(std::shared_ptr<IRListSnapshot> list)
{
    if (list == nullptr)
        return;
    retiredLists.push_back(std::move(list));
    if (retiredLists.size() > retiredListsKept)
        retiredLists.pop_front();
}

bool FileBrowserBackend::freeRetiredLists()
{
    while (!retiredLists.empty())
    {
        auto& oldest = retiredLists.front();
        // Another holder (the message thread) frees it when it lets go; only the rows of a list
        // held here alone are freed in chunks.
        if (oldest.use_count() == 1)
        {
            auto& entries = oldest->entries;
            while (!entries.empty())
            {
                entries.erase(entries.end() -
                                  static_cast<std::ptrdiff_t>(std::min(entries.size(), freedRowsPerChunk)),
                              entries.end());
                if (!entries.empty() && (threadShouldExit() || queue.size_approx() > 0))
                    return false;
            }
        }
        retiredLists.pop_front();
    }
    return true;
}

void FileBrowserBackend::dropPendingList()
{
    if (pendingList == nullptr)
        return;
    retireList(std::move(pendingList->building));
    pendingList.reset();
}

bool FileBrowserBackend::completePendingList()
{
    if (pendingList == nullptr)
        return true;
    const auto& rows = pendingList->list.rows;
    auto& entries = pendingList->building->entries;
    // A chunk at least per pass, so that a steady flow of commands cannot hold the list back.
    while (entries.size() < rows.size())
    {
        appendIndexedEntries(pendingList->list, entries,
                             std::min(rows.size(), entries.size() + listChunkRows));
        if (entries.size() < rows.size() &&
            (threadShouldExit() || queue.size_approx() > 0 || !deferredCommands.empty()))
            return false;
    }
    deliverList(finishPendingList(), nullptr);
    return true;
}

std::shared_ptr<IRListSnapshot> FileBrowserBackend::finishPendingList()
{
    auto pending = std::move(pendingList);
    appendIndexedEntries(pending->list, pending->building->entries, pending->list.rows.size());
    return std::move(pending->building);
}

const LibrarySearchIndex* FileBrowserBackend::folderIndex() const
{
    if (!searchIndexEnabled.load() || searchIndex == nullptr)
        return nullptr;
    // The last list came from an index of older rows: the tree shows the same rows, and both are
    // published again when the index of the new rows lands.
    if (listFromStaleIndex)
        return searchIndex.get();
    return currentDataStamp() == searchIndexStamp ? searchIndex.get() : nullptr;
}

FileBrowserBackend::TreeKey FileBrowserBackend::currentTreeKey() const
{
    TreeKey key;
    if (const auto* index = folderIndex())
        key.indexSerial = index->serial();
    else if (auto* handle = db.getHandle())
    {
        key.ownChanges = sqlite3_total_changes64(handle);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            key.dataVersion = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    key.handle = db.getHandle();
    key.roots = roots;
    key.scanning = rootsShownScanning();
    key.missing = missingRoots;
    key.hideDemoPack = hideDemoPack;
    return key;
}

void FileBrowserBackend::computeAndDeliverInfoSnapshot()
{
    if (!onInfo)
        return;

    std::optional<IREntry> entry;
    if (infoPathHash.isNotEmpty())
        entry = db.queryByPathHash(infoPathHash);
    if (!entry && infoContentHash.isNotEmpty() && infoFileName.isNotEmpty())
        for (auto& candidate : db.queryByContentHash(infoContentHash))
            if (candidate.name == infoFileName)
            {
                entry = std::move(candidate);
                break;
            }
    if (entry && entry->contentHash.isNotEmpty())
        entry->favourite = db.getAllFavouriteKeys().count(favouriteKey(*entry).toStdString()) != 0;
    onInfo(std::move(entry));
}

//==============================================================================
std::shared_ptr<IRListSnapshot> FileBrowserBackend::computeIRListSnapshot()
{
    auto snapshot = std::make_shared<IRListSnapshot>();
    auto& entries = snapshot->entries;
    const bool wholeLibraryOpen = searchActive && searchScope == SearchScope::allIRs;

    dropPendingList();
    listFromStaleIndex = false;
    if (filter != 2 && searchIndexEnabled.load())
    {
        if (auto indexed = listFromIndex())
        {
            ++indexedSearches;
            snapshot->totalFileCount = indexed->index->folderData().rowCount;
            snapshot->listedCount = static_cast<int>(indexed->rows.size());
            appendIndexedEntries(*indexed, entries, std::min(indexed->rows.size(), firstListRows));
            if (entries.size() < indexed->rows.size())
            {
                snapshot->complete = false;
                pendingList = std::make_unique<PendingList>();
                pendingList->list = std::move(*indexed);
                pendingList->building = std::make_shared<IRListSnapshot>();
            }
            return snapshot;
        }
    }

    if (searchTerm.isNotEmpty())
    {
        entries = db.searchFullText(searchTerm);

        if (includePathsInSearch)
        {
            std::unordered_set<juce::int64> seen;
            for (const auto& entry : entries)
                seen.insert(entry.id);

            const auto lowerTerm = searchTerm.toLowerCase();
            for (auto& row : db.searchByPath(searchTerm))
            {
                // A match inside a root's own path does not count: only the part below the root.
                if (!roots.empty())
                {
                    const bool matchesBelowRoot = std::any_of(
                        roots.begin(), roots.end(),
                        [&](const juce::String& root) {
                            return isBelow(row.path, root) &&
                                   row.path.substring(root.length()).toLowerCase().contains(lowerTerm);
                        });
                    if (!matchesBelowRoot)
                        continue;
                }
                if (seen.insert(row.id).second)
                    entries.push_back(std::move(row));
            }
        }

        if (searchScope == SearchScope::currentFolder && viewPath.isNotEmpty())
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [this](const IREntry& entry)
                                         { return !isBelow(entry.parentDir, viewPath); }),
                          entries.end());

        if (filter == 1)
        {
            const auto keys = db.getAllFavouriteKeys();
            for (auto& entry : entries)
                entry.favourite = keys.count(favouriteKey(entry).toStdString()) != 0;
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [](const IREntry& entry) { return !entry.favourite; }),
                          entries.end());
        }
    }
    else if (filter == 2)
        entries = db.queryRecentlyUsed();
    else if (filter == 1)
    {
        entries = db.queryFavourites();
        for (auto& entry : entries)
            entry.favourite = true;
        if (viewPath.isNotEmpty() && !wholeLibraryOpen)
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [this](const IREntry& entry)
                                         { return !isBelow(entry.parentDir, viewPath); }),
                          entries.end());
    }
    else if (wholeLibraryOpen || viewPath.isEmpty())
        entries = db.queryAllIRFiles();
    else
        entries = db.queryIRFilesRecursive(viewPath);

    // Only rows under the library's current roots are listed: the rows of a root removed here or by
    // another instance may stay in the database until the leader has deleted them.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [this](const IREntry& entry) { return !isUnderAnyRoot(entry.path); }),
                  entries.end());

    snapshot->totalFileCount = currentFileCount();

    if (filter != 2)
    {
        const auto column = sortColumn;
        const bool descending = sortDirection != 0;
        std::sort(entries.begin(), entries.end(),
                  [column, descending](const IREntry& a, const IREntry& b)
                  {
                      auto order = comparePrimary(a, b, column);
                      if (order == 0)
                          order = a.path.compare(b.path);
                      return descending ? order > 0 : order < 0;
                  });
    }
    else if (sortDirection == 1)
        std::reverse(entries.begin(), entries.end());

    if (hideDemoPack && demoPackPath.isNotEmpty())
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [this](const IREntry& entry) {
                                         return isBelow(entry.parentDir, demoPackPath) ||
                                                entry.path.startsWith(demoPackPath + "/");
                                     }),
                      entries.end());

    if (duplicateVisibility != DuplicateVisibility::untouched && entries.size() >= 2)
    {
        const auto hidden = findHiddenDuplicates(entries, dawSampleRate);
        if (duplicateVisibility == DuplicateVisibility::hideVariants)
        {
            std::vector<IREntry> kept;
            kept.reserve(entries.size() - hidden.size());
            for (size_t i = 0; i < entries.size(); ++i)
                if (hidden.count(i) == 0)
                    kept.push_back(std::move(entries[i]));
            entries = std::move(kept);
        }
        else
            for (auto i : hidden)
                entries[i].duplicateVariant = true;
    }

    const auto keys = db.getAllFavouriteKeys();
    if (!keys.empty())
        for (auto& entry : entries)
            if (entry.contentHash.isNotEmpty())
                entry.favourite = keys.count(favouriteKey(entry).toStdString()) != 0;

    if (!missingRoots.empty())
        for (auto& entry : entries)
            entry.unavailable =
                std::any_of(missingRoots.begin(), missingRoots.end(),
                            [&entry](const juce::String& root) { return isBelow(entry.path, root); });

    snapshot->listedCount = static_cast<int>(entries.size());
    return snapshot;
}

//==============================================================================
std::shared_ptr<IRListSnapshot>
FileBrowserBackend::applyAndBuildList(const std::vector<BackendCommand>& commands)
{
    jassert(!isThreadRunning());
    applyRoleChange();
    for (const auto& command : commands)
        std::visit([this](const auto& cmd) { handle(cmd); }, command);
    buildIndexInPlace = true;
    auto list = computeIRListSnapshot();
    buildIndexInPlace = false;
    if (pendingList != nullptr)
    {
        list->entries = std::move(finishPendingList()->entries);
        list->complete = true;
    }
    return list;
}

std::shared_ptr<DirectorySnapshot> FileBrowserBackend::buildTree()
{
    jassert(!isThreadRunning());
    if (const auto* index = folderIndex())
        return computeDirectorySnapshot(index->folderData().folders, index->folderData().filesPerParent);
    return computeDirectorySnapshot(db.queryDirectories(), db.getFileCountsByParentDir());
}

size_t FileBrowserBackend::getSearchIndexBytes() const
{
    return searchIndex != nullptr ? searchIndex->memoryBytes() : 0;
}

FileBrowserBackend::DataStamp FileBrowserBackend::currentDataStamp() const
{
    DataStamp stamp;
    stamp.handle = db.getHandle();
    if (stamp.handle == nullptr)
        return stamp;
    stamp.ownChanges = sqlite3_total_changes64(stamp.handle);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(stamp.handle, "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        stamp.dataVersion = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return stamp;
}

int FileBrowserBackend::currentFileCount()
{
    const auto stamp = currentDataStamp();
    if (stamp.dataVersion < 0 || !(stamp == fileCountStamp))
    {
        const auto errorsBefore = errorCount;
        cachedFileCount = db.getFileCount();
        // A count that failed is not kept: the next build asks again.
        fileCountStamp = errorCount == errorsBefore ? stamp : DataStamp{};
    }
    return cachedFileCount;
}

const LibrarySearchIndex* FileBrowserBackend::currentSearchIndex(bool staleWhileBuilding)
{
    const auto stamp = currentDataStamp();
    if (stamp.dataVersion < 0)
        return nullptr;
    if (searchIndex != nullptr && stamp == searchIndexStamp)
        return searchIndex.get();

    const auto install = [this](std::shared_ptr<LibrarySearchIndex> index, const DataStamp& builtAt)
    {
        searchIndex = std::move(index);
        searchIndexStamp = builtAt;
        rootMarksValid = false;
        ++searchIndexBuilds;
    };

    if (indexBuilder == nullptr || buildIndexInPlace)
    {
        // A private in-memory database: only this connection can read it.
        searchIndex.reset();
        install(LibrarySearchIndex::build(db), stamp);
        return searchIndex.get();
    }

    takeBuiltSearchIndex();
    if (searchIndex != nullptr && stamp == searchIndexStamp)
        return searchIndex.get();

    // The builder's connection sees only what is committed: ask outside a write transaction. An
    // index asked for at this stamp stands for these rows as long as the stamp stays the same,
    // since any later commit or own change moves the stamp on.
    if (!(requestedIndexStamp == stamp) && sqlite3_get_autocommit(stamp.handle) != 0)
    {
        requestedIndexStamp = stamp;
        indexBuilder->request(++indexTicket, roots);
    }

    // While another connection or this one writes (a scan, an enrichment), every commit makes the
    // index stale: a search is answered from the last index meanwhile, and published again once the
    // index of the new rows has been taken.
    if (searchIndex != nullptr && staleWhileBuilding)
    {
        listFromStaleIndex = true;
        return searchIndex.get();
    }
    return nullptr;
}

bool FileBrowserBackend::takeBuiltSearchIndex()
{
    if (indexBuilder == nullptr)
        return false;
    auto built = indexBuilder->take();
    if (!built)
        return false;
    // An earlier request's index is newer than the one held, though already stale: it answers until
    // the build of the latest request has been taken.
    const bool latest = built->ticket == indexTicket;
    if (!latest && built->index == nullptr)
        return false;
    indexBuilder->retire(std::exchange(searchIndex, std::move(built->index)));
    searchIndexStamp = latest ? requestedIndexStamp : DataStamp{};
    rootMarksValid = false;
    ++searchIndexBuilds;
    // The list shown came from an older index: it follows this one, whether the loop, a build of a
    // list or the idle preparation took it.
    if (listFromStaleIndex)
        snapshotsDirty = true;
    return true;
}

void FileBrowserBackend::prepareSearchIndexWhileIdle()
{
    if (indexBuilder != nullptr && searchTerm.isNotEmpty() && searchIndexEnabled.load())
        (void)currentSearchIndex(false);
}

std::optional<FileBrowserBackend::IndexedList> FileBrowserBackend::listFromIndex()
{
    const LibrarySearchIndex* index = nullptr;
    if (searchTerm.isNotEmpty() || buildIndexInPlace)
        index = currentSearchIndex(searchTerm.isNotEmpty());
    else if (searchIndex != nullptr && indexBuilder != nullptr && !isLeader())
    {
        // A follower's rows change only by other instances' commits, which come all the time while
        // one of them scans: once an index exists, the list without a search is answered from the
        // last one too and follows when the index of the new rows lands, rather than reading and
        // sorting every row at each commit.
        index = currentSearchIndex(true);
    }
    else
    {
        takeBuiltSearchIndex();
        if (searchIndex != nullptr && currentDataStamp() == searchIndexStamp)
            index = searchIndex.get();
    }
    if (index == nullptr)
        return std::nullopt;

    // Which rows the text finds; without a search every row counts.
    std::optional<std::vector<uint8_t>> marks;
    if (searchTerm.isNotEmpty())
    {
        marks = index->matchFullText(searchTerm);
        if (!marks)
            return std::nullopt;
        if (includePathsInSearch && !index->matchPath(searchTerm, roots, *marks))
            return std::nullopt;
    }

    // Which rows lie below the roots changes only with the roots or the index.
    if (!rootMarksValid || rootMarksFor != roots)
    {
        // isUnderAnyRoot, from what the builder worked out for the roots with the index.
        const auto& offsets = index->rootOffsets(roots);
        rootMarks.assign(index->size(), 0);
        for (uint32_t i = 0; i < index->size(); ++i)
            rootMarks[i] = index->isBelowRoots(i, offsets) ? 1 : 0;
        rootMarksFor = roots;
        rootMarksValid = true;
    }

    const auto keys = db.getAllFavouriteKeys();
    std::vector<uint8_t> favouriteGroups(index->groupCount(), 0);
    for (const auto& key : keys)
        if (const auto group = index->copyGroupOf(key); group != 0)
            favouriteGroups[group] = 1;

    // A search keeps to the viewed folder in its folder scope; a list without a search does unless
    // the whole library is open.
    const bool wholeLibraryOpen = searchActive && searchScope == SearchScope::allIRs;
    const bool inFolder =
        viewPath.isNotEmpty() &&
        (searchTerm.isNotEmpty() ? searchScope == SearchScope::currentFolder : !wholeLibraryOpen);
    const bool withoutDemo = hideDemoPack && demoPackPath.isNotEmpty();
    const auto demoPrefix = demoPackPath + "/";
    const auto viewPrefix = viewPath + "/";

    IndexedList result;
    auto& list = result.rows;
    const auto consider = [&](uint32_t i)
    {
        if ((marks && (*marks)[i] == 0) || rootMarks[i] == 0)
            return;
        const auto& row = index->row(i);
        // isBelow, without a new text per row.
        if (inFolder && !(row.parentDir == viewPath || row.parentDir.startsWith(viewPrefix)))
            return;
        if (filter == 1 && favouriteGroups[index->copyGroup(i)] == 0)
            return;
        if (withoutDemo && (row.parentDir == demoPackPath || row.parentDir.startsWith(demoPrefix) ||
                            row.path.startsWith(demoPrefix)))
            return;
        list.push_back(i);
    };
    const auto& order = index->ascendingOrder(sortColumn);
    if (sortDirection != 0)
        std::for_each(order.rbegin(), order.rend(), consider);
    else
        std::for_each(order.begin(), order.end(), consider);

    std::vector<uint8_t> hidden;
    if (duplicateVisibility != DuplicateVisibility::untouched && list.size() >= 2)
        hidden = findHiddenIndexDuplicates(*index, list, dawSampleRate);
    const bool removeHidden = duplicateVisibility == DuplicateVisibility::hideVariants;

    size_t kept = 0;
    result.flags.reserve(list.size());
    for (size_t position = 0; position < list.size(); ++position)
    {
        const bool isHidden = !hidden.empty() && hidden[position] != 0;
        if (isHidden && removeHidden)
            continue;
        const auto i = list[position];
        uint8_t flags = isHidden ? IndexedList::variantFlag : 0;
        if (filter == 1 ||
            (!keys.empty() && index->hasContentHash(i) && favouriteGroups[index->copyGroup(i)] != 0))
            flags |= IndexedList::favouriteFlag;
        list[kept++] = i;
        result.flags.push_back(flags);
    }
    list.resize(kept);

    result.index = searchIndex;
    result.missingRoots = missingRoots;
    return result;
}

void FileBrowserBackend::appendIndexedEntries(const IndexedList& list, std::vector<IREntry>& entries,
                                              size_t end)
{
    for (auto position = entries.size(); position < end; ++position)
    {
        entries.push_back(list.index->row(list.rows[position]));
        auto& entry = entries.back();
        entry.duplicateVariant = (list.flags[position] & IndexedList::variantFlag) != 0;
        entry.favourite = (list.flags[position] & IndexedList::favouriteFlag) != 0;
        if (!list.missingRoots.empty())
            entry.unavailable =
                std::any_of(list.missingRoots.begin(), list.missingRoots.end(),
                            [&entry](const juce::String& root) { return isBelow(entry.path, root); });
    }
}

//==============================================================================
std::shared_ptr<DirectorySnapshot>
FileBrowserBackend::computeDirectorySnapshot(const std::vector<IREntry>& folders,
                                             const std::map<juce::String, int>& counts)
{
    auto snapshot = std::make_shared<DirectorySnapshot>();
    if (roots.empty())
        return snapshot;

    std::unordered_map<juce::String, std::vector<const IREntry*>> byParent;
    for (const auto& folder : folders)
        if (folder.path != folder.parentDir) // the file-system root names itself as its parent
            byParent[folder.parentDir].push_back(&folder);

    const auto countOf = [&counts](const juce::String& path)
    {
        const auto found = counts.find(path);
        return found != counts.end() ? found->second : 0;
    };

    // Depth first, cut at maxTreeDepth: whatever the rows say, the walk ends.
    std::function<void(DirNode&, int)> addChildren = [&](DirNode& node, int depth)
    {
        const auto found = byParent.find(node.path);
        if (found == byParent.end() || depth >= maxTreeDepth)
            return;
        for (const auto* row : found->second)
        {
            DirNode child;
            child.name = row->name;
            child.path = row->path;
            child.irCount = countOf(row->path);
            addChildren(child, depth + 1);
            node.children.push_back(std::move(child));
        }
        node.subfolderCount = static_cast<int>(node.children.size());
        std::sort(node.children.begin(), node.children.end(), nodeNameLess);
    };

    for (const auto& root : roots)
    {
        DirNode node;
        node.name = root.fromLastOccurrenceOf("/", false, false);
        node.path = root;
        node.irCount = countOf(root);
        addChildren(node, 1);
        node.scanning = scanningRoots.count(root) != 0 || scanningShownUntil.count(root) != 0;
        node.missing = missingRoots.count(root) != 0;
        if (node.missing)
            markMissing(node.children);
        snapshot->roots.push_back(std::move(node));
    }

    auto& nodes = snapshot->roots;
    if (hideDemoPack)
        nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                                   [this](const DirNode& node) { return node.path == demoPackPath; }),
                    nodes.end());
    std::sort(nodes.begin(), nodes.end(),
              [this](const DirNode& a, const DirNode& b)
              {
                  const bool aDemo = a.path == demoPackPath;
                  const bool bDemo = b.path == demoPackPath;
                  if (aDemo != bDemo)
                      return aDemo;
                  return nodeNameLess(a, b);
              });
    return snapshot;
}
