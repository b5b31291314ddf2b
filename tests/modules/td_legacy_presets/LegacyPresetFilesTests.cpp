#include "LegacyManagerFixture.h"

#include "Support/SmallFileSystem.h"

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace LegacyPresetFilesTestsFile
{
namespace
{
using TD_Core::StateAndPresetManager;
using VARO::Test::LegacyManagerTest;

// Creates the file and, when the file system's clock has not moved on since the previous one, creates
// it again until it has: the date order of the files is then the order of creation.
juce::File createAfter(const juce::File& file, juce::int64& previousTimeMs)
{
    const bool later = VARO::Test::waitUntil(
        [&]
        {
            file.deleteFile();
            file.getParentDirectory().createDirectory();
            file.replaceWithText("x");
            return StateAndPresetManager::DateSorter::creationTimeMs(file) > previousTimeMs;
        });
    EXPECT_TRUE(later);
    previousTimeMs = StateAndPresetManager::DateSorter::creationTimeMs(file);
    return file;
}

TEST_F(LegacyManagerTest, StoringANewNameWritesABlockFileAndListsIt)
{
    set("gain", 8.0f);
    ASSERT_TRUE(manager.storePreset("Crunch", false).wasOk());
    const auto file = presetFolder().getChildFile("Crunch.xml");
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_EQ(manager.getPresetList(), juce::StringArray({"Crunch"}));
    EXPECT_EQ(StateAndPresetManager::shared().allPresetFilesAvailable, juce::Array<juce::File>({file}));
    EXPECT_EQ(manager.aSnapshotPresetName, "Crunch");

    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    EXPECT_EQ(juce::String(static_cast<const char*>(bytes.getData()), 4), "VC2!");
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(static_cast<const char*>(bytes.getData()) + 4),
              bytes.getSize() - 9);
    EXPECT_EQ(static_cast<const char*>(bytes.getData())[bytes.getSize() - 1], 0);
    const auto xml = xmlOf(bytes);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getNumAttributes(), 0);
    EXPECT_EQ(xml->getChildByName("PARAMETERS")->getStringAttribute("PresetName"), "Crunch");

    // Again under the same name: the file is overwritten, the lists stay.
    set("gain", -8.0f);
    ASSERT_TRUE(manager.storePreset("Crunch").wasOk());
    EXPECT_EQ(manager.getPresetList().size(), 1);
    EXPECT_EQ(StateAndPresetManager::shared().allPresetFilesAvailable.size(), 1);
    // Nothing is left of the temporary file it was written through.
    EXPECT_EQ(presetFolder().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);

    set("gain", 0.0f);
    EXPECT_TRUE(manager.loadExternalPreset("Crunch"));
    EXPECT_FLOAT_EQ(value("gain"), -8.0f);
    EXPECT_EQ(manager.getDisplayPresetName(), "Crunch");
}

TEST_F(LegacyManagerTest, HostileNamesStayInsideThePresetFolderOrAreRefused)
{
    struct Case
    {
        juce::String name;
        juce::String stored; // empty: refused
    };
    const std::vector<Case> cases{
        {"../../escape", "_.._escape"},
        {"a/b", "a_b"},
        {"/etc/passwd", "_etc_passwd"},
        {"..", ""},
        {"", ""},
        {"   ", ""},
        {juce::String("tab\tand\x01"
                      "control"),
         "tabandcontrol"},
        {".hidden.", "hidden"},
        {"name.xml", "name.xml"},
        {juce::String::repeatedString("x", 300), juce::String::repeatedString("x", 180)},
        {juce::CharPointer_UTF8("K\xc3\xb6nig \xe2\x80\xa8 line"),
         juce::CharPointer_UTF8("K\xc3\xb6nig _ line")},
    };
    for (const auto& c : cases)
    {
        const auto result = manager.storePreset(c.name);
        EXPECT_EQ(result.wasOk(), c.stored.isNotEmpty()) << c.name << ": " << result.getErrorMessage();
        if (c.stored.isNotEmpty())
            EXPECT_TRUE(presetFolder().getChildFile(c.stored + ".xml").existsAsFile()) << c.name;
    }
    // Every file written is a direct child of the preset folder, and nothing else was written.
    for (const auto& entry :
         juce::RangedDirectoryIterator(folder.get(), true, "*", juce::File::findFilesAndDirectories))
        if (!entry.isDirectory())
            EXPECT_EQ(entry.getFile().getParentDirectory(), presetFolder())
                << entry.getFile().getFullPathName();
    EXPECT_EQ(manager.getPresetList().size(), 8);
}

TEST_F(LegacyManagerTest, StoringReportsWhatItCouldNotWrite)
{
    manager.presetWasModified = true;
    EXPECT_TRUE(manager.storePreset("Modified").failed());
    EXPECT_FALSE(presetFolder().getChildFile("Modified.xml").exists());
    manager.presetWasModified = false;

    // The preset folder's place is taken by a file.
    presetFolder().replaceWithText("not a folder");
    const auto result = manager.storePreset("Blocked");
    EXPECT_TRUE(result.failed());
    EXPECT_TRUE(result.getErrorMessage().contains("Blocked.xml")) << result.getErrorMessage();
    EXPECT_TRUE(manager.getPresetList().isEmpty());
    EXPECT_EQ(manager.aSnapshotPresetName, "DEFAULT");
    presetFolder().deleteFile();

    // A folder is in the way of the preset file.
    presetFolder().getChildFile("Dir.xml").createDirectory();
    EXPECT_TRUE(manager.storePreset("Dir").failed());
    EXPECT_TRUE(manager.getPresetList().isEmpty());
}

// The preset folder on a file system mounted read-only: permissions would not stop the superuser,
// which CI machines often run the tests as.
TEST_F(LegacyManagerTest, StoringIntoAFolderThatCannotBeWrittenFailsAndKeepsWhatWasThere)
{
    VARO::Test::SmallFileSystem fileSystem;
    if (!fileSystem.isMounted())
        GTEST_SKIP() << fileSystem.whyNot();
    TD_Core::StateAndPresetManager::setPresetDirectory(fileSystem.folder().getChildFile("My Presets"));

    set("gain", 4.0f);
    ASSERT_TRUE(manager.storePreset("Before").wasOk());
    const auto before = presetFolder().getChildFile("Before.xml");
    juce::MemoryBlock beforeBytes;
    ASSERT_TRUE(before.loadFileAsData(beforeBytes));
    ASSERT_TRUE(fileSystem.makeReadOnly());

    set("gain", -4.0f);
    const auto added = manager.storePreset("ReadOnly");
    EXPECT_TRUE(added.failed());
    EXPECT_TRUE(added.getErrorMessage().contains("ReadOnly.xml")) << added.getErrorMessage();
    EXPECT_FALSE(presetFolder().getChildFile("ReadOnly.xml").exists());
    EXPECT_EQ(manager.getPresetList(), juce::StringArray({"Before"}));

    // Over the file that is there: refused, and the file keeps its bytes.
    EXPECT_TRUE(manager.storePreset("Before").failed());
    juce::MemoryBlock afterBytes;
    ASSERT_TRUE(before.loadFileAsData(afterBytes));
    EXPECT_EQ(afterBytes, beforeBytes);
    EXPECT_EQ(manager.getPresetList(), juce::StringArray({"Before"}));
}

TEST_F(LegacyManagerTest, LoadingReportsFilesItCouldNotUse)
{
    set("gain", 5.0f);
    ASSERT_TRUE(manager.storePreset("Good").wasOk());
    const auto good = presetFolder().getChildFile("Good.xml");

    auto& shared = StateAndPresetManager::shared();
    const auto garbage = presetFolder().getChildFile("Garbage.xml");
    garbage.replaceWithText("<STATE><PARAMETERS><PARAM id=\"gain\" value=\"9\"/></PARAMETERS></STATE>");
    const auto folderInPlace = presetFolder().getChildFile("Folder.xml");
    folderInPlace.createDirectory();
    const auto missing = presetFolder().getChildFile("Missing.xml");
    const auto large = presetFolder().getChildFile("Large.xml");
    large.replaceWithData(juce::MemoryBlock(StateAndPresetManager::maxPresetFileBytes + 1, true).getData(),
                          static_cast<size_t>(StateAndPresetManager::maxPresetFileBytes + 1));
    const auto fifo = presetFolder().getChildFile("Fifo.xml");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    shared.allPresetFilesAvailable.addArray({garbage, folderInPlace, missing, large, fifo});
    manager.presetFilesAvailableChanged();

    set("gain", 1.0f);
    for (const auto* name : {"Garbage", "Folder", "Missing", "Large", "Fifo", "Not listed"})
    {
        EXPECT_FALSE(manager.loadExternalPreset(name)) << name;
        EXPECT_FLOAT_EQ(value("gain"), 1.0f) << name;
        EXPECT_EQ(manager.aSnapshotPresetName, "Good") << name;
    }
    EXPECT_TRUE(manager.loadExternalPreset("Good"));
    EXPECT_FLOAT_EQ(value("gain"), 5.0f);
    EXPECT_TRUE(good.existsAsFile());
}

TEST_F(LegacyManagerTest, ARescanListsPresetsOldestFirstWithTheirFolders)
{
    juce::int64 time = 0;
    createAfter(presetFolder().getChildFile("Zulu.xml"), time);
    createAfter(presetFolder().getChildFile("Sub Two").getChildFile("Deep").getChildFile("Alpha.xml"), time);
    createAfter(presetFolder().getChildFile("Mike.xml"), time);
    createAfter(presetFolder().getChildFile("Sub Two").getChildFile("Bravo.xml"), time);
    presetFolder().getChildFile("notes.txt").replaceWithText("ignored");
    // A link back to the preset folder is not followed round.
    presetFolder().getChildFile("Sub Two").getChildFile("loop").createSymbolicLink(presetFolder(), true);

    StateAndPresetManager::rescanPresetFolder(manager);
    EXPECT_EQ(manager.getPresetList(), juce::StringArray({"Zulu", "Alpha", "Mike", "Bravo"}));
    const auto& shared = StateAndPresetManager::shared();
    EXPECT_EQ(shared.userPresetFolderNames, juce::StringArray({"Sub Two"}));
    ASSERT_EQ(shared.userPresetNamesByFolders.size(), 1);
    EXPECT_EQ(shared.userPresetNamesByFolders[0], juce::StringArray({"Alpha", "Bravo"}));
    EXPECT_EQ(manager.numPresets, 4);
    EXPECT_TRUE(shared.allManagers.contains(&manager));

    // A second manager hears of the next change.
    VARO::Test::LegacyTestManager other{processor, nullptr, parameters};
    createAfter(presetFolder().getChildFile("November.xml"), time);
    StateAndPresetManager::rescanPresetFolder(other);
    EXPECT_EQ(manager.getPresetList(), juce::StringArray({"Zulu", "Alpha", "Mike", "Bravo", "November"}));
    EXPECT_EQ(other.getPresetList(), manager.getPresetList());
}

// Two instances, each with its manager, store presets and rescan the folder on two threads at once
// (hosts that drive instances from threads of their own): neither waits for the other, and at the
// end both list every preset. (A rescan that told the managers while it held the shared lock took a
// manager's lock after the shared one, where a store takes them the other way round: a deadlock,
// reported by ThreadSanitizer as a lock-order inversion.)
TEST_F(LegacyManagerTest, TwoManagersStoreAndRescanOnTwoThreadsAtOnce)
{
    VARO::Test::StubProcessor otherProcessor;
    juce::AudioProcessorValueTreeState otherParameters{otherProcessor, nullptr, "PARAMETERS", layout()};
    VARO::Test::LegacyTestManager other{otherProcessor, nullptr, otherParameters};
    StateAndPresetManager::rescanPresetFolder(manager);
    StateAndPresetManager::rescanPresetFolder(other);

    constexpr int rounds = 40;
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    const auto startTogether = [&ready]
    {
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
    };
    std::thread first(
        [&]
        {
            startTogether();
            for (int i = 0; i < rounds; ++i)
                if (manager.storePreset("One " + juce::String(i)).failed())
                    ++failures;
        });
    std::thread second(
        [&]
        {
            startTogether();
            for (int i = 0; i < rounds; ++i)
            {
                if (other.storePreset("Two " + juce::String(i)).failed())
                    ++failures;
                StateAndPresetManager::rescanPresetFolder(other);
            }
        });
    first.join();
    second.join();

    EXPECT_EQ(failures.load(), 0);
    // A store lists its file at once for its own manager; a rescan brings every manager up to date.
    StateAndPresetManager::rescanPresetFolder(manager);
    StateAndPresetManager::rescanPresetFolder(other);
    EXPECT_EQ(manager.getPresetList().size(), 2 * rounds);
    EXPECT_EQ(other.getPresetList().size(), 2 * rounds);
}

TEST_F(LegacyManagerTest, DeletingRemovesOnlyAUserPresetFileOfThePresetFolder)
{
    ASSERT_TRUE(manager.storePreset("Keep").wasOk());
    ASSERT_TRUE(manager.storePreset("Drop").wasOk());
    const auto outside = folder.getChildFile("outside.xml");
    outside.replaceWithText("x");
    StateAndPresetManager::shared().allPresetFilesAvailable.add(outside);
    manager.presetFilesAvailableChanged();

    EXPECT_TRUE(manager.deleteUserPreset("outside").failed());
    EXPECT_TRUE(outside.existsAsFile());
    EXPECT_TRUE(manager.deleteUserPreset("Nothing").failed());

    ASSERT_TRUE(manager.deleteUserPreset("Drop").wasOk());
    EXPECT_FALSE(presetFolder().getChildFile("Drop.xml").exists());
    EXPECT_TRUE(presetFolder().getChildFile("Keep.xml").existsAsFile());
    EXPECT_EQ(manager.getPresetList(), juce::StringArray({"Keep", "outside"}));
}
} // namespace
} // namespace LegacyPresetFilesTestsFile
