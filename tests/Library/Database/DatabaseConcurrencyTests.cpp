#include "Library/Database/DatabaseRowHelpers.h"
#include "Library/Database/DatabaseTestSupport.h"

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

using namespace VARO::Test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
class DatabaseConcurrencyTest : public DatabaseFixture
{
protected:
    // A follower's brief read-write connection: it waits only 100 ms for another's lock.
    std::unique_ptr<FileBrowserDatabase> openBriefConnection()
    {
        auto brief = std::make_unique<FileBrowserDatabase>(databasePath(), false);
        if (brief->isOpen())
            sqlite3_busy_timeout(brief->getHandle(), FileBrowserDatabase::briefBusyTimeoutMs);
        return brief;
    }

    const IRAnalysis::IRAnalysisData analysis{std::vector<float>(1200, -3.0f),
                                              std::vector<float>(512, -6.0f)};
};

constexpr int killedWriterRows = 2000000;
constexpr int killedWriterSignalRow = 20000;

// The child of the crash test: only SQLite and _exit. Opens the database, inserts rows in one large
// transaction with a small page cache (so that changed pages reach the database file before the
// commit), signals once it is well inside, and commits only if nobody stops it first.
[[noreturn]] void runKilledWriter(const char* path, int signalFd)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, "unix-dotfile") != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA cache_size = 50; BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(
            db, "INSERT INTO files (path, pathHash, name, parentDir) VALUES (?1, ?2, ?3, '/Lib/killed')", -1,
            &insert, nullptr) != SQLITE_OK)
    {
        [[maybe_unused]] auto ignored = write(signalFd, "E", 1);
        _exit(1);
    }

    char filePath[64], pathHash[64], name[64];
    for (int i = 0; i < killedWriterRows; ++i)
    {
        std::snprintf(name, sizeof name, "%07d.wav", i);
        std::snprintf(filePath, sizeof filePath, "/Lib/killed/%s", name);
        std::snprintf(pathHash, sizeof pathHash, "killed-%07d", i);
        sqlite3_bind_text(insert, 1, filePath, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, pathHash, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, name, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE)
            _exit(2);
        sqlite3_reset(insert);
        if (i == killedWriterSignalRow)
        {
            [[maybe_unused]] auto ignored = write(signalFd, "x", 1);
        }
    }
    sqlite3_finalize(insert);
    _exit(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 3);
}
} // namespace

TEST_F(DatabaseConcurrencyTest, LeaderAndFollowerLoseNoWrite)
{
    constexpr int leaderWrites = 40;
    constexpr int followerMarks = 30;
    {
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
            FileBrowserDatabase database(databasePath(), false);
            for (int i = 0; i < leaderWrites; ++i)
            {
                const auto digest = "leader-" + juce::String(i);
                const auto name = digest + ".wav";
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
                for (int attempt = 0; attempt < 200; ++attempt)
                {
                    auto brief = openBriefConnection();
                    const auto result = brief->addFavourite("follower-" + juce::String(i), "mark.wav");
                    if (result.wasOk())
                        break;
                    if (result.getErrorMessage().contains("database is locked"))
                        ++busyRetries;
                    else
                        ++otherFailures;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
        });

    leader.join();
    follower.join();

    EXPECT_EQ(leaderFailures.load(), 0);
    EXPECT_EQ(otherFailures.load(), 0);
    RecordProperty("busyRetries", busyRetries.load());

    auto check = openDatabase(true);
    EXPECT_THAT(queryTexts(*check, "PRAGMA integrity_check"), ElementsAre("ok"));
    EXPECT_EQ(check->getAllFavouriteKeys().size(), (size_t)followerMarks);
    EXPECT_EQ(queryInteger(*check, "SELECT COUNT(*) FROM analysis"), leaderWrites);
    EXPECT_EQ(queryInteger(*check, "SELECT COUNT(*) FROM recently_used"), leaderWrites);
    EXPECT_EQ(check->countFilesNeedingEnrichment(), 0);
}

TEST_F(DatabaseConcurrencyTest, BusyDatabaseReportsAnErrorAndARetrySucceeds)
{
    auto leader = openDatabase();
    storeRows(*leader, {makeFileEntry("/Lib/a.wav", "d")});
    auto brief = openBriefConnection();
    auto follower = openDatabase(true);
    ASSERT_TRUE(brief->isOpen() && follower->isOpen());
    sqlite3_busy_timeout(follower->getHandle(), FileBrowserDatabase::briefBusyTimeoutMs);

    // The leader holds a write transaction open.
    ASSERT_TRUE(leader->exec("BEGIN IMMEDIATE; INSERT INTO analysis (contentHash) VALUES ('held');").wasOk());

    for (const auto& result : {brief->addFavourite("d", "a.wav"), brief->recordRecentlyUsed("d", "a.wav"),
                               brief->updatePathPrefix("/Lib", "/Moved")})
        EXPECT_THAT(result.getErrorMessage().toStdString(), HasSubstr("database is locked"));
    errors.clear();
    follower->queryFavourites();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].toStdString(), StartsWith("Could not read favourites. | queryFavourites: "));

    ASSERT_TRUE(leader->exec("COMMIT").wasOk());

    EXPECT_TRUE(brief->addFavourite("d", "a.wav").wasOk());
    EXPECT_TRUE(brief->recordRecentlyUsed("d", "a.wav").wasOk());
    EXPECT_THAT(pathsOf(follower->queryFavourites()), ElementsAre("/Lib/a.wav"));
    EXPECT_TRUE(follower->hasAnalysis("held"));
    EXPECT_TRUE(follower->queryByPath("/Lib/a.wav").has_value());
}

namespace
{
// Runs a callback on the connection the moment SQLite compiles an insert into `analysis`, that is
// between insertAnalysis's existence check and its write.
struct InsertInterposer
{
    std::function<void()> callback;

    static int authorize(void* self, int action, const char* table, const char*, const char*, const char*)
    {
        auto& interposer = *static_cast<InsertInterposer*>(self);
        if (action == SQLITE_INSERT && table != nullptr && std::string(table) == "analysis" &&
            interposer.callback)
            std::exchange(interposer.callback, nullptr)();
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
        ASSERT_TRUE(second->insertAnalysis("same", "Second", {}, 44100.0, 16, 1, 10, {}, &analysis).wasOk());
    };
    sqlite3_set_authorizer(first->getHandle(), &InsertInterposer::authorize, &interposer);

    const auto result = first->insertAnalysis("same", "First", {}, 48000.0, 24, 2, 20, {}, &firstData);
    sqlite3_set_authorizer(first->getHandle(), nullptr, nullptr);

    EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
    EXPECT_FALSE(interposer.callback);
    EXPECT_THAT(queryTexts(*first, "SELECT creator FROM analysis"), ElementsAre("Second"));
    const auto data = first->queryAnalysisData("same");
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->heatmapBaseDb, analysis.heatmapBaseDb);
}

TEST_F(DatabaseConcurrencyTest, WriterKilledMidTransactionLeavesAllOrNothing)
{
    {
        auto setup = openDatabase();
        storeRows(*setup, {makeFileEntry("/Lib/before.wav")});
    }
    const auto path = databasePath().toStdString();

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const auto child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(pipeFds[0]);
        runKilledWriter(path.c_str(), pipeFds[1]);
    }
    close(pipeFds[1]);

    char signalled = 0;
    pollfd waitForChild{pipeFds[0], POLLIN, 0};
    const auto inside = poll(&waitForChild, 1, 120000) == 1 && read(pipeFds[0], &signalled, 1) == 1;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipeFds[0]);
    ASSERT_TRUE(inside);
    ASSERT_EQ(signalled, 'x');
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // The dead writer left its lock entry and a hot journal. Age the lock rather than wait 30 s.
    const std::filesystem::path lock = path + FileBrowserDatabase::lockSuffix;
    ASSERT_TRUE(std::filesystem::is_directory(lock));
    EXPECT_TRUE(std::filesystem::exists(path + "-journal"));
    std::filesystem::last_write_time(lock, std::filesystem::file_time_type::clock::now() -
                                               std::chrono::seconds(60));

    auto database = openDatabase();
    ASSERT_TRUE(database->isOpen());
    EXPECT_THAT(queryTexts(*database, "PRAGMA integrity_check"), ElementsAre("ok"));
    EXPECT_TRUE(database->exec("INSERT INTO files_fts(files_fts) VALUES('integrity-check')").wasOk());
    const auto rows = queryInteger(*database, "SELECT COUNT(*) FROM files");
    EXPECT_TRUE(rows == 1 || rows == 1 + killedWriterRows) << rows;
    EXPECT_TRUE(database->queryByPath("/Lib/before.wav").has_value());
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
    EXPECT_FALSE(std::filesystem::exists(lock));
}
