/*
 * Links the folder tree's selection with the browsing state that other views share, in both
 * directions. A chosen row ends in treeItemSelected, which writes view mode, directory and
 * selected name. A name written elsewhere comes back through followSelection, which stops when the
 * tree already shows that row, so the two do not call each other endlessly. While
 * selectionSuspended is set the tree is cleared but the name stays in the state, ready for
 * followSuspension to put it back. Removing or relocating a root updates the stored roots and the
 * file browser service together. Rows are looked up by unique name at each use, since a rebuild
 * can replace the row objects.
 */
#include "UI/LibrarySection/Library.h"

#include "State/ApplicationState.h"
#include "UI/Common/ContextPopupLookAndFeel.h"

// Closed rows are searched too, because the walk goes through sub-items and not through what is
// visible. If two rows shared a name, the upper one would win.
juce::TreeViewItem* findItemRecursive(juce::TreeViewItem* item, const juce::String& uniqueName)
{
    if (item == nullptr)
        return nullptr;
    if (item->getUniqueName() == uniqueName)
        return item;
    for (int i = 0; i < item->getNumSubItems(); ++i)
        if (auto* found = findItemRecursive(item->getSubItem(i), uniqueName))
            return found;
    return nullptr;
}

namespace
{
// Tells whether a row's unique name carries a folder path; treeItemSelected and keyPressed extract
// a path only after this test.
bool isFolderName(const juce::String& name)
{
    return name.startsWith(LibraryFolderNames::itemPrefix) || name.startsWith(LibraryFolderNames::rootPrefix);
}

// Opens the parents up to the invisible root but leaves the row itself as it is, open or closed.
void openAncestors(juce::TreeViewItem& row)
{
    for (auto* parent = row.getParentItem(); parent != nullptr; parent = parent->getParentItem())
        parent->setOpen(true);
}

UI::Common::ContextMenuHost* findMenuHost(juce::Component& from)
{
    return from.findParentComponentOfClass<UI::Common::ContextMenuHost>();
}
} // namespace

// The order matters: the tree context must exist before the root item that refers to it, and the
// stored selection is applied before the change callbacks are set, so the constructor's own writes
// do not come back through followSelection.
Library::Library(ApplicationState& state, std::function<void()> onAddFolder)
    : appState(state)
    , treeContext(std::make_unique<LibraryTree::TreeContext>(state.getDemoPackFolder().getFullPathName()))
    , selectedItem(state.librarySelectedItem())
    , folderContextSuspended(state.getRuntime(), ApplicationState::FolderContextSuspendedId, nullptr, false)
{
    setName("Library");
    tooltipWindow = std::make_unique<LimitedTooltipWindow>();
    tooltipWindow->limitTo = this;

    chooseRelocatedFolder =
        [this](const juce::File& startFolder, std::function<void(const juce::File&)> onChosen)
    {
        // The chooser is a member because launchAsync returns at once and destroying the chooser
        // would close its dialog. A cancelled dialog delivers an empty File, which the receiver
        // has to handle.
        fileChooser = std::make_unique<juce::FileChooser>("Re-locate IR folder", startFolder, juce::String(),
                                                          true, false, nullptr);
        fileChooser->launchAsync(juce::FileBrowserComponent::openMode |
                                     juce::FileBrowserComponent::canSelectDirectories,
                                 [onChosen = std::move(onChosen)](const juce::FileChooser& chooser)
                                 { onChosen(chooser.getResult()); });
    };

    // The tree draws its rows' strips itself: none of the framework's row colours.
    for (auto id :
         {juce::TreeView::backgroundColourId, juce::TreeView::selectedItemBackgroundColourId,
          juce::TreeView::oddItemsColourId, juce::TreeView::evenItemsColourId, juce::TreeView::linesColourId})
        tree.setColour(id, juce::Colours::transparentBlack);
    tree.setName("LibraryTree");
    addAndMakeVisible(tree);
    tree.setRootItemVisible(false);
    // Rows whose openness was not set explicitly show as open.
    tree.setDefaultOpenness(true);
    tree.setIndentSize(LibraryTree::indentSize);
    tree.setOpenCloseButtonsVisible(true);
    if (auto* viewport = tree.getViewport())
    {
        viewport->setScrollBarThickness(8);
        if (auto* content = viewport->getViewedComponent())
            content->addComponentListener(this);
    }
    setWantsKeyboardFocus(true);
    // Listening to nested children too means that the mouse handlers below get events from row
    // components, so they convert positions to the tree's coordinates first.
    tree.addMouseListener(this, true);

    rootItem = std::make_unique<LibraryTree::RootItem>(
        appState, *treeContext, [this](juce::String name) { treeItemSelected(name); }, selectedItem.get(),
        buildContextActions(), std::move(onAddFolder));
    tree.setRootItem(rootItem.get());
    // A restored row may lie under closed parents, so these are opened before its name goes
    // through the same path as a click.
    rootItem->onSelectionRestored = [this](const juce::String& name)
    {
        if (auto* row = findItemRecursive(rootItem.get(), name))
            openAncestors(*row);
        treeItemSelected(name);
    };
    rootItem->onSelectionLost = [this]
    {
        goHome();
    };

    // The selection the state holds (a restored project, another view) is shown at once.
    if (const auto stored = selectedItem.get(); stored.isNotEmpty())
    {
        auto* row = findItemRecursive(rootItem.get(), stored);
        // A first row that is a folder shows that the tree is already filled, so a name without a
        // row is stale and is dropped. With no folder row there yet, the name is kept for a later
        // rebuild.
        if (row == nullptr && rootItem->getNumSubItems() > 0 &&
            dynamic_cast<LibraryTree::FolderItem*>(rootItem->getSubItem(0)) != nullptr)
        {
            selectedItem.setValue({});
            appState.setDisplayedDirectory({});
        }
        if (row == nullptr)
            row = tree.getSelectedItem(0);
        if (auto* base = dynamic_cast<LibraryTree::ItemBase*>(row))
        {
            openAncestors(*base);
            // treeItemSelected sets the view mode to 0, so the stored mode is kept here and
            // written back afterwards.
            const auto mode = appState.getLibraryViewMode();
            treeItemSelected(base->getUniqueName());
            if (mode != 0)
                appState.setLibraryViewMode(mode);
        }
    }

    selectedItem.onChange = [this]
    {
        followSelection();
    };
    folderContextSuspended.onChange = [this]
    {
        followSuspension();
    };
    if (folderContextSuspended.get() && !selectionSuspended)
    {
        // The flag is set before the tree is cleared, so code that runs on the deselection already
        // sees the suspension.
        selectionSuspended = true;
        tree.clearSelectedItems();
    }
}

Library::~Library()
{
    flashTimer.stopTimer();
    if (auto* viewport = tree.getViewport())
        if (auto* content = viewport->getViewedComponent())
            content->removeComponentListener(this);
    tree.removeMouseListener(this);
    // The tree does not own its root item, so it is detached while both still exist. Members then
    // go in reverse order: tree, rootItem, and treeContext last, since the rows hold a reference
    // to it.
    tree.setRootItem(nullptr);
}

//==============================================================================
void Library::treeItemSelected(const juce::String& uniqueName)
{
    // Mode and directory are written before the selected name, so whoever reacts to the name finds
    // both up to date.
    appState.setLibraryViewMode(0);
    if (isFolderName(uniqueName))
        appState.setDisplayedDirectory(juce::File(LibraryTree::FolderItem::extractPath(uniqueName)));
    // During a suspension the same name again must still reach everyone who follows the selection.
    if (selectionSuspended && selectedItem.get() == uniqueName)
        selectedItem.setValue({});
    // Cleared after the empty write above and before the real one: followSelection ignores the
    // first, which would otherwise clear the row just chosen, and handles the second normally.
    selectionSuspended = false;
    selectedItem.setValue(uniqueName);
    if (onSelectionChanged)
        onSelectionChanged(false);
}

// Leaves no folder chosen and no directory shown, and reports true to the owner. A running
// suspension is left as it is.
void Library::goHome()
{
    tree.clearSelectedItems();
    appState.setLibraryViewMode(0);
    appState.setDisplayedDirectory({});
    selectedItem.setValue({});
    if (onSelectionChanged)
        onSelectionChanged(true);
}

void Library::selectRow(juce::TreeViewItem& row)
{
    // The parents must be open before scrolling, because a row inside a closed parent has no
    // visible position of its own.
    openAncestors(row);
    // The second argument deselects the other rows, and the notification makes the row report its
    // selection as a click would.
    row.setSelected(true, true, juce::sendNotification);
    tree.scrollToKeepItemVisible(&row);
}

void Library::followSelection()
{
    // A name that arrives during a suspension stays in the state; followSuspension selects its row
    // at the end.
    if (selectionSuspended)
        return;
    const auto value = selectedItem.get();
    // This is the usual case after a click: the tree already shows the row whose name was just
    // written, so nothing is left to do.
    if (auto* shown = dynamic_cast<LibraryTree::ItemBase*>(tree.getSelectedItem(0));
        shown != nullptr && shown->getUniqueName() == value)
        return;
    if (value.isEmpty())
    {
        tree.clearSelectedItems();
        return;
    }
    if (auto* row = findItemRecursive(rootItem.get(), value))
        selectRow(*row);
    else
        tree.clearSelectedItems(); // the row is selected when it arrives (the tree root's rebuild)
    // The list shows the folder even before its row exists.
    treeItemSelected(value);
}

void Library::followSuspension()
{
    if (folderContextSuspended.get())
    {
        if (!selectionSuspended)
        {
            selectionSuspended = true;
            tree.clearSelectedItems();
        }
        return;
    }
    // treeItemSelected may have ended the suspension earlier, when a folder was chosen meanwhile.
    // The tree's selection is then current and must not be replaced.
    if (!selectionSuspended)
        return;
    // Reset before selectRow, so that treeItemSelected handles the restored row as an ordinary
    // choice and does not empty the name first.
    selectionSuspended = false;
    const auto value = selectedItem.get();
    if (value.isEmpty())
        return;
    if (auto* row = findItemRecursive(rootItem.get(), value))
        selectRow(*row);
}

//==============================================================================
LibraryTree::FolderItem::ContextActions Library::buildContextActions()
{
    LibraryTree::FolderItem::ContextActions actions;
    // The rows keep these actions and a menu answers later, so each action checks that this
    // component still exists.
    auto safeThis = juce::Component::SafePointer<Library>(this);
    actions.removeRoot = [safeThis](const juce::String& path)
    {
        if (safeThis != nullptr)
            safeThis->confirmAndRemoveRoot(path);
    };
    actions.hideDemoPack = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->setDemoPackHidden(true);
    };
    actions.relocateRoot = [safeThis](const juce::String& path)
    {
        if (safeThis != nullptr)
            safeThis->relocateRoot(path);
    };
    return actions;
}

// Gates removal, relocation and the delete key. The demo pack does not count as a root even if its
// path is in the list.
bool Library::isLibraryRoot(const juce::String& path) const
{
    // Exact text: folders whose names differ only in case are different folders here.
    return path.isNotEmpty() && path != appState.getDemoPackFolder().getFullPathName() &&
           appState.getLibraryRootDirs().contains(path);
}

// Callers have checked that the path is a root. The view goes home even when the folder shown
// belongs to another root, and it does so before the rows are rebuilt, so the removed folder is no
// longer the displayed directory by then.
void Library::dropRoot(const juce::String& rootPath)
{
    appState.removeLibraryRootDir(juce::File(rootPath));
    appState.getFileBrowserService().removeRoot(rootPath);
    goHome();
    rootItem->reinitalize({}, appState, buildContextActions());
}

void Library::confirmAndRemoveRoot(const juce::String& rootPath)
{
    if (!isLibraryRoot(rootPath))
        return;
    if (!confirmRootRemoval)
        return;

    // The question shows just the folder's name, while the full path is captured by value because
    // the answer can come after this call has returned.
    confirmRootRemoval(juce::File(rootPath).getFileName(),
                       [safeThis = juce::Component::SafePointer<Library>(this), rootPath]
                       {
                           // The roots may have changed while the question was open.
                           if (safeThis == nullptr || !safeThis->isLibraryRoot(rootPath))
                               return;
                           safeThis->dropRoot(rootPath);
                       });
}

void Library::relocateRoot(const juce::String& rootPath)
{
    if (!isLibraryRoot(rootPath) || !chooseRelocatedFolder)
        return;

    const juce::File root(rootPath);
    // Starts as near to the old place as possible. If "/media/x/irs" is gone but "/media/x"
    // exists, the chooser opens in "/media/x"; if both are gone, it opens in the home folder.
    auto start = root.isDirectory() ? root
                 : root.getParentDirectory().isDirectory()
                     ? root.getParentDirectory()
                     : juce::File::getSpecialLocation(juce::File::userHomeDirectory);

    chooseRelocatedFolder(
        start,
        [safeThis = juce::Component::SafePointer<Library>(this), rootPath](const juce::File& chosen)
        {
            if (safeThis == nullptr || chosen == juce::File() || !chosen.isDirectory())
                return;
            auto& self = *safeThis;
            auto& service = self.appState.getFileBrowserService();
            const auto newPath = chosen.getFullPathName();

            if (newPath == rootPath)
            {
                // Found again where it was: the worker re-checks the roots.
                const auto& roots = self.appState.getLibraryViewModel().getRoots();
                // A root that is not marked missing needs no command, as its path has not changed.
                if (std::any_of(roots.begin(), roots.end(),
                                [&](const DirNode& node) { return node.path == rootPath && node.missing; }))
                    service.getBackend().enqueueCommand(RefreshCmd{});
                return;
            }
            // The root may have been removed while the chooser was open.
            if (!self.isLibraryRoot(rootPath))
                return;
            if (self.appState.getLibraryRootDirs().contains(newPath))
            {
                // The folder is a root already: the old one merely goes.
                self.dropRoot(rootPath);
                return;
            }

            self.appState.removeLibraryRootDir(juce::File(rootPath));
            self.appState.addLibraryRootDir(chosen);
            // The two paths differ here and the new one was not a root before, so ending the old
            // watch cannot end the new one.
            service.stopWatchingRoot(rootPath);
            service.startWatchingRoot(newPath);
            service.getBackend().enqueueCommand(RelocateRootCmd{rootPath, newPath});

            // The browsing state moves with the root ("/a/bc" is not below "/a/b").
            const auto shown = self.appState.displayedDirectory().get().getFullPathName();
            // With "/a/b" moved to "/x/b", a displayed "/a/b/c" becomes "/x/b/c". A folder outside
            // the root comes back unchanged and causes no write.
            if (const auto moved = LibraryFolderNames::relocate(shown, rootPath, newPath); moved != shown)
                self.appState.setDisplayedDirectory(juce::File(moved));
            const auto selected = self.selectedItem.get();
            // The row for the new name may not exist yet; followSelection copes with that by
            // showing the folder without a selected row.
            if (const auto moved = LibraryFolderNames::relocateName(selected, rootPath, newPath);
                moved != selected)
                self.selectedItem.setValue(moved);
        });
}

void Library::setDemoPackHidden(bool hide)
{
    // The setting and the backend are told separately: showEmptyAreaContextMenu reads the setting,
    // while the command carries the change to the backend.
    ValueWrapper<bool> hidden(appState.getSettings(), ApplicationState::HideDemoPackId, nullptr, false);
    hidden.setValue(hide);
    appState.getFileBrowserService().getBackend().enqueueCommand(SetHideDemoPackCmd{hide});
}

void Library::showEmptyAreaContextMenu(const juce::MouseEvent& e)
{
    ValueWrapper<bool> hidden(appState.getSettings(), ApplicationState::HideDemoPackId, nullptr, false);
    // The menu's single entry brings the demo pack back, so there is no menu while the pack is
    // shown.
    if (!hidden.get())
        return;
    auto* host = findMenuHost(*this);
    if (host == nullptr)
        return;
    juce::PopupMenu menu;
    // The menu is still open after this function returns, so its look is borrowed from the tree
    // context, which outlives the call.
    menu.setLookAndFeel(&treeContext->getMenuLookAndFeel());
    menu.addItem("Show Demo Pack",
                 [safeThis = juce::Component::SafePointer<Library>(this)]
                 {
                     if (safeThis != nullptr)
                         safeThis->setDemoPackHidden(false);
                 });
    menu.showMenuAsync(UI::Common::makeScaledPopupOptions(host->getContextMenuParent(), e));
}

//==============================================================================
void Library::scrollToItem(const juce::String& uniqueName)
{
    // Scrolling waits until the current message has been handled. The name is passed instead of
    // the row, because a rebuild in between could delete the row.
    juce::MessageManager::callAsync(
        [safeThis = juce::Component::SafePointer<Library>(this), uniqueName]
        {
            if (safeThis == nullptr)
                return;
            if (auto* row = findItemRecursive(safeThis->rootItem.get(), uniqueName))
                safeThis->tree.scrollToKeepItemVisible(row);
        });
}

void Library::revealItem(const juce::String& uniqueName)
{
    if (uniqueName.isEmpty())
        return;
    // A name without a row changes nothing, unlike in followSelection, which still shows the
    // folder.
    auto* row = findItemRecursive(rootItem.get(), uniqueName);
    if (row == nullptr)
        return;
    openAncestors(*row);
    row->setSelected(true, true, juce::sendNotification);
    scrollToItem(uniqueName);
}

void Library::flashSelectedItem()
{
    const auto name = selectedItem.get();
    if (name.isEmpty())
        return;
    auto* row = dynamic_cast<LibraryTree::ItemBase*>(findItemRecursive(rootItem.get(), name));
    if (row == nullptr)
        return;
    // The row is lit at once and each 200 ms tick takes one step: 5 lit, 4 dark, 3 lit, 2 dark, 1
    // lit, 0 dark and stop. That makes three flashes in 1.2 seconds, the first twice as long as
    // the others. A new call during a flash starts the count again.
    flashTimer.stepsLeft = 6;
    row->flashing = true;
    row->repaintItem();
    flashTimer.startTimer(200);
}

void Library::FlashTimer::timerCallback()
{
    --stepsLeft;
    auto* row = dynamic_cast<LibraryTree::ItemBase*>(
        findItemRecursive(library.rootItem.get(), library.selectedItem.get()));
    // The count goes on while the row is absent, so the timer still ends, and a row that returns
    // in time joins the remaining steps.
    if (row == nullptr)
    {
        if (stepsLeft <= 0)
            stopTimer();
        return;
    }
    row->flashing = stepsLeft > 0 && (stepsLeft % 2) == 1;
    row->repaintItem();
    if (stepsLeft < 1)
    {
        stopTimer();
        row->flashing = false;
        row->repaintItem();
    }
}

juce::String Library::LimitedTooltipWindow::getTipFor(juce::Component& c)
{
    if (limitTo == nullptr)
        return {};
    // A tooltip window without a parent serves components anywhere in the application, so tips are
    // limited to those inside limitTo; an empty text shows none. The walk starts at the parent, so
    // limitTo itself gets no tip.
    for (auto* parent = c.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        if (parent == limitTo)
            return juce::TooltipWindow::getTipFor(c);
    return {};
}

//==============================================================================
void Library::mouseMove(const juce::MouseEvent& e)
{
    auto* source = e.eventComponent;
    // The property marks a component whose chevron tip is set; mouseExit removes it.
    if (source == nullptr || source->getProperties().contains("Tooltip"))
        return;
    const auto local = e.getEventRelativeTo(&tree).getPosition();
    auto* row = tree.getItemAt(local.y);
    if (row != nullptr && row->mightContainSubItems())
    {
        const auto rowX = row->getItemPosition(true).getX();
        // The chevron lies in the indent just left of the row's content. With an indent of 20 and
        // content starting at x = 40, positions 20 to 39 count.
        if (local.x >= rowX - tree.getIndentSize() && local.x < rowX)
        {
            source->getProperties().set("Tooltip", "expandCollapseFolder");
            source->setMouseCursor(juce::MouseCursor::PointingHandCursor);
            return;
        }
    }
    source->setMouseCursor(juce::MouseCursor::NormalCursor);
}

void Library::mouseEnter(const juce::MouseEvent& e)
{
    // Sets the cursor on entry, without waiting for the first move.
    mouseMove(e);
}

void Library::mouseExit(const juce::MouseEvent& e)
{
    if (e.eventComponent != nullptr)
        e.eventComponent->getProperties().remove("Tooltip");
}

void Library::mouseDown(const juce::MouseEvent& e)
{
    const auto local = e.getEventRelativeTo(&tree).getPosition();
    // Clicks level with a row belong to the tree's own handling; the rest concerns the empty area
    // below the last row.
    if (tree.getItemAt(local.y) != nullptr)
        return;
    if (e.mods.isPopupMenu())
        showEmptyAreaContextMenu(e);
    else
        goHome();
}

bool Library::keyPressed(const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();
    // Returning false passes the key on, so combinations with a modifier stay free for other
    // handlers.
    if ((code != juce::KeyPress::backspaceKey && code != juce::KeyPress::deleteKey && code != 127 &&
         code != 63272) ||
        mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    const auto selected = appState.librarySelectedItem().get();
    if (!isFolderName(selected))
        return false;
    const auto path = LibraryTree::FolderItem::extractPath(selected);
    // Subfolders and the demo pack stop here, so the key cannot remove them.
    if (!isLibraryRoot(path))
        return false;
    confirmAndRemoveRoot(path);
    // The key counts as used even if the user then declines the removal.
    return true;
}

void Library::resized()
{
    tree.setBounds(getLocalBounds());
}

void Library::componentMovedOrResized(juce::Component& content, bool, bool wasResized)
{
    // The framework's tree makes its content 50 px wider than its widest row; the rows here end
    // where their width says, so the content is exactly as wide as the wider of the visible width
    // and the widest row.
    if (!wasResized || trimmingContent)
        return;
    auto* viewport = tree.getViewport();
    if (viewport == nullptr)
        return;
    const auto visible = viewport->getMaximumVisibleWidth();
    if (content.getWidth() <= visible)
        return;
    // setSize calls this listener again before it returns. Without the guard, each nested call
    // would take off another 50 px until the content was down to the visible width.
    const juce::ScopedValueSetter<bool> guard(trimmingContent, true);
    // With 300 px visible, a content width of 410 becomes 360, while 320 becomes 300 and not 270,
    // so the content still fills the view.
    content.setSize(juce::jmax(visible, content.getWidth() - 50), content.getHeight());
}
