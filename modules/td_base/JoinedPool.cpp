/*
 * Queues jobs and starts workers on demand to run them. add() queues a job and may start a thread;
 * each worker loops in run(), taking the oldest job, running it without the lock, then updating
 * the counts. One mutex guards the queue, the worker list and each worker's busy state and group,
 * so a cancel finds a job either still queued or marked as running.
 */
#include "td_base/JoinedPool.h"

#include <juce_core/juce_core.h>

#include <pthread.h>

#include <algorithm>
#include <system_error>

namespace td
{
namespace
{
std::atomic<int> teardownsWaitingForJobs{0};
} // namespace

JoinedPool::JoinedPool(std::string threadName, int numThreads)
    : name(threadName.substr(0, 15))
    , maxThreads(std::max(1, numThreads))
{
}

JoinedPool::~JoinedPool()
{
    // Declared outside the locked block, so the withdrawn jobs' captures are destroyed only after
    // the joins, with the lock free.
    std::deque<Queued> withdrawn;
    {
        const std::lock_guard<std::mutex> hold(lock);
        closing = true;
        withdrawn = withdrawLocked([](Group) { return true; });
        for ([[maybe_unused]] auto& worker : workers)
            jassert(worker->thread.get_id() != std::this_thread::get_id());
        if (running > 0)
            ++teardownsWaitingForJobs;
    }
    // The lock must be free by now: workers need it to see closing and to finish their current
    // job.
    wake.notify_all();
    for (auto& worker : workers)
        if (worker->thread.joinable())
            worker->thread.join();
}

int JoinedPool::getTeardownsWaitingForJobs() noexcept
{
    return teardownsWaitingForJobs.load();
}

void JoinedPool::add(Job job, Group group)
{
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (closing)
            return;
        queue.push_back({std::move(job), group});
        // A woken worker counts as idle until it takes its job, so idle is compared with the whole
        // queue. With 2 workers, 1 running and 2 jobs queued, idle is 1, and a third thread starts
        // if maxThreads allows.
        const auto idle = static_cast<int>(workers.size()) - running;
        if (idle < static_cast<int>(queue.size()) && static_cast<int>(workers.size()) < maxThreads)
            startWorkerLocked();
    }
    wake.notify_one();
}

void JoinedPool::startWorkerLocked()
{
    auto worker = std::make_unique<Worker>();
    try
    {
        worker->thread = std::thread([this, w = worker.get()] { run(*w); });
    }
    catch (const std::system_error&)
    {
        // No thread to be had now: the job waits for one of the running threads, or for the next add.
        return;
    }
    workers.push_back(std::move(worker));
}

void JoinedPool::run(Worker& worker)
{
    ::pthread_setname_np(::pthread_self(), name.c_str());
    for (;;)
    {
        Queued next;
        {
            std::unique_lock<std::mutex> hold(lock);
            wake.wait(hold, [this] { return closing || !queue.empty(); });
            if (closing)
                return;
            next = std::move(queue.front());
            queue.pop_front();
            // Clears a stop request left by the previous job. Under the same lock as the dequeue,
            // it cannot erase a cancel meant for this job.
            worker.stop = false;
            worker.busy = true;
            worker.group = next.group;
            ++running;
        }

        try
        {
            next.job(StopToken(worker.stop));
        }
        catch (...)
        {
            jassertfalse; // a job must not throw
        }
        next.job = nullptr; // its captures go here, before the job counts as done

        const std::lock_guard<std::mutex> hold(lock);
        worker.busy = false;
        --running;
    }
}

std::deque<JoinedPool::Queued> JoinedPool::withdrawLocked(const std::function<bool(Group)>& matches)
{
    std::deque<Queued> withdrawn;
    for (auto it = queue.begin(); it != queue.end();)
    {
        if (matches(it->group))
        {
            withdrawn.push_back(std::move(*it));
            it = queue.erase(it);
        }
        else
        {
            ++it;
        }
    }
    // A worker keeps its last group after finishing, so busy must be checked too. The caller holds
    // the lock and should release it before the returned jobs are destroyed.
    for (auto& worker : workers)
        if (worker->busy && matches(worker->group))
            worker->stop = true;
    return withdrawn;
}

void JoinedPool::cancel(Group group)
{
    // The withdrawn jobs' captures are destroyed here, outside the lock.
    std::deque<Queued> withdrawn;
    {
        const std::lock_guard<std::mutex> hold(lock);
        withdrawn = withdrawLocked([group](Group other) { return other == group; });
    }
}

void JoinedPool::cancelAll()
{
    std::deque<Queued> withdrawn;
    {
        const std::lock_guard<std::mutex> hold(lock);
        withdrawn = withdrawLocked([](Group) { return true; });
    }
}

int JoinedPool::getNumJobs() const
{
    const std::lock_guard<std::mutex> hold(lock);
    // Both parts are read under one lock, so a job moving from queue to worker is counted exactly
    // once.
    return static_cast<int>(queue.size()) + running;
}

int JoinedPool::getNumRunning() const
{
    const std::lock_guard<std::mutex> hold(lock);
    return running;
}
} // namespace td
