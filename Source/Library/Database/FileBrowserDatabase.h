#pragma once

#include "Library/Database/SqlStatement.h"
#include "Library/IRAnalysisData.h"
#include "Library/LibraryRecords.h"

#include <juce_core/juce_core.h>

#include <sqlite3.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// A transaction on a raw connection. Begins a deferred transaction at construction; whatever is
// not committed when it goes out of scope is rolled back.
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
// Errors: reads report a failure through `onError` (title for the user, detail naming the
// operation) and return what they had read; writes return a failed juce::Result naming the
// operation. Other exceptions pass to the caller.
class FileBrowserDatabase
{
public:
    static constexpr const char* inMemoryPath = ":memory:";
    static constexpr const char* lockSuffix = ".lock";
    static constexpr juce::int64 staleLockAgeMs = 30000;
    static constexpr int busyTimeoutMs = 5000;
    static constexpr int briefBusyTimeoutMs = 100;
    static constexpr int schemaVersion = 1;

    FileBrowserDatabase(const juce::String& path, bool readOnly);
    ~FileBrowserDatabase();

    FileBrowserDatabase(const FileBrowserDatabase&) = delete;
    FileBrowserDatabase& operator=(const FileBrowserDatabase&) = delete;

    // ---- Connection -------------------------------------------------------------------------
    juce::Result open(const juce::String& path, bool readOnly);
    juce::Result reopen(bool readOnly);
    juce::Result exec(const juce::String& sql);

    bool isOpen() const noexcept { return db != nullptr; }
    bool isReadOnly() const noexcept { return readOnly; }
    const juce::String& getPath() const noexcept { return dbPath; }
    sqlite3* getHandle() const noexcept { return db; }

    // Removes the lock entry beside a database file when it is staleLockAgeMs old or older (left by a
    // process that died holding the lock); logs what it found either way. Every file open runs it.
    static void clearStaleLock(const juce::String& databasePath);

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

    void close() noexcept;

    // The one file row meeting a condition on parameter 1 (a unique column), or nothing; reports
    // nothing.
    std::optional<IREntry> queryOneFileRow(const char* condition, const juce::String& value) const;

    sqlite3* db = nullptr;
    bool readOnly = false;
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
