/*
 * Runs the IR list panel: clicks and state changes become backend commands, and a numbered list
 * request sent after them tells which snapshot answers them. Snapshots from the view model are
 * applied in a posted message, which rebuilds the rows, finds the selected IR again by its path
 * hash and, once the awaited number is reached, lets the spinner stop. Search mode, the favourites
 * filter and the recently used view share this road and also decide whether the folder context
 * counts as suspended. Showing an IR in its folder may need several of these steps, so its hash
 * and folder stay pending until a fitting list has been judged. Commands therefore have to be sent
 * before the request that is meant to cover them.
 */
#include "UI/Search/Search.h"

#include "IR/ContentHash.h"
#include "Library/FileBrowserService.h"
#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "UI/Pentagram/PentagramHolder.h"
#include "UI/Search/ListRows.h"
#include "UI/Search/SearchText.h"

namespace
{
const juce::Colour headerTextColour(0xFFDFEAFFu);
const juce::Colour headerDimTextColour(0xFFA6B7D7u);
const juce::String thisFolderScope("thisFolder");
const juce::String allIRsScope("allIRs");
// The two prefixes of the item ids handed to onRevealLibraryItem: this one for library roots and
// the demo pack folder, the next for other folders.
const juce::String rootItemPrefix("fsr-");
const juce::String itemPrefix("fs-");

// Folder paths compare as the file system does: case-sensitively on Linux.
bool sameFolderPath(const juce::String& a, const juce::String& b)
{
    return juce::File::areFileNamesCaseSensitive() ? a == b : a.equalsIgnoreCase(b);
}

// Appending the slash keeps siblings with a common beginning apart: "/irs/cab2/a.wav" does not lie
// in "/irs/cab", because the prefix compared is "/irs/cab/". Files in deeper subfolders do count
// as inside.
bool liesInFolder(const juce::String& path, const juce::String& folder)
{
    const auto prefix = folder.endsWith("/") ? folder : folder + "/";
    return juce::File::areFileNamesCaseSensitive() ? path.startsWith(prefix)
                                                   : path.startsWithIgnoreCase(prefix);
}

// Stores the key of a tooltip text as a component property. Null is accepted, which lets the
// constructor pass pointers to panel art without testing them first.
void setTooltipEntry(juce::Component* component, const char* entry)
{
    if (component != nullptr)
        component->getProperties().set("Tooltip", entry);
}
} // namespace

// Controls and callbacks are set up first; the runtime state is replayed to the backend at the
// end. A panel made while a search, a filter or audition mode is on thus takes that state up again
// instead of starting blank.
Search::Search(ApplicationState& state)
    : ImagePanel("background_IR_List_panel.png")
    , appState(state)
    , displayedDirectory(state.displayedDirectory())
    , librarySelectedItem(state.librarySelectedItem())
    , searchText(state.getRuntime(), ApplicationState::SearchId, nullptr, juce::String())
    , libraryViewMode(state.getRuntime(), ApplicationState::LibraryViewModeId, nullptr, 0)
    , filterFavourites(state.getRuntime(), ApplicationState::FilterFavouritesId, nullptr, false)
    , audition(state.getRuntime(), ApplicationState::AuditionId, &state.getUndoManager(), false)
    , includePathsInSearch(state.getSettings(), ApplicationState::IncludePathsInSearchId, nullptr, true)
    , searchActive(state.getRuntime(), ApplicationState::SearchActiveId, nullptr, false)
    , searchScope(state.searchScope())
    , folderContextSuspended(state.getRuntime(), ApplicationState::FolderContextSuspendedId, nullptr, false)
    , selectedListIR(state.selectedListIR())
    , displayedInfo(state.displayedIrInfo())
    , impulseList(
          state.getFileBrowserService(), state.selectedImpulse(),
          ValueWrapper<bool>(state.getSettings(), ApplicationState::IncludePathsInSearchId, nullptr, true))
{
    setName("Search");
    // Within this class commands reach the backend queue through send and this function; request
    // numbers are the one thing fetched from the backend directly. It has to be set before the
    // first send further down.
    sendCommand = [this](BackendCommand command)
    {
        appState.getFileBrowserService().getBackend().enqueueCommand(std::move(command));
    };
    listGiveUp.action = [this]
    {
        listGivenUp();
    };

    // The audition switch of the header writes RUNTIME "Audition"; this hidden button mirrors it.
    auditionButton.setWantsKeyboardFocus(false);
    // The button flips its own state before onClick runs, so the handler can write the new state
    // straight to the wrapper. applyAudition sets it back without notification, which keeps the
    // two from calling each other in a loop.
    auditionButton.setClickingTogglesState(true);
    auditionButton.setToggleState(audition.get(), juce::dontSendNotification);
    setTooltipEntry(&auditionButton, "searchAuditionButton");
    auditionButton.onClick = [this]
    {
        audition.setValue(auditionButton.getToggleState());
    };
    addChildComponent(auditionButton);

    // Header controls.
    using VARO::PanelArt::button;
    // These pointers are tested for null wherever the class uses them, so a null control is
    // skipped and the rest of the panel goes on. New code has to keep that test.
    recentHeaderButton = button("RecentFilterButton", "Button_recently_used");
    favHeaderButton = button("FavHeaderButton", "Button_favorite_title");
    searchToggleButton = button("SearchToggleButton", "Button_search");
    recentCloseButton = button("RecentCloseButton", "Button_clear");
    allIRsButton = button("AllIRsButton", "button_search_all_IRs", "=");
    thisFolderButton = button("ThisFolderButton", "button_this_folder", "=");
    searchIconButton = button("SearchButton", "Button_search");
    clearButton = button("ClearButton", "Button_clear");
    infoHeaderImage = VARO::PanelArt::svg("Button_info_title=default.svg");
    searchFieldBackground = VARO::PanelArt::svg("search_bg.svg");
    emptyListBackground = VARO::PanelArt::svg("Background_Blank_IR_List.svg");
    noIRsImage = VARO::PanelArt::svg("No_IRs_found_icon.svg");
    sortIcon = VARO::PanelArt::svg("Button_sort_off.svg");
    sortIconHover = VARO::PanelArt::svg("Button_sort_hover.svg");

    const std::pair<Halcyra::SVGComponents::ButtonComponent*, const char*> tooltips[] = {
        {recentHeaderButton.get(), "searchRecentFilter"},
        {favHeaderButton.get(), "searchFavFilter"},
        {searchToggleButton.get(), "searchToggle"},
        {recentCloseButton.get(), "recentCloseButton"},
        {allIRsButton.get(), "searchAllIRs"},
        {thisFolderButton.get(), "searchThisFolder"},
        {searchIconButton.get(), "searchIcon"},
        {clearButton.get(), "searchClear"}};
    for (const auto& [control, entry] : tooltips)
        if (control != nullptr)
        {
            // Toggle states are set from code alone. If a click flipped them, the button would
            // already be on when its handler ran, and allIRsClicked and thisFolderClicked would
            // take the first click for a repeat and return.
            control->setClickingTogglesState(false);
            control->setMouseCursor(juce::MouseCursor::PointingHandCursor);
            setTooltipEntry(control, entry);
        }
    setTooltipEntry(infoHeaderImage.get(), "irInfoButton");
    setTooltipEntry(&searchEditor, "searchEditor");

    searchEditor.setName("SearchEditor");
    searchEditor.setMultiLine(false);
    searchEditor.setReturnKeyStartsNewLine(false);
    // This limits typing. Text that comes through the shared state goes through SearchText::cap
    // before it is sent or shown, so both ways end at the same length.
    searchEditor.setInputRestrictions(SearchText::maxLength);
    searchEditor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    searchEditor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    searchEditor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    searchEditor.setColour(juce::TextEditor::textColourId, juce::Colour(0xFFA6B7D7u));
    searchEditor.setColour(juce::CaretComponent::caretColourId, juce::Colour(0xFFA6B7D7u));
    searchEditor.setFont(VARO::PanelArt::font(15.0f));
    searchEditor.setJustification(juce::Justification::centredLeft);
    searchEditor.setBorder({});
    searchEditor.setIndents(0, 0);
    searchEditor.setTextToShowWhenEmpty("Search...", juce::Colour(0xFF55608Eu));

    // The table: the panel's own header row takes the place of the table's.
    addAndMakeVisible(impulseList);
    // Changing the header height leaves the bounds of impulseList as they were, so JUCE would not
    // lay it out again; hence the resized call by hand.
    impulseList.getTable().setHeaderHeight(0);
    impulseList.resized();

    // Overlays in front of the table.
    if (emptyListBackground != nullptr)
    {
        // Clicks fall through the overlays to the table behind them.
        emptyListBackground->setInterceptsMouseClicks(false, false);
        addChildComponent(*emptyListBackground);
    }
    if (noIRsImage != nullptr)
    {
        noIRsImage->setInterceptsMouseClicks(false, false);
        addChildComponent(*noIRsImage);
    }
    listSpinner.initFrames(LoadingSpinner::FrameSet::list);
    listSpinner.setFramesPerSecond(12.0f);
    addChildComponent(listSpinner);

    for (auto* control : {recentHeaderButton.get(), favHeaderButton.get(), searchToggleButton.get()})
        if (control != nullptr)
            addAndMakeVisible(*control);
    if (infoHeaderImage != nullptr)
    {
        infoHeaderImage->setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*infoHeaderImage);
    }
    // Added hidden: updateNameColumnVisibility decides later which of these controls belong to the
    // current header state.
    for (auto* control : {recentCloseButton.get(), allIRsButton.get(), thisFolderButton.get()})
        if (control != nullptr)
            addChildComponent(*control);
    if (searchFieldBackground != nullptr)
    {
        searchFieldBackground->setInterceptsMouseClicks(false, false);
        addChildComponent(*searchFieldBackground);
    }
    for (auto* control : {searchIconButton.get(), clearButton.get()})
        if (control != nullptr)
            addChildComponent(*control);
    addChildComponent(searchEditor);
    for (auto* icon : {sortIcon.get(), sortIconHover.get()})
        if (icon != nullptr)
        {
            // The icons let the mouse through, so that mouseMove and mouseDown of the panel handle
            // the whole name header as one area.
            icon->setInterceptsMouseClicks(false, false);
            addChildComponent(*icon);
        }

    // Row actions.
    impulseList.onRowSelected = [this](juce::ValueTree row)
    {
        cancelPendingReveal(); // the user chose another row
        // The path hash is kept and not the row index, because a new list replaces the rows and
        // the same IR may then stand elsewhere or be missing. restoreSelectedListIR looks it up
        // again.
        selectedListIR.setValue(row.getProperty(IRPropertyIds::FilepathHashId).toString(), nullptr);
        if (audition.get())
            auditionRow(row);
    };
    impulseList.onRowDoubleClicked = [this](juce::ValueTree row)
    {
        // With audition on, the single click has already loaded the row into the audition slot, so
        // the double click does nothing more.
        if (audition.get() || !row.isValid())
            return;
        // A juce::ValueTree is a shared reference. Without the copy, later changes to the loaded
        // entry would show up in the row of the list too.
        appState.loadImpulseEntry(row.createCopy(), -1);
        blinkSelectedSlot();
    };
    impulseList.onInfoClicked = [this](juce::ValueTree row)
    {
        // A row with a file path is passed on as that path, another valid row as its XML, and an
        // invalid one as an empty text.
        if (row.hasProperty(IRPropertyIds::FilepathId))
        {
            displayedInfo.setValue(row.getProperty(IRPropertyIds::FilepathId).toString(), nullptr);
            return;
        }
        juce::String text;
        if (row.isValid())
            if (auto xml = row.createXml())
                text = xml->toString();
        displayedInfo.setValue(text, nullptr);
    };
    impulseList.onShowInLibrary = [this](juce::File folder, juce::String pathHash)
    {
        revealInLibrary(folder, pathHash);
    };
    impulseList.onScrolled = [this]
    {
        // Scrolling changes the answer of isIrVisibleInList, so the listener is told just as after
        // a new list.
        if (onListUpdated)
            onListUpdated();
    };

    // Header actions.
    if (searchToggleButton != nullptr)
        searchToggleButton->onClick = [this]
        {
            enterSearchMode();
        };
    if (searchIconButton != nullptr)
        searchIconButton->onClick = [this]
        {
            exitSearchMode();
        };
    searchEditor.onEscapeKey = [this]
    {
        exitSearchMode();
    };
    searchEditor.onTextChange = [this]
    {
        searchText.setValue(searchEditor.getText(), nullptr);
    };
    if (clearButton != nullptr)
        clearButton->onClick = [this]
        {
            // The button works in two stages: with text in the field it empties it and stays in
            // search mode, and with an empty field it leaves search mode.
            if (searchEditor.isEmpty())
            {
                exitSearchMode();
                return;
            }
            searchEditor.clear();
            // The term sent to the backend is read from searchText, so the wrapper has to be
            // emptied along with the editor.
            searchText.setValue({}, nullptr);
            searchEditor.grabKeyboardFocus();
        };
    if (allIRsButton != nullptr)
        allIRsButton->onClick = [this]
        {
            allIRsClicked();
        };
    if (thisFolderButton != nullptr)
        thisFolderButton->onClick = [this]
        {
            thisFolderClicked();
        };
    if (recentHeaderButton != nullptr)
        recentHeaderButton->onClick = [this]
        {
            appState.setLibraryViewMode(libraryViewMode.get() == 1 ? 0 : 1);
        };
    if (recentCloseButton != nullptr)
        recentCloseButton->onClick = [this]
        {
            appState.setLibraryViewMode(0);
        };
    if (favHeaderButton != nullptr)
        favHeaderButton->onClick = [this]
        {
            filterFavourites.setValue(!filterFavourites.get(), nullptr);
        };

    // The text, view mode, favourites and audition controls just write state; the work is done in
    // the handlers below. A change made elsewhere, such as revealInLibrary switching favourites
    // off, therefore takes the same path as a click.
    searchText.onChange = [this]
    {
        searchTextChanged();
    };
    includePathsInSearch.onChange = [this]
    {
        // Without a term the option has no effect on the list, so no request is made and no
        // spinner appears.
        if (searchText.get().isEmpty())
            return;
        send(SetSearchTermCmd{SearchText::cap(searchText.get()), includePathsInSearch.get()});
        awaitList();
    };
    librarySelectedItem.onChange = [this]
    {
        librarySelectionChanged();
    };
    displayedDirectory.onChange = [this]
    {
        displayedDirectoryChanged();
    };
    libraryViewMode.onChange = [this]
    {
        viewModeChanged();
    };
    filterFavourites.onChange = [this]
    {
        favouritesChanged();
    };
    audition.onChange = [this]
    {
        applyAudition();
    };
    appState.onRevealFileInLibrary = [this](const juce::File& file)
    {
        showFileInLibrary(file);
    };
    appState.getImpulseListViewModel().onSnapshotChanged = [weak = juce::WeakReference<Search>(this)]
    {
        auto* search = weak.get();
        // Snapshots that arrive before the posted message runs are merged: three in a row post one
        // message, which then reads the newest from the view model. The weak reference covers a
        // panel destroyed in between.
        if (search == nullptr || search->applyPosted)
            return;
        search->applyPosted = true;
        juce::MessageManager::callAsync(
            [weak]
            {
                if (auto* panel = weak.get())
                    panel->applyListSnapshot();
            });
    };

    // The first list.
    const auto& held = appState.getImpulseListViewModel().snapshot;
    // A held list that is still being scanned is not shown here; the panel waits for a fresh one
    // at the end of the constructor. With no snapshot at all the list starts out empty.
    const bool heldScanning = held != nullptr && held->scanning;
    // Recorded before the command is sent, so that displayedDirectoryChanged recognises the same
    // folder and does not ask for it again.
    lastViewPath = displayedDirectory.get().getFullPathName();
    if (!heldScanning)
    {
        updateImpulseListFromViewModel();
        restoreSelectedListIR();
    }
    send(SetViewPathCmd{lastViewPath});

    // Audition, filters and search mode as the runtime state left them.
    impulseList.setAuditionMode(audition.get());
    updateHeaderFilterStates();
    // Filter 1 stands for favourites and 0 for none; the recently used view (view mode 1) replaces
    // either with 2. With both favourites and that view on, 2 is sent.
    int filter = filterFavourites.get() ? 1 : 0;
    if (libraryViewMode.get() == 1)
    {
        folderContextSuspended.setValue(true, nullptr);
        filter = 2;
    }
    send(SetFilterCmd{filter});
    updateNameColumnVisibility();
    if (searchActive.get())
    {
        enterSearchMode();
        // enterSearchMode has just chosen scope and buttons by whether a folder is selected. The
        // stored scope is applied after it on purpose, since the later command and toggle states
        // are the ones that count.
        const bool allIRs = searchScope.get() == allIRsScope;
        if (allIRsButton != nullptr)
            allIRsButton->setToggleState(allIRs, juce::dontSendNotification);
        if (thisFolderButton != nullptr)
        {
            thisFolderButton->setToggleState(!allIRs, juce::dontSendNotification);
            thisFolderButton->setEnabled(hasLibraryFolder());
        }
        send(SetSearchScopeCmd{allIRs ? SearchScope::allIRs : SearchScope::currentFolder});
        if (searchText.get().isNotEmpty())
        {
            // The editor is filled without notification because the term is sent explicitly on the
            // next line.
            searchEditor.setText(SearchText::cap(searchText.get()), juce::dontSendNotification);
            send(SetSearchTermCmd{SearchText::cap(searchText.get()), includePathsInSearch.get()});
        }
    }
    // A folder still being scanned: the spinner shows until the first list answering all of these.
    if (heldScanning)
        awaitList();
}

// Cuts the callbacks and the time-out that lead back into this object. Those held by the
// application state and its view model matter most, as they are not members and would otherwise be
// left behind. Posted messages need no handling here, as they hold weak references.
Search::~Search()
{
    listGiveUp.stopTimer();
    appState.getImpulseListViewModel().onSnapshotChanged = nullptr;
    appState.onRevealFileInLibrary = nullptr;
    impulseList.onRowSelected = nullptr;
    impulseList.onShowInLibrary = nullptr;
    searchText.onChange = nullptr;
    libraryViewMode.onChange = nullptr;
    filterFavourites.onChange = nullptr;
    displayedDirectory.onChange = nullptr;
    audition.onChange = nullptr;
    includePathsInSearch.onChange = nullptr;
    librarySelectedItem.onChange = nullptr;
}

void Search::send(BackendCommand command)
{
    if (sendCommand)
        sendCommand(std::move(command));
}

// ---- The list road -------------------------------------------------------------------------------

void Search::awaitList()
{
    // While holding, the wish for a list is just noted. exitSearchMode uses this to make a single
    // request after the last of its commands.
    if (holdingListRequest)
    {
        listRequestHeld = true;
        return;
    }
    awaitingList = true;
    // The request is queued behind the commands the caller has already sent, so a list carrying
    // its number was built with them in effect. Callers must send first and call this afterwards.
    // A newer request raises the bar: after 7 and then 8 have been asked for, a list numbered 7 no
    // longer ends the wait.
    awaitedRequest = appState.getFileBrowserService().getBackend().newListRequest();
    send(ListRequestCmd{awaitedRequest});
    if (emptyListBackground != nullptr)
        emptyListBackground->setVisible(true);
    if (noIRsImage != nullptr)
        noIRsImage->setVisible(false);
    // A spinner already turning is left alone, so that quick typing does not restart its animation
    // with each letter.
    if (!listSpinner.isVisible() || !listSpinner.isRunning())
        listSpinner.start();
    // A further request starts the time-out over, so it is measured from the newest one.
    listGiveUp.startTimer(std::max(1, listTimeoutMs));
}

void Search::listGivenUp()
{
    // A tick that comes after the answer, or after the wait was already given up, changes nothing.
    if (!awaitingList)
        return;
    awaitingList = false;
    ++listsGivenUp;
    // Falls back to what the last applied list reported: with rows the overlays go, without rows
    // the "no IRs" picture appears, and a running scan keeps the spinner. A late answer is still
    // shown when it comes, since applying a list does not depend on awaitingList.
    updateEmptyState(lastListEmpty, lastListScanning);
}

void Search::applyListSnapshot()
{
    // Cleared first, so that a snapshot arriving from here on posts a new message instead of being
    // lost.
    applyPosted = false;
    updateImpulseListFromViewModel();
    // The table selects by row number, which may now point at another IR. It is cleared without
    // notification, as that would record or audition a row the user did not pick, and then found
    // again by hash.
    impulseList.getTable().setSelectedRows({}, juce::dontSendNotification);
    impulseList.updateSelectionBorder();
    restoreSelectedListIR();
}

void Search::updateImpulseListFromViewModel()
{
    const auto snapshot = appState.getImpulseListViewModel().snapshot;
    auto rows = snapshot != nullptr ? ListRows::makeRows(*snapshot) : juce::Array<juce::ValueTree>();

    // Name cells highlight the term of the list they show.
    if (const auto term = SearchText::cap(searchText.get()); term != shownSearchTerm)
    {
        shownSearchTerm = term;
        impulseList.setSearchTerm(term);
    }
    impulseList.setRows(std::move(rows));

    // Only a list built after the worker took the request answers it: not one published before and
    // delivered since, nor a list re-marked after a slot load.
    if (awaitingList && snapshot != nullptr && snapshot->request >= awaitedRequest)
    {
        // The spinner is not stopped here. The updateEmptyState posted below does that, and keeps
        // it turning when this list is still being scanned.
        awaitingList = false;
        listGiveUp.stopTimer();
    }

    const auto weak = juce::WeakReference<Search>(this);
    // Posted so that it runs after applyListSnapshot has restored the old selection; the revealed
    // row then wins. The hash travels by value, so a message whose reveal has since been cancelled
    // or replaced can be told apart.
    if (pendingRevealHash.isNotEmpty())
        juce::MessageManager::callAsync(
            [weak, hash = pendingRevealHash]
            {
                if (auto* panel = weak.get())
                    panel->runPendingReveal(hash);
            });
    // Both values describe this very list and are captured for the posted call, whatever the view
    // model holds by then.
    const bool empty = impulseList.getRows().isEmpty();
    const bool scanning = snapshot != nullptr && snapshot->scanning;
    juce::MessageManager::callAsync(
        [weak, empty, scanning]
        {
            if (auto* panel = weak.get())
                panel->updateEmptyState(empty, scanning);
        });
}

void Search::updateEmptyState(bool empty, bool scanning)
{
    lastListEmpty = empty;
    lastListScanning = scanning;
    // An empty list counts as a result only when nothing is pending. Empty while awaited shows
    // backdrop and spinner; empty and settled shows backdrop and "no IRs" picture; rows and
    // settled shows none of them.
    const bool busy = scanning || awaitingList;
    if (!busy)
        listSpinner.stop();
    else if (!listSpinner.isVisible())
        listSpinner.start();
    if (emptyListBackground != nullptr)
        emptyListBackground->setVisible(empty || busy);
    if (noIRsImage != nullptr)
        noIRsImage->setVisible(empty && !busy);
    // With audition on the button stays enabled even over an empty list, so that it can still be
    // switched off.
    auditionButton.setEnabled(!impulseList.getRows().isEmpty() || audition.get());
    if (onListUpdated)
        onListUpdated();
}

// Compares the property as text and gives the first match, or -1. A missing property reads as an
// empty string, so an empty value could match such a row; restoreSelectedListIR and
// revealIRInCurrentList rule that out beforehand.
int Search::findRow(const juce::Identifier& property, const juce::String& value) const
{
    const auto& rows = impulseList.getRows();
    for (int index = 0; index < rows.size(); ++index)
        if (rows.getReference(index).getProperty(property).toString() == value)
            return index;
    return -1;
}

void Search::restoreSelectedListIR()
{
    const auto hash = selectedListIR.get();
    if (hash.isEmpty())
        return;
    const auto row = findRow(IRPropertyIds::FilepathHashId, hash);
    // When the IR is not in this list the table shows no selection, but selectedListIR keeps the
    // hash, so the row is selected again once a later list contains it.
    if (row >= 0)
        impulseList.selectRowByIndex(row);
    else
        impulseList.getTable().setSelectedRows({}, juce::dontSendNotification);
    impulseList.updateSelectionBorder();
}

// ---- Search mode, scope and filters --------------------------------------------------------------

void Search::enterSearchMode()
{
    if (searchMode)
        return;
    // Starting a search is navigation by the user and ends a waiting reveal, unless the reveal
    // itself is changing the modes.
    if (!revealNavigating)
        cancelPendingReveal();
    // Set before the two layout calls below, since both read it to choose the header's controls.
    searchMode = true;
    searchActive.setValue(true, nullptr);
    send(SetSearchActiveCmd{true});
    updateNameColumnVisibility();
    resized();

    const bool hasFolder = hasLibraryFolder();
    // A search starts in the selected folder, or over all IRs when there is none; then the button
    // for this folder is disabled too.
    send(SetSearchScopeCmd{hasFolder ? SearchScope::currentFolder : SearchScope::allIRs});
    if (allIRsButton != nullptr)
        allIRsButton->setToggleState(!hasFolder, juce::dontSendNotification);
    if (thisFolderButton != nullptr)
    {
        thisFolderButton->setToggleState(hasFolder, juce::dontSendNotification);
        thisFolderButton->setEnabled(hasFolder);
    }
    if (!hasFolder)
        folderContextSuspended.setValue(true, nullptr);

    // Taken in a later message, once the current click has been handled. If search mode has been
    // left by then the editor is hidden, isShowing is false and the focus stays where it is.
    juce::MessageManager::callAsync(
        [weak = juce::WeakReference<Search>(this)]
        {
            if (auto* panel = weak.get(); panel != nullptr && panel->searchEditor.isShowing())
                panel->searchEditor.grabKeyboardFocus();
        });
}

void Search::exitSearchMode()
{
    if (!searchMode)
        return;
    {
        // The cleared text's request goes after the scope, so that its list answers both.
        const juce::ScopedValueSetter<bool> holding(holdingListRequest, true);
        // Has to be false before the text is emptied: searchTextChanged reads it to tell this
        // clearing from typing and would otherwise cancel a waiting reveal.
        searchMode = false;
        searchActive.setValue(false, nullptr);
        send(SetSearchActiveCmd{false});
        searchEditor.clear();
        searchText.setValue({}, nullptr);
        if (allIRsButton != nullptr)
            allIRsButton->setToggleState(false, juce::dontSendNotification);
        if (thisFolderButton != nullptr)
            thisFolderButton->setToggleState(true, juce::dontSendNotification);
        send(SetSearchScopeCmd{SearchScope::currentFolder});
    }
    // Runs after the block so that the holding flag is released; inside it awaitList would just
    // note the wish again. The exchange resets the note for the next time. If no list was asked
    // for meanwhile, none is requested.
    if (std::exchange(listRequestHeld, false))
        awaitList();
    // The recently used view belongs to no folder, so there the context stays suspended after the
    // search ends.
    if (libraryViewMode.get() != 1)
        folderContextSuspended.setValue(false, nullptr);
    updateNameColumnVisibility();
    resized();
    repaint();
}

void Search::searchTextChanged()
{
    // The user typing a new search is navigation of their own; exitSearchMode's clearing is not.
    if (!revealNavigating && searchMode)
        cancelPendingReveal();
    // An empty text is sent as well, as that is how the backend learns that the search is over.
    send(SetSearchTermCmd{SearchText::cap(searchText.get()), includePathsInSearch.get()});
    awaitList();
}

void Search::updateNameColumnVisibility()
{
    // The header has three exclusive states: search mode shows the field and the scope buttons,
    // the folder view shows the search button, and the recently used view shows its close button.
    // Search mode wins over the other two.
    const bool recent = libraryViewMode.get() == 1;
    if (searchToggleButton != nullptr)
        searchToggleButton->setVisible(!searchMode && !recent);
    if (recentCloseButton != nullptr)
        recentCloseButton->setVisible(!searchMode && recent);
    for (juce::Component* control :
         {static_cast<juce::Component*>(searchFieldBackground.get()),
          static_cast<juce::Component*>(searchIconButton.get()),
          static_cast<juce::Component*>(clearButton.get()), static_cast<juce::Component*>(&searchEditor),
          static_cast<juce::Component*>(allIRsButton.get()),
          static_cast<juce::Component*>(thisFolderButton.get())})
        if (control != nullptr)
            control->setVisible(searchMode);
    placeSortIcon();
}

void Search::updateHeaderFilterStates()
{
    const bool recent = libraryViewMode.get() == 1;
    if (favHeaderButton != nullptr)
    {
        // In the recently used view favourites cannot be clicked, because favouritesChanged sends
        // no filter there. The toggle state still shows the stored choice, which takes effect on
        // return to the folder view.
        favHeaderButton->setEnabled(!recent);
        favHeaderButton->setMouseCursor(!recent ? juce::MouseCursor::PointingHandCursor
                                                : juce::MouseCursor::NormalCursor);
        favHeaderButton->setToggleState(filterFavourites.get(), juce::dontSendNotification);
    }
    if (recentHeaderButton != nullptr)
        recentHeaderButton->setToggleState(recent, juce::dontSendNotification);
}

void Search::allIRsClicked()
{
    // The two scope buttons act as a radio pair: clicking the one that is on does nothing, so no
    // needless request is made.
    if (allIRsButton == nullptr || allIRsButton->getToggleState())
        return;
    cancelPendingReveal();
    send(SetSearchScopeCmd{SearchScope::allIRs});
    awaitList();
    allIRsButton->setToggleState(true, juce::dontSendNotification);
    if (thisFolderButton != nullptr)
        thisFolderButton->setToggleState(false, juce::dontSendNotification);
    // Kept in the runtime state so that a panel constructed later can restore the scope.
    searchScope.setValue(allIRsScope, nullptr);
    folderContextSuspended.setValue(true, nullptr);
}

void Search::thisFolderClicked()
{
    // Unlike the other scope this one needs a selected library folder to search in.
    if (thisFolderButton == nullptr || !hasLibraryFolder() || thisFolderButton->getToggleState())
        return;
    cancelPendingReveal();
    send(SetSearchScopeCmd{SearchScope::currentFolder});
    awaitList();
    if (allIRsButton != nullptr)
        allIRsButton->setToggleState(false, juce::dontSendNotification);
    thisFolderButton->setToggleState(true, juce::dontSendNotification);
    searchScope.setValue(thisFolderScope, nullptr);
    folderContextSuspended.setValue(false, nullptr);
}

void Search::librarySelectionChanged()
{
    // Outside search mode no scope is in use, and displayedDirectoryChanged already handles the
    // new folder.
    if (!searchMode)
        return;
    const bool hasFolder = hasLibraryFolder();
    // Picking a folder during a search narrows it to that folder even if all IRs were being
    // searched; with no folder selected the search covers all IRs.
    send(SetSearchScopeCmd{hasFolder ? SearchScope::currentFolder : SearchScope::allIRs});
    awaitList();
    if (thisFolderButton != nullptr)
    {
        thisFolderButton->setEnabled(hasFolder);
        thisFolderButton->setToggleState(hasFolder, juce::dontSendNotification);
    }
    if (allIRsButton != nullptr)
        allIRsButton->setToggleState(!hasFolder, juce::dontSendNotification);
    if (hasFolder)
        folderContextSuspended.setValue(false, nullptr);
}

void Search::displayedDirectoryChanged()
{
    const auto path = displayedDirectory.get().getFullPathName();
    // Going anywhere but the folder a reveal waits for ends that reveal.
    if (pendingRevealHash.isNotEmpty() && !sameFolderPath(path, pendingRevealFolder))
        cancelPendingReveal();
    if (path.isNotEmpty())
    {
        // The same folder reported again sends nothing, so no wait is started for a list that
        // would not differ.
        if (sameFolderPath(path, lastViewPath))
            return;
        lastViewPath = path;
        send(SetViewPathCmd{path});
        awaitList();
        return;
    }
    // Remembered before the path is cleared: the backend is told of the empty path in either case,
    // but a list is awaited only if a folder was shown until now.
    const bool hadFolder = lastViewPath.isNotEmpty();
    lastViewPath.clear();
    send(SetViewPathCmd{juce::String()});
    if (hadFolder)
        awaitList();
}

void Search::viewModeChanged()
{
    if (!revealNavigating)
        cancelPendingReveal();
    if (libraryViewMode.get() == 0)
    {
        // A search over all IRs has suspended the folder context for its own reason, so returning
        // to the folder view leaves it that way.
        const bool searchingAll = searchMode && allIRsButton != nullptr && allIRsButton->getToggleState();
        if (!searchingAll)
            folderContextSuspended.setValue(false, nullptr);
        send(SetFilterCmd{filterFavourites.get() ? 1 : 0});
    }
    else
    {
        // The view mode already reads as recently used here, so exitSearchMode does not resume the
        // folder context on its way out.
        if (searchMode)
            exitSearchMode();
        folderContextSuspended.setValue(true, nullptr);
        send(SetFilterCmd{2});
        // The flag behind the sort icon, the table header and the backend order are reset
        // together, so that a descending name sort from the folder view does not linger in one of
        // them.
        nameSortAscending = true;
        auto& header = impulseList.getTable().getHeader();
        if (header.getSortColumnId() == ImpulseList::nameColumn && !header.isSortedForwards())
            header.setSortColumnId(ImpulseList::nameColumn, true);
        send(SetSortOrderCmd{0, 0});
    }
    // Comes after the filter and sort commands so that one list answers them all. A request made
    // by exitSearchMode above is superseded by this higher number.
    awaitList();
    updateHeaderFilterStates();
    updateNameColumnVisibility();
    resized();
    repaint();
}

void Search::favouritesChanged()
{
    if (!revealNavigating)
        cancelPendingReveal();
    // In the recently used view a filter of 0 or 1 would replace its own filter 2. The choice is
    // not lost, as viewModeChanged reads it when the folder view returns.
    if (libraryViewMode.get() == 0)
        send(SetFilterCmd{filterFavourites.get() ? 1 : 0});
    awaitList();
    updateHeaderFilterStates();
}

// ---- Row actions and reveal ----------------------------------------------------------------------

void Search::auditionRow(juce::ValueTree row)
{
    if (row.isValid())
        appState.loadAudition(row.createCopy());
}

void Search::applyAudition()
{
    const bool on = audition.get();
    auditionButton.setToggleState(on, juce::dontSendNotification);
    if (on != impulseList.isAuditionMode())
    {
        impulseList.setAuditionMode(on);
        if (!on)
            if (const auto selected = impulseList.getTable().getSelectedRow(0); selected >= 0)
                impulseList.getTable().repaintRow(selected);
    }

    const auto& rows = impulseList.getRows();
    // Switching on with an empty audition slot picks something to hear: the selected row, else the
    // IR remembered in selectedListIR, else the first row. A slot that already holds an IR is left
    // as it is. The range check also covers the -1 that the table gives for no selection.
    if (on && !appState.getAuditionSlot().hasIr() && !rows.isEmpty())
    {
        auto& table = impulseList.getTable();
        if (const auto selected = table.getSelectedRow(0); juce::isPositiveAndBelow(selected, rows.size()))
            auditionRow(rows[selected]);
        else if (const auto match = selectedListIR.get().isNotEmpty()
                                        ? findRow(IRPropertyIds::FilepathHashId, selectedListIR.get())
                                        : -1;
                 match >= 0)
        {
            impulseList.selectRowByIndex(match);
            auditionRow(rows[match]);
        }
        else
        {
            // Selecting with notification records the row and auditions it: one load, not two.
            table.selectRow(0);
        }
    }
    if (!on)
        appState.clearImpulse(ImpulseState::auditionSlotIndex);
    // Rows or an active audition keep the button usable, the same rule as in updateEmptyState.
    auditionButton.setEnabled(!rows.isEmpty() || on);
}

void Search::blinkSelectedSlot()
{
    // The slots belong to a sibling component, so they are looked for among the parent's children.
    // Without a parent, a holder or a valid slot index nothing blinks.
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;
    for (auto* child : parent->getChildren())
        if (auto* holder = dynamic_cast<PentagramHolder*>(child))
        {
            const auto slot = appState.selectedImpulse().get();
            if (juce::isPositiveAndBelow(slot, holder->pentagram.slotComponents.size()))
                holder->pentagram.slotComponents[slot]->blink();
            return;
        }
}

bool Search::revealIRInCurrentList(const juce::String& pathHash)
{
    // An empty hash is treated as not found. On a miss the method returns before touching the
    // selection, so runPendingReveal can try it on one list after another.
    const auto row = pathHash.isNotEmpty() ? findRow(IRPropertyIds::FilepathHashId, pathHash) : -1;
    if (row < 0)
        return false;
    impulseList.selectRowByIndex(row);
    impulseList.updateSelectionBorder();
    impulseList.selectAndScrollToHash(pathHash);
    // Recording the hash makes later lists restore this row too.
    selectedListIR.setValue(pathHash, nullptr);
    return true;
}

void Search::revealInLibrary(juce::File folder, const juce::String& pathHash)
{
    const auto path = folder.getFullPathName();
    auto prefix = itemPrefix;
    if (appState.getLibraryRootDirs().contains(path) ||
        path == appState.getDemoPackFolder().getFullPathName())
        prefix = rootItemPrefix;

    // The mode and filter handlers triggered below would take the changes for the user's own
    // navigation and drop the reveal; this flag stops them. A reveal still waiting from before is
    // dropped explicitly.
    const juce::ScopedValueSetter<bool> navigating(revealNavigating, true);
    cancelPendingReveal();
    const bool wasSearching = searchMode;
    exitSearchMode();
    const bool wasRecent = libraryViewMode.get() == 1;
    if (wasRecent)
        appState.setLibraryViewMode(0);
    bool changed = wasSearching;
    if (filterFavourites.get())
    {
        filterFavourites.setValue(false, nullptr);
        changed = true;
    }
    const bool sameFolder = sameFolderPath(displayedDirectory.get().getFullPathName(), path);
    // If the folder, the view and the filters already match, the present list can be used at once.
    // Otherwise the IR has to wait for a list that reflects the changes made above.
    if (!sameFolder || wasRecent || changed)
    {
        // Both have to be set before onRevealLibraryItem: when that changes the displayed
        // directory, displayedDirectoryChanged compares the new path with this folder and cancels
        // the reveal if they differ.
        pendingRevealHash = pathHash;
        pendingRevealFolder = path;
        if (!sameFolder && onRevealLibraryItem)
            onRevealLibraryItem(prefix + path);
        // Only lists answering these commands judge the reveal.
        awaitList();
        // Read after awaitList, which has just drawn the number. If leaving the search asked for
        // list 11 and this call for 12, list 11 may still reveal the IR if it has it, but its lack
        // of the IR does not end the reveal.
        pendingRevealRequest = awaitedRequest;
        return;
    }
    // Nothing had to change, so the row is selected directly and the folder's item in the library
    // flashes instead of being navigated to.
    revealIRInCurrentList(pathHash);
    if (onFlashLibraryItem)
        onFlashLibraryItem();
}

void Search::cancelPendingReveal()
{
    // An empty hash means that no reveal is waiting. A message already posted for the old one then
    // fails the comparison in runPendingReveal.
    pendingRevealHash.clear();
    pendingRevealFolder.clear();
}

void Search::runPendingReveal(const juce::String& hash)
{
    // The reveal this message was posted for has been cancelled or replaced in the meantime.
    if (hash != pendingRevealHash || hash.isEmpty())
        return;
    const auto shownFolder = displayedDirectory.get().getFullPathName();
    const bool wrongFolder =
        pendingRevealFolder.isNotEmpty() && !sameFolderPath(pendingRevealFolder, shownFolder);
    if (revealIRInCurrentList(hash))
    {
        // Found while another folder is still displayed: the row is selected, but the reveal stays
        // pending so that the target folder's own list selects it again.
        if (!wrongFolder)
            cancelPendingReveal();
        return;
    }

    // The first whole list of the target folder that lacks the IR ends the reveal (a hidden
    // duplicate, a file gone): it would otherwise wait for ever and take the selection later.
    const auto snapshot = appState.getImpulseListViewModel().snapshot;
    // A missing IR proves nothing while the list is incomplete, older than the reveal's request or
    // narrowed by a search or filter. In those cases the reveal goes on waiting.
    if (wrongFolder || snapshot == nullptr || !snapshot->complete ||
        snapshot->request < pendingRevealRequest || searchMode || !isFolderView() || filterFavourites.get())
        return;
    // Rows from outside the target folder show that its list has not come yet. An empty list
    // passes this loop, so an empty target folder ends the reveal.
    for (const auto& row : impulseList.getRows())
        if (!liesInFolder(row.getProperty(IRPropertyIds::FilepathId).toString(), pendingRevealFolder))
            return; // still the list of another folder
    cancelPendingReveal();
}

bool Search::isIrVisibleInList(const juce::String& pathHash) const
{
    auto& table = const_cast<ImpulseList&>(impulseList).getTable();
    const auto rowHeight = table.getRowHeight();
    const auto row = findRow(IRPropertyIds::FilepathHashId, pathHash);
    auto* viewport = table.getViewport();
    if (row < 0 || rowHeight <= 0 || viewport == nullptr)
        return false;
    // A row counts as visible when any part of it is inside the view. With rows 40 high and a view
    // from 100 to 300, row 2 covers 80 to 120 and counts, while row 1 ends at 80 and row 8 starts
    // at 320, so neither does.
    const auto top = row * rowHeight;
    const auto viewTop = viewport->getViewPositionY();
    return top + rowHeight > viewTop && top < viewTop + viewport->getViewHeight();
}

void Search::showFileInLibrary(const juce::File& file)
{
    const auto path = file.getFullPathName();
    // The folder is the path up to its last slash, so "/irs/cab/a.wav" gives "/irs/cab", and the
    // IR is identified by the hash of its full path, as in the row's FilepathHash.
    if (impulseList.onShowInLibrary)
        impulseList.onShowInLibrary(juce::File(path.upToLastOccurrenceOf("/", false, false)),
                                    ContentHash::hashPath(path));
    // The reveal above may still be waiting for another list. If the rows at hand already contain
    // the file it is selected and scrolled to right away.
    const auto row = findRow(IRPropertyIds::FilepathId, path);
    if (row < 0)
        return;
    impulseList.selectRowByIndex(row);
    impulseList.updateSelectionBorder();
    impulseList.selectAndScrollToRow(row, true);
}

// ---- Layout, painting and the header's mouse ----------------------------------------------------

void Search::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The two minimums keep the list area from getting a negative size in a panel smaller than its
    // header or left margin.
    const auto headerH = std::min(h, headerHeight);
    const auto x0 = std::min(w, 5);
    const juce::Rectangle<int> listArea(x0, headerH, w - x0, h - headerH);
    impulseList.setBounds(listArea);
    if (emptyListBackground != nullptr)
        emptyListBackground->setBounds(listArea);
    const auto cx = x0 + (w - x0) / 2;
    const auto cy = (h - headerH) / 2 + headerH;
    if (noIRsImage != nullptr)
        noIRsImage->setBounds(cx - 135, cy - 15, 270, 30);
    listSpinner.setBounds(cx - 24, cy - 33, 50, 50);

    searchX = x0 + 102;
    // Below 510 the columns stop shrinking. With a panel 605 wide, x0 is 5 and c is 600: the name
    // header gets 240, Preview starts at 347 and Details at 455. At 405 wide c stays 510 and
    // Preview starts at 257.
    const auto c = std::max(w - x0, 510);
    nameHeaderWidth = c - 360;
    previewTitleX = x0 + c - 258;
    detailsTitleX = x0 + c - 150;

    if (recentHeaderButton != nullptr)
        recentHeaderButton->setBounds(x0 + 2, 5, 30, 30);
    if (favHeaderButton != nullptr)
        favHeaderButton->setBounds(x0 + 34, 3, 34, 34);
    if (infoHeaderImage != nullptr)
        infoHeaderImage->setBounds(x0 + 68, 3, 34, 34);

    // Just the controls of the current header state are placed, so a change of mode has to be
    // followed by resized, as enterSearchMode, exitSearchMode and viewModeChanged do.
    if (searchMode)
    {
        if (searchIconButton != nullptr)
            searchIconButton->setBounds(searchX + 17, 3, 34, 34);
        if (searchFieldBackground != nullptr)
            searchFieldBackground->setBounds(searchX + 10, 9, 256, 22);
        searchEditor.setBounds(searchX + 42, 7, 184, 22);
        if (clearButton != nullptr)
        {
            clearButton->setBounds(searchX + 226, 4, 32, 32);
            clearButton->setTransform(juce::AffineTransform::translation(0.2f, 0.0f));
        }
        if (thisFolderButton != nullptr)
            thisFolderButton->setBounds(searchX + 257, -2, 104, 45);
        if (allIRsButton != nullptr)
            allIRsButton->setBounds(searchX + 343, -2, 104, 45);
    }
    else if (isFolderView())
    {
        if (searchToggleButton != nullptr)
            searchToggleButton->setBounds(searchX + 17, 3, 34, 34);
    }
    else if (recentCloseButton != nullptr)
    {
        // The close button follows the title, so its width is measured with the font size and the
        // left offset of 22 that paint uses; changing one place means changing the other.
        const auto titleWidth = VARO::PanelArt::font(17.0f).getStringWidthFloat("Recently Used");
        recentCloseButton->setBounds(searchX + 22 + static_cast<int>(std::ceil(titleWidth)), 3, 34, 34);
    }
    placeSortIcon();
}

void Search::placeSortIcon()
{
    const bool shown = !searchMode && isFolderView();
    for (auto* icon : {sortIcon.get(), sortIconHover.get()})
    {
        if (icon == nullptr)
            continue;
        icon->setBounds(searchX + 101, 12, 16, 15);
        // Ascending is the picture as drawn; descending turns it by half a circle around its own
        // centre. Bounds of 16 x 15 at (searchX + 101, 12) put that centre at searchX + 109 and
        // 19.5.
        icon->setTransform(nameSortAscending ? juce::AffineTransform()
                                             : juce::AffineTransform::rotation(juce::MathConstants<float>::pi,
                                                                               searchX + 109.0f, 19.5f));
    }
    // One of the two pictures is visible at a time. Without a hover picture the plain one stays
    // while the mouse is over the header.
    if (sortIcon != nullptr)
        sortIcon->setVisible(shown && !(nameHeaderHovered && sortIconHover != nullptr));
    if (sortIconHover != nullptr)
        sortIconHover->setVisible(shown && nameHeaderHovered);
}

void Search::paint(juce::Graphics& g)
{
    ImagePanel::paint(g);
    g.setFont(VARO::PanelArt::font(17.0f));
    g.setColour(headerDimTextColour);
    g.drawText("Preview", previewTitleX, 10, 100, 20, juce::Justification::centred, false);
    g.drawText("Details", detailsTitleX, 10, 120, 20, juce::Justification::centred, false);
    // In search mode the field occupies the place of the title, so nothing is drawn there.
    if (searchMode)
        return;
    if (libraryViewMode.get() == 1)
    {
        g.setColour(headerTextColour);
        g.drawText("Recently Used", searchX + 22, 10, 130, 20, juce::Justification::centredLeft, false);
    }
    else
        g.drawText("Name", searchX + 53, 10, 44, 20, juce::Justification::centredLeft, false);
}

void Search::mouseMove(const juce::MouseEvent& e)
{
    const auto p = e.getEventRelativeTo(this).getPosition();
    // The area spans the word "Name", which starts at 53, and most of the sort icon up to 115.
    // Hovering counts in the folder view alone, the one state in which the header sorts.
    const bool hovered =
        !searchMode && isFolderView() && p.y < headerHeight && p.x >= searchX + 53 && p.x < searchX + 115;
    setMouseCursor(hovered ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (hovered)
        getProperties().set("Tooltip", "nameSort");
    else
        getProperties().remove("Tooltip");
    // Moves within the same area end here, so a repaint happens just when the mouse enters or
    // leaves it.
    if (hovered != nameHeaderHovered)
    {
        nameHeaderHovered = hovered;
        placeSortIcon();
        repaint();
    }
}

void Search::mouseExit(const juce::MouseEvent&)
{
    if (nameHeaderHovered)
    {
        nameHeaderHovered = false;
        placeSortIcon();
        repaint();
    }
    getProperties().remove("Tooltip");
}

void Search::mouseDown(const juce::MouseEvent& e)
{
    const auto p = e.getEventRelativeTo(this).getPosition();
    if (p.y >= headerHeight)
        return;
    // The controls in the header receive their own clicks, so one that gets here hit the free
    // space around them and ends the search.
    if (searchMode)
    {
        exitSearchMode();
        return;
    }
    // The clickable area is wider than the hover area: it reaches to where the Preview title
    // starts. In a panel 605 wide searchX is 107, so clicks from 158 to 346 sort, and 347 is
    // previewTitleX.
    if (isFolderView() && p.x >= searchX + 51 && p.x < searchX + nameHeaderWidth)
    {
        // The sort is switched before the list is asked for, and the icon takes the direction that
        // the table reports back.
        nameSortAscending = impulseList.toggleNameSort();
        awaitList();
        placeSortIcon();
        repaint();
    }
}
