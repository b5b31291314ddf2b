/*
 * Runs an ApplicationState inside a real PluginProcessor, new for each test, and checks how it
 * passes on database errors, the folder tree and the favourites filter. The error and tree tests
 * run the message loop before they look at the handler, the view models or the fetch callback. The
 * view-mode test reads the runtime properties straight after each call.
 */
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ApplicationStateLibraryTestsFile
{
using VARO::Test::runMessageLoopUntil;

namespace
{
class ApplicationStateLibraryTest : public ::testing::Test
{
protected:
    // Must stay declared before app, whose initialiser dereferences it; app is valid only while
    // this processor lives.
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();
    ApplicationState& app = processor->getApplicationState();
};

TEST_F(ApplicationStateLibraryTest, ADatabaseErrorWithNoEditorOpenIsShownWhenTheEditorSetsItsHandler)
{
    app.onErrorMessage = nullptr;
    app.databaseErrorOccurred("first");

    std::vector<juce::String> shown;
    app.setErrorMessageHandler([&](const juce::String& message) { shown.push_back(message); });
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(shown, std::vector<juce::String>{"first"});

    app.databaseErrorOccurred("second");
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    // A kept message is handed over once: right after the handler is set again, the list still has
    // two entries.
    app.setErrorMessageHandler(app.onErrorMessage);
    EXPECT_EQ(shown, (std::vector<juce::String>{"first", "second"}));
}

TEST_F(ApplicationStateLibraryTest, TheLibraryTreeReachesTheViewModelAndStartsTheStoreFetchOnce)
{
    VARO::Test::TemporaryFolder folder;
    folder.getChildFile("Cabinets").createDirectory();
    std::vector<juce::StringArray> fetches;
    // Put in place before the root is added, so that the first tree's fetch is recorded too.
    app.startStoreFetch = [&](const juce::StringArray& names)
    {
        fetches.push_back(names);
    };

    app.getFileBrowserService().addRoot(folder.getChildFile("Cabinets").getFullPathName());
    ASSERT_TRUE(runMessageLoopUntil([&] { return app.getLibraryViewModel().getRoots().size() == 1; }));
    EXPECT_EQ(app.getLibraryViewModel().getRoots()[0].name, "Cabinets");
    ASSERT_NE(app.getImpulseListViewModel().snapshot, nullptr);

    app.getFileBrowserService().getBackend().enqueueCommand(RefreshCmd{});
    // Waiting for a higher generation lets a later tree arrive first; otherwise the count of one
    // could pass before a repeated fetch had its chance.
    const auto generation = app.getLibraryViewModel().lastGeneration;
    ASSERT_TRUE(runMessageLoopUntil([&] { return app.getLibraryViewModel().lastGeneration > generation; }));
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0], juce::StringArray{"Cabinets"});
}

TEST_F(ApplicationStateLibraryTest, TheRecentlyUsedViewKeepsTheFavouritesFilterForTheFolderView)
{
    auto runtime = app.getRuntime();
    runtime.setProperty(ApplicationState::FilterFavouritesId, true, nullptr);

    app.setLibraryViewMode(1);
    EXPECT_EQ(app.getLibraryViewMode(), 1);
    EXPECT_FALSE(static_cast<bool>(runtime[ApplicationState::FilterFavouritesId]));
    EXPECT_TRUE(static_cast<bool>(runtime[ApplicationState::FilterFavouritesSavedId]));

    app.setLibraryViewMode(1); // the same mode changes nothing, the saved filter stays
    // Saving again here would copy the filter, now false, over the saved true, and mode 0 could
    // not bring it back.
    EXPECT_TRUE(static_cast<bool>(runtime[ApplicationState::FilterFavouritesSavedId]));

    app.setLibraryViewMode(0);
    EXPECT_EQ(app.getLibraryViewMode(), 0);
    EXPECT_TRUE(static_cast<bool>(runtime[ApplicationState::FilterFavouritesId]));
}
} // namespace
} // namespace ApplicationStateLibraryTestsFile
