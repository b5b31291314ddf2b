#include "IR/IRCache.h"

IRCache::IRCache(std::size_t maxEntriesToKeep)
    : maxEntries(maxEntriesToKeep)
{
}

std::shared_ptr<IRCache> IRCache::getSharedInstance()
{
    static const auto instance = std::make_shared<IRCache>();
    return instance;
}

std::shared_ptr<const IRCache::CachedIR> IRCache::put(const juce::String& key,
                                                      juce::AudioBuffer<float>&& buffer, double sampleRate)
{
    // Built outside the lock; the buffer's storage moves, no sample is copied.
    auto entry = std::make_shared<CachedIR>();
    entry->buffer = std::move(buffer);
    entry->sampleRate = sampleRate;
    std::shared_ptr<const CachedIR> stored = entry;

    // What leaves the cache is released after the lock, so no audio is freed while it is held.
    std::shared_ptr<const CachedIR> released;
    {
        const juce::SpinLock::ScopedLockType lock(cacheLock);

        if (const auto found = entries.find(key); found != entries.end())
        {
            released = std::exchange(found->second.first, stored);
            usageOrder.splice(usageOrder.begin(), usageOrder, found->second.second);
            return stored;
        }

        if (entries.size() >= maxEntries && !usageOrder.empty())
        {
            const auto oldest = entries.find(usageOrder.back());
            released = std::move(oldest->second.first);
            entries.erase(oldest);
            usageOrder.pop_back();
        }

        usageOrder.push_front(key);
        entries.emplace(key, std::make_pair(stored, usageOrder.begin()));
    }

    return stored;
}

bool IRCache::contains(const juce::String& key) const
{
    const juce::SpinLock::ScopedLockType lock(cacheLock);
    return entries.find(key) != entries.end();
}

std::size_t IRCache::size() const
{
    const juce::SpinLock::ScopedLockType lock(cacheLock);
    return entries.size();
}
