#pragma once

#include <gtest/gtest.h>

#include <cstdint>

// What the calling thread did while a probe was armed: heap allocations and releases (C++ and C
// alike); mutex or read-write-lock acquisitions, the locks a thread can be made to wait on; attempts
// at a lock that never wait (trylocks); other waits (condition variables, semaphores, futex waits
// asked for through syscall(), as std::atomic::wait does, sleeps); and writes to a file or socket.
// Posting a JUCE message takes a lock and writes to a socket, so it shows here too. This test binary
// replaces the global allocator and those C library entry points to count them.
namespace VARO::Test
{
struct RealtimeCounts
{
    std::int64_t allocations = 0;
    std::int64_t deallocations = 0;
    std::int64_t locks = 0;
    std::int64_t tryLocks = 0;
    std::int64_t waits = 0;
    std::int64_t writes = 0;

    RealtimeCounts& operator+=(const RealtimeCounts& other)
    {
        allocations += other.allocations;
        deallocations += other.deallocations;
        locks += other.locks;
        tryLocks += other.tryLocks;
        waits += other.waits;
        writes += other.writes;
        return *this;
    }
};

// The audio thread's rule: nothing allocated or released, no lock taken or tried, no wait and no
// write (posting a message is a lock, an allocation and a write).
inline ::testing::AssertionResult isRealtimeSafe(const RealtimeCounts& counts)
{
    if (counts.allocations == 0 && counts.deallocations == 0 && counts.locks == 0 && counts.tryLocks == 0 &&
        counts.waits == 0 && counts.writes == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << counts.allocations << " allocations, " << counts.deallocations << " releases, " << counts.locks
           << " locks, " << counts.tryLocks << " trylocks, " << counts.waits << " waits, " << counts.writes
           << " writes";
}

class RealtimeProbe
{
public:
    RealtimeProbe();
    ~RealtimeProbe();

    RealtimeCounts counts() const;

    RealtimeProbe(const RealtimeProbe&) = delete;
    RealtimeProbe& operator=(const RealtimeProbe&) = delete;
};
} // namespace VARO::Test
