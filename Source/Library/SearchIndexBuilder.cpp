#include "Library/SearchIndexBuilder.h"

#include "Library/Database/FileBrowserDatabase.h"

#if JUCE_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace
{
// A stop waits this long for a build to notice it; builds look between rows.
constexpr int builderStopWaitMs = 5000;
// The builder's nice value on Linux (0 is the default, 19 the lowest share of the processor).
constexpr int builderNiceValue = 10;
} // namespace

SearchIndexBuilder::SearchIndexBuilder(const juce::String& path, std::function<void()> builtCallback)
    : juce::Thread("SearchIndexBuilder")
    , databasePath(path)
    , onBuilt(std::move(builtCallback))
{
}

SearchIndexBuilder::~SearchIndexBuilder()
{
    stop();
}

void SearchIndexBuilder::stop()
{
    if (!isThreadRunning())
        return;
    signalThreadShouldExit();
    wake.signal();
    if (!waitForThreadToExit(builderStopWaitMs))
        waitForThreadToExit(-1); // it uses its members until it has ended
}

void SearchIndexBuilder::request(uint64_t ticket, std::vector<juce::String> roots)
{
    {
        const std::lock_guard<std::mutex> scoped(lock);
        requested = ticket;
        requestedRoots = std::move(roots);
    }
    if (!isThreadRunning() && !threadShouldExit())
        startThread(juce::Thread::Priority::low);
    wake.signal();
}

bool SearchIndexBuilder::retire(std::shared_ptr<const void>& object)
{
    if (object == nullptr || !isThreadRunning() || threadShouldExit())
        return false;
    {
        const std::lock_guard<std::mutex> scoped(lock);
        retired.push_back(std::move(object));
        anyRetired = true;
    }
    wake.signal();
    return true;
}

void SearchIndexBuilder::freeRetired()
{
    if (!anyRetired.load(std::memory_order_relaxed))
        return;
    std::vector<std::shared_ptr<const void>> toFree;
    {
        const std::lock_guard<std::mutex> scoped(lock);
        std::swap(toFree, retired);
        anyRetired = false;
    }
}

std::optional<SearchIndexBuilder::Built> SearchIndexBuilder::take()
{
    const std::lock_guard<std::mutex> scoped(lock);
    auto built = std::move(finished);
    finished.reset();
    return built;
}

void SearchIndexBuilder::run()
{
#if JUCE_LINUX
    // Builds and frees run behind the worker and the message thread, which answer the keystrokes:
    // while another instance scans, a build follows every commit and would otherwise take a core
    // from them. (JUCE's low priority leaves a Linux thread at the default nice value.)
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), builderNiceValue);
#endif
    std::unique_ptr<FileBrowserDatabase> connection;
    while (!threadShouldExit())
    {
        uint64_t ticket = 0;
        std::vector<juce::String> roots;
        {
            const std::lock_guard<std::mutex> scoped(lock);
            std::swap(ticket, requested);
            std::swap(roots, requestedRoots);
        }
        freeRetired();
        if (ticket == 0)
        {
            wake.wait(-1);
            continue;
        }

        // A library file replaced by another one (a damaged one set aside) is opened afresh.
        if (connection == nullptr || !connection->isOpen() || connection->hasFileMoved())
            connection = std::make_unique<FileBrowserDatabase>(databasePath, true);
        auto index = connection->isOpen() ? LibrarySearchIndex::build(*connection,
                                                                      [this]
                                                                      {
                                                                          freeRetired();
                                                                          return threadShouldExit();
                                                                      })
                                          : nullptr;
        if (threadShouldExit())
            return;
        // The name order is the list's usual one: sorted here, the first keystroke on a new index
        // does not wait for it.
        if (index != nullptr)
        {
            (void)index->ascendingOrder(0);
            if (!roots.empty())
                (void)index->rootOffsets(roots);
        }
        {
            const std::lock_guard<std::mutex> scoped(lock);
            finished = Built{ticket, std::move(index)};
        }
        if (onBuilt)
            onBuilt();
    }
}
