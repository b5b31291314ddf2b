#pragma once

#include "IR/IRCache.h"

#include <cstring>

namespace VARO::Test
{
// Whether two decoded IRs are both there and alike sample for sample, at one rate.
inline bool sameAudio(const IRCache::CachedIR* a, const IRCache::CachedIR* b)
{
    if (a == nullptr || b == nullptr || a->sampleRate != b->sampleRate ||
        a->buffer.getNumChannels() != b->buffer.getNumChannels() ||
        a->buffer.getNumSamples() != b->buffer.getNumSamples())
        return false;
    for (int c = 0; c < a->buffer.getNumChannels(); ++c)
        if (std::memcmp(a->buffer.getReadPointer(c), b->buffer.getReadPointer(c),
                        sizeof(float) * static_cast<size_t>(a->buffer.getNumSamples())) != 0)
            return false;
    return true;
}

// Pushes other IRs through the process-wide cache until nothing of before is left in it.
inline void floodTheCache()
{
    auto cache = IRCache::getSharedInstance();
    for (int i = 0; i < 40; ++i)
    {
        juce::AudioBuffer<float> buffer(1, 64);
        buffer.clear();
        buffer.setSample(0, 0, static_cast<float>(i + 1));
        cache->put("flood-" + juce::String(i) + juce::Uuid().toString(), std::move(buffer), 48000.0);
    }
}
} // namespace VARO::Test
