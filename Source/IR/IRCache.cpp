/*
 * Keeps decoded IRs in a map for lookup and their keys in a list ordered from most to least
 * recently used. Each map entry holds an iterator to its list node, so the two must change
 * together, along with the byte total, under the one spin lock. Storing an IR first removes an
 * older one with its key, then evicts from the back of the list until the new one fits.
 */
#include "IR/IRCache.h"

#include <vector>

IRCache::IRCache(std::size_t maxEntriesToKeep, std::int64_t maxBytesToKeep)
    : maxEntries(maxEntriesToKeep)
    , maxBytes(maxBytesToKeep)
{
}

std::shared_ptr<IRCache> IRCache::getSharedInstance()
{
    static const auto instance = std::make_shared<IRCache>();
    return instance;
}

std::int64_t IRCache::bytesOf(const CachedIR& ir) noexcept
{
    // Widened to 64 bits before multiplying, so large buffers don't overflow int. Two channels of
    // 48000 samples count as 384000 bytes.
    return static_cast<std::int64_t>(ir.buffer.getNumChannels()) * ir.buffer.getNumSamples() *
           static_cast<std::int64_t>(sizeof(float));
}

std::shared_ptr<const IRCache::CachedIR> IRCache::put(const juce::String& key,
                                                      juce::AudioBuffer<float>&& buffer, double sampleRate)
{
    // Built outside the lock; the buffer's storage moves, no sample is copied.
    auto entry = std::make_shared<CachedIR>();
    entry->buffer = std::move(buffer);
    entry->sampleRate = sampleRate;
    std::shared_ptr<const CachedIR> stored = entry;
    const auto storedBytes = bytesOf(*stored);

    // What leaves the cache is released after the lock, so no audio is freed while it is held.
    std::vector<std::shared_ptr<const CachedIR>> released;
    {
        const juce::SpinLock::ScopedLockType lock(cacheLock);

        if (const auto found = entries.find(key); found != entries.end())
        {
            totalBytes -= bytesOf(*found->second.first);
            released.push_back(std::move(found->second.first));
            // The list node goes first, because its iterator is stored in the map entry erased
            // next.
            usageOrder.erase(found->second.second);
            entries.erase(found);
        }

        // Checked before evicting, so an oversized IR doesn't empty the cache for nothing. An
        // older entry under the same key is already gone by now.
        if (storedBytes > maxBytes)
            return stored;

        // Makes room for one more entry: with 32 allowed and 32 held, one goes. Since the new IR
        // fits the budget alone, an emptied cache always has enough bytes.
        while (!usageOrder.empty() && (entries.size() >= maxEntries || totalBytes + storedBytes > maxBytes))
        {
            const auto oldest = entries.find(usageOrder.back());
            totalBytes -= bytesOf(*oldest->second.first);
            released.push_back(std::move(oldest->second.first));
            entries.erase(oldest);
            usageOrder.pop_back();
        }

        if (maxEntries == 0)
            return stored;

        usageOrder.push_front(key);
        // List iterators stay valid while other nodes come and go, so the stored one can be used
        // until its own node is erased.
        entries.emplace(key, std::make_pair(stored, usageOrder.begin()));
        totalBytes += storedBytes;
    }

    return stored;
}

std::shared_ptr<const IRCache::CachedIR> IRCache::peek(const juce::String& key) const
{
    const juce::SpinLock::ScopedLockType lock(cacheLock);
    const auto found = entries.find(key);
    // The reference is copied under the lock, so the IR outlives an eviction that follows.
    return found != entries.end() ? found->second.first : nullptr;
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

std::int64_t IRCache::getTotalBytes() const
{
    const juce::SpinLock::ScopedLockType lock(cacheLock);
    return totalBytes;
}
