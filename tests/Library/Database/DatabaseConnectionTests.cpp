/*
 * Checks how FileBrowserDatabase opens, stamps, refuses and reads an SQLite library file, working
 * mostly on real files under the fixture's folder. The helpers send raw SQL through the class's
 * own connection, so schema and trigger rules are tested without its write methods. Schema tests
 * come first, then read-only, refused, in-memory and brief opens, then ScopedTransaction and
 * prepared statements. Several tests close one connection, by ending a scope or calling reset,
 * before they open the file again. That order matters, because the next open must start from what
 * is on disk.
 */
#include "Library/Database/DatabaseRowHelpers.h"
#include "Library/Database/DatabaseTestSupport.h"
#include "Library/Database/LibraryRows.h"

#include <gmock/gmock.h>

#include <optional>

namespace DatabaseConnectionTestsFile
{
using namespace VARO::Test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
// Collects what the database logs while it is alive.
class LogCapture : public juce::Logger
{
public:
    // Takes over the process-wide logger. The destructor sets no logger rather than the one from
    // before, so two captures must not overlap: the end of either would stop the other from
    // receiving lines.
    LogCapture() { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }

    // One element for each message, in the order logged. Nothing guards it, so it suits logging
    // done on the test's own thread.
    juce::StringArray lines;

private:
    void logMessage(const juce::String& message) override { lines.add(message); }
};

juce::int64 singleInteger(FileBrowserDatabase& database, const std::string& sql)
{
    auto statement = database.sqlppConnection.prepare(sql);
    EXPECT_TRUE(statement.step()) << sql;
    return statement.int64At(0, -1);
}

// Writes one line per schema object as type, name and SQL. Sorting by type and name makes two
// dumps comparable as plain text, whatever order the objects were created in. COALESCE is needed
// because SQLite stores NULL as the SQL of the indexes it makes itself for UNIQUE constraints.
juce::String schemaDump(FileBrowserDatabase& database)
{
    juce::String dump;
    auto statement = database.sqlppConnection.prepare(
        "SELECT type, name, COALESCE(sql, '') FROM sqlite_master ORDER BY type, name");
    while (statement.step())
        dump << statement.textAt(0) << " " << statement.textAt(1) << " " << statement.textAt(2) << "\n";
    return dump;
}

// The indexed text of one files_fts row, copied out so that it outlives the statement it was read
// from.
struct FtsEntry
{
    juce::String name, creator, collection;
};

// Looks an entry up by the id of its files row, which is also its rowid in files_fts. An empty
// optional means that there is no entry at all, which the tests must tell apart from an entry
// whose creator is empty.
std::optional<FtsEntry> ftsEntry(FileBrowserDatabase& database, juce::int64 rowid)
{
    auto statement =
        database.sqlppConnection.prepare("SELECT name, creator, collection FROM files_fts WHERE rowid = ?1");
    statement.bind(1, rowid);
    if (!statement.step())
        return std::nullopt;
    return FtsEntry{statement.textAt(0), statement.textAt(1), statement.textAt(2)};
}

// Inserts a file row with raw SQL, so that these tests stand on the schema alone.
juce::int64 insertRow(FileBrowserDatabase& database, const juce::String& path,
                      const juce::String& contentHash = {})
{
    // The digest, name and parent folder come from makeFileEntry, so the row's path columns agree
    // with each other as they would in a stored library row.
    const auto entry = makeFileEntry(path, contentHash);
    auto statement = database.sqlppConnection.prepare(
        "INSERT INTO files (path, pathHash, name, parentDir, contentHash) VALUES (?1, ?2, ?3, ?4, ?5)");
    statement.bindAll(entry.path, entry.pathHash, entry.name, entry.parentDir, entry.contentHash);
    // Replaces the empty text bound just above with NULL. SQLite keeps the latest binding of a
    // parameter, so this has to come after bindAll and before run.
    if (contentHash.isEmpty())
        statement.bind(5, nullptr);
    statement.run();
    // SQLite keeps this value per connection, so it is read from the handle that ran the insert,
    // before another insert can replace it.
    return sqlite3_last_insert_rowid(database.getHandle());
}

// Adds an analysis without touching the files table. Full-text entries are refreshed by changes to
// files rows, so this call alone leaves existing entries as they were, and the full-text test
// depends on that.
void insertAnalysisRow(FileBrowserDatabase& database, const juce::String& contentHash,
                       const juce::String& creator, const juce::String& collection)
{
    database.sqlppConnection.execute(
        "INSERT INTO analysis (contentHash, creator, collection) VALUES (?1, ?2, ?3)", contentHash, creator,
        collection);
}

// Sets the modification time ageMs before now. A negative age gives a time in the future: -60000
// means one minute ahead. The ASSERT leaves only this helper on failure; the calling test goes on.
void backdate(const juce::File& entry, juce::int64 ageMs)
{
    ASSERT_TRUE(entry.setLastModificationTime(juce::Time(juce::Time::currentTimeMillis() - ageMs)));
}
} // namespace

//==============================================================================
class DatabaseSchemaTests : public DatabaseFixture
{
};

// The expected strings pair an object's type with its name in the way schemaDump writes them, so
// an object of the right name but the wrong type does not match.
TEST_F(DatabaseSchemaTests, FreshDatabaseHasEveryObjectAndVersionOne)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->isOpen());

    const auto dump = schemaDump(*database);
    for (const auto* object :
         {"table analysis", "table files", "table favourites", "table recently_used", "table files_fts",
          "index idx_files_parentDir", "index idx_files_normpath", "index idx_files_pathHash",
          "index idx_files_contentHash", "index idx_files_isDir", "trigger trg_files_ai",
          "trigger trg_files_ad", "trigger trg_files_au"})
        EXPECT_THAT(dump.toStdString(), HasSubstr(object));

    // SQLite reports 0 here for a file that was never stamped, so 1 shows that the open itself
    // wrote the version.
    EXPECT_EQ(singleInteger(*database, "PRAGMA user_version"), 1);
    EXPECT_TRUE(juce::File(databasePath()).existsAsFile());
}

// A row is stored before the reopens, so the counts at the end show that creating the schema again
// neither drops rows nor adds a second full-text entry for a file already indexed.
TEST_F(DatabaseSchemaTests, ReopeningChangesNothing)
{
    auto database = openDatabase();
    insertRow(*database, "/Lib/a.wav");
    const auto before = schemaDump(*database);

    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE(database->reopen(false).wasOk());
        EXPECT_EQ(schemaDump(*database), before);
    }
    EXPECT_EQ(singleInteger(*database, "SELECT COUNT(*) FROM files"), 1);
    EXPECT_EQ(singleInteger(*database, "SELECT COUNT(*) FROM files_fts"), 1);
}

// Stored versions below 1 are raised to 1, and higher ones are kept, so a file stamped 7 still
// says 7 after this code has opened it, while -3 becomes 1. All cases share one file; each
// overwrites the stamp that the case before it left.
TEST_F(DatabaseSchemaTests, VersionStampRules)
{
    struct Case
    {
        int stored;
        int expected;
    };
    for (const auto& c : {Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{2, 2}, Case{7, 7}})
    {
        {
            // The inner scope closes this connection, so the open below is a new one that finds
            // the stored version on disk.
            auto database = openDatabase();
            ASSERT_TRUE(database->exec("PRAGMA user_version = " + juce::String(c.stored)).wasOk());
        }
        auto database = openDatabase();
        ASSERT_TRUE(database->isOpen()) << c.stored;
        EXPECT_EQ(singleInteger(*database, "PRAGMA user_version"), c.expected) << c.stored;
    }
}

// A full-text entry is a snapshot, taken when its files row is inserted or updated, of the creator
// and collection that the analysis table holds for that digest at that moment. Storing an analysis
// before writing the digest to the files row therefore gives a complete entry; the reverse order
// leaves it blank until the row is next updated.
TEST_F(DatabaseSchemaTests, FullTextEntriesFollowTheFilesRows)
{
    auto database = openDatabase();
    insertAnalysisRow(*database, "hash-known", "Amp Lab", "Vintage 4x12");

    // Inserted after its analysis: indexed with creator and collection.
    const auto known = insertRow(*database, "/Lib/known.wav", "hash-known");
    auto entry = ftsEntry(*database, known);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, "known.wav");
    EXPECT_EQ(entry->creator, "Amp Lab");
    EXPECT_EQ(entry->collection, "Vintage 4x12");

    // Inserted before its analysis: empty until the files row changes, whatever column changes.
    const auto early = insertRow(*database, "/Lib/early.wav", "hash-late");
    insertAnalysisRow(*database, "hash-late", "Late Maker", "Late Pack");
    EXPECT_EQ(ftsEntry(*database, early)->creator, "");
    database->sqlppConnection.execute("UPDATE files SET fileSize = 99 WHERE id = ?1", early);
    EXPECT_EQ(ftsEntry(*database, early)->creator, "Late Maker");
    EXPECT_EQ(ftsEntry(*database, early)->collection, "Late Pack");

    // Deleting an analysis leaves the entries alone; deleting a files row removes its entry.
    database->sqlppConnection.execute("DELETE FROM analysis WHERE contentHash = 'hash-known'");
    EXPECT_EQ(ftsEntry(*database, known)->creator, "Amp Lab");
    database->sqlppConnection.execute("DELETE FROM files WHERE id = ?1", known);
    EXPECT_FALSE(ftsEntry(*database, known).has_value());
    // The entry left over belongs to early.wav.
    EXPECT_EQ(singleInteger(*database, "SELECT COUNT(*) FROM files_fts"), 1);
}

TEST_F(DatabaseSchemaTests, PathAndPathDigestAreUnique)
{
    auto database = openDatabase();
    insertRow(*database, "/Lib/a.wav");

    // The same path again, and another path under the same digest.
    EXPECT_THROW(insertRow(*database, "/Lib/a.wav"), sqlpp::exception);
    // The path is new here, so only the digest can clash. This shows that pathHash carries a
    // unique constraint of its own and does not lean on the one for path.
    EXPECT_THROW(
        database->sqlppConnection.execute("INSERT INTO files (path, pathHash) VALUES ('/Lib/b.wav', ?1)",
                                          ContentHash::hashPath("/Lib/a.wav")),
        sqlpp::exception);
    // SQLite undoes a statement that breaks a constraint, so neither refused insert leaves a row
    // behind.
    EXPECT_EQ(singleInteger(*database, "SELECT COUNT(*) FROM files"), 1);
}

//==============================================================================
class DatabaseConnectionTests : public DatabaseFixture
{
};

// Two connections to one file are open at once. The insert runs outside a transaction and so
// commits by itself, which lets the reader find the row without being reopened.
TEST_F(DatabaseConnectionTests, ReaderSeesCommittedRowsAndCannotWrite)
{
    // The writer has to be opened first, since a read-only open does not create the file.
    auto writer = openDatabase(false);
    auto reader = openDatabase(true);
    ASSERT_TRUE(reader->isOpen());
    EXPECT_TRUE(reader->isReadOnly());

    insertRow(*writer, "/Lib/a.wav");
    const auto found = reader->queryByPath("/Lib/a.wav");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->pathHash, ContentHash::hashPath("/Lib/a.wav"));

    // The same refusal arrives in two forms: exec returns a failed result that carries SQLite's
    // text, while a statement run through sqlppConnection throws. Callers have to handle the form
    // that belongs to the route they use.
    const auto raw = reader->exec("DELETE FROM files");
    EXPECT_TRUE(raw.failed());
    EXPECT_THAT(raw.getErrorMessage().toStdString(), StartsWith("exec failed: "));
    EXPECT_THAT(raw.getErrorMessage().toStdString(), HasSubstr("readonly"));
    EXPECT_THROW(insertRow(*reader, "/Lib/b.wav"), sqlpp::exception);
    EXPECT_TRUE(reader->queryByPath("/Lib/a.wav").has_value());
}

// A read-only open makes the missing parent folders but not the database file, and so fails. The
// object stays usable: it remembers its path, and reopen(false) then creates the file with its
// schema.
TEST_F(DatabaseConnectionTests, ReadOnlyOpenOfMissingFileFailsUntilReopenedForWriting)
{
    const juce::File nested = folder.getChildFile("deeper/still/.ir_browser.db");
    FileBrowserDatabase database(nested.getFullPathName(), true);

    EXPECT_FALSE(database.isOpen());
    EXPECT_TRUE(nested.getParentDirectory().isDirectory());
    EXPECT_FALSE(nested.exists());
    // The constructor cannot return a result, so the same open is repeated here to read the error
    // message.
    EXPECT_THAT(database.open(nested.getFullPathName(), true).getErrorMessage().toStdString(),
                StartsWith("Failed to open database: "));

    ASSERT_TRUE(database.reopen(false).wasOk());
    EXPECT_TRUE(nested.existsAsFile());
    EXPECT_EQ(singleInteger(database, "PRAGMA user_version"), 1);

    ASSERT_TRUE(database.reopen(true).wasOk());
    EXPECT_TRUE(database.isReadOnly());
}

// The step that fails depends on the mode. An open for writing reaches the schema step first, so
// garbage fails there. A read-only open has no schema step, and the first thing to fail is
// preparing the full-text search statement.
TEST_F(DatabaseConnectionTests, FilesThatAreNotLibrariesAreRefused)
{
    struct Case
    {
        const char* what;
        bool readOnly;
        // The start of the message, which names the opening step that failed; SQLite's own text
        // follows and is not compared.
        const char* expectedStart;
        bool damaged; // the file itself is damaged, not merely another kind of database
    };
    const Case cases[] = {
        {"garbage", false, "Schema creation failed: ", true},
        {"garbage", true, "prepare searchFTS: ", true},
        {"no full-text table", true, "prepare searchFTS: ", false},
    };

    for (const auto& c : cases)
    {
        // Both garbage cases share the file garbage.db, which is written afresh each time.
        const auto file = folder.getChildFile(juce::String(c.what).replaceCharacter(' ', '_') + ".db");
        if (juce::String(c.what) == "garbage")
        {
            // 400 copies of 15 characters make 6000 bytes, well past SQLite's 100-byte file
            // header, so the content is rejected for being wrong and not for being too short.
            ASSERT_TRUE(file.replaceWithText(juce::String::repeatedString("not a database ", 400)));
        }
        else
        {
            // Made through the plain SQLite API, because opening the file for writing with
            // FileBrowserDatabase would run the schema step on it. The result is a sound database
            // that merely has no files_fts, hence damaged is false.
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(file.getFullPathName().toRawUTF8(), &raw), SQLITE_OK);
            sqlite3_exec(raw, "CREATE TABLE files (id INTEGER)", nullptr, nullptr, nullptr);
            sqlite3_close(raw);
        }

        FileBrowserDatabase database(file.getFullPathName(), c.readOnly);
        EXPECT_FALSE(database.isOpen()) << c.what;
        const auto result = database.open(file.getFullPathName(), c.readOnly);
        EXPECT_THAT(result.getErrorMessage().toStdString(), StartsWith(c.expectedStart)) << c.what;
        EXPECT_EQ(database.wasFoundDamaged(), c.damaged) << c.what;
        // A refused open leaves no half-open connection behind, and lookups on such an object give
        // an empty answer.
        EXPECT_EQ(database.sqlppConnection.handle, nullptr);
        EXPECT_FALSE(database.queryByPathHash("x").has_value());
    }
}

// An in-memory database exists only as long as its connection, so closing it to reopen would lose
// every row. The refusal has to come before anything is closed, which the row still being found
// afterwards confirms.
TEST_F(DatabaseConnectionTests, InMemoryDatabaseCannotBeReopened)
{
    FileBrowserDatabase database(FileBrowserDatabase::inMemoryPath, false);
    ASSERT_TRUE(database.isOpen());
    // The special name must reach SQLite as it is. Treated as a relative path, it would leave a
    // file of that name in the working directory.
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile(":memory:").exists());
    insertRow(database, "/Lib/a.wav");

    const auto result = database.reopen(true);
    EXPECT_EQ(result.getErrorMessage(), "Cannot reopen an in-memory database");
    EXPECT_TRUE(database.queryByPath("/Lib/a.wav").has_value());

    FileBrowserDatabase pathless({}, false);
    EXPECT_EQ(pathless.reopen(false).getErrorMessage(), "Cannot reopen an in-memory database");
}

// Whatever sits at the lock path goes, be it a folder with content, a plain file or a link, and
// its age plays no part. Two things must survive: the database beside it and the folder that a
// link points to.
TEST_F(DatabaseConnectionTests, LockEntriesOfEarlierVersionsAreRemovedWhateverTheirAge)
{
    const juce::File outside = folder.getChildFile("outside");
    ASSERT_TRUE(outside.getChildFile("keep.txt").create().wasOk());

    struct Case
    {
        const char* name;
        juce::int64 ageMs;
        enum
        {
            folderWithFiles,
            plainFile,
            linkToFolder
        } shape;
    };
    const Case cases[] = {
        {"fresh folder", 0, Case::folderWithFiles},
        {"old folder", 90000, Case::folderWithFiles},
        {"file", 1000, Case::plainFile},
        {"from the future", -60000, Case::folderWithFiles},
        {"link to a folder elsewhere", 0, Case::linkToFolder},
    };

    for (const auto& c : cases)
    {
        {
            // Opened and closed at once, just so that the database file exists and its survival
            // can be checked below.
            auto created = openDatabase();
        }
        const juce::File lock(databasePath() + FileBrowserDatabase::lockSuffix);
        // Creating a nested file also creates the folders above it, so the removal has to work on
        // a folder that is not empty.
        if (c.shape == Case::folderWithFiles)
            ASSERT_TRUE(lock.getChildFile("inner/owner").create().wasOk());
        else if (c.shape == Case::plainFile)
            ASSERT_TRUE(lock.replaceWithText("pid"));
        else
            ASSERT_TRUE(outside.createSymbolicLink(lock, true));
        // The link is not dated, so the age given in its case has no effect.
        if (c.shape != Case::linkToFolder)
            backdate(lock, c.ageMs);

        // Started after the setup, so that lines logged while the database was opened are not
        // collected.
        LogCapture capture;
        FileBrowserDatabase::removeLegacyLockEntry(databasePath());

        // exists() follows a link to its target, so a link left behind without a target would go
        // unnoticed if isSymbolicLink were not asked as well.
        EXPECT_FALSE(lock.exists() || lock.isSymbolicLink()) << c.name;
        EXPECT_THAT(capture.lines.joinIntoString("\n").toStdString(),
                    HasSubstr("[FileBrowserDatabase] Removing the lock entry of an earlier version: " +
                              lock.getFullPathName().toStdString()))
            << c.name;
        EXPECT_TRUE(outside.getChildFile("keep.txt").existsAsFile()) << c.name;
        EXPECT_TRUE(juce::File(databasePath()).existsAsFile()) << c.name;
    }

    // The last case has just removed its entry, so there is nothing at the lock path now, and the
    // call must neither fail nor log.
    LogCapture quiet;
    FileBrowserDatabase::removeLegacyLockEntry(databasePath());
    EXPECT_TRUE(quiet.lines.isEmpty());
}

// Opening the database clears the old lock entry itself, without a separate call to
// removeLegacyLockEntry.
TEST_F(DatabaseConnectionTests, OpenWritesAtOnceBesideALockEntryOfAnEarlierVersion)
{
    {
        auto created = openDatabase();
    }
    const juce::File lock(databasePath() + FileBrowserDatabase::lockSuffix);
    ASSERT_TRUE(lock.createDirectory().wasOk());

    auto database = openDatabase();
    ASSERT_TRUE(database->isOpen());
    EXPECT_FALSE(lock.exists());
    // With a wait of 0, a write that met a lock would fail at once, so the success below shows
    // that nothing holds the database.
    sqlite3_busy_timeout(database->getHandle(), 0);
    EXPECT_TRUE(database->exec("INSERT INTO favourites VALUES ('a', 'b')").wasOk());
    EXPECT_FALSE(lock.exists());
}

// The journal mode is stored in the file, while synchronous and busy_timeout belong to a
// connection. That is why the wait is checked again on the reader, which has to set it for itself.
TEST_F(DatabaseConnectionTests, LibraryRunsWithWriteAheadLogging)
{
    auto writer = openDatabase();
    ASSERT_TRUE(writer->isOpen());
    EXPECT_THAT(queryTexts(*writer, "PRAGMA journal_mode"), ElementsAre("wal"));
    EXPECT_EQ(singleInteger(*writer, "PRAGMA synchronous"), 1); // NORMAL
    EXPECT_EQ(singleInteger(*writer, "PRAGMA busy_timeout"), FileBrowserDatabase::busyTimeoutMs);

    auto reader = openDatabase(true);
    ASSERT_TRUE(reader->isOpen());
    EXPECT_THAT(queryTexts(*reader, "PRAGMA journal_mode"), ElementsAre("wal"));
    EXPECT_EQ(singleInteger(*reader, "PRAGMA busy_timeout"), FileBrowserDatabase::busyTimeoutMs);

    // A database that an earlier build left with a rollback journal is switched on the next open.
    writer.reset();
    reader.reset();
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(databasePath().toRawUTF8(), &raw), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    auto upgraded = openDatabase();
    EXPECT_THAT(queryTexts(*upgraded, "PRAGMA journal_mode"), ElementsAre("wal"));

    // A reader sees the last commit while a writer holds its transaction open, without waiting.
    insertRow(*upgraded, "/Lib/committed.wav");
    auto follower = openDatabase(true);
    // Without a wait, a reader blocked by the writer would fail here and not merely answer late.
    sqlite3_busy_timeout(follower->getHandle(), 0);
    // BEGIN IMMEDIATE takes the write lock straight away, before the first insert, so the
    // follower's reads below run against a writer that really holds it.
    ASSERT_TRUE(upgraded->exec("BEGIN IMMEDIATE").wasOk());
    insertRow(*upgraded, "/Lib/pending.wav");
    EXPECT_TRUE(follower->queryByPath("/Lib/committed.wav").has_value());
    EXPECT_FALSE(follower->queryByPath("/Lib/pending.wav").has_value());
    EXPECT_EQ(follower->getFileCount(), 1);
    ASSERT_TRUE(upgraded->exec("COMMIT").wasOk());
    // Each lookup is a read of its own and sees the newest commit when it starts, so the follower
    // needs no reopening after COMMIT.
    EXPECT_TRUE(follower->queryByPath("/Lib/pending.wav").has_value());
    EXPECT_TRUE(errors.empty());
}

// openBriefWriter gives a writable connection with a shorter wait that expects a finished library.
// It neither creates the file nor adds to its schema, so a library has to have been opened fully
// for writing before.
TEST_F(DatabaseConnectionTests, BriefWriterSkipsTheSchemaStepAndWaitsBriefly)
{
    // Nothing to write to: a missing file is not created, and a file without the library's
    // tables is refused rather than given a schema.
    const auto missing = folder.getChildFile("missing.db");
    EXPECT_FALSE(FileBrowserDatabase::openBriefWriter(missing.getFullPathName())->isOpen());
    EXPECT_FALSE(missing.exists());

    const auto foreign = folder.getChildFile("foreign.db");
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(foreign.getFullPathName().toRawUTF8(), &raw), SQLITE_OK);
        sqlite3_exec(raw, "CREATE TABLE other (id INTEGER)", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    auto refused = FileBrowserDatabase::openBriefWriter(foreign.getFullPathName());
    EXPECT_FALSE(refused->isOpen());
    // The object does not say why it was refused, so the file is opened once more, read-only, to
    // see which step fails on it.
    EXPECT_THAT(refused->open(foreign.getFullPathName(), true).getErrorMessage().toStdString(),
                StartsWith("prepare searchFTS: "));

    {
        // A full open builds the library, then one index is dropped as a marker: whether it is
        // back tells if a later open ran the schema step.
        auto leader = openDatabase();
        ASSERT_TRUE(leader->exec("DROP INDEX idx_files_isDir").wasOk());
    }
    auto brief = FileBrowserDatabase::openBriefWriter(databasePath());
    ASSERT_TRUE(brief->isOpen());
    EXPECT_FALSE(brief->isReadOnly());
    EXPECT_EQ(brief->getPath(), databasePath());
    EXPECT_EQ(singleInteger(*brief, "PRAGMA busy_timeout"), FileBrowserDatabase::briefBusyTimeoutMs);
    // 0 means that the brief open left the schema as it found it. The missing index does not stop
    // the two writes that follow.
    EXPECT_EQ(singleInteger(*brief, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_files_isDir'"), 0);
    EXPECT_TRUE(brief->addFavourite("d", "a.wav").wasOk());
    EXPECT_TRUE(brief->recordRecentlyUsed("d", "a.wav").wasOk());

    // A full read-write open puts back what is missing.
    ASSERT_TRUE(brief->reopen(false).wasOk());
    EXPECT_EQ(singleInteger(*brief, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_files_isDir'"), 1);
    // The wait changes along with the kind of open: after reopen(false) the object is an ordinary
    // writer and no longer a brief one.
    EXPECT_EQ(singleInteger(*brief, "PRAGMA busy_timeout"), FileBrowserDatabase::busyTimeoutMs);
}

//==============================================================================
class DatabaseTransactionTests : public DatabaseFixture
{
};

// The first scope ends without commit, so the destructor rolls its insert back. The second
// commits, and its destructor must then leave the row alone.
TEST_F(DatabaseTransactionTests, UncommittedWorkIsRolledBack)
{
    auto database = openDatabase();
    {
        ScopedTransaction transaction(database->getHandle());
        insertRow(*database, "/Lib/gone.wav");
    }
    {
        ScopedTransaction transaction(database->getHandle());
        insertRow(*database, "/Lib/kept.wav");
        EXPECT_TRUE(transaction.commit().wasOk());
    }
    EXPECT_FALSE(database->queryByPath("/Lib/gone.wav").has_value());
    EXPECT_TRUE(database->queryByPath("/Lib/kept.wav").has_value());
}

// SQLite does not nest BEGIN, so the inner object never owns a transaction. It keeps the error and
// hands it out from commit. Its destructor must do nothing: both objects share one handle, and a
// rollback there would discard outer.wav and make the outer commit fail.
TEST_F(DatabaseTransactionTests, FailedBeginNeverRollsBackSomeoneElsesTransaction)
{
    auto database = openDatabase();
    ScopedTransaction outer(database->getHandle());
    insertRow(*database, "/Lib/outer.wav");
    {
        ScopedTransaction inner(database->getHandle());
        EXPECT_THAT(inner.commit().getErrorMessage().toStdString(), StartsWith("BEGIN TRANSACTION failed: "));
    }
    ASSERT_TRUE(outer.commit().wasOk());
    EXPECT_TRUE(database->queryByPath("/Lib/outer.wav").has_value());

    // A null handle is accepted by the constructor and, like a failed BEGIN, is reported by
    // commit.
    ScopedTransaction detached(nullptr);
    EXPECT_EQ(detached.commit().getErrorMessage(), "ScopedTransaction: database handle is null");
}

//==============================================================================
class DatabaseStatementTests : public DatabaseFixture
{
};

// SQLite compiles only the first statement of a text and hands back the rest. The connection
// refuses a text whose rest holds more than white space, so a second statement is not silently
// skipped.
TEST_F(DatabaseStatementTests, PreparingReportsSQLiteAndRefusesSecondStatements)
{
    auto database = openDatabase();

    try
    {
        database->sqlppConnection.prepare("SELECT id FROM nowhere");
        // Reached only if prepare returned normally; the try block is there because the message
        // itself is examined.
        FAIL() << "no exception";
    }
    catch (const sqlpp::exception& e)
    {
        EXPECT_THAT(e.what(),
                    StartsWith("Sqlite3 error: Could not prepare statement: no such table: nowhere"));
        EXPECT_THAT(e.what(), HasSubstr(">>SELECT id FROM nowhere<<"));
    }

    EXPECT_THROW(database->sqlppConnection.prepare("SELECT 1; DELETE FROM files"), sqlpp::exception);
    EXPECT_NO_THROW(database->sqlppConnection.prepare("SELECT 1  \n\t "));

    // A connection without an open database throws like any other failure to prepare.
    sqlpp_wrapper::SqlppConnection closed;
    EXPECT_THROW(closed.prepare("SELECT 1"), sqlpp::exception);
}

TEST_F(DatabaseStatementTests, RowsReadWithTheirNullDefaults)
{
    auto database = openDatabase();

    // readJoinedRow takes its values by position, so this row of NULLs has to be as wide as the
    // real joined row and must grow with it.
    auto nulls = database->sqlppConnection.prepare(
        "SELECT NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
        "NULL, NULL, NULL, NULL, NULL, NULL");
    ASSERT_TRUE(nulls.step());
    const auto entry = sqlpp_tables::readJoinedRow(nulls);
    EXPECT_EQ(entry.id, 0);
    EXPECT_FALSE(entry.isDir);
    // The one flag that reads NULL as true: a row without a verdict counts as a valid IR.
    EXPECT_TRUE(entry.isValidIR);
    EXPECT_TRUE(entry.name.isEmpty() && entry.normalizedPath.isEmpty() && entry.creator.isEmpty());
    EXPECT_EQ(entry.sampleRate, 0.0);
    EXPECT_EQ(entry.bitDepth, 0);
    EXPECT_EQ(entry.loadedSlot, "-1");

    // A joined row without an analysis, and one whose stored bit depth exceeds 32 bits.
    insertRow(*database, "/Lib/none.wav", "no-analysis");
    insertRow(*database, "/Lib/wide.wav", "wide");
    // The stored depth is 4294967320, which is 2 to the power 32 plus 24. Keeping the low 32 bits
    // gives the 24 expected below. The shift is done in int64 because it would overflow an int.
    database->sqlppConnection.execute("INSERT INTO analysis (contentHash, sampleRate, bitDepth, numChannels, "
                                      "infoUrl) VALUES (?1, ?2, ?3, ?4, ?5)",
                                      "wide", 48000.0, (juce::int64{1} << 32) + 24, 2,
                                      "https://example.com/ir");

    // Ordering by path puts none.wav before wide.wav. The join must keep a file whose digest has
    // no analysis, and its analysis columns then read as defaults.
    auto joined = database->sqlppConnection.prepare("SELECT " + sqlpp_tables::joinedRowColumns + " FROM " +
                                                    sqlpp_tables::joinedTables + " ORDER BY files.path");
    ASSERT_TRUE(joined.step());
    const auto none = sqlpp_tables::readJoinedRow(joined);
    EXPECT_EQ(none.path, "/Lib/none.wav");
    EXPECT_EQ(none.contentHash, "no-analysis");
    EXPECT_TRUE(none.creator.isEmpty() && none.collection.isEmpty() && none.infoUrl.isEmpty());
    EXPECT_EQ(none.numChannels, 0);

    ASSERT_TRUE(joined.step());
    const auto wide = sqlpp_tables::readJoinedRow(joined);
    EXPECT_EQ(wide.bitDepth, 24);
    EXPECT_EQ(wide.sampleRate, 48000.0);
    EXPECT_EQ(wide.numChannels, 2);
    EXPECT_EQ(wide.infoUrl, "https://example.com/ir");
    EXPECT_FALSE(joined.step());
}

// The name holds an apostrophe and both LIKE wildcards, so a lookup that pasted the path into its
// SQL or matched by pattern would go wrong.
TEST_F(DatabaseStatementTests, LookupsByPathAndDigestMatchLiterally)
{
    auto database = openDatabase();
    const juce::String tricky = "/Lib/O'Brien 100% _mix_/it's.wav";
    insertRow(*database, tricky);
    // Used as a LIKE pattern, the tricky path would match this one too: the percent sign takes the
    // first X and the last underscore takes the second.
    insertRow(*database, "/Lib/O'Brien 100X _mixX/it's.wav");

    const auto byPath = database->queryByPath(tricky);
    ASSERT_TRUE(byPath.has_value());
    EXPECT_EQ(byPath->name, "it's.wav");
    EXPECT_EQ(byPath->parentDir, "/Lib/O'Brien 100% _mix_");

    const auto byHash = database->queryByPathHash(ContentHash::hashPath(tricky));
    ASSERT_TRUE(byHash.has_value());
    EXPECT_EQ(byHash->id, byPath->id);

    // The reverse check: wildcards in the searched path must not find the stored row. The last
    // lookup differs only in case, which equality tells apart and LIKE would not.
    EXPECT_FALSE(database->queryByPath("/Lib/O'Brien 100_ %mix%/it's.wav").has_value());
    EXPECT_FALSE(database->queryByPathHash(ContentHash::hashPath("/Lib/missing.wav")).has_value());
    EXPECT_FALSE(database->queryByPath("/lib/o'brien 100% _mix_/it's.wav").has_value());
}
} // namespace DatabaseConnectionTestsFile
