#pragma once

#include "IR/IRCache.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>

// How a slot's IR reaches its engine without the engine seeing the slot: the slot's owner posts the
// path digest ("FilepathHash") the slot names whenever it changes (empty for no IR), and again when
// the audio under an unchanged digest was replaced, together with the slot's own reference to that
// IR when it holds one. The engine plays the slot's own reference, and takes the IR for that digest
// from the IR cache only when the slot holds none. Posting tells the receiver at once, on the
// posting thread.
class IRMailbox
{
public:
    struct Letter
    {
        juce::String digest;
        std::shared_ptr<const IRCache::CachedIR> own;
    };

    void post(const juce::String& digest, std::shared_ptr<const IRCache::CachedIR> own = nullptr)
    {
        Letter letter{digest, std::move(own)};
        {
            const std::lock_guard<std::mutex> lock(mutex);
            latest = letter;
        }
        if (receiver)
            receiver(letter);
    }

    // What was posted last (an empty digest before the first post).
    Letter getLatest() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return latest;
    }

    // Set once by the engine that owns the mailbox.
    std::function<void(const Letter&)> receiver;

private:
    mutable std::mutex mutex;
    Letter latest;
};
