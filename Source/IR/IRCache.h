#pragma once

#include "td_base/IRLimits.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>

// Decoded impulse responses held in memory, keyed by the path digest of a slot ("FilepathHash"),
// one cache per process and shared by every plug-in instance. It keeps at most maxEntries IRs
// holding at most maxBytes of samples between them, and drops the least recently used ones when a
// new IR would pass either limit; an IR larger than maxBytes on its own is handed back without being
// kept. It only shares and
// deduplicates: whoever needs an IR to stay keeps its own reference to the entry, which lives on
// after eviction. Never used on the audio thread.
class IRCache
{
public:
    // One decoded IR, never changed once built.
    struct CachedIR
    {
        juce::AudioBuffer<float> buffer;
        double sampleRate = 0.0;
    };

    static constexpr std::size_t defaultMaxEntries = 32;
    static constexpr std::int64_t defaultMaxBytes = IRLimits::cacheBudgetBytes;

    explicit IRCache(std::size_t maxEntries = defaultMaxEntries, std::int64_t maxBytes = defaultMaxBytes);

    // Memory the samples of an IR take.
    static std::int64_t bytesOf(const CachedIR& ir) noexcept;

    // The process-wide cache, created on first use.
    static std::shared_ptr<IRCache> getSharedInstance();

    // Stores a decoded IR under the key, taking the buffer's storage (the caller's buffer is left
    // empty). A key already cached gets the new audio and evicts no other key unless the new audio
    // passes the byte budget. Returns the new entry, so the caller can keep the very object it
    // stored (also when it was too large to be kept).
    std::shared_ptr<const CachedIR> put(const juce::String& key, juce::AudioBuffer<float>&& buffer,
                                        double sampleRate);

    // The entry under the key, or null; a hit makes the key the most recently used.
    std::shared_ptr<const CachedIR> get(const juce::String& key)
    {
        const juce::SpinLock::ScopedLockType lock(cacheLock);
        const auto found = entries.find(key);
        if (found == entries.end())
            return {};

        usageOrder.splice(usageOrder.begin(), usageOrder, found->second.second);
        return found->second.first;
    }

    // The entry under the key, or null, without touching its recency: for views that only look.
    std::shared_ptr<const CachedIR> peek(const juce::String& key) const;

    // Whether the key is cached, without touching its recency.
    bool contains(const juce::String& key) const;
    std::size_t size() const;
    std::size_t getMaxEntries() const noexcept { return maxEntries; }
    // Samples held by the cached IRs, in bytes.
    std::int64_t getTotalBytes() const;
    std::int64_t getMaxBytes() const noexcept { return maxBytes; }

private:
    using UsageOrder = std::list<juce::String>;

    const std::size_t maxEntries;
    const std::int64_t maxBytes;
    mutable juce::SpinLock cacheLock;
    std::int64_t totalBytes = 0;
    UsageOrder usageOrder;
    std::unordered_map<juce::String, std::pair<std::shared_ptr<const CachedIR>, UsageOrder::iterator>>
        entries;

    JUCE_DECLARE_NON_COPYABLE(IRCache)
};
