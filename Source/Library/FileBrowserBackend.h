#pragma once

#include "Library/BackendCommands.h"
#include "Library/Database/FileBrowserDatabase.h"
#include "Library/Database/LibrarySearchIndex.h"
#include "Library/IRAnalysisData.h"
#include "Library/LeaderElection.h"
#include "Library/LibraryRecords.h"
#include "Library/MetadataReader.h"
#include "Library/ParallelReads.h"
#include "Library/SearchIndexBuilder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <concurrentqueue.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// The one thread of a plug-in instance that touches the IR library ("FileBrowserBackend"). It owns
// the instance's main connection to the shared library database, takes commands from any thread
// through a lock-free queue and publishes immutable IR-list and folder-tree snapshots through the
// callbacks its owner installs before starting it.
//
// Each pass of its loop follows a change of the instance's role (reopening the connection
// read-write for a leader, read-only for a follower), drains the queue, publishes new snapshots
// when something changed, and then does the background work of its role.
//
// A busy or locked database is a passing state: what failed is retried with a growing pause and
// nothing is shown to the user. A damaged file (SQLite finds it not a database, or malformed) is
// not: the leader sets it aside and builds a new library in its place, keeping the favourites and
// recently used IRs it can still read, scans the roots again and tells the user once; a follower
// waits for that and reopens the new file when it sees the old one replaced. Any other database
// error is shown once per worker; the worker's "unavailable" state lasts until a later statement
// succeeds.
class FileBrowserBackend : public juce::Thread
{
public:
    using AnalysisMap = std::unordered_map<std::string, IRAnalysis::IRAnalysisData>;

    static constexpr int idleWaitMs = 50;
    static constexpr int rootCheckIntervalMs = 1000;
    static constexpr int orphanCleanupDelayMs = 300000;
    static constexpr int firstRetryDelayMs = 100;
    static constexpr int longestRetryDelayMs = 5000;
    // A stop that waits longer than this is logged (the wait itself goes on: the thread uses the
    // members until it has ended).
    static constexpr int slowStopMs = 2000;
    // Folder trees deeper than this are cut: the rows may describe anything.
    static constexpr int maxTreeDepth = 128;
    static constexpr int leaderBatchSize = 50;
    static constexpr int followerBatchSize = 10;
    // New rows are written in chunks of this size; the views' commands are served between them.
    static constexpr int insertChunkSize = 256;
    // A mark (favourite, recently used) that could not be written is tried again for this long.
    static constexpr int markRetryWindowMs = 120000;
    // While the leader enriches, its progress is published at most this often.
    static constexpr int enrichmentPublishIntervalMs = 500;
    // A relocated root is shown as scanning for at least this long, however fast its reconcile.
    static constexpr int minimumScanningDisplayMs = 250;

    static constexpr const char* databaseErrorMessage =
        "A database error occurred while reading the IR library. Try restarting the plugin to resolve this "
        "issue.";

    // What the user is told once a damaged library file has been set aside and replaced.
    static juce::String damagedLibraryMessage(int favouritesKept, int recentKept, const juce::String& keptAs);

    // Opens the main connection read-only on the library file; an empty path opens a private
    // in-memory database instead. The thread is not started.
    explicit FileBrowserBackend(const juce::String& databasePath);
    ~FileBrowserBackend() override;

    // Any thread; never waits for the worker.
    void enqueueCommand(BackendCommand command);
    // A new list request number, higher than every one given before; any thread. Sent in a
    // ListRequestCmd after the commands whose list is awaited.
    uint64_t newListRequest() noexcept { return ++lastListRequestGiven; }
    // From now on commands are held back until releaseHeldCommands, which queues the given ones
    // first and then what was held, in order: so start-up settings reach the worker before
    // anything its owner sent while it was being built.
    void holdCommands();
    void releaseHeldCommands(std::vector<BackendCommand> first);
    // The first few commands the worker took, in order (diagnostics and tests).
    std::vector<BackendCommand> getFirstCommandsTaken() const;
    void setRole(LeaderElection::Role role);
    LeaderElection::Role getRole() const noexcept { return desiredRole.load(); }

    // Asks the thread to exit and waits until it has. The worker tests the request between files,
    // rows and statements, so the wait is short; one longer than slowStopMs is logged.
    void stop();

    // Result callbacks, called on the worker thread. Install them before the thread starts. The tree
    // is null when only the list goes out (the rest of a list whose first rows went out before).
    std::function<void(std::shared_ptr<IRListSnapshot>, std::shared_ptr<DirectorySnapshot>)> onSnapshots;
    std::function<void(std::optional<IREntry>)> onInfo;
    std::function<void(AnalysisMap)> onAnalysis;
    std::function<void(const juce::String& message)> onError;

    // The demo pack's folder, which the snapshots put first or leave out; set before the thread
    // starts (tests use a folder of their own).
    void setDemoPackPath(const juce::String& path) { demoPackPath = path; }

    // The millisecond counter that times how long a relocated root is shown as scanning; set before
    // the thread starts (tests use a clock of their own). Empty: the system's counter.
    void setDisplayClock(std::function<juce::uint32()> clock) { displayClock = std::move(clock); }

    // Called on the worker between the chunks of a scan, once the views' commands that came in were
    // served, with the last list request taken; set before the thread starts (tests hold a scan
    // here).
    std::function<void(uint64_t listRequest)> onScanChunk;

    // Whether the search box is answered from the in-memory search index (the default) or by the
    // database's statements alone; both give the same list. Any thread.
    void setSearchIndexEnabled(bool enabled) noexcept { searchIndexEnabled = enabled; }
    // How often the search index has been built (diagnostics, tests and benchmarks); any thread.
    int getSearchIndexBuilds() const noexcept { return searchIndexBuilds.load(); }
    // How many lists the index has answered (searches, and lists without a search while the index
    // is current); any thread.
    int getIndexedSearches() const noexcept { return indexedSearches.load(); }

    // Takes up the role given by setRole, handles the commands and builds the whole IR list on the
    // calling thread as a publication would, with any search index built in place (also for a list without a
    // search). For tests and benchmarks, only while the thread has not been started.
    std::shared_ptr<IRListSnapshot> applyAndBuildList(const std::vector<BackendCommand>& commands);
    // The folder tree a publication would build now: from the search index while it answers for
    // the rows, else from the statements. For tests and benchmarks, only while the thread has not
    // been started.
    std::shared_ptr<DirectorySnapshot> buildTree();
    // Runs the leader's enrichment batches on the calling thread until no file is left to read;
    // returns how many were enriched. For tests and benchmarks, only while the thread has not been
    // started.
    int enrichPendingNow();
    // Bytes the current search index holds (0 without one); worker thread or a stopped worker.
    size_t getSearchIndexBytes() const;

    // Whether a database error other than a busy database has been met and no statement has
    // succeeded since. Any thread.
    bool isDatabaseUnavailable() const noexcept { return unavailableFlag.load(); }

    // How often this worker has replaced a damaged library file; any thread.
    int getLibraryReplacements() const noexcept { return libraryReplacements.load(); }
    // How often this worker has reopened the library file after another instance replaced it;
    // any thread.
    int getReplacedFileReopens() const noexcept { return replacedFileReopens.load(); }

    // Files whose audio has been read (for a content digest or an enrichment); any thread.
    int getFilesHashed() const noexcept { return filesHashed.load(); }
    // How often the worker has gone to wait with nothing to do; any thread.
    int getIdleWaits() const noexcept { return idleWaits.load(); }

    // The audio file extensions the library records (compared without regard to case).
    static bool hasAudioExtension(const juce::String& fileName);

    // SQLite's texts for a database that another connection holds for the moment.
    static bool isTransientDatabaseError(const juce::String& text);

    // The texts of database errors: shown to the user through onError at most once per worker.
    void reportDatabaseError(const juce::String& title, const juce::String& detail);

private:
    void run() override;

    // ---- Loop steps --------------------------------------------------------------------------
    void applyRoleChange();
    // Leader: sets the damaged file aside, builds a new library in its place and opens it; the
    // roots are scanned again. Once per worker: damage found again is shown as any error.
    void replaceDamagedLibrary();
    // Follower: reopens the library file once another instance has replaced it (checked once a
    // second), or once it can be opened when it could not be before.
    void followReplacedFile();
    // After the connection was opened on another file: everything known of the rows is dropped.
    void forgetRowsOfOldFile();
    bool drainCommands();
    void publishIfDirty();
    void checkRootPresence();
    // Follower: takes up what the leader committed since the last tree (checked once a second).
    void followLeaderCommits();
    void reconcilePendingRoots();
    void runOrphanCleanup();
    void retryPendingRootRemovals();
    // Ends the scanning display of relocated roots whose minimum time has passed.
    void releaseScanningDisplays();
    juce::uint32 displayNowMs() const;
    // The roots shown as scanning: those being scanned and those still in their minimum display.
    std::set<juce::String> rootsShownScanning() const;
    bool enrichVisibleRows();
    bool enrichLeaderBatch();
    bool enrichViewedFolder();

    // ---- Commands ----------------------------------------------------------------------------
    void handle(const AddRootCmd&);
    void handle(const RemoveRootCmd&);
    void handle(const SetViewPathCmd&);
    void handle(const SetSearchTermCmd&);
    void handle(const SetSearchScopeCmd&);
    void handle(const SetSearchActiveCmd&);
    void handle(const SetFilterCmd&);
    void handle(const SetSortOrderCmd&);
    void handle(const SetFavouriteCmd&);
    void handle(const RecordRecentlyUsedCmd&);
    void handle(const SetInfoIRCmd&);
    void handle(const RefreshCmd&);
    void handle(const FileAddedCmd&);
    void handle(const FileDeletedCmd&);
    void handle(const FileModifiedCmd&);
    void handle(const FileMovedCmd&);
    void handle(const SetVisiblePathHashesCmd&);
    void handle(const QueryAnalysisDataCmd&);
    void handle(const SetDawSampleRateCmd&);
    void handle(const SetDuplicateVisibilityCmd&);
    void handle(const SetHideDemoPackCmd&);
    void handle(const RelocateRootCmd&);
    void handle(const FindByContentHashCmd&);
    void handle(const ListRequestCmd&);

    // ---- Publication -------------------------------------------------------------------------
    // Builds and delivers both snapshots and the info entry. A build that met a busy database is
    // not delivered: the snapshots stay dirty and are built again after the pause.
    void computeAndDeliverSnapshots();
    void computeAndDeliverInfoSnapshot();
    std::shared_ptr<IRListSnapshot> computeIRListSnapshot();
    std::shared_ptr<DirectorySnapshot> computeDirectorySnapshot(const std::vector<IREntry>& folders,
                                                                const std::map<juce::String, int>& counts);
    // The search index the folder tree is read from, or null for the statements.
    const LibrarySearchIndex* folderIndex() const;

    // The state of the rows as this connection sees them: its own changes and other connections'
    // commits. Equal stamps mean unchanged rows.
    struct DataStamp
    {
        sqlite3* handle = nullptr; // a reopened connection counts its changes afresh
        sqlite3_int64 ownChanges = -1;
        sqlite3_int64 dataVersion = -1;

        bool operator==(const DataStamp& other) const
        {
            return handle == other.handle && ownChanges == other.ownChanges &&
                   dataVersion == other.dataVersion;
        }
    };
    DataStamp currentDataStamp() const;
    // The number of rows, counted again only when the rows changed.
    int currentFileCount();
    // The search index of the rows as they are now, built again when they changed; null when it
    // cannot be built. staleWhileBuilding: while the index of changed rows is built on its own
    // thread, the last one answers (listFromStaleIndex is set).
    const LibrarySearchIndex* currentSearchIndex(bool staleWhileBuilding);
    // Takes an index the builder finished; true when one was taken. Whoever takes it, a list shown
    // from a stale index is published again.
    bool takeBuiltSearchIndex();
    // While a search is shown, an index of changed rows is asked for before the next keystroke.
    void prepareSearchIndexWhileIdle();
    // A list answered from the search index: which rows, in order, with their list flags. Turned
    // into entries a part at a time, so that the first screens go out before the rest is copied.
    struct IndexedList
    {
        static constexpr uint8_t variantFlag = 1, favouriteFlag = 2;

        std::shared_ptr<const LibrarySearchIndex> index;
        std::vector<uint32_t> rows;
        std::vector<uint8_t> flags; // per position
        std::set<juce::String> missingRoots;
    };
    // The list from the index, with exactly the rows, order and flags of the statements' road;
    // nothing when the index cannot answer it (the statements then do). Without a search the index
    // answers only when it is current already: no index is built for a list alone.
    std::optional<IndexedList> listFromIndex();
    // Appends the entries of the list's positions from entries.size() up to end.
    static void appendIndexedEntries(const IndexedList& list, std::vector<IREntry>& entries, size_t end);
    // Copies the rest of a list whose first rows went out; false when a command came in first (the
    // copy goes on at the next pass unless a new list replaces it).
    bool completePendingList();
    std::shared_ptr<IRListSnapshot> finishPendingList();
    void deliverList(std::shared_ptr<IRListSnapshot> list, std::shared_ptr<DirectorySnapshot> tree);

    // What the folder tree is built from: the rows (this connection's changes and other
    // connections' commits, or the search index read instead) and the worker's roots and their
    // marks.
    struct TreeKey
    {
        sqlite3* handle = nullptr; // a reopened connection counts its changes afresh
        sqlite3_int64 ownChanges = -1;
        sqlite3_int64 dataVersion = -1;
        std::vector<juce::String> roots;
        std::set<juce::String> scanning, missing;
        bool hideDemoPack = false;
        uint64_t indexSerial = 0; // read from this search index (0: from the statements)

        bool operator==(const TreeKey& other) const
        {
            return indexSerial == other.indexSerial && handle == other.handle &&
                   ownChanges == other.ownChanges && dataVersion == other.dataVersion &&
                   roots == other.roots && scanning == other.scanning && missing == other.missing &&
                   hideDemoPack == other.hideDemoPack;
        }
    };
    TreeKey currentTreeKey() const;

    // ---- Scanning (the leader keeps the rows in step with the disk) ----------------------------
    struct WalkResult
    {
        std::vector<IREntry> entries;             // folders and audio files, without digests
        std::vector<juce::String> unknownFolders; // could not be listed: their rows stay
        bool stopped = false;
    };
    // A new row from the path and what the disk says (milliseconds since 1970, bytes).
    static IREntry makeRow(const juce::String& path, bool isDir, juce::int64 lastModified,
                           juce::int64 fileSize);
    // False when the folder itself cannot be listed or the walk was asked to stop.
    bool walk(const juce::String& folder, WalkResult& result);
    int hashAndInsert(std::vector<IREntry>& rows);
    void scanDirectoryRecursive(const juce::String& folder);
    // Brings one root's rows in step with the disk; true when a row changed.
    bool reconcileRoot(const juce::String& root);
    juce::String findEnclosingRoot(const juce::String& path) const;
    void refreshContentHash(IREntry& entry);
    void scheduleOrphanCleanup();
    // Checkpoints the database and empties the write-ahead log file after a large write (leader).
    void trimWriteAheadLog();
    // Handles the views' commands that arrive during long work; others wait for the next drain.
    void serveViewCommandsDuringWork();

    // ---- Enrichment --------------------------------------------------------------------------
    void populateContentHashEagerly(IREntry& entry);
    // Computes and stores what the library keeps about one file; true when its digest was stored.
    bool enrichFile(const IREntry& entry);
    bool enrichFileViaBriefRW(const IREntry& entry, FileBrowserDatabase& brief);
    bool enrichWith(const IREntry& entry, FileBrowserDatabase& writer, bool reportFailures);
    // What reading one file for its enrichment found, before anything is written.
    struct EnrichmentRead
    {
        IREntry entry;
        bool regularFile = false;
        std::optional<MetadataReader::Result> record;
        bool beyondIRLimits = false; // refused as too long or with too many channels
        // The path was gone when read: the file was moved or deleted meanwhile, and the watcher's
        // event for it will update the row.
        bool vanished = false;
    };
    EnrichmentRead readForEnrichment(const IREntry& entry);
    // True when the file's digest was stored.
    bool storeEnrichment(const EnrichmentRead& read, FileBrowserDatabase& writer, bool reportFailures);
    // The leader's batch: the files are read first, then everything learnt is written in one short
    // transaction. Returns how many files were enriched.
    int enrichInOneTransaction(const std::vector<IREntry>& entries);
    bool isKnownUnenrichable(const IREntry& entry) const;
    void rememberUnenrichable(const IREntry& entry);

    // ---- Favourites and recently used --------------------------------------------------------
    std::optional<IREntry> findMarkedIR(const juce::String& pathHash);
    juce::Result writeMark(const std::function<juce::Result(FileBrowserDatabase&)>& write);
    void markFailed(const BackendCommand& command, const juce::Result& result, const juce::String& title);
    void retryPendingMarks();
    void carryMarksToNewName(const IREntry& old, const juce::String& newName);

    // ---- Helpers -----------------------------------------------------------------------------
    bool isLeader() const noexcept { return desiredRole.load() == LeaderElection::Role::Leader; }
    bool hasDatabaseFile() const;
    bool isUnderAnyRoot(const juce::String& path) const;
    // A write or read finished without error: the unavailable state and any pause end.
    void noteDatabaseSuccess();
    // Busy database: the failed work is tried again after a pause that doubles up to 5 s.
    void scheduleRetry();
    bool isRetryPending() const;
    int msUntilRetry() const;
    void deleteRowsOfRemovedRoot(const juce::String& root);

    FileBrowserDatabase db;
    const juce::String dbPath;
    juce::AudioFormatManager formatManager;
    moodycamel::ConcurrentQueue<BackendCommand> queue;
    std::atomic<bool> holding{false};
    std::mutex heldLock;
    std::vector<BackendCommand> heldCommands;
    static constexpr size_t firstCommandsKept = 32;
    mutable std::mutex firstCommandsLock;
    std::vector<BackendCommand> firstCommandsTaken;
    void noteCommandTaken(const BackendCommand& command);
    juce::WaitableEvent wakeEvent;

    std::atomic<LeaderElection::Role> desiredRole{LeaderElection::Role::None};
    LeaderElection::Role appliedRole = LeaderElection::Role::None;

    // Error state.
    bool errorReported = false;
    bool damageFound = false;     // the leader replaces the file at the next pass
    bool libraryReplaced = false; // once per worker
    std::atomic<int> libraryReplacements{0};
    std::atomic<int> replacedFileReopens{0};
    juce::uint32 lastReplacedFileCheckMs = 0;
    bool databaseUnavailable = false;
    std::atomic<bool> unavailableFlag{false};
    int errorCount = 0;          // every report, transient or not
    int transientErrorCount = 0; // busy or locked database
    int retryDelayMs = 0;        // 0: no pause
    juce::uint32 retryDueMs = 0;

    // Roots.
    std::vector<juce::String> roots;
    std::set<juce::String> scanningRoots;
    std::set<juce::String> missingRoots;
    std::set<juce::String> reconciledRoots;
    // Relocated roots shown as scanning after their reconcile, until the given display time.
    std::map<juce::String, juce::uint32> scanningShownUntil;
    std::function<juce::uint32()> displayClock;
    // Removed roots whose rows could not be deleted yet (the database was busy).
    std::vector<juce::String> pendingRootRemovals;

    // Commands taken from the queue during long work and not handled there.
    std::vector<BackendCommand> deferredCommands;

    // Enrichment: files that could not be enriched, by path digest, with the modification time and
    // size they had then; left out until either changes. The leader looks for work only after it
    // wrote rows (only the leader adds rows).
    MetadataReader metadataReader;
    // Threads that read the files of a scan chunk or an enrichment batch at once.
    const int readThreads = ParallelReads::threadCount();
    std::unordered_map<juce::String, std::pair<juce::int64, juce::int64>> unenrichable;
    bool enrichmentMayHaveWork = true;
    std::atomic<int> filesHashed{0};
    std::atomic<int> idleWaits{0};

    struct PendingMark
    {
        BackendCommand command;
        juce::uint32 firstTriedMs = 0;
        bool busy = false; // the database was busy (else the IR was not hashed yet)
    };
    std::vector<PendingMark> pendingMarks;

    // View state.
    juce::String viewPath;
    std::vector<juce::String> visiblePathHashes;
    juce::String searchTerm;
    bool includePathsInSearch = true;
    SearchScope searchScope = SearchScope::currentFolder;
    bool searchActive = false;
    int filter = 0;
    int sortColumn = 0;
    int sortDirection = 0;
    double dawSampleRate = 0.0;
    DuplicateVisibility duplicateVisibility = DuplicateVisibility::flagVariants;
    bool hideDemoPack = false;
    juce::String infoPathHash, infoContentHash, infoFileName;
    juce::String demoPackPath;

    // Progress.
    int progressState = 0;
    int scannedCount = 0;
    int scanTotal = 0;
    int enrichedCount = 0;
    int enrichTotal = 0;

    // Publication.
    std::atomic<uint64_t> generation{0};
    std::atomic<uint64_t> lastListRequestGiven{0};
    uint64_t listRequest = 0; // the last list request taken
    bool snapshotsDirty = false;
    bool infoDirty = false;
    std::shared_ptr<const DirectorySnapshot> lastTree;
    // The last lists delivered, released here when later ones have replaced them on the message
    // thread, so that the message thread does not free a large list while it takes the next.
    std::array<std::shared_ptr<IRListSnapshot>, 2> recentLists;
    // Lists let go of, freed a chunk of rows at a time while the worker has nothing else to do, so
    // that a keystroke never waits for 100 000 rows to be freed.
    std::deque<std::shared_ptr<IRListSnapshot>> retiredLists;
    static constexpr size_t retiredListsKept = 4; // beyond this, the oldest is freed at once
    static constexpr size_t freedRowsPerChunk = 4096;
    // Frees retired lists until none is left or a command waits; true when all are freed.
    bool freeRetiredLists();
    // Rows of an index list that go out first; the rest are copied in chunks between commands.
    static constexpr size_t firstListRows = 512;
    static constexpr size_t listChunkRows = 8192;
    struct PendingList
    {
        IndexedList list;
        std::shared_ptr<IRListSnapshot> building; // the whole list, filled up to where it is
    };
    std::unique_ptr<PendingList> pendingList;
    // Lets go of a list that is no longer shown or being filled; freed later (freeRetiredLists).
    void retireList(std::shared_ptr<IRListSnapshot> list);
    void dropPendingList();

    // Search.
    std::atomic<bool> searchIndexEnabled{true};
    std::atomic<int> searchIndexBuilds{0};
    std::atomic<int> indexedSearches{0};
    bool buildIndexInPlace = false;
    std::shared_ptr<LibrarySearchIndex> searchIndex;
    DataStamp searchIndexStamp;
    std::unique_ptr<SearchIndexBuilder> indexBuilder; // file databases only
    DataStamp requestedIndexStamp;
    uint64_t indexTicket = 0;
    bool listFromStaleIndex = false; // the last list built came from an index of older rows
    std::vector<uint8_t> rootMarks;  // per index row: below one of rootMarksFor
    std::vector<juce::String> rootMarksFor;
    bool rootMarksValid = false;
    int cachedFileCount = 0;
    DataStamp fileCountStamp;
    TreeKey lastTreeKey;

    juce::uint32 lastRootCheckMs = 0;
    juce::uint32 lastFollowCheckMs = 0;
    juce::uint32 lastEnrichmentPublishMs = 0;
    juce::uint32 lastEnrichmentPublishCostMs = 0; // how long the last progress publication took
    juce::uint32 orphanCleanupDueMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FileBrowserBackend)
};
