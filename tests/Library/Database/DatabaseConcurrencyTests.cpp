/*
 * Checks what several connections to one SQLite library database see and lose when they read and
 * write at the same time. The connections live in one thread, in two threads or in forked
 * processes, and pipes carry the signals that fix the order of steps between processes. The tests
 * hold a write transaction open, slip a second insert into the middle of a first, or kill a writer
 * before its commit, and then look at the file through a fresh or still open connection. Reads
 * must always show the last commit, and a write that meets a lock must fail cleanly and succeed
 * later.
 */
#include "Library/Database/DatabaseProcessSupport.h"
#include "Library/Database/DatabaseRowHelpers.h"
#include "Library/Database/DatabaseTestSupport.h"
#include "Support/TestSupport.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace DatabaseConcurrencyTestsFile
{
using namespace VARO::Test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
// Adds to the database fixture a quick way to open the follower's brief connection and one set of
// analysis data that the tests share.
class DatabaseConcurrencyTest : public DatabaseFixture
{
protected:
    // A follower's brief read-write connection: it waits only 100 ms for another's lock.
    std::unique_ptr<FileBrowserDatabase> openBriefConnection()
    {
        return FileBrowserDatabase::openBriefWriter(databasePath());
    }

    // Differs in both vectors from the data the first connection offers in the test of
    // simultaneous inserts, so the stored values show whose insert went in.
    const IRAnalysis::IRAnalysisData analysis{std::vector<float>(1200, -3.0f),
                                              std::vector<float>(512, -6.0f)};
};

// Far more rows than the child can insert before it is stopped. The signal comes at row 20000,
// about one per cent of the way, so the kill lands inside the open transaction.
constexpr int killedWriterRows = 2000000;
constexpr int killedWriterSignalRow = 20000;

// The child of the crash test: only SQLite and _exit. Opens the database through the given VFS,
// inserts rows in one large transaction with a small page cache (so that changed pages reach the
// log or the database file before the commit), signals once it is well inside, and commits only if
// nobody stops it first.
[[noreturn]] void runKilledWriter(const char* path, const char* vfs, int signalFd)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    // The conditions run in order and stop at the first failure: open, then begin the transaction,
    // then prepare the insert inside it.
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, vfs) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA cache_size = 50; BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(
            db, "INSERT INTO files (path, pathHash, name, parentDir) VALUES (?1, ?2, ?3, '/Lib/killed')", -1,
            &insert, nullptr) != SQLITE_OK)
    {
        // Any byte other than x makes the parent's check fail at once, where silence would leave
        // it waiting for its time-out.
        [[maybe_unused]] auto ignored = write(signalFd, "E", 1);
        // Ends the child without running the exit handlers and destructors it inherited from the
        // test process through the fork.
        _exit(1);
    }

    char filePath[64], pathHash[64], name[64];
    for (int i = 0; i < killedWriterRows; ++i)
    {
        std::snprintf(name, sizeof name, "%07d.wav", i);
        std::snprintf(filePath, sizeof filePath, "/Lib/killed/%s", name);
        std::snprintf(pathHash, sizeof pathHash, "killed-%07d", i);
        // SQLITE_TRANSIENT makes SQLite copy the text, because the three buffers are overwritten
        // in the next round.
        sqlite3_bind_text(insert, 1, filePath, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, pathHash, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, name, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE)
            _exit(2);
        // The statement has to be reset before it can take new values and run again.
        sqlite3_reset(insert);
        if (i == killedWriterSignalRow)
        {
            [[maybe_unused]] auto ignored = write(signalFd, "x", 1);
        }
    }
    sqlite3_finalize(insert);
    // Reached only if nobody killed the child. Its exit code is then a small number and not the
    // one for a kill, so the parent's check fails.
    _exit(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 3);
}
} // namespace

// A leader thread writes over one lasting connection while a follower thread reads over another
// and writes through brief ones. At the end the rows are counted: every write of both must be
// there.
TEST_F(DatabaseConcurrencyTest, LeaderAndFollowerLoseNoWrite)
{
    constexpr int leaderWrites = 40;
    constexpr int followerMarks = 30;
    {
        // The block closes this connection before the threads start, so only their own connections
        // take part.
        auto setup = openDatabase();
        std::vector<IREntry> files;
        for (int i = 0; i < leaderWrites; ++i)
            files.push_back(makeFileEntry("/Lib/leader-" + juce::String(i) + ".wav"));
        storeRows(*setup, files);
    }

    std::atomic<int> leaderFailures{0}, busyRetries{0}, otherFailures{0};
    std::thread leader(
        [&]
        {
            // Each thread opens its own connection instead of sharing one. The leader expects all
            // its 40 x 3 = 120 writes to succeed at the first attempt.
            FileBrowserDatabase database(databasePath(), false);
            for (int i = 0; i < leaderWrites; ++i)
            {
                const auto digest = "leader-" + juce::String(i);
                const auto name = digest + ".wav";
                // A braced list is evaluated from left to right, so each round stores the
                // analysis, then the file's digest, then the recent use, each as a call of its
                // own.
                for (const auto& result :
                     {database.insertAnalysis(digest, "Maker", {}, 48000.0, 24, 1, 1024, {}, &analysis),
                      database.setContentHash(ContentHash::hashPath("/Lib/" + name), digest),
                      database.recordRecentlyUsed(digest, name)})
                    if (result.failed())
                        ++leaderFailures;
            }
        });

    std::thread follower(
        [&]
        {
            FileBrowserDatabase longLived(databasePath(), true);
            for (int i = 0; i < followerMarks; ++i)
            {
                longLived.getAllFavouriteKeys();
                // Tried again until it goes through (a hang is caught by the time-out), paced so the
                // leader gets its turns on a busy machine.
                EXPECT_TRUE(VARO::Test::waitUntil(
                    [&]
                    {
                        // Every attempt opens a new brief connection, so a failed one leaves
                        // nothing behind for the next. A locked database is expected here and only
                        // counted; any other error fails the test later.
                        auto brief = openBriefConnection();
                        const auto result = brief->addFavourite("follower-" + juce::String(i), "mark.wav");
                        if (result.wasOk())
                            return true;
                        if (result.getErrorMessage().contains("database is locked"))
                            ++busyRetries;
                        else
                            ++otherFailures;
                        return false;
                    }));
            }
        });

    leader.join();
    follower.join();

    EXPECT_EQ(leaderFailures.load(), 0);
    EXPECT_EQ(otherFailures.load(), 0);
    // Recorded for the test report and not checked, since the number of retries depends on how the
    // threads are scheduled.
    RecordProperty("busyRetries", busyRetries.load());

    auto check = openDatabase(true);
    EXPECT_THAT(queryTexts(*check, "PRAGMA integrity_check"), ElementsAre("ok"));
    // Every mark used a key of its own, follower-0 to follower-29, so a lost write would show as a
    // count below 30.
    EXPECT_EQ(check->getAllFavouriteKeys().size(), (size_t)followerMarks);
    EXPECT_EQ(queryInteger(*check, "SELECT COUNT(*) FROM analysis"), leaderWrites);
    EXPECT_EQ(queryInteger(*check, "SELECT COUNT(*) FROM recently_used"), leaderWrites);
    EXPECT_EQ(check->countFilesNeedingEnrichment(), 0);
}

TEST_F(DatabaseConcurrencyTest, BusyWriterFailsBriefWritesButNeverReads)
{
    auto leader = openDatabase();
    storeRows(*leader, {makeFileEntry("/Lib/a.wav", "d")});
    auto brief = openBriefConnection();
    auto follower = openDatabase(true);
    ASSERT_TRUE(brief->isOpen() && follower->isOpen());
    // With no waiting time, a read that met a lock would fail at once, so the reads below prove
    // that they need no waiting.
    sqlite3_busy_timeout(follower->getHandle(), 0);

    // The leader holds a write transaction open.
    ASSERT_TRUE(leader->exec("BEGIN IMMEDIATE; INSERT INTO analysis (contentHash) VALUES ('held');").wasOk());

    // Three different kinds of write are tried while the lock is held, and each must report the
    // lock as its error.
    for (const auto& result : {brief->addFavourite("d", "a.wav"), brief->recordRecentlyUsed("d", "a.wav"),
                               brief->updatePathPrefix("/Lib", "/Moved")})
        EXPECT_THAT(result.getErrorMessage().toStdString(), HasSubstr("database is locked"));

    // Readers see the last commit at once.
    errors.clear();
    // Drops what was collected up to here, so that the check after the reads concerns the reads
    // alone.
    EXPECT_TRUE(follower->queryFavourites().empty());
    EXPECT_FALSE(follower->hasAnalysis("held"));
    EXPECT_TRUE(follower->queryByPath("/Lib/a.wav").has_value());
    EXPECT_TRUE(errors.empty());

    ASSERT_TRUE(leader->exec("COMMIT").wasOk());

    // The same brief connection that failed before now succeeds, so a locked attempt doesn't leave
    // it unusable.
    EXPECT_TRUE(brief->addFavourite("d", "a.wav").wasOk());
    EXPECT_TRUE(brief->recordRecentlyUsed("d", "a.wav").wasOk());
    EXPECT_THAT(pathsOf(follower->queryFavourites()), ElementsAre("/Lib/a.wav"));
    EXPECT_TRUE(follower->hasAnalysis("held"));
    EXPECT_TRUE(errors.empty());
}

namespace
{
// Runs a callback on the connection the moment SQLite compiles an insert into `analysis`, that is
// between insertAnalysis's existence check and its write.
struct InsertInterposer
{
    std::function<void()> callback;

    // Has the form of SQLite's authorizer callback, which is called while a statement is being
    // compiled. It is static because the C interface takes a plain function, and the object
    // arrives through the first argument.
    static int authorize(void* self, int action, const char* table, const char*, const char*, const char*)
    {
        auto& interposer = *static_cast<InsertInterposer*>(self);
        // The table name is null for some actions, so it is tested before a string is made from
        // it.
        if (action == SQLITE_INSERT && table != nullptr && std::string(table) == "analysis" &&
            interposer.callback)
            std::exchange(interposer.callback, nullptr)();
        // SQLITE_OK lets the statement go ahead; the hook only adds a step and forbids nothing.
        return SQLITE_OK;
    }
};
} // namespace

TEST_F(DatabaseConcurrencyTest, SimultaneousInsertOfOneAnalysisIsNoError)
{
    auto first = openDatabase();
    auto second = openBriefConnection();
    const IRAnalysis::IRAnalysisData firstData{std::vector<float>(1200, -1.0f), {}};

    InsertInterposer interposer;
    interposer.callback = [&]
    {
        // Runs inside the first connection's insertAnalysis and commits the same digest through
        // the second connection, which has no authorizer of its own.
        ASSERT_TRUE(second->insertAnalysis("same", "Second", {}, 44100.0, 16, 1, 10, {}, &analysis).wasOk());
    };
    sqlite3_set_authorizer(first->getHandle(), &InsertInterposer::authorize, &interposer);

    const auto result = first->insertAnalysis("same", "First", {}, 48000.0, 24, 2, 20, {}, &firstData);
    // Removed once the insert is done, so that the queries below compile without the hook.
    sqlite3_set_authorizer(first->getHandle(), nullptr, nullptr);

    EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
    // An empty callback proves that the hook ran. Without this check the test could pass with no
    // collision at all.
    EXPECT_FALSE(interposer.callback);
    // The row committed first stays as it is: the late insert reports success but replaces neither
    // the creator nor the data.
    EXPECT_THAT(queryTexts(*first, "SELECT creator FROM analysis"), ElementsAre("Second"));
    const auto data = first->queryAnalysisData("same");
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->heatmapBaseDb, analysis.heatmapBaseDb);
}

TEST_F(DatabaseConcurrencyTest, WriterKilledMidTransactionLeavesAllOrNothing)
{
    struct Case
    {
        const char* name;
        const char* journalMode;
        const char* writerVfs; // an earlier build locked through a dot-file lock entry
    };
    // Each case pairs a journal mode with a way of locking, and they leave different things
    // behind: the rollback journal and the dot-file lock are files that outlive the process, while
    // the system drops the unix locks when it dies.
    const Case cases[] = {
        {"write-ahead log", "wal", "unix"},
        {"rollback journal of an earlier build", "delete", "unix-dotfile"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both cases use the same path, so the database of the case before has to go first.
        juce::File(databasePath()).deleteFile();
        {
            // The setup connection closes with this block, before the fork, because an SQLite
            // connection must not be carried into a child process. Its single row is the committed
            // state that has to survive.
            auto setup = openDatabase();
            storeRows(*setup, {makeFileEntry("/Lib/before.wav")});
            ASSERT_TRUE(setup->exec("PRAGMA journal_mode = " + juce::String(c.journalMode)).wasOk());
        }
        const auto path = databasePath().toStdString();

        ChildReaper reaper;
        Pipe signal;
        ASSERT_TRUE(signal.isValid());
        const auto child = reaper.add(forkChild(
            [&]() -> int
            {
                signal.closeReadEnd();
                runKilledWriter(path.c_str(), c.writerVfs, signal.fds[1]);
            }));
        ASSERT_GT(child, 0);
        // The child then holds the only writing end left, so its death closes the pipe.
        signal.closeWriteEnd();

        const auto signalled = signal.receive(120000);
        // The child is killed before the signal is checked, so it doesn't run on when that check
        // fails.
        kill(child, SIGKILL);
        ASSERT_EQ(signalled, 'x');
        // 128 plus the signal number, 137 for SIGKILL, shows that the child was killed and did not
        // finish by itself.
        ASSERT_EQ(waitForChild(child, 60000), 128 + SIGKILL);

        // No waiting: the next connection finds the dead writer's locks gone at once.
        const std::filesystem::path lock = path + FileBrowserDatabase::lockSuffix;
        // The dot-file lock is an entry in the file system and so is still there after the kill.
        // The unix locking leaves no such entry.
        EXPECT_EQ(std::filesystem::exists(lock), std::string(c.writerVfs) == "unix-dotfile");
        if (std::string(c.journalMode) == "delete")
            EXPECT_TRUE(std::filesystem::exists(path + "-journal"));

        auto database = openDatabase();
        ASSERT_TRUE(database->isOpen());
        sqlite3_busy_timeout(database->getHandle(), 0);
        EXPECT_THAT(queryTexts(*database, "PRAGMA integrity_check"), ElementsAre("ok"));
        // This special insert is an FTS command: it compares the full-text index with its contents
        // and fails if they disagree, which the general integrity check before it need not notice.
        EXPECT_TRUE(database->exec("INSERT INTO files_fts(files_fts) VALUES('integrity-check')").wasOk());
        // Only the row from the setup is left; none of the 20000 or more uncommitted rows shows.
        EXPECT_EQ(queryInteger(*database, "SELECT COUNT(*) FROM files"), 1);
        EXPECT_TRUE(database->queryByPath("/Lib/before.wav").has_value());
        EXPECT_TRUE(database->addFavourite("after", "crash.wav").wasOk());
        // The leftover journal and lock entry have been cleared away, and the database is in
        // write-ahead mode again, also in the case that started with a rollback journal.
        EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
        EXPECT_FALSE(std::filesystem::exists(lock));
        EXPECT_THAT(queryTexts(*database, "PRAGMA journal_mode"), ElementsAre("wal"));
    }
}

// Process A holds a large uncommitted transaction while process B reads and tries to write. The
// parent releases A only after B has reported, so the two are certain to overlap.
TEST_F(DatabaseConcurrencyTest, ReaderInAnotherProcessSeesTheLastCommitWhileAWriterHoldsItsTransaction)
{
    {
        auto setup = openDatabase();
        storeRows(*setup, {makeFileEntry("/Lib/committed.wav", "c")});
        ASSERT_TRUE(setup->addFavourite("c", "committed.wav").wasOk());
    }
    const auto path = databasePath();
    constexpr int pendingRows = 3000; // more than the page cache holds: pages reach the log early

    ChildReaper reaper;
    // One pipe tells the parent that A's rows are inserted, the other tells A to commit. Each
    // process closes the ends it doesn't use, so that a process that dies is noticed as a closed
    // pipe.
    Pipe fromWriter, toWriter;
    ASSERT_TRUE(fromWriter.isValid() && toWriter.isValid());

    // Process A: a writer in the middle of a large transaction.
    const auto writer = reaper.add(forkChild(
        [&]() -> int
        {
            fromWriter.closeReadEnd();
            toWriter.closeWriteEnd();
            // Opened after the fork, so the connection belongs to this process alone. Each step
            // that can fail returns its own exit code from 1 to 5, which tells where the writer
            // stopped.
            FileBrowserDatabase database(path, false);
            if (!database.isOpen() || database.exec("PRAGMA cache_size = 20").failed())
                return 1;
            ScopedTransaction transaction(database.getHandle());
            if (!transaction.hasBegun())
                return 2;
            try
            {
                auto insert =
                    database.sqlppConnection.prepare("INSERT INTO files (path, pathHash, name, parentDir) "
                                                     "VALUES (?1, ?2, ?3, '/Lib/pending')");
                for (int i = 0; i < pendingRows; ++i)
                {
                    const auto name = "pending " + juce::String(i) + ".wav";
                    insert.bindAll("/Lib/pending/" + name, "pending-" + juce::String(i), name);
                    insert.run();
                    insert.reset();
                }
            }
            catch (const sqlpp::exception&)
            {
                return 3;
            }
            fromWriter.send("h");
            // The transaction stays open during this wait. If no release comes within 60 seconds,
            // the child returns without reaching the commit.
            if (toWriter.receive(60000) != 'c')
                return 4;
            return transaction.commit().wasOk() ? 0 : 5;
        }));
    ASSERT_GT(writer, 0);
    fromWriter.closeWriteEnd();
    toWriter.closeReadEnd();
    ASSERT_EQ(fromWriter.receive(120000), 'h');

    // Process B, started while A holds its transaction: reads without waiting, then tries to write.
    Pipe fromReader; // made after A's fork, so that only B holds its writing end
    ASSERT_TRUE(fromReader.isValid());
    const auto reader = reaper.add(forkChild(
        [&]() -> int
        {
            fromReader.closeReadEnd();
            std::string report;
            FileBrowserDatabase follower(path, true);
            // Writes reported errors into the same text as the results, so the parent can check
            // that none of the reads caused one.
            follower.onError = [&](const juce::String& title, const juce::String& detail)
            {
                report += "error " + (title + " " + detail).toStdString() + "\n";
            };
            if (!follower.isOpen())
                report += "closed\n";
            sqlite3_busy_timeout(follower.getHandle(), 0); // any wait would fail the reads
            report += "files " + std::to_string(follower.getFileCount()) + "\n";
            report += "favourites " + std::to_string(follower.getAllFavouriteKeys().size()) + "\n";
            // Zero is expected here: A has inserted its 3000 rows but not committed them.
            report +=
                "pending " + std::to_string(follower.queryIRFilesRecursive("/Lib/pending").size()) + "\n";

            // Another instance becoming leader opens read-write beside the live writer.
            FileBrowserDatabase second(path, false);
            report += "second " + std::string(second.isOpen() ? "open" : "closed") + "\n";

            auto brief = FileBrowserDatabase::openBriefWriter(path);
            report += "brief " + std::string(brief->isOpen() ? "open" : "closed") + "\n";
            // The only step of B that should fail. Opening a brief connection beside the live
            // writer succeeds, but its write can't get the lock.
            const auto write = brief->addFavourite("b", "b.wav");
            report += "write " +
                      (write.wasOk() ? juce::String("ok") : write.getErrorMessage()).toStdString() + "\n";
            fromReader.send(report);
            return 0;
        }));
    ASSERT_GT(reader, 0);
    // Without this the parent would itself keep the pipe open, and reading the report to its end
    // could not finish when B exits.
    fromReader.closeWriteEnd();
    const auto report = fromReader.receiveAll(60000);
    EXPECT_EQ(waitForChild(reader, 60000), 0);

    EXPECT_THAT(report, HasSubstr("files 1\nfavourites 1\npending 0\nsecond open\nbrief open\n"));
    EXPECT_THAT(report, HasSubstr("write BEGIN TRANSACTION failed: database is locked"));
    EXPECT_THAT(report, ::testing::Not(HasSubstr("error ")));

    // Sent after B has exited, so none of B's results can include A's commit.
    toWriter.send("c");
    EXPECT_EQ(waitForChild(writer, 60000), 0);

    auto check = openDatabase(true);
    EXPECT_THAT(queryTexts(*check, "PRAGMA integrity_check"), ElementsAre("ok"));
    // The one committed row plus all 3000 pending ones. The favourites stay at one, since B's
    // write was refused.
    EXPECT_EQ(check->getFileCount(), 1 + pendingRows);
    EXPECT_EQ(check->queryIRFilesRecursive("/Lib/pending").size(), (size_t)pendingRows);
    EXPECT_EQ(check->getAllFavouriteKeys().size(), 1u);
    EXPECT_TRUE(errors.empty());
}
} // namespace DatabaseConcurrencyTestsFile
