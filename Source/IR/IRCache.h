#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>

// Decoded impulse responses held in memory, keyed by the path digest of a slot ("FilepathHash"),
// one cache per process and shared by every plug-in instance. It keeps at most maxEntries IRs and
// drops the least recently used one when a new key arrives at the limit. It only shares and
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

    explicit IRCache(std::size_t maxEntries = defaultMaxEntries);

    // The process-wide cache, created on first use.
    static std::shared_ptr<IRCache> getSharedInstance();

    // Stores a decoded IR under the key, taking the buffer's storage (the caller's buffer is left
    // empty). A key already cached gets the new audio and evicts nothing. Returns the new entry,
    // so the caller can keep the very object it stored.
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

    // Whether the key is cached, without touching its recency.
    bool contains(const juce::String& key) const;
    std::size_t size() const;
    std::size_t getMaxEntries() const noexcept { return maxEntries; }

private:
    using UsageOrder = std::list<juce::String>;

    const std::size_t maxEntries;
    mutable juce::SpinLock cacheLock;
    UsageOrder usageOrder;
    std::unordered_map<juce::String, std::pair<std::shared_ptr<const CachedIR>, UsageOrder::iterator>>
        entries;

    JUCE_DECLARE_NON_COPYABLE(IRCache)
};
