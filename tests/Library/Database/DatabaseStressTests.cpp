// Four processes share one library for half a minute, as instances in several hosts do: a leader
// that stores scan batches, moves folders and stores analyses on its long-lived connection, and
// three followers that read on theirs and mark favourites and store analyses through brief
// connections. The leader is killed with SIGKILL at random moments and started again. Every process
// appends a line to its own commit log after each commit has returned; at the end every logged
// commit must be in the database and the database must be intact.
//
// Registered with ctest on its own (label "stress", with a time-out); VARO_DB_STRESS_SECONDS
// shortens or lengthens the run and VARO_DB_STRESS_SEED repeats one.

#include "Library/Database/DatabaseProcessSupport.h"
#include "Library/Database/DatabaseRowHelpers.h"
#include "Library/Database/DatabaseTestSupport.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <fcntl.h>

namespace DatabaseStressTestsFile
{
using namespace VARO::Test;
using ::testing::ElementsAre;

namespace
{
using Clock = std::chrono::steady_clock;

// Followers use slots 1 to 3 and the leader slot 0; the slot selects the log file and keeps the
// followers' digests apart.
constexpr int followerCount = 3;
// Also the count written to the log for a stored batch, so a batch that is only partly in the
// database shows up as a mismatch at the end.
constexpr int batchRows = 50;

// Text that is not a number reads as 0 and is raised to 1 second; 5000 is cut to 600.
int stressSeconds()
{
    if (const char* text = std::getenv("VARO_DB_STRESS_SECONDS"))
        return std::clamp(std::atoi(text), 1, 600);
    return 30;
}

// One process's commit log. Each line goes out in one append, so it is whole or absent even when
// the process is killed.
class CommitLog
{
public:
    // Without O_TRUNC and with O_APPEND, a restarted leader continues the log of the one that was
    // killed, and its earlier commits still get checked.
    explicit CommitLog(const std::string& path)
        : fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644))
    {
    }
    ~CommitLog()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // The destructor closes the descriptor, so a copy would close it a second time.
    CommitLog(const CommitLog&) = delete;
    CommitLog& operator=(const CommitLog&) = delete;

    // Writes straight to the descriptor: bytes the kernel has accepted outlive a SIGKILL, whereas
    // a stream's buffer would die with the process. Call it after the commit has returned; a line
    // written earlier could claim a commit that never happened.
    void append(const juce::String& line) const
    {
        const auto text = (line + "\n").toStdString();
        [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
    }

    // A failed operation: waiting out a busy timeout is expected under load, anything else is not.
    void failure(const juce::String& operation, const juce::String& message) const
    {
        // The first word is what the final check sorts lines by. "database is locked" is SQLite's
        // own message for a busy database.
        append((message.contains("database is locked") ? "busy " : "error ") + operation + ": " + message);
    }

private:
    int fd = -1;
};

// The handler keeps a reference to the log, so the log must outlive the database's use of it. Both
// run functions declare the log first, which destroys it last.
void reportReadsTo(FileBrowserDatabase& database, const CommitLog& log)
{
    database.onError = [&log](const juce::String& title, const juce::String& detail)
    {
        log.failure("read", title + " " + detail);
    };
}

// Reads as a library view does; their failures reach the log through onError.
void readAround(FileBrowserDatabase& database, std::mt19937& random)
{
    // The results are dropped; what counts is that the reads overlap with other processes' writes
    // and that a failure gets logged.
    switch (random() % 4)
    {
        case 0:
            database.getAllFavouriteKeys();
            break;
        case 1:
            database.searchFullText(random() % 2 == 0 ? "batch" : "mark");
            break;
        case 2:
            database.getFileCountsByParentDir();
            break;
        default:
            database.queryFavourites();
            break;
    }
}

// Both bounds are included: for 2 and 15 the remainder runs from 0 to 13, giving 2 to 15 ms. maxMs
// must not be below minMs.
void pause(std::mt19937& random, int minMs, int maxMs)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(
        minMs + static_cast<int>(random() % static_cast<unsigned>(maxMs - minMs + 1))));
}

// Body of a forked leader process, which opens its own connection because an SQLite connection
// must not be carried across a fork. Returns 1 if the open fails and 0 once the deadline has
// passed; a killed leader returns nothing. A kill between a commit and its log line leaves a
// commit that is stored but unlogged, which the final check tolerates.
int runLeader(const juce::String& path, const std::string& logPath, int generation,
              Clock::time_point deadline, unsigned seed)
{
    const CommitLog log(logPath);
    FileBrowserDatabase database(path, false);
    if (!database.isOpen())
    {
        log.append("error open of the leader");
        return 1;
    }
    reportReadsTo(database, log);

    std::mt19937 random(seed);
    // The generation separates a new leader's folders from those of its killed predecessor, whose
    // counters are lost: both start at batch0, but under g0 and g1.
    const auto home = "/Stress/leader/g" + juce::String(generation);
    const IRAnalysis::IRAnalysisData data{std::vector<float>(1200, -3.0f), std::vector<float>(512, -6.0f)};
    std::vector<int> movable;
    int batch = 0, analysed = 0;

    while (Clock::now() < deadline)
    {
        // Out of ten draws, 0 to 4 store a batch, 5 and 6 move one, 7 stores an analysis, and 8
        // and 9 read. While there is nothing to move, 5 and 6 fall through to the analysis.
        const auto choice = random() % 10;
        if (choice < 5)
        {
            const auto folder = home + "/batch" + juce::String(batch);
            std::vector<IREntry> entries;
            for (int i = 0; i < batchRows; ++i)
                entries.push_back(makeFileEntry(folder + "/Cab " + juce::String(i) + ".wav",
                                                "shared-" + juce::String(i % 7)));
            if (const auto stored = database.insertFiles(entries); stored.wasOk())
            {
                // The reader splits lines at blanks, so folder paths must not contain any; file
                // names such as "Cab 1.wav" may, as they are not logged.
                log.append("files " + folder + " " + juce::String(batchRows));
                // The number advances only after success, so a failed batch is tried again under
                // the same folder.
                movable.push_back(batch++);
            }
            else
            {
                log.failure("insertFiles", stored.getErrorMessage());
            }
        }
        else if (choice < 7 && !movable.empty())
        {
            const auto pick = random() % movable.size();
            const auto from = home + "/batch" + juce::String(movable[pick]);
            // Keeps the batch number, so batch3 becomes moved3. The final check relies on this
            // pairing to find a move whose log line is missing.
            const auto to = home + "/moved" + juce::String(movable[pick]);
            if (const auto moved = database.updatePathPrefix(from, to); moved.wasOk())
            {
                log.append("move " + from + " " + to);
                // A moved batch leaves the list and is not moved again; after a failure it stays
                // and may be picked later.
                movable.erase(movable.begin() + static_cast<long>(pick));
            }
            else
            {
                log.failure("updatePathPrefix", moved.getErrorMessage());
            }
        }
        else if (choice < 8)
        {
            // Generation and counter together keep the digest unique across restarts.
            const auto digest = "leader-g" + juce::String(generation) + "-" + juce::String(analysed);
            if (const auto stored =
                    database.insertAnalysis(digest, "Maker", "Pack", 48000.0, 24, 1, 4096, {}, &data);
                stored.wasOk())
            {
                log.append("analysis " + digest);
                ++analysed;
            }
            else
            {
                log.failure("insertAnalysis", stored.getErrorMessage());
            }
        }
        else
        {
            readAround(database, random);
        }
        pause(random, 2, 15);
    }
    return 0;
}

// Body of a forked follower process. One read-only connection stays open for the whole run, while
// each write opens a brief connection of its own. Followers are not restarted, so the slot is
// enough to keep their digests distinct.
int runFollower(const juce::String& path, const std::string& logPath, int slot, Clock::time_point deadline,
                unsigned seed)
{
    const CommitLog log(logPath);
    FileBrowserDatabase reader(path, true);
    if (!reader.isOpen())
    {
        log.append("error open of a follower");
        return 1;
    }
    reportReadsTo(reader, log);

    std::mt19937 random(seed);
    const IRAnalysis::IRAnalysisData data{std::vector<float>(1200, -1.0f), std::vector<float>(512, -2.0f)};
    int marks = 0, analysed = 0;

    while (Clock::now() < deadline)
    {
        // Draws 0 to 3 add a favourite, 4 stores an analysis, 5 records a recent use, and 6 to 9
        // read through the long-lived connection.
        const auto choice = random() % 10;
        if (choice < 6)
        {
            // Goes out of scope before the pause below, so the writer is not held while the
            // follower sleeps.
            auto brief = FileBrowserDatabase::openBriefWriter(path);
            if (!brief->isOpen())
            {
                log.append("error brief open");
            }
            else if (choice < 4)
            {
                const auto digest = "mark-" + juce::String(slot) + "-" + juce::String(marks);
                const auto name = "mark " + juce::String(marks) + ".wav";
                if (const auto marked = brief->addFavourite(digest, name); marked.wasOk())
                {
                    log.append("favourite " + digest);
                    // Advances only after success: a mark that ran into a busy lock is tried again
                    // with the same digest, and the final check expects one row per logged digest.
                    ++marks;
                }
                else
                {
                    log.failure("addFavourite", marked.getErrorMessage());
                }
            }
            else if (choice < 5)
            {
                const auto digest = "follower-" + juce::String(slot) + "-" + juce::String(analysed);
                if (const auto stored =
                        brief->insertAnalysis(digest, {}, {}, 44100.0, 16, 2, 2048, {}, &data);
                    stored.wasOk())
                {
                    log.append("analysis " + digest);
                    ++analysed;
                }
                else
                {
                    log.failure("insertAnalysis", stored.getErrorMessage());
                }
            }
            else if (const auto used = brief->recordRecentlyUsed("shared-1", "Cab 1.wav"); used.failed())
            {
                // Only a failure leaves a line here. All followers record the same digest, so a
                // success could not be told apart at the end and is not counted as a commit.
                log.failure("recordRecentlyUsed", used.getErrorMessage());
            }
        }
        else
        {
            readAround(reader, random);
        }
        pause(random, 1, 10);
    }
    return 0;
}

// A log that cannot be opened gives no lines, the same as an empty one.
std::vector<std::string> linesOf(const juce::File& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file.getFullPathName().toStdString());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class DatabaseStressTest : public DatabaseFixture
{
};
} // namespace

// Prepares the library, forks the followers, then kills and restarts the leader until shortly
// before the deadline. Once all children have ended, it replays the logs against the database.
TEST_F(DatabaseStressTest, EveryLoggedCommitSurvivesWritersKilledAtRandom)
{
    {
        // Creates the file before any follower opens it read-only. The block closes this
        // connection before the first fork, so no child inherits it.
        auto setup = openDatabase();
        ASSERT_TRUE(setup->isOpen());
        std::vector<IREntry> library;
        for (int i = 0; i < 200; ++i)
            library.push_back(makeFileEntry("/Stress/library/IR " + juce::String(i) + ".wav",
                                            "shared-" + juce::String(i % 7)));
        ASSERT_TRUE(setup->insertFiles(library).wasOk());
    }

    // VARO_DB_STRESS_SEED repeats the kill moments and operations of a run (as far as timing allows).
    const char* seedText = std::getenv("VARO_DB_STRESS_SEED");
    const auto seed = seedText != nullptr ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
                                          : std::random_device{}();
    std::mt19937 random(seed);
    // The property is a signed int, so a seed above 2147483647 is recorded as a negative number;
    // the line printed at the end shows it unsigned.
    RecordProperty("seed", static_cast<int>(seed));
    const auto seconds = stressSeconds();
    // One fixed moment for all processes: a restarted leader gets the time that is left, not a new
    // full run.
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    const auto path = databasePath();
    const auto logOf = [&](int slot)
    {
        return folder.getChildFile("commits-" + juce::String(slot) + ".log");
    };

    ChildReaper reaper;
    std::vector<pid_t> followers;
    for (int slot = 1; slot <= followerCount; ++slot)
    {
        // Drawn in the parent before the fork. Children drawing from their inherited copies of the
        // generator would repeat each other's numbers.
        const auto childSeed = static_cast<unsigned>(random());
        const auto logPath = logOf(slot).getFullPathName().toStdString();
        followers.push_back(
            reaper.add(forkChild([&] { return runFollower(path, logPath, slot, deadline, childSeed); })));
        ASSERT_GT(followers.back(), 0);
    }

    const auto leaderLog = logOf(0).getFullPathName().toStdString();
    int generation = 0;
    const auto startLeader = [&]
    {
        const auto childSeed = static_cast<unsigned>(random());
        // Counted in the parent, since an increment made in a child would be lost with it.
        const auto thisGeneration = generation++;
        return reaper.add(
            forkChild([&] { return runLeader(path, leaderLog, thisGeneration, deadline, childSeed); }));
    };

    auto leader = startLeader();
    ASSERT_GT(leader, 0);
    int kills = 0;
    for (;;)
    {
        // Sleeps 30 to 1229 ms, about 630 on average, so some leaders die while still starting and
        // others well into their work.
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + random() % 1200));
        // Stops killing 200 ms early: a leader that reached the deadline by itself would exit with
        // 0 and fail the check for a killed one.
        if (Clock::now() >= deadline - std::chrono::milliseconds(200))
            break;
        ::kill(leader, SIGKILL);
        // SIGKILL is 9, so the expected status is 137. Waiting here also ensures that the old
        // leader is gone before the next starts, leaving one leader at a time.
        ASSERT_EQ(waitForChild(leader, 60000), 128 + SIGKILL) << "the leader ended before it was killed";
        ++kills;
        leader = startLeader();
        ASSERT_GT(leader, 0);
    }

    // The last leader is left to reach the deadline and, like the followers, has to finish
    // normally.
    EXPECT_EQ(waitForChild(leader, 120000), 0);
    for (const auto pid : followers)
        EXPECT_EQ(waitForChild(pid, 120000), 0);

    // Every logged commit is there, and the database is intact.
    auto database = openDatabase();
    ASSERT_TRUE(database->isOpen());
    // SQLite answers with the single row "ok" when it finds no damage, and with a list of problems
    // otherwise.
    EXPECT_THAT(queryTexts(*database, "PRAGMA integrity_check"), ElementsAre("ok"));
    // This is an FTS5 command in the form of an insert: it adds no row, and fails if the full-text
    // index is inconsistent.
    EXPECT_TRUE(database->exec("INSERT INTO files_fts(files_fts) VALUES('integrity-check')").wasOk());

    std::map<juce::String, int> folders; // folder -> rows its logged batch stored
    int commits = 0, busy = 0, checkedRows = 0;
    std::vector<std::string> failures;
    for (int slot = 0; slot <= followerCount; ++slot)
        for (const auto& line : linesOf(logOf(slot)))
        {
            // Lines hold a kind and up to two values; a missing value stays an empty string. For
            // busy and error lines only the first word matters.
            std::istringstream words(line);
            std::string kind, first, second;
            words >> kind >> first >> second;
            const auto key = juce::String::fromUTF8(first.c_str());
            if (kind == "busy")
            {
                // The leader waits up to five seconds for a lock that others hold for milliseconds:
                // running out means its transaction could not wait at all.
                if (slot == 0)
                    failures.push_back(line);
                ++busy;
                continue;
            }
            if (kind == "error")
            {
                failures.push_back(line);
                continue;
            }

            // Favourites must be present exactly once, which catches a lost row as well as a
            // doubled one. Batches are only tallied here, because a later line may move them.
            ++commits;
            // Lines are replayed in the order written. After "files" for g0/batch3 with 50 and a
            // "move" to g0/moved3, batch3 stands at 0 and moved3 at 50.
            if (kind == "files")
                folders[key] = std::stoi(second);
            else if (kind == "move")
                folders[juce::String::fromUTF8(second.c_str())] = std::exchange(folders[key], 0);
            else if (kind == "favourite")
                EXPECT_EQ(
                    queryInteger(*database, "SELECT COUNT(*) FROM favourites WHERE contentHash = ?1", key), 1)
                    << line;
            else if (kind == "analysis")
                EXPECT_TRUE(database->hasAnalysis(key)) << line;
            else
                ADD_FAILURE() << "unreadable log line: " << line;
        }

    const auto rowsIn = [&](const juce::String& folderPath)
    {
        return static_cast<int>(
            queryInteger(*database, "SELECT COUNT(*) FROM files WHERE parentDir = ?1", folderPath));
    };
    for (const auto& [folderPath, rows] : folders)
    {
        // Zero marks a folder whose batch was moved on; its rows are checked under the new folder.
        if (rows == 0)
            continue;
        // A move that committed just before its writer was killed is not in the log.
        const auto movedAway = folderPath.replace("/batch", "/moved");
        // One folder has to hold the full count. A move applied halfway, say 30 rows in batch4 and
        // 20 in moved4, would give 30 and fail against 50. For a folder already logged as moved,
        // both paths are the same.
        const auto found = rowsIn(folderPath) > 0 ? rowsIn(folderPath) : rowsIn(movedAway);
        EXPECT_EQ(found, rows) << folderPath;
        checkedRows += rows;
    }

    EXPECT_THAT(failures, ::testing::IsEmpty());
    // Without a logged commit and at least one kill, the checks above would pass without having
    // tested anything.
    EXPECT_GT(commits, 0);
    EXPECT_GT(kills, 0);
    RecordProperty("kills", kills);
    RecordProperty("commits", commits);
    RecordProperty("busy", busy);
    std::cout << "[stress] " << seconds << " s, seed " << seed << ": " << kills << " leaders killed, "
              << commits << " logged commits (" << checkedRows << " file rows) all present, " << busy
              << " brief writes met a busy lock" << std::endl;
}
} // namespace DatabaseStressTestsFile
