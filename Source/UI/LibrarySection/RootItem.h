#pragma once

#include "UI/LibrarySection/FilesystemItem.h"

#include <unordered_map>

class ApplicationState;
class FileBrowserService;
class LibraryViewModel;

namespace LibraryTree
{
// The last row of the tree: a plus sign that shows "Add IR Folder" while hovered and starts the
// add-folder flow when clicked.
class AddFolderItem : public juce::TreeViewItem
{
public:
    inline static const juce::String uniqueName{"add-folder-button"};

    explicit AddFolderItem(std::function<void()> onClick);

    bool mightContainSubItems() override { return false; }
    juce::String getUniqueName() const override { return uniqueName; }
    int getItemHeight() const override { return rowHeight; }
    bool canBeSelected() const override { return false; }
    std::unique_ptr<juce::Component> createItemComponent() override;

    class AddFolderComponent : public juce::Component
    {
    public:
        explicit AddFolderComponent(AddFolderItem& owner);

        void mouseEnter(const juce::MouseEvent&) override;
        void mouseExit(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void paint(juce::Graphics& g) override;

        bool isHovered = false;

    private:
        AddFolderItem* owner;
    };

    std::function<void()> onClick;
};

// The invisible root of the library tree. It turns the folder-tree roots of the library view model
// into rows and rebuilds them whenever the model changes, carrying open folders and the selection
// across by unique name; it registers the demo pack and the library roots with the library at
// start-up and after a root was removed or relocated; and it runs the spinner of scanning roots.
class RootItem : public ItemBase, private juce::Timer
{
public:
    inline static const juce::String ItemPrefix{"root-"};

    RootItem(ApplicationState& state, TreeContext& context, std::function<void(juce::String)> onItemSelected,
             const juce::String& selectedName, const FolderItem::ContextActions& contextActions,
             std::function<void()> onAddFolder);
    ~RootItem() override;

    bool mightContainSubItems() override { return true; }

    void initialize(const juce::String& selectedName, ApplicationState& state);
    void reinitalize(const juce::String& selectedName, ApplicationState& state,
                     const FolderItem::ContextActions& contextActions);
    void updateFolderItems();

    // Called after a first build with the unique name of the row that selected itself.
    std::function<void(const juce::String&)> onSelectionRestored;
    // Called when the remembered selected row no longer exists after a rebuild.
    std::function<void()> onSelectionLost;

    const juce::String& getSelectedName() const noexcept { return selectedName; }
    bool isSpinning() const { return isTimerRunning(); }
    // One spinner step (the timer's tick).
    void advanceSpinner() { timerCallback(); }

    static void collectOpenState(FolderItem* row, std::unordered_map<juce::String, bool>& openStates);
    static void collectSelectedState(FolderItem* row, juce::String& selected);
    static void restoreOpenState(FolderItem* row, const std::unordered_map<juce::String, bool>& openStates);
    static void repaintScanningItemsRecursive(juce::TreeViewItem* item);

private:
    void addDirectorySubItem(const DirNode& node, int depth);
    // The row of that unique name below the root, depth first; null for none.
    juce::TreeViewItem* findRow(const juce::String& name);
    void timerCallback() override;

    ApplicationState& appState;
    FileBrowserService& fileBrowserService;
    LibraryViewModel& libraryViewModel;
    juce::String selectedName;
    std::function<void()> onAddFolder;
    FolderItem::ContextActions contextActions;
    std::shared_ptr<bool> alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RootItem)
};
} // namespace LibraryTree
