/*
 * Tests settings that several instances share through one file in a common folder. A change to one
 * instance's tree or roots is written to the file; the other's watcher reports it, and that
 * instance takes it into its own tree and passes it on to its library and callbacks. Some tests
 * write the file by hand or call the static file functions directly, to play a foreign writer or a
 * damaged file. Reports arrive while the message loop runs, so a test waits for an expected change
 * with waitFor, and calls settle before it checks that something did not happen.
 */
#include "State/SharedSettings.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace SharedSettingsTestsFile
{
namespace
{
using Halcyra::FileWatcher::FileWatcher;

const juce::Identifier showTooltip{"ShowTooltip"};
const juce::Identifier hideDuplicates{"HideDuplicates"};

// Stands in for the library and records what it is told, so a test can tell roots that were added
// from roots that were removed.
class FakeLibraryRoots final : public LibraryRootsTarget
{
public:
    // Refuses a path that is already watched, so the list holds each path once. Removing the root
    // makes the path available again.
    bool startWatchingRoot(const juce::String& path) override
    {
        if (watched.contains(path))
            return false;
        watched.add(path);
        return true;
    }
    // Keeps repeated calls, so comparing the whole list with a single path also shows that the
    // root was not added twice.
    void addRoot(const juce::String& path) override { added.add(path); }
    void removeRoot(const juce::String& path) override
    {
        removed.add(path);
        watched.removeString(path);
    }

    juce::StringArray watched, added, removed;
};

// One instance's side of the shared settings: its tree, its watcher and its library.
struct Endpoint
{
    // The library and the callbacks are connected before the file is loaded and watched, so they
    // miss nothing that either step reports.
    explicit Endpoint(const juce::File& folder)
        : settings(tree, folder)
    {
        settings.setLibraryRoots(&roots);
        settings.onHideDuplicatesChanged = [this](bool hide)
        {
            hideDuplicatesCommands.push_back(hide);
        };
        settings.onFileTakenUp = [this]
        {
            ++takenUp;
        };
        settings.loadFromFile();
        settings.startSynchronising(watcher);
    }

    // Declared before the settings, which are built on this tree. The tree, roots and watcher are
    // also destroyed after the settings that use them.
    juce::ValueTree tree{SharedSettings::settingsType};
    FakeLibraryRoots roots;
    FileWatcher watcher;
    SharedSettings settings;
    std::vector<bool> hideDuplicatesCommands;
    int takenUp = 0;
};

// Runs the message loop while waiting, since without it the watcher's reports would not be
// handled. A false result means the condition was not met.
bool waitFor(const std::function<bool()>& condition)
{
    return VARO::Test::runMessageLoopUntil(condition);
}

// Sees every report of a watcher, by file name.
struct ReportedNames : Halcyra::FileWatcher::FileWatcherListener
{
    void fileActionPerformed(const juce::File& file, const juce::File&,
                             Halcyra::FileWatcher::FileAction) override
    {
        names.add(file.getFileName());
    }
    juce::StringArray names;
};

class SharedSettingsTest : public ::testing::Test
{
protected:
    VARO::Test::TemporaryFolder temp;
    // Initialised from temp, and the file from the folder, so these three have to keep their
    // order.
    juce::File folder = temp.getChildFile("VARO Studio");
    juce::File file = folder.getChildFile(SharedSettings::fileName);

    void SetUp() override { ASSERT_TRUE(folder.createDirectory()); }

    juce::File makeRoot(const juce::String& name) const
    {
        // Lies beside the settings folder and not in it, so making a root does not add a change to
        // the folder under test.
        auto root = temp.getChildFile("roots").getChildFile(name);
        EXPECT_TRUE(root.createDirectory());
        return root;
    }

    juce::ValueTree onDisk() const
    {
        // Uses EXPECT because ASSERT only works in functions that return void; a failed read is
        // reported and the tree is returned all the same.
        auto read = SharedSettings::readFile(file);
        EXPECT_EQ(read.status, SharedSettings::ReadStatus::ok) << read.error;
        return read.tree;
    }

    // Returns once each endpoint has taken up every change of the folder made before the call: a
    // marker file written now is reported after them, and a watcher tells its listeners in order.
    void settle(std::initializer_list<Endpoint*> endpoints)
    {
        // A new name for each call, so a late report about an earlier marker, such as its
        // deletion, is not mistaken for this one.
        static int markers = 0;
        const auto marker = folder.getChildFile("marker-" + juce::String(++markers));
        std::vector<std::unique_ptr<ReportedNames>> reports;
        for (auto* endpoint : endpoints)
        {
            reports.push_back(std::make_unique<ReportedNames>());
            // Has to listen before the marker is created, or its report could be missed.
            endpoint->watcher.addListener(reports.back().get());
        }
        ASSERT_TRUE(marker.create());
        const auto seen = waitFor(
            [&]
            {
                for (const auto& report : reports)
                    if (!report->names.contains(marker.getFileName()))
                        return false;
                return true;
            });
        auto it = reports.begin();
        // Taken off before the assertions below: a failing one returns at once, and the reports
        // are destroyed with this function.
        for (auto* endpoint : endpoints)
            endpoint->watcher.removeListener((it++)->get());
        ASSERT_TRUE(marker.deleteFile());
        ASSERT_TRUE(seen) << "the watcher never reported the marker";
        // Runs the messages that are still queued, so work the reports handed on is finished as
        // well.
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    }

    // Counts the damaged files that were put aside: they keep the settings file's name with
    // \".bad-\" and a suffix added.
    int countBackups() const
    {
        return folder.getNumberOfChildFiles(juce::File::findFiles, SharedSettings::fileName + ".bad-*");
    }
};

TEST_F(SharedSettingsTest, AKeyChangedInOneInstanceReachesTheOther)
{
    Endpoint a(folder), b(folder);

    a.tree.setProperty(showTooltip, false, nullptr);
    a.tree.setProperty(hideDuplicates, false, nullptr);
    // This key was set last, so once it has arrived the earlier one has been taken up too.
    ASSERT_TRUE(waitFor([&] { return b.tree.hasProperty(hideDuplicates); }));
    EXPECT_FALSE(static_cast<bool>(b.tree[showTooltip]));
    EXPECT_FALSE(static_cast<bool>(b.tree[hideDuplicates]));
    // The library of the other instance hears of it as well.
    ASSERT_FALSE(b.hideDuplicatesCommands.empty());
    EXPECT_FALSE(b.hideDuplicatesCommands.back());

    // A key removed from the file by hand goes from every instance; the store markers stay.
    a.settings.writeStoreMarkers(7, "abc");
    ASSERT_TRUE(waitFor([&] { return b.tree[SharedSettings::lastSeenHashKey].toString() == "abc"; }));
    EXPECT_EQ(static_cast<int>(b.tree[SharedSettings::lastSeenVersionKey]), 7);
    EXPECT_GT(b.takenUp, 0);

    // Starts from the file as it is now, so the two removed keys are the only difference the other
    // instance sees.
    auto edited = onDisk();
    edited.removeProperty(showTooltip, nullptr);
    edited.removeProperty(SharedSettings::lastSeenHashKey, nullptr);
    ASSERT_TRUE(SharedSettings::writeFile(edited, file));
    ASSERT_TRUE(waitFor([&] { return !b.tree.hasProperty(showTooltip); }));
    EXPECT_EQ(b.tree[SharedSettings::lastSeenHashKey].toString(), "abc");
}

TEST_F(SharedSettingsTest, ARootAddedInOneInstanceIsAddedOnceInTheOther)
{
    Endpoint a(folder), b(folder);
    const auto root = makeRoot("Cabs");

    a.settings.addLibraryRootDir(root);
    // More writes, so the other instance sees several changes of the file.
    a.tree.setProperty(showTooltip, false, nullptr);
    a.tree.setProperty(showTooltip, true, nullptr);

    ASSERT_TRUE(waitFor([&] { return b.settings.getLibraryRootDirs().contains(root.getFullPathName()); }));
    // Waiting for the root alone would not show a second add; only after every report is in does
    // the list prove that there was just one.
    settle({&a, &b});
    EXPECT_EQ(b.roots.added, juce::StringArray(root.getFullPathName()));
    EXPECT_TRUE(b.roots.removed.isEmpty());
    // The instance's own write, echoed back by its watcher, changes nothing.
    EXPECT_TRUE(a.roots.added.isEmpty());
    EXPECT_TRUE(a.roots.removed.isEmpty());
    EXPECT_EQ(a.settings.getLibraryRootDirs(), juce::StringArray(root.getFullPathName()));
}

TEST_F(SharedSettingsTest, RemovingTheLastRootRemovesItEverywhereAndSaysSoInTheFile)
{
    Endpoint a(folder), b(folder);
    const auto root = makeRoot("Cabs");
    a.settings.addLibraryRootDir(root);
    // The other instance must know the root first, or there would be nothing for it to remove.
    ASSERT_TRUE(waitFor([&] { return b.roots.added.size() == 1; }));

    a.settings.removeLibraryRootDir(root);
    ASSERT_TRUE(waitFor([&] { return b.roots.removed.contains(root.getFullPathName()); }));
    EXPECT_TRUE(b.settings.getLibraryRootDirs().isEmpty());
    EXPECT_TRUE(a.settings.getLibraryRootDirs().isEmpty());

    const auto tree = onDisk();
    // The key has to stay in the file when no root is left. A file without it counts as not
    // knowing the roots, and the instances would keep theirs.
    ASSERT_TRUE(tree.hasProperty(SharedSettings::rootsKey));
    EXPECT_EQ(tree[SharedSettings::rootsKey].toString(), "");
}

TEST_F(SharedSettingsTest, RootsChangedInBothInstancesBeforeEitherHearsOfTheOtherAreAllKept)
{
    Endpoint a(folder), b(folder);
    const auto first = makeRoot("First");
    const auto second = makeRoot("Second");

    a.settings.addLibraryRootDir(first);
    // No message loop runs between the two calls, so this write has to merge with the root already
    // in the file. Writing only its own list would lose First.
    b.settings.addLibraryRootDir(second); // before b took up a's write
    ASSERT_TRUE(waitFor(
        [&] {
            return a.settings.getLibraryRootDirs().size() == 2 && b.settings.getLibraryRootDirs().size() == 2;
        }));
    EXPECT_EQ(SharedSettings::splitRootList(onDisk()[SharedSettings::rootsKey].toString()).size(), 2);
    EXPECT_TRUE(a.roots.removed.isEmpty());
    EXPECT_TRUE(b.roots.removed.isEmpty());
}

TEST_F(SharedSettingsTest, WritersAtTheSameMomentLoseNothing)
{
    constexpr int writesEach = 200;
    // Each thread writes keys of its own, a0 to a199 and b0 to b199, so an update lost to the
    // other thread shows up as a missing key.
    auto writer = [this](const juce::String& prefix)
    {
        for (int i = 0; i < writesEach; ++i)
        {
            const juce::Identifier key(prefix + juce::String(i));
            // Reading, changing and writing must happen as one step. If both threads read the same
            // content, the later write would drop the earlier one's key.
            EXPECT_TRUE(SharedSettings::modifyFile(file, juce::ValueTree(SharedSettings::settingsType),
                                                   [&](juce::ValueTree& tree)
                                                   { tree.setProperty(key, i, nullptr); }));
        }
    };
    std::thread first(writer, juce::String("a"));
    std::thread second(writer, juce::String("b"));
    first.join();
    second.join();

    const auto tree = onDisk();
    // 2 * 200 = 400 keys, with none lost. A backup would mean that one writer had found the file
    // half written.
    EXPECT_EQ(tree.getNumProperties(), 2 * writesEach);
    EXPECT_EQ(countBackups(), 0);
    // No temporary file is left behind.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles, "*.tmp-*"), 0);
}

TEST_F(SharedSettingsTest, ADamagedOrDeletedFileKeepsEveryRoot)
{
    Endpoint a(folder), b(folder);
    const auto first = makeRoot("First");
    const auto second = makeRoot("Second");
    a.settings.addLibraryRootDir(first);
    a.settings.addLibraryRootDir(second);
    ASSERT_TRUE(waitFor([&] { return b.settings.getLibraryRootDirs().size() == 2; }));

    // Cut off in the middle, as a crash during a foreign write would leave it.
    ASSERT_TRUE(file.replaceWithText("<?xml version=\"1.0\"?>\r\n<SETTINGS FsLibraryRootDirs=\"/a"));
    // Lets the instance see the damaged file before the check, since unchanged roots prove nothing
    // until the report has been handled.
    settle({&b});
    EXPECT_EQ(b.settings.getLibraryRootDirs().size(), 2);
    EXPECT_TRUE(b.roots.removed.isEmpty());

    // The next write keeps the damaged file aside and rewrites it from the whole tree.
    b.tree.setProperty(showTooltip, false, nullptr);
    // Checked without running the message loop, so the backup and the rewrite have to be done by
    // the time setProperty returns.
    EXPECT_EQ(countBackups(), 1);
    EXPECT_EQ(SharedSettings::splitRootList(onDisk()[SharedSettings::rootsKey].toString()).size(), 2);
    settle({&a});
    EXPECT_EQ(a.settings.getLibraryRootDirs().size(), 2);
    EXPECT_TRUE(a.roots.removed.isEmpty());

    // Deleted: ignored, and the next write brings every root back.
    ASSERT_TRUE(file.deleteFile());
    // Both instances have to take in the deletion before the next write, or they might see only
    // the new file.
    settle({&a, &b});
    a.tree.setProperty(showTooltip, true, nullptr);
    EXPECT_EQ(SharedSettings::splitRootList(onDisk()[SharedSettings::rootsKey].toString()).size(), 2);
    settle({&a, &b});
    EXPECT_TRUE(a.roots.removed.isEmpty());
    EXPECT_TRUE(b.roots.removed.isEmpty());
    EXPECT_EQ(b.settings.getLibraryRootDirs().size(), 2);

    // A file without the roots list does not know them: they are kept.
    auto withoutRoots = onDisk();
    withoutRoots.removeProperty(SharedSettings::rootsKey, nullptr);
    withoutRoots.setProperty(hideDuplicates, false, nullptr);
    ASSERT_TRUE(SharedSettings::writeFile(withoutRoots, file));
    // This key was not set before, so its arrival shows that the file without the list was taken
    // up and the roots check below means something.
    ASSERT_TRUE(waitFor([&] { return b.tree.hasProperty(hideDuplicates); }));
    EXPECT_EQ(b.settings.getLibraryRootDirs().size(), 2);
    EXPECT_TRUE(b.roots.removed.isEmpty());
}

TEST_F(SharedSettingsTest, OnlyAbsoluteExistingFoldersFromTheFileAreStarted)
{
    Endpoint b(folder);
    const auto good = makeRoot("Good");
    auto tree = juce::ValueTree(SharedSettings::settingsType);
    // Six entries of which only the last may be started: a relative path, two spellings of the
    // file system root, a folder that does not exist, and a path that climbs out of Good with
    // \"..\" although its target exists.
    tree.setProperty(SharedSettings::rootsKey,
                     "relative/cabs;/;//;" + temp.getChildFile("missing").getFullPathName() + ";" +
                         good.getFullPathName() + "/..;" + good.getFullPathName(),
                     nullptr);
    ASSERT_TRUE(SharedSettings::writeFile(tree, file));
    ASSERT_TRUE(waitFor([&] { return !b.roots.added.isEmpty(); }));
    // The wait ends at the first root added; this gives any wrongly accepted entry time to show up
    // as well.
    settle({&b});
    EXPECT_EQ(b.roots.added, juce::StringArray(good.getFullPathName()));
}

TEST_F(SharedSettingsTest, AFolderMissingAtStartIsMadeSoOtherInstancesAreHeard)
{
    // Takes away the folder made in SetUp, so the endpoint has to create it itself before its
    // watcher can watch it.
    ASSERT_TRUE(folder.deleteRecursively());
    Endpoint b(folder);
    EXPECT_TRUE(b.watcher.isWatching());

    auto tree = juce::ValueTree(SharedSettings::settingsType);
    tree.setProperty(showTooltip, false, nullptr);
    ASSERT_TRUE(SharedSettings::writeFile(tree, file));
    ASSERT_TRUE(waitFor([&] { return b.tree.hasProperty(showTooltip); }));
}

TEST_F(SharedSettingsTest, TheRootsListDropsEmptyAndBlankEntries)
{
    struct Case
    {
        const char* text;
        juce::StringArray expected;
    };
    // In the first case the empty entry between a and b, the one of two spaces and the empty one
    // after the last semicolon go, which leaves a, b and c.
    const Case cases[] = {
        {"a;;b;  ;c;", juce::StringArray("a", "b", "c")},
        {"", juce::StringArray()},
        {";;;", juce::StringArray()},
        {"/x y/z", juce::StringArray("/x y/z")},
        {" a ;b", juce::StringArray(" a ", "b")}, // entries are not trimmed
    };
    for (const auto& c : cases)
        EXPECT_EQ(SharedSettings::splitRootList(c.text), c.expected) << c.text;
}

TEST_F(SharedSettingsTest, StartUpTakesExactlyTheFileAndWritesNothing)
{
    auto tree = juce::ValueTree(SharedSettings::settingsType);
    tree.setProperty(hideDuplicates, true, nullptr);
    ASSERT_TRUE(SharedSettings::writeFile(tree, file));
    // Compared again after loading; an unchanged time shows that start-up did not write the file.
    const auto written = file.getLastModificationTime();

    juce::ValueTree settings(SharedSettings::settingsType);
    // Is in the tree but not in the file, so loading has to drop it: one property is left, the one
    // from the file.
    settings.setProperty("Stale", 1, nullptr);
    SharedSettings shared(settings, folder);
    shared.loadFromFile();
    EXPECT_EQ(settings.getNumProperties(), 1);
    EXPECT_TRUE(static_cast<bool>(settings[hideDuplicates]));
    EXPECT_EQ(file.getLastModificationTime(), written);

    // A document the XML guard refuses reads as damaged, and start-up leaves it alone.
    ASSERT_TRUE(file.replaceWithText("<!DOCTYPE x [<!ENTITY a \"aaaa\">]><SETTINGS ShowTooltip=\"&a;\"/>"));
    EXPECT_EQ(SharedSettings::readFile(file).status, SharedSettings::ReadStatus::damaged);
    shared.loadFromFile();
    // The value loaded before is gone too, so a damaged file at start-up empties the tree. No
    // backup is made here, as that is left to the next write.
    EXPECT_EQ(settings.getNumProperties(), 0);
    EXPECT_EQ(countBackups(), 0);
}

TEST_F(SharedSettingsTest, TheLastWriteKeepsTheSharedKeysOnDisk)
{
    juce::ValueTree settings(SharedSettings::settingsType);
    SharedSettings shared(settings, folder);
    settings.setProperty("HideDemoPack", false, nullptr);
    settings.setProperty("Local", "mine", nullptr);

    auto other = juce::ValueTree(SharedSettings::settingsType);
    other.setProperty("HideDemoPack", true, nullptr);
    other.setProperty(SharedSettings::rootsKey, "/a", nullptr);
    ASSERT_TRUE(SharedSettings::writeFile(other, file));

    // HideDemoPack is false in this tree and true on disk, and the value on disk wins, as does its
    // roots list. Local is not in the file, so it is added from the tree.
    shared.writeFinal();
    auto tree = onDisk();
    EXPECT_TRUE(static_cast<bool>(tree["HideDemoPack"]));
    EXPECT_EQ(tree[SharedSettings::rootsKey].toString(), "/a");
    EXPECT_EQ(tree["Local"].toString(), "mine");

    // Deleted meanwhile: this instance's whole tree is written, roots included.
    settings.setProperty(SharedSettings::rootsKey, "/b", nullptr);
    ASSERT_TRUE(file.deleteFile());
    // With no file there is nothing on disk to prefer, so this instance's own values go out:
    // \"/b\" and not the earlier \"/a\", and HideDemoPack as false.
    shared.writeFinal();
    tree = onDisk();
    EXPECT_EQ(tree[SharedSettings::rootsKey].toString(), "/b");
    EXPECT_FALSE(static_cast<bool>(tree["HideDemoPack"]));
}
} // namespace
} // namespace SharedSettingsTestsFile
