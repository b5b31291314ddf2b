#pragma once

#include "Library/LibraryFolderNames.h"
#include "UI/Common/ContextPopupLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class DesktopLauncher;

namespace LibraryTree
{
inline const juce::Colour folderSelectedBg{0x3CCE3210};
inline const juce::Colour folderSelectedText{0xFFD8ABA7};
inline const juce::Colour folderUnselectedText{0xFFA6B7D7};
inline const juce::Colour treeBgApprox{0xFF37374B};
inline const juce::Colour folderFlashBg{0x4CCF5F2E};
inline const juce::Colour popupSelectedBg{0xFF5A363D};

constexpr int rowHeight = 32;
constexpr int indentSize = 20;

class ItemComponent;
class NameExpansionPopup;

// The four icons of a folder row: closed or open, not selected or selected (rendered at twice their
// display size).
struct FolderIcons
{
    juce::Image closed, closedSelected, open, openSelected;
};

// The frames of the scanning spinner and the one that scanning rows show now.
struct SpinnerFrames
{
    std::array<juce::Image, 8> frames;
    std::atomic<int> currentFrame{0};
};

// What every row of one folder tree shares: the icons, the spinner, the chevrons, the deepest
// visible depth (which sets the rows' widths), the name popup and the launcher that reveals folders.
// The folder tree panel owns one per tree, so nothing of it outlives the editor or is shared with
// another instance's editor.
class TreeContext
{
public:
    // demoPackPath: the folder whose row shows the maker's logo and offers only "Hide Demo Pack".
    explicit TreeContext(const juce::String& demoPackPath);
    ~TreeContext();

    const juce::String demoPackPath;
    juce::Image folderIcon, subfolderIcon, demoPackIcon;
    FolderIcons rootFolderIcons, subFolderIcons;
    SpinnerFrames spinner;
    juce::Image chevronOff, chevronHover, chevronSelected;

    // The depth of the deepest row that is visible (library roots are depth 0).
    int maxDepth = 0;

    // Reveals folders in the desktop's file manager (an argument list, never a shell). Null: the
    // process's child-process launcher.
    DesktopLauncher* launcher = nullptr;
    DesktopLauncher& getLauncher();

    // The popup that shows a shortened row name in full, made on first use.
    NameExpansionPopup& getPopup();
    NameExpansionPopup* findPopup() const noexcept { return popup.get(); }

    // The look of the tree's context menus, held while the tree exists.
    juce::LookAndFeel& getMenuLookAndFeel() { return menuLookAndFeel.get(); }

private:
    std::unique_ptr<NameExpansionPopup> popup;
    std::unique_ptr<DesktopLauncher> ownLauncher;
    UI::Common::SharedContextPopupLookAndFeel menuLookAndFeel;

    JUCE_DECLARE_WEAK_REFERENCEABLE(TreeContext)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TreeContext)
};

// The base of the rows of the folder tree and of its invisible root.
class ItemBase : public juce::TreeViewItem
{
public:
    ItemBase(const juce::String& uniqueName, const juce::String& name, const juce::String& selectedUniqueName,
             const juce::Image& icon, std::function<void(juce::String)> onSelect,
             std::function<void(juce::String)> onDoubleClick, TreeContext& context);
    ~ItemBase() override;

    bool mightContainSubItems() override { return false; }
    juce::String getUniqueName() const override { return uniqueName; }
    int getItemHeight() const override { return rowHeight; }
    std::unique_ptr<juce::Component> createItemComponent() override;
    void paintItem(juce::Graphics& g, int width, int height) override;
    void paintOpenCloseButton(juce::Graphics& g, const juce::Rectangle<float>& area,
                              juce::Colour backgroundColour, bool isMouseOver) override;
    bool customComponentUsesTreeViewMouseHandler() const override { return true; }
    void itemClicked(const juce::MouseEvent&) override {}
    void itemDoubleClicked(const juce::MouseEvent& e) override;
    void itemSelectionChanged(bool isNowSelected) override;
    juce::String getTooltip() override { return tooltip; }
    virtual juce::Image getIconImage() const { return {}; }

    // Whether the row shows as open: its openness is set open, or unset while the tree opens unset
    // rows.
    bool isShownOpen() const;

    const juce::String uniqueName;
    const juce::String name;
    const juce::Image& icon;
    std::function<void(juce::String)> onSelect;
    std::function<void(juce::String)> onDoubleClick;
    juce::String tooltip;
    int iconX = 19;
    bool showIcon = true;
    juce::Rectangle<float> iconBounds;
    juce::Colour backgroundColour{juce::Colours::transparentBlack};
    bool flashing = false;
    bool dimmed = false;
    TreeContext& context;

protected:
    // The strip behind the row across the tree's visible width; originX is where the graphics'
    // origin lies in the tree's content.
    void paintStrip(juce::Graphics& g, int originX);
    juce::Colour stripColour() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ItemBase)
};

// The row's icon and name, laid by the tree view over the strip and the chevron.
class ItemComponent : public juce::Component, public juce::TooltipClient, private juce::Timer
{
public:
    explicit ItemComponent(ItemBase& item);
    ~ItemComponent() override;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void paint(juce::Graphics& g) override;
    juce::String getTooltip() override { return item.getTooltip(); }

    ItemBase& item;
    TreeContext& context;
    bool nameTruncated = false;

    static juce::Font nameFont();
    // Draws the item's icon as the row component does (iconBounds is written only when asked).
    static juce::Rectangle<float> drawIcon(juce::Graphics& g, ItemBase& item, float height,
                                           juce::Rectangle<float> lastBounds);

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ItemComponent)
};

// A small window laid exactly over a row whose name is shortened, showing the whole name. One per
// folder tree; it follows the row the mouse rests on and hides as soon as the mouse leaves both.
class NameExpansionPopup : public juce::Component, private juce::Timer
{
public:
    NameExpansionPopup();
    ~NameExpansionPopup() override;

    void show(ItemComponent& row);
    void hide();

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void paint(juce::Graphics& g) override;

    ItemComponent* getOwner() const noexcept { return owner.getComponent(); }
    float getScale() const noexcept { return scale; }

    // Whether the popup should hide now (the owner gone, hidden, moved, the application in the
    // background, or the mouse outside both); exposed for tests.
    bool shouldHide() const;

private:
    void timerCallback() override;

    juce::Component::SafePointer<ItemComponent> owner;
    float scale = 1.0f;
    juce::Point<int> ownerScreenPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NameExpansionPopup)
};
} // namespace LibraryTree
