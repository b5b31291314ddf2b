#include "Library/SearchIndexBuilder.h"

#include "Library/Database/FileBrowserDatabase.h"

namespace
{
// A stop waits this long for a build to notice it; builds look between rows.
constexpr int builderStopWaitMs = 5000;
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

void SearchIndexBuilder::request(uint64_t ticket)
{
    {
        const std::lock_guard<std::mutex> scoped(lock);
        requested = ticket;
    }
    if (!isThreadRunning() && !threadShouldExit())
        startThread(juce::Thread::Priority::low);
    wake.signal();
}

void SearchIndexBuilder::retire(std::shared_ptr<const LibrarySearchIndex> index)
{
    if (index == nullptr || !isThreadRunning() || threadShouldExit())
        return; // the last reference, if it is one, goes here
    {
        const std::lock_guard<std::mutex> scoped(lock);
        retired.push_back(std::move(index));
    }
    wake.signal();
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
    std::unique_ptr<FileBrowserDatabase> connection;
    while (!threadShouldExit())
    {
        uint64_t ticket = 0;
        std::vector<std::shared_ptr<const LibrarySearchIndex>> toFree;
        {
            const std::lock_guard<std::mutex> scoped(lock);
            std::swap(ticket, requested);
            std::swap(toFree, retired);
        }
        toFree.clear();
        if (ticket == 0)
        {
            wake.wait(-1);
            continue;
        }

        if (connection == nullptr || !connection->isOpen())
            connection = std::make_unique<FileBrowserDatabase>(databasePath, true);
        auto index = connection->isOpen()
                         ? LibrarySearchIndex::build(*connection, [this] { return threadShouldExit(); })
                         : nullptr;
        if (threadShouldExit())
            return;
        // The name order is the list's usual one: sorted here, the first keystroke on a new index
        // does not wait for it.
        if (index != nullptr)
            (void)index->ascendingOrder(0);
        {
            const std::lock_guard<std::mutex> scoped(lock);
            finished = Built{ticket, std::move(index)};
        }
        if (onBuilt)
            onBuilt();
    }
}
