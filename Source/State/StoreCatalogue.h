#pragma once

#include "Common/HttpReader.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// What the maker's web store offers, learnt in the background and published for the application
// state (store notification) and the IR info popup (product names and images).
class StoreCatalogue
{
public:
    // Where the store lives. The product uses the defaults; tests point every address at a server
    // of their own on the loopback address.
    struct Addresses
    {
        // Scheme and host (and a port when not the default), no path, no trailing slash.
        juce::String origin{"https://tarneldigital.com"};
        // The store data page, also the page the store overlay shows.
        juce::String pagePath{"/data/varostudio"};
        // The shop platform's content-delivery host, which serves the store's scripts and images.
        juce::String contentHost{"cdn.shopify.com"};
        // Tests only: plain http on 127.0.0.1 is allowed.
        bool allowLoopbackHttp = false;

        juce::String pageUrl() const { return origin + pagePath; }
        juce::String storeHost() const;
        HttpReader::AddressPolicy policy() const;
    };

    struct PackInfo
    {
        juce::String productId;
        juce::String productName;
        juce::StringArray folderKeywords;
        juce::String imageUrl;
        juce::Image image;
    };

    // Filled by the fetch; shared with it so that it outlives the catalogue while a fetch runs.
    struct SharedState
    {
        std::atomic<bool> cancelled{false};
        juce::CriticalSection lock;
        std::vector<PackInfo> packs;
        juce::String catalogueHash;
        juce::String minSupportedVersion;
        std::atomic<bool> ready{false};
        std::atomic<int> notificationVersion{0};
    };

    // When this environment variable is set the plug-in starts no fetch (test programs set it).
    static constexpr const char* offlineVariable = "VARO_STORE_OFFLINE";

    // Limits of every read (the page, its scripts, each image).
    static constexpr size_t maxTextBytes = 2 * 1024 * 1024;
    static constexpr size_t maxImageBytes = 4 * 1024 * 1024;
    static constexpr int maxImageDimension = 2048;

    StoreCatalogue();
    // Cancels a running fetch and waits for its thread, which ends within about a second of the
    // cancel (a read in progress is cut short).
    ~StoreCatalogue();

    // Message thread, before the first fetch.
    void setAddresses(const Addresses& newAddresses);
    const Addresses& getAddresses() const { return addresses; }
    // Read and write timeouts (tests shorten them); message thread, before a fetch.
    void setReadLimits(const HttpReader::Limits& textLimits, const HttpReader::Limits& imageLimits);

    // Message thread: starts the fetch once; later calls do nothing.
    void fetchCatalogue(const juce::StringArray& folderNames);
    // Message thread: starts the fetch again when one has run and ended without publishing (the
    // store overlay opening); true when a new fetch started.
    bool retryIfFailed();

    std::shared_ptr<SharedState> getSharedState() const { return sharedState; }
    bool hasFetchStarted() const { return fetchStarted.load(); }
    // True while a fetch thread runs.
    bool isFetching() const { return fetching != nullptr && fetching->load(); }

    // Posted to the message thread after a catalogue has been published.
    std::function<void()> onReady;

    //==============================================================================
    // The steps of the fetch, each a pure function of its input.

    // The text of the first inline script (no "src=" in its opening tag) that mentions
    // PRODUCT_FOLDER_MAP; nothing when there is none.
    static std::optional<juce::String> findInlineCatalogueScript(const juce::String& html);
    // The script addresses the page links, completed against the origin and kept when they are on
    // the origin or the content host, in page order.
    static juce::StringArray findLinkedScriptUrls(const juce::String& html, const juce::String& origin,
                                                  const juce::String& contentHost);
    static int readNotificationVersion(const juce::String& script);
    static juce::String readMinSupportedVersion(const juce::String& script);
    static std::vector<PackInfo> readProducts(const juce::String& script);

    // Digest of the products' identifiers and names, in identifier order.
    static juce::String computeCatalogueHash(const std::vector<PackInfo>& packs);

    // The cache file of a product inside the folder: the identifier itself when it is a safe file
    // name (letters, digits, '.', '_' and '-', starting with a letter or digit, at most 64
    // characters), otherwise a digest of it.
    static juce::File imageCacheFile(const juce::File& cacheFolder, const juce::String& productId);
    // Width and height from a PNG, JPEG or GIF header, before any decoding; nothing for other data.
    static std::optional<std::pair<int, int>> readImageDimensions(const void* data, size_t size);
    // Decodes PNG or JPEG data whose header declares a size within the limit; a null image otherwise
    // (GIF included).
    static juce::Image decodeImage(const void* data, size_t size);

    // Gives every pack its image from "ImageCache" in the folder, else from its image address
    // (stored in the cache through a temporary file); stops when cancelled.
    static void downloadAndCacheImages(SharedState& state, std::vector<PackInfo>& packs,
                                       const juce::File& cacheFolder, const Addresses& addresses,
                                       const HttpReader::Limits& imageLimits);

private:
    void startThread();
    static void runFetch(std::shared_ptr<SharedState> state, std::function<void()> notify,
                         Addresses addresses, HttpReader::Limits textLimits, HttpReader::Limits imageLimits,
                         std::shared_ptr<std::atomic<bool>> running);

    std::shared_ptr<SharedState> sharedState;
    std::atomic<bool> fetchStarted{false};
    Addresses addresses;
    HttpReader::Limits textLimits;
    HttpReader::Limits imageLimits;
    std::shared_ptr<std::atomic<bool>> fetching;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StoreCatalogue)
};
