/*
 * Builds the top-level folder rows from the library view model's roots and rebuilds them all on
 * each change of that list. A rebuild records open and selected rows by unique name, deletes the
 * rows, creates new ones and applies the recorded state to them. It then settles the selection,
 * reports a lost or restored one through callbacks, and appends the add-folder row last. While a
 * top-level row is scanning, a timer advances a spinner frame in the shared context and repaints
 * just the rows that show it.
 */
#include "UI/LibrarySection/RootItem.h"

#include "State/ApplicationState.h"
#include "UI/Common/PanelArt.h"

namespace LibraryTree
{
//==============================================================================
AddFolderItem::AddFolderItem(std::function<void()> onClickToUse)
    : onClick(std::move(onClickToUse))
{
}

std::unique_ptr<juce::Component> AddFolderItem::createItemComponent()
{
    return std::make_unique<AddFolderComponent>(*this);
}

AddFolderItem::AddFolderComponent::AddFolderComponent(AddFolderItem& ownerToUse)
    : owner(&ownerToUse)
{
    setName("AddFolderRow");
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    getProperties().set("Tooltip", "libraryAddFolder");
}

void AddFolderItem::AddFolderComponent::mouseEnter(const juce::MouseEvent&)
{
    isHovered = true;
    getProperties().set("Tooltip", "libraryAddFolder");
    repaint();
}

void AddFolderItem::AddFolderComponent::mouseExit(const juce::MouseEvent&)
{
    isHovered = false;
    repaint();
}

void AddFolderItem::AddFolderComponent::mouseUp(const juce::MouseEvent& e)
{
    // A release counts only inside the row, so pressing and then sliding off cancels the click.
    if (owner != nullptr && owner->onClick && getLocalBounds().contains(e.getPosition()))
        owner->onClick();
}

void AddFolderItem::AddFolderComponent::paint(juce::Graphics& g)
{
    if (owner == nullptr)
        return;
    const auto cy = static_cast<float>(getHeight()) * 0.5f;
    g.setColour(isHovered ? juce::Colour(0xFFA6B7D7) : juce::Colour(0x80A6B7D7));
    // The two bars cross at x 12.5 in the middle of the row: the horizontal one spans 7.5 to 17.5,
    // the vertical one 12 to 13, each 10 long and 1 thick.
    g.fillRect(juce::Rectangle<float>(7.5f, cy - 0.5f, 10.0f, 1.0f));
    g.fillRect(juce::Rectangle<float>(12.0f, cy - 5.0f, 1.0f, 10.0f));
    if (!isHovered)
        return;
    g.setFont(VARO::PanelArt::font(15.0f, "Regular"));
    g.setColour(juce::Colour(0xFFA6B7D7));
    g.drawText("Add IR Folder", juce::Rectangle<int>(30, 0, getWidth() - 30, getHeight()),
               juce::Justification::centredLeft, false);
}

//==============================================================================
RootItem::RootItem(ApplicationState& state, TreeContext& contextToUse,
                   std::function<void(juce::String)> onItemSelected, const juce::String& selectedNameToUse,
                   const FolderItem::ContextActions& contextActionsToUse,
                   std::function<void()> onAddFolderToUse)
    : ItemBase(ItemPrefix + "ROOT", "ROOT", selectedNameToUse, contextToUse.folderIcon,
               std::move(onItemSelected), {}, contextToUse)
    , appState(state)
    , fileBrowserService(state.getFileBrowserService())
    , libraryViewModel(state.getLibraryViewModel())
    , selectedName(selectedNameToUse)
    , onAddFolder(std::move(onAddFolderToUse))
    , contextActions(contextActionsToUse)
    , alive(std::make_shared<bool>(true))
{
    // Builds the first rows at once. onSelectionRestored and onSelectionLost cannot be set yet at
    // this point, so this build reports nothing.
    initialize(selectedName, state);

    // The view model holds a single handler, so this replaces an earlier one. The weak flag turns
    // a call that comes after destruction into a no-op.
    libraryViewModel.onRootsChanged = [this, weakAlive = std::weak_ptr<bool>(alive)]
    {
        if (const auto flag = weakAlive.lock(); flag != nullptr && *flag)
            updateFolderItems();
    };
}

RootItem::~RootItem()
{
    stopTimer();
    *alive = false;
    // This clears the handler whoever set it, so a former root must be destroyed before a new one
    // is built on the same view model.
    libraryViewModel.onRootsChanged = nullptr;
}

void RootItem::initialize(const juce::String& name, ApplicationState& state)
{
    selectedName = name;
    // The library knows these already from the instance's start; sending them again does nothing
    // there but brings back a root the worker dropped.
    if (state.getDemoPackFolder().isDirectory() &&
        state.getSettings()[SharedSettings::demoPackKey].toString() == SharedSettings::demoPackShown &&
        !static_cast<bool>(state.getSettings().getProperty(SharedSettings::hideDemoPackKey, false)))
        fileBrowserService.addRoot(state.getDemoPackFolder().getFullPathName());
    for (const auto& path : state.getLibraryRootDirs())
        if (SharedSettings::isSavedRootPath(path))
            fileBrowserService.addRoot(path);

    const auto settings = state.getSettings();
    // A missing setting means duplicates are hidden, whereas a missing demo pack setting below
    // means the pack is not hidden.
    const bool hideDuplicates =
        static_cast<bool>(settings.getProperty(SharedSettings::hideDuplicatesKey, true));
    fileBrowserService.getBackend().enqueueCommand(SetDuplicateVisibilityCmd{
        hideDuplicates ? DuplicateVisibility::hideVariants : DuplicateVisibility::flagVariants});
    const bool hideDemoPack = static_cast<bool>(settings.getProperty(SharedSettings::hideDemoPackKey, false));
    fileBrowserService.getBackend().enqueueCommand(SetHideDemoPackCmd{hideDemoPack});

    // The commands above are only queued, so this builds from the roots the view model holds now;
    // later changes arrive through onRootsChanged.
    updateFolderItems();
}

void RootItem::reinitalize(const juce::String& name, ApplicationState& state,
                           const FolderItem::ContextActions& actionsToUse)
{
    // The actions are replaced before the rebuild because each new row is given them when it is
    // created.
    contextActions = actionsToUse;
    // With the rows gone, updateFolderItems treats the next build as a first one: it trusts the
    // name passed in, not the tree's selection, and reports through onSelectionRestored.
    clearSubItems();
    initialize(name, state);
}

void RootItem::collectOpenState(FolderItem* row, std::unordered_map<juce::String, bool>& openStates)
{
    if (row == nullptr)
        return;
    openStates[row->getUniqueName()] = row->isShownOpen();
    // The cast gives null for a row that is not a folder, which ends the recursion there.
    for (int i = 0; i < row->getNumSubItems(); ++i)
        collectOpenState(dynamic_cast<FolderItem*>(row->getSubItem(i)), openStates);
}

void RootItem::collectSelectedState(FolderItem* row, juce::String& selected)
{
    if (row == nullptr)
        return;
    if (row->isSelected())
        selected = row->getUniqueName();
    for (int i = 0; i < row->getNumSubItems(); ++i)
        collectSelectedState(dynamic_cast<FolderItem*>(row->getSubItem(i)), selected);
}

void RootItem::restoreOpenState(FolderItem* row, const std::unordered_map<juce::String, bool>& openStates)
{
    if (row == nullptr)
        return;
    // Rows without an entry, such as folders new since the last build, keep the openness they were
    // created with.
    if (const auto found = openStates.find(row->getUniqueName()); found != openStates.end())
        row->setOpenness(found->second ? Openness::opennessOpen : Openness::opennessClosed);
    for (int i = 0; i < row->getNumSubItems(); ++i)
        restoreOpenState(dynamic_cast<FolderItem*>(row->getSubItem(i)), openStates);
}

void RootItem::repaintScanningItemsRecursive(juce::TreeViewItem* item)
{
    if (item == nullptr)
        return;
    for (int i = 0; i < item->getNumSubItems(); ++i)
    {
        auto* sub = item->getSubItem(i);
        // Only rows that are scanning, sit in a view and have all parents open are repainted; the
        // view may still have no component for one that is scrolled out of sight.
        if (auto* folder = dynamic_cast<FolderItem*>(sub); folder != nullptr && folder->node.scanning)
            if (auto* owner = folder->getOwnerView(); owner != nullptr && folder->areAllParentsOpen())
                if (auto* component = owner->getItemComponent(folder))
                    component->repaint();
        repaintScanningItemsRecursive(sub);
    }
}

void RootItem::addDirectorySubItem(const DirNode& node, int depth)
{
    // The tree takes ownership of the new row and deletes it in clearSubItems.
    addSubItem(new FolderItem(
        node, selectedName, true, onSelect, [&state = appState] { state.setLibraryViewMode(0); }, depth,
        contextActions, FolderItem::RootItemPrefix, context));
}

juce::TreeViewItem* RootItem::findRow(const juce::String& name)
{
    const std::function<juce::TreeViewItem*(juce::TreeViewItem*)> find = [&](juce::TreeViewItem* item)
    {
        for (int i = 0; i < item->getNumSubItems(); ++i)
        {
            auto* sub = item->getSubItem(i);
            if (sub->getUniqueName() == name)
                return sub;
            if (auto* found = find(sub))
                return found;
        }
        // The lambda's return type is deduced, so a bare nullptr would clash with the pointer type
        // of the other returns.
        return static_cast<juce::TreeViewItem*>(nullptr);
    };
    return find(this);
}

void RootItem::updateFolderItems()
{
    const auto& roots = libraryViewModel.getRoots();

    std::unordered_map<juce::String, bool> openStates;
    juce::String collected;
    bool hadRows = false;
    // This state has to be read before clearSubItems deletes the rows that hold it.
    for (int i = 0; i < getNumSubItems(); ++i)
        if (auto* row = dynamic_cast<FolderItem*>(getSubItem(i)))
        {
            collectOpenState(row, openStates);
            hadRows = true;
            collectSelectedState(row, collected);
        }

    clearSubItems();
    context.maxDepth = 0;

    // After a rebuild the tree's own selection counts, even when it is empty. On a first build the
    // given name is used, and the stored item only if that name is empty.
    if (hadRows)
        selectedName = collected;
    else if (selectedName.isEmpty())
        if (const auto stored = appState.librarySelectedItem().get(); stored.isNotEmpty())
            selectedName = stored;

    // The view model's list may change while rows are built (it is ours to read only here).
    const auto nodes = roots;
    for (const auto& node : nodes)
        addDirectorySubItem(node, 0);

    // Must come before the arrived roots are closed below, or a recorded open state would open
    // them again.
    for (int i = 0; i < getNumSubItems(); ++i)
        restoreOpenState(dynamic_cast<FolderItem*>(getSubItem(i)), openStates);

    // A root that has just arrived in place of its placeholder starts closed, unless it is the row
    // the user has chosen.
    if (const auto arrived = libraryViewModel.takeCompletedRootPaths(); !arrived.empty())
        for (int i = 0; i < getNumSubItems(); ++i)
            if (auto* row = dynamic_cast<FolderItem*>(getSubItem(i)))
            {
                const auto path = FolderItem::extractPath(row->getUniqueName());
                // Skips rows that did not just arrive, and the chosen row. If A and B arrive while
                // B is selected, A is closed and B keeps its state.
                if (std::find(arrived.begin(), arrived.end(), path) == arrived.end() ||
                    row->getUniqueName() == selectedName)
                    continue;
                row->setOpen(false);
                // A row that selected itself without being the remembered one is unselected, with
                // a notification so that the change is passed on.
                if (row->isSelected())
                    row->setSelected(false, false, juce::sendNotification);
            }

    if (getOwnerView() != nullptr)
        context.maxDepth = computeVisibleMaxDepth(this, -1);

    // A folder chosen before its row existed (a relocated root, a folder revealed from the list) is
    // shown as soon as its row arrives, unless a search over all IRs keeps the tree unselected.
    if (hadRows && selectedName.isEmpty())
    {
        const auto stored = appState.librarySelectedItem().get();
        const bool suspended = static_cast<bool>(
            appState.getRuntime().getProperty(ApplicationState::FolderContextSuspendedId, false));
        if (stored.isNotEmpty() && !suspended)
            if (auto* arrivedRow = findRow(stored))
            {
                // Opens every folder above the row so that it can be seen, stopping short of the
                // invisible root.
                for (auto* parent = arrivedRow->getParentItem(); parent != nullptr && parent != this;
                     parent = parent->getParentItem())
                    parent->setOpen(true);
                // The stored item already names this row, so it is selected without a
                // notification, while other rows are unselected.
                arrivedRow->setSelected(true, true, juce::dontSendNotification);
                selectedName = stored;
            }
    }

    // The root's own name is left out because findRow searches only below the root and would
    // report it as lost.
    if (hadRows && selectedName.isNotEmpty() && selectedName != getUniqueName())
    {
        if (findRow(selectedName) == nullptr)
        {
            // Cleared before the callback, so a handler that asks for the selected name already
            // gets an empty one.
            selectedName = {};
            if (onSelectionLost)
                onSelectionLost();
        }
    }
    else if (!hadRows && onSelectionRestored)
    {
        // After a first build, the first top-level row with a selection in its subtree is
        // reported, and the loop then stops, so the callback runs at most once.
        for (int i = 0; i < getNumSubItems(); ++i)
            if (auto* row = dynamic_cast<FolderItem*>(getSubItem(i)))
            {
                juce::String selected;
                collectSelectedState(row, selected);
                if (selected.isNotEmpty())
                {
                    onSelectionRestored(selected);
                    break;
                }
            }
    }

    // clearSubItems removed this row too, so each rebuild adds it again, after the folders to keep
    // it last.
    if (onAddFolder)
        addSubItem(new AddFolderItem(onAddFolder));

    bool scanning = false;
    for (int i = 0; i < getNumSubItems() && !scanning; ++i)
        if (auto* row = dynamic_cast<FolderItem*>(getSubItem(i)); row != nullptr && row->node.scanning)
            scanning = true;
    // At 83 ms a full turn of 8 frames takes about 664 ms. A running timer is left alone, since
    // starting it again would reset its interval and frequent rebuilds could hold the spinner
    // still.
    if (scanning && !isTimerRunning())
        startTimer(83);
    else if (!scanning)
        stopTimer();
}

void RootItem::timerCallback()
{
    // Frames run from 0 to 7 and wrap, so 7 is followed by 0.
    context.spinner.currentFrame = (context.spinner.currentFrame.load() + 1) % 8;
    repaintScanningItemsRecursive(this);
}
} // namespace LibraryTree
