/*
 * Exercises the audio cache: it takes over the caller's samples, evicts by recency under an entry
 * limit and a byte budget, and hands out shared entries that outlive eviction. The fixture gives a
 * test its own default-sized cache, where an entry's number serves as both its key and its sample
 * value, so a wrong entry shows at once. The later tests build caches with small limits or ask for
 * the process-wide instance, and one sets threads against each other on a shared cache.
 */
#include "IR/IRCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace IRCacheTestsFile
{
namespace
{
// The defaults take 2 * 64 * 4 = 512 bytes, the unit in which the byte budget test counts. One
// constant value throughout lets a single sample tell which entry it came from.
juce::AudioBuffer<float> makeIR(float value, int numChannels = 2, int numSamples = 64)
{
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), value, numSamples);
    return buffer;
}

// Pads the hexadecimal number to 32 characters, so different numbers give different keys of equal
// length: 32 becomes thirty zeros and "20".
juce::String keyFor(int index)
{
    return juce::String::toHexString(index).paddedLeft('0', 32);
}

class IRCacheTest : public ::testing::Test
{
protected:
    // Stores in ascending order, which leaves key 0 the oldest and the last key the newest. The
    // eviction tests depend on that order.
    void fill(int count)
    {
        for (int i = 0; i < count; ++i)
            cache.put(keyFor(i), makeIR(static_cast<float>(i)), 48000.0);
    }

    IRCache cache;
};

TEST_F(IRCacheTest, StoresByMovingTheCallersAudio)
{
    auto buffer = makeIR(0.25f, 2, 100);
    // Taken before the move, as the buffer no longer leads to this storage afterwards.
    const auto* samples = buffer.getReadPointer(0);
    const auto stored = cache.put("a", std::move(buffer), 44100.0);

    EXPECT_EQ(buffer.getNumChannels(), 0);
    EXPECT_EQ(buffer.getNumSamples(), 0);

    const auto entry = cache.get("a");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, stored);
    EXPECT_EQ(entry->buffer.getReadPointer(0), samples); // the same storage, not a copy
    EXPECT_EQ(entry->buffer.getNumChannels(), 2);
    EXPECT_EQ(entry->buffer.getNumSamples(), 100);
    EXPECT_EQ(entry->sampleRate, 44100.0);
}

TEST_F(IRCacheTest, EvictsTheLeastRecentlyUsedAtTheLimit)
{
    // 32 entries reach the default limit without passing it, so the next new key is the first to
    // evict.
    fill(32);
    EXPECT_EQ(cache.size(), 32u);

    cache.put(keyFor(32), makeIR(32.0f), 48000.0);
    EXPECT_EQ(cache.size(), 32u);
    EXPECT_FALSE(cache.contains(keyFor(0)));
    EXPECT_TRUE(cache.contains(keyFor(1)));
    EXPECT_TRUE(cache.contains(keyFor(32)));
}

TEST_F(IRCacheTest, LookUpRefreshesRecency)
{
    fill(32);
    // The look-up makes key 0 the newest, which leaves key 1 as the oldest and next to go.
    ASSERT_NE(cache.get(keyFor(0)), nullptr);
    EXPECT_EQ(cache.get("not cached"), nullptr); // a miss changes nothing

    cache.put(keyFor(32), makeIR(32.0f), 48000.0);
    EXPECT_TRUE(cache.contains(keyFor(0)));
    EXPECT_FALSE(cache.contains(keyFor(1)));
}

TEST_F(IRCacheTest, ReplacingAKeyEvictsNothingAndMakesItMostRecent)
{
    fill(32);
    // This look-up also refreshes key 5, so the eviction below falls on key 1.
    const auto old = cache.get(keyFor(5));
    cache.put(keyFor(0), makeIR(-1.0f, 1, 10), 96000.0);
    EXPECT_EQ(cache.size(), 32u);

    const auto replaced = cache.get(keyFor(0));
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->buffer.getNumChannels(), 1);
    EXPECT_EQ(replaced->buffer.getSample(0, 9), -1.0f);
    EXPECT_EQ(replaced->sampleRate, 96000.0);

    // Key 0 is now newer than key 1, so key 1 goes next; and the holder of the old 5 keeps it.
    cache.put(keyFor(32), makeIR(32.0f), 48000.0);
    EXPECT_TRUE(cache.contains(keyFor(0)));
    EXPECT_FALSE(cache.contains(keyFor(1)));
    EXPECT_EQ(old->buffer.getSample(1, 63), 5.0f);
}

TEST_F(IRCacheTest, AHolderKeepsItsIRThroughEviction)
{
    cache.put("held", makeIR(0.5f, 2, 4096), 48000.0);
    // A weak pointer watches the entry without keeping it alive, so it can tell when the last
    // owner lets go.
    std::weak_ptr<const IRCache::CachedIR> watch;
    {
        std::shared_ptr<const IRCache::CachedIR> slotReference = cache.get("held");
        watch = slotReference;

        // The first 31 entries fill the cache beside "held"; the 32nd passes the limit and pushes
        // it out.
        for (int i = 0; i < 32; ++i)
            cache.put(keyFor(i), makeIR(static_cast<float>(i)), 48000.0);
        ASSERT_FALSE(cache.contains("held"));

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 4096; ++i)
                ASSERT_EQ(slotReference->buffer.getSample(channel, i), 0.5f);
    }
    EXPECT_TRUE(watch.expired()); // freed once the holder let go
}

TEST_F(IRCacheTest, KeysAreExactStrings)
{
    // Differing in case alone, the two keys must make two entries; folding case would let the
    // second replace the first.
    cache.put("abcdef", makeIR(1.0f), 48000.0);
    cache.put("ABCDEF", makeIR(2.0f), 48000.0);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.get("abcdef")->buffer.getSample(0, 0), 1.0f);
    EXPECT_EQ(cache.get("ABCDEF")->buffer.getSample(0, 0), 2.0f);
}

TEST(IRCacheShared, OneCachePerProcess)
{
    const auto first = IRCache::getSharedInstance();
    const auto second = IRCache::getSharedInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->getMaxEntries(), 32u);
}

TEST(IRCacheShared, ConcurrentWritersAndReadersKeepItConsistent)
{
    // Every key has audio of its own (its number in every sample, a length of its own), so a reader
    // handed another key's entry, or a torn one, sees it.
    constexpr int numKeys = 20;
    const auto lengthFor = [](int keyNumber)
    {
        return 8 + keyNumber;
    };

    // Room for 8 of the 20 keys keeps evictions going while other threads read.
    IRCache cache(8);
    std::atomic<int> hits{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 500; ++i)
                {
                    // The threads start at keys 0, 7, 14 and 1 (21 % 20) and step by one, so they
                    // work on overlapping keys at different moments.
                    const auto keyNumber = (t * 7 + i) % numKeys;
                    const auto key = keyFor(keyNumber);
                    // A third of the rounds write, starting with the first; the others read, and a
                    // miss is simply passed over.
                    if (i % 3 == 0)
                    {
                        cache.put(key, makeIR(static_cast<float>(keyNumber), 1, lengthFor(keyNumber)),
                                  1000.0 + keyNumber);
                    }
                    else if (const auto entry = cache.get(key))
                    {
                        ++hits;
                        ASSERT_EQ(entry->buffer.getNumSamples(), lengthFor(keyNumber)) << key;
                        ASSERT_EQ(entry->sampleRate, 1000.0 + keyNumber) << key;
                        for (int n = 0; n < entry->buffer.getNumSamples(); ++n)
                            ASSERT_EQ(entry->buffer.getSample(0, n), static_cast<float>(keyNumber)) << key;
                    }
                }
            });
    // The threads refer to the cache and the hit counter on this stack, so they must end before
    // either is checked or destroyed.
    for (auto& thread : threads)
        thread.join();

    // Without a hit, the checks on the entries would not have run at all.
    EXPECT_GT(hits.load(), 0);
    EXPECT_LE(cache.size(), 8u);
}

TEST(IRCacheBytes, KeepsTheSamplesWithinItsByteBudget)
{
    // 2 channels of 64 samples: 512 bytes each; room for three.
    IRCache cache(32, 3 * 512);
    // Five entries would take 2560 bytes against a budget of 1536, so keys 0 and 1 are dropped.
    for (int i = 0; i < 5; ++i)
        cache.put(keyFor(i), makeIR(static_cast<float>(i)), 48000.0);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.getTotalBytes(), 3 * 512);
    EXPECT_FALSE(cache.contains(keyFor(1)));
    EXPECT_TRUE(cache.contains(keyFor(2)));

    // A larger IR makes room by dropping the oldest until it fits.
    cache.put("large", makeIR(9.0f, 2, 128), 48000.0);
    EXPECT_EQ(cache.getTotalBytes(), 1024 + 512);
    EXPECT_FALSE(cache.contains(keyFor(3)));
    // The large entry takes 1024 bytes, so keys 2 and 3 must both go. That key 2 went although it
    // was just asked for shows that contains() does not refresh recency.
    EXPECT_TRUE(cache.contains(keyFor(4)));

    // Replacing a key counts the new audio, not both.
    cache.put(keyFor(4), makeIR(4.0f, 1, 64), 48000.0);
    EXPECT_EQ(cache.getTotalBytes(), 1024 + 256);

    // An IR beyond the whole budget is handed back but not kept, and drops nothing.
    const auto huge = cache.put("huge", makeIR(1.0f, 2, 1024), 48000.0);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->buffer.getNumSamples(), 1024);
    EXPECT_FALSE(cache.contains("huge"));
    EXPECT_TRUE(cache.contains("large"));
    EXPECT_EQ(cache.getTotalBytes(), 1024 + 256);
}

TEST(IRCacheBytes, TheSharedCacheIsBoundedByBytesAsWellAsEntries)
{
    const auto shared = IRCache::getSharedInstance();
    EXPECT_EQ(shared->getMaxBytes(), IRLimits::cacheBudgetBytes);
    // Room for every IR of two states at the limits.
    EXPECT_GE(shared->getMaxBytes(), 2 * IRLimits::numIRsPerState * IRLimits::maxDecodedBytesPerIR);
}
} // namespace
} // namespace IRCacheTestsFile
