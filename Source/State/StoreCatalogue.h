#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// What the maker's web store offers, learnt in the background and published for the application
// state (store notification) and the IR info popup (product names and images).
class StoreCatalogue
{
public:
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

    StoreCatalogue();
    ~StoreCatalogue();

    std::shared_ptr<SharedState> getSharedState() const { return sharedState; }
    bool hasFetchStarted() const { return fetchStarted.load(); }

    // Posted to the message thread after a catalogue has been published.
    std::function<void()> onReady;

private:
    std::shared_ptr<SharedState> sharedState;
    std::atomic<bool> fetchStarted{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StoreCatalogue)
};
