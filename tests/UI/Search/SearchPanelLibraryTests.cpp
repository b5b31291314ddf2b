/*
 * Runs the search panel inside the whole main component, over seven small IR files that the real
 * library scans from disk. The fixture writes the files and the settings naming their root before
 * it creates the processor, then each test waits for all files to be hashed. From there the tests
 * press buttons, type keys and change settings, and compare the names listed with those expected.
 * Lists arrive later through the message loop, so the checks pump that loop until the answer is
 * there. After each test the fixture also checks that the panel gave up on no list request.
 */
#include "Common/Directories.h"
#include "IR/ContentHash.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "State/SharedSettings.h"
#include "Support/IrFiles.h"
#include "Support/SettingsFiles.h"
#include "Support/TestSupport.h"
#include "UI/MainComponent.h"
#include "UI/Search/Search.h"

#include <gtest/gtest.h>

namespace SearchPanelLibraryTestsFile
{
// The search panel over a small library scanned by the real worker: typing a search, both scopes
// with and without paths, favourites and recently used IRs, hidden duplicates and a hidden demo
// pack, and "Show in Library".
namespace
{
using VARO::Test::runMessageLoopUntil;
using namespace IRPropertyIds;

juce::File appDir()
{
    return Directories::getDefaultAppDir();
}

using VARO::Test::forgetTheLibrary;

class SearchPanelLibraryTest : public ::testing::Test
{
protected:
    // The order is fixed: old library data is cleared, then the files and the settings are
    // written, and the processor comes last so that it starts with all of them in place.
    SearchPanelLibraryTest()
    {
        forgetTheLibrary();
        // The decay makes the content of a file its own. The two files written with 0.006 are
        // meant as duplicates, so a new file needs a decay not used yet or it may be hidden as a
        // copy.
        const auto write = [](const juce::File& file, float decay, double rate = 48000.0, int bits = 32)
        {
            file.getParentDirectory().createDirectory();
            VARO::Test::writeIr(file, {.length = 600, .decay = decay, .sampleRate = rate, .bits = bits});
        };
        write(mesa.getChildFile("V30 Mix 57.wav"), 0.004f);
        write(mesa.getChildFile("V30 Room.wav"), 0.005f);
        // One IR shipped at two rates: duplicates of each other. The 48 kHz, 32-bit one is preferred,
        // so the other is the hidden one.
        write(marshall.getChildFile("48kHz/Greenback 57.wav"), 0.006f);
        write(hiddenVariant, 0.006f, 96000.0, 24);
        write(marshall.getChildFile("Greenback Room.wav"), 0.007f);
        write(orange.getChildFile("PPC212 V30.wav"), 0.008f);
        // The demo pack sits in its installed place and not in the temporary folder, so it is
        // removed by hand here and again in the destructor.
        demoPack.deleteRecursively();
        write(demoPack.getChildFile("Demo V30.wav"), 0.009f);

        juce::ValueTree settings(SharedSettings::settingsType);
        settings.setProperty(SharedSettings::rootsKey, root.getFullPathName(), nullptr);
        settings.setProperty(SharedSettings::demoPackKey, SharedSettings::demoPackShown, nullptr);
        appDir().createDirectory();
        EXPECT_TRUE(SharedSettings::writeFile(settings, appDir().getChildFile(SharedSettings::fileName)));

        processor = std::make_unique<PluginProcessor>();
        processor->setupWizardDismissed = true;
        // Points into the processor, which owns the component, so it dangles once the processor is
        // reset.
        view = &processor->getMainComponent();
        view->setBounds(0, 0, 1260, 828);
    }

    ~SearchPanelLibraryTest() override
    {
        if (processor != nullptr)
            EXPECT_EQ(search().getListsGivenUp(), 0) << "the library left a request without a list";
        // The processor goes before the data and the demo pack are deleted, so that it is not
        // running on files that vanish.
        processor.reset();
        forgetTheLibrary();
        demoPack.deleteRecursively();
    }

    ApplicationState& app() { return processor->getApplicationState(); }
    Search& search() { return view->getSearch(); }

    // Sorted, because the tests do not check the order of rows. Repeated names are kept, which is
    // how two rows named "Greenback 57.wav" are told from one.
    juce::StringArray shown()
    {
        juce::StringArray names;
        for (const auto& row : search().getImpulseList().getRows())
            names.add(row.getProperty(NameId).toString());
        names.sort(false);
        return names;
    }

    // Waits until the panel has the answer to its last request and shows exactly these names (in any
    // order); the time-out only catches a hang.
    ::testing::AssertionResult shows(juce::StringArray expected)
    {
        // The same case-sensitive sort as in shown(), without which equal sets of names could
        // compare as different.
        expected.sort(false);
        // Matching names are not enough, as the previous list may hold the same names while a
        // request is still open. A request that timed out is no longer awaited either, so the
        // given-up count is checked as well.
        if (runMessageLoopUntil([&] { return shown() == expected && !search().isAwaitingList(); }) &&
            search().getListsGivenUp() == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "shown: " << shown().joinIntoString(", ")
                                             << "; requests given up: " << search().getListsGivenUp();
    }

    // As the folder tree does when a folder row is chosen.
    void chooseFolder(const juce::File& folder)
    {
        // The library root takes the prefix "fsr-" and a folder below it "fs-". The selected item
        // and the displayed directory are separate values, so both are set here.
        app().librarySelectedItem().setValue((folder == root ? "fsr-" : "fs-") + folder.getFullPathName());
        app().setDisplayedDirectory(folder);
    }

    // Waits until every file of the library has its content digest (duplicates are known then).
    void waitForTheEnrichedLibrary()
    {
        // Marshall is the folder that holds the duplicates, so its rows are the ones watched for
        // their digests.
        chooseFolder(marshall);
        ASSERT_TRUE(runMessageLoopUntil(
            [&]
            {
                const auto& rows = search().getImpulseList().getRows();
                // A list that has not arrived has no rows, and the loop below would pass it as
                // complete.
                if (rows.isEmpty())
                    return false;
                for (const auto& row : rows)
                    if (row.getProperty(ContentHashId).toString().isEmpty())
                        return false;
                // The rows cover only Marshall, the count covers the rest: two files in Mesa,
                // three in Marshall, one in Orange and one in the demo pack. Raise the 7 when the
                // constructor writes more files.
                return app().getFileBrowserService().getBackend().getFilesHashed() >= 7;
            }));
        // Duplicates hidden, whatever the instance started with.
        app().getSettings().setProperty(ApplicationState::HideDuplicatesId, false, nullptr);
        // A ValueTree notifies its listeners only when a value changes. Going through false first
        // makes this a real change even if it was true already.
        app().getSettings().setProperty(ApplicationState::HideDuplicatesId, true, nullptr);
    }

    // Replaces the whole text, one key press at a time, so the term passes through the editor's
    // own key handling. The key code is 0 and only the character is set.
    void type(const juce::String& text)
    {
        auto& editor = search().getSearchEditor();
        editor.selectAll();
        editor.keyPressed(juce::KeyPress(juce::KeyPress::deleteKey));
        for (const auto c : text)
            editor.keyPressed(juce::KeyPress(0, {}, c));
    }

    // A digest of the path, not of the audio. Two duplicates therefore have different values here,
    // while their ContentHashId is what marks them as the same.
    juce::String hashOf(const juce::File& file) { return ContentHash::hashPath(file.getFullPathName()); }

    // The members below are built from one another in this order: the temporary folder, the root,
    // its subfolders, then the file in Marshall. Moving one up would use a folder that is not
    // initialised yet.
    VARO::Test::TemporaryFolder folders;
    const juce::File root = folders.getChildFile("Cabinets");
    const juce::File mesa = root.getChildFile("Mesa");
    const juce::File marshall = root.getChildFile("Marshall");
    const juce::File orange = root.getChildFile("Orange");
    // Has the same file name as the preferred copy in "48kHz", so only the path tells the two
    // apart.
    const juce::File hiddenVariant = marshall.getChildFile("Greenback 57.wav");
    const juce::File demoPack = Directories::getInstalledDemoPackDir();
    std::unique_ptr<PluginProcessor> processor;
    MainComponent* view = nullptr;
};
} // namespace

TEST_F(SearchPanelLibraryTest, TypingFindsIRsInBothScopesWithAndWithoutPaths)
{
    waitForTheEnrichedLibrary();
    chooseFolder(mesa);
    ASSERT_TRUE(shows({"V30 Mix 57.wav", "V30 Room.wav"}));

    // triggerClick posts the click and returns at once, so the mode has to be waited for.
    search().searchToggleButton->triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return search().isSearchMode(); }));
    ASSERT_TRUE(search().thisFolderButton->getToggleState());
    // Two files have "Room" in their name, but only one is in Mesa. The other appears once the
    // scope is all IRs.
    type("room");
    EXPECT_TRUE(shows({"V30 Room.wav"})) << "this folder";

    search().allIRsButton->triggerClick();
    EXPECT_TRUE(shows({"Greenback Room.wav", "V30 Room.wav"})) << "all IRs";
    EXPECT_EQ(app().searchScope().get(), "allIRs");

    type("v30");
    EXPECT_TRUE(shows({"Demo V30.wav", "PPC212 V30.wav", "V30 Mix 57.wav", "V30 Room.wav"}));

    // A folder's name matches only while paths are searched too.
    type("marsh");
    // "marsh" occurs in the folder name and in no file name. The 96 kHz copy is in that folder too
    // but stays hidden as a duplicate, which leaves two rows.
    EXPECT_TRUE(shows({"Greenback 57.wav", "Greenback Room.wav"}));
    app().getSettings().setProperty(ApplicationState::IncludePathsInSearchId, false, nullptr);
    EXPECT_TRUE(shows({}));
    ASSERT_TRUE(runMessageLoopUntil([&] { return search().noIRsImage->isVisible(); }));

    // Query syntax typed into the field is only text.
    type("\"V30\" )( * -");
    EXPECT_TRUE(shows({"Demo V30.wav", "PPC212 V30.wav", "V30 Mix 57.wav", "V30 Room.wav"}));

    // The term stays when the scope changes, and both files in Mesa match it.
    search().thisFolderButton->triggerClick();
    EXPECT_TRUE(shows({"V30 Mix 57.wav", "V30 Room.wav"}));
    // The first press empties the term and the second, with no term left, leaves search mode.
    search().clearButton->triggerClick();
    EXPECT_TRUE(shows({"V30 Mix 57.wav", "V30 Room.wav"}));
    ASSERT_TRUE(search().isSearchMode()) << "clearing a term keeps search mode";
    search().clearButton->triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return !search().isSearchMode(); }));
}

TEST_F(SearchPanelLibraryTest, FavouritesAndRecentlyUsedViews)
{
    waitForTheEnrichedLibrary();
    chooseFolder(mesa);
    ASSERT_TRUE(shows({"V30 Mix 57.wav", "V30 Room.wav"}));

    // Favourites are set by the path digest, so the file needs no row or selection for this.
    app().getFileBrowserService().setFavourite(hashOf(mesa.getChildFile("V30 Room.wav")), true);
    search().favHeaderButton->triggerClick();
    EXPECT_TRUE(shows({"V30 Room.wav"}));

    const auto greenback = marshall.getChildFile("Greenback Room.wav");
    // Loading into a slot is what puts the IR among the recently used. An empty string means it
    // loaded without an error.
    ASSERT_EQ(app().loadImpulseEntry(VARO::Test::irEntryFor(greenback), 0), "");
    search().recentHeaderButton->triggerClick();
    EXPECT_TRUE(shows({"Greenback Room.wav"}));
    EXPECT_FALSE(search().favHeaderButton->isEnabled());
    EXPECT_TRUE(search().recentCloseButton->isVisible());

    // Closing the view has to bring back both the folder and the filter: Mesa has two files, and
    // only the favourite is listed.
    search().recentCloseButton->triggerClick();
    EXPECT_TRUE(shows({"V30 Room.wav"})) << "back to the folder with its favourites filter";
    EXPECT_TRUE(search().favHeaderButton->getToggleState());
}

TEST_F(SearchPanelLibraryTest, HiddenDuplicatesAndAHiddenDemoPack)
{
    waitForTheEnrichedLibrary();
    search().searchToggleButton->triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return search().isSearchMode(); }));
    search().allIRsButton->triggerClick();
    type("greenback");
    // No key is typed between the checks, so the change of the setting itself must bring the new
    // list. Shown in full there are three rows, two of them with the same name.
    app().getSettings().setProperty(ApplicationState::HideDuplicatesId, false, nullptr);
    EXPECT_TRUE(shows({"Greenback 57.wav", "Greenback 57.wav", "Greenback Room.wav"}));
    app().getSettings().setProperty(ApplicationState::HideDuplicatesId, true, nullptr);
    EXPECT_TRUE(shows({"Greenback 57.wav", "Greenback Room.wav"})) << "one rate of the two";

    type("v30");
    EXPECT_TRUE(shows({"Demo V30.wav", "PPC212 V30.wav", "V30 Mix 57.wav", "V30 Room.wav"}));
    // Only "Demo V30.wav" lies in the demo pack, so the other three matches stay.
    app().getSettings().setProperty(ApplicationState::HideDemoPackId, true, nullptr);
    EXPECT_TRUE(shows({"PPC212 V30.wav", "V30 Mix 57.wav", "V30 Room.wav"}));
}

TEST_F(SearchPanelLibraryTest, ShowInLibraryFromTheInspectorSelectsTheFolderAndTheRow)
{
    waitForTheEnrichedLibrary();
    chooseFolder(mesa);
    ASSERT_TRUE(shows({"V30 Mix 57.wav", "V30 Room.wav"}));
    auto& library = view->getLibrary().getLibrary();
    // More than one row means the tree has filled, so there is a folder for the reveal to select.
    ASSERT_TRUE(runMessageLoopUntil([&] { return library.getTree().getNumRowsInTree() > 1; }));

    // Slot I plays a Marshall cabinet; the inspector learns that the library knows it.
    const auto greenback = marshall.getChildFile("Greenback Room.wav");
    app().selectedImpulse().setValue(0, nullptr);
    ASSERT_EQ(app().loadImpulseEntry(VARO::Test::irEntryFor(greenback), 0), "");
    auto& inspector = view->getInspector();
    // Whether the library knows the IR is learnt after loading, and the menu is built from that
    // knowledge, so it must not be made earlier.
    ASSERT_TRUE(runMessageLoopUntil([&] { return inspector.hasLibraryInfo(); }));

    const auto menu = inspector.makeNameMenu();
    bool shownItem = false;
    // Runs the item's action directly, without opening the menu. A disabled item counts as not
    // found.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == "Show in Library" && it.getItem().isEnabled)
        {
            shownItem = true;
            it.getItem().action();
        }
    ASSERT_TRUE(shownItem);
    // The folder, the row and the end of the reveal come at different moments, so all three are
    // awaited together.
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            const auto selected = search().getImpulseList().getTable().getSelectedRow();
            return app().displayedDirectory().get() == marshall &&
                   search().getImpulseList().getRow(selected).getProperty(NameId).toString() ==
                       "Greenback Room.wav" &&
                   !search().hasPendingReveal();
        }));
    EXPECT_EQ(app().librarySelectedItem().get(), "fs-" + marshall.getFullPathName());
    EXPECT_EQ(app().selectedListIR().get(), hashOf(greenback));
    EXPECT_TRUE(search().isIrVisibleInList(hashOf(greenback)));
}

TEST_F(SearchPanelLibraryTest, ARevealOfAHiddenDuplicateIsDropped)
{
    waitForTheEnrichedLibrary();
    chooseFolder(marshall);
    ASSERT_TRUE(shows({"Greenback 57.wav", "Greenback Room.wav"}));
    // Makes sure the path used below really is the hidden copy. The name would not do, as the
    // listed copy has the same one.
    for (const auto& row : search().getImpulseList().getRows())
        ASSERT_NE(row.getProperty(FilepathId).toString(), hiddenVariant.getFullPathName());
    chooseFolder(mesa);
    ASSERT_TRUE(shows({"V30 Mix 57.wav", "V30 Room.wav"}));
    auto& library = view->getLibrary().getLibrary();
    ASSERT_TRUE(runMessageLoopUntil([&] { return library.getTree().getNumRowsInTree() > 1; }));
    const auto selectedBefore = app().selectedListIR().get();

    // Dropped when the user goes elsewhere before the list came.
    search().revealInLibrary(marshall, hashOf(hiddenVariant));
    ASSERT_TRUE(search().hasPendingReveal());
    chooseFolder(orange);
    // Checked without running the message loop: choosing the other folder must drop the reveal at
    // once.
    EXPECT_FALSE(search().hasPendingReveal());
    ASSERT_TRUE(shows({"PPC212 V30.wav"}));

    // Dropped once the folder's own list has come without it; the selection stays.
    search().revealInLibrary(marshall, hashOf(hiddenVariant));
    // The tree item changes within the call, while the displayed directory follows later and is
    // waited for below.
    EXPECT_EQ(app().librarySelectedItem().get(), "fs-" + marshall.getFullPathName());
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return app().displayedDirectory().get() == marshall && !search().hasPendingReveal(); }));
    EXPECT_TRUE(shows({"Greenback 57.wav", "Greenback Room.wav"}));
    // The hidden copy never became the selected IR, so the value recorded before both reveals is
    // still there.
    EXPECT_EQ(app().selectedListIR().get(), selectedBefore);
}
} // namespace SearchPanelLibraryTestsFile
