#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// Reading and analysing audio files is the slow part of a scan and of enrichment, and each file is
// independent of the others: the library worker reads a batch on a few threads at once and writes
// what they found itself, in order.
namespace ParallelReads
{
inline constexpr int mostThreads = 4;

// Threads a batch is read on, the calling one included: the processors this process may run on, at
// most four.
inline int threadCount()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int available = sched_getaffinity(0, sizeof(allowed), &allowed) == 0
                              ? CPU_COUNT(&allowed)
                              : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(available, 1, mostThreads);
}

// Calls work(i) once for every i in [0, count), on up to `threads` threads (the calling one
// included); returns when every call has returned. Helper threads are started for the call and
// joined before it returns. work must be safe to call concurrently for different i.
template <typename Work> void forEach(size_t count, int threads, const Work& work)
{
    std::atomic<size_t> next{0};
    const auto drain = [&]
    {
        for (auto i = next.fetch_add(1); i < count; i = next.fetch_add(1))
            work(i);
    };

    std::vector<std::thread> started;
    for (size_t h = 1; h < static_cast<size_t>(std::max(threads, 1)) && h < count; ++h)
    {
        try
        {
            started.emplace_back(drain);
        }
        catch (const std::system_error&)
        {
            break; // no thread to be had: the calling one reads the rest
        }
    }
    drain();
    for (auto& thread : started)
        thread.join();
}
} // namespace ParallelReads
