/*
 * Builds and drives the folder rows of the library tree. Constructing one row builds the rows of
 * its whole subtree from a DirNode and hands the same callbacks down. Opening or closing a row
 * stores the deepest visible level in the shared TreeContext, where getItemWidth reads it to widen
 * the rows of deep trees. A plain click goes to onClick, while a popup-menu click shows a menu
 * whose entries are put together separately from its display.
 */
#include "UI/LibrarySection/FilesystemItem.h"

#include "TD_core/DesktopLauncher.h"

namespace LibraryTree
{
namespace
{
// The demo pack is tested first, so its icon wins even when it has sub-folders. The returned
// reference points into the context.
const juce::Image& fallbackIconFor(const DirNode& node, const TreeContext& context)
{
    if (node.path == context.demoPackPath)
        return context.demoPackIcon;
    return node.subfolderCount > 0 ? context.subfolderIcon : context.folderIcon;
}

// The view whose scale the menus take, searched from the tree's parent upwards.
UI::Common::ContextMenuHost* findMenuHost(juce::Component* from)
{
    for (auto* c = from; c != nullptr; c = c->getParentComponent())
        if (auto* host = dynamic_cast<UI::Common::ContextMenuHost*>(c))
            return host;
    return nullptr;
}
} // namespace

// A closed item returns its own depth, so rows hidden below it do not count. With a root passed in
// as -1, its rows count as 0 and the rows inside an open one as 1.
int computeVisibleMaxDepth(juce::TreeViewItem* item, int depth)
{
    if (item == nullptr)
        return depth;
    // isShownOpen takes over for the rows of this tree because it counts a row with default
    // openness as open while it has no view.
    bool open = item->isOpen();
    if (auto* base = dynamic_cast<ItemBase*>(item))
        open = base->isShownOpen();
    if (!open)
        return depth;
    auto deepest = depth;
    for (int i = 0; i < item->getNumSubItems(); ++i)
        deepest = juce::jmax(deepest, computeVisibleMaxDepth(item->getSubItem(i), depth + 1));
    return deepest;
}

FolderItem::FolderItem(const DirNode& nodeToUse, const juce::String& selectedUniqueName, bool isRootLevel,
                       std::function<void(juce::String)> onSelectToUse, std::function<void()> onClickToUse,
                       int depthToUse, const ContextActions& actionsToUse, const juce::String& prefix,
                       TreeContext& contextToUse)
    : ItemBase(prefix + nodeToUse.path, nodeToUse.name, selectedUniqueName,
               fallbackIconFor(nodeToUse, contextToUse), onSelectToUse, {}, contextToUse)
    , node(nodeToUse)
    , isDemoPack(nodeToUse.path == contextToUse.demoPackPath)
    , depth(depthToUse)
    , actions(actionsToUse)
    , onClick(std::move(onClickToUse))
    , ownIcons(isRootLevel ? contextToUse.rootFolderIcons : contextToUse.subFolderIcons)
{
    iconX = 4;
    dimmed = node.missing;
    // A folder without sub-folders is closed as well, so the left arrow key leads from it to its
    // parent at once.
    if (!node.scanning)
        setOpenness(Openness::opennessClosed);

    // Each sub-row copies its child node, and the tree item owns the sub-rows it is given. The
    // member onClick is passed on because the constructor's parameter has already been moved from.
    for (const auto& child : node.children)
        addSubItem(new FolderItem(child, selectedUniqueName, false, onSelectToUse, onClick, depth + 1,
                                  actions, ItemPrefix, contextToUse));
}

// Searches depth first and leaves the item itself out, so a selected folder without selected rows
// below it gives false.
bool FolderItem::hasSelectedDescendant(juce::TreeViewItem* item)
{
    if (item == nullptr)
        return false;
    for (int i = 0; i < item->getNumSubItems(); ++i)
    {
        auto* sub = item->getSubItem(i);
        if (sub->isSelected() || hasSelectedDescendant(sub))
            return true;
    }
    return false;
}

void FolderItem::itemOpennessChanged(bool isNowOpen)
{
    // The selection hidden inside a folder being closed moves to the folder.
    if (!isNowOpen && hasSelectedDescendant(this))
        setSelected(true, true, juce::sendNotification);

    // The depth is taken over the whole tree, since closing this row may leave a deeper one
    // visible in another branch. A row without a view has nothing to measure.
    if (auto* owner = getOwnerView(); owner != nullptr && owner->getRootItem() != nullptr)
        context.maxDepth = computeVisibleMaxDepth(owner->getRootItem(), -1);

    if (areAllParentsOpen())
        repaintItem();
}

// -1 makes the tree use its available width. From depth 8 on, a row gains one indent for each
// level it lies above the deepest visible one: at depth 7 with a maximum of 10 it is 183 plus
// three indents wide, and at depth 10 just 183.
int FolderItem::getItemWidth() const
{
    if (context.maxDepth < 8)
        return -1;
    return juce::jmax(183, 183 + indentSize * (context.maxDepth - depth));
}

juce::Image FolderItem::getIconImage() const
{
    if (node.scanning)
    {
        // The frame number is read once, so the range check and the lookup use the same value. A
        // null image makes drawIcon use the row's fallback icon.
        const auto frame = context.spinner.currentFrame.load();
        return frame >= 0 && frame < static_cast<int>(context.spinner.frames.size())
                   ? context.spinner.frames[static_cast<size_t>(frame)]
                   : juce::Image();
    }
    // The null image lets the demo pack keep the icon that fallbackIconFor gave it.
    if (isDemoPack)
        return {};
    if (isShownOpen() && getNumSubItems() > 0)
        return isSelected() ? ownIcons.openSelected : ownIcons.open;
    return isSelected() ? ownIcons.closedSelected : ownIcons.closed;
}

// A popup-menu click returns before onClick even when a scanning row shows no menu.
void FolderItem::itemClicked(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (!node.scanning)
            showContextMenu();
        return;
    }
    if (onClick)
        onClick();
}

void FolderItem::itemDoubleClicked(const juce::MouseEvent&)
{
    if (mightContainSubItems())
        setOpen(!isOpen());
}

std::vector<FolderItem::MenuEntry> FolderItem::getContextMenuEntries() const
{
    std::vector<MenuEntry> entries;
    if (node.scanning)
        return entries;

    // Every action keeps its own copies, so it still works if the tree is rebuilt meanwhile.
    if (isDemoPack)
    {
        entries.push_back({"Hide Demo Pack", true,
                           [hide = actions.hideDemoPack]
                           {
                               if (hide)
                                   hide();
                           }});
        return entries;
    }

    const auto path = node.path;
    // Only an absolute path of an existing folder is handed to the file manager, as one argument
    // (it starts with "/", so the opener cannot take it for an option).
    const bool revealable =
        path.startsWithChar('/') && juce::File::isAbsolutePath(path) && juce::File(path).exists();
    // The launcher belongs to the context, which may be gone when the entry is chosen, so the
    // action holds it weakly and checks it then.
    entries.push_back({"Show in File Manager", revealable,
                       [path, tree = juce::WeakReference<TreeContext>(&context)]
                       {
                           if (tree != nullptr)
                               tree->getLauncher().launch({DesktopLauncher::opener, path});
                       }});

    // Only rows built with the root prefix can be relocated or removed. A missing root gets three
    // entries, with "Re-locate..." in the middle.
    if (uniqueName.startsWith(RootItemPrefix))
    {
        if (node.missing)
            entries.push_back({"Re-locate...", true,
                               [path, relocate = actions.relocateRoot]
                               {
                                   if (relocate)
                                       relocate(path);
                               }});
        entries.push_back({"Remove IR Folder", true,
                           [path, remove = actions.removeRoot]
                           {
                               if (remove)
                                   remove(path);
                           }});
    }
    return entries;
}

void FolderItem::showContextMenu()
{
    const auto entries = getContextMenuEntries();
    auto* owner = getOwnerView();
    auto* host = owner != nullptr ? findMenuHost(owner->getParentComponent()) : nullptr;
    // Without a host there is no parent component for the menu, so none is shown.
    if (entries.empty() || host == nullptr)
        return;

    juce::PopupMenu menu;
    menu.setLookAndFeel(&context.getMenuLookAndFeel());
    for (const auto& entry : entries)
        menu.addItem(entry.text, entry.enabled, false, entry.action);

    // The empty rectangle at the pointer makes the menu open there rather than at the row's edge.
    // The call returns at once; the chosen action runs later.
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    menu.showMenuAsync(juce::PopupMenu::Options()
                           .withParentComponent(&host->getContextMenuParent())
                           .withTargetScreenArea(juce::Rectangle<int>(mouse.x, mouse.y, 0, 0)));
}
} // namespace LibraryTree
