/*
 * Checks how a store catalogue is turned into notification flags: the version comparison, the
 * match of a catalogue against the markers of what was last seen, and the markers taken on
 * dismissal. Each test builds its catalogue state and settings tree by hand. Markers travel from
 * currentMarkers through the SharedSettings keys into evaluate, so the last test covers both
 * functions together.
 */
#include "State/StoreNotification.h"

#include "State/SharedSettings.h"

#include <gtest/gtest.h>

namespace StoreNotificationTestsFile
{
namespace
{
TEST(StoreNotificationTest, VersionsCompareByTheirFirstThreeParts)
{
    struct Case
    {
        const char* minimum;
        bool supported;
    };
    const Case cases[] = {
        {"", true},
        {"1.1", true},
        {"1.1.1", true},
        {"1.1.1.9", true},
        {"1.1.2", false},
        {"1.2", false},
        {"2", false},
        {"1.0.9", true},
        {"0.9", true},
        {"1.1.1beta", true},
        {"x.y.z", true},
        {"1..2", true},
        {"99999999999999999999", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoreNotification::isSupported("1.1.1", c.minimum), c.supported) << c.minimum;

    // Parts compare as numbers: 10 is above 9, although as text "1.10" sorts before "1.9".
    EXPECT_EQ(StoreNotification::compareVersions("1.10", "1.9"), 1);
    EXPECT_EQ(StoreNotification::compareVersions("1.1.1", "1.1.1"), 0);
    // Missing parts count as 0.
    EXPECT_EQ(StoreNotification::compareVersions("1", "1.0.0"), 0);
    EXPECT_EQ(StoreNotification::compareVersions("1.2.3", "1.2.4"), -1);
}

TEST(StoreNotificationTest, EvaluateComparesTheCatalogueWithTheLastSeenMarkers)
{
    struct Case
    {
        const char* name;
        bool ready;
        int catalogueVersion;
        const char* catalogueHash;
        juce::var seenVersion; // void: no marker
        juce::var seenHash;
        const char* minimum;
        std::optional<bool> notification;
        bool unsupported;
    };
    // The "never ready" row has minimum "9", far above 1.1.1, and still expects no flags at all,
    // so readiness outranks the support check. In the damaged marker row the hashes match, so only
    // 3 against 0 can raise the notification.
    const Case cases[] = {
        {"never ready", false, 5, "h", {}, {}, "9", std::nullopt, false},
        {"first start, version 0 with a hash", true, 0, "h", {}, {}, "", true, false},
        {"first start, nothing new", true, 0, "", {}, {}, "", false, false},
        {"seen", true, 3, "h", 3, "h", "", false, false},
        {"higher version", true, 4, "h", 3, "h", "", true, false},
        {"same version, other hash", true, 3, "g", 3, "h", "", true, false},
        {"older catalogue than seen", true, 2, "h", 3, "h", "", false, false},
        {"markers from a file as text", true, 3, "h", "3", "h", "", false, false},
        {"damaged marker reads as 0", true, 3, "h", "3x", "h", "", true, false},
        {"unsupported", true, 3, "h", 3, "h", "1.2", false, true},
    };

    for (const auto& c : cases)
    {
        StoreCatalogue::SharedState catalogue;
        catalogue.ready = c.ready;
        catalogue.notificationVersion = c.catalogueVersion;
        catalogue.catalogueHash = c.catalogueHash;
        catalogue.minSupportedVersion = c.minimum;

        juce::ValueTree settings(SharedSettings::settingsType);
        if (!c.seenVersion.isVoid())
            settings.setProperty(SharedSettings::lastSeenVersionKey, c.seenVersion, nullptr);
        if (!c.seenHash.isVoid())
            settings.setProperty(SharedSettings::lastSeenHashKey, c.seenHash, nullptr);

        const auto flags = StoreNotification::evaluate(catalogue, settings, "1.1.1");
        // A mismatch ends the test here, so *c.notification below is read only when it holds a
        // value.
        ASSERT_EQ(flags.has_value(), c.notification.has_value()) << c.name;
        if (flags)
        {
            EXPECT_EQ(flags->hasNotification, *c.notification) << c.name;
            EXPECT_EQ(flags->versionUnsupported, c.unsupported) << c.name;
        }
    }
}

TEST(StoreNotificationTest, DismissingBeforeTheFirstCatalogueRecordsNothingSeen)
{
    StoreCatalogue::SharedState catalogue;
    const auto markers = StoreNotification::currentMarkers(catalogue);
    EXPECT_EQ(markers.version, 0);
    EXPECT_EQ(markers.hash, "");

    juce::ValueTree settings(SharedSettings::settingsType);
    settings.setProperty(SharedSettings::lastSeenVersionKey, markers.version, nullptr);
    settings.setProperty(SharedSettings::lastSeenHashKey, markers.hash, nullptr);
    // The version stays 0 on both sides, so the hash alone has to raise the notification.
    catalogue.ready = true;
    catalogue.catalogueHash = "first";
    EXPECT_TRUE(StoreNotification::evaluate(catalogue, settings, "1.1.1")->hasNotification);
}
} // namespace
} // namespace StoreNotificationTestsFile
