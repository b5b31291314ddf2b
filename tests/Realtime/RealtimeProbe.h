#pragma once

#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <thread>
#include <vector>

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

// Plays a block with an impulse in each channel until the output answers one: the IRs loaded before
// playing are installed. False only on a hang.
inline bool playImpulsesUntilHeard(juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                                   juce::MidiBuffer& midi)
{
    return waitUntil(
        [&]
        {
            buffer.clear();
            buffer.setSample(0, 0, 1.0f);
            buffer.setSample(1, 0, 1.0f);
            processor.processBlock(buffer, midi);
            return buffer.getMagnitude(0, buffer.getNumSamples()) > 1.0e-3f;
        });
}
// Moves each parameter 50 times between two values on a thread of its own, as a host automates on
// its audio thread, and counts what those calls did there.
inline RealtimeCounts automateOnAHostThread(const std::vector<juce::RangedAudioParameter*>& automated)
{
    RealtimeCounts counts;
    std::thread host(
        [&]
        {
            for (int round = 0; round < 50; ++round)
                for (auto* parameter : automated)
                {
                    RealtimeProbe probe;
                    parameter->setValueNotifyingHost(round % 2 == 0 ? 0.25f : 0.75f);
                    counts += probe.counts();
                }
        });
    host.join();
    return counts;
}

} // namespace VARO::Test
