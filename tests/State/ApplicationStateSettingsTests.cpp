/*
 * Runs two plugin instances in one process against one settings file and checks what passes
 * between them: a changed setting, a dismissed store notification and a file change reported to
 * the watcher's listener. In the first two tests instance a writes and the message loop runs until
 * b shows the result. The last test calls the listener itself, so it can check the outcome at once
 * without waiting.
 */
#include "Common/Directories.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace ApplicationStateSettingsTestsFile
{
namespace
{
// Passes the verdict of the wait back, so a test can assert on the wait itself before it reads the
// value it waited for.
bool waitFor(const std::function<bool()>& condition)
{
    return VARO::Test::runMessageLoopUntil(condition);
}

// Puts the catalogue's shared state where evaluateStoreNotification can work from it without a
// download. The ready flag is set last, after the hash and version it stands for.
void makeReady(ApplicationState& app, int version, const juce::String& hash)
{
    auto catalogue = app.getStoreCatalogue().getSharedState();
    {
        // The inner scope releases the lock as soon as the hash is written; version and flag are
        // set outside it.
        const juce::ScopedLock lock(catalogue->lock);
        catalogue->catalogueHash = hash;
    }
    catalogue->notificationVersion = version;
    catalogue->ready = true;
}

bool hasNotification(ApplicationState& app)
{
    // A property that was not yet written reads as a void var, which converts to false, so "not
    // evaluated" counts as "no notification".
    return static_cast<bool>(app.getRuntime()[ApplicationState::StoreHasNotificationId]);
}

// Two instances in one process share the settings file of the (test) user.
class ApplicationStateSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Directories::getDefaultAppDir().getChildFile(SharedSettings::fileName).deleteFile();
    }

    std::unique_ptr<PluginProcessor> first = std::make_unique<PluginProcessor>();
    std::unique_ptr<PluginProcessor> second = std::make_unique<PluginProcessor>();
    // These refer into the processors above, so they have to be declared after them.
    ApplicationState& a = first->getApplicationState();
    ApplicationState& b = second->getApplicationState();
};

TEST_F(ApplicationStateSettingsTest, ASettingChangedInOneInstanceReachesTheOther)
{
    // Writing the opposite of the current value guarantees a real change: with nothing stored, the
    // default true makes the test write false.
    const bool current =
        static_cast<bool>(a.getSettings().getProperty(ApplicationState::ShowTooltipId, true));
    a.getSettings().setProperty(ApplicationState::ShowTooltipId, !current, nullptr);
    ASSERT_TRUE(waitFor([&] { return b.getSettings().hasProperty(ApplicationState::ShowTooltipId); }));
    EXPECT_EQ(static_cast<bool>(b.getSettings()[ApplicationState::ShowTooltipId]), !current);

    // A new instance starts from the file.
    const auto third = std::make_unique<PluginProcessor>();
    EXPECT_EQ(static_cast<bool>(third->getApplicationState().getSettings()[ApplicationState::ShowTooltipId]),
              !current);
}

TEST_F(ApplicationStateSettingsTest, DismissingTheStoreNotificationClearsItInEveryInstance)
{
    // Both instances get the same version and hash, so a dismissal in a also covers what b shows.
    makeReady(a, 3, "catalogue");
    makeReady(b, 3, "catalogue");
    a.evaluateStoreNotification();
    b.evaluateStoreNotification();
    ASSERT_TRUE(hasNotification(a));
    ASSERT_TRUE(hasNotification(b));

    a.dismissStoreNotification();
    EXPECT_FALSE(hasNotification(a));
    ASSERT_TRUE(waitFor([&] { return !hasNotification(b); }));

    // A newer catalogue shows it again.
    makeReady(a, 4, "catalogue");
    // The hash is unchanged and the version goes from 3 to 4, so the version alone brings the
    // notification back.
    a.evaluateStoreNotification();
    EXPECT_TRUE(hasNotification(a));
}
} // namespace

// The state is the listener of the application-data folder's watcher and hands a change of the
// settings file on to the shared settings (the call stands for the watcher's event).
TEST_F(ApplicationStateSettingsTest, TheStateTakesUpTheSettingsFileWhenItsWatcherReportsIt)
{
    const auto file = Directories::getDefaultAppDir().getChildFile(SharedSettings::fileName);
    const bool current =
        static_cast<bool>(a.getSettings().getProperty(ApplicationState::IncludePathsInSearchId, true));
    // The lambda edits the content of the file, not a's own tree, so a lacks the property until
    // the listener is told.
    ASSERT_TRUE(SharedSettings::modifyFile(file, a.getSettings(),
                                           [&](juce::ValueTree& onDisk) {
                                               onDisk.setProperty(ApplicationState::IncludePathsInSearchId,
                                                                  !current, nullptr);
                                           }));

    Halcyra::FileWatcher::FileWatcherListener& listener = a;
    // The sibling lies in the same watched folder, so the folder alone must not be enough to
    // trigger a reload.
    listener.fileActionPerformed(file.getSiblingFile("other.xml"), {},
                                 Halcyra::FileWatcher::FileAction::Modified);
    EXPECT_FALSE(a.getSettings().hasProperty(ApplicationState::IncludePathsInSearchId)) << "another file";
    listener.fileActionPerformed(file, {}, Halcyra::FileWatcher::FileAction::Modified);
    ASSERT_TRUE(a.getSettings().hasProperty(ApplicationState::IncludePathsInSearchId));
    EXPECT_EQ(static_cast<bool>(a.getSettings()[ApplicationState::IncludePathsInSearchId]), !current);
}
} // namespace ApplicationStateSettingsTestsFile
