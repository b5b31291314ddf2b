/*
 * Checks what FileBrowserDatabase answers and changes once rows are stored: the enrichment queue,
 * lookups by content, single-row updates, deletion of folders and relocation of folders. The
 * folder tests load one tree of confusingly similar names, take the rows before and after the
 * call, and compare them whole, so a row touched by mistake shows up as clearly as one that was
 * missed. Analyses and marks are tied to files by content digest and not by path, which is what
 * lets them outlast a move. Two tests use a database that failed to open, to see that reads report
 * through onError and still return an empty answer.
 */
#include "Library/Database/DatabaseRowHelpers.h"
#include "Library/Database/DatabaseTestSupport.h"
#include "Library/IRDuplicateDetection.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <set>

namespace DatabaseContentTestsFile
{
using namespace VARO::Test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace
{
// Gives each test its own open, writable library. A failed ASSERT in SetUp makes the test
// framework skip the test body, so the tests use the pointer without checking it.
class DatabaseContentTest : public DatabaseFixture
{
protected:
    void SetUp() override
    {
        database = openDatabase();
        ASSERT_TRUE(database->isOpen());
    }

    void store(const std::vector<IREntry>& entries) { storeRows(*database, entries); }

    // Members of this class are destroyed before those of DatabaseFixture, so the connection is
    // closed before the fixture's folder goes.
    std::unique_ptr<FileBrowserDatabase> database;
};

// A library folder tree with look-alike siblings of /Lib/IRs: another digit, another case, a
// dot, and folders whose names hold LIKE wildcards.
std::vector<IREntry> lookAlikeTree()
{
    // In ASCII the dot comes just before the slash and the digit 0 just after it, so IRs.old and
    // IRs0 are the nearest neighbours of the range that starts with /Lib/IRs/. The folders irs,
    // IRs.old, I_s, I%s and IRs0 have no row of their own, only a file inside, so the tests also
    // cover folders known just through their content.
    return {makeFolderEntry("/Lib"),
            makeFolderEntry("/Lib/IRs"),
            makeFileEntry("/Lib/IRs/a.wav", "hash-a"),
            makeFolderEntry("/Lib/IRs/Cab"),
            makeFolderEntry("/Lib/IRs/Cab/44.1kHz"),
            makeFileEntry("/Lib/IRs/Cab/44.1kHz/b.wav", "hash-b"),
            makeFolderEntry("/Lib/IRs2"),
            makeFileEntry("/Lib/IRs2/c.wav"),
            makeFileEntry("/Lib/irs/d.wav"),
            makeFileEntry("/Lib/IRs.old/e.wav"),
            makeFileEntry("/Lib/I_s/f.wav"),
            makeFileEntry("/Lib/I%s/g.wav"),
            makeFileEntry("/Lib/IRs0/h.wav")};
}

// Keeps only the paths. The set is sorted, which std::set_difference needs of both its inputs.
std::set<juce::String> pathSet(const std::map<juce::String, IREntry>& rows)
{
    std::set<juce::String> paths;
    for (const auto& [path, row] : rows)
        paths.insert(path);
    return paths;
}
} // namespace

// ---- Content lookups and enrichment queue ----------------------------------------------------------

TEST_F(DatabaseContentTest, EnrichmentQueueListsValidFilesLackingDigestOrAnalysis)
{
    // This file has no digest either and would qualify but for its flag, so its absence from the
    // queue is due to isValidIR alone.
    auto invalid = makeFileEntry("/Lib/invalid.wav");
    invalid.isValidIR = false;
    store({makeFolderEntry("/Lib"), makeFileEntry("/Lib/b-no-digest.wav"),
           makeFileEntry("/Lib/a-digest-without-analysis.wav", "pending"),
           makeFileEntry("/Lib/c-analysed.wav", "done"), invalid});
    storeAnalysisRow(*database, "done");

    // Two reasons to wait are covered: a digest whose analysis is not stored, and no digest at
    // all. The folder row has no digest either but is not listed.
    EXPECT_THAT(pathsOf(database->queryFilesNeedingEnrichment(50)),
                ElementsAre("/Lib/a-digest-without-analysis.wav", "/Lib/b-no-digest.wav"));
    EXPECT_EQ(database->countFilesNeedingEnrichment(), 2);

    // Enrichment stores the analysis, then the digest: the file leaves the queue.
    storeAnalysisRow(*database, "pending");
    // The digest done already has an analysis, so this one update is enough to finish the file: a
    // copy of audio that is already known needs no second analysis.
    ASSERT_TRUE(database->setContentHash(ContentHash::hashPath("/Lib/b-no-digest.wav"), "done").wasOk());
    EXPECT_THAT(database->queryFilesNeedingEnrichment(50), IsEmpty());
    EXPECT_EQ(database->countFilesNeedingEnrichment(), 0);
    EXPECT_THAT(errors, IsEmpty());
}

// Limit 0 gives nothing, and a negative limit means no limit, as in SQLite's LIMIT, so -1 returns
// all 120. A limit above the number of waiting files is harmless.
TEST_F(DatabaseContentTest, EnrichmentQueueIsReadInPathOrderUpToTheLimit)
{
    std::vector<IREntry> waiting;
    // Stored from 119 down to 0, so insertion order cannot pass for path order. The zero-padded
    // numbers make text order the same as number order.
    for (int i = 119; i >= 0; --i)
        waiting.push_back(makeFileEntry(juce::String::formatted("/Lib/ir-%03d.wav", i)));
    store(waiting);

    struct Case
    {
        int limit;
        size_t expected;
    };
    for (const auto& c : {Case{50, 50}, Case{0, 0}, Case{-1, 120}, Case{500, 120}})
    {
        SCOPED_TRACE(c.limit);
        const auto batch = database->queryFilesNeedingEnrichment(c.limit);
        ASSERT_EQ(batch.size(), c.expected);
        for (size_t i = 0; i < batch.size(); ++i)
            EXPECT_EQ(batch[i].path, juce::String::formatted("/Lib/ir-%03d.wav", (int)i));
    }
    // The count covers the whole queue, not just one batch.
    EXPECT_EQ(database->countFilesNeedingEnrichment(), 120);
}

// Copies marked as invalid are found as well, unlike in the enrichment queue.
TEST_F(DatabaseContentTest, ContentLookupFindsEveryCopyOfTheAudio)
{
    auto invalidCopy = makeFileEntry("/Lib/B/V30 O'Brien.wav", "shared");
    invalidCopy.isValidIR = false;
    store({makeFileEntry("/Lib/A/V30.wav", "shared"), invalidCopy, makeFileEntry("/Lib/other.wav", "other")});

    auto found = pathsOf(database->queryByContentHash("shared"));
    // Sorted here because the test does not rely on any order of the answer.
    std::sort(found.begin(), found.end());
    EXPECT_THAT(found, ElementsAre("/Lib/A/V30.wav", "/Lib/B/V30 O'Brien.wav"));
    EXPECT_THAT(database->queryByContentHash("unknown"), IsEmpty());
    // Pasted into the SQL, this text would make the condition true for every row. As a bound value
    // it is just a digest that no row has.
    EXPECT_THAT(database->queryByContentHash("' OR 1=1 --"), IsEmpty());
}

TEST(DatabaseContentClosedTest, QueueAndCountReportTheirFailuresAndCountGivesZero)
{
    TemporaryFolder folder;
    // A read-only open does not create the file, so this gives an object without a connection, on
    // which every read must fail.
    FileBrowserDatabase database(folder.getChildFile("missing/.ir_browser.db").getFullPathName(), true);
    ASSERT_FALSE(database.isOpen());
    std::vector<juce::String> errors;
    // Set after the constructor, so the failed open itself is not collected and the three reads
    // below account for exactly three errors.
    database.onError = [&](const juce::String& title, const juce::String& detail)
    {
        errors.push_back(title + " | " + detail);
    };

    EXPECT_THAT(database.queryFilesNeedingEnrichment(10), IsEmpty());
    // A failed count is also 0, so the number alone cannot tell an empty queue from an unreadable
    // library; the reported error does.
    EXPECT_EQ(database.countFilesNeedingEnrichment(), 0);
    EXPECT_THAT(database.queryByContentHash("x"), IsEmpty());
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "Could not read the IR library. | queryFilesNeedingEnrichment: prepare failed");
    EXPECT_THAT(errors[1].toStdString(),
                StartsWith("Could not read the IR library. | countFilesNeedingEnrichment: "));
    EXPECT_THAT(errors[2].toStdString(), StartsWith("Could not read the IR library. | queryByContentHash: "));
}

// Every read reports its failure through onError with its own name, and gives its empty answer.
TEST(DatabaseContentClosedTest, EveryReadReportsItsFailure)
{
    TemporaryFolder folder;
    FileBrowserDatabase database(folder.getChildFile("missing/.ir_browser.db").getFullPathName(), true);
    ASSERT_FALSE(database.isOpen());
    std::vector<juce::String> errors;
    database.onError = [&](const juce::String&, const juce::String& detail)
    {
        errors.push_back(detail);
    };

    // Each pair holds the name that the error must start with and a read that returns true when
    // its answer is empty. queryByPathHash and queryByPath both report as queryOneFileRow, so the
    // name does not reveal which of them failed.
    const std::vector<std::pair<const char*, std::function<bool()>>> reads{
        {"queryAnalysisData",
         [&]
         {
             return !database.queryAnalysisData("c").has_value();
         }},
        {"getAllFavouriteKeys",
         [&]
         {
             return database.getAllFavouriteKeys().empty();
         }},
        {"queryContentHashesByNormalizedPath",
         [&]
         {
             return database.queryContentHashesByNormalizedPath("a/b.wav").empty();
         }},
        {"queryOneFileRow",
         [&]
         {
             return !database.queryByPathHash("p").has_value();
         }},
        {"queryOneFileRow",
         [&]
         {
             return !database.queryByPath("/a/b.wav").has_value();
         }},
    };
    for (const auto& [name, read] : reads)
    {
        SCOPED_TRACE(name);
        // Cleared for each read, so the count of 1 below means that this read reported once,
        // neither staying silent nor reporting twice.
        errors.clear();
        EXPECT_TRUE(read());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_THAT(errors[0].toStdString(), StartsWith(std::string(name) + ": "));
    }
}

// ---- Single-row updates --------------------------------------------------------------------------

TEST_F(DatabaseContentTest, SetContentHashStoresNullForNoDigestAndIndexesTheAnalysis)
{
    // Stored without a digest, so the analysis added next is not yet linked to it.
    const auto file = makeFileEntry("/Lib/V30.wav");
    store({file});
    storeAnalysisRow(*database, "digest", "Celestion", "Greenbacks");

    ASSERT_TRUE(database->setContentHash(file.pathHash, "digest").wasOk());
    EXPECT_EQ(database->queryByPathHash(file.pathHash)->contentHash, "digest");
    // Writing the digest updates the files row, and that refreshes its full-text entry with the
    // creator of the analysis. The search therefore finds the file by a word that appears nowhere
    // in its path.
    EXPECT_THAT(fullTextMatches(*database, "Celest"),
                ElementsAre(juce::String(database->queryByPathHash(file.pathHash)->id)));

    ASSERT_TRUE(database->setContentHash(file.pathHash, {}).wasOk());
    // An empty digest has to be stored as NULL; an empty text would not be counted by IS NULL.
    EXPECT_EQ(queryInteger(*database, "SELECT COUNT(*) FROM files WHERE contentHash IS NULL"), 1);

    ASSERT_TRUE(database->setIsValidIR(file.pathHash, false).wasOk());
    EXPECT_FALSE(database->queryByPathHash(file.pathHash)->isValidIR);
    ASSERT_TRUE(database->setIsValidIR(file.pathHash, true).wasOk());
    EXPECT_TRUE(database->queryByPathHash(file.pathHash)->isValidIR);
}

// An update or delete that matches no row still succeeds in SQL, so callers cannot learn from the
// result whether the row existed.
TEST_F(DatabaseContentTest, UpdatesOfAnUnknownPathDigestChangeNothing)
{
    store(lookAlikeTree());
    const auto before = allRowsByPath(*database);

    EXPECT_TRUE(database->setContentHash("no-such-row", "digest").wasOk());
    EXPECT_TRUE(database->setIsValidIR("no-such-row", false).wasOk());
    EXPECT_TRUE(database->deleteFile("no-such-row").wasOk());
    EXPECT_EQ(pathSet(allRowsByPath(*database)), pathSet(before));
}

// ---- Deletions -----------------------------------------------------------------------------------

TEST_F(DatabaseContentTest, DeletingAFolderRemovesExactlyItsSubtree)
{
    // A folder is given by its path without a trailing slash, and removed holds what must be gone:
    // its own row, if there is one, and everything below it.
    struct Case
    {
        const char* folder;
        std::set<juce::String> removed;
    };
    // As LIKE patterns, I_s and I%s would also match IRs and irs, so those cases fail if the path
    // is used as a pattern. A file's path removes just that file, and an unknown folder is a
    // success that removes nothing.
    const Case cases[] = {
        {"/Lib/IRs",
         {"/Lib/IRs", "/Lib/IRs/a.wav", "/Lib/IRs/Cab", "/Lib/IRs/Cab/44.1kHz",
          "/Lib/IRs/Cab/44.1kHz/b.wav"}},
        {"/Lib/I_s", {"/Lib/I_s/f.wav"}},
        {"/Lib/I%s", {"/Lib/I%s/g.wav"}},
        {"/Lib/irs", {"/Lib/irs/d.wav"}},
        {"/Lib/IRs/a.wav", {"/Lib/IRs/a.wav"}},
        {"/Nowhere", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.folder);
        // The cases share one database, so each starts by emptying the table and storing the tree
        // again.
        database->exec("DELETE FROM files");
        store(lookAlikeTree());
        const auto before = pathSet(allRowsByPath(*database));

        ASSERT_TRUE(database->deleteFilesUnderDirInclusive(c.folder).wasOk());

        std::set<juce::String> removed;
        const auto after = pathSet(allRowsByPath(*database));
        // Collects the paths that were there before and are missing now, to be compared with the
        // expected set in both directions.
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                            std::inserter(removed, removed.end()));
        EXPECT_EQ(removed, c.removed);
        // Each files row has one full-text entry, so equal counts show that the deletion took the
        // entries along.
        EXPECT_EQ(queryInteger(*database, "SELECT COUNT(*) FROM files_fts"), (juce::int64)after.size());
    }
}

// Removes the rows under /Lib/IRs except those that also lie under a root that stays. A kept root
// protects itself and its subtree, and one that encloses the removed folder protects everything.
TEST_F(DatabaseContentTest, RemovingARootKeepsTheRootsThatRemain)
{
    const std::set<juce::String> wholeRoot = {"/Lib/IRs", "/Lib/IRs/a.wav", "/Lib/IRs/Cab",
                                              "/Lib/IRs/Cab/44.1kHz", "/Lib/IRs/Cab/44.1kHz/b.wav"};
    struct Case
    {
        const char* label;
        std::vector<juce::String> keep;
        std::set<juce::String> removed;
    };
    // /Lib/IRs/Ca is the start of the text /Lib/IRs/Cab but not a folder above it, so it protects
    // nothing. Keeping the inner root Cab leaves its whole subtree, while the removed root's own
    // row and a.wav go.
    const Case cases[] = {
        {"no root kept", {}, wholeRoot},
        {"look-alike roots kept", {"/Lib/IRs2", "/Lib/irs", "/Lib/IRs/Ca"}, wholeRoot},
        {"the root itself kept", {"/Lib/IRs"}, {}},
        {"an enclosing root kept", {"/Lib"}, {}},
        {"an inner root kept", {"/Lib/IRs/Cab"}, {"/Lib/IRs", "/Lib/IRs/a.wav"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        database->exec("DELETE FROM files");
        store(lookAlikeTree());
        const auto before = pathSet(allRowsByPath(*database));

        ASSERT_TRUE(database->deleteFilesUnderDirExcept("/Lib/IRs", c.keep).wasOk());

        std::set<juce::String> removed;
        const auto after = pathSet(allRowsByPath(*database));
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                            std::inserter(removed, removed.end()));
        EXPECT_EQ(removed, c.removed);
    }
}

// ---- Relocation ----------------------------------------------------------------------------------

TEST_F(DatabaseContentTest, RelocationMovesExactlyTheFolderAndItsSubtree)
{
    struct Case
    {
        const char* from;
        const char* to;
        std::set<juce::String> moved; // old paths
    };
    // In the second case the new path begins with the old one, so a row that has already become
    // Cab 2 must not be taken for part of Cab and moved again.
    const Case cases[] = {
        {"/Lib/IRs",
         "/New/Place",
         {"/Lib/IRs", "/Lib/IRs/a.wav", "/Lib/IRs/Cab", "/Lib/IRs/Cab/44.1kHz",
          "/Lib/IRs/Cab/44.1kHz/b.wav"}},
        {"/Lib/IRs/Cab",
         "/Lib/IRs/Cab 2",
         {"/Lib/IRs/Cab", "/Lib/IRs/Cab/44.1kHz", "/Lib/IRs/Cab/44.1kHz/b.wav"}},
        {"/Lib/I_s", "/Lib/Underscore", {"/Lib/I_s/f.wav"}},
        {"/Lib/I%s", "/Lib/Percent", {"/Lib/I%s/g.wav"}},
        {"/Lib/irs", "/Lib/lower", {"/Lib/irs/d.wav"}},
        {"/Lib/IRs2", "/Lib/Ünïcode ÏRs", {"/Lib/IRs2", "/Lib/IRs2/c.wav"}},
        {"/Nowhere", "/Else", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.from);
        // The literals hold UTF-8, and one target has letters outside ASCII, so they are decoded
        // explicitly; the plain juce::String constructor expects ASCII.
        const auto from = juce::String::fromUTF8(c.from), to = juce::String::fromUTF8(c.to);
        database->exec("DELETE FROM files");
        store(lookAlikeTree());
        const auto before = allRowsByPath(*database);

        ASSERT_TRUE(database->updatePathPrefix(from, to).wasOk());

        const auto after = allRowsByPath(*database);
        // With the number of rows unchanged and every expected path found below, no row can have
        // been lost, doubled or left at its old path.
        ASSERT_EQ(after.size(), before.size());
        for (const auto& [oldPath, old] : before)
        {
            const auto wasMoved = c.moved.count(oldPath) > 0;
            // For a move from /Lib/IRs to /New/Place, cutting the first 8 characters of
            // /Lib/IRs/a.wav leaves /a.wav and gives /New/Place/a.wav. For the folder itself
            // nothing is left over, which gives /New/Place.
            const auto newPath = wasMoved ? to + oldPath.substring(from.length()) : oldPath;
            SCOPED_TRACE(newPath);
            ASSERT_EQ(after.count(newPath), 1u);
            const auto& row = after.at(newPath);

            // Identity and content never change; the path columns agree with the new path.
            EXPECT_EQ(row.id, old.id);
            EXPECT_EQ(row.contentHash, old.contentHash);
            EXPECT_EQ(row.isDir, old.isDir);
            EXPECT_EQ(row.lastModified, old.lastModified);
            EXPECT_EQ(row.pathHash, ContentHash::hashPath(newPath));
            EXPECT_EQ(row.parentDir, newPath.upToLastOccurrenceOf("/", false, false));
            EXPECT_EQ(row.name, newPath.fromLastOccurrenceOf("/", false, false));
            if (!wasMoved)
                EXPECT_EQ(row.normalizedPath, old.normalizedPath);
            else if (row.isDir)
                EXPECT_TRUE(row.normalizedPath.isEmpty() && row.detectedSampleRate.isEmpty());
            else
                EXPECT_EQ(row.normalizedPath, IRDuplicateDetection::getNormalizedPath(newPath));
        }
        // The target has a row of its own only if the source had one. Moving /Lib/I_s moves the
        // file in it, but no row for the folder appears.
        EXPECT_EQ(database->queryByPath(to).has_value(), c.moved.count(from) > 0);
    }
}

// The detected values and the normalized path derive from the path, so a move has to work them out
// again from the new folder names.
TEST_F(DatabaseContentTest, RelocationRecomputesTheDetectedRateAndDepth)
{
    store(lookAlikeTree());

    ASSERT_TRUE(database->updatePathPrefix("/Lib/IRs", "/Lib/96kHz 24bit").wasOk());

    const auto a = database->queryByPath("/Lib/96kHz 24bit/a.wav");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->detectedSampleRate, "96");
    EXPECT_EQ(a->detectedBitDepth, "24bit");
    // The folder that only states a rate and a depth drops out of the normalized path. For b.wav
    // below, the 44.1kHz folder drops out as well and Cab stays.
    EXPECT_EQ(a->normalizedPath, "Lib/a.wav");

    // The nearer folder's rate wins; the depth comes from the folder further up.
    const auto b = database->queryByPath("/Lib/96kHz 24bit/Cab/44.1kHz/b.wav");
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->detectedSampleRate, "44.1");
    EXPECT_EQ(b->detectedBitDepth, "24bit");
    EXPECT_EQ(b->normalizedPath, "Lib/Cab/b.wav");
}

TEST_F(DatabaseContentTest, RelocationOntoOccupiedPathsRollsBackWhole)
{
    auto tree = lookAlikeTree();
    // No row is stored for /Lib/Taken itself, so the folder can move there without a clash and the
    // collision comes only at a.wav, when there is already work to undo.
    tree.push_back(makeFileEntry("/Lib/Taken/a.wav"));
    store(tree);
    const auto before = allRowsByPath(*database);

    // /Lib/IRs and its folders move first; a.wav then collides and everything is undone.
    const auto result = database->updatePathPrefix("/Lib/IRs", "/Lib/Taken");

    ASSERT_TRUE(result.failed());
    EXPECT_THAT(result.getErrorMessage().toStdString(), StartsWith("updatePathPrefix: step UPDATE files: "));
    EXPECT_THAT(result.getErrorMessage().toStdString(), HasSubstr("UNIQUE"));
    const auto after = allRowsByPath(*database);
    ASSERT_EQ(pathSet(after), pathSet(before));
    for (const auto& [path, row] : before)
    {
        EXPECT_EQ(after.at(path).pathHash, row.pathHash);
        EXPECT_EQ(after.at(path).parentDir, row.parentDir);
    }
    // A nonzero value means that no transaction is left open. Had the rollback been skipped, the
    // next relocation would fail at its own BEGIN.
    EXPECT_TRUE(sqlite3_get_autocommit(database->getHandle()) != 0);
    // The connection is still usable.
    EXPECT_TRUE(database->updatePathPrefix("/Lib/IRs", "/Lib/Free").wasOk());
}

// Relocation starts a transaction of its own, which SQLite refuses inside another. It must give up
// before changing a row and must leave the caller's transaction open, which the successful
// ROLLBACK confirms.
TEST_F(DatabaseContentTest, RelocationRefusesToRunInsideAnOpenTransaction)
{
    store(lookAlikeTree());
    ASSERT_TRUE(database->exec("BEGIN").wasOk());

    const auto result = database->updatePathPrefix("/Lib/IRs", "/Elsewhere");

    EXPECT_THAT(result.getErrorMessage().toStdString(), StartsWith("BEGIN TRANSACTION failed: "));
    ASSERT_TRUE(database->exec("ROLLBACK").wasOk());
    EXPECT_TRUE(database->queryByPath("/Lib/IRs/a.wav").has_value());
}

// Favourites and recently used files are stored by digest and file name, without a path, so moving
// the folder does not break the link. The cleanup runs after the move, where it would drop a mark
// that had lost its file.
TEST_F(DatabaseContentTest, MarksSurviveRelocation)
{
    store(lookAlikeTree());
    ASSERT_TRUE(database->addFavourite("hash-b", "b.wav").wasOk());
    ASSERT_TRUE(database->recordRecentlyUsed("hash-a", "a.wav").wasOk());

    ASSERT_TRUE(database->updatePathPrefix("/Lib/IRs", "/Moved/IRs").wasOk());
    ASSERT_TRUE(database->cleanupOrphanedFavouritesAndRecentlyUsed().wasOk());

    EXPECT_THAT(pathsOf(database->queryFavourites()), ElementsAre("/Moved/IRs/Cab/44.1kHz/b.wav"));
    EXPECT_THAT(pathsOf(database->queryRecentlyUsed()), ElementsAre("/Moved/IRs/a.wav"));
    // A favourite's key is its digest and file name joined by a vertical bar.
    EXPECT_EQ(database->getAllFavouriteKeys().count("hash-b|b.wav"), 1u);
}
} // namespace DatabaseContentTestsFile
