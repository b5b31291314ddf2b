#pragma once

#include <cstddef>

namespace VARO::Test
{
// Counts the heap allocations (C and C++, including those made inside C libraries) that the
// current thread makes while the object lives: the bytes live at the peak and the largest single
// block. Works in the sanitizer tree, where the allocator reports every block; elsewhere
// isAvailable() is false and the counts stay 0.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    static bool isAvailable() noexcept;

    std::size_t getPeakLiveBytes() const noexcept { return peakLive; }
    std::size_t getLargestBlock() const noexcept { return largest; }

private:
    friend struct AllocationHooks;

    AllocationCounter* previous = nullptr;
    std::ptrdiff_t live = 0;
    std::size_t peakLive = 0;
    std::size_t largest = 0;
};
} // namespace VARO::Test
