// The helper that reads a batch of files on a few threads: every item is handled exactly once,
// whatever the number of items and threads, and the call returns only when all are done.

#include "Library/ParallelReads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

namespace ParallelReadsTestsFile
{
TEST(ParallelReadsTest, EveryItemIsHandledOnceBeforeTheCallReturns)
{
    for (const size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{257}})
        for (const int threads : {0, 1, 2, 4, 16})
        {
            SCOPED_TRACE("count " + std::to_string(count) + " threads " + std::to_string(threads));
            const auto calls = std::make_unique<std::atomic<int>[]>(count + 1);
            ParallelReads::forEach(count, threads, [&](size_t i) { ++calls[i]; });
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(calls[i].load(), 1) << "item " << i;
            EXPECT_EQ(calls[count].load(), 0);
        }
}

TEST(ParallelReadsTest, ItemsRunOnSeveralThreadsWhenAsked)
{
    // Each item waits until two threads are inside at once: with two threads the batch ends, and
    // the time-out only catches a helper that never started.
    std::atomic<int> inside{0};
    std::atomic<bool> metOnce{false};
    ParallelReads::forEach(2, 2,
                           [&](size_t)
                           {
                               ++inside;
                               for (int spins = 0; spins < 10000000 && inside.load() < 2; ++spins)
                                   std::this_thread::yield();
                               if (inside.load() >= 2)
                                   metOnce = true;
                           });
    EXPECT_TRUE(metOnce.load());
    EXPECT_GE(ParallelReads::threadCount(), 1);
    EXPECT_LE(ParallelReads::threadCount(), ParallelReads::mostThreads);
}
} // namespace ParallelReadsTestsFile
