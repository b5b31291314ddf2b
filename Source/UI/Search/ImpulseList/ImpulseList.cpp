/*
 * Shows the rows in a recycled-cell table and keeps the library worker informed of what is on
 * screen. Rows enter through setRows, the table then pulls them back through
 * refreshComponentForCell, and clicks, selection and drags leave as callbacks or drag
 * descriptions. A timer that runs only while the component is showing turns the scroll position
 * into worker commands, and arriving thumbnails trigger another cell refresh. Selection,
 * scrolling, resizing and audition mode all feed updateSelectionBorder, which places a frame laid
 * over the table. Scrolling to a row is posted to the message loop, so those lambdas look up the
 * list and its rows again when they run.
 */
#include "UI/Search/ImpulseList/ImpulseList.h"

#include "Library/FileBrowserService.h"
#include "State/IRPropertyIds.h"
#include "TD_core/DesktopLauncher.h"
#include "UI/Common/ContextPopupLookAndFeel.h"
#include "UI/Common/DraggedImpulses.h"
#include "UI/Common/IRNameUtils.h"
#include "UI/Common/PanelArt.h"
#include "UI/Common/VAROStyle.h"
#include "UI/Search/ImpulseList/FilterableHeader.h"
#include "UI/Search/ImpulseList/Name.h"
#include "UI/Search/ImpulseList/RowCells.h"

#include <cmath>

namespace
{
const juce::Colour listBorderColour{0xFFCF5F2Eu};
constexpr juce::uint8 dimOverlayAlpha = 0x66;

// Recycles the cell the table hands back if it has the right type; null or another type gives a
// new one, which the table owns once refreshComponentForCell returns it. A recycled cell still
// carries the state of the row it showed before, so callers must set each property again.
template <typename Cell> Cell* reuseOrMake(juce::Component* existing, bool& made)
{
    if (auto* cell = dynamic_cast<Cell*>(existing))
    {
        made = false;
        return cell;
    }
    made = true;
    return new Cell();
}

// Writes the full alpha as well as the dimmed one, because a recycled cell may last have shown a
// dimmed row.
void setCellAlpha(juce::Component& cell, bool dimmed)
{
    const auto alpha = dimmed ? 0.35f : 1.0f;
    if (cell.getAlpha() != alpha)
        cell.setAlpha(alpha);
}
} // namespace

juce::Colour ImpulseList::selectedRowColour(bool auditioning)
{
    // The palette's #CE3210 at 24 % reads as rust red over the list's dark blue; the list's own
    // orange accent (the selected name, the audition frame) at 25 % reads as a warm highlight.
    const juce::Colour accent(0xFFCF5F2Eu);
    // 0x40 is 64 of 255, the 25 % named above; while auditioning 0x1A, 26 of 255, gives about 10
    // %, since the frame then marks the row as well.
    return accent.withAlpha(static_cast<juce::uint8>(auditioning ? 0x1A : 0x40));
}

ImpulseList::ImpulseList(FileBrowserService& serviceToUse, ValueWrapper<int> selectedSlotToUse,
                         ValueWrapper<bool> includePathsToUse)
    : service(serviceToUse)
    , selectedSlot(selectedSlotToUse)
    , includePathsInSearch(includePathsToUse)
    , table({}, nullptr)
    , thumbnailCache(serviceToUse)
{
    sendCommand = [this](BackendCommand command)
    {
        service.getBackend().enqueueCommand(std::move(command));
    };

    addAndMakeVisible(table);
    // The frame is a sibling of the table, not a child of a row, so it must be moved by hand
    // whenever the row moves. It starts hidden and lets clicks through to the row beneath it.
    addChildComponent(selectionBorder);
    selectionBorder.setInterceptsMouseClicks(false, false);
    table.setModel(this);

    table.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    table.setColour(juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    if (auto* viewport = table.getViewport())
    {
        viewport->setScrollBarsShown(true, false);
        // Scrolling moves the rows without calling resized, so this listener is what keeps the
        // frame on its row and fires onScrolled.
        viewport->getVerticalScrollBar().addListener(this);
    }

    table.setHeaderHeight(42);
    table.setRowHeight(rowHeight);
    if (auto* viewport = table.getViewport())
        viewport->setSingleStepSizes(20, rowHeight);
    table.updateContent();

    // The new header replaces the one the table made for itself, so the reference below must be
    // taken after this call and the columns added to the new object.
    table.setHeader(std::make_unique<FilterableHeader>(*this));
    auto& header = table.getHeader();
    const auto flags = juce::TableHeaderComponent::visible;
    header.addColumn({}, slotColumn, 34, 30, -1, flags);
    header.addColumn({}, favouriteColumn, 34, 30, -1, flags);
    header.addColumn({}, infoColumn, 34, 30, -1, flags);
    header.addColumn("Name", nameColumn, 315, 30, -1, flags | juce::TableHeaderComponent::sortable);
    header.addColumn("Preview", previewColumn, 100, 30, -1, flags);
    header.addColumn("Details", detailsColumn, 128, 30, -1, flags);
    // The header reports a sort change asynchronously, so this initial ascending sort reaches
    // sortOrderChanged, and from there the worker, only once the message loop runs.
    header.setSortColumnId(nameColumn, true);

    selectedSlot.onChange = [this]
    {
        table.repaint();
    };
    thumbnailCache.onImagesUpdated = [this]
    {
        // updateContent runs refreshComponentForCell again for the rows on screen, which gives
        // each preview cell the chance to pick up its new picture.
        table.updateContent();
        table.repaint();
    };
    showingWatcher = std::make_unique<ShowingWatcher>(*this);
    updateTimerState();
}

ImpulseList::~ImpulseList()
{
    // The watcher goes first, as a visibility change during teardown could otherwise start the
    // timer again after stopTimer. The scroll bar listener and the model are raw pointers to this
    // object, so both are withdrawn while the table still exists.
    showingWatcher.reset();
    stopTimer();
    if (auto* viewport = table.getViewport())
        viewport->getVerticalScrollBar().removeListener(this);
    table.setModel(nullptr);
}

juce::ValueTree ImpulseList::getRow(int row) const
{
    // An index outside the rows gives an invalid tree, whose properties read as void or as the
    // given default, so callers can read from it without a check of their own.
    return juce::isPositiveAndBelow(row, rows.size()) ? rows.getReference(row) : juce::ValueTree();
}

// A row is dimmed when it is flagged as a duplicate variant or as unavailable; a missing flag
// counts as false.
bool ImpulseList::isDimmed(const juce::ValueTree& row)
{
    return static_cast<bool>(row.getProperty(IRPropertyIds::DuplicateVariantId, false)) ||
           static_cast<bool>(row.getProperty(IRPropertyIds::UnavailableId, false));
}

void ImpulseList::setRows(juce::Array<juce::ValueTree> newRows)
{
    // The rows must be swapped before updateContent, which reads getNumRows and the cells from
    // them. The table keeps its selection by row number, not by entry, so the same index may hold
    // a different IR afterwards.
    rows = std::move(newRows);
    thumbnailCache.listReplaced();
    table.updateContent();
    table.repaint();
    updateSelectionBorder();
}

void ImpulseList::setSearchTerm(const juce::String& term)
{
    // The term does not filter anything here; it is only passed to the name cells, so the refresh
    // is enough to apply it.
    searchTerm = term;
    table.updateContent();
    table.repaint();
}

void ImpulseList::setAuditionMode(bool audition)
{
    auditionMode = audition;
    table.updateContent();
    table.repaint();
    updateSelectionBorder();
}

int ImpulseList::getNumRows()
{
    return rows.size();
}

void ImpulseList::paintRowBackground(juce::Graphics& g, int rowNumber, int width, int height,
                                     bool rowIsSelected)
{
    if (rowIsSelected)
        g.fillAll(selectedRowColour(auditionMode));
    else if ((rowNumber % 2) == 1)
        g.fillAll(VAROStyle::listAlternating);
    juce::ignoreUnused(width, height);

    // The selected row gets no dark overlay, so its highlight keeps its full strength. For other
    // dimmed rows the overlay is black at 102 of 255, 40 %, on top of the alternating stripe.
    if (juce::isPositiveAndBelow(rowNumber, rows.size()) && !rowIsSelected &&
        isDimmed(rows.getReference(rowNumber)))
        g.fillAll(juce::Colours::black.withAlpha(dimOverlayAlpha));
}

juce::Component* ImpulseList::refreshComponentForCell(int rowNumber, int columnId, bool isRowSelected,
                                                      juce::Component* existing)
{
    // The table calls this for new rows, for recycled ones and on each updateContent, so every
    // case sets the full state of its cell, callbacks included. What the callbacks capture belongs
    // to one particular row and would be stale after recycling.
    const auto row = getRow(rowNumber);
    const auto dimmed = isDimmed(row);
    const ValueWrapper<juce::String> loadedSlot(row, IRPropertyIds::LoadedSlotId, nullptr, juce::String());
    bool made = false;

    switch (columnId)
    {
        case slotColumn:
        {
            auto* cell = reuseOrMake<SlotIndicator>(existing, made);
            cell->setLoadedSlot(loadedSlot);
            cell->updateVisibility();
            cell->setSelectedSlot(selectedSlot);
            cell->updateVisibility();
            cell->setRowSelected(isRowSelected);
            cell->setAuditionMode(auditionMode);
            setCellAlpha(*cell, dimmed);
            // The weak reference turns a click that arrives after the list is gone into a no-op.
            cell->onSlotClicked = [weak = juce::WeakReference<ImpulseList>(this)](int slot)
            {
                if (auto* list = weak.get())
                    list->selectedSlot.setValue(slot, nullptr);
            };
            return cell;
        }
        case favouriteColumn:
        {
            auto* cell = reuseOrMake<Favourite>(existing, made);
            // The copy is needed because getPropertyAsValue is not const. Copies of a ValueTree
            // share one underlying node, so the value and the callback below still refer to the
            // entry in rows.
            auto tree = row;
            cell->setFavouriteValue(tree.getPropertyAsValue(IRPropertyIds::FavouriteId, nullptr));
            cell->onFavouriteToggled = [this, tree](bool favourite)
            {
                // The hash is read at the time of the click, and an entry without one is not sent.
                // This request goes directly to the service, not through sendCommand.
                const auto hash = tree.getProperty(IRPropertyIds::FilepathHashId).toString();
                if (hash.isNotEmpty())
                    service.setFavourite(hash, favourite);
            };
            cell->setSelected(isRowSelected);
            setCellAlpha(*cell, dimmed);
            return cell;
        }
        case infoColumn:
        {
            auto* cell = reuseOrMake<InfoButtonComp>(existing, made);
            cell->setOnClick(
                [weak = juce::WeakReference<ImpulseList>(this), rowNumber]
                {
                    // Only the row number is captured, so the click reports whichever entry holds
                    // that row at that moment.
                    if (auto* list = weak.get(); list != nullptr && list->onInfoClicked)
                        list->onInfoClicked(list->getRow(rowNumber));
                });
            cell->setSelected(isRowSelected);
            setCellAlpha(*cell, dimmed);
            return cell;
        }
        case nameColumn:
        {
            auto* cell = reuseOrMake<NameComp>(existing, made);
            cell->setRowSelected(isRowSelected);
            // Unlike the slot, favourite, info and preview cells, the name cell receives the
            // dimmed flag itself instead of a component alpha; the details cell does the same.
            cell->setDimmed(dimmed);
            cell->setAuditionMode(auditionMode);
            cell->setLoadedSlot(loadedSlot);
            cell->setSelectedSlot(selectedSlot);
            cell->setIncludePathsInSearch(includePathsInSearch);
            cell->setIrName(
                IRNameUtils::stripAudioExtension(row.getProperty(IRPropertyIds::NameId).toString()));
            cell->setSearchContext(searchTerm, row.getProperty(IRPropertyIds::FilepathId).toString());
            return cell;
        }
        case previewColumn:
        {
            auto* cell = reuseOrMake<SpectrogramPreviewCell>(existing, made);
            cell->getSpinner().setFramesPerSecond(juce::jlimit(1.0f, 60.0f, spinnerFramesPerSecond));
            // The preview is keyed by the content hash, not by the path hash, so files with equal
            // content hashes share one picture. tick requests analysis data under the same hash.
            cell->setContent(row.getProperty(IRPropertyIds::ContentHashId).toString(), &thumbnailCache);
            setCellAlpha(*cell, dimmed);
            return cell;
        }
        case detailsColumn:
        {
            auto* cell = reuseOrMake<DetailsCell>(existing, made);
            cell->update(row, isRowSelected, dimmed);
            return cell;
        }
        default:
            return nullptr;
    }
}

void ImpulseList::sortOrderChanged(int newSortColumnId, bool isForwards)
{
    if (newSortColumnId != nameColumn)
        return;
    // The second field is the direction: 0 for ascending, 1 for descending.
    if (sendCommand)
        sendCommand(SetSortOrderCmd{0, isForwards ? 0 : 1});
}

bool ImpulseList::toggleNameSort()
{
    auto& header = table.getHeader();
    // An ascending Name sort becomes descending and the reverse; if no Name sort is set, it starts
    // ascending. The command is not sent here but follows from the header's asynchronous report to
    // sortOrderChanged, so the return value is known before the worker hears of it.
    const bool ascending = header.getSortColumnId() == nameColumn ? !header.isSortedForwards() : true;
    header.setSortColumnId(nameColumn, ascending);
    return ascending;
}

void ImpulseList::cellClicked(int rowNumber, int, const juce::MouseEvent& e)
{
    if (!e.mods.isPopupMenu())
        return;
    const auto row = getRow(rowNumber);
    const auto path = row.getProperty(IRPropertyIds::FilepathId).toString();
    const auto hash = row.getProperty(IRPropertyIds::FilepathHashId).toString();
    // juce::File expects an absolute path, so an entry with an empty or relative one gets no menu
    // at all.
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return;
    const juce::File file(path);
    const auto folder = file.getParentDirectory();

    juce::PopupMenu menu;
    menu.setLookAndFeel(&menuLook.get());
    // A file system root has an empty file name, so a file directly under it, such as /a.wav, gets
    // no library item.
    if (folder.getFileName().isNotEmpty() && onShowInLibrary)
        menu.addItem("Show in Library",
                     [weak = juce::WeakReference<ImpulseList>(this), folder, hash]
                     {
                         if (auto* list = weak.get(); list != nullptr && list->onShowInLibrary)
                             list->onShowInLibrary(folder, hash);
                     });
    // The item is greyed out when the file no longer exists; it opens the containing folder, not
    // the file.
    menu.addItem("Show in File Manager", file.existsAsFile(), false,
                 [folder]
                 {
                     juce::SharedResourcePointer<ChildProcessLauncher> launcher;
                     launcher->launch({DesktopLauncher::opener, folder.getFullPathName()});
                 });

    juce::Component* parent = nullptr;
    if (auto* host = findParentComponentOfClass<UI::Common::ContextMenuHost>())
        parent = &host->getContextMenuParent();
    if (parent != nullptr)
        menu.showMenuAsync(UI::Common::makeScaledPopupOptions(*parent, e));
    else
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea(
            juce::Rectangle<int>(e.getScreenX(), e.getScreenY(), 1, 1)));
}

void ImpulseList::cellDoubleClicked(int rowNumber, int, const juce::MouseEvent&)
{
    if (onRowDoubleClicked)
        onRowDoubleClicked(getRow(rowNumber));
}

void ImpulseList::selectedRowsChanged(int lastRowSelected)
{
    // When the selection is cleared the table passes -1, which fails this range check: the owner
    // is not told, but the frame is still updated and so hidden.
    if (onRowSelected && juce::isPositiveAndBelow(lastRowSelected, rows.size()))
        onRowSelected(rows.getReference(lastRowSelected));
    updateSelectionBorder();
}

juce::var ImpulseList::getDragSourceDescription(const juce::SparseSet<int>& selected)
{
    // An empty description tells the table not to start a drag, so rows cannot be dragged while
    // auditioning.
    if (auditionMode)
        return {};
    juce::Array<juce::ValueTree> dragged;
    // The limit counts entries added, not indices visited, so a stale index uses up no place; rows
    // beyond maxEntries are left out of the drag.
    for (int index = 0; index < selected.size() && dragged.size() < DraggedImpulses::maxEntries; ++index)
        if (const auto row = selected[index]; juce::isPositiveAndBelow(row, rows.size()))
            dragged.add(rows.getReference(row));
    return DraggedImpulses::makeDescription(dragged);
}

void ImpulseList::resized()
{
    table.setBounds(getLocalBounds());
    auto& header = table.getHeader();
    int others = 0;
    for (int index = 0; index < header.getNumColumns(true); ++index)
        if (const auto id = header.getColumnIdOfIndex(index, true); id != nameColumn)
            others += header.getColumnWidth(id);
    // The row width, not the header's: the framework keeps the header at least as wide as its
    // columns, so it would never let the Name column shrink.
    const auto rest = table.getVisibleRowWidth() - others;
    // The Name column takes what the others leave. With the initial widths the others sum to 34 *
    // 3 + 100 + 128 = 330, so a row width of 700 leaves 370 and gives 340. At 400 only 70 is left,
    // the floor of 180 applies and the column gets 150.
    header.setColumnWidth(nameColumn, std::max(rest, 180) - 30);
    updateSelectionBorder();
}

ImpulseList::ShowingWatcher::ShowingWatcher(ImpulseList& owner)
    : juce::ComponentMovementWatcher(&owner)
    , list(owner)
{
}

void ImpulseList::ShowingWatcher::componentPeerChanged()
{
    list.updateTimerState();
}

void ImpulseList::ShowingWatcher::componentVisibilityChanged()
{
    list.updateTimerState();
}

void ImpulseList::updateTimerState()
{
    if (isShowing())
    {
        // Starting a running timer would reset its countdown, and frequent visibility events could
        // then keep postponing the tick.
        if (!isTimerRunning())
            startTimer(tickIntervalMs);
    }
    else
    {
        stopTimer();
    }
}

void ImpulseList::timerCallback()
{
    tick();
}

void ImpulseList::tick()
{
    // This comes before the early return so that old requests expire even while the list is empty.
    thumbnailCache.expireRequests();

    auto* viewport = table.getViewport();
    const auto rh = table.getRowHeight();
    if (viewport == nullptr || rows.isEmpty() || rh <= 0)
        return;

    const auto y = viewport->getViewPositionY();
    const auto h = viewport->getViewHeight();
    const auto first = y / rh;
    // Rounds up so that a partly visible last row counts. With 32-pixel rows, a position of 640
    // and a height of 320, first is 20 and end is 991 / 32 = 30. The wider range is then rows 10
    // to 40 and the analysis range 15 to 35, both inclusive and cut to the existing rows.
    const auto end = (y + h + rh - 1) / rh;
    const auto last = rows.size() - 1;
    const auto pathFrom = std::max(first - visibleMargin, 0);
    const auto pathTo = std::min(end + visibleMargin, last);
    const auto analysisFrom = std::max(first - analysisMargin, 0);
    const auto analysisTo = std::min(end + analysisMargin, last);

    std::vector<juce::String> visible;
    std::vector<juce::String> requests;
    for (int index = pathFrom; index <= pathTo; ++index)
    {
        const auto& row = rows.getReference(index);
        if (auto hash = row.getProperty(IRPropertyIds::FilepathHashId).toString(); hash.isNotEmpty())
            visible.push_back(std::move(hash));
        // The analysis range lies inside the wider one because its margin is smaller, so one loop
        // serves both. markRequested decides whether a hash is asked for, so this loop does not
        // repeat a request on its own account.
        if (index >= analysisFrom && index <= analysisTo)
            if (auto digest = row.getProperty(IRPropertyIds::ContentHashId).toString();
                thumbnailCache.markRequested(digest))
                requests.push_back(std::move(digest));
    }

    if (!requests.empty() && sendCommand)
        sendCommand(QueryAnalysisDataCmd{std::move(requests)});
    // The comparison includes the order, so a new sort of the same rows is reported again, while
    // an idle view sends nothing.
    if (!visible.empty() && visible != lastVisibleHashes && sendCommand)
    {
        // The copy must be taken before the vector is moved into the command; in the other order
        // the next tick would compare against a moved-from vector.
        lastVisibleHashes = visible;
        sendCommand(SetVisiblePathHashesCmd{std::move(visible)});
    }
}

void ImpulseList::scrollBarMoved(juce::ScrollBar*, double)
{
    updateSelectionBorder();
    if (onScrolled)
        onScrolled();
}

void ImpulseList::updateSelectionBorder()
{
    // Only the first selected row is framed, even if several are selected.
    const auto selectedRow = table.getSelectedRow(0);
    auto* viewport = table.getViewport();
    if (!auditionMode || table.getNumSelectedRows() == 0 || selectedRow < 0 || viewport == nullptr)
    {
        selectionBorder.setVisible(false);
        return;
    }
    const auto rh = table.getRowHeight();
    // Converts the row's place in the scrolled content to table coordinates. With 32-pixel rows
    // and a view position of 100, row 5 lies at 160 - 100 = 60 if the viewport starts at 0, and
    // row 3 at -4, partly cut off at the top.
    const auto rowY = selectedRow * rh + viewport->getY() - viewport->getViewPositionY();
    const auto headerH = std::min(table.getHeaderHeight(), table.getHeight());
    const auto x1 = std::max(viewport->getX(), 0);
    const auto contentWidth =
        viewport->getViewedComponent() != nullptr ? viewport->getViewedComponent()->getWidth() : 0;
    const auto x2 = std::min(table.getWidth(), viewport->getX() + contentWidth);
    const auto y1 = std::max(rowY, headerH);
    const auto y2 = std::min(table.getHeight(), rowY + rh);
    // Nothing is left after clipping when the row is scrolled out of view, so the frame is hidden
    // until a later scroll brings it back.
    if (x2 <= x1 || y2 <= y1)
    {
        selectionBorder.setVisible(false);
        return;
    }
    // An edge is drawn only where the row really ends. For row 3 above, with no header height, the
    // top lies at -4, so the frame is 28 pixels high and has no top line.
    selectionBorder.drawTopEdge = headerH <= rowY;
    selectionBorder.drawBottomEdge = rowY + rh <= table.getHeight();
    selectionBorder.setBounds(x1 + table.getX(), y1 + table.getY(), x2 - x1, y2 - y1);
    selectionBorder.setVisible(true);
    selectionBorder.toFront(false);
    // The edge flags can change while the bounds stay the same, in which case setBounds alone
    // would not repaint.
    selectionBorder.repaint();
}

void ImpulseList::selectRowByIndex(int row)
{
    if (!juce::isPositiveAndBelow(row, rows.size()))
        return;
    juce::SparseSet<int> only;
    only.addRange({row, row + 1});
    // No notification means selectedRowsChanged is not called: onRowSelected stays silent for
    // selections made by code, and the frame has to be updated here.
    table.setSelectedRows(only, juce::dontSendNotification);
    updateSelectionBorder();
}

void ImpulseList::selectAndScrollToRow(int row, bool scroll)
{
    selectRowByIndex(row);
    updateSelectionBorder();
    if (!scroll)
        return;
    // The selection changes at once, but the scroll waits for the message loop. The list may be
    // gone or shorter by then, so both are checked again.
    juce::MessageManager::callAsync(
        [weak = juce::WeakReference<ImpulseList>(this), row]
        {
            auto* list = weak.get();
            if (list == nullptr || !juce::isPositiveAndBelow(row, list->rows.size()))
                return;
            auto* viewport = list->table.getViewport();
            if (viewport == nullptr)
                return;
            const auto rh = list->table.getRowHeight();
            const auto viewTop = viewport->getViewPositionY();
            const auto viewH = viewport->getViewHeight();
            // With 32-pixel rows, a view position of 100 and a height of 320, these are rows 4 and
            // 12. Row 2 is then aligned to the top at 64, and row 20 to the bottom at 21 * 32 -
            // 320 = 352.
            const auto firstWhole = (viewTop + rh - 1) / rh;
            const auto lastWhole = (viewTop + viewH) / rh - 1;
            if (row < firstWhole)
                viewport->setViewPosition(viewport->getViewPositionX(), row * rh);
            else if (row >= lastWhole)
                viewport->setViewPosition(viewport->getViewPositionX(), std::max(0, (row + 1) * rh - viewH));
        });
}

void ImpulseList::selectAndScrollToHash(const juce::String& pathHash)
{
    // The search itself is deferred too, so it runs over the rows held when the message arrives,
    // including any set in the meantime. The first match wins; without one, selection and position
    // stay as they are.
    juce::MessageManager::callAsync(
        [weak = juce::WeakReference<ImpulseList>(this), pathHash]
        {
            auto* list = weak.get();
            if (list == nullptr)
                return;
            int found = -1;
            for (int index = 0; index < list->rows.size(); ++index)
                if (list->rows.getReference(index).getProperty(IRPropertyIds::FilepathHashId).toString() ==
                    pathHash)
                {
                    found = index;
                    break;
                }
            if (found < 0)
                return;
            list->selectRowByIndex(found);
            auto* viewport = list->table.getViewport();
            if (viewport == nullptr)
                return;
            const auto rh = list->table.getRowHeight();
            const auto rowTop = found * rh;
            const auto viewTop = viewport->getViewPositionY();
            const auto viewH = viewport->getViewHeight();
            // Scrolls by the least amount that shows the whole row, and not at all if it is
            // already in view. From position 100 with a height of 320, row 20 spans 640 to 672 and
            // gives 672 - 320 = 352.
            auto target = viewTop;
            if (rowTop < viewTop)
                target = rowTop;
            else if (viewTop + viewH < rowTop + rh)
                target = std::max(0, rowTop + rh - viewH);
            // Keeps the target within the content; a list shorter than the view has an upper limit
            // of 0.
            target = juce::jlimit(0, std::max(0, rh * list->rows.size() - viewH), target);
            if (target != viewTop)
                viewport->setViewPosition(viewport->getViewPositionX(), target);
        });
}

// ---- Details cell --------------------------------------------------------------------------------

void ImpulseList::TextLabel::mouseDown(const juce::MouseEvent& e)
{
    // The label covers most of the cell and would otherwise keep the mouse events for itself.
    // Passing them up lets DetailsCell hand them to the table row, which handles selection, drags
    // and double clicks.
    if (auto* parent = getParentComponent())
        parent->mouseDown(e);
}

void ImpulseList::TextLabel::mouseDrag(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDrag(e);
}

void ImpulseList::TextLabel::mouseUp(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseUp(e);
}

void ImpulseList::TextLabel::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDoubleClick(e);
}

void ImpulseList::TextLabel::paint(juce::Graphics& g)
{
    auto colour = selected ? VAROStyle::listSelectedText : VAROStyle::listText;
    // 0x59 is 89 of 255, about the 0.35 that setCellAlpha uses for other cells. Selection takes
    // precedence over dimming, as it does for the row background.
    if (dimmed && !selected)
        colour = colour.withAlpha(static_cast<juce::uint8>(0x59));
    g.setColour(colour);
    g.setFont(VARO::PanelArt::font(fontHeight, "Regular"));
    // One line at a minimum scale of 1.0 means that long text is cut short, not squeezed.
    g.drawFittedText(text, border.subtractedFrom(getLocalBounds()), justification, 1, 1.0f);
}

ImpulseList::DetailsCell::DetailsCell()
    : stereoIcon(VARO::PanelArt::svg("icon_stereo=Default.svg"))
    , stereoIconSelected(VARO::PanelArt::svg("icon_stereo=selected.svg"))
{
    label.fontHeight = 14.5f;
    addAndMakeVisible(label);
    // Either icon may be null if its image is not available, hence the checks here and below. Both
    // are added after the label, so they paint over it, and stay hidden until showIcons.
    for (auto* icon : {stereoIcon.get(), stereoIconSelected.get()})
        if (icon != nullptr)
        {
            icon->setInterceptsMouseClicks(false, false);
            addChildComponent(*icon);
        }
    getProperties().set("Tooltip", "sampleRateBitDepth");
}

ImpulseList::DetailsCell::~DetailsCell() = default;

juce::String ImpulseList::DetailsCell::detailsText(const juce::var& sampleRate, const juce::var& bitDepth)
{
    const auto rateText = sampleRate.toString();
    const auto v = IRNameUtils::leadingInteger(rateText);
    juce::String text;
    // A rate without a positive leading number becomes "-", and one below 1000 is shown as it
    // came.
    if (v <= 0)
        text = "-";
    else if (v < 1000)
        text = rateText;
    else
    {
        const auto k = v / 1000.0;
        const auto n = std::round(k);
        // Drops the decimal when the rate is within 0.01 of a whole thousand: 48000 gives "48k",
        // while 44100 is 0.1 away from 44 and gives "44.1k". A bit depth of 24 then adds " /
        // 24bit"; a missing one adds nothing.
        text = (std::abs(k - n) < 0.01 ? juce::String(static_cast<int>(n)) : juce::String(k, 1)) + "k";
    }
    const auto bits = IRNameUtils::leadingInteger(bitDepth.toString());
    if (bits > 0)
        text << " / " << bits << "bit";
    return text;
}

void ImpulseList::DetailsCell::update(const juce::ValueTree& row, bool rowSelected, bool dimmed)
{
    const auto text =
        detailsText(row.getProperty(IRPropertyIds::SampleRateId), row.getProperty(IRPropertyIds::BitDepthId));
    // update runs on each table refresh, so each part is compared first and repainted only if it
    // changed.
    if (text != label.text)
    {
        label.text = text;
        label.repaint();
    }
    if (rowSelected != isSelected)
    {
        isSelected = rowSelected;
        label.selected = rowSelected;
        label.repaint();
        showIcons();
    }
    if (label.dimmed != dimmed)
    {
        label.dimmed = dimmed;
        label.repaint();
    }
    // Any count of two or more shows the stereo icon, so a four-channel file does too.
    const bool stereo =
        IRNameUtils::leadingInteger(row.getProperty(IRPropertyIds::NumChannelsId).toString()) >= 2;
    if (stereo != isStereo)
    {
        isStereo = stereo;
        showIcons();
        resized();
    }
}

void ImpulseList::DetailsCell::showIcons()
{
    // At most one of the two icons is visible; they share the same bounds, so swapping them only
    // changes the look.
    if (stereoIcon != nullptr)
        stereoIcon->setVisible(isStereo && !isSelected);
    if (stereoIconSelected != nullptr)
        stereoIconSelected->setVisible(isStereo && isSelected);
}

void ImpulseList::DetailsCell::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto left = std::min(w, 8);
    label.setBounds(left, 0, w - left, h);
    const auto d = label.getWidth();
    // In a cell 128 wide and 32 high the label gets 120, and x is 128 - 20 - 0 = 108, which leaves
    // 2 pixels to the right of the icon; its top is at 7. The min calls keep the sums in range for
    // very narrow cells.
    const auto x = w - std::min(d, 20) - (18 - std::min(d, 18)) / 2;
    for (auto* icon : {stereoIcon.get(), stereoIconSelected.get()})
        if (icon != nullptr)
            icon->setBounds(x, (h - 18) / 2, 18, 18);
}

void ImpulseList::DetailsCell::mouseMove(const juce::MouseEvent& e)
{
    const bool overIcon =
        isStereo && stereoIcon != nullptr && stereoIcon->getBounds().contains(e.getPosition());
    getProperties().set("Tooltip", overIcon ? "stereoIndicator" : "sampleRateBitDepth");
}

void ImpulseList::DetailsCell::mouseDown(const juce::MouseEvent& e)
{
    // The position is converted to the parent's coordinates, because the table row finds the
    // clicked column from the x position.
    if (auto* parent = getParentComponent())
        parent->mouseDown(e.getEventRelativeTo(parent));
}

void ImpulseList::DetailsCell::mouseDrag(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDrag(e.getEventRelativeTo(parent));
}

void ImpulseList::DetailsCell::mouseUp(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseUp(e.getEventRelativeTo(parent));
}

void ImpulseList::DetailsCell::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDoubleClick(e.getEventRelativeTo(parent));
}

void ImpulseList::SelectionBorderOverlay::paint(juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    g.setColour(listBorderColour);
    // The sides are drawn in any case, since only the top and bottom of a row can be scrolled out
    // of view.
    g.fillRect(0, 0, 1, h);
    g.fillRect(w - 1, 0, 1, h);
    if (drawTopEdge)
        g.fillRect(0, 0, w, 1);
    if (drawBottomEdge)
        g.fillRect(0, h - 1, w, 1);
}
