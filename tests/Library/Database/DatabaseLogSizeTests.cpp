// The write-ahead log of the library database does not stay at the size of the largest write: a
// checkpoint after a scan empties it, and any writer that starts it again cuts it to the limit.
#include "Library/Database/DatabaseTestSupport.h"

#include <sqlite3.h>

namespace DatabaseLogSizeTestsFile
{
namespace
{
using VARO::Test::makeFileEntry;

class DatabaseLogSize : public VARO::Test::DatabaseFixture
{
protected:
    juce::File logFile() const { return juce::File(databasePath() + "-wal"); }

    // As a first scan of a large library writes it: many rows with long paths, in one go.
    static std::vector<IREntry> largeScan(int count, const juce::String& root)
    {
        std::vector<IREntry> rows;
        rows.reserve(static_cast<std::size_t>(count));
        const auto folder = root + "/" + juce::String::repeatedString("Cabinet Collection ", 6);
        for (int i = 0; i < count; ++i)
            rows.push_back(
                makeFileEntry(folder + "/Speaker " + juce::String(i) + " V30 SM57 off-axis 2in.wav",
                              "hash-" + root + juce::String(i)));
        return rows;
    }
};

TEST_F(DatabaseLogSize, ACheckpointAfterALargeWriteEmptiesTheLog)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->isOpen());
    ASSERT_TRUE(database->insertFiles(largeScan(30000, "/irs")).wasOk());
    ASSERT_GT(logFile().getSize(), FileBrowserDatabase::logSizeLimitBytes)
        << "the write was not large enough";

    ASSERT_TRUE(database->checkpointAndTruncateLog().wasOk());
    EXPECT_EQ(logFile().getSize(), 0);
    EXPECT_EQ(database->getFileCount(), 30000);

    // Another connection sees every row.
    auto reader = openDatabase(true);
    EXPECT_EQ(reader->getFileCount(), 30000);
    EXPECT_TRUE(errors.empty());
}

// Without the checkpoint (another instance was reading at that moment, say), the next write starts
// the log again and cuts the file to the limit.
TEST_F(DatabaseLogSize, TheNextWriteCutsAGrownLogToTheLimit)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->insertFiles(largeScan(30000, "/irs")).wasOk());
    ASSERT_GT(logFile().getSize(), FileBrowserDatabase::logSizeLimitBytes);

    // SQLite's own checkpoint after the commit has copied the log back; the next write restarts it.
    ASSERT_EQ(sqlite3_wal_checkpoint_v2(database->getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                        nullptr),
              SQLITE_OK);
    ASSERT_TRUE(database->insertFiles({makeFileEntry("/irs/one more.wav")}).wasOk());
    EXPECT_LE(logFile().getSize(), FileBrowserDatabase::logSizeLimitBytes);
    EXPECT_EQ(database->getFileCount(), 30001);
}

// A reader holding the log makes the checkpoint give up (after a brief wait): the scan goes on,
// nothing is lost, and a later checkpoint empties the log.
TEST_F(DatabaseLogSize, AReaderHoldingTheLogOnlyPostponesTheTrim)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->insertFiles(largeScan(2000, "/a")).wasOk());
    auto reader = openDatabase(true);
    ASSERT_TRUE(reader->exec("BEGIN; SELECT count(*) FROM files;").wasOk());
    ASSERT_TRUE(database->insertFiles(largeScan(2000, "/b")).wasOk());

    EXPECT_TRUE(database->checkpointAndTruncateLog().failed());
    ASSERT_TRUE(reader->exec("COMMIT;").wasOk());

    ASSERT_TRUE(database->checkpointAndTruncateLog().wasOk());
    EXPECT_EQ(logFile().getSize(), 0);
    EXPECT_EQ(database->getFileCount(), 4000);
}
} // namespace
} // namespace DatabaseLogSizeTestsFile
