#pragma once

#include "Library/Database/SqlStatement.h"
#include "Library/IRAnalysisData.h"
#include "Library/LibraryRecords.h"

#include <juce_core/juce_core.h>

#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// A transaction on a raw connection; whatever is not committed when it goes out of scope is rolled
// back. On a connection that may write it takes the write lock at once (waiting up to the busy
// timeout): with write-ahead logging a transaction that read first could not wait for the lock
// later and would fail whenever another connection committed in between. On a read-only connection
// it begins a deferred (read) transaction.
class ScopedTransaction
{
public:
    explicit ScopedTransaction(sqlite3* handle);
    ~ScopedTransaction();

    ScopedTransaction(const ScopedTransaction&) = delete;
    ScopedTransaction& operator=(const ScopedTransaction&) = delete;

    // False when BEGIN was refused (a closed connection, or a transaction already open on it): a
    // write of several statements must then not run them one by one in autocommit mode.
    bool hasBegun() const noexcept { return db != nullptr && error.isEmpty(); }
    // Why BEGIN was refused; empty when it was not.
    const juce::String& getError() const noexcept { return error; }

    juce::Result commit();

private:
    sqlite3* db = nullptr;
    bool committed = false;
    juce::String error;
};

// One connection to the IR library database (".ir_browser.db"), shared by every instance of the
// plug-in that the user runs: the elected leader writes it, the others read it. The connection is
// opened read-only, read-write (creating the schema) or on a private in-memory database, and can be
// switched between the two file modes in place.
//
// A connection serves one thread at a time: the library worker is its only user.
//
// Connections of all instances exclude one another through SQLite's standard "unix" VFS: POSIX
// locks, which the kernel releases when a process dies, so the next connection rolls back what a
// dead writer left unfinished without waiting. The database runs with write-ahead logging, so
// readers never wait behind a writer. Nothing but SQLite ever opens the database file (closing any
// descriptor of it would drop this process's locks), and every instance in a process shares the
// one system SQLite library and so its lock records.
//
// Errors: reads report a failure through `onError` (title for the user, detail naming the
// operation) and return what they had read; writes return a failed juce::Result naming the
// operation. Other exceptions pass to the caller.
class FileBrowserDatabase
{
public:
    static constexpr const char* inMemoryPath = ":memory:";
    // The lock entry that earlier builds (dot-file locking) kept beside the database.
    static constexpr const char* lockSuffix = ".lock";
    static constexpr const char* vfsName = "unix";
    static constexpr int busyTimeoutMs = 5000;
    static constexpr int briefBusyTimeoutMs = 100;
    static constexpr int schemaVersion = 1;
    // The size the write-ahead log file is cut back to whenever a writer starts it again (4 MiB).
    static constexpr juce::int64 logSizeLimitBytes = 4 * 1024 * 1024;

    FileBrowserDatabase(const juce::String& path, bool readOnly);
    ~FileBrowserDatabase();

    // A follower's brief read-write connection for one write or one batch of writes, on a library
    // that a leader has created already. It skips the schema step (nothing is created: a missing
    // or foreign file fails to open) and waits at most briefBusyTimeoutMs for another connection's
    // lock, from its first statement on. Check isOpen() before use.
    static std::unique_ptr<FileBrowserDatabase> openBriefWriter(const juce::String& path);

    // The statement that stores one file row (insertFile, insertFiles): ?1..?12 are path, pathHash,
    // name, parentDir, contentHash (NULL when none), isDir, isValidIR, lastModified, fileSize,
    // normalizedPath, detectedSampleRate, detectedBitDepth.
    static const std::string& fileUpsertSql();

    FileBrowserDatabase(const FileBrowserDatabase&) = delete;
    FileBrowserDatabase& operator=(const FileBrowserDatabase&) = delete;

    // ---- Connection -------------------------------------------------------------------------
    juce::Result open(const juce::String& path, bool readOnly);
    juce::Result reopen(bool readOnly);
    juce::Result exec(const juce::String& sql);
    // Copies the whole write-ahead log into the database and empties its file (after a scan or
    // a run of enrichment, which write much at once). Read-write connections only; waits only
    // briefly for readers of other connections, and fails (harmlessly) while one holds the log.
    juce::Result checkpointAndTruncateLog();

    bool isOpen() const noexcept { return db != nullptr; }
    bool isReadOnly() const noexcept { return readOnly; }
    // Whether the last open failed because the file itself is damaged: SQLite found it not a
    // database or malformed while opening, while setting it up, or in the quick check that every
    // full read-write open of a file runs; a file that was already there and empty counts too. A
    // busy or locked file, a read-only one or a full disk is no damage. A damaged file is closed
    // without being checkpointed, so that it is kept as it was found.
    bool wasFoundDamaged() const noexcept { return foundDamaged; }
    // Whether the file this connection opened has since been renamed, deleted or replaced at its
    // path (another instance set a damaged library aside). False when the connection is closed.
    bool hasFileMoved() const;
    // Closes the connection (a later open or reopen opens it again).
    void closeConnection() noexcept { close(); }
    const juce::String& getPath() const noexcept { return dbPath; }
    sqlite3* getHandle() const noexcept { return db; }

    // Removes the dot-file lock entry (database path + lockSuffix) that an earlier build may have
    // left beside the file, whatever its age: no connection locks through it any more. A folder is
    // removed with its contents, anything else (a symbolic link included) as a file. Every file open
    // runs it; it never touches the database file itself.
    static void removeLegacyLockEntry(const juce::String& databasePath);

    // SQLite's result codes and message texts for a damaged file ("not a database", "malformed").
    static bool isDamageCode(int resultCode) noexcept;
    static bool isDamageText(const juce::String& errorText);

    // Error callback of the reads: (title for the user, detail).
    std::function<void(const juce::String& title, const juce::String& detail)> onError;

    // ---- Single rows --------------------------------------------------------------------------
    // The file row with this path digest / path, or nothing. Report nothing.
    std::optional<IREntry> queryByPathHash(const juce::String& pathHash) const;
    std::optional<IREntry> queryByPath(const juce::String& path) const;

    // ---- File row upsert ----------------------------------------------------------------------
    void insertFile(const IREntry& entry);
    juce::Result insertFiles(const std::vector<IREntry>& entries);

    // ---- IR lists -----------------------------------------------------------------------------
    std::vector<IREntry> queryAllIRFiles() const;
    std::vector<IREntry> queryIRFilesRecursive(const juce::String& folder) const;
    std::vector<IREntry> queryByPathHashes(const std::vector<juce::String>& pathHashes) const;
    std::vector<IREntry> queryAllEntriesUnderRoot(const juce::String& root) const;

    // ---- Folders and counts -------------------------------------------------------------------
    std::vector<IREntry> queryByParentDir(const juce::String& folder) const;
    std::vector<IREntry> queryDirectories() const;
    std::map<juce::String, int> getFileCountsByParentDir() const;
    int getFileCount() const;

    // ---- Search -------------------------------------------------------------------------------
    std::vector<IREntry> searchFullText(const juce::String& term);
    std::vector<IREntry> searchByPath(const juce::String& term) const;

    // ---- Content lookups and enrichment queue -------------------------------------------------
    std::vector<IREntry> queryByContentHash(const juce::String& contentHash) const;
    std::vector<IREntry> queryFilesNeedingEnrichment(int limit) const;
    int countFilesNeedingEnrichment() const;

    // ---- File row updates, deletions and relocation -------------------------------------------
    juce::Result setContentHash(const juce::String& pathHash, const juce::String& contentHash);
    juce::Result setIsValidIR(const juce::String& pathHash, bool isValid);
    juce::Result deleteFile(const juce::String& pathHash);
    juce::Result deleteFilesUnderDirInclusive(const juce::String& folder);
    juce::Result deleteFilesUnderDirExcept(const juce::String& folder,
                                           const std::vector<juce::String>& rootsToKeep);
    juce::Result updatePathPrefix(const juce::String& oldPrefix, const juce::String& newPrefix);

    // ---- Analysis rows ------------------------------------------------------------------------
    bool hasAnalysis(const juce::String& contentHash) const;
    juce::Result insertAnalysis(const juce::String& contentHash, const juce::String& creator,
                                const juce::String& collection, double sampleRate, int bitDepth,
                                int numChannels, juce::int64 lengthSamples, const juce::String& infoUrl,
                                const IRAnalysis::IRAnalysisData* analysis);
    std::optional<IRAnalysis::IRAnalysisData> queryAnalysisData(const juce::String& contentHash);
    std::vector<juce::String> findOrphanAnalysis();
    juce::Result deleteAnalysis(const juce::String& contentHash);

    // ---- Favourites and recently used ---------------------------------------------------------
    juce::Result addFavourite(const juce::String& contentHash, const juce::String& fileName);
    juce::Result removeFavourite(const juce::String& contentHash, const juce::String& fileName);
    std::unordered_set<std::string> getAllFavouriteKeys() const;
    juce::Result recordRecentlyUsed(const juce::String& contentHash, const juce::String& fileName);
    std::vector<IREntry> queryFavourites();
    std::vector<IREntry> queryRecentlyUsed();
    juce::Result cleanupOrphanedFavouritesAndRecentlyUsed();
    std::vector<juce::String> queryContentHashesByNormalizedPath(const juce::String& normalizedPath) const;

private:
    // Reports a failed read through onError, detail "<operation>: <exception text>".
    void reportReadError(const juce::String& title, const char* operation, const std::exception& e) const;
    // A failed write: "<operation> failed: <exception text>".
    static juce::Result writeFailure(const char* operation, const std::exception& e);

    FileBrowserDatabase() = default; // closed; openBriefWriter opens it

    enum class OpenKind
    {
        readOnly,
        readWrite,
        briefWrite
    };

    juce::Result openAs(const juce::String& path, OpenKind kind);
    juce::Result createSchema();
    // PRAGMA quick_check on the file just opened for writing; fails, marking the file damaged,
    // when it finds anything wrong. wasEmptyFile: the file was there and empty before the open.
    juce::Result checkSoundness(bool wasEmptyFile);
    // A failed step: marks the file damaged when SQLite's code says so.
    void noteFailure(int resultCode) noexcept;
    void close() noexcept;

    // The one file row meeting a condition on parameter 1 (a unique column), or nothing; reports
    // nothing.
    std::optional<IREntry> queryOneFileRow(const char* condition, const juce::String& value) const;

    sqlite3* db = nullptr;
    bool readOnly = false;
    bool foundDamaged = false;
    int busyTimeout = busyTimeoutMs; // as the connection was opened
    juce::String dbPath;

public:
    // Statements run through this; its handle equals db while open and is null otherwise.
    sqlpp_wrapper::SqlppConnection sqlppConnection;

private:
    sqlite3_stmt* searchFTS = nullptr;

    JUCE_LEAK_DETECTOR(FileBrowserDatabase)
};

// Turns what the user typed into a full-text expression: each word that holds a letter or digit
// becomes a quoted prefix ("word"*, inner quotes doubled), joined by blanks so that all must match.
// Empty when no word is left.
juce::String sanitizeFTSQuery(const juce::String& term);
// The words of what the user typed that the full-text expression keeps, as typed (unquoted).
juce::StringArray ftsSearchWords(const juce::String& term);
