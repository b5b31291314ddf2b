#pragma once

#include "Library/BackendCommands.h"
#include "State/ValueWrapper.h"
#include "UI/Common/ContextPopupLookAndFeel.h"
#include "UI/Search/ImpulseList/SpectrogramPreview.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class FileBrowserService;

// The six-column table of IRs in the search panel: slot, favourite, info, name, spectrum preview and
// details, one reused component per cell. Rows are the IR entry trees the owner hands over. The
// table tells the library worker which rows are near the view (so it enriches them first) and asks
// for the analysis of the thumbnails it lacks, turns the Name sort into a sort command, offers a
// context menu per row and is the drag source of rows. It never reads the database: every request is
// a worker command. Message thread only.
class ImpulseList : public juce::Component,
                    public juce::TableListBoxModel,
                    private juce::Timer,
                    private juce::ScrollBar::Listener
{
public:
    enum ColumnIds
    {
        slotColumn = 1,
        favouriteColumn,
        infoColumn,
        nameColumn,
        previewColumn,
        detailsColumn
    };

    static constexpr int rowHeight = 32;
    static constexpr int tickIntervalMs = 200;
    static constexpr int visibleMargin = 10;
    static constexpr int analysisMargin = 5;
    // The fill of the selected row (lighter while auditioning), settled on screen.
    static juce::Colour selectedRowColour(bool auditioning);

    ImpulseList(FileBrowserService& service, ValueWrapper<int> selectedSlot,
                ValueWrapper<bool> includePathsInSearch);
    ~ImpulseList() override;

    // Row events for the owner; empty ones are skipped.
    std::function<void(juce::ValueTree)> onRowDoubleClicked;
    std::function<void(juce::ValueTree)> onInfoClicked;
    std::function<void(juce::ValueTree)> onRowSelected;
    std::function<void(juce::File, juce::String)> onShowInLibrary;
    std::function<void()> onScrolled;

    // Where commands go (the service's worker); tests look at them here.
    std::function<void(BackendCommand)> sendCommand;

    // Replaces the rows with those of a newer list: the thumbnail requests of the old list expire.
    void setRows(juce::Array<juce::ValueTree> newRows);
    const juce::Array<juce::ValueTree>& getRows() const noexcept { return rows; }
    juce::ValueTree getRow(int row) const;
    void setSearchTerm(const juce::String& term);
    void setAuditionMode(bool audition);
    bool isAuditionMode() const noexcept { return auditionMode; }

    // TableListBoxModel
    int getNumRows() override;
    void paintRowBackground(juce::Graphics&, int rowNumber, int width, int height,
                            bool rowIsSelected) override;
    void paintCell(juce::Graphics&, int, int, int, int, bool) override {}
    juce::Component* refreshComponentForCell(int rowNumber, int columnId, bool isRowSelected,
                                             juce::Component* existingComponentToUpdate) override;
    void sortOrderChanged(int newSortColumnId, bool isForwards) override;
    void cellClicked(int rowNumber, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked(int rowNumber, int columnId, const juce::MouseEvent&) override;
    void selectedRowsChanged(int lastRowSelected) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int>& currentlySelectedRows) override;

    void resized() override;

    void updateSelectionBorder();
    void selectRowByIndex(int row);
    void selectAndScrollToRow(int row, bool scroll = true);
    void selectAndScrollToHash(const juce::String& pathHash);
    // Flips the Name sort; returns whether it is now ascending.
    bool toggleNameSort();

    // One round of the 200 ms timer: expires old thumbnail requests, asks for the analysis of rows
    // near the view that lack a picture, and names the rows near the view when they changed.
    void tick();

    juce::TableListBox& getTable() noexcept { return table; }
    SpectrogramImageCache& getThumbnailCache() noexcept { return thumbnailCache; }
    juce::Component& getSelectionBorder() noexcept { return selectionBorder; }
    bool isTicking() const noexcept { return isTimerRunning(); }

    class TextLabel : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent&) override;
        void mouseDoubleClick(const juce::MouseEvent&) override;
        void paint(juce::Graphics&) override;

        juce::String text;
        juce::Justification justification{juce::Justification::centred};
        juce::BorderSize<int> border;
        float fontHeight = 14.5f;
        bool selected = false;
        bool dimmed = false;
    };

    class DetailsCell : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        DetailsCell();
        ~DetailsCell() override;

        // Sample rate and bit depth as the cell shows them ("44.1k / 24bit", "-").
        static juce::String detailsText(const juce::var& sampleRate, const juce::var& bitDepth);

        void update(const juce::ValueTree& row, bool rowSelected, bool dimmed);

        void mouseMove(const juce::MouseEvent&) override;
        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent&) override;
        void mouseDoubleClick(const juce::MouseEvent&) override;
        void resized() override;

        TextLabel label;
        std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> stereoIcon, stereoIconSelected;
        bool isStereo = false;
        bool isSelected = false;

    private:
        void showIcons();
    };

    class SelectionBorderOverlay : public juce::Component
    {
    public:
        void paint(juce::Graphics&) override;
        bool drawTopEdge = true;
        bool drawBottomEdge = true;
    };

private:
    void timerCallback() override;
    void scrollBarMoved(juce::ScrollBar*, double) override;
    void updateTimerState();
    static bool isDimmed(const juce::ValueTree& row);

    FileBrowserService& service;
    ValueWrapper<int> selectedSlot;
    ValueWrapper<bool> includePathsInSearch;
    juce::Array<juce::ValueTree> rows;
    juce::String searchTerm;
    juce::TableListBox table;
    SelectionBorderOverlay selectionBorder;
    bool auditionMode = false;
    SpectrogramImageCache thumbnailCache;
    float spinnerFramesPerSecond = 10.0f;
    std::vector<juce::String> lastVisibleHashes;
    UI::Common::SharedContextPopupLookAndFeel menuLook; // held while a context menu may show

    // Starts and stops the timer whenever the table, or any of its parents, is shown or hidden.
    struct ShowingWatcher : juce::ComponentMovementWatcher
    {
        explicit ShowingWatcher(ImpulseList& owner);
        void componentMovedOrResized(bool, bool) override {}
        void componentPeerChanged() override;
        void componentVisibilityChanged() override;
        ImpulseList& list;
    };
    std::unique_ptr<ShowingWatcher> showingWatcher;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ImpulseList)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ImpulseList)
};
