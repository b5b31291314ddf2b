#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace td
{
// A few threads that run jobs from a queue, whose threads are only ever joined.
//
// JUCE 7's ThreadPool ends its threads with a time limit (its destructor calls stopThread(500) on
// each) and then cancels a thread that has not returned by then, wherever it is: holding a lock,
// inside the allocator, waiting for work on a condition variable. Here a job is asked to stop and a
// thread is joined however long its job takes, so every job must look at its StopToken between its
// blocks of work.
//
// Jobs run in the order they were added. A job's captures are destroyed on its thread once it has
// returned, or where it is withdrawn (a cancel or the destructor) when it never started.
class JoinedPool
{
public:
    // What a running job looks at between its blocks of work.
    class StopToken
    {
    public:
        bool stopRequested() const noexcept { return flag->load(); }
        // The same as a predicate, for functions that take one.
        std::function<bool()> asPredicate() const
        {
            return [f = flag]
            {
                return f->load();
            };
        }

    private:
        friend class JoinedPool;
        explicit StopToken(const std::atomic<bool>& stopFlag) noexcept
            : flag(&stopFlag)
        {
        }
        const std::atomic<bool>* flag;
    };

    using Job = std::function<void(const StopToken&)>;
    // Jobs can be given a group (an owner's id), so that one owner's jobs can be withdrawn alone.
    using Group = std::uint64_t;

    // At most numThreads threads (at least one), started as jobs arrive; each carries the name (cut
    // to the 15 characters Linux keeps).
    JoinedPool(std::string threadName, int numThreads);
    // Withdraws the queued jobs, asks the running ones to stop and joins every thread, without a
    // time limit. Never called from one of its own jobs.
    ~JoinedPool();

    void add(Job job, Group group = 0);
    // Withdraws the group's queued jobs and asks its running ones to stop; returns at once.
    void cancel(Group group);
    // The same for every job.
    void cancelAll();

    // Jobs queued or running.
    int getNumJobs() const;
    int getNumRunning() const;
    // The most threads the pool runs.
    int getNumThreads() const noexcept { return maxThreads; }

    // How often a destructor of any pool has begun to wait for a job still running (tests wait for
    // it to know that a teardown is under way).
    static int getTeardownsWaitingForJobs() noexcept;

private:
    struct Queued
    {
        Job job;
        Group group = 0;
    };
    struct Worker
    {
        std::thread thread;
        std::atomic<bool> stop{false};
        bool busy = false;
        Group group = 0;
    };

    void run(Worker& worker);
    void startWorkerLocked();
    // Takes the matching groups' jobs off the queue and asks their running jobs to stop.
    std::deque<Queued> withdrawLocked(const std::function<bool(Group)>& matches);

    const std::string name;
    const int maxThreads;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<Queued> queue;
    std::vector<std::unique_ptr<Worker>> workers;
    int running = 0;
    bool closing = false;
};
} // namespace td
