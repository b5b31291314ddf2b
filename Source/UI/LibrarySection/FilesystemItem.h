#pragma once

#include "Library/LibraryRecords.h"
#include "UI/LibrarySection/ItemBase.h"

namespace LibraryTree
{
// The depth of the deepest item reachable from item through open items (depth: item's own).
int computeVisibleMaxDepth(juce::TreeViewItem* item, int depth);

// One folder row of the library tree: a library root, the demo pack or a folder below them, with
// its sub-folders as sub-rows. A row never changes after it was built; the tree root builds every row
// afresh when the folder tree changes.
class FolderItem : public ItemBase
{
public:
    inline static const juce::String& RootItemPrefix = LibraryFolderNames::rootPrefix;
    inline static const juce::String& ItemPrefix = LibraryFolderNames::itemPrefix;

    // The callbacks of the row's context menu; an empty one is not offered.
    struct ContextActions
    {
        std::function<void(const juce::String&)> removeRoot;
        std::function<void()> hideDemoPack;
        std::function<void(const juce::String&)> relocateRoot;
    };

    // Builds the row and the rows of all its sub-folders. isRootLevel chooses the root folder icons
    // for this row (its sub-rows always take the sub-folder icons); prefix is "fsr-" for top-level
    // rows and "fs-" below them.
    FolderItem(const DirNode& node, const juce::String& selectedUniqueName, bool isRootLevel,
               std::function<void(juce::String)> onSelect, std::function<void()> onClick, int depth,
               const ContextActions& actions, const juce::String& prefix, TreeContext& context);

    bool mightContainSubItems() override { return node.subfolderCount > 0; }
    void itemOpennessChanged(bool isNowOpen) override;
    int getItemWidth() const override;
    void itemClicked(const juce::MouseEvent& e) override;
    void itemDoubleClicked(const juce::MouseEvent& e) override;
    juce::Image getIconImage() const override;

    static juce::String extractPath(const juce::String& uniqueName)
    {
        return LibraryFolderNames::extractPath(uniqueName);
    }
    static bool hasSelectedDescendant(juce::TreeViewItem* item);

    // The items of the row's context menu, in order, with their enabled state and actions (empty
    // for a scanning row).
    struct MenuEntry
    {
        juce::String text;
        bool enabled = true;
        std::function<void()> action;
    };
    std::vector<MenuEntry> getContextMenuEntries() const;
    void showContextMenu();

    const DirNode node;
    const bool isDemoPack;
    const int depth;
    const ContextActions actions;
    std::function<void()> onClick;

private:
    const FolderIcons& ownIcons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FolderItem)
};
} // namespace LibraryTree
