#pragma once

#include "State/StoreCatalogue.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

// Whether the store catalogue holds something the user has not seen yet, and whether this version of
// the product is still supported by the store, from the catalogue and the markers of what the user
// last saw ("LastSeenNotificationVersion", "LastSeenCatalogueHash" in the shared settings).
namespace StoreNotification
{
// Compares the first three dot-separated parts as integers, each read from its leading digits (0 for
// a missing part or one without leading digits); further parts are ignored. Negative, zero or
// positive as a is lower than, equal to or higher than b.
int compareVersions(const juce::String& a, const juce::String& b);

// An empty minimum means every version is supported.
bool isSupported(const juce::String& productVersion, const juce::String& minimumVersion);

struct Flags
{
    bool hasNotification = false;
    bool versionUnsupported = false;
};

// Nothing while the catalogue is not ready (the flags keep their values).
std::optional<Flags> evaluate(StoreCatalogue::SharedState& catalogue, const juce::ValueTree& settings,
                              const juce::String& productVersion);

struct Markers
{
    int version = 0;
    juce::String hash;
};

// What dismissing records as seen, read whether or not the catalogue is ready.
Markers currentMarkers(StoreCatalogue::SharedState& catalogue);
} // namespace StoreNotification
