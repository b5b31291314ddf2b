/*
 * Starts real plugin instances in one process and checks which library roots each of them shows. A
 * test prepares audio files on disk, and in one case a settings file, before it constructs a
 * PluginProcessor, because the instance picks up its roots at startup. Scanning runs on a worker
 * whose results arrive as posted messages, so the tests pump the message loop until the view model
 * shows the expected state. Instances share the settings and the library on disk, with one leading
 * and the others following.
 */
#include "Common/Directories.h"
#include "Library/AudioTestFiles.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/SharedSettings.h"
#include "Support/SettingsFiles.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace LibraryRootsStartupTestsFile
{
using VARO::Test::forgetTheLibrary;
using VARO::Test::runMessageLoopUntil;

namespace
{
juce::File appDir()
{
    return Directories::getDefaultAppDir();
}

// The ASSERT ends only this helper, not the test that called it; a failed write is reported, but
// the caller goes on.
void writeWav(const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    auto buffer = VARO::Test::makeExactBuffer(1, 400);
    juce::WavAudioFormat wav;
    ASSERT_TRUE(VARO::Test::writeAudioFile(file, wav, buffer, 48000.0, 24));
}

// Returns null if the folder is not a root. The pointer leads into the view model's list, so look
// it up again after each run of the message loop instead of keeping it.
const DirNode* findRoot(ApplicationState& app, const juce::File& folder)
{
    for (const auto& node : app.getLibraryViewModel().getRoots())
        if (node.path == folder.getFullPathName())
            return &node;
    return nullptr;
}

// The instance shows the folder as a root with all its files, scanned.
bool showsScanned(ApplicationState& app, const juce::File& folder, int files)
{
    const auto* node = findRoot(app, folder);
    return node != nullptr && !node->scanning && !node->missing && node->irCount == files;
}

// Lets every instance's worker take what was sent and deliver its results.
void settle(std::initializer_list<ApplicationState*> apps)
{
    for (auto* app : apps)
    {
        auto& backend = app->getFileBrowserService().getBackend();
        const auto idle = backend.getIdleWaits();
        // Waits for two more idle waits and not one, as the first may only end work that was
        // already under way when the count was read.
        ASSERT_TRUE(VARO::Test::waitUntil([&] { return backend.getIdleWaits() >= idle + 2; }));
    }
    // Comes last because the workers' results reach the view model as messages, which have to be
    // posted before they can be delivered.
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
}

class LibraryRootsStartupTest : public ::testing::Test
{
protected:
    // The pack folder is a fixed install location, not a temporary one, so leftovers of an earlier
    // run could show up as a root unless they are deleted first.
    LibraryRootsStartupTest()
    {
        forgetTheLibrary();
        pack.deleteRecursively();
    }
    ~LibraryRootsStartupTest() override
    {
        pack.deleteRecursively();
        forgetTheLibrary(); // the next test of this process starts without these roots
    }

    void writePack(int files)
    {
        for (int i = 0; i < files; ++i)
            writeWav(pack.getChildFile("Cab " + juce::String(i) + ".wav"));
    }

    // Has to run before a processor is constructed to act as a saved state. The roots form one
    // text separated by semicolons.
    void writeSettings(const juce::String& roots)
    {
        juce::ValueTree tree(SharedSettings::settingsType);
        tree.setProperty(SharedSettings::rootsKey, roots, nullptr);
        appDir().createDirectory();
        ASSERT_TRUE(SharedSettings::writeFile(tree, appDir().getChildFile(SharedSettings::fileName)));
    }

    const juce::File pack = Directories::getInstalledDemoPackDir();
    VARO::Test::TemporaryFolder folders;
};

// A root an earlier instance saved is scanned by the next one at once, with no editor ever opened.
TEST_F(LibraryRootsStartupTest, ASavedRootIsScannedByANewInstanceWithNoEditor)
{
    const auto root = folders.getChildFile("Cabs");
    writeWav(root.getChildFile("V30.wav"));
    writeWav(root.getChildFile("Room.wav"));
    writeWav(root.getChildFile("4x12/G12.wav"));
    const auto missing = folders.getChildFile("Unplugged drive");
    // Five entries, of which two may become roots: the existing folder and the absent one. The
    // bare slash, the relative path and the path with a parent step must be dropped.
    writeSettings(root.getFullPathName() + ";" + missing.getFullPathName() + ";/;relative/IRs;/a/../etc");

    auto processor = std::make_unique<PluginProcessor>();
    auto& app = processor->getApplicationState();
    // Expects 2 although three files were written, because the count leaves out the one in the
    // 4x12 subfolder.
    ASSERT_TRUE(runMessageLoopUntil([&] { return showsScanned(app, root, 2); }));
    EXPECT_TRUE(app.getFileBrowserService().isWatchingRoot(root.getFullPathName()));

    // A saved root that is not there is shown missing (to be relocated); texts that are no folder
    // path reach nothing.
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            const auto* node = findRoot(app, missing);
            return node != nullptr && node->missing;
        }));
    // Gives a wrongly accepted entry time to appear; without this wait the loop below could pass
    // too early.
    settle({&app});
    for (const auto& node : app.getLibraryViewModel().getRoots())
        EXPECT_TRUE(node.path == root.getFullPathName() || node.path == missing.getFullPathName())
            << node.path;
}

// Two instances started at the same moment on a fresh install both take the demo pack, whichever
// of them leads the library.
TEST_F(LibraryRootsStartupTest, TwoInstancesStartingTogetherOnAFreshInstallBothShowThePack)
{
    // Enough files to give the first instance's scan some length, so the second has a chance to
    // start in the middle of it.
    constexpr int files = 40;
    writePack(files);
    auto first = std::make_unique<PluginProcessor>();
    // The second starts once the first has made the library, while it may still be scanning.
    ASSERT_TRUE(runMessageLoopUntil([&] { return appDir().getChildFile(".ir_browser.db").exists(); }));
    auto second = std::make_unique<PluginProcessor>();
    for (auto* app : {&first->getApplicationState(), &second->getApplicationState()})
    {
        // The outcome is kept and the row looked up again, so a failure can report whether the
        // pack was absent, missing, still scanning or short of files.
        const bool shown = runMessageLoopUntil([&] { return showsScanned(*app, pack, files); });
        const auto* node = findRoot(*app, pack);
        ASSERT_TRUE(shown) << (app == &first->getApplicationState() ? "first" : "second") << " "
                           << (node == nullptr ? juce::String("no pack row")
                                               : "files " + juce::String(node->irCount) +
                                                     (node->scanning ? " scanning" : "") +
                                                     (node->missing ? " missing" : ""));
    }
}

// What the user removes or hides in a follower instance holds in every instance and after both
// restart: the follower's request reaches the leader through the shared settings.
TEST_F(LibraryRootsStartupTest, ARemovalOrHideInAFollowerHoldsAfterBothInstancesRestart)
{
    // The action runs on the follower only. The two flags say which root has to vanish; the one
    // not flagged must survive, so a removal that takes too much fails as well.
    struct Case
    {
        const char* name;
        std::function<void(ApplicationState& follower, const juce::File& root, const juce::File& pack)> act;
        bool rootGoes, packGoes;
    };
    const Case cases[] = {
        {"root removed",
         [](ApplicationState& follower, const juce::File& root, const juce::File&)
         {
             // Undoes both halves of the setup below, where the root is added to the application
             // state and to the file browser separately.
             follower.removeLibraryRootDir(root);
             follower.getFileBrowserService().removeRoot(root.getFullPathName());
         },
         true, false},
        {"demo pack removed",
         [](ApplicationState& follower, const juce::File&, const juce::File& demoPack)
         { follower.removeLibraryRootDir(demoPack); },
         false, true},
        {"demo pack hidden",
         [](ApplicationState& follower, const juce::File&, const juce::File&)
         { follower.getSettings().setProperty(SharedSettings::hideDemoPackKey, true, nullptr); },
         false, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        forgetTheLibrary();
        writePack(2);
        // The case name is part of the folder name, so a root left over from an earlier case
        // cannot be taken for this one.
        const auto root = folders.getChildFile(juce::String("Cabs ") + c.name);
        writeWav(root.getChildFile("a.wav"));

        {
            auto leader = std::make_unique<PluginProcessor>();
            auto& first = leader->getApplicationState();
            first.addLibraryRootDir(root);
            first.getFileBrowserService().addRoot(root.getFullPathName());
            // The leader finishes its scan before the second instance is made, which settles the
            // roles the test relies on.
            ASSERT_TRUE(runMessageLoopUntil(
                [&] { return showsScanned(first, root, 1) && showsScanned(first, pack, 2); }));
            auto follower = std::make_unique<PluginProcessor>();
            auto& second = follower->getApplicationState();
            ASSERT_EQ(second.getFileBrowserService().getBackend().getRole(), LeaderElection::Role::Follower);
            ASSERT_TRUE(runMessageLoopUntil(
                [&] { return showsScanned(second, root, 1) && showsScanned(second, pack, 2); }));

            c.act(second, root, pack);
            // Both instances follow: the leader through the settings file.
            for (auto* app : {&first, &second})
                ASSERT_TRUE(runMessageLoopUntil(
                    [&]
                    {
                        // Compares absence with the expected flag for both roots. For the first
                        // case the root must be gone while the pack is still listed.
                        return (findRoot(*app, root) == nullptr) == c.rootGoes &&
                               (findRoot(*app, pack) == nullptr) == c.packGoes;
                    }));
            // The follower goes first, so it is never left alone to take over from a closed leader
            // before the restart.
            follower.reset();
            leader.reset();
        }

        // These instances know only what was saved on disk, so a removal that lived in memory
        // alone would come undone here.
        auto leader = std::make_unique<PluginProcessor>();
        auto follower = std::make_unique<PluginProcessor>();
        auto& first = leader->getApplicationState();
        auto& second = follower->getApplicationState();
        settle({&first, &second});
        for (auto* app : {&first, &second})
        {
            // Only roots that stay can be waited for. Absence would already hold before anything
            // was loaded, so for the removed ones the test settles first and checks afterwards.
            if (!c.rootGoes)
                ASSERT_TRUE(runMessageLoopUntil([&] { return showsScanned(*app, root, 1); }));
            if (!c.packGoes)
                ASSERT_TRUE(runMessageLoopUntil([&] { return showsScanned(*app, pack, 2); }));
            // Settles once more after the scans, giving a removed root a last chance to come back
            // before its absence is checked.
            settle({app});
            EXPECT_EQ(findRoot(*app, root) == nullptr, c.rootGoes);
            EXPECT_EQ(findRoot(*app, pack) == nullptr, c.packGoes);
        }
    }
}
} // namespace
} // namespace LibraryRootsStartupTestsFile
