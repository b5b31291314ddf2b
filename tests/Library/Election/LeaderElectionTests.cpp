#include "Library/LeaderElection.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace VARO::Test::LeaderElectionTestsFile
{
namespace
{
constexpr int64_t fixedNow = 1'800'000'000'000;

struct RoleRecorder : LeaderElection::Listener
{
    void leaderElectionRoleChanged(LeaderElection::Role role) override { roles.push_back(role); }
    std::vector<LeaderElection::Role> roles;
};

void writeText(const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE(file.replaceWithText(text, false, false, nullptr));
}

juce::String record(int pid, const juce::String& uuid, int64_t heartbeat, int version = 1)
{
    return LeaderElection::serializeLockfile({pid, uuid, heartbeat, version});
}
} // namespace

// Who leads is decided by the lock alone: whatever the record says, an instance that cannot take
// the lock follows, and one that takes it leads and rewrites the record (with the clock it was
// given).
TEST(LeaderElectionTest, TheLockAloneDecidesTheRoleWhateverTheRecordSays)
{
    using Role = LeaderElection::Role;
    struct Case
    {
        const char* name;
        bool lockHeldByAnother;
        juce::String recordText; // empty: no record file
        Role expected;
    };
    const auto live = static_cast<int>(::getpid());
    const std::vector<Case> cases{
        {"no record, lock free", false, {}, Role::Leader},
        {"no record, lock held", true, {}, Role::Follower},
        {"live holder, fresh beat, lock free (a copy left by a dead leader)", false,
         record(live, "aaaa", fixedNow), Role::Leader},
        {"live holder with an 11 s old heartbeat, lock held", true, record(live, "aaaa", fixedNow - 11000),
         Role::Follower},
        {"heartbeat 11 s in the future, lock held", true, record(live, "aaaa", fixedNow + 11000),
         Role::Follower},
        {"dead pid, lock held", true, record(999'999'999, "aaaa", fixedNow - 60'000), Role::Follower},
        {"dead pid, lock free", false, record(999'999'999, "aaaa", fixedNow - 60'000), Role::Leader},
        {"empty record, lock free", false, " ", Role::Leader},
        {"damaged record, lock held", true, "{\"pid\": ", Role::Follower},
        {"pid 0 record, lock free", false, record(0, "aaaa", fixedNow), Role::Leader},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        LeaderElection other(folder.get(), [] { return fixedNow; });
        if (c.lockHeldByAnother)
        {
            other.start(0);
            ASSERT_EQ(other.getRole(), Role::Leader);
        }
        const auto recordFile = folder.get().getChildFile(LeaderElection::recordFileName);
        if (c.recordText.isNotEmpty())
            writeText(recordFile, c.recordText);

        RoleRecorder recorder;
        LeaderElection election(folder.get(), [] { return fixedNow; });
        election.addListener(&recorder);
        election.start(0);
        EXPECT_EQ(election.getRole(), c.expected);
        EXPECT_EQ(recorder.roles, std::vector<Role>{c.expected});
        election.tick();
        EXPECT_EQ(election.getRole(), c.expected) << "a tick changes nothing while the holder keeps the lock";

        const auto onDisk = election.readLockfile();
        if (c.expected == Role::Leader)
        {
            ASSERT_TRUE(onDisk.has_value());
            EXPECT_EQ(onDisk->uuid, election.getUuid());
            EXPECT_EQ(onDisk->pid, live);
            EXPECT_EQ(onDisk->heartbeat, fixedNow);
            EXPECT_EQ(onDisk->version, 1);
        }
        else
        {
            EXPECT_TRUE(!onDisk.has_value() || onDisk->uuid != election.getUuid())
                << "a follower never writes the record";
            EXPECT_TRUE(election.getLockError().isEmpty());
        }
        election.removeListener(&recorder);
    }
}

// Two instances in one process: only the uuid tells them apart. The follower takes over on its
// first tick after the leader goes, a follower never removes the record, and a leader removes only
// its own.
TEST(LeaderElectionTest, AFollowerTakesOverOnItsFirstTickAfterTheLeaderStops)
{
    using Role = LeaderElection::Role;
    TemporaryFolder folder;
    int64_t now = fixedNow;
    auto clock = [&now]
    {
        return now;
    };

    auto first = std::make_unique<LeaderElection>(folder.get(), clock);
    LeaderElection second(folder.get(), clock);
    RoleRecorder firstRoles, secondRoles;
    first->addListener(&firstRoles);
    second.addListener(&secondRoles);

    first->start(0);
    second.start(0);
    ASSERT_EQ(first->getRole(), Role::Leader);
    ASSERT_EQ(second.getRole(), Role::Follower);

    // The leader's record goes stale on the follower's clock: nothing changes.
    now += 60'000;
    for (int i = 0; i < 3; ++i)
        second.tick();
    EXPECT_EQ(second.getRole(), Role::Follower);
    EXPECT_FALSE(LeaderElection::holderLooksAlive(*second.readLockfile(), now));

    // The leader's ticks refresh its record with its clock.
    first->tick();
    EXPECT_EQ(first->readLockfile()->heartbeat, now);

    // A follower's stop leaves the leader's record alone.
    LeaderElection third(folder.get(), clock);
    third.start(0);
    ASSERT_EQ(third.getRole(), Role::Follower);
    third.stop();
    EXPECT_TRUE(first->readLockfile().has_value());

    first->stop();
    EXPECT_FALSE(folder.get().getChildFile(LeaderElection::recordFileName).exists());
    EXPECT_TRUE(folder.get().getChildFile(LeaderElection::lockFileName).existsAsFile())
        << "the lock file is never removed";
    first->stop();
    EXPECT_EQ(firstRoles.roles, (std::vector<Role>{Role::Leader, Role::None}))
        << "a second stop notifies nobody";
    first->removeListener(&firstRoles);
    first.reset();

    second.tick();
    EXPECT_EQ(second.getRole(), Role::Leader);
    EXPECT_EQ(second.readLockfile()->uuid, second.getUuid());
    EXPECT_EQ(secondRoles.roles, (std::vector<Role>{Role::Follower, Role::Leader}));

    // A record that another instance rewrote is left in place by this leader's stop.
    writeText(second.getRecordFile(), record(static_cast<int>(::getpid()), "someoneelse", now));
    second.stop();
    ASSERT_TRUE(second.readLockfile().has_value());
    EXPECT_EQ(second.readLockfile()->uuid, "someoneelse");
    second.removeListener(&secondRoles);
}

// When the lock file cannot be made (a folder stands in its place), the instance follows and says
// why: never a writer without the lock. It keeps trying and leads once the way is clear.
TEST(LeaderElectionTest, ALockFileThatCannotBeMadeMakesAFollowerThatSaysSo)
{
    TemporaryFolder folder;
    const auto lockPath = folder.get().getChildFile(LeaderElection::lockFileName);
    ASSERT_TRUE(lockPath.createDirectory());

    LeaderElection first(folder.get()), second(folder.get());
    first.start(0);
    second.start(0);
    EXPECT_EQ(first.getRole(), LeaderElection::Role::Follower);
    EXPECT_EQ(second.getRole(), LeaderElection::Role::Follower);
    EXPECT_TRUE(first.getLockError().contains(lockPath.getFullPathName()));
    EXPECT_FALSE(first.getRecordFile().exists());

    ASSERT_TRUE(lockPath.deleteRecursively());
    first.tick();
    second.tick();
    EXPECT_EQ(first.getRole(), LeaderElection::Role::Leader);
    EXPECT_EQ(second.getRole(), LeaderElection::Role::Follower);
    EXPECT_TRUE(first.getLockError().isEmpty());
}

// The record is read only as a small regular file with the expected keys; the probe of its holder
// sends signal 0 only to a pid above 0 (0 and -1 would reach whole process groups).
TEST(LeaderElectionTest, TheRecordIsReadStrictlyAndItsHolderProbedSafely)
{
    const auto text = record(42, "0123456789abcdef0123456789abcdef", 1234567890123);
    EXPECT_EQ(text, "{\r\n  \"pid\": 42,\r\n  \"uuid\": \"0123456789abcdef0123456789abcdef\",\r\n"
                    "  \"heartbeat\": 1234567890123,\r\n  \"version\": 1\r\n}");

    struct Case
    {
        juce::String text;
        bool valid;
    };
    const std::vector<Case> cases{
        {text, true},
        {record(42, "x", 5, 2), true},
        {"{\"pid\": 42, \"uuid\": \"x\"}", false}, // version missing reads as 0
        {record(0, "x", 5), false},
        {record(-3, "x", 5), false},
        {record(42, "", 5), false},
        {"[1, 2]", false},
        {"", false},
        {"not json", false},
        {"{\"pid\": \"42\", \"uuid\": \"x\", \"version\": 1}", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeaderElection::parseLockfile(c.text).has_value(), c.valid) << c.text;

    TemporaryFolder folder;
    LeaderElection election(folder.get());
    const auto recordPath = election.getRecordFile().getFullPathName();
    ASSERT_EQ(::mkfifo(recordPath.toRawUTF8(), 0644), 0);
    EXPECT_FALSE(election.readLockfile().has_value()) << "a pipe in the record's place is not read";

    const auto self = static_cast<int32_t>(::getpid());
    EXPECT_TRUE(LeaderElection::holderLooksAlive({self, "x", fixedNow - 10000, 1}, fixedNow));
    EXPECT_TRUE(LeaderElection::holderLooksAlive({self, "x", fixedNow + 10000, 1}, fixedNow));
    EXPECT_FALSE(LeaderElection::holderLooksAlive({self, "x", fixedNow - 10001, 1}, fixedNow));
    EXPECT_FALSE(LeaderElection::holderLooksAlive({self, "x", fixedNow + 10001, 1}, fixedNow));
    EXPECT_FALSE(LeaderElection::holderLooksAlive({0, "x", fixedNow, 1}, fixedNow));
    EXPECT_FALSE(LeaderElection::holderLooksAlive({-1, "x", fixedNow, 1}, fixedNow));
}
} // namespace VARO::Test::LeaderElectionTestsFile
