#pragma once

#include "State/ValueWrapper.h"
#include "UI/LibrarySection/RootItem.h"

#include <memory>

class ApplicationState;

// Finds a row by its unique name below (and including) item, depth first; null when none has it.
juce::TreeViewItem* findItemRecursive(juce::TreeViewItem* item, const juce::String& uniqueName);

// The folder tree of the IR library inside the library panel, below the breadcrumb bar. A chosen
// row becomes the shared browsing state (RUNTIME "LibrarySelectedItem", "DisplayedDirectory",
// "LibraryViewMode"); changes of that state made elsewhere are followed; the tree's selection is
// suspended while a search covers all IRs. The rows' context menus remove a root after
// confirmation, relocate a missing root and hide the demo pack; the main view reveals and flashes
// rows through revealItem and flashSelectedItem. Message thread only.
class Library : public juce::Component, private juce::ComponentListener
{
public:
    Library(ApplicationState& state, std::function<void()> onAddFolder);
    ~Library() override;

    // Called with true after goHome, with false after a folder was chosen.
    std::function<void(bool isHome)> onSelectionChanged;

    void treeItemSelected(const juce::String& uniqueName);
    void goHome();
    LibraryTree::FolderItem::ContextActions buildContextActions();
    void confirmAndRemoveRoot(const juce::String& rootPath);
    void relocateRoot(const juce::String& rootPath);
    void showEmptyAreaContextMenu(const juce::MouseEvent& e);
    void scrollToItem(const juce::String& uniqueName);
    void revealItem(const juce::String& uniqueName);
    void flashSelectedItem();

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    // Relocation: picks the new folder for a root. Replaceable in tests; by default the native
    // folder chooser titled "Re-locate IR folder".
    std::function<void(const juce::File& startFolder, std::function<void(const juce::File&)> onChosen)>
        chooseRelocatedFolder;
    // Asks the user whether the folder (by its name) may leave the library and runs the action on
    // "Confirm"; set by the owner (the main view's confirmation dialog). Without it no root is removed.
    std::function<void(const juce::String& folderName, std::function<void()> onConfirm)> confirmRootRemoval;
    // Hiding and showing the demo pack (the empty area's menu).
    void setDemoPackHidden(bool hide);

    juce::TreeView& getTree() noexcept { return tree; }
    LibraryTree::RootItem& getRootItem() noexcept { return *rootItem; }
    LibraryTree::TreeContext& getTreeContext() noexcept { return *treeContext; }
    bool isSelectionSuspended() const noexcept { return selectionSuspended; }
    bool isFlashing() const { return flashTimer.isTimerRunning(); }

private:
    class FlashTimer : public juce::Timer
    {
    public:
        explicit FlashTimer(Library& owner)
            : library(owner)
        {
        }
        void timerCallback() override;

        Library& library;
        int stepsLeft = 0;
    };

    class LimitedTooltipWindow : public juce::TooltipWindow
    {
    public:
        LimitedTooltipWindow()
            : juce::TooltipWindow(nullptr, 1000)
        {
            setOpaque(false);
        }
        juce::String getTipFor(juce::Component& c) override;

        juce::Component* limitTo = nullptr;
    };

    void followSelection();
    void followSuspension();
    void selectRow(juce::TreeViewItem& row);
    bool isLibraryRoot(const juce::String& path) const;
    void dropRoot(const juce::String& rootPath);
    void componentMovedOrResized(juce::Component& c, bool wasMoved, bool wasResized) override;

    ApplicationState& appState;
    std::unique_ptr<LibraryTree::TreeContext> treeContext;
    std::unique_ptr<LibraryTree::RootItem> rootItem;
    juce::TreeView tree;
    std::unique_ptr<juce::FileChooser> fileChooser;
    ValueWrapper<juce::String> selectedItem;
    ValueWrapper<bool> folderContextSuspended;
    bool selectionSuspended = false;
    std::unique_ptr<LimitedTooltipWindow> tooltipWindow;
    FlashTimer flashTimer{*this};
    bool trimmingContent = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Library)
};
