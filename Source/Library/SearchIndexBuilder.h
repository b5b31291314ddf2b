#pragma once

#include "Library/Database/LibrarySearchIndex.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Builds the library worker's search index on a thread of its own, through a read-only connection
// of its own, so that the worker keeps answering while 100 000 rows are read. The worker asks with
// a ticket and takes the index of its latest ticket when it is ready; with write-ahead logging the
// read never waits for a writer. Owned by the worker and stopped with it.
class SearchIndexBuilder : private juce::Thread
{
public:
    // onBuilt is called on the builder's thread after each build (to wake the worker).
    SearchIndexBuilder(const juce::String& databasePath, std::function<void()> onBuilt);
    ~SearchIndexBuilder() override;

    // Any thread. Asks for an index of the rows as they are from now on; a request made while a
    // build runs is served by one more build afterwards. The path search below the given library
    // roots is prepared on the new index as well.
    void request(uint64_t ticket, std::vector<juce::String> roots = {});

    struct Built
    {
        uint64_t ticket = 0;
        std::shared_ptr<LibrarySearchIndex> index; // null when the build failed
    };
    // The last finished build, once; nothing when none finished since the last call.
    std::optional<Built> take();

    // Any thread. Something large that has been replaced (a search index): freed here, on the
    // builder's thread, at once or between the rows of a build, so that the worker does not spend
    // the time (a large index holds a million texts) while a keystroke waits. Freed by the
    // caller when the thread is not running: false then, and the object is left with the caller.
    bool retire(std::shared_ptr<const void>& object);
    bool retire(std::shared_ptr<const void>&& object) { return retire(object); }

    // Asks the thread to end and waits for it (the build stops between rows).
    void stop();

private:
    void run() override;

    const juce::String databasePath;
    const std::function<void()> onBuilt;
    juce::WaitableEvent wake;
    std::mutex lock;
    uint64_t requested = 0; // 0: none pending
    std::vector<juce::String> requestedRoots;
    std::optional<Built> finished;
    std::vector<std::shared_ptr<const void>> retired;
    std::atomic<bool> anyRetired{false};

    void freeRetired();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SearchIndexBuilder)
};
