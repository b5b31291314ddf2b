/*
 * Decides whether the store has news and whether the running product version is still supported.
 * The published catalogue is compared with the markers of what was last seen, kept in the
 * settings; currentMarkers supplies the values to compare against next time. Nothing here writes
 * the settings, so the news stays reported until a caller stores those markers.
 */
#include "State/StoreNotification.h"

#include "State/SharedSettings.h"
#include "td_base/UntrustedXml.h"

#include <array>
#include <limits>

namespace StoreNotification
{
namespace
{
// The decimal number at the start of the text, saturating rather than overflowing.
long long leadingNumber(const juce::String& text)
{
    // "12b" gives 12, and text with no leading digit gives 0. The cap is applied at each digit, so
    // long digit runs cannot overflow.
    long long value = 0;
    for (auto c : text)
    {
        if (c < '0' || c > '9')
            break;
        value = std::min(value * 10 + (c - '0'), static_cast<long long>(std::numeric_limits<int>::max()));
    }
    return value;
}

std::array<long long, 3> versionParts(const juce::String& version)
{
    juce::StringArray parts;
    parts.addTokens(version, ".", {});
    // Absent parts stay 0 and parts after the third are ignored: "2.10" becomes 2, 10, 0.
    std::array<long long, 3> numbers{};
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        numbers[static_cast<size_t>(i)] = leadingNumber(parts[i]);
    return numbers;
}
} // namespace

int compareVersions(const juce::String& a, const juce::String& b)
{
    const auto left = versionParts(a);
    const auto right = versionParts(b);
    // The first differing part decides, compared as numbers: 1.9 is below 1.10, and 1.2 equals
    // 1.2.0.
    for (size_t i = 0; i < 3; ++i)
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    return 0;
}

bool isSupported(const juce::String& productVersion, const juce::String& minimumVersion)
{
    // An empty minimum, as when the script declares none, supports every version.
    return minimumVersion.isEmpty() || compareVersions(productVersion, minimumVersion) >= 0;
}

std::optional<Flags> evaluate(StoreCatalogue::SharedState& catalogue, const juce::ValueTree& settings,
                              const juce::String& productVersion)
{
    // No answer, rather than "no news", until a fetch has published.
    if (!catalogue.ready.load())
        return std::nullopt;

    const auto version = catalogue.notificationVersion.load();
    juce::String hash;
    {
        const juce::ScopedLock lock(catalogue.lock);
        hash = catalogue.catalogueHash;
    }

    // The marker may come from another instance's file as text: read it as a whole number or 0.
    const auto storedVersion = settings.getProperty(SharedSettings::lastSeenVersionKey, 0);
    const auto lastVersion =
        storedVersion.isInt()
            ? static_cast<int>(storedVersion)
            : UntrustedXml::parseInteger(storedVersion.toString(), std::numeric_limits<int>::min(),
                                         std::numeric_limits<int>::max())
                  .value_or(0);
    const auto lastHash = settings.getProperty(SharedSettings::lastSeenHashKey, juce::String()).toString();

    Flags flags;
    // The version has to rise, while any change of a non-empty hash counts. With version 3 stored,
    // 4 is news but 2 is not unless the hash differs; with no stored hash, any non-empty one is
    // news.
    flags.hasNotification = version > lastVersion || (hash.isNotEmpty() && hash != lastHash);

    juce::String minimum;
    {
        const juce::ScopedLock lock(catalogue.lock);
        minimum = catalogue.minSupportedVersion;
    }
    flags.versionUnsupported = !isSupported(productVersion, minimum);
    return flags;
}

Markers currentMarkers(StoreCatalogue::SharedState& catalogue)
{
    Markers markers;
    markers.version = catalogue.notificationVersion.load();
    // The hash is a string the fetch thread may be replacing, so it is copied under the lock; the
    // version is atomic and needs none.
    const juce::ScopedLock lock(catalogue.lock);
    markers.hash = catalogue.catalogueHash;
    return markers;
}
} // namespace StoreNotification
