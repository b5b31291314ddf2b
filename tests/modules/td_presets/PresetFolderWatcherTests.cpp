#include "Support/TestSupport.h"
#include "td_presets/PresetFiles.h"
#include "td_presets/PresetFolderWatcher.h"

#include <gtest/gtest.h>

namespace PresetFolderWatcherTestsFile
{
using namespace TarnelDigital::Presets;
using Halcyra::FileWatcher::FileAction;

namespace
{
// Every line the watcher logs.
struct LogCapture : juce::Logger
{
    LogCapture()
        : previous(juce::Logger::getCurrentLogger())
    {
        juce::Logger::setCurrentLogger(this);
    }
    ~LogCapture() override { juce::Logger::setCurrentLogger(previous); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::Logger* previous;
    juce::StringArray lines;
};

// Writes a preset file the way the plug-in saves one; returns the file.
juce::File writePreset(const juce::File& folder, const juce::String& name, int marker = 0)
{
    juce::ValueTree tree(IDs::Preset);
    tree.setProperty("Name", name, nullptr);
    juce::ValueTree parameters("PARAMETERS");
    parameters.setProperty("marker", marker, nullptr);
    tree.appendChild(parameters, nullptr);
    PresetContainer preset;
    preset.setState(tree);
    EXPECT_TRUE(createPresetFolder(folder).wasOk());
    EXPECT_TRUE(savePresetFile(preset, folder).wasOk());
    return folder.getChildFile(presetFileNameFor(name));
}

// "name" for a preset, "[name: ...]" for a bank, depth first: the tree as the menu lists it.
juce::String describe(const PresetBank& bank)
{
    juce::StringArray parts;
    for (int i = 0; i < bank.getNumItems(); ++i)
        parts.add(std::visit([](auto* node) { return node->name; }, bank.getItem(i)));
    for (int i = 0; i < bank.getNumSubBanks(); ++i)
        parts.add("[" + bank.getSubBank(i)->name + ": " + describe(*bank.getSubBank(i)) + "]");
    return parts.joinIntoString(" ");
}

struct WatcherFixture
{
    explicit WatcherFixture(bool watch = false)
    {
        writePreset(folder.get(), "a");
        writePreset(folder.get().getChildFile("S"), "b");
        folder.get().getChildFile("Empty").createDirectory();
        watcher = std::make_unique<PresetFolderWatcher>(root, folder.get(), watch);
    }
    ~WatcherFixture() { watcher.reset(); }

    PresetBank& user() { return *watcher->findUserBank(); }
    juce::String users() { return describe(user()); }
    juce::String promises() { return describe(*watcher->getFolderBank()); }
    void event(const juce::File& file, FileAction action, const juce::File& old = {})
    {
        watcher->fileActionPerformed(file, old, action);
    }
    PresetContainer* find(const juce::String& name, PresetBank* bank = nullptr)
    {
        auto* node = (bank != nullptr ? bank : &user())->findItemByName(name);
        return dynamic_cast<PresetContainer*>(node);
    }

    VARO::Test::TemporaryFolder folder;
    PresetBank root;
    std::unique_ptr<PresetFolderWatcher> watcher;
};
} // namespace

TEST(PresetFolderWatcherTest, StartsWithTheFolderReadIntoUserPresets)
{
    WatcherFixture f;
    ASSERT_EQ(f.root.getNumSubBanks(), 1);
    EXPECT_EQ(f.root.getSubBank(0)->name, "User Presets");
    // The empty folder has no bank until something happens in it.
    EXPECT_EQ(f.users(), "a [S: b]");
    EXPECT_EQ(f.promises(), "a [S: b]");
    ASSERT_NE(f.find("a"), nullptr);
    EXPECT_EQ(f.find("a")->path, "/User Presets/a");
}

TEST(PresetFolderWatcherTest, FollowsFilesAndFoldersAsTheyChange)
{
    WatcherFixture f;
    const auto top = f.folder.get();

    // New file: one log line, appended to both trees; a second report adds nothing.
    {
        LogCapture log;
        const auto c = writePreset(top, "c");
        f.event(c, FileAction::Add);
        f.event(c, FileAction::Add);
        EXPECT_EQ(f.users(), "a c [S: b]");
        EXPECT_EQ(f.promises(), "a c [S: b]");
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines[0].startsWith("Promise was not present for path: " + c.getFullPathName()));
        EXPECT_TRUE(log.lines[0].endsWith(", action: 1"));
    }

    // New files in a new sub-folder: the sub-bank is made once in both trees.
    const auto n1 = writePreset(top.getChildFile("N"), "n1");
    f.event(top.getChildFile("N"), FileAction::Add);
    f.event(n1, FileAction::Add);
    const auto n2 = writePreset(top.getChildFile("N"), "n2");
    f.event(n2, FileAction::Add);
    EXPECT_EQ(f.users(), "a c [S: b] [N: n1 n2]");
    EXPECT_EQ(f.promises(), "a c [S: b] [N: n1 n2]");

    // A new empty folder shows at once under User Presets; the folder bank waits for a file.
    top.getChildFile("E").createDirectory();
    f.event(top.getChildFile("E"), FileAction::Add);
    EXPECT_EQ(f.users(), "a c [S: b] [N: n1 n2] [E: ]");
    EXPECT_EQ(f.promises(), "a c [S: b] [N: n1 n2]");

    // Delete a file: it leaves both trees.
    ASSERT_TRUE(top.getChildFile("c.preset").deleteFile());
    f.event(top.getChildFile("c.preset"), FileAction::Delete);
    EXPECT_EQ(f.users(), "a [S: b] [N: n1 n2] [E: ]");
    EXPECT_EQ(f.promises(), "a [S: b] [N: n1 n2]");

    // Save over a known file: the same preset (same id) now holds the new state.
    const auto idOfA = f.find("a")->id;
    writePreset(top, "a", 42);
    f.event(top.getChildFile("a.preset"), FileAction::Moved, top.getChildFile(".a.preset.tmp-1-2"));
    ASSERT_NE(f.find("a"), nullptr);
    EXPECT_EQ(f.find("a")->id, idOfA);
    EXPECT_EQ(int(f.find("a")->state.getChildWithName("PARAMETERS").getProperty("marker")), 42);
    EXPECT_EQ(f.users(), "a [S: b] [N: n1 n2] [E: ]");

    // A new save lands by a rename of its temporary file: added once, even when an add follows.
    {
        LogCapture log;
        const auto d = writePreset(top, "d");
        f.event(d, FileAction::Moved, top.getChildFile(".d.preset.tmp-1-3"));
        f.event(d, FileAction::Add);
        EXPECT_EQ(f.users(), "a d [S: b] [N: n1 n2] [E: ]");
        EXPECT_TRUE(log.lines.joinIntoString("\n").contains(
            "Ignoring moved file because it was a temp file originally. Original file was not loaded as a "
            "promise yet. Old path: " +
            top.getChildFile(".d.preset.tmp-1-3").getFullPathName()));
    }

    // Renamed in place: the menu shows the new name, under the same id.
    const auto idOfD = f.find("d")->id;
    ASSERT_TRUE(top.getChildFile("d.preset").moveFileTo(top.getChildFile("Renamed.preset")));
    f.event(top.getChildFile("Renamed.preset"), FileAction::Moved, top.getChildFile("d.preset"));
    EXPECT_EQ(f.users(), "a Renamed [S: b] [N: n1 n2] [E: ]");
    EXPECT_EQ(f.promises(), "a Renamed [S: b] [N: n1 n2]");
    ASSERT_NE(f.find("Renamed"), nullptr);
    EXPECT_EQ(f.find("Renamed")->id, idOfD);

    // Moved to another folder: it appears there, and saving it writes there.
    ASSERT_TRUE(top.getChildFile("Renamed.preset").moveFileTo(top.getChildFile("S/Renamed.preset")));
    f.event(top.getChildFile("S/Renamed.preset"), FileAction::Moved, top.getChildFile("Renamed.preset"));
    EXPECT_EQ(f.users(), "a [S: b Renamed] [N: n1 n2] [E: ]");
    EXPECT_EQ(f.promises(), "a [S: b Renamed] [N: n1 n2]");
    auto* moved = f.find("Renamed", f.user().findSubBankByName("S"));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->path, "/User Presets/S/Renamed");
    EXPECT_EQ(userFolderForPresetPath(top, moved->path), top.getChildFile("S"));

    // A deleted folder takes its bank with it from both trees, even when no file event came first.
    ASSERT_TRUE(top.getChildFile("N").deleteRecursively());
    f.event(top.getChildFile("N"), FileAction::Delete);
    EXPECT_EQ(f.users(), "a [S: b Renamed] [E: ]");
    EXPECT_EQ(f.promises(), "a [S: b Renamed]");

    // A folder moved away (out of the watched folder) goes too.
    ASSERT_TRUE(top.getChildFile("S").moveFileTo(f.folder.get().getSiblingFile(top.getFileName() + "-away")));
    f.event(top.getChildFile("S"), FileAction::Delete);
    EXPECT_EQ(f.users(), "a [E: ]");
    EXPECT_EQ(f.promises(), "a");
    f.folder.get().getSiblingFile(top.getFileName() + "-away").deleteRecursively();
}

TEST(PresetFolderWatcherTest, IgnoresWhatIsNotAPresetAndLogsUnknownFolders)
{
    WatcherFixture f;
    const auto top = f.folder.get();
    LogCapture log;

    // Another extension, a temporary file, a preset that cannot be read: nothing changes.
    top.getChildFile("notes.txt").replaceWithText("x");
    f.event(top.getChildFile("notes.txt"), FileAction::Add);
    top.getChildFile("broken.preset").replaceWithText("<Preset");
    f.event(top.getChildFile("broken.preset"), FileAction::Add);
    f.event(top.getChildFile(".x.preset.tmp-1-1"), FileAction::Add);
    EXPECT_EQ(f.users(), "a [S: b]");
    EXPECT_EQ(f.promises(), "a [S: b]");

    // A folder that never held a preset: one line, nothing else.
    log.lines.clear();
    f.event(top.getChildFile("Ghost"), FileAction::Delete);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_EQ(log.lines[0], "Directory deletion: subgroup not found in bank (may not have been loaded): "
                            "User Presets/Ghost");

    // A preset path outside the folder is never added.
    VARO::Test::TemporaryFolder elsewhere;
    const auto outside = writePreset(elsewhere.get(), "outside");
    f.event(outside, FileAction::Add);
    EXPECT_EQ(f.users(), "a [S: b]");

    // Lost events: the watched folder reported as modified is compared with the disk again.
    ASSERT_TRUE(top.getChildFile("a.preset").deleteFile());
    writePreset(top, "late");
    f.event(top, FileAction::Modified);
    EXPECT_EQ(f.users(), "late [S: b] [Empty: ]");
    EXPECT_EQ(f.promises(), "late [S: b]");
}

TEST(PresetFolderWatcherTest, TwoInstancesSeeEachOthersSavesThroughInotify)
{
    WatcherFixture first(true);
    PresetBank otherRoot;
    PresetFolderWatcher second(otherRoot, first.folder.get(), true);
    ASSERT_TRUE(first.watcher->getFileWatcher().isWatching());

    // One instance saves (temporary file renamed into place); both menus show it, once.
    writePreset(first.folder.get().getChildFile("S"), "shared");
    EXPECT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] {
            return describe(*second.findUserBank()) == "a [S: b shared]" &&
                   first.users() == "a [S: b shared]";
        }))
        << describe(*second.findUserBank());

    ASSERT_TRUE(first.folder.get().getChildFile("S/shared.preset").deleteFile());
    EXPECT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return describe(*second.findUserBank()) == "a [S: b]" && first.users() == "a [S: b]"; }))
        << describe(*second.findUserBank());
}
} // namespace PresetFolderWatcherTestsFile
