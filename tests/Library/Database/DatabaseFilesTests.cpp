/*
 * Checks how an IR library database stores rows and reads them back, by running
 * FileBrowserDatabase against real SQLite data. The first group writes entries singly and in
 * batches, then looks at the result through the query methods and through raw SQL, so that NULL,
 * empty text and the full-text table can be told apart. The second group fills one library in
 * SetUp with folders whose names are easy to confuse, and each query must separate them. Reported
 * failures gather in the fixture's errors list, which a test clears before it provokes a fresh
 * set. Expected lists depend on one another's data: a path added in SetUp changes the lists,
 * counts and totals further down.
 */
#include "Library/Database/DatabaseTestSupport.h"

#include <algorithm>
#include <functional>

namespace VARO::Test::DatabaseFilesTestsFile
{
namespace
{
// Keeps the order of the entries, so comparing the result with a literal list checks the sorting
// of a query as well as its content.
std::vector<juce::String> namesOf(const std::vector<IREntry>& entries)
{
    std::vector<juce::String> names;
    for (const auto& entry : entries)
        names.push_back(entry.name);
    return names;
}

// Drops the order in which the entries came, for queries whose order is not part of the check. The
// sort is case-sensitive, so "/Lib/IRs/Zeta" comes before "/Lib/IRs/alpha.wav", and expected lists
// must be written in that order.
std::vector<juce::String> sortedPathsOf(const std::vector<IREntry>& entries)
{
    std::vector<juce::String> paths;
    for (const auto& entry : entries)
        paths.push_back(entry.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// One value of a files row, read with raw SQL: "NULL" for NULL, the text otherwise.
juce::String storedColumn(FileBrowserDatabase& database, const juce::String& pathHash,
                          const std::string& column)
{
    // A column name cannot be a bound parameter in SQL, so it is joined into the text, while the
    // digest is bound. The IS NULL flag comes first because reading a NULL as text would look the
    // same as reading an empty string.
    auto statement = database.sqlppConnection.prepare("SELECT " + column + " IS NULL, " + column +
                                                      " FROM files WHERE pathHash = ?1");
    // Parameters count from 1, but the result columns read below count from 0.
    statement.bind(1, pathHash);
    // A separate marker keeps a missing row from passing as an empty or NULL column.
    if (!statement.step())
        return "<no row>";
    return statement.int64At(0) != 0 ? juce::String("NULL") : statement.textAt(1);
}

// A COUNT(*) query gives one row even for an empty table, so 0 means no rows, while -1 means the
// statement gave no result and can never match an expected count.
juce::int64 countRows(FileBrowserDatabase& database, const std::string& sql)
{
    auto statement = database.sqlppConnection.prepare(sql);
    return statement.step() ? statement.int64At(0) : -1;
}
} // namespace

//==============================================================================
class DatabaseUpsertTests : public DatabaseFixture
{
};

// Writes one path twice and compares the row before and after. The quote in the folder name also
// shows that paths reach the SQL without breaking it.
TEST_F(DatabaseUpsertTests, UpsertOfTheSamePathUpdatesInPlaceKeepingIdAndReplacingEveryColumn)
{
    auto database = openDatabase();

    auto first = makeFileEntry("/Lib/Rock 'n' Roll/Old Name.wav", "content-1");
    first.normalizedPath = "Rock 'n' Roll/Old Name.wav";
    first.detectedSampleRate = "48k";
    first.detectedBitDepth = "24bit";
    database->insertFile(first);
    // The id is taken before the second write, since a delete followed by an insert could leave
    // the same single row under another id. The assertion guards the later use of stored.
    const auto stored = database->queryByPathHash(first.pathHash);
    ASSERT_TRUE(stored.has_value());

    // Everything changes but the path and its digest; the empty texts must overwrite, not keep.
    auto second = first;
    second.name = "New Name.wav";
    second.contentHash = {};
    second.isValidIR = false;
    second.lastModified = 42;
    second.fileSize = 7;
    second.normalizedPath = {};
    second.detectedSampleRate = {};
    second.detectedBitDepth = {};
    database->insertFile(second);

    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(database->getFileCount(), 1);
    const auto updated = database->queryByPathHash(first.pathHash);
    ASSERT_TRUE(updated.has_value());
    // The same id shows that the row was updated rather than replaced, so whatever refers to it by
    // id still holds.
    EXPECT_EQ(updated->id, stored->id);
    EXPECT_EQ(updated->path, "/Lib/Rock 'n' Roll/Old Name.wav");
    EXPECT_EQ(updated->name, "New Name.wav");
    EXPECT_EQ(updated->parentDir, "/Lib/Rock 'n' Roll");
    EXPECT_FALSE(updated->isValidIR);
    EXPECT_EQ(updated->lastModified, 42);
    EXPECT_EQ(updated->fileSize, 7);

    // A missing digest is NULL (the enrichment queue looks for NULL); other texts are '' not NULL.
    EXPECT_EQ(storedColumn(*database, first.pathHash, "contentHash"), "NULL");
    for (const auto* column : {"normalizedPath", "detectedSampleRate", "detectedBitDepth"})
        EXPECT_EQ(storedColumn(*database, first.pathHash, column), "") << column;

    // The full-text entry follows the row: one entry, under the same id, with the new name.
    EXPECT_EQ(countRows(*database, "SELECT COUNT(*) FROM files_fts"), 1);
    auto fts = database->sqlppConnection.prepare("SELECT rowid, name FROM files_fts");
    // The count above has established that there is a single entry, so the first row is the one to
    // check and no ordering is needed.
    ASSERT_TRUE(fts.step());
    EXPECT_EQ(fts.int64At(0), stored->id);
    EXPECT_EQ(fts.textAt(1), "New Name.wav");
}

// Reads the columns back as stored instead of through IREntry, where a NULL digest and an empty
// one could look alike.
TEST_F(DatabaseUpsertTests, EntriesWithEmptyContentFieldsStoreNullDigestAndEmptyTexts)
{
    auto database = openDatabase();
    const auto folder = makeFolderEntry("/Lib/Cabs");
    auto file = makeFileEntry("/Lib/Cabs/a.wav", "digest");
    ASSERT_TRUE(database->insertFiles({folder, file}).wasOk());

    struct Expected
    {
        juce::String pathHash;
        const char* column;
        juce::String value;
    };
    // Numbers are compared as text because storedColumn returns text for each column: a true flag
    // reads as "1" and a size of 4096 as "4096". The folder row shows what is stored for a folder
    // that has no digest, size or time.
    const Expected cases[] = {
        {folder.pathHash, "isDir", "1"},
        {folder.pathHash, "contentHash", "NULL"},
        {folder.pathHash, "isValidIR", "1"},
        {folder.pathHash, "lastModified", "0"},
        {folder.pathHash, "fileSize", "0"},
        {folder.pathHash, "normalizedPath", ""},
        {folder.pathHash, "detectedSampleRate", ""},
        {folder.pathHash, "detectedBitDepth", ""},
        {file.pathHash, "isDir", "0"},
        {file.pathHash, "contentHash", "digest"},
        {file.pathHash, "lastModified", juce::String(file.lastModified)},
        {file.pathHash, "fileSize", "4096"},
        {file.pathHash, "normalizedPath", "a.wav"},
    };
    for (const auto& expected : cases)
        EXPECT_EQ(storedColumn(*database, expected.pathHash, expected.column), expected.value)
            << expected.column << " of " << expected.pathHash;

    // A later upsert without a digest turns the stored digest into NULL.
    file.contentHash = {};
    database->insertFile(file);
    EXPECT_EQ(storedColumn(*database, file.pathHash, "contentHash"), "NULL");
}

// Counts commits rather than measuring time: one commit for 10000 rows proves that the batch
// shares a transaction.
TEST_F(DatabaseUpsertTests, BatchStoresTenThousandRowsInOneTransaction)
{
    auto database = openDatabase();

    std::vector<IREntry> entries;
    // The remainder spreads the files over 100 folders with 100 files each; for example, i = 1234
    // gives "/Lib/Batch/34/IR 1234.wav". The running number keeps each path unique.
    for (int i = 0; i < 10000; ++i)
        entries.push_back(
            makeFileEntry("/Lib/Batch/" + juce::String(i % 100) + "/IR " + juce::String(i) + ".wav"));

    int commits = 0;
    // SQLite calls the hook just before a commit. It takes a plain function pointer, so the lambda
    // captures nothing and reaches the counter through the pointer argument.
    sqlite3_commit_hook(
        database->getHandle(),
        [](void* counter)
        {
            ++*static_cast<int*>(counter);
            // A nonzero value would make SQLite turn the commit into a rollback.
            return 0;
        },
        &commits);

    const auto result = database->insertFiles(entries);
    // Taken off before anything else is written, so that later transactions do not count, and
    // because the database object outlives the local counter the hook points to.
    sqlite3_commit_hook(database->getHandle(), nullptr, nullptr);

    EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(database->getFileCount(), 10000);
    EXPECT_EQ(countRows(*database, "SELECT COUNT(*) FROM files_fts"), 10000);
    EXPECT_TRUE(errors.empty());

    // The same batch again updates every row in place.
    const auto firstId = database->queryByPathHash(entries.front().pathHash)->id;
    EXPECT_TRUE(database->insertFiles(entries).wasOk());
    EXPECT_EQ(database->getFileCount(), 10000);
    EXPECT_EQ(database->queryByPathHash(entries.front().pathHash)->id, firstId);

    // An empty batch counts as success, so callers need not test for it first.
    EXPECT_TRUE(database->insertFiles({}).wasOk());
}

// Covers the same refused row twice: alone, where the report is the only sign of failure, and
// within a batch, where the result sums up the failures as well.
TEST_F(DatabaseUpsertTests, AFailingRowIsReportedAndCountedWhileTheOthersAreStored)
{
    auto database = openDatabase();
    const auto original = makeFileEntry("/Lib/a.wav");
    database->insertFile(original);

    // The same path under another digest: a second row for one path is refused (UNIQUE path).
    auto clash = original;
    // With a new digest the row does not match the stored one as an update, so it is tried as an
    // insert and meets the unique path instead.
    clash.pathHash = ContentHash::hashPath("/elsewhere/a.wav");
    clash.name = "clash.wav";

    database->insertFile(clash);
    // Fatal on purpose, because the next lines index into the list.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith("Unable to update the IR library database. | insertFile: "))
        << errors[0];
    EXPECT_TRUE(errors[0].contains("UNIQUE constraint failed: files.path")) << errors[0];
    // The name is still "a.wav" and not "clash.wav", so the refused write left the existing row
    // untouched.
    EXPECT_EQ(database->queryByPathHash(original.pathHash)->name, "a.wav");
    EXPECT_FALSE(database->queryByPathHash(clash.pathHash).has_value());

    // Removes the report of the single insert, so that the count after the batch covers the batch
    // alone.
    errors.clear();
    // Good rows stand before, between and after the clashing ones, which shows that a failure
    // neither undoes earlier rows nor stops later ones.
    const std::vector<IREntry> batch{makeFileEntry("/Lib/b.wav"), clash, makeFileEntry("/Lib/c.wav"), clash,
                                     makeFileEntry("/Lib/d.wav")};
    const auto result = database->insertFiles(batch);

    EXPECT_TRUE(result.failed());
    EXPECT_TRUE(result.getErrorMessage().startsWith("insertFiles: 2 of 5 rows failed"))
        << result.getErrorMessage();
    EXPECT_TRUE(result.getErrorMessage().contains("UNIQUE constraint failed: files.path"));
    // One report for each of the two clashing rows; the summary with the totals is in the returned
    // result.
    EXPECT_EQ(errors.size(), 2u);
    // The original row plus b, c and d make 4. The full-text table must agree, so a refused row
    // leaves no entry there either.
    EXPECT_EQ(database->getFileCount(), 4);
    EXPECT_EQ(countRows(*database, "SELECT COUNT(*) FROM files_fts"), 4);
}

TEST_F(DatabaseUpsertTests, ABatchMeetingALockHeldByAnotherConnectionStopsInsteadOfWaitingOnEveryRow)
{
    auto database = openDatabase();
    // Milliseconds. A short wait keeps the test quick, since the lock is held for the whole
    // attempt and waiting longer could not succeed.
    sqlite3_busy_timeout(database->getHandle(), 20);

    auto other = openDatabase();
    // IMMEDIATE takes the write lock at once, whereas a plain BEGIN would hold nothing until its
    // first write and the batch could go through.
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").wasOk());

    std::vector<IREntry> entries;
    for (int i = 0; i < 50; ++i)
        entries.push_back(makeFileEntry("/Lib/IR " + juce::String(i) + ".wav"));
    // If each of the 50 rows waited for the lock by itself, the timeouts would add up to 50 times
    // 20 ms, about a second.
    const auto result = database->insertFiles(entries);

    // The batch asks for the write lock before its first row and stops when it does not get it.
    EXPECT_EQ(result.getErrorMessage(), "BEGIN TRANSACTION failed: database is locked");

    // After the lock is released the same batch succeeds on the same connection, so the failed
    // start left no half-open transaction behind.
    ASSERT_TRUE(other->exec("ROLLBACK").wasOk());
    EXPECT_EQ(database->getFileCount(), 0);
    EXPECT_TRUE(database->insertFiles(entries).wasOk());
    EXPECT_EQ(database->getFileCount(), 50);
}

//==============================================================================
// A library with folders whose names look alike: a prefix of another name, another letter case,
// LIKE's wildcards and a quote.
class DatabaseListTests : public DatabaseFixture
{
protected:
    // Builds 12 folders, 12 valid files and one invalid file. A failed assertion here makes
    // GoogleTest skip the test body, so the tests can rely on the full library.
    void SetUp() override
    {
        database = openDatabase();

        // Each look-alike targets one way of matching paths wrongly. LIKE ignores ASCII case, so
        // "IRs" would also find "irs"; its "_" would let "my_IRs" find "myXIRs"; and "%_" would
        // let "100%_Cabs" find "100XXCabs". A bare prefix test would let "/Lib/IRs" take in
        // "/Lib/IRs2".
        const char* folders[] = {"/Lib",
                                 "/Lib/IRs",
                                 "/Lib/IRs/Zeta",
                                 "/Lib/IRs/Zeta/Deep",
                                 "/Lib/IRs2",
                                 "/Lib/IRs 2",
                                 "/Lib/IRs-old",
                                 "/Lib/irs",
                                 "/Lib/my_IRs",
                                 "/Lib/myXIRs",
                                 "/Lib/O'Brien's 100%_Cabs",
                                 "/Lib/O'Brien's 100XXCabs"};
        const char* files[] = {"/Lib/IRs/alpha.wav",
                               "/Lib/IRs/Beta.wav",
                               "/Lib/IRs/Zeta/gamma.wav",
                               "/Lib/IRs/Zeta/Deep/Delta.wav",
                               "/Lib/IRs2/d.wav",
                               "/Lib/IRs 2/f.wav",
                               "/Lib/IRs-old/l.wav",
                               "/Lib/irs/e.wav",
                               "/Lib/my_IRs/m.wav",
                               "/Lib/myXIRs/n.wav",
                               "/Lib/O'Brien's 100%_Cabs/o.wav",
                               "/Lib/O'Brien's 100XXCabs/p.wav"};

        std::vector<IREntry> entries;
        for (const auto* path : folders)
            entries.push_back(makeFolderEntry(path));
        for (const auto* path : files)
            entries.push_back(makeFileEntry(path));

        // The one file marked invalid. Some queries leave it out and others return it, and the
        // expected lists below depend on which.
        auto invalid = makeFileEntry("/Lib/IRs/x.wav");
        invalid.isValidIR = false;
        entries.push_back(invalid);

        // The digests must be set before the insert. Two files get one, but only alpha's has an
        // analysis row, which separates a digest without analysis from no digest at all.
        entries[findIndex(entries, "/Lib/IRs/alpha.wav")].contentHash = "content-alpha";
        entries[findIndex(entries, "/Lib/IRs/Beta.wav")].contentHash = "content-without-analysis";

        ASSERT_TRUE(database->insertFiles(entries).wasOk());
        // The analysis row is keyed by content digest and not by path, so it reaches a file only
        // through the contentHash set above.
        database->sqlppConnection.execute(
            "INSERT INTO analysis (contentHash, creator, collection, sampleRate, "
            "bitDepth, numChannels, infoUrl) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            "content-alpha", "Öhman Audio", "Crème Pack", 48000.0, 24, 2, "https://example.com/alpha");
    }

    // Expects a list that is not empty: on a miss it records a failure and returns 0, which
    // callers use as an index. ADD_FAILURE is used because GoogleTest's fatal assertions work only
    // in functions that return void.
    static size_t findIndex(const std::vector<IREntry>& entries, const juce::String& path)
    {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].path == path)
                return i;
        ADD_FAILURE() << path;
        return 0;
    }

    std::unique_ptr<FileBrowserDatabase> database;
};

TEST_F(DatabaseListTests, RecursiveListsHoldExactlyTheFolderSubtree)
{
    struct Case
    {
        const char* folder;
        std::vector<juce::String> names; // name order
    };
    // Names are in byte order, so capitals come first: "Delta.wav" before "alpha.wav". The invalid
    // x.wav is absent. "/Lib/IR" and "/Lib/O'Brien's 100" are only beginnings of folder names and
    // so must find nothing.
    const Case cases[] = {
        {"/Lib/IRs", {"Beta.wav", "Delta.wav", "alpha.wav", "gamma.wav"}},
        {"/Lib/IRs/Zeta", {"Delta.wav", "gamma.wav"}},
        {"/Lib/IRs2", {"d.wav"}},
        {"/Lib/IRs 2", {"f.wav"}},
        {"/Lib/irs", {"e.wav"}},
        {"/Lib/my_IRs", {"m.wav"}},
        {"/Lib/O'Brien's 100%_Cabs", {"o.wav"}},
        {"/Lib/O'Brien's 100", {}},
        {"/Lib/IR", {}},
        {"/Lib",
         {"Beta.wav", "Delta.wav", "alpha.wav", "d.wav", "e.wav", "f.wav", "gamma.wav", "l.wav", "m.wav",
          "n.wav", "o.wav", "p.wav"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(namesOf(database->queryIRFilesRecursive(c.folder)), c.names) << c.folder;

    // Reuses the last case as the full list, so the "/Lib" case has to stay at the end of the
    // array.
    EXPECT_EQ(namesOf(database->queryAllIRFiles()), cases[std::size(cases) - 1].names);
    EXPECT_TRUE(errors.empty());
}

TEST_F(DatabaseListTests, EntriesUnderRootHoldTheRootItsSubtreeAndInvalidFiles)
{
    struct Case
    {
        const char* root;
        std::vector<juce::String> paths; // sorted
    };
    // Unlike the recursive file list, this result holds folders, the root itself and the invalid
    // x.wav. An unknown root gives an empty list and no error.
    const Case cases[] = {
        {"/Lib/IRs",
         {"/Lib/IRs", "/Lib/IRs/Beta.wav", "/Lib/IRs/Zeta", "/Lib/IRs/Zeta/Deep",
          "/Lib/IRs/Zeta/Deep/Delta.wav", "/Lib/IRs/Zeta/gamma.wav", "/Lib/IRs/alpha.wav", "/Lib/IRs/x.wav"}},
        {"/Lib/irs", {"/Lib/irs", "/Lib/irs/e.wav"}},
        {"/Lib/my_IRs", {"/Lib/my_IRs", "/Lib/my_IRs/m.wav"}},
        {"/Lib/O'Brien's 100%_Cabs", {"/Lib/O'Brien's 100%_Cabs", "/Lib/O'Brien's 100%_Cabs/o.wav"}},
        {"/Nowhere", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sortedPathsOf(database->queryAllEntriesUnderRoot(c.root)), c.paths) << c.root;

    // The nine columns only: an invalid file reads as valid, and analysis fields stay empty.
    for (const auto& entry : database->queryAllEntriesUnderRoot("/Lib/IRs"))
    {
        EXPECT_TRUE(entry.isValidIR) << entry.path;
        EXPECT_TRUE(entry.creator.isEmpty());
        EXPECT_TRUE(entry.normalizedPath.isEmpty());
        EXPECT_EQ(entry.isDir,
                  entry.path == "/Lib/IRs" || entry.path.endsWith("Zeta") || entry.path.endsWith("Deep"));
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(DatabaseListTests, JoinedRowsCarryTheAnalysisOnlyWhenOneExists)
{
    // The iterators below point into this vector, so it is kept in a local instead of searching a
    // temporary.
    const auto all = database->queryAllIRFiles();
    const auto alpha = std::find_if(all.begin(), all.end(), [](auto& e) { return e.name == "alpha.wav"; });
    const auto beta = std::find_if(all.begin(), all.end(), [](auto& e) { return e.name == "Beta.wav"; });
    // Both iterators are dereferenced below, so a missing file has to end the test here.
    ASSERT_NE(alpha, all.end());
    ASSERT_NE(beta, all.end());

    EXPECT_EQ(alpha->creator, juce::String::fromUTF8("Öhman Audio"));
    EXPECT_EQ(alpha->collection, juce::String::fromUTF8("Crème Pack"));
    EXPECT_EQ(alpha->sampleRate, 48000.0);
    EXPECT_EQ(alpha->bitDepth, 24);
    EXPECT_EQ(alpha->numChannels, 2);
    EXPECT_EQ(alpha->infoUrl, "https://example.com/alpha");
    // The digest is kept although no analysis matches it; the missing side of the join reads as
    // empty texts and zeros instead of dropping the file.
    EXPECT_EQ(beta->contentHash, "content-without-analysis");
    EXPECT_TRUE(beta->creator.isEmpty() && beta->collection.isEmpty() && beta->infoUrl.isEmpty());
    EXPECT_EQ(beta->sampleRate, 0.0);
    EXPECT_EQ(beta->numChannels, 0);

    // Only the lookup by digests sets hasAnalysis.
    for (const auto& entry : all)
        EXPECT_FALSE(entry.hasAnalysis) << entry.name;
    for (const auto& entry : database->queryIRFilesRecursive("/Lib/IRs"))
        EXPECT_FALSE(entry.hasAnalysis) << entry.name;
}

TEST_F(DatabaseListTests, LookupByDigestsFollowsTheFirstOccurrencesAndSetsHasAnalysis)
{
    const auto hash = [](const char* path)
    {
        return ContentHash::hashPath(path);
    };
    // Seven digests are asked for and four entries come back: the second Beta.wav, the folder Zeta
    // and the unknown path drop out. The rest keep the order of the request, which is deliberately
    // not name order.
    const auto entries = database->queryByPathHashes({hash("/Lib/IRs/Beta.wav"), hash("/Lib/IRs/alpha.wav"),
                                                      hash("/Lib/IRs/Beta.wav"), hash("/Lib/IRs/Zeta"),
                                                      hash("/Lib/nothing.wav"), hash("/Lib/IRs/x.wav"),
                                                      hash("/Lib/IRs/Zeta/gamma.wav")});

    EXPECT_EQ(namesOf(entries), (std::vector<juce::String>{"Beta.wav", "alpha.wav", "x.wav", "gamma.wav"}));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_FALSE(entries[0].hasAnalysis); // a digest without an analysis row
    EXPECT_TRUE(entries[1].hasAnalysis);
    EXPECT_EQ(entries[1].creator, juce::String::fromUTF8("Öhman Audio"));
    EXPECT_FALSE(entries[2].isValidIR);   // invalid files are returned here
    EXPECT_FALSE(entries[3].hasAnalysis); // no digest at all

    EXPECT_TRUE(database->queryByPathHashes({}).empty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(DatabaseListTests, FolderListingsAndCountsKeepLookAlikeFoldersApart)
{
    struct Case
    {
        const char* folder;
        std::vector<juce::String> names; // folders first, then by name
    };
    // Direct children only: "/Lib/IRs" lists the folder Zeta but neither Deep nor gamma.wav, which
    // lie further down. The invalid x.wav is listed here.
    const Case cases[] = {
        {"/Lib/IRs", {"Zeta", "Beta.wav", "alpha.wav", "x.wav"}},
        {"/Lib/irs", {"e.wav"}},
        {"/Lib/my_IRs", {"m.wav"}},
        {"/Lib/O'Brien's 100%_Cabs", {"o.wav"}},
        {"/Lib/IRs/Zeta", {"Deep", "gamma.wav"}},
        {"/Lib/Nothing", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(namesOf(database->queryByParentDir(c.folder)), c.names) << c.folder;

    std::vector<juce::String> folders;
    for (const auto& entry : database->queryDirectories())
        folders.push_back(entry.path);
    // Path order is by character code. Space and "-" come before "/", and "2" comes after it, so
    // "IRs 2" and "IRs-old" stand between "IRs" and its own subfolder Zeta, while "IRs2" follows
    // the subtree.
    EXPECT_EQ(folders, (std::vector<juce::String>{"/Lib", "/Lib/IRs", "/Lib/IRs 2", "/Lib/IRs-old",
                                                  "/Lib/IRs/Zeta", "/Lib/IRs/Zeta/Deep", "/Lib/IRs2",
                                                  "/Lib/O'Brien's 100%_Cabs", "/Lib/O'Brien's 100XXCabs",
                                                  "/Lib/irs", "/Lib/myXIRs", "/Lib/my_IRs"}));

    const auto counts = database->getFileCountsByParentDir();
    // "/Lib" has no entry because it directly holds folders only. The 3 for "/Lib/IRs" are alpha,
    // Beta and x; files in Zeta count for Zeta.
    const std::map<juce::String, int> expected{{"/Lib/IRs", 3}, // the invalid file counts
                                               {"/Lib/IRs/Zeta", 1},
                                               {"/Lib/IRs/Zeta/Deep", 1},
                                               {"/Lib/IRs2", 1},
                                               {"/Lib/IRs 2", 1},
                                               {"/Lib/IRs-old", 1},
                                               {"/Lib/irs", 1},
                                               {"/Lib/my_IRs", 1},
                                               {"/Lib/myXIRs", 1},
                                               {"/Lib/O'Brien's 100%_Cabs", 1},
                                               {"/Lib/O'Brien's 100XXCabs", 1}};
    EXPECT_EQ(counts, expected);
    // Folders, valid files and the invalid file: despite its name the count covers folder rows
    // too, 25 in total.
    EXPECT_EQ(database->getFileCount(), 12 + 12 + 1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(DatabaseListTests, AnEmptyLibraryGivesEmptyResults)
{
    // An in-memory SQLite database is private to its connection, so the library filled by SetUp is
    // not visible in it.
    auto empty = std::make_unique<FileBrowserDatabase>(":memory:", false);
    EXPECT_TRUE(empty->queryAllIRFiles().empty());
    EXPECT_TRUE(empty->queryDirectories().empty());
    EXPECT_TRUE(empty->getFileCountsByParentDir().empty());
    EXPECT_EQ(empty->getFileCount(), 0);
    EXPECT_TRUE(empty->queryByParentDir("/Lib").empty());
}

// Fixes which reads stay silent and which report when there is no open database. Either way the
// caller gets an empty result or 0.
TEST_F(DatabaseListTests, ReadsOnAClosedConnectionReportByTheirConvention)
{
    FileBrowserDatabase closed(folder.getChildFile("missing.db").getFullPathName(), true);
    ASSERT_FALSE(closed.isOpen());
    std::vector<juce::String> reports;
    // This object is created directly, so it gets its own handler, which joins title and detail
    // with the separator that the expected texts use.
    closed.onError = [&](const juce::String& title, const juce::String& detail)
    {
        reports.push_back(title + " | " + detail);
    };

    struct Case
    {
        const char* name;
        std::function<void()> read;
        const char* report; // nullptr: returns empty without a report
    };
    // The texts are only the beginning of each report, up to the method name, so the wording of
    // the detail that follows may vary.
    const Case cases[] = {
        {"queryAllIRFiles", [&] { EXPECT_TRUE(closed.queryAllIRFiles().empty()); }, nullptr},
        {"queryByPathHashes", [&] { EXPECT_TRUE(closed.queryByPathHashes({"abc"}).empty()); }, nullptr},
        {"queryIRFilesRecursive", [&] { EXPECT_TRUE(closed.queryIRFilesRecursive("/Lib").empty()); },
         "Could not read the IR library. | queryIRFilesRecursive: "},
        {"queryAllEntriesUnderRoot", [&] { EXPECT_TRUE(closed.queryAllEntriesUnderRoot("/Lib").empty()); },
         "Could not query entries under root. | queryAllEntriesUnderRoot: "},
        {"queryByParentDir", [&] { EXPECT_TRUE(closed.queryByParentDir("/Lib").empty()); },
         "Could not read the IR library. | queryByParentDir: "},
        {"queryDirectories", [&] { EXPECT_TRUE(closed.queryDirectories().empty()); },
         "Could not read the IR library. | queryDirectories: "},
        {"getFileCountsByParentDir", [&] { EXPECT_TRUE(closed.getFileCountsByParentDir().empty()); },
         "Could not read the IR library. | getFileCountsByParentDir: "},
        {"getFileCount", [&] { EXPECT_EQ(closed.getFileCount(), 0); },
         "Could not read the IR library. | getFileCount: "},
    };
    for (const auto& c : cases)
    {
        // Each read starts with an empty list, so a report is credited to the case that caused it.
        reports.clear();
        c.read();
        if (c.report == nullptr)
        {
            EXPECT_TRUE(reports.empty()) << c.name;
            continue;
        }
        // Exactly one report: a read that reported the same failure twice would also fail here.
        ASSERT_EQ(reports.size(), 1u) << c.name;
        EXPECT_TRUE(reports[0].startsWith(c.report)) << reports[0];
    }
}
} // namespace VARO::Test::DatabaseFilesTestsFile
