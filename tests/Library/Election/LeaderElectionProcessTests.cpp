/*
 * Runs leader elections against each other in forked processes and checks that no two instances
 * lead at once. Each child runs runInstance, ticking its election and writing rows to the library
 * while it leads, and the parent starts, stops and kills children in a seeded random sequence.
 * They share a Board: children publish their role, ticks and committed rows, the parent its kills
 * and stop requests. Once all children are gone, the parent compares the library with the counts
 * on the board.
 */
#include "Library/Database/DatabaseProcessSupport.h"
#include "Library/Database/DatabaseTestSupport.h"
#include "Library/Database/FileBrowserDatabase.h"
#include "Library/LeaderElection.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <random>
#include <sys/mman.h>

namespace VARO::Test::LeaderElectionProcessTestsFile
{
namespace
{
constexpr int maxInstances = 512;

// Shared between the test and its children (an anonymous shared mapping made before the forks).
// Every instance is one slot, never reused.
struct Board
{
    // -1 stands for nobody, because slots count from 0.
    std::atomic<int> currentLeader{-1};
    std::atomic<int> violations{0};
    std::atomic<int> killed[maxInstances]{};
    std::atomic<int> stopRequested[maxInstances]{};
    std::atomic<int> ticks[maxInstances]{};
    std::atomic<int> leading[maxInstances]{};
    std::atomic<int> tookOverAtTick[maxInstances]{};
    // Raised only after an insert reports success, so a kill in between can leave the count one
    // row too low but not too high.
    std::atomic<int> committed[maxInstances]{};
};

juce::String rowPath(int slot, int n)
{
    return "/library/instance-" + juce::String(slot) + "/ir-" + juce::String(n) + ".wav";
}

// One instance in a child process: ticks every few milliseconds; while it leads it writes one row a
// tick to the library and counts it once committed. Ends through stop() when asked.
int runInstance(Board& board, int slot, const juce::File& appDir, const juce::String& dbPath)
{
    LeaderElection election(appDir);
    std::unique_ptr<FileBrowserDatabase> writer;
    int written = 0;

    auto onLeadership = [&]
    {
        // Whoever led before must be gone: stopped (it cleared the board) or killed.
        const int before = board.currentLeader.exchange(slot);
        if (before != -1 && board.killed[before].load() == 0)
            board.violations.fetch_add(1);
        board.leading[slot] = 1;
        board.tookOverAtTick[slot] = board.ticks[slot].load();
        writer = std::make_unique<FileBrowserDatabase>(dbPath, false);
    };

    election.start(0);
    if (election.getRole() == LeaderElection::Role::Leader)
        onLeadership();

    while (board.stopRequested[slot].load() == 0)
    {
        ::usleep(4000);
        // Counted before the tick runs, so tookOverAtTick includes the tick that won the lock.
        board.ticks[slot].fetch_add(1);
        const auto before = election.getRole();
        election.tick();
        if (before != LeaderElection::Role::Leader && election.getRole() == LeaderElection::Role::Leader)
            onLeadership();
        if (election.getRole() == LeaderElection::Role::Leader)
        {
            if (board.currentLeader.load() != slot)
                board.violations.fetch_add(1);
            // A failed insert leaves written unchanged and the next tick tries the same path
            // again, so the rows from 0 to committed - 1 have no gaps.
            if (writer->insertFiles({makeFileEntry(rowPath(slot, written))}).wasOk())
                board.committed[slot] = ++written;
        }
    }

    if (election.getRole() == LeaderElection::Role::Leader)
    {
        // The writer is closed and the board cleared while the lock is still held. If stop() came
        // first, a successor could find this slot on the board with no kill noted and count a
        // violation.
        writer.reset();
        board.leading[slot] = 0;
        int self = slot;
        board.currentLeader.compare_exchange_strong(self, -1);
    }
    election.stop();
    return 0;
}

// The reads are not one snapshot, but a live leader gives way only when the parent ends it, and
// the parent takes it off the list first.
int countLeaders(const Board& board, const std::vector<std::pair<int, pid_t>>& live)
{
    int count = 0;
    for (const auto& [slot, pid] : live)
        count += board.leading[slot].load();
    return count;
}
} // namespace

// Instances in separate processes on one application-data folder, started, stopped and killed at
// random: never two leaders, a killed leader replaced on a follower's first tick after its death,
// and a library that passes its integrity check with every committed row in it.
TEST(LeaderElectionProcessTest, ExactlyOneLeaderThroughRandomStartsStopsAndKills)
{
    TemporaryFolder folder;
    const auto appDir = folder.get();
    const auto dbPath = appDir.getChildFile(".ir_browser.db").getFullPathName();
    {
        // Closed again before the first fork, as an open SQLite connection must not be carried
        // into a child.
        FileBrowserDatabase create(dbPath, false);
    }

    void* memory = ::mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    // The constructor sets currentLeader to -1; the zeroed mapping alone would name slot 0 as the
    // leader.
    auto* board = new (memory) Board();

    ChildReaper reaper;
    std::vector<std::pair<int, pid_t>> live;
    int nextSlot = 0;
    std::mt19937 random(20261216);
    int kills = 0, leaderKills = 0, stops = 0, starts = 0;

    auto startInstance = [&]
    {
        const int slot = nextSlot++;
        const auto pid = forkChild([&] { return runInstance(*board, slot, appDir, dbPath); });
        ASSERT_GT(pid, 0);
        reaper.pids.push_back(pid);
        live.emplace_back(slot, pid);
        ++starts;
    };

    for (int event = 0; event < 200 && nextSlot < maxInstances; ++event)
    {
        // With 3 live, 0 to 3 starts an instance, 4 to 6 kills one and 7 to 9 stops one. With 6
        // live, 0 to 6 kills. Below 2 live a start is forced.
        const auto choice = random() % 10;
        if (live.size() < 2 || (choice < 4 && live.size() < 6))
        {
            startInstance();
        }
        else
        {
            const auto index = random() % live.size();
            const auto [slot, pid] = live[index];
            live.erase(live.begin() + static_cast<long>(index));
            const bool wasLeader = board->leading[slot].load() != 0;
            if (choice < 7)
            {
                // Noted before the signal, since a follower may take over the moment the process
                // dies and then looks at this flag.
                board->killed[slot] = 1;
                ::kill(pid, SIGKILL);
                ASSERT_EQ(waitForChild(pid, hangTimeoutMs), 128 + SIGKILL);
                // A killed process cannot clear its own flag.
                board->leading[slot] = 0;
                ++kills;
                if (wasLeader && !live.empty())
                {
                    // The kernel has let go of the lock: the next tick of some follower takes over.
                    ++leaderKills;
                    // Filled after the death is confirmed. A follower whose count stands at 40 may
                    // still be inside tick 40, so taking over at 40 or 41 is on time and 42 is
                    // late.
                    std::vector<int> ticksAtDeath(static_cast<size_t>(nextSlot));
                    for (const auto& [s, p] : live)
                        ticksAtDeath[static_cast<size_t>(s)] = board->ticks[s].load();
                    ASSERT_TRUE(waitUntil([&] { return countLeaders(*board, live) == 1; }));
                    for (const auto& [s, p] : live)
                        if (board->leading[s].load() != 0)
                            EXPECT_LE(board->tookOverAtTick[s].load(),
                                      ticksAtDeath[static_cast<size_t>(s)] + 1)
                                << "instance " << s << " took over later than its first tick";
                }
            }
            else
            {
                board->stopRequested[slot] = 1;
                ASSERT_EQ(waitForChild(pid, hangTimeoutMs), 0);
                ++stops;
            }
        }
        ::usleep(static_cast<useconds_t>(random() % 15000));
        // No leader at all is allowed here: after a stop the followers need a tick to take over.
        ASSERT_LE(countLeaders(*board, live), 1);
        ASSERT_EQ(board->violations.load(), 0) << "two leaders at once, event " << event;
    }

    ASSERT_TRUE(waitUntil([&] { return countLeaders(*board, live) == 1; }));
    for (const auto& [slot, pid] : live)
    {
        board->stopRequested[slot] = 1;
        EXPECT_EQ(waitForChild(pid, hangTimeoutMs), 0);
    }
    EXPECT_EQ(board->violations.load(), 0);
    // These bounds show that the random run really went through enough takeovers and clean stops
    // to mean something.
    EXPECT_GT(leaderKills, 5);
    EXPECT_GT(stops, 5);
    std::cout << starts << " starts, " << stops << " stops, " << kills << " kills (" << leaderKills
              << " of the leader)\n";

    EXPECT_FALSE(appDir.getChildFile(LeaderElection::recordFileName).exists())
        << "the last leader removed its record";

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(dbPath.toRawUTF8(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);

    FileBrowserDatabase reader(dbPath, true);
    int expected = 0;
    // Killed instances are included: what they committed before the signal must have survived it.
    for (int slot = 0; slot < nextSlot; ++slot)
        for (int n = 0; n < board->committed[slot].load(); ++n, ++expected)
            EXPECT_TRUE(reader.queryByPath(rowPath(slot, n)).has_value()) << rowPath(slot, n);
    EXPECT_GT(expected, 0);
    board->~Board();
    ::munmap(memory, sizeof(Board));
}
} // namespace VARO::Test::LeaderElectionProcessTestsFile
