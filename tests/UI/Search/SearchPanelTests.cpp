#include "IR/ContentHash.h"
#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "Support/EmptySlots.h"
#include "Support/IrFiles.h"
#include "Support/SyntheticMouse.h"
#include "Support/TestSupport.h"
#include "UI/Search/Search.h"
#include "UI/Search/SearchText.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace SearchPanelTestsFile
{
// The search panel on its own, fed with list snapshots made here: what it sends the library, when its
// spinner shows, how it auditions and how it reveals an IR.
namespace
{
using VARO::Test::runMessageLoopUntil;
using namespace IRPropertyIds;

// Far above anything the processor's own library publishes in a test, so these lists are newer.
constexpr uint64_t firstGeneration = 1000000;

class SearchPanelTest : public ::testing::Test,
                        private ImpulseState::AudioListener,
                        private juce::ValueTree::Listener
{
protected:
    SearchPanelTest()
    {
        folder.createDirectory();
        for (const auto* name : {"Cab A.wav", "Cab B.wav", "Cab C.wav"})
            files.push_back(VARO::Test::writeIr(folder.getChildFile(name)));
        panel = std::make_unique<Search>(app);
        panel->setSize(853, 449);
        panel->sendCommand = [this](BackendCommand command)
        {
            sent.push_back(std::move(command));
        };
        panel->onRevealLibraryItem = [this](const juce::String& name)
        {
            revealedItems.add(name);
        };
        panel->onFlashLibraryItem = [this]
        {
            ++flashes;
        };
        auditionInfo = app.getAuditionSlot().getInfo();
        auditionInfo.addListener(this);
        app.getAuditionSlot().addAudioListener(this);
    }

    ~SearchPanelTest() override
    {
        app.getAuditionSlot().removeAudioListener(this);
        auditionInfo.removeListener(this);
        panel.reset();
    }

    // A complete list of the given files, newer than any before.
    void publish(const std::vector<juce::File>& listed, bool scanning = false)
    {
        auto snapshot = std::make_shared<IRListSnapshot>();
        for (const auto& file : listed)
        {
            IREntry entry;
            entry.name = file.getFileName();
            entry.path = file.getFullPathName();
            entry.pathHash = ContentHash::hashPath(entry.path);
            entry.parentDir = file.getParentDirectory().getFullPathName();
            snapshot->entries.push_back(entry);
        }
        snapshot->listedCount = static_cast<int>(listed.size());
        snapshot->scanning = scanning;
        snapshot->generation = ++generation;
        // It answers every list request the panel has sent.
        for (const auto& request : sentOf<ListRequestCmd>())
            snapshot->request = std::max(snapshot->request, request.request);
        ASSERT_TRUE(app.getImpulseListViewModel().applySnapshot(snapshot));
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    }

    juce::String hashOf(const juce::File& file) const
    {
        return ContentHash::hashPath(file.getFullPathName());
    }

    template <typename Command> std::vector<Command> sentOf() const
    {
        std::vector<Command> found;
        for (const auto& command : sent)
            if (const auto* c = std::get_if<Command>(&command))
                found.push_back(*c);
        return found;
    }

    // Loads into the audition slot, counted: a changed digest or the same file's audio replaced.
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property) override
    {
        if (property == ImpulseState::FilepathHashId)
            ++auditionLoads;
    }
    void slotAudioReplaced(ImpulseState&) override { ++auditionLoads; }

    void setAudition(bool on) { app.getRuntime().setProperty(ApplicationState::AuditionId, on, nullptr); }

    VARO::Test::EmptySlotsProcessor processor;
    ApplicationState& app = processor.getApplicationState();
    VARO::Test::TemporaryFolder folders;
    const juce::File folder = folders.getChildFile("Cabinets");
    std::vector<juce::File> files;
    std::unique_ptr<Search> panel;
    std::vector<BackendCommand> sent;
    juce::StringArray revealedItems;
    int flashes = 0;
    int auditionLoads = 0;
    juce::ValueTree auditionInfo;
    uint64_t generation = firstGeneration;
};
} // namespace

TEST_F(SearchPanelTest, SpinnerWaitsForANewerListAndGivesUpAfterItsTimeOut)
{
    publish(files);
    ASSERT_EQ(panel->getImpulseList().getRows().size(), 3);
    EXPECT_FALSE(panel->getSpinner().isVisible());
    EXPECT_FALSE(panel->noIRsImage->isVisible());

    // A search asked for: the spinner shows until a newer list, not a re-marked old one.
    panel->enterSearchMode();
    panel->getSearchEditor().setText("cab", juce::sendNotification);
    ASSERT_TRUE(runMessageLoopUntil([&] { return panel->isAwaitingList(); }));
    EXPECT_TRUE(panel->getSpinner().isVisible());
    app.getImpulseListViewModel().refreshLoadedSlots(); // a slot changed: the same list re-marked
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_TRUE(panel->getSpinner().isVisible()) << "a re-marked list is not the answer";
    publish({files[0]});
    EXPECT_FALSE(panel->getSpinner().isVisible());
    EXPECT_FALSE(panel->isAwaitingList());

    // A request nobody answers (here no library takes the panel's commands): the spinner gives up.
    panel->setListTimeoutMs(50);
    panel->getSearchEditor().setText("cab a", juce::sendNotification);
    ASSERT_TRUE(runMessageLoopUntil([&] { return panel->isAwaitingList(); }));
    ASSERT_TRUE(runMessageLoopUntil([&] { return !panel->getSpinner().isVisible(); }));
    EXPECT_FALSE(panel->isAwaitingList());
    EXPECT_FALSE(panel->noIRsImage->isVisible()) << "the list shown still has a row";

    // Empty lists: the picture saying so, or the spinner while the folder is still scanned.
    publish({});
    EXPECT_TRUE(panel->emptyListBackground->isVisible());
    EXPECT_TRUE(panel->noIRsImage->isVisible());
    EXPECT_FALSE(panel->getSpinner().isVisible());
    publish({}, true);
    EXPECT_TRUE(panel->emptyListBackground->isVisible());
    EXPECT_FALSE(panel->noIRsImage->isVisible());
    EXPECT_TRUE(panel->getSpinner().isVisible());
}

TEST_F(SearchPanelTest, SearchModeSendsItsCommandsInOrderAndCapsTheText)
{
    publish(files);
    app.librarySelectedItem().setValue("fsr-" + folder.getFullPathName());
    sent.clear();
    panel->enterSearchMode();
    EXPECT_TRUE(panel->thisFolderButton->getToggleState());
    EXPECT_FALSE(panel->allIRsButton->getToggleState());
    ASSERT_EQ(sentOf<SetSearchScopeCmd>().size(), 1u);
    EXPECT_EQ(sentOf<SetSearchScopeCmd>()[0].scope, SearchScope::currentFolder);

    // Typed key by key: each keystroke is sent.
    for (const auto c : juce::String("v30"))
    {
        panel->getSearchEditor().keyPressed(juce::KeyPress(0, {}, c));
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    }
    ASSERT_EQ(sentOf<SetSearchTermCmd>().size(), 3u);
    EXPECT_EQ(sentOf<SetSearchTermCmd>()[0].term, "v");
    EXPECT_EQ(sentOf<SetSearchTermCmd>().back().term, "v30");
    EXPECT_TRUE(sentOf<SetSearchTermCmd>().back().includePaths);

    // Pasted or restored text reaches the library capped.
    juce::String longText;
    for (int i = 0; i < 100; ++i)
        longText << "\"x\" OR ";
    panel->getSearchEditor().insertTextAtCaret(longText);
    ASSERT_TRUE(runMessageLoopUntil([&] { return sentOf<SetSearchTermCmd>().back().term != "v30"; }));
    EXPECT_EQ(panel->getSearchEditor().getText().length(), SearchText::maxLength);
    app.getRuntime().setProperty(ApplicationState::SearchId, longText + longText, nullptr);
    EXPECT_EQ(sentOf<SetSearchTermCmd>().back().term.length(), SearchText::maxLength);

    // Leaving with a term: search off, the empty term, the folder scope, in that order.
    sent.clear();
    panel->exitSearchMode();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<SetSearchActiveCmd>(sent[0]));
    ASSERT_TRUE(std::holds_alternative<SetSearchTermCmd>(sent[1]));
    EXPECT_TRUE(std::get<SetSearchTermCmd>(sent[1]).term.isEmpty());
    ASSERT_TRUE(std::holds_alternative<SetSearchScopeCmd>(sent[2]));
    EXPECT_EQ(std::get<SetSearchScopeCmd>(sent[2]).scope, SearchScope::currentFolder);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<ListRequestCmd>(sent[3])) << "the list asked for after all three";

    // A press in the header in search mode leaves it; at y 40 it belongs to the table.
    panel->enterSearchMode();
    panel->mouseDown(VARO::Test::eventOn(*panel, {600.0f, 40.0f}));
    EXPECT_TRUE(panel->isSearchMode());
    panel->mouseDown(VARO::Test::eventOn(*panel, {600.0f, 39.0f}));
    EXPECT_FALSE(panel->isSearchMode());

    // Without a folder the search covers all IRs and the folder scope cannot be chosen.
    app.librarySelectedItem().setValue({});
    panel->enterSearchMode();
    EXPECT_TRUE(panel->allIRsButton->getToggleState());
    EXPECT_FALSE(panel->thisFolderButton->isEnabled());
    EXPECT_TRUE(static_cast<bool>(app.getRuntime()[ApplicationState::FolderContextSuspendedId]));
}

TEST_F(SearchPanelTest, FolderPathsCompareAsTheFileSystemDoes)
{
    publish(files);
    sent.clear();
    const auto upper = folders.getChildFile("Cabs"), lower = folders.getChildFile("cabs");
    app.setDisplayedDirectory(upper);
    app.setDisplayedDirectory(lower);
    app.setDisplayedDirectory(lower);
    const auto paths = sentOf<SetViewPathCmd>();
    ASSERT_EQ(paths.size(), 2u) << "two folders on Linux, the same one sent once";
    EXPECT_EQ(paths[0].path, upper.getFullPathName());
    EXPECT_EQ(paths[1].path, lower.getFullPathName());

    // A reveal into the folder of another case is no reveal in the folder in view.
    panel->revealInLibrary(upper, hashOf(files[0]));
    EXPECT_EQ(revealedItems, juce::StringArray("fs-" + upper.getFullPathName()));
    EXPECT_TRUE(panel->hasPendingReveal());
}

TEST_F(SearchPanelTest, RevealSelectsAtOnceInTheFolderInViewAndOtherwiseWaits)
{
    app.setDisplayedDirectory(folder);
    publish(files);

    // The folder in view, nothing to change: selected, recorded and flashed at once.
    panel->revealInLibrary(folder, hashOf(files[2]));
    EXPECT_EQ(panel->getImpulseList().getTable().getSelectedRow(), 2);
    EXPECT_EQ(app.selectedListIR().get(), hashOf(files[2]));
    EXPECT_EQ(flashes, 1);
    EXPECT_TRUE(revealedItems.isEmpty());
    EXPECT_FALSE(panel->hasPendingReveal());

    // From search mode: the next list finishes it; the tree is not asked (same folder).
    panel->enterSearchMode();
    panel->revealInLibrary(folder, hashOf(files[1]));
    EXPECT_FALSE(panel->isSearchMode());
    EXPECT_TRUE(panel->hasPendingReveal());
    EXPECT_TRUE(revealedItems.isEmpty());
    publish(files);
    ASSERT_TRUE(runMessageLoopUntil([&] { return !panel->hasPendingReveal(); }));
    EXPECT_EQ(app.selectedListIR().get(), hashOf(files[1]));

    // A root gets the root prefix; a folder below it the plain one.
    app.addLibraryRootDir(folders.get());
    panel->revealInLibrary(folders.get(), "digest");
    panel->revealInLibrary(folder, "digest"); // (the folder in view: nothing asked)
    panel->revealInLibrary(folder.getChildFile("Mesa"), "digest");
    juce::StringArray expected;
    expected.add("fsr-" + folders.get().getFullPathName());
    expected.add("fs-" + folder.getChildFile("Mesa").getFullPathName());
    EXPECT_EQ(revealedItems, expected);
}

TEST_F(SearchPanelTest, APendingRevealEndsOnNavigationOrWithAListOfItsFolderThatLacksIt)
{
    const auto other = folders.getChildFile("Other");
    app.setDisplayedDirectory(other);
    publish({});
    const auto hidden = folder.getChildFile("Hidden copy.wav");

    struct Case
    {
        const char* navigation;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"another folder chosen",
         [&]
         {
             app.setDisplayedDirectory(folders.getChildFile("Third"));
         }},
        {"the recently used view",
         [&]
         {
             app.setLibraryViewMode(1);
         }},
        {"the favourites filter",
         [&]
         {
             app.getRuntime().setProperty(ApplicationState::FilterFavouritesId, true, nullptr);
         }},
        {"a search started",
         [&]
         {
             panel->enterSearchMode();
         }},
        {"a row chosen",
         [&]
         {
             panel->getImpulseList().getTable().selectRow(0);
         }},
    };
    for (const auto& c : cases)
    {
        app.setLibraryViewMode(0);
        app.getRuntime().setProperty(ApplicationState::FilterFavouritesId, false, nullptr);
        panel->exitSearchMode();
        app.setDisplayedDirectory(other);
        publish({files[0]});
        panel->revealInLibrary(folder, hashOf(hidden));
        ASSERT_TRUE(panel->hasPendingReveal()) << c.navigation;
        c.act();
        EXPECT_FALSE(panel->hasPendingReveal()) << c.navigation;
    }

    // The target folder's own list without the IR ends it; the selection stays as it was.
    app.setLibraryViewMode(0);
    panel->exitSearchMode();
    app.getRuntime().setProperty(ApplicationState::FilterFavouritesId, false, nullptr);
    app.setDisplayedDirectory(other);
    publish({});
    app.selectedListIR().setValue("kept");
    panel->revealInLibrary(folder, hashOf(hidden));
    app.setDisplayedDirectory(folder); // as the tree does when it selects the folder
    ASSERT_TRUE(panel->hasPendingReveal());
    publish({files[0]});
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_FALSE(panel->hasPendingReveal());
    EXPECT_EQ(app.selectedListIR().get(), "kept");
}

TEST_F(SearchPanelTest, AuditionLoadsTheChosenRowOnceAndClearsWhenOff)
{
    app.setDisplayedDirectory(folder);
    publish(files);

    struct Case
    {
        const char* name;
        juce::String selectedListIR; // before audition goes on
        int selectedRow;             // -1: none
        bool slotHoldsIr;
        int expectedLoads;
        int expectedRow;
    };
    const Case cases[] = {
        {"nothing chosen: the first row", {}, -1, false, 1, 0},
        {"the recorded row", hashOf(files[2]), -1, false, 1, 2},
        {"the selected row", {}, 1, false, 1, 1},
        {"the slot already holds an IR", {}, 1, true, 0, 1},
    };
    for (const auto& c : cases)
    {
        panel->getImpulseList().getTable().setSelectedRows({}, juce::dontSendNotification);
        app.getRuntime().setProperty(ApplicationState::SelectedListIRId, c.selectedListIR, nullptr);
        if (c.selectedRow >= 0)
            panel->getImpulseList().selectRowByIndex(c.selectedRow);
        if (c.slotHoldsIr)
            ASSERT_EQ(app.loadAudition(VARO::Test::irEntryFor(files[0])), "");
        auditionLoads = 0;

        setAudition(true);
        EXPECT_EQ(auditionLoads, c.expectedLoads) << c.name;
        EXPECT_EQ(panel->getImpulseList().getTable().getSelectedRow(), c.expectedRow) << c.name;
        EXPECT_TRUE(panel->getImpulseList().isAuditionMode());
        if (!c.slotHoldsIr)
        {
            EXPECT_EQ(app.getAuditionSlot().getInfo()[ImpulseState::FilepathHashId].toString(),
                      hashOf(files[static_cast<size_t>(c.expectedRow)]))
                << c.name;
            EXPECT_EQ(app.selectedListIR().get(),
                      c.selectedListIR.isNotEmpty()
                          ? c.selectedListIR
                          : (c.selectedRow >= 0 ? juce::String() : hashOf(files[0])))
                << c.name;
        }

        // A row chosen while auditioning is heard; a double-click loads nothing into the slots.
        auditionLoads = 0;
        panel->getImpulseList().getTable().selectRow(1);
        EXPECT_EQ(auditionLoads, c.expectedRow == 1 ? 0 : 1) << c.name;
        panel->getImpulseList().onRowDoubleClicked(panel->getImpulseList().getRow(2));
        EXPECT_FALSE(app.getSlot(0).hasIr());

        setAudition(false);
        EXPECT_FALSE(app.getAuditionSlot().hasIr()) << c.name;
        EXPECT_FALSE(panel->getImpulseList().isAuditionMode());
    }
}

TEST_F(SearchPanelTest, ViewModesFiltersAndTheSortArrow)
{
    app.setDisplayedDirectory(folder);
    publish(files);
    sent.clear();
    panel->favHeaderButton->triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return !sentOf<SetFilterCmd>().empty(); }));
    EXPECT_EQ(sentOf<SetFilterCmd>().back().filter, 1);

    // The recently used view: the filter is saved and cleared, then the list of recent IRs by name.
    sent.clear();
    panel->getImpulseList().toggleNameSort(); // descending
    panel->recentHeaderButton->triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return sentOf<SetSortOrderCmd>().size() >= 1; }));
    const auto filters = sentOf<SetFilterCmd>();
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].filter, 0);
    EXPECT_EQ(filters[1].filter, 2);
    EXPECT_EQ(sentOf<SetSortOrderCmd>().back().column, 0);
    EXPECT_EQ(sentOf<SetSortOrderCmd>().back().direction, 0);
    EXPECT_TRUE(panel->isNameSortAscending());
    EXPECT_TRUE(panel->recentCloseButton->isVisible());
    EXPECT_FALSE(panel->searchToggleButton->isVisible());
    EXPECT_FALSE(panel->favHeaderButton->isEnabled());
    EXPECT_TRUE(static_cast<bool>(app.getRuntime()[ApplicationState::FolderContextSuspendedId]));

    sent.clear();
    panel->recentCloseButton->triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return !sentOf<SetFilterCmd>().empty(); }));
    EXPECT_EQ(sentOf<SetFilterCmd>().back().filter, 1) << "the favourites filter comes back";
    EXPECT_TRUE(panel->favHeaderButton->getToggleState());
    EXPECT_TRUE(panel->searchToggleButton->isVisible());

    // A change of the path setting sends the term again only while there is one.
    sent.clear();
    app.getSettings().setProperty(ApplicationState::IncludePathsInSearchId, false, nullptr);
    EXPECT_TRUE(sentOf<SetSearchTermCmd>().empty());
    panel->enterSearchMode();
    panel->getSearchEditor().setText("cab", juce::sendNotification);
    ASSERT_TRUE(runMessageLoopUntil([&] { return !sentOf<SetSearchTermCmd>().empty(); }));
    EXPECT_FALSE(sentOf<SetSearchTermCmd>().back().includePaths);
    app.getSettings().setProperty(ApplicationState::IncludePathsInSearchId, true, nullptr);
    EXPECT_TRUE(sentOf<SetSearchTermCmd>().back().includePaths);
    EXPECT_EQ(sentOf<SetSearchTermCmd>().back().term, "cab");
}
} // namespace SearchPanelTestsFile
