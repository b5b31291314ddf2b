#pragma once

#include "IR/IRCache.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The boundary between the threads that reach one plug-in instance: the host's threads (which
// construct, save, restore and destroy it, and on which some hosts automate parameters), the message
// thread (which owns every value tree, timer, listener and view) and the audio thread.
//
// - Lifetime guard: work posted to the message thread runs only while the instance is open. The
//   instance is closed on the message thread at the start of its tear-down, and posted work runs on
//   the message thread too, so a posted call either runs before the tear-down or not at all.
// - Hand-off: runOnMessageThread runs a function on the message thread and waits for it (used to
//   build and tear down the instance from whatever thread the host uses); post queues one without
//   waiting; handOff queues a state change that a host thread requested (a restore) and keeps its
//   saved form pending until it has been applied.
// - Published saved state: the message thread publishes an immutable copy of what a save writes
//   after each change, so that a save on any thread serialises that copy and never reads a live tree.
//   While a handed-off change is pending, a save returns the pending state instead.
//
// A thread holding the message manager lock counts as the message thread.
class InstanceBoundary
{
public:
    InstanceBoundary();
    ~InstanceBoundary();

    // Whether the calling thread may touch the instance's trees now: the message thread, a thread
    // that holds the message manager lock, or any thread while no message manager exists.
    static bool isMessageThread();

    // Runs the function on the message thread and returns once it has run. On the message thread it
    // runs at once. Should the message loop stop before taking it, it runs on the calling thread.
    static void runOnMessageThread(std::function<void()> function);

    // Queues the function for the message thread, where it runs unless the instance has been closed
    // by then. Any thread. False when there is no message thread to post to.
    bool post(std::function<void()> function) const;

    // The function wrapped so that it does nothing once the instance is closed: for callbacks handed
    // to others that call them on the message thread.
    std::function<void()> guarded(std::function<void()> function) const;

    // The same for callbacks with one text argument (error messages).
    std::function<void(const juce::String&)> guarded(std::function<void(const juce::String&)> function) const;

    // What a save writes, as the message thread last captured it: copies of the trees, never changed
    // once published, with no audio in them, and the IRs the slots hold by slot index.
    struct SavedState
    {
        juce::ValueTree tree;
        std::map<int, std::shared_ptr<const IRCache::CachedIR>> irs;
        // IRs the tree refers to by position from an "AudioRef" (the snapshots' slots).
        std::vector<std::shared_ptr<const IRCache::CachedIR>> referencedIrs;
    };

    // Message thread: makes the state the one saves on any thread serialise.
    void publish(std::shared_ptr<const SavedState> state);
    // Any thread: the state published last (null before the first).
    std::shared_ptr<const SavedState> getPublished() const;

    // A change requested on a host thread, in the form a save returns until it has been applied
    // (the saving side writes the parameters' current values into it: the host may have moved them
    // since).
    struct Pending
    {
        std::shared_ptr<const juce::XmlElement> document;
    };

    // Any thread: applies the change on the message thread, at once when the calling thread counts
    // as the message thread and otherwise posted, never waiting for it. Until it has been applied
    // (or a later hand-off has replaced it) getPending returns it. A posted change that a later one
    // has replaced is not applied.
    void handOff(std::shared_ptr<const Pending> pending, std::function<void()> apply);
    // Any thread: the change handed off and not yet applied, or null.
    std::shared_ptr<const Pending> getPending() const;

    // Ends the instance's life as far as posted work goes. Message thread; idempotent.
    void close();
    bool isOpen() const noexcept;

    // A shared flag that tells whether the instance still lives; for owners of posted work that
    // cannot reach the boundary itself.
    struct Lifetime
    {
        std::atomic<bool> open{true};
    };
    std::shared_ptr<const Lifetime> getLifetime() const { return lifetime; }

private:
    std::shared_ptr<Lifetime> lifetime = std::make_shared<Lifetime>();

    mutable std::mutex sharedLock; // held only to copy or swap the two pointers below
    std::shared_ptr<const SavedState> published;
    std::shared_ptr<const Pending> pending;

    JUCE_DECLARE_NON_COPYABLE(InstanceBoundary)
};
