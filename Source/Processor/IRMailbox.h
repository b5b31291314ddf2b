#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>

// How a slot's IR reaches its engine without the engine seeing the slot: the slot's owner posts the
// path digest ("FilepathHash") the slot names whenever it changes (empty for no IR), and again when
// the audio under an unchanged digest was replaced; the engine takes the IR for that digest from the
// IR cache. Posting tells the receiver at once, on the posting thread.
class IRMailbox
{
public:
    void post(const juce::String& digest)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            latest = digest;
        }
        if (receiver)
            receiver(digest);
    }

    // The digest posted last (empty before the first post).
    juce::String getLatest() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return latest;
    }

    // Set once by the engine that owns the mailbox.
    std::function<void(const juce::String&)> receiver;

private:
    mutable std::mutex mutex;
    juce::String latest;
};
