#pragma once

#include <cstdint>

// What the calling thread did while a probe was armed: heap allocations and releases (C++ and C
// alike) and mutex or read-write-lock acquisitions, the locks a thread can be made to wait on.
// Posting a JUCE message takes such a lock, so it shows here too. This test binary replaces the
// global allocator and the pthread lock entry points to count them.
namespace VARO::Test
{
struct RealtimeCounts
{
    std::int64_t allocations = 0;
    std::int64_t deallocations = 0;
    std::int64_t locks = 0;
};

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
