#pragma once

#include "td_base/FileReplacement.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The election between the instances of one user that share the IR library: one instance at a
// time is the leader, which scans and maintains the database; the others follow, read it and write
// only their own marks through brief connections.
//
// Leadership is holding an exclusive flock on "ir_library.leader.lock" in the application-data
// folder. That file is never replaced or deleted, so every instance locks the same inode, and the
// kernel releases the lock when its holder's process dies, in any PID namespace. Whoever cannot
// take the lock follows, whatever else it sees; a follower tries again on every tick, so a dead
// leader is replaced within one tick. The record "ir_library.leader" (pid, uuid, heartbeat) is
// written by the leader, whole through a rename, for people and tools to read: nothing decides on it.
class LeaderElection : private juce::Timer
{
public:
    enum class Role : int32_t
    {
        None = 0,
        Leader = 1,
        Follower = 2
    };

    // Told of every change of this instance's role, on the thread that changed it.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void leaderElectionRoleChanged(Role newRole) = 0;
    };

    // The record file's content.
    struct LockfileInfo
    {
        int32_t pid = 0;
        juce::String uuid;
        int64_t heartbeat = 0;
        int32_t version = 1;
    };

    static constexpr const char* lockFileName = "ir_library.leader.lock";
    static constexpr const char* recordFileName = "ir_library.leader";
    static constexpr int defaultIntervalMs = 2500;

    using Clock = std::function<int64_t()>;

    // clock: milliseconds since 1970 (the wall clock when empty).
    explicit LeaderElection(const juce::File& lockDir, Clock clock = {});
    ~LeaderElection() override;

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    // The first election, then a tick every intervalMs on the message thread (0: no timer, the
    // owner calls tick() itself).
    void start(int intervalMs = defaultIntervalMs);
    // Ends the election: the timer stops, a leader removes its record (when it is still its own)
    // and then lets go of the lock. Later calls only stop the timer again.
    void stop();

    // One tick: a leader refreshes its record, a follower tries to take the lock.
    void tick();

    Role getRole() const noexcept { return role.load(); }
    const juce::String& getUuid() const noexcept { return uuid; }
    juce::File getLockFile() const { return lockDir.getChildFile(lockFileName); }
    juce::File getRecordFile() const { return lockDir.getChildFile(recordFileName); }
    // Why this instance follows without anyone holding the lock (the lock file cannot be made).
    juce::String getLockError() const;

    std::optional<LockfileInfo> readLockfile() const;
    static juce::String serializeLockfile(const LockfileInfo& info);
    static std::optional<LockfileInfo> parseLockfile(const juce::String& text);

    // Information only: whether the record's holder looks alive (a signal-0 probe of a pid > 0 and
    // a heartbeat at most 10 s away from now). No decision rests on it.
    static bool holderLooksAlive(const LockfileInfo& info, int64_t now);

    void setRole(Role newRole);

private:
    void timerCallback() override { tick(); }
    bool tryTakeLock();
    void writeRecord();
    int64_t now() const;

    const juce::File lockDir;
    const juce::String uuid;
    const Clock clock;
    std::atomic<Role> role{Role::None};
    juce::ListenerList<Listener> listeners;
    std::unique_ptr<FileReplacement::ExclusiveFileLock> lock;
    mutable juce::CriticalSection stateLock;
    juce::String lockError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LeaderElection)
};
