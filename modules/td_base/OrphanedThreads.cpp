/*
 * Keeps handed-over threads in one process-wide list until they can be joined. Both adopt() and
 * count() first sweep out threads whose flag is set, under the registry's lock; whatever remains
 * is joined when the registry is destroyed.
 */
#include "td_base/OrphanedThreads.h"

#include <mutex>
#include <utility>
#include <vector>

namespace td::OrphanedThreads
{
namespace
{
class Registry
{
public:
    // Waits for every remaining thread, ended or not, because destroying a joinable std::thread
    // terminates the program.
    ~Registry()
    {
        const std::lock_guard<std::mutex> guard(lock);
        for (auto& orphan : orphans)
            if (orphan.first.joinable())
                orphan.first.join();
    }

    void adopt(std::thread thread, std::shared_ptr<const std::atomic<bool>> ended)
    {
        const std::lock_guard<std::mutex> guard(lock);
        joinEndedLocked();
        orphans.emplace_back(std::move(thread), std::move(ended));
    }

    int count()
    {
        const std::lock_guard<std::mutex> guard(lock);
        joinEndedLocked();
        return static_cast<int>(orphans.size());
    }

private:
    void joinEndedLocked()
    {
        for (auto it = orphans.begin(); it != orphans.end();)
        {
            // A thread adopted with a null flag is never swept here; it stays counted until the
            // destructor joins it.
            if (it->second != nullptr && it->second->load())
            {
                if (it->first.joinable())
                    it->first.join();
                it = orphans.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }

    std::mutex lock;
    std::vector<std::pair<std::thread, std::shared_ptr<const std::atomic<bool>>>> orphans;
};

Registry& registry()
{
    static Registry threads;
    return threads;
}
} // namespace

void adopt(std::thread thread, std::shared_ptr<const std::atomic<bool>> ended)
{
    // A thread that is not joinable has nothing to wait for, so it is dropped without creating the
    // registry.
    if (thread.joinable())
        registry().adopt(std::move(thread), std::move(ended));
}

int count()
{
    return registry().count();
}
} // namespace td::OrphanedThreads
