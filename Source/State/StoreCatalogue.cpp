/*
 * Reads the store page on a background thread and publishes the findings through a state object
 * shared with that thread. A fetch looks for the script holding the product map, parses it, loads
 * the product images and sets the ready flag last, so the flag tells readers that the packs are in
 * place. Addresses, limits and the callback are copied into the thread when it starts, so they
 * have to be set beforehand; a later change reaches only a later fetch.
 */
#include "State/StoreCatalogue.h"

#include "Common/Directories.h"
#include "td_base/UntrustedXml.h"

juce::String StoreCatalogue::Addresses::storeHost() const
{
    return origin.fromFirstOccurrenceOf("://", false, false).upToFirstOccurrenceOf(":", false, false);
}

HttpReader::AddressPolicy StoreCatalogue::Addresses::policy() const
{
    HttpReader::AddressPolicy result;
    result.hosts.add(storeHost());
    if (contentHost.isNotEmpty())
        result.hosts.add(contentHost);
    result.allowLoopbackHttp = allowLoopbackHttp;
    return result;
}

StoreCatalogue::StoreCatalogue()
    : sharedState(std::make_shared<SharedState>())
{
    textLimits.maxBytes = maxTextBytes;
    textLimits.connectTimeoutMs = 15000;
    textLimits.stallTimeoutMs = 15000;
    imageLimits.maxBytes = maxImageBytes;
    imageLimits.connectTimeoutMs = 10000;
    imageLimits.stallTimeoutMs = 10000;
}

StoreCatalogue::~StoreCatalogue()
{
    // A fetch still running sees the flag between its steps and inside every read, stores nothing
    // more and posts nothing; its thread is joined here.
    sharedState->cancelled.store(true);
    if (thread.joinable())
        thread.join();
}

void StoreCatalogue::setAddresses(const Addresses& newAddresses)
{
    addresses = newAddresses;
}

void StoreCatalogue::setReadLimits(const HttpReader::Limits& text, const HttpReader::Limits& image)
{
    textLimits = text;
    imageLimits = image;
}

void StoreCatalogue::fetchCatalogue(const juce::StringArray&)
{
    // The exchange lets one call through and the flag is never reset, so a second run can come
    // only from retryIfFailed.
    if (fetchStarted.exchange(true))
        return;
    startThread();
}

bool StoreCatalogue::retryIfFailed()
{
    // The order of the checks matters: a fetch sets ready before its running flag clears, so once
    // isFetching is false a successful run already shows as ready and is not repeated.
    if (!fetchStarted.load() || isFetching() || sharedState->ready.load() || sharedState->cancelled.load())
        return false;
    startThread();
    return true;
}

void StoreCatalogue::startThread()
{
    // Assigning to a std::thread that is still joinable terminates the program, so even a finished
    // thread has to be joined first.
    if (thread.joinable())
        thread.join(); // a fetch that has ended
    // Set to true before the thread exists, so isFetching holds from this call on and not just
    // once the thread gets going.
    fetching = std::make_shared<std::atomic<bool>>(true);
    auto notify = onReady;
    thread = std::thread(&StoreCatalogue::runFetch, sharedState, std::move(notify), addresses, textLimits,
                         imageLimits, fetching);
}

void StoreCatalogue::runFetch(std::shared_ptr<SharedState> state, std::function<void()> notify,
                              Addresses addresses, HttpReader::Limits textLimits,
                              HttpReader::Limits imageLimits, std::shared_ptr<std::atomic<bool>> running)
{
    juce::Thread::setCurrentThreadName("StoreCatalogueFetch");
    // Clears the running flag on every way out of the function, early returns included; otherwise
    // a failed fetch would look busy forever and block a retry.
    struct Finished
    {
        std::atomic<bool>& flag;
        ~Finished() { flag.store(false); }
    } finished{*running};

    const auto policy = addresses.policy();
    auto readText = [&](const juce::String& address) -> std::optional<juce::String>
    {
        auto body = HttpReader::read(address, policy, textLimits, state->cancelled);
        // Only well-formed UTF-8 becomes text: the framework's strings mishandle anything else.
        if (!body || !UntrustedXml::isValidUtf8(static_cast<const char*>(body->getData()), body->getSize()))
            return std::nullopt;
        return juce::String::fromUTF8(static_cast<const char*>(body->getData()),
                                      static_cast<int>(body->getSize()));
    };

    const auto page = readText(addresses.pageUrl());
    if (!page || page->isEmpty() || state->cancelled.load())
        return;

    auto script = findInlineCatalogueScript(*page);
    if (!script)
    {
        for (const auto& address : findLinkedScriptUrls(*page, addresses.origin, addresses.contentHost))
        {
            if (state->cancelled.load())
                return;
            auto text = readText(address);
            if (text && text->contains("PRODUCT_FOLDER_MAP"))
            {
                script = std::move(text);
                break;
            }
        }
    }
    if (!script || state->cancelled.load())
        return;

    // Version, minimum and hash are stored before the fetch is known to succeed, so they can be
    // filled while ready is still false.
    state->notificationVersion.store(readNotificationVersion(*script));
    {
        const juce::ScopedLock lock(state->lock);
        state->minSupportedVersion = readMinSupportedVersion(*script);
    }

    auto packs = readProducts(*script);
    if (packs.empty() || state->cancelled.load())
        return;
    {
        const juce::ScopedLock lock(state->lock);
        state->catalogueHash = computeCatalogueHash(packs);
    }

    // Works on the local list, so the lock is not held during slow downloads. A pack whose image
    // fails stays in the list without one.
    downloadAndCacheImages(*state, packs, Directories::getDefaultAppDir().getChildFile("ImageCache"),
                           addresses, imageLimits);
    if (state->cancelled.load())
        return;
    {
        const juce::ScopedLock lock(state->lock);
        state->packs = std::move(packs);
    }
    state->ready.store(true);

    if (notify && !state->cancelled.load())
        juce::MessageManager::callAsync(
            [state, notify]
            {
                // Checked again on delivery, since the catalogue may have been destroyed after the
                // message was posted; the captured state outlives it and still carries the flag.
                if (!state->cancelled.load())
                    notify();
            });
}
