/*
 * Opens, checks, creates and closes the SQLite file behind the IR library, and runs the basic
 * statements and single-row lookups on it. The ways of opening all meet in openAs, which goes from
 * settings through the soundness check and the schema to the prepared search, and drops the
 * connection if a step fails. One raw handle is shared by the SQLite calls and by sqlppConnection,
 * which holds it only between a complete open and close. A damage flag, set when a result code or
 * check shows a broken file, decides how close treats the log. Writes report through juce::Result,
 * while row lookups report through onError and return nothing.
 */
#include "Library/Database/FileBrowserDatabase.h"

#include "Common/ExternalText.h"
#include "Library/Database/LibraryRows.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Settings of every read-write connection, brief ones included. With write-ahead logging NORMAL
// syncs at checkpoints only: a crash of the process loses nothing, a power cut at most the last
// commits, and the database stays intact either way. The log file grows with the largest stretch
// written between two checkpoints and SQLite never shrinks it by itself: whenever a writer starts
// the log again it cuts it back to FileBrowserDatabase::logSizeLimitBytes.
constexpr const char* writerSettings =
    "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON; PRAGMA journal_size_limit = 4194304;";
static_assert(FileBrowserDatabase::logSizeLimitBytes == 4194304);

// The whole schema. Runs on every full read-write open (not on brief ones); creates only what is
// missing. The journal mode is switched to write-ahead logging before it (the mode is stored in the
// file).
//
// The full-text table keeps its own copy of the texts (SQLite 3.40 has no contentless-delete
// tables); the triggers keep one entry per files row, with the row's id as its rowid.
constexpr const char* schemaScript = R"sql(
CREATE TABLE IF NOT EXISTS analysis (
    contentHash     TEXT PRIMARY KEY,
    creator         TEXT DEFAULT '',
    collection      TEXT DEFAULT '',
    sampleRate      REAL DEFAULT 0.0,
    bitDepth        INTEGER DEFAULT 0,
    lengthSamples   INTEGER DEFAULT 0,
    numChannels     INTEGER DEFAULT 0,
    infoUrl         TEXT DEFAULT '',
    heatmapBaseDb   BLOB DEFAULT NULL,
    spectrumBaseDb  BLOB DEFAULT NULL
);

CREATE TABLE IF NOT EXISTS files (
    id                  INTEGER PRIMARY KEY AUTOINCREMENT,
    path                TEXT UNIQUE NOT NULL,
    pathHash            TEXT UNIQUE NOT NULL,
    name                TEXT NOT NULL DEFAULT '',
    parentDir           TEXT NOT NULL DEFAULT '',
    contentHash         TEXT DEFAULT NULL,
    isDir               INTEGER DEFAULT 0,
    isValidIR           INTEGER DEFAULT 1,
    lastModified        INTEGER DEFAULT 0,
    fileSize            INTEGER DEFAULT 0,
    normalizedPath      TEXT NOT NULL DEFAULT '',
    detectedSampleRate  TEXT NOT NULL DEFAULT '',
    detectedBitDepth    TEXT NOT NULL DEFAULT ''
);

CREATE INDEX IF NOT EXISTS idx_files_parentDir ON files(parentDir);
CREATE INDEX IF NOT EXISTS idx_files_normpath ON files(normalizedPath) WHERE isDir = 0;
CREATE INDEX IF NOT EXISTS idx_files_pathHash ON files(pathHash);
CREATE INDEX IF NOT EXISTS idx_files_contentHash ON files(contentHash);
CREATE INDEX IF NOT EXISTS idx_files_isDir ON files(isDir);

CREATE TABLE IF NOT EXISTS favourites (
    contentHash TEXT NOT NULL,
    fileName    TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (contentHash, fileName)
);

CREATE TABLE IF NOT EXISTS recently_used (
    contentHash TEXT NOT NULL,
    fileName    TEXT NOT NULL DEFAULT '',
    usedAt      INTEGER NOT NULL,
    PRIMARY KEY (contentHash, fileName)
);

CREATE VIRTUAL TABLE IF NOT EXISTS files_fts USING fts5(name, creator, collection);

CREATE TRIGGER IF NOT EXISTS trg_files_ai AFTER INSERT ON files FOR EACH ROW BEGIN
    INSERT INTO files_fts(rowid, name, creator, collection) VALUES (
        NEW.id,
        NEW.name,
        COALESCE((SELECT creator FROM analysis WHERE contentHash = NEW.contentHash), ''),
        COALESCE((SELECT collection FROM analysis WHERE contentHash = NEW.contentHash), ''));
END;

CREATE TRIGGER IF NOT EXISTS trg_files_ad AFTER DELETE ON files FOR EACH ROW BEGIN
    DELETE FROM files_fts WHERE rowid = OLD.id;
END;

CREATE TRIGGER IF NOT EXISTS trg_files_au AFTER UPDATE ON files FOR EACH ROW BEGIN
    DELETE FROM files_fts WHERE rowid = OLD.id;
    INSERT INTO files_fts(rowid, name, creator, collection) VALUES (
        NEW.id,
        NEW.name,
        COALESCE((SELECT creator FROM analysis WHERE contentHash = NEW.contentHash), ''),
        COALESCE((SELECT collection FROM analysis WHERE contentHash = NEW.contentHash), ''));
END;
)sql";

// The LEFT JOIN keeps files that have no analysis row yet; their creator, collection and the other
// analysis columns come back as NULL. FTS5 gives better matches a lower rank, so the plain
// ascending order puts the best first. The match sees the creator and collection that the triggers
// copied when the files row was last written: a change to analysis alone does not reach it.
constexpr const char* searchFTSText =
    "SELECT f.id, f.path, f.pathHash, f.name, f.parentDir, f.contentHash, f.isDir, f.isValidIR, "
    "f.lastModified, f.fileSize, f.normalizedPath, f.detectedSampleRate, f.detectedBitDepth, a.creator, "
    "a.collection, a.sampleRate, a.bitDepth, a.numChannels, a.infoUrl FROM files_fts fts JOIN files f ON "
    "f.id = fts.rowid LEFT JOIN analysis a ON f.contentHash = a.contentHash WHERE files_fts MATCH ?1 AND "
    "f.isDir = 0 AND f.isValidIR = 1 ORDER BY rank";

void databaseLog(const juce::String& text)
{
    juce::Logger::writeToLog("[FileBrowserDatabase] " + text);
}

// SQLite keeps only the message of the latest call on a connection, so this must run before any
// further call on db. A null db is allowed and gives "no connection".
juce::Result sqliteError(sqlite3* db, const juce::String& context)
{
    return juce::Result::fail(context + ": " +
                              ExternalText::fromUTF8(db != nullptr ? sqlite3_errmsg(db) : "no connection"));
}

// Runs SQL text with sqlite3_exec; on failure gives prefix + SQLite's message.
juce::Result execWithPrefix(sqlite3* db, const char* sql, const juce::String& prefix)
{
    // SQLite allocates this text on failure and the caller owns it. It is copied into a
    // juce::String before it is freed; freeing null does nothing.
    char* message = nullptr;
    const auto rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK)
        return juce::Result::ok();

    const auto text = ExternalText::fromUTF8(message != nullptr ? message : "");
    sqlite3_free(message);
    return juce::Result::fail(prefix + text);
}

} // namespace

//==============================================================================
ScopedTransaction::ScopedTransaction(sqlite3* handle)
    : db(handle)
{
    // With an error set, commit refuses and the destructor leaves the database alone, so a caller
    // may go on to commit and learn of the failure there.
    if (db == nullptr)
    {
        error = "ScopedTransaction: database handle is null";
        return;
    }

    // The call returns 0 only for a writable main database. IMMEDIATE takes the write lock at
    // once, so any wait for another writer happens here rather than at the first write, after
    // reads have already been made. A read-only connection never needs that lock and uses a plain
    // BEGIN.
    const bool mayWrite = sqlite3_db_readonly(db, "main") == 0;
    const auto begun = execWithPrefix(db, mayWrite ? "BEGIN IMMEDIATE TRANSACTION" : "BEGIN TRANSACTION",
                                      "BEGIN TRANSACTION failed: ");
    if (begun.failed())
        error = begun.getErrorMessage();
}

// Rolls back only a transaction this object began and did not commit. If BEGIN failed because one
// was already open on the connection, error is set and the outer transaction stays untouched.
ScopedTransaction::~ScopedTransaction()
{
    if (db != nullptr && !committed && error.isEmpty())
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

juce::Result ScopedTransaction::commit()
{
    if (error.isNotEmpty())
        return juce::Result::fail(error);

    // A failed COMMIT leaves committed false, so the destructor still rolls back; after a busy
    // error SQLite keeps the transaction open and commit may be called again.
    const auto done = execWithPrefix(db, "COMMIT", "COMMIT failed: ");
    if (done.wasOk())
        committed = true;
    return done;
}

//==============================================================================
FileBrowserDatabase::FileBrowserDatabase(const juce::String& path, bool openReadOnly)
{
    // A constructor cannot return the result, so a failed open shows only as an object without a
    // connection, on which exec and checkpointAndTruncateLog then fail.
    [[maybe_unused]] const auto opened = open(path, openReadOnly);
}

FileBrowserDatabase::~FileBrowserDatabase()
{
    close();
}

// May be called repeatedly, and on an object that never opened. The prepared search has to go
// first: sqlite3_close refuses with SQLITE_BUSY while a statement is alive, and the connection
// would leak.
void FileBrowserDatabase::close() noexcept
{
    if (searchFTS != nullptr)
    {
        sqlite3_finalize(searchFTS);
        searchFTS = nullptr;
    }

    if (db != nullptr)
    {
        // The last connection to close checkpoints the log into the file: a damaged file is kept
        // as it was found.
        if (foundDamaged)
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close(db);
        db = nullptr;
    }

    // The wrapper shares the handle that was just closed, so its copy must not outlive it.
    sqlppConnection.handle = nullptr;
}

std::unique_ptr<FileBrowserDatabase> FileBrowserDatabase::openBriefWriter(const juce::String& path)
{
    // The result is never null, even when the open fails. This kind neither creates the file nor
    // runs the soundness check or the schema script, so the library must already exist with its
    // tables.
    std::unique_ptr<FileBrowserDatabase> brief(new FileBrowserDatabase());
    [[maybe_unused]] const auto opened = brief->openAs(path, OpenKind::briefWrite);
    return brief;
}

void FileBrowserDatabase::removeLegacyLockEntry(const juce::String& path)
{
    const auto lockPath = path + lockSuffix;

    // lstat looks at the entry itself: a symbolic link is unlinked and its target is left alone. A
    // missing entry is the normal case and ends the work silently. A failed removal is logged and
    // does not stop the open.
    struct stat status
    {
    };
    if (::lstat(lockPath.toRawUTF8(), &status) != 0)
        return;

    databaseLog("Removing the lock entry of an earlier version: " + lockPath);
    const bool removed = S_ISDIR(status.st_mode) ? juce::File(lockPath).deleteRecursively(false)
                                                 : ::unlink(lockPath.toRawUTF8()) == 0;
    if (!removed)
        databaseLog("WARNING: failed to remove " + lockPath);
}

bool FileBrowserDatabase::isDamageCode(int resultCode) noexcept
{
    // Extended result codes carry the primary code in their low byte. For example
    // SQLITE_CORRUPT_VTAB is 267, and 267 & 0xff is 11, which is SQLITE_CORRUPT.
    const auto primary = resultCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// For failures that arrive only as text. It looks for SQLite's standard wording anywhere in the
// message, so prefixes such as "exec failed: " do not matter.
bool FileBrowserDatabase::isDamageText(const juce::String& errorText)
{
    return errorText.contains(sqlite3_errstr(SQLITE_CORRUPT)) ||
           errorText.contains(sqlite3_errstr(SQLITE_NOTADB));
}

bool FileBrowserDatabase::hasFileMoved() const
{
    // False also covers having no connection and a VFS that cannot answer, so it means only that
    // no move is known.
    int moved = 0;
    if (db == nullptr || sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK)
        return false;
    return moved != 0;
}

// Only ever sets the flag; openAs clears it for the next connection.
void FileBrowserDatabase::noteFailure(int resultCode) noexcept
{
    if (isDamageCode(resultCode))
        foundDamaged = true;
}

juce::Result FileBrowserDatabase::open(const juce::String& path, bool openReadOnly)
{
    return openAs(path, openReadOnly ? OpenKind::readOnly : OpenKind::readWrite);
}

juce::Result FileBrowserDatabase::openAs(const juce::String& path, OpenKind kind)
{
    const bool openReadOnly = kind == OpenKind::readOnly;
    dbPath = path;
    readOnly = openReadOnly;
    close();

    // Cleared after close, not before, because close reads the flag of the previous connection to
    // decide whether its log may be checkpointed.
    foundDamaged = false;

    const bool inMemory = path == inMemoryPath;

    // A library file that is there and empty was cut to nothing (SQLite would take it for a new
    // database); one that SQLite creates here is new.
    bool wasEmptyFile = false;
    // Has to be looked up before sqlite3_open_v2, since a file SQLite has just created also has
    // zero bytes. A missing file makes stat fail and leaves this false, so a new library is
    // accepted.
    if (kind == OpenKind::readWrite && !inMemory && path.isNotEmpty())
    {
        struct stat status
        {
        };
        wasEmptyFile =
            ::stat(path.toRawUTF8(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0;
    }

    // The result is not checked: if the folder cannot be made, the open below fails and reports
    // it. Relative paths are skipped because juce::File expects absolute ones.
    if (!inMemory && juce::File::isAbsolutePath(path))
        juce::File(path).getParentDirectory().createDirectory();

    if (!inMemory && path.isNotEmpty())
        removeLegacyLockEntry(path);

    // Only a full read-write open may create the file; the read-only and brief kinds fail when it
    // is missing.
    int flags = SQLITE_OPEN_READONLY;
    if (kind == OpenKind::readWrite)
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    else if (kind == OpenKind::briefWrite)
        flags = SQLITE_OPEN_READWRITE;
    if (inMemory)
        flags |= SQLITE_OPEN_MEMORY;

    sqlite3* handle = nullptr;
    const auto rc = sqlite3_open_v2(path.toRawUTF8(), &handle, flags, inMemory ? nullptr : vfsName);
    // SQLite usually hands out a connection even when opening fails, and it must still be closed.
    // The message is taken first because it belongs to that handle. As db is not set yet, close()
    // could not do this, so the checkpoint setting is repeated here.
    if (rc != SQLITE_OK)
    {
        const auto message =
            ExternalText::fromUTF8(handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
        noteFailure(rc);
        if (foundDamaged && handle != nullptr)
            sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close(handle);
        return juce::Result::fail("Failed to open database: " + message);
    }

    db = handle;
    // Remembered because checkpointAndTruncateLog shortens the wait for a moment and then restores
    // this value.
    busyTimeout = kind == OpenKind::briefWrite ? briefBusyTimeoutMs : busyTimeoutMs;
    sqlite3_busy_timeout(db, busyTimeout);

    if (!openReadOnly)
    {
        // The order matters: soundness is checked before createSchema, so the journal switch and
        // the schema script never run on a file found damaged. A brief writer gets the settings
        // alone.
        auto prepared = execWithPrefix(db, writerSettings, "Schema creation failed: ");
        if (prepared.wasOk() && kind == OpenKind::readWrite && !inMemory)
            prepared = checkSoundness(wasEmptyFile);
        if (prepared.wasOk() && kind == OpenKind::readWrite)
            prepared = createSchema();
        if (prepared.failed())
        {
            // The error code must be read before close, which gives up the connection it belongs
            // to.
            noteFailure(sqlite3_errcode(db));
            close();
            return prepared;
        }
    }

    // Preparing also proves that files, files_fts and analysis exist with the columns named. For
    // read-only and brief opens, which create nothing, a file without the schema is refused here.
    if (sqlite3_prepare_v2(db, searchFTSText, -1, &searchFTS, nullptr) != SQLITE_OK)
    {
        const auto failure = sqliteError(db, "prepare searchFTS");
        noteFailure(sqlite3_errcode(db));
        close();
        return failure;
    }

    sqlppConnection.handle = db;
    sqlppConnection.debug = false;
    return juce::Result::ok();
}

juce::Result FileBrowserDatabase::checkSoundness(bool wasEmptyFile)
{
    // quick_check reads every page once and checks the structure of each tree (not that indexes
    // match their tables): a file cut short, overwritten or damaged by a few bytes fails it. The
    // argument stops it at the first problem.
    sqlite3_stmt* check = nullptr;
    auto rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr);
    juce::String verdict;
    if (rc == SQLITE_OK)
    {
        rc = sqlite3_step(check);
        if (rc == SQLITE_ROW)
            verdict = ExternalText::fromUTF8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
    }
    // A failed prepare lands here too, with check still null, which sqlite3_finalize accepts. The
    // code and message are taken before finalizing.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    {
        const auto code = sqlite3_extended_errcode(db);
        const auto failure = sqliteError(db, "Soundness check failed");
        sqlite3_finalize(check);
        noteFailure(code);
        return failure;
    }
    sqlite3_finalize(check);

    // A healthy file yields the single row "ok". Ending without a row leaves the verdict empty,
    // which counts as damage as well.
    if (verdict != "ok")
    {
        foundDamaged = true;
        return juce::Result::fail("The library file is damaged: " + verdict);
    }

    if (wasEmptyFile)
    {
        // quick_check finds nothing wrong with an empty database, so the schema entries are
        // counted. A file that had zero bytes before opening and still has 0 entries is refused;
        // if another connection has created the tables meanwhile, the count is above 0 and the
        // file is accepted. A failed query leaves -1, which is not taken for emptiness.
        sqlite3_stmt* count = nullptr;
        int entries = -1;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &count, nullptr) == SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW)
            entries = sqlite3_column_int(count, 0);
        sqlite3_finalize(count);
        if (entries == 0)
        {
            foundDamaged = true;
            return juce::Result::fail("The library file is empty");
        }
    }
    return juce::Result::ok();
}

juce::Result FileBrowserDatabase::createSchema()
{
    // The mode lives in the file; switching an existing write-ahead log database is a no-op. A file
    // system without shared memory keeps the rollback journal, which is safe, only slower for
    // readers. An in-memory database keeps its own journal.
    if (dbPath != inMemoryPath)
    {
        sqlite3_stmt* mode = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA journal_mode = WAL;", -1, &mode, nullptr) != SQLITE_OK)
            return sqliteError(db, "Schema creation failed");
        const auto stepped = sqlite3_step(mode);
        const auto journalMode = ExternalText::fromUTF8(
            stepped == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)) : "");
        sqlite3_finalize(mode);
        if (stepped != SQLITE_ROW)
            return sqliteError(db, "Schema creation failed");
        if (!journalMode.equalsIgnoreCase("wal"))
            databaseLog("Write-ahead logging is not available here; journal mode is " + journalMode + ": " +
                        dbPath);
    }

    if (auto created = execWithPrefix(db, schemaScript, "Schema creation failed: "); created.failed())
        return created;

    // A new database reports 0 and is stamped once. A file that already carries a positive version
    // keeps it, whatever schemaVersion is.
    int version = 0;
    sqlite3_stmt* pragma = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version;", -1, &pragma, nullptr) == SQLITE_OK &&
        sqlite3_step(pragma) == SQLITE_ROW)
        version = sqlite3_column_int(pragma, 0);
    sqlite3_finalize(pragma);

    if (version <= 0)
    {
        const auto stamp = "PRAGMA user_version = " + juce::String(schemaVersion) + ";";
        return execWithPrefix(db, stamp.toRawUTF8(), "Failed to stamp schema version: ");
    }
    return juce::Result::ok();
}

juce::Result FileBrowserDatabase::reopen(bool openReadOnly)
{
    // Tested before close, so the refusal leaves the current connection open; closing an in-memory
    // database would discard its contents. Past this point a failed open leaves no connection.
    if (dbPath.isEmpty() || dbPath == inMemoryPath)
        return juce::Result::fail("Cannot reopen an in-memory database");

    close();
    return open(dbPath, openReadOnly);
}

juce::Result FileBrowserDatabase::checkpointAndTruncateLog()
{
    if (db == nullptr || readOnly)
        return juce::Result::fail("checkpoint failed: no read-write connection");

    // Waits only briefly for readers of other connections; they leave the log for a later try.
    sqlite3_busy_timeout(db, briefBusyTimeoutMs);
    // TRUNCATE copies the whole log into the database file and then cuts the log to zero bytes. If
    // other connections are still in the way when the short wait ends, it returns SQLITE_BUSY,
    // reported as a failure.
    const auto rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db, busyTimeout);
    if (rc != SQLITE_OK)
        return sqliteError(db, "checkpoint failed");
    return juce::Result::ok();
}

// The text may hold several statements; rows they produce are discarded. Execution stops at the
// first statement that fails, and earlier ones keep their effect unless a transaction surrounds
// them.
juce::Result FileBrowserDatabase::exec(const juce::String& sql)
{
    if (db == nullptr)
        return juce::Result::fail("exec failed: database is not open");
    return execWithPrefix(db, sql.toRawUTF8(), "exec failed: ");
}

void FileBrowserDatabase::reportReadError(const juce::String& title, const char* operation,
                                          const std::exception& e) const
{
    // Without a handler the error is dropped, and the caller sees only its empty result.
    if (onError)
        onError(title, juce::String(operation) + ": " + ExternalText::fromUTF8(e.what()));
}

juce::Result FileBrowserDatabase::writeFailure(const char* operation, const std::exception& e)
{
    return juce::Result::fail(juce::String(operation) + " failed: " + ExternalText::fromUTF8(e.what()));
}

//==============================================================================
std::optional<IREntry> FileBrowserDatabase::queryOneFileRow(const char* condition,
                                                            const juce::String& value) const
{
    try
    {
        // The condition becomes part of the SQL, so it must be fixed text with one ?1 placeholder;
        // the value from outside is bound, never joined in.
        auto statement = sqlppConnection.prepare("SELECT " + sqlpp_tables::fileRowColumns +
                                                 " FROM files WHERE " + condition);
        statement.bind(1, value);
        if (statement.step())
            return sqlpp_tables::readFilesRow(statement);
    }
    catch (const sqlpp::exception& e)
    {
        // A failed read and a missing row both return nullopt; only the call to onError tells them
        // apart.
        reportReadError("Could not read the IR library.", "queryOneFileRow", e);
    }
    return std::nullopt;
}

std::optional<IREntry> FileBrowserDatabase::queryByPathHash(const juce::String& pathHash) const
{
    // pathHash is UNIQUE in files, so there is at most one row to take.
    return queryOneFileRow("files.pathHash = ?1", pathHash);
}

std::optional<IREntry> FileBrowserDatabase::queryByPath(const juce::String& path) const
{
    // The path column has no collation of its own, so the comparison is exact: "/IR/a.wav" does
    // not find a row stored as "/ir/a.wav".
    return queryOneFileRow("files.path = ?1", path);
}
