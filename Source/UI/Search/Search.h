#pragma once

#include "Library/BackendCommands.h"
#include "State/ValueWrapper.h"
#include "UI/Common/LoadingSpinner.h"
#include "UI/Common/PanelArt.h"
#include "UI/Search/ImpulseList/ImpulseList.h"
#include "UI/Search/ImpulseList/RowCells.h"

#include <functional>
#include <memory>

class ApplicationState;

// The IR list panel (853 x 449): its own 40-pixel header row (recently used, favourites, the Name
// title with its sort arrow or the search field with its two scopes, the Preview and Details titles)
// over the table of IRs, with a veil and a "no IRs" picture for an empty list and a spinner while a
// list is awaited.
//
// It keeps the table in step with the IR-list snapshots the state holds (the selection follows the
// path digest in RUNTIME "SelectedListIR", never the row index), turns search, scope, filter and view
// choices into library commands, auditions selected rows while audition is on, loads double-clicked
// rows into the selected slot, and takes the library and the list to an IR ("Show in Library").
// Message thread only.
class Search : public ImagePanel
{
public:
    explicit Search(ApplicationState& state);
    ~Search() override;

    void resized() override;
    void paint(juce::Graphics&) override;
    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;

    // Set by the main view: select, open and show a folder row of the library by its unique name;
    // flash the selected folder row; the list or its scroll position changed.
    std::function<void(const juce::String&)> onRevealLibraryItem;
    std::function<void()> onFlashLibraryItem;
    std::function<void()> onListUpdated;

    // Where the panel's library commands go (the service's worker); tests look at them here.
    std::function<void(BackendCommand)> sendCommand;

    // Shows an IR in the library and in the list: leaves search mode, the recently used view and
    // the favourites filter, selects the folder in the library and the IR's row once a list of that
    // folder holds it.
    void revealInLibrary(juce::File folder, const juce::String& pathHash);
    // Selects and scrolls to the row of that path digest; false when the current rows lack it.
    bool revealIRInCurrentList(const juce::String& pathHash);
    // Whether a row of that path digest lies at least partly inside the table's visible area.
    bool isIrVisibleInList(const juce::String& pathHash) const;

    void enterSearchMode();
    void exitSearchMode();
    bool isSearchMode() const noexcept { return searchMode; }
    void updateNameColumnVisibility();
    void updateHeaderFilterStates();

    void updateImpulseListFromViewModel();
    void restoreSelectedListIR();
    // Applies the view model's snapshot now (normally one message-loop turn after it changed).
    void applyListSnapshot();

    // A list awaited for longer than this is given up: the spinner stops. The library answers every
    // request; this only ends a wait that something outside the panel broke.
    static constexpr int defaultListTimeoutMs = 10000;
    void setListTimeoutMs(int milliseconds) noexcept { listTimeoutMs = milliseconds; }
    bool isAwaitingList() const noexcept { return awaitingList; }
    // How often a wait for a list was given up (diagnostics and tests).
    int getListsGivenUp() const noexcept { return listsGivenUp; }
    bool hasPendingReveal() const noexcept { return pendingRevealHash.isNotEmpty(); }
    const juce::String& getPendingRevealHash() const noexcept { return pendingRevealHash; }
    bool isNameSortAscending() const noexcept { return nameSortAscending; }

    // Header geometry.
    static constexpr int headerHeight = 40;
    int getSearchX() const noexcept { return searchX; }

    // Children, public for tests and the screenshots.
    ImpulseList& getImpulseList() noexcept { return impulseList; }
    LoadingSpinner& getSpinner() noexcept { return listSpinner; }
    juce::TextEditor& getSearchEditor() noexcept { return searchEditor; }
    AuditionButton auditionButton;
    std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> recentHeaderButton, favHeaderButton,
        searchToggleButton, recentCloseButton, allIRsButton, thisFolderButton, searchIconButton, clearButton;
    std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> infoHeaderImage, searchFieldBackground,
        emptyListBackground, noIRsImage, sortIcon, sortIconHover;

private:
    void send(BackendCommand command);
    // Shows the spinner and asks the library for a list answering the commands sent so far: call it
    // after sending them.
    void awaitList();
    void listGivenUp();
    void updateEmptyState(bool empty, bool scanning);
    void runPendingReveal(const juce::String& hash);
    void cancelPendingReveal();
    void applyAudition();
    void auditionRow(juce::ValueTree row);
    void blinkSelectedSlot();
    void showFileInLibrary(const juce::File& file);
    void allIRsClicked();
    void thisFolderClicked();
    void librarySelectionChanged();
    void displayedDirectoryChanged();
    void viewModeChanged();
    void favouritesChanged();
    void searchTextChanged();
    void placeSortIcon();
    int findRow(const juce::Identifier& property, const juce::String& value) const;
    bool isFolderView() const { return libraryViewMode.get() == 0; }
    bool hasLibraryFolder() const { return librarySelectedItem.get().isNotEmpty(); }

    ApplicationState& appState;
    ValueWrapper<juce::File> displayedDirectory;
    juce::String lastViewPath;
    ValueWrapper<juce::String> librarySelectedItem;
    ValueWrapper<juce::String> searchText;
    ValueWrapper<int> libraryViewMode;
    ValueWrapper<bool> filterFavourites;
    ValueWrapper<bool> audition;
    ValueWrapper<bool> includePathsInSearch;
    ValueWrapper<bool> searchActive;
    ValueWrapper<juce::String> searchScope;
    ValueWrapper<bool> folderContextSuspended;
    ValueWrapper<juce::String> selectedListIR;
    ValueWrapper<juce::String> displayedInfo;
    bool searchMode = false;
    bool nameSortAscending = true;
    bool nameHeaderHovered = false;

    // A reveal waiting for a list of its folder; only lists answering pendingRevealRequest judge it.
    juce::String pendingRevealHash, pendingRevealFolder;
    uint64_t pendingRevealRequest = 0;
    bool revealNavigating = false;

    // The spinner waits for the list that answers the last list request sent, at most listTimeoutMs
    // (a last resort: the library answers every request).
    bool awaitingList = false;
    uint64_t awaitedRequest = 0;
    // While set, awaitList only notes that a list is wanted; the request goes once the commands are out.
    bool holdingListRequest = false, listRequestHeld = false;
    int listTimeoutMs = defaultListTimeoutMs;
    int listsGivenUp = 0;
    bool lastListEmpty = true;
    bool lastListScanning = false;
    struct GiveUpTimer : juce::Timer
    {
        std::function<void()> action;
        void timerCallback() override
        {
            stopTimer();
            if (action)
                action();
        }
    } listGiveUp;

    juce::TextEditor searchEditor;
    juce::String shownSearchTerm;
    int searchX = 0, nameHeaderWidth = 0, previewTitleX = 0, detailsTitleX = 0;
    ImpulseList impulseList;
    LoadingSpinner listSpinner;
    bool applyPosted = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE(Search)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Search)
};
