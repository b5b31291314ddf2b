#include "Support/TestSupport.h"
#include "td_base/JoinedPool.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace JoinedPoolTestsFile
{
namespace
{
using td::JoinedPool;

// Counts the live copies of a job's captures.
struct Capture
{
    explicit Capture(std::atomic<int>& counter)
        : live(counter)
    {
        ++live;
    }
    Capture(const Capture& other)
        : live(other.live)
    {
        ++live;
    }
    ~Capture() { --live; }
    std::atomic<int>& live;
};

std::string threadName()
{
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof(name));
    return name;
}

// A job still busy when the pool goes, because its current block cannot look at the request (a
// decode, a transform): the destructor asks it to stop and joins its thread however long the job
// takes, so the job never runs on in a freed pool (AddressSanitizer) and is never cut off. The jobs
// queued behind it never start, and their captures go with the pool.
TEST(JoinedPool, ADestroyedPoolWaitsForItsBusyJobAndDropsTheQueuedOnes)
{
    for (const int threads : {1, 3})
    {
        SCOPED_TRACE(threads);
        const auto waitingBefore = JoinedPool::getTeardownsWaitingForJobs();
        std::atomic<int> started{0}, left{0}, queuedRan{0}, captures{0};
        std::atomic<bool> sawStop{true};
        auto pool = std::make_unique<JoinedPool>("Joined test", threads);
        EXPECT_EQ(pool->getNumThreads(), threads);
        for (int i = 0; i < threads; ++i)
            pool->add(
                [&, capture = Capture(captures)](const JoinedPool::StopToken& stop)
                {
                    ++started;
                    // Held until the teardown has asked it to stop and waits for it.
                    while (
                        !(stop.stopRequested() && JoinedPool::getTeardownsWaitingForJobs() > waitingBefore))
                        std::this_thread::yield();
                    // Then slow to return: blocks of work that no longer look at the request.
                    volatile double sum = 0.0;
                    for (int block = 0; block < 200000; ++block)
                        sum = sum + std::sqrt(static_cast<double>(block));
                    sawStop = sawStop && stop.stopRequested();
                    ++left;
                });
        for (int i = 0; i < 5; ++i)
            pool->add([&, capture = Capture(captures)](const JoinedPool::StopToken&) { ++queuedRan; });
        ASSERT_TRUE(VARO::Test::waitUntil([&] { return started.load() == threads; }));
        EXPECT_EQ(pool->getNumRunning(), threads);
        EXPECT_EQ(pool->getNumJobs(), threads + 5);

        pool.reset();
        EXPECT_EQ(left.load(), threads) << "the pool went while a job still ran";
        EXPECT_TRUE(sawStop.load());
        EXPECT_EQ(queuedRan.load(), 0);
        EXPECT_EQ(captures.load(), 0);
        EXPECT_EQ(JoinedPool::getTeardownsWaitingForJobs(), waitingBefore + 1);
    }
}

// Withdrawing one owner's jobs: its queued ones never run and their captures go at once, its
// running one is asked to stop, the call does not wait for it, and the other owners' jobs run on.
TEST(JoinedPool, CancellingAGroupStopsOnlyThatGroupAndDoesNotWait)
{
    JoinedPool pool("Joined test", 1);
    std::atomic<bool> release{false}, stopSeen{false};
    std::atomic<int> captures{0}, ranA{0}, ranB{0};
    std::vector<int> order;
    std::mutex orderLock;
    pool.add(
        [&](const JoinedPool::StopToken& stop)
        {
            while (!stop.stopRequested())
                std::this_thread::yield();
            stopSeen = true;
            while (!release.load())
                std::this_thread::yield();
        },
        1);
    for (int i = 0; i < 3; ++i)
    {
        pool.add([&, capture = Capture(captures)](const JoinedPool::StopToken&) { ++ranA; }, 1);
        pool.add(
            [&, i](const JoinedPool::StopToken&)
            {
                const std::lock_guard<std::mutex> hold(orderLock);
                order.push_back(i);
                ++ranB;
            },
            2);
    }
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return pool.getNumRunning() == 1; }));
    EXPECT_EQ(captures.load(), 3);

    pool.cancel(1);
    EXPECT_EQ(captures.load(), 0) << "withdrawn jobs keep nothing alive";
    EXPECT_EQ(pool.getNumJobs(), 4); // the running one and group 2's three
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return stopSeen.load(); }));
    release = true;
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return pool.getNumJobs() == 0; }));
    EXPECT_EQ(ranA.load(), 0);
    EXPECT_EQ(ranB.load(), 3);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2})); // in the order added

    // A cancel of every group stops the running job too; a later job runs as usual.
    std::atomic<bool> stopped{false};
    pool.add(
        [&](const JoinedPool::StopToken& stop)
        {
            while (!stop.stopRequested())
                std::this_thread::yield();
            stopped = true;
        },
        7);
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return pool.getNumRunning() == 1; }));
    pool.cancelAll();
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return stopped.load(); }));
    std::atomic<bool> later{false};
    pool.add([&](const JoinedPool::StopToken& stop) { later = !stop.stopRequested(); });
    EXPECT_TRUE(VARO::Test::waitUntil([&] { return later.load(); }));
}

// At most the given number of threads, each named as the pool says (cut to what Linux keeps).
TEST(JoinedPool, RunsOnAtMostItsThreadsNamedAsGiven)
{
    JoinedPool pool("A pool name longer than Linux keeps", 2);
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::set<std::string> names;
    std::atomic<int> running{0}, mostAtOnce{0}, done{0};
    std::atomic<bool> release{false};
    for (int i = 0; i < 6; ++i)
        pool.add(
            [&](const JoinedPool::StopToken&)
            {
                const auto now = ++running;
                for (auto most = mostAtOnce.load();
                     now > most && !mostAtOnce.compare_exchange_weak(most, now);)
                {
                }
                {
                    const std::lock_guard<std::mutex> hold(lock);
                    threads.insert(std::this_thread::get_id());
                    names.insert(threadName());
                }
                while (!release.load() && mostAtOnce.load() < 2)
                    std::this_thread::yield();
                --running;
                ++done;
            });
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return mostAtOnce.load() == 2; }));
    release = true;
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return done.load() == 6; }));
    EXPECT_EQ(mostAtOnce.load(), 2);
    EXPECT_EQ(threads.size(), 2u);
    EXPECT_EQ(names, (std::set<std::string>{"A pool name lon"}));
}
} // namespace
} // namespace JoinedPoolTestsFile
