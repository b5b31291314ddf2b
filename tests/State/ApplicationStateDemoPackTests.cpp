#include "Common/Directories.h"
#include "Library/AudioTestFiles.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/SharedSettings.h"
#include "Support/SettingsFiles.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace ApplicationStateDemoPackTestsFile
{
namespace
{
using VARO::Test::runMessageLoopUntil;
using VARO::Test::waitUntil;
using VARO::Test::writeSharedSettings;

juce::File appDir()
{
    return Directories::getDefaultAppDir();
}

// The commands the worker took once it has gone idle after its start-up.
std::vector<BackendCommand> commandsOnceIdle(ApplicationState& app)
{
    auto& backend = app.getFileBrowserService().getBackend();
    EXPECT_TRUE(waitUntil([&] { return backend.getFirstCommandsTaken().size() >= 2; }));
    const auto idleBefore = backend.getIdleWaits();
    EXPECT_TRUE(waitUntil([&] { return backend.getIdleWaits() >= idleBefore + 2; }));
    return backend.getFirstCommandsTaken();
}

// The additions of the demo pack among the commands (saved roots are added at start-up too).
std::vector<AddRootCmd> rootsAdded(const std::vector<BackendCommand>& commands)
{
    std::vector<AddRootCmd> added;
    for (const auto& command : commands)
        if (const auto* add = std::get_if<AddRootCmd>(&command);
            add != nullptr && add->path == Directories::getInstalledDemoPackDir().getFullPathName())
            added.push_back(*add);
    return added;
}

// The folder-tree roots the instance's view model holds once the worker has delivered them.
std::vector<DirNode> deliveredRoots(ApplicationState& app)
{
    commandsOnceIdle(app);
    VARO::Test::deliverPostedMessages();
    return app.getLibraryViewModel().getRoots();
}

// The test program names a folder in its temporary home as the installed demo pack; these tests put
// a small pack there and start instances on a library that does not exist yet.
class ApplicationStateDemoPackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pack.isAChildOf(juce::File::getSpecialLocation(juce::File::userHomeDirectory)));
        for (const auto* name : {".ir_browser.db", ".ir_browser.db-wal", ".ir_browser.db-shm",
                                 SharedSettings::fileName.toRawUTF8(), LeaderElection::recordFileName})
            appDir().getChildFile(name).deleteFile();
        ASSERT_TRUE(pack.createDirectory());
        for (int i = 0; i < packSize; ++i)
        {
            auto buffer = VARO::Test::makeExactBuffer(1, 400 + 100 * i);
            juce::WavAudioFormat wav;
            ASSERT_TRUE(VARO::Test::writeAudioFile(pack.getChildFile("Cab " + juce::String(i) + ".wav"), wav,
                                                   buffer, 48000.0, 24));
        }
    }

    void TearDown() override { pack.deleteRecursively(); }

    std::unique_ptr<PluginProcessor> start() { return std::make_unique<PluginProcessor>(); }

    // Waits until the tree shows the pack with all its files, and returns its node.
    std::optional<DirNode> waitForPackInTree(ApplicationState& app)
    {
        std::optional<DirNode> found;
        runMessageLoopUntil(
            [&]
            {
                for (const auto& node : app.getLibraryViewModel().getRoots())
                    if (node.path == pack.getFullPathName() && node.irCount == packSize && !node.scanning)
                        found = node;
                return found.has_value();
            });
        return found;
    }

    static constexpr int packSize = 3;
    const juce::File pack = Directories::getInstalledDemoPackDir();
};
} // namespace

// Which start-ups send the pack to the library, and how. A fresh install (no library, no roots, the
// demo setting never written) adds it outright; any other start only keeps it when the library
// still holds its rows; a hidden pack is not added at all, and its rows are hidden.
TEST_F(ApplicationStateDemoPackTest, OnlyAFreshInstallAddsThePackOutright)
{
    struct Case
    {
        const char* name;
        std::function<void(const juce::File& pack)> arrange;
        int addsExpected;
        bool onlyWhenInLibrary;
        bool hidesPack;
    };
    const std::vector<Case> cases{
        {"fresh install", [](const juce::File&) {}, 1, false, false},
        {"hidden on disk",
         [](const juce::File&) {
             writeSharedSettings({{"HideDemoPack", true}});
         },
         0, false, true},
        {"shown on disk",
         [](const juce::File&) {
             writeSharedSettings({{"HideDemoPack", false}});
         },
         1, true, false},
        {"roots already",
         [](const juce::File&) {
             writeSharedSettings({{"FsLibraryRootDirs", "/nonexistent/VARO roots/IRs"}});
         },
         1, true, false},
        {"library already",
         [](const juce::File&)
         {
             appDir().createDirectory();
             FileBrowserDatabase created(appDir().getChildFile(".ir_browser.db").getFullPathName(), false);
         },
         1, true, false},
        {"pack not installed", [](const juce::File& folder) { folder.deleteRecursively(); }, 0, false, false},
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        SetUp();
        testCase.arrange(pack);
        auto processor = start();
        const auto taken = commandsOnceIdle(processor->getApplicationState());

        ASSERT_GE(taken.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<SetDawSampleRateCmd>(taken[0]));
        EXPECT_TRUE(std::holds_alternative<SetDuplicateVisibilityCmd>(taken[1]));
        const auto added = rootsAdded(taken);
        ASSERT_EQ(static_cast<int>(added.size()), testCase.addsExpected);
        if (!added.empty())
        {
            EXPECT_EQ(added[0].path, pack.getFullPathName());
            EXPECT_EQ(added[0].onlyWhenInLibrary, testCase.onlyWhenInLibrary);
        }
        const bool hides = std::any_of(taken.begin(), taken.end(),
                                       [](const BackendCommand& command)
                                       {
                                           const auto* hide = std::get_if<SetHideDemoPackCmd>(&command);
                                           return hide != nullptr && hide->hide;
                                       });
        EXPECT_EQ(hides, testCase.hidesPack);
        processor.reset();
    }
}

// The pack a fresh install shows stays in the library at the next start, once (the first start
// recorded it as shown in the shared settings); a user who removed it does not get it back.
TEST_F(ApplicationStateDemoPackTest, TheFreshInstallsPackStaysUntilTheUserRemovesIt)
{
    {
        auto processor = start();
        auto& app = processor->getApplicationState();
        const auto node = waitForPackInTree(app);
        ASSERT_TRUE(node.has_value());
        EXPECT_EQ(app.getLibraryViewModel().getRoots().size(), 1u);
    }

    {
        auto processor = start();
        auto& app = processor->getApplicationState();
        ASSERT_TRUE(waitForPackInTree(app).has_value());
        const auto roots = deliveredRoots(app);
        ASSERT_EQ(roots.size(), 1u);
        EXPECT_EQ(roots[0].path, pack.getFullPathName());
        const auto added = rootsAdded(app.getFileBrowserService().getBackend().getFirstCommandsTaken());
        ASSERT_EQ(added.size(), 1u);
        EXPECT_FALSE(added[0].onlyWhenInLibrary) << "the first start recorded the pack as shown";

        // The user removes the pack from the library: the decision is recorded for every instance.
        app.removeLibraryRootDir(pack);
        ASSERT_TRUE(runMessageLoopUntil([&] { return app.getLibraryViewModel().getRoots().empty(); }));
    }

    auto processor = start();
    auto& app = processor->getApplicationState();
    EXPECT_TRUE(deliveredRoots(app).empty());
    EXPECT_TRUE(pack.isDirectory());
}

// A pack hidden from the first start joins the library when the user shows it again (here another
// instance writes the setting).
TEST_F(ApplicationStateDemoPackTest, APackHiddenFromTheStartJoinsTheLibraryWhenShown)
{
    writeSharedSettings({{"HideDemoPack", true}});
    auto processor = start();
    auto& app = processor->getApplicationState();
    EXPECT_TRUE(deliveredRoots(app).empty());

    writeSharedSettings({{"HideDemoPack", false}});
    ASSERT_TRUE(waitForPackInTree(app).has_value());
    EXPECT_EQ(app.getLibraryViewModel().getRoots().size(), 1u);
}
} // namespace ApplicationStateDemoPackTestsFile
