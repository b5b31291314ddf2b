/*
 * Draws the rows of the library tree and the popup that shows a shortened name in full. A row is
 * painted in two layers: ItemBase fills the background strip and the chevron, and ItemComponent
 * draws the icon and the name on top. Painting also stores the icon's bounds in the row and notes
 * whether the name was shortened; the popup relies on both. Hovering over a shortened name for one
 * second shows the popup, which then checks ten times a second whether it should close. The rows
 * share images, launcher and popup through a TreeContext, which has to outlive them.
 */
#include "UI/LibrarySection/ItemBase.h"

#include "TD_core/DesktopLauncher.h"
#include "UI/Common/IRNameUtils.h"
#include "UI/Common/ImageUtils.h"
#include "UI/Common/PanelArt.h"

#include <cmath>

namespace LibraryTree
{
namespace
{
juce::Image renderedIcon(const char* fileName)
{
    return ImageUtils::renderSvgResourceAtTwice(fileName);
}

constexpr float dimmedOpacity = 0.35f;
// Display pixels per pixel of the rendered folder icons (68 px images shown 20 px wide).
constexpr float iconScale = 20.0f / 68.0f;
constexpr juce::uint8 dimmedTextAlpha = 0x59;
} // namespace

//==============================================================================
TreeContext::TreeContext(const juce::String& demoPackPathToUse)
    : demoPackPath(demoPackPathToUse)
{
    folderIcon = ImageUtils::loadImageResource("icn_folder.png");
    subfolderIcon = ImageUtils::loadImageResource("icn_subfolder.png");
    demoPackIcon = ImageUtils::loadImageResource("icn_tarnel_off.png");

    // The images are given by position: closed, closed and selected, open, open and selected.
    subFolderIcons = {renderedIcon("folder_close_off.svg"), renderedIcon("folder_close_select.svg"),
                      renderedIcon("folder_open_off.svg"), renderedIcon("folder_open_select.svg")};
    rootFolderIcons = {renderedIcon("root_folder_closed.svg"), renderedIcon("root_folder_closed_select.svg"),
                       renderedIcon("root_folder_open.svg"), renderedIcon("root_folder_open_select.svg")};
    // The files count from 1 and the array from 0, so frames[0] loads "frame_1". The temporary
    // string lives until the call has returned, which keeps its raw pointer valid.
    for (size_t i = 0; i < spinner.frames.size(); ++i)
        spinner.frames[i] = renderedIcon(
            ("Loading_Icon_IR_List=frame_" + juce::String(static_cast<int>(i) + 1) + ".svg").toRawUTF8());

    // The spinner stands in for the root folder icon, a little smaller than it.
    const auto& reference = rootFolderIcons.closed;
    if (reference.isValid() && spinner.frames[0].isValid())
    {
        // A 68 px folder image gives 54 px frames, which drawIcon then shows about 16 px wide
        // instead of 20.
        const auto width = juce::roundToInt(reference.getWidth() * 0.8f);
        const auto height = juce::roundToInt(reference.getHeight() * 0.8f);
        for (auto& frame : spinner.frames)
            if (frame.isValid())
                frame = frame.rescaled(width, height, juce::Graphics::highResamplingQuality);
    }

    chevronOff = renderedIcon("Button_folder_collapsed_off.svg");
    chevronHover = renderedIcon("Button_folder_collapsed_hover.svg");
    chevronSelected = renderedIcon("Button_folder_collapsed_select.svg");
}

TreeContext::~TreeContext() = default;

// A launcher that was set from outside wins; otherwise one is created on the first request and
// kept for later ones.
DesktopLauncher& TreeContext::getLauncher()
{
    if (launcher != nullptr)
        return *launcher;
    if (ownLauncher == nullptr)
        ownLauncher = std::make_unique<ChildProcessLauncher>();
    return *ownLauncher;
}

NameExpansionPopup& TreeContext::getPopup()
{
    if (popup == nullptr)
        popup = std::make_unique<NameExpansionPopup>();
    return *popup;
}

//==============================================================================
ItemBase::ItemBase(const juce::String& uniqueNameToUse, const juce::String& nameToUse,
                   const juce::String& selectedUniqueName, const juce::Image& iconToUse,
                   std::function<void(juce::String)> onSelectToUse,
                   std::function<void(juce::String)> onDoubleClickToUse, TreeContext& contextToUse)
    : uniqueName(uniqueNameToUse)
    , name(nameToUse)
    , icon(iconToUse)
    , onSelect(std::move(onSelectToUse))
    , onDoubleClick(std::move(onDoubleClickToUse))
    , context(contextToUse)
{
    // The strip reaches beyond the indented part of a row; without these two settings the tree
    // would clip it there.
    setDrawsInLeftMargin(true);
    setDrawsInRightMargin(true);
    // Restores the selection silently, so building the rows does not call onSelect.
    if (getUniqueName() == selectedUniqueName)
        setSelected(true, false, juce::dontSendNotification);
}

ItemBase::~ItemBase() = default;

std::unique_ptr<juce::Component> ItemBase::createItemComponent()
{
    return std::make_unique<ItemComponent>(*this);
}

// Resolves default openness through the view. A row that is in no view yet counts as open.
bool ItemBase::isShownOpen() const
{
    switch (getOpenness())
    {
        case Openness::opennessOpen:
            return true;
        case Openness::opennessClosed:
            return false;
        case Openness::opennessDefault:
            break;
    }
    auto* owner = getOwnerView();
    return owner == nullptr || owner->areItemsOpenByDefault();
}

// Flashing goes before selection, so a selected row can flash visibly too.
juce::Colour ItemBase::stripColour() const
{
    if (flashing)
        return folderFlashBg;
    if (isSelected())
        return folderSelectedBg;
    return backgroundColour;
}

// originX is the place in the tree's content where the current layer has its zero, and subtracting
// it makes both layers fill the same area. With originX 40 and a visible right edge of 300 the
// strip runs from -36 to 256, which is 4 to 296 in the content.
void ItemBase::paintStrip(juce::Graphics& g, int originX)
{
    const auto colour = stripColour();
    if (colour.isTransparent())
        return;
    auto* owner = getOwnerView();
    if (owner == nullptr)
        return;

    // From 4 px inside the left edge of the tree's content to 4 px before the right edge of its
    // visible part, whatever the row's indent.
    auto* viewport = owner->getViewport();
    // The scroll position is added because the strip ends at the visible edge, not at that of the
    // wider content.
    const int visibleRight = viewport != nullptr
                                 ? viewport->getViewPositionX() + viewport->getMaximumVisibleWidth()
                                 : owner->getWidth();
    const int left = 4 - originX;
    const int right = visibleRight - 4 - originX;
    if (right <= left)
        return;
    g.setColour(colour);
    g.fillRect(juce::Rectangle<int>(left, 0, right - left, getItemHeight()));
}

void ItemBase::paintItem(juce::Graphics& g, int, int)
{
    // Rows with a chevron get their strip from paintOpenCloseButton, so it is drawn only once. The
    // tree draws this layer from the row's indent.
    if (!mightContainSubItems())
        paintStrip(g, getItemPosition(false).getX());
}

void ItemBase::paintOpenCloseButton(juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour,
                                    bool isMouseOver)
{
    // The tree draws this layer from the left edge of its content.
    paintStrip(g, 0);

    // Selection goes before hovering, so the chevron of a selected row does not change under the
    // pointer.
    const auto& image =
        isSelected() ? context.chevronSelected : (isMouseOver ? context.chevronHover : context.chevronOff);
    if (!image.isValid())
        return;

    const auto box = juce::Rectangle<float>(13.0f, 12.0f).withCentre(area.getCentre().translated(4.0f, 0.0f));
    juce::Graphics::ScopedSaveState saved(g);
    // An open row shows the image as it is, a closed one a quarter turn anticlockwise. Turning
    // about the centre of the box keeps it in place, and the saved state undoes the turn
    // afterwards.
    if (!isShownOpen())
        g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, box.getCentreX(),
                                                       box.getCentreY()));
    g.drawImage(image, box, juce::RectanglePlacement::centred);
}

void ItemBase::itemDoubleClicked(const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick(getUniqueName());
}

// Losing the selection is not reported, so moving from one row to another calls onSelect once, for
// the new row.
void ItemBase::itemSelectionChanged(bool isNowSelected)
{
    if (isNowSelected && onSelect)
        onSelect(getUniqueName());
}

//==============================================================================
ItemComponent::ItemComponent(ItemBase& itemToUse)
    : item(itemToUse)
    , context(itemToUse.context)
{
    setName("LibraryTreeRow");
}

ItemComponent::~ItemComponent()
{
    // The tree deletes the component while its row is being destroyed: the row is not touched here.
    stopTimer();
    // Hides the popup only if it was opened for this component; one that belongs to another row
    // stays.
    if (auto* popup = context.findPopup(); popup != nullptr && popup->getOwner() == this)
        popup->hide();
}

juce::Font ItemComponent::nameFont()
{
    return VARO::PanelArt::font(15.0f, "Regular");
}

// Static so that the popup draws the same icon. If the row has neither image, the last bounds come
// back and the name keeps its place.
juce::Rectangle<float> ItemComponent::drawIcon(juce::Graphics& g, ItemBase& item, float height,
                                               juce::Rectangle<float> lastBounds)
{
    const auto iconImage = item.getIconImage();
    if (iconImage.isValid())
    {
        // The folder images are 34-unit drawings rendered at twice their size with a margin around
        // the glyph: a whole drawing spans 20 px, centred on the 17 px icon place (the smaller
        // spinner in proportion).
        const auto bounds =
            juce::Rectangle<float>(static_cast<float>(item.iconX), height / 2.0f - 8.5f, 17.0f, 17.0f);
        const auto shown = juce::Rectangle<float>(static_cast<float>(iconImage.getWidth()) * iconScale,
                                                  static_cast<float>(iconImage.getHeight()) * iconScale)
                               .withCentre(bounds.getCentre());
        g.drawImage(iconImage, shown);
        // Returns the 17 px place and not the larger drawn area, so the name starts at the same x
        // whatever the size of the image.
        return bounds;
    }
    if (item.icon.isValid())
    {
        auto width = static_cast<float>(item.icon.getWidth());
        auto h = static_cast<float>(item.icon.getHeight());
        // Fallback icons of 27 px and more are shown at half size: 40 px become 20, while 26 px
        // stay 26.
        if (item.icon.getWidth() >= 27)
        {
            width /= 2.0f;
            h /= 2.0f;
        }
        const auto bounds =
            juce::Rectangle<float>(static_cast<float>(item.iconX), height / 2.0f - h / 2.0f, width, h);
        g.drawImage(item.icon, bounds);
        return bounds;
    }
    return lastBounds;
}

void ItemComponent::paint(juce::Graphics& g)
{
    const auto h = static_cast<float>(getHeight());
    if (item.showIcon)
    {
        // The saved state ends with this block, so the reduced opacity covers the icon alone; the
        // name is dimmed through its own alpha below.
        juce::Graphics::ScopedSaveState saved(g);
        if (item.dimmed)
            g.setOpacity(dimmedOpacity);
        item.iconBounds = drawIcon(g, item, h, item.iconBounds);
    }

    const auto font = nameFont();
    auto colour = item.isSelected() ? folderSelectedText : folderUnselectedText;
    if (item.dimmed)
        colour = colour.withAlpha(dimmedTextAlpha);
    g.setColour(colour);
    g.setFont(font);

    // The name starts 9 px after the icon. An icon at x 4 that is 17 px wide puts it at 30, and in
    // a row 200 px wide 166 px remain for it.
    const int textX = static_cast<int>(item.iconBounds.getX() + item.iconBounds.getWidth() + 9.0f);
    const int room = getWidth() - textX - 4;
    const auto [text, truncated] = IRNameUtils::middleTruncate(item.name, font, room);
    // Kept for mouseEnter and timerCallback, which thereby depend on the last painting.
    nameTruncated = truncated;
    if (room > 0)
        g.drawText(text, juce::Rectangle<int>(textX, 0, room, getHeight()), juce::Justification::centredLeft,
                   false);
}

void ItemComponent::mouseEnter(const juce::MouseEvent&)
{
    if (nameTruncated)
        startTimer(1000);
}

void ItemComponent::mouseExit(const juce::MouseEvent&)
{
    stopTimer();
}

void ItemComponent::timerCallback()
{
    // The timer would repeat, so it is stopped first to fire once per hover. The name is tested
    // again because the row may have been repainted wider during the wait.
    stopTimer();
    if (!nameTruncated)
        return;
    item.context.getPopup().show(*this);
}

//==============================================================================
NameExpansionPopup::NameExpansionPopup()
{
    setName("FolderNamePopup");
    setOpaque(false);
    setAlwaysOnTop(true);
    setInterceptsMouseClicks(true, false);
}

NameExpansionPopup::~NameExpansionPopup()
{
    stopTimer();
    if (isOnDesktop())
        removeFromDesktop();
}

void NameExpansionPopup::show(ItemComponent& row)
{
    // Remembers the row and its place on the screen; shouldHide compares against both later.
    owner = &row;
    const auto screen = row.getScreenBounds();
    const auto w = row.getWidth();
    // The ratio of screen width to own width catches any scaling of the view: a row 200 wide that
    // covers 300 gives 1.5.
    scale = w > 0 ? static_cast<float>(screen.getWidth()) / static_cast<float>(w) : 1.0f;
    ownerScreenPosition = screen.getPosition();

    const auto& item = row.item;
    // The 21 px are the 9 px gap before the name and 12 px after it. A 250 px name behind an icon
    // ending at 21 needs 292, or 438 on screen at scale 1.5; the popup is never narrower than its
    // row.
    const auto needed =
        static_cast<int>(std::ceil(ItemComponent::nameFont().getStringWidthFloat(item.name))) +
        static_cast<int>(item.iconBounds.getX() + item.iconBounds.getWidth()) + 21;
    setBounds(screen.getX(), screen.getY(),
              juce::roundToInt(static_cast<float>(juce::jmax(w, needed)) * scale), screen.getHeight());

    // The window ignores keys and comes to the front without activation, so the keyboard focus
    // stays where it was.
    if (!isOnDesktop())
        addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    setVisible(true);
    toFront(false);
    repaint();
    startTimer(100);
}

void NameExpansionPopup::hide()
{
    stopTimer();
    setVisible(false);
    if (isOnDesktop())
        removeFromDesktop();
    owner = nullptr;
}

// The row is tested for existence first, since the tree can delete it while the popup is up. A
// changed position means that the row was scrolled or its window moved.
bool NameExpansionPopup::shouldHide() const
{
    auto* row = owner.getComponent();
    if (row == nullptr || !row->isShowing() || !juce::Process::isForegroundProcess())
        return true;
    if (row->getScreenPosition() != ownerScreenPosition)
        return true;
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    // The pointer may be over either one, so moving from the row onto the longer popup does not
    // close it.
    return !getScreenBounds().contains(mouse) && !row->getScreenBounds().contains(mouse);
}

void NameExpansionPopup::timerCallback()
{
    if (shouldHide())
        hide();
}

void NameExpansionPopup::paint(juce::Graphics& g)
{
    auto* row = owner.getComponent();
    if (row == nullptr)
        return;
    auto& item = row->item;

    // From here on everything is measured in the row's own unscaled units, so the sizes used by
    // ItemComponent fit here too.
    g.addTransform(juce::AffineTransform::scale(scale));
    const auto design = juce::Rectangle<float>(static_cast<float>(getWidth()) / scale,
                                               static_cast<float>(getHeight()) / scale);
    // A row without a background of its own gets a solid colour, as there is no tree behind the
    // popup's window.
    auto fill = item.isSelected()
                    ? popupSelectedBg
                    : (item.backgroundColour.isTransparent() ? treeBgApprox : item.backgroundColour);
    g.setColour(fill);
    g.fillRoundedRectangle(design, 4.0f);

    if (item.showIcon)
        ItemComponent::drawIcon(g, item, design.getHeight(), item.iconBounds);

    g.setFont(ItemComponent::nameFont());
    g.setColour(item.isSelected() ? folderSelectedText : folderUnselectedText);
    const auto textX =
        static_cast<float>(static_cast<int>(item.iconBounds.getX() + item.iconBounds.getWidth()) + 9);
    g.drawText(item.name, juce::Rectangle<float>(textX, 0.0f, design.getWidth() - textX, design.getHeight()),
               juce::Justification::centredLeft, false);
}

void NameExpansionPopup::mouseDown(const juce::MouseEvent&)
{
    auto* row = owner.getComponent();
    if (row == nullptr)
        return;
    // The item is fetched before hide, which clears the owner. Hiding comes before the selection
    // because that notifies onSelect, and the popup is then already finished with the row.
    auto& item = row->item;
    hide();
    item.setSelected(true, true, juce::sendNotification);
}

void NameExpansionPopup::mouseDoubleClick(const juce::MouseEvent& e)
{
    auto* row = owner.getComponent();
    if (row == nullptr)
        return;
    auto& item = row->item;
    hide();
    // The event is converted to the row's coordinates, as if the row itself had been
    // double-clicked.
    item.itemDoubleClicked(e.getEventRelativeTo(row));
}
} // namespace LibraryTree
