/*
 * Runs the library panel's folder tree against real parts: a processor built on a prepared
 * settings file, a background worker that scans folders in a temporary directory, and the main
 * view that shows the rows. The fixture writes the audio files and settings first and then starts
 * the processor, so the roots arrive as they would from an earlier session. Each test that looks
 * at the tree first waits for the scan, then acts through rows, keys, menus or the shared
 * application state. It checks the result in the tree, the breadcrumb bar, the settings and, for a
 * removal, the file on disk. Rows are found by unique name, the same string that the state stores
 * as the selected item, so one helper value serves both lookups and expectations.
 */
#include "Common/Directories.h"
#include "Library/AudioTestFiles.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/SharedSettings.h"
#include "Support/SettingsFiles.h"
#include "Support/SyntheticMouse.h"
#include "Support/TestSupport.h"
#include "TD_core/DesktopLauncher.h"
#include "UI/Dialogs/ConfirmDialog.h"
#include "UI/LibrarySection/LibrarySection.h"
#include "UI/MainComponent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>

namespace LibraryTreeTestsFile
{
using VARO::Test::runMessageLoopUntil;

namespace
{
using LibraryTree::FolderItem;

// Holds the settings file that writeSettings() prepares and that the removal test reads back from
// disk.
juce::File appDir()
{
    return Directories::getDefaultAppDir();
}

// Creates the parent folders as well, so one path such as "4x12/V30/a.wav" builds a whole branch
// of the tree. ASSERT_TRUE needs a function returning void, which a constructor is not; a failure
// here ends this helper but not the fixture constructor that called it.
void writeWav(const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    auto buffer = VARO::Test::makeExactBuffer(1, 400);
    juce::WavAudioFormat wav;
    ASSERT_TRUE(VARO::Test::writeAudioFile(file, wav, buffer, 48000.0, 24)) << file.getFullPathName();
}

// Has to run before the PluginProcessor is constructed, because the tests expect the roots to be
// known from the start without adding them by hand.
void writeSettings(const juce::ValueTree& tree)
{
    appDir().createDirectory();
    ASSERT_TRUE(SharedSettings::writeFile(tree, appDir().getChildFile(SharedSettings::fileName)));
}

using VARO::Test::forgetTheLibrary;

// A launcher that records what it is asked to start and starts nothing.
struct RecordingLauncher : DesktopLauncher
{
    bool launch(const juce::StringArray& programAndArguments) override
    {
        // Keeps the program and its arguments as separate strings, so a test can tell one argument
        // with spaces from several arguments.
        launched.push_back(programAndArguments);
        return true;
    }
    // One entry per launch in call order, which lets a test match entry i to the i-th menu action
    // it ran.
    std::vector<juce::StringArray> launched;
};

// A real library (database, worker, files in a temporary folder) behind a real main view: two
// library roots with nested folders saved in the settings by an earlier start, and the demo pack.
class LibraryTreeTest : public ::testing::Test
{
protected:
    // The order matters: old library state is cleared, then files and settings are written, and
    // the processor starts last. A processor built earlier would start without these roots.
    LibraryTreeTest()
    {
        forgetTheLibrary();
        pack.deleteRecursively();
        writeWav(pack.getChildFile("Demo Cab.wav"));
        writeWav(rootA.getChildFile("4x12/V30/a.wav"));
        writeWav(rootA.getChildFile("4x12/G12/b.wav"));
        writeWav(rootA.getChildFile("2x12/c.wav"));
        writeWav(rootB.getChildFile("Room/d.wav"));

        juce::ValueTree settings(SharedSettings::settingsType);
        // Both roots share one string with ";" between them, as in "/tmp/IRs A;/tmp/IRs B".
        // SharedSettings::splitRootList turns such a string back into a list.
        settings.setProperty(SharedSettings::rootsKey,
                             rootA.getFullPathName() + ";" + rootB.getFullPathName(), nullptr);
        settings.setProperty(SharedSettings::demoPackKey, SharedSettings::demoPackShown, nullptr);
        writeSettings(settings);

        processor = std::make_unique<PluginProcessor>();
        // Set before the main view is requested, so the view finds the flag already true.
        processor->setupWizardDismissed = true;
        view = &processor->getMainComponent();
    }

    // The processor goes first, while the folders its worker watches still exist. The pack lies
    // outside the temporary folder and therefore has to be deleted explicitly.
    ~LibraryTreeTest() override
    {
        processor.reset();
        pack.deleteRecursively();
        forgetTheLibrary(); // the next test of this process starts without these roots
    }

    ApplicationState& app() { return processor->getApplicationState(); }
    LibrarySection& section() { return view->getLibrary(); }
    Library& library() { return section().getLibrary(); }
    LibraryTree::RootItem& root() { return library().getRootItem(); }

    // Names the row of a folder that is itself a library root. A folder below a root carries a
    // different prefix, so looking up "4x12" with this helper, or a root with itemName(), finds
    // nothing.
    static juce::String rootName(const juce::File& folder)
    {
        return FolderItem::RootItemPrefix + folder.getFullPathName();
    }
    static juce::String itemName(const juce::File& folder)
    {
        return FolderItem::ItemPrefix + folder.getFullPathName();
    }

    // Lists direct children of the invisible root item in display order. Nested folders are left
    // out, so the fixture's library gives four names: the pack, two roots and the add row.
    juce::StringArray topRows()
    {
        juce::StringArray names;
        for (int i = 0; i < root().getNumSubItems(); ++i)
            names.add(root().getSubItem(i)->getUniqueName());
        return names;
    }

    // Searches afresh on each call and gives null when no row has the name. A rebuild replaces the
    // row objects, so a pointer from here must not be kept across one; look the row up again.
    juce::TreeViewItem* row(const juce::String& uniqueName) { return findItemRecursive(&root(), uniqueName); }

    // Null has two meanings here: no such row, or a row that is not a FolderItem.
    FolderItem* folderRow(const juce::String& uniqueName)
    {
        return dynamic_cast<FolderItem*>(row(uniqueName));
    }

    // Waits until the tree shows the demo pack and both roots scanned, with every folder.
    void waitForTheLibrary()
    {
        // A finished scan flag is not enough, so the condition also asks for the folders V30 and
        // Room inside the roots. The null checks come first because the rows may not exist yet
        // during the first passes. A timeout ends this helper alone; the calling test carries on.
        ASSERT_TRUE(runMessageLoopUntil(
            [&]
            {
                auto* a = folderRow(rootName(rootA));
                auto* b = folderRow(rootName(rootB));
                auto* p = folderRow(rootName(pack));
                return a != nullptr && b != nullptr && p != nullptr && !a->node.scanning &&
                       !b->node.scanning && row(itemName(rootA.getChildFile("4x12/V30"))) != nullptr &&
                       row(itemName(rootB.getChildFile("Room"))) != nullptr;
            }));
        library().getTree().getViewport()->getViewedComponent(); // laid out from here on
        VARO::Test::deliverPostedMessages();
    }

    // The tree's content, where the framework's tree takes its mouse events.
    juce::Component& treeContent() { return *library().getTree().getViewport()->getViewedComponent(); }

    // Gives a point inside the row, to the right of its left edge. Passing false yields
    // coordinates in the tree's content, which match treeContent() even when the view is scrolled.
    // A row at (20, 32) gives (80, 48).
    juce::Point<float> bodyOf(juce::TreeViewItem& item)
    {
        const auto r = item.getItemPosition(false);
        return {static_cast<float>(r.getX() + 60), static_cast<float>(r.getY() + 16)};
    }

    // The open/close button lies in the indent to the left of the row's own area, hence the
    // negative offset. A row at (20, 32) gives (10, 48).
    juce::Point<float> chevronOf(juce::TreeViewItem& item)
    {
        const auto r = item.getItemPosition(false);
        return {static_cast<float>(r.getX() - 10), static_cast<float>(r.getY() + 16)};
    }

    // Sends press and release straight to the content component at the same point, so no window,
    // focus or real mouse is needed and the effect can be checked on the next line.
    void click(juce::Point<float> where, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        auto& content = treeContent();
        content.mouseDown(VARO::Test::eventOn(content, where, mods));
        content.mouseUp(VARO::Test::eventOn(content, where, mods));
    }

    // Member initialisers run before the constructor body, which already uses this path to write
    // the demo file.
    const juce::File pack = Directories::getInstalledDemoPackDir();
    // Must be declared before rootA and rootB, which are derived from it, and before the
    // processor, so that the folder outlives everything using it.
    VARO::Test::TemporaryFolder folders;
    const juce::File rootA = folders.getChildFile("IRs A");
    const juce::File rootB = folders.getChildFile("IRs B");
    std::unique_ptr<PluginProcessor> processor;
    // Borrowed from the processor and invalid once the processor is reset.
    MainComponent* view = nullptr;
};

// Walks one library through five changes: opening, selecting, a new folder, a pending root, and
// hiding and showing the pack. After each rebuild the rows are fetched again by name.
TEST_F(LibraryTreeTest, TheTreeShowsTheLibraryAndKeepsOpenFoldersAndTheSelectionAcrossRebuilds)
{
    waitForTheLibrary();

    // The demo pack first, the roots as the library orders them, the add row last.
    const auto rows = topRows();
    // Fatal, since the lines below index up to rows[3].
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], rootName(pack));
    // Compared as sets because the test leaves the order of the two roots to the library.
    EXPECT_EQ((std::set<juce::String>{rows[1], rows[2]}),
              (std::set<juce::String>{rootName(rootA), rootName(rootB)}));
    EXPECT_EQ(rows[3], LibraryTree::AddFolderItem::uniqueName);

    auto* a = folderRow(rootName(rootA));
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->isOpen()) << "a folder with sub-folders starts closed";
    // 4x12 and 2x12. V30 and G12 sit one level deeper and do not count here.
    EXPECT_EQ(a->getNumSubItems(), 2);
    EXPECT_NE(folderRow(rootName(pack))->icon.getWidth(), 0);
    EXPECT_TRUE(folderRow(rootName(pack))->isDemoPack);
    EXPECT_FALSE(folderRow(itemName(rootA.getChildFile("4x12")))->isDemoPack);

    a->setOpen(true);
    folderRow(itemName(rootA.getChildFile("4x12")))->setOpen(true);
    auto* v30 = folderRow(itemName(rootA.getChildFile("4x12/V30")));
    ASSERT_NE(v30, nullptr);
    // The second argument deselects other rows first. No messages are delivered before the checks
    // below, so the selection must reach the state and the navigation bar within this call.
    v30->setSelected(true, true);
    EXPECT_EQ(app().librarySelectedItem().get(), itemName(rootA.getChildFile("4x12/V30")));
    EXPECT_EQ(app().displayedDirectory().get(), rootA.getChildFile("4x12/V30"));
    EXPECT_EQ(section().getNavigationBar().getFolderLabelParts(), juce::StringArray{"V30"});
    EXPECT_FALSE(section().getNavigationBar().isShowingAllIRs());

    // A folder appears on disk: the worker's next tree rebuilds every row.
    ASSERT_TRUE(rootB.getChildFile("Hall").createDirectory());
    // The new folder's row shows that the rebuild has happened. Checking the open folders before
    // that would only look at the old rows.
    ASSERT_TRUE(runMessageLoopUntil([&] { return row(itemName(rootB.getChildFile("Hall"))) != nullptr; }));
    EXPECT_TRUE(folderRow(rootName(rootA))->isOpen());
    EXPECT_TRUE(folderRow(itemName(rootA.getChildFile("4x12")))->isOpen());
    // Gaining a new child must not open a root that was closed.
    EXPECT_FALSE(folderRow(rootName(rootB))->isOpen());
    EXPECT_TRUE(folderRow(itemName(rootA.getChildFile("4x12/V30")))->isSelected());
    EXPECT_EQ(root().getSelectedName(), itemName(rootA.getChildFile("4x12/V30")));

    // A folder being added shows as a scanning root after the others, with the spinner running.
    const auto rootC = folders.getChildFile("IRs C");
    ASSERT_TRUE(rootC.createDirectory());
    app().getLibraryViewModel().addPendingRoot(rootC.getFullPathName());
    // The pending root appears without waiting for the worker. The order is now pack, two roots,
    // IRs C at index 3, and the add row at index 4.
    ASSERT_EQ(topRows().size(), 5);
    EXPECT_EQ(topRows()[3], rootName(rootC));
    ASSERT_TRUE(folderRow(rootName(rootC))->node.scanning);
    EXPECT_TRUE(root().isSpinning());
    const auto frame = library().getTreeContext().spinner.currentFrame.load();
    root().advanceSpinner();
    // The spinner has frames 0 to 7, so the modulo covers the step from 7 back to 0.
    EXPECT_EQ(library().getTreeContext().spinner.currentFrame.load(), (frame + 1) % 8);
    EXPECT_TRUE(folderRow(itemName(rootA.getChildFile("4x12/V30")))->isSelected());

    // Hidden, the demo pack leaves the tree; shown, it comes back.
    library().setDemoPackHidden(true);
    // The rows change through the message loop, so the test waits for the row to vanish before it
    // reads the saved flag.
    ASSERT_TRUE(runMessageLoopUntil([&] { return row(rootName(pack)) == nullptr; }));
    EXPECT_TRUE(static_cast<bool>(app().getSettings()[SharedSettings::hideDemoPackKey]));
    library().setDemoPackHidden(false);
    ASSERT_TRUE(runMessageLoopUntil([&] { return row(rootName(pack)) != nullptr; }));
}

// Keeps the pointers a and first to the end, which relies on no rebuild happening meanwhile; the
// test delivers no messages after the initial wait.
TEST_F(LibraryTreeTest, ClicksAndKeysSelectOpenAndCloseRows)
{
    waitForTheLibrary();
    auto* a = folderRow(rootName(rootA));
    ASSERT_NE(a, nullptr);

    // A click on the chevron opens the folder, a second closes it; neither selects it.
    click(chevronOf(*a));
    EXPECT_TRUE(a->isOpen());
    EXPECT_FALSE(a->isSelected());
    click(chevronOf(*a));
    EXPECT_FALSE(a->isOpen());

    // A click on the body selects it; a double click opens it.
    click(bodyOf(*a));
    EXPECT_TRUE(a->isSelected());
    EXPECT_EQ(app().librarySelectedItem().get(), rootName(rootA));
    EXPECT_EQ(app().getLibraryViewMode(), 0);
    // A double click reaches a component as its own callback with a click count of 2, so it is
    // sent directly after the single click above has selected the row.
    treeContent().mouseDoubleClick(
        VARO::Test::eventOn(treeContent(), bodyOf(*a), juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_TRUE(a->isOpen());

    // Arrow keys: down to the first sub-folder, left back to its parent, left closes it.
    auto& tree = library().getTree();
    // The root is open at this point, so the next visible row is its first child. Calling
    // keyPressed on the tree avoids any need for keyboard focus.
    ASSERT_TRUE(tree.keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
    auto* first = dynamic_cast<FolderItem*>(a->getSubItem(0));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isSelected());
    EXPECT_EQ(app().librarySelectedItem().get(), first->getUniqueName());
    // The left key depends on the row's state: first is closed, so the choice moves to its parent;
    // the parent is open, so the second press closes it.
    ASSERT_TRUE(tree.keyPressed(juce::KeyPress(juce::KeyPress::leftKey)));
    EXPECT_TRUE(a->isSelected());
    ASSERT_TRUE(tree.keyPressed(juce::KeyPress(juce::KeyPress::leftKey)));
    EXPECT_FALSE(a->isOpen());

    // Closing a folder whose sub-folder is chosen moves the choice to the folder.
    a->setOpen(true);
    first->setSelected(true, true);
    a->setOpen(false);
    EXPECT_TRUE(a->isSelected());
    EXPECT_EQ(app().librarySelectedItem().get(), rootName(rootA));

    // A click on the empty area below the rows goes home.
    const auto below = juce::Point<float>(100.0f, static_cast<float>(library().getHeight() - 4));
    library().mouseDown(VARO::Test::eventOn(library(), below));
    // An empty name stands for home: no folder is chosen, and the displayed directory is an empty
    // File.
    EXPECT_EQ(app().librarySelectedItem().get(), "");
    EXPECT_EQ(app().displayedDirectory().get(), juce::File());
    EXPECT_TRUE(section().getNavigationBar().isShowingAllIRs());
}

TEST_F(LibraryTreeTest, OnlyAChosenRootIsRemovedByTheDeleteKeyAndOnlyAfterConfirmation)
{
    waitForTheLibrary();
    const auto backspace = juce::KeyPress(juce::KeyPress::backspaceKey);

    struct Case
    {
        const char* name;
        juce::String selected;
        juce::KeyPress key;
    };
    // Each case breaks one condition. The first two use the right key on a row that is not a
    // removable root; the last two choose a removable root but press the wrong key or add a
    // modifier.
    const Case refused[] = {
        {"demo pack", rootName(pack), backspace},
        {"sub-folder", itemName(rootA.getChildFile("2x12")), backspace},
        {"with command", rootName(rootA),
         juce::KeyPress(juce::KeyPress::backspaceKey, juce::ModifierKeys::commandModifier, 0)},
        {"other key", rootName(rootA), juce::KeyPress('x')},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.name);
        app().librarySelectedItem().setValue(c.selected);
        // False tells the framework that the key was not used, so it can be offered to other
        // components.
        EXPECT_FALSE(library().keyPressed(c.key));
        EXPECT_EQ(view->getConfirmDialog(), nullptr);
    }

    // Cancel changes nothing.
    app().librarySelectedItem().setValue(rootName(rootA));
    ASSERT_TRUE(library().keyPressed(backspace));
    ASSERT_NE(view->getConfirmDialog(), nullptr);
    view->getConfirmDialog()->getCancelButton().triggerClick();
    // triggerClick() posts the click instead of running it, so nothing has happened until the
    // messages are delivered.
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    // Checks the three places that know a root: the saved list, the watching service and the tree.
    // Removal has to change all of them together.
    EXPECT_TRUE(app().getLibraryRootDirs().contains(rootA.getFullPathName()));
    EXPECT_TRUE(app().getFileBrowserService().isWatchingRoot(rootA.getFullPathName()));
    EXPECT_NE(row(rootName(rootA)), nullptr);

    // Confirm: the root leaves the settings and the library, the panel goes home, its rows go.
    ASSERT_TRUE(library().keyPressed(backspace));
    ASSERT_NE(view->getConfirmDialog(), nullptr);
    view->getConfirmDialog()->getConfirmButton().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_FALSE(app().getLibraryRootDirs().contains(rootA.getFullPathName()));
    EXPECT_FALSE(app().getFileBrowserService().isWatchingRoot(rootA.getFullPathName()));
    EXPECT_EQ(app().librarySelectedItem().get(), "");
    // Also asks for the other root's row, so that a tree without any rows cannot pass as the
    // finished result.
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return row(rootName(rootA)) == nullptr && row(rootName(rootB)) != nullptr; }));
    // Reads the file instead of the settings in memory, which shows that the removal was written
    // to disk and would survive a restart.
    const auto onDisk = SharedSettings::readFile(appDir().getChildFile(SharedSettings::fileName));
    ASSERT_EQ(onDisk.status, SharedSettings::ReadStatus::ok);
    EXPECT_EQ(SharedSettings::splitRootList(onDisk.tree[SharedSettings::rootsKey].toString()),
              juce::StringArray{rootB.getFullPathName()});
}

// Follows one root through being renamed on disk, marked as missing and pointed at its new place,
// with a sub-folder chosen throughout.
TEST_F(LibraryTreeTest, AMissingRootIsRelocatedAndTheChoiceMovesWithIt)
{
    waitForTheLibrary();
    folderRow(rootName(rootB))->setOpen(true);
    folderRow(itemName(rootB.getChildFile("Room")))->setSelected(true, true);

    const auto moved = folders.getChildFile("IRs B moved");
    ASSERT_TRUE(rootB.moveFileTo(moved));
    // The rename happens behind the application's back. The command asks the worker to look at the
    // folders again, and its answer arrives later, hence the wait.
    app().getFileBrowserService().getBackend().enqueueCommand(RefreshCmd{});
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            auto* b = folderRow(rootName(rootB));
            // Checks both the data and the look of the row: the node is marked missing and the row
            // is drawn dimmed.
            return b != nullptr && b->node.missing && b->dimmed;
        }));

    // The menu of a missing root offers the relocation; "Show in File Manager" is off.
    const auto entries = folderRow(rootName(rootB))->getContextMenuEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, "Show in File Manager");
    EXPECT_FALSE(entries[0].enabled);
    EXPECT_EQ(entries[1].text, "Re-locate...");
    EXPECT_EQ(entries[2].text, "Remove IR Folder");

    juce::File asked;
    // Stands in for the folder dialog and answers at once, so the action below has done its work
    // when it returns.
    library().chooseRelocatedFolder =
        [&](const juce::File& start, std::function<void(const juce::File&)> done)
    {
        asked = start;
        done(moved);
    };
    entries[1].action();
    EXPECT_EQ(asked, folders.get()) << "the missing root's parent folder";
    // The new path takes the old root's place in the list instead of being added beside it.
    EXPECT_EQ(app().getLibraryRootDirs(),
              (juce::StringArray{rootA.getFullPathName(), moved.getFullPathName()}));
    // The part below the root is kept and the front is replaced: "IRs B/Room" becomes "IRs B
    // moved/Room". This happens at once, before the tree has a row of that name.
    EXPECT_EQ(app().librarySelectedItem().get(), itemName(moved.getChildFile("Room")));
    EXPECT_EQ(app().displayedDirectory().get(), moved.getChildFile("Room"));
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            auto* b = folderRow(rootName(moved));
            return b != nullptr && !b->node.missing && !b->node.scanning && row(rootName(rootB)) == nullptr;
        }));
    // The root's row can be ready before its sub-folders are, so the chosen row is awaited
    // separately.
    ASSERT_TRUE(runMessageLoopUntil([&] { return row(itemName(moved.getChildFile("Room"))) != nullptr; }));
    EXPECT_TRUE(row(itemName(moved.getChildFile("Room")))->isSelected());
}

// Folder names of downloaded packs are outside input: the file manager receives the path as one
// argument, and no shell ever sees it.
TEST_F(LibraryTreeTest, ShowInFileManagerHandsHostileFolderNamesOverAsOneArgument)
{
    // Each name would mean something different to a shell: a command substitution that would
    // create the file "pwned", a quote that would end a quoted string, and a leading dash with
    // backticks, operators and wildcards.
    const juce::StringArray hostileNames{"x$(touch pwned)", "a\";reboot;\"", "-n `id` ;|&<>*?"};
    for (const auto& name : hostileNames)
        ASSERT_TRUE(rootA.getChildFile(name).createDirectory());
    // These folders were created after the processor started, so the worker is asked to look
    // again. waitForTheLibrary() does not check for them, which is why a wait of their own
    // follows.
    app().getFileBrowserService().getBackend().enqueueCommand(RefreshCmd{});
    waitForTheLibrary();
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            for (const auto& name : hostileNames)
                if (row(itemName(rootA.getChildFile(name))) == nullptr)
                    return false;
            return true;
        }));

    // Through a recording launcher: the opener and the whole path, nothing else.
    RecordingLauncher recorder;
    // The context keeps a plain pointer to this local object, so it has to be set back to null
    // before the recorder goes away.
    library().getTreeContext().launcher = &recorder;
    for (const auto& name : hostileNames)
    {
        const auto entries = folderRow(itemName(rootA.getChildFile(name)))->getContextMenuEntries();
        ASSERT_EQ(entries.size(), 1u) << "a sub-folder offers only the file manager";
        ASSERT_TRUE(entries[0].enabled);
        entries[0].action();
    }
    ASSERT_EQ(recorder.launched.size(), hostileNames.size());
    for (int i = 0; i < hostileNames.size(); ++i)
        EXPECT_EQ(recorder.launched[static_cast<size_t>(i)],
                  (juce::StringArray{DesktopLauncher::opener,
                                     rootA.getChildFile(hostileNames[i]).getFullPathName()}));

    // Through the real launcher, with an opener of our own first on the search path that writes
    // each argument it receives on a line of its own.
    const auto bin = folders.getChildFile("bin");
    const auto log = folders.getChildFile("opened.txt");
    ASSERT_TRUE(bin.createDirectory());
    const auto opener = bin.getChildFile(DesktopLauncher::opener);
    // For one argument the log reads "<path>", then "count 1". The count is written last, so
    // seeing it means that all argument lines are already there. The explicit "\n" keeps Unix line
    // ends, which the "#!" line needs.
    ASSERT_TRUE(opener.replaceWithText(
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.getFullPathName() +
            "'; done\nprintf 'count %s\\n' \"$#\" >> '" + log.getFullPathName() + "'\n",
        false, false, "\n"));
    // A newly written file is not executable, and the search along PATH would pass over it.
    ASSERT_TRUE(opener.setExecutePermission(true));
    const auto oldPath = juce::SystemStats::getEnvironmentVariable("PATH", "/usr/bin:/bin");
    ::setenv("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    // With no launcher set, the menu action uses the real one, which finds the script because its
    // folder now comes first in PATH.
    library().getTreeContext().launcher = nullptr;
    const auto target = rootA.getChildFile(hostileNames[0]);
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    folderRow(itemName(target))->getContextMenuEntries()[0].action();
    // The script runs in another process, so the log file is polled. The result is kept in a
    // variable so that PATH is restored before an assertion can end the test.
    const bool logged = VARO::Test::waitUntil([&] { return log.loadFileAsString().contains("count"); });
    ::setenv("PATH", oldPath.toRawUTF8(), 1);
    ASSERT_TRUE(logged);
    EXPECT_EQ(log.loadFileAsString(), target.getFullPathName() + "\ncount 1\n");
    // A relative file name would land in the started process's working directory, which the test
    // does not know, so each likely folder is checked.
    for (const auto& where : {workingFolder, target, target.getParentDirectory(), folders.get()})
        EXPECT_FALSE(where.getChildFile("pwned").exists()) << where.getFullPathName();
}

TEST_F(LibraryTreeTest, TheRowsContextMenusOfferWhatTheirFolderAllows)
{
    waitForTheLibrary();
    // Collects the labels alone; whether an entry is enabled is not compared here.
    const auto texts = [&](const juce::String& uniqueName)
    {
        juce::StringArray result;
        for (const auto& entry : folderRow(uniqueName)->getContextMenuEntries())
            result.add(entry.text);
        return result;
    };
    // Three kinds of row, three menus: the pack can just be hidden, a root that exists on disk can
    // be shown or removed but not relocated, and a sub-folder can just be shown.
    EXPECT_EQ(texts(rootName(pack)), juce::StringArray{"Hide Demo Pack"});
    EXPECT_EQ(texts(rootName(rootA)), (juce::StringArray{"Show in File Manager", "Remove IR Folder"}));
    EXPECT_EQ(texts(itemName(rootA.getChildFile("4x12"))), juce::StringArray{"Show in File Manager"});

    // The demo pack's own action hides it.
    folderRow(rootName(pack))->getContextMenuEntries()[0].action();
    EXPECT_TRUE(static_cast<bool>(app().getSettings()[SharedSettings::hideDemoPackKey]));
}

// The breadcrumb bar names the chosen folder, shortened in the middle when it does not fit, shows
// "All IRs" while the search covers all IRs, and its home button goes home.
TEST_F(LibraryTreeTest, TheBreadcrumbFollowsTheChosenFolderAndItsHomeButtonGoesHome)
{
    // The name has to be wider than the label area, 318 pixels, for the shortening to take place.
    const auto longFolder = rootA.getChildFile("Fender Deluxe Reverb 1x12 Jensen C12N Room Mics Far Away");
    ASSERT_TRUE(longFolder.createDirectory());
    waitForTheLibrary();
    ASSERT_TRUE(runMessageLoopUntil([&] { return row(itemName(longFolder)) != nullptr; }));
    auto& bar = section().getNavigationBar();
    // Renders the bar into an image, which runs its painting code without a window. Both checks of
    // the truncated flag below come after such a paint.
    const auto paint = [&]
    {
        (void)bar.createComponentSnapshot(bar.getLocalBounds());
    };

    EXPECT_TRUE(bar.isShowingAllIRs());
    EXPECT_TRUE(bar.getHomeButton().isOn);
    EXPECT_EQ(bar.getFolderLabelArea(), juce::Rectangle<int>(63, 0, 318, 41));

    app().librarySelectedItem().setValue(itemName(rootA.getChildFile("2x12")));
    paint();
    EXPECT_FALSE(bar.isShowingAllIRs());
    EXPECT_EQ(bar.getFolderLabelParts(), juce::StringArray{"2x12"});
    EXPECT_FALSE(bar.isFolderLabelTruncated());
    EXPECT_TRUE(folderRow(itemName(rootA.getChildFile("2x12")))->isSelected()) << "the tree follows";

    app().librarySelectedItem().setValue(itemName(longFolder));
    paint();
    EXPECT_TRUE(bar.isFolderLabelTruncated());
    // The label area spans x from 63 to 381 and y from 0 to 41, so (200, 20) is over the label.
    const auto overLabel = VARO::Test::eventOn(bar, {200.0f, 20.0f}, {});
    bar.mouseMove(overLabel);
    EXPECT_TRUE(bar.isHoverTimerRunning());
    EXPECT_EQ(bar.getProperties()["Tooltip"].toString(), "libraryFolderLabel");

    // A search over all IRs suspends the folder context: "All IRs", and no row chosen.
    app().getRuntime().setProperty(ApplicationState::FolderContextSuspendedId, true, nullptr);
    // Suspending hides the choice without forgetting it: the label and the selected row return
    // below as soon as the flag is cleared, although nothing chooses the folder again.
    EXPECT_TRUE(bar.isShowingAllIRs());
    EXPECT_TRUE(bar.getFolderLabelParts().isEmpty());
    EXPECT_EQ(library().getTree().getNumSelectedItems(), 0);
    app().getRuntime().setProperty(ApplicationState::FolderContextSuspendedId, false, nullptr);
    EXPECT_EQ(bar.getFolderLabelParts(), juce::StringArray{longFolder.getFileName()});
    EXPECT_TRUE(folderRow(itemName(longFolder))->isSelected());

    // A drag from the home button is no click; a plain click goes home.
    auto& home = bar.getHomeButton();
    const auto at = juce::Point<float>(20.0f, 12.0f);
    const auto now = juce::Time::getCurrentTime();
    // Built by hand to describe a drag: pressed at (20, 12), released at (40, 12), with the last
    // argument marking the mouse as dragged. Both points are passed so that the release differs
    // from a click.
    home.mouseUp(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {40.0f, 12.0f},
                                  juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &home,
                                  &home, now, at, now, 1, true));
    EXPECT_EQ(app().librarySelectedItem().get(), itemName(longFolder));
    home.mouseUp(VARO::Test::eventOn(home, at));
    EXPECT_EQ(app().librarySelectedItem().get(), "");
    EXPECT_TRUE(bar.isShowingAllIRs());
    EXPECT_TRUE(home.isOn);
    EXPECT_EQ(library().getTree().getNumSelectedItems(), 0);
}

// A view path restored from a project is taken only inside the library: a root, or below one at a
// "/", compared case-sensitively.
TEST_F(LibraryTreeTest, RestoredBrowsingStateIsTakenOnlyInsideTheLibrary)
{
    const auto a = rootA.getFullPathName();
    struct Case
    {
        juce::String path;
        bool inside;
    };
    // A plain prefix test would fail here: the root plus "x" begins with the root's text but is a
    // sibling folder, and "/../../etc" begins with the root and a slash but climbs out of it. The
    // last path contains a root but is not absolute. The upper-case path always differs, as the
    // folder name "IRs A" has a lower-case letter.
    const Case cases[] = {
        {a, true},
        {a + "/4x12/V30", true},
        {pack.getFullPathName(), true},
        {a + "x", false},
        {a.toUpperCase(), false},
        {a + "/../../etc", false},
        {"/etc", false},
        {"", false},
        {"relative/" + a, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app().isInsideLibrary(c.path), c.inside) << c.path;
}
} // namespace
} // namespace LibraryTreeTestsFile
