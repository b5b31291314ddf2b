/*
 * Builds the small icon cells of a list row and turns clicks on them into callbacks. The slot cell
 * stacks four images and shows at most one: setters and mouse handlers change its state,
 * getShown() picks the image from that state and updateVisibility() applies the pick. The button
 * cells share a base that receives its two buttons through adopt() during construction, which has
 * to come before setSelected() can switch between them.
 */
#include "UI/Search/ImpulseList/RowCells.h"

#include "Common/EmbeddedResources.h"
#include "UI/Common/PanelArt.h"
#include "UI/Search/ImpulseList/Name.h"

namespace
{
std::unique_ptr<Halcyra::SVGComponents::ButtonComponent>
makeRowButton(const juce::String& name, const char* off, const char* on, const char* hover)
{
    const auto offData = VARO::EmbeddedResources::get(off);
    const auto onData = VARO::EmbeddedResources::get(on);
    const auto hoverData = VARO::EmbeddedResources::get(hover);
    auto button = std::make_unique<Halcyra::SVGComponents::ButtonComponent>(name, offData.data, offData.size,
                                                                            onData.data, onData.size);
    // The hover version is a new object that replaces the first button, so the name and cursor are
    // set afterwards, on whichever object is kept.
    if (hoverData.data != nullptr)
        button = std::make_unique<Halcyra::SVGComponents::ButtonComponent>(
            button->withHoverImage(hoverData.data, hoverData.size));
    button->setName(name);
    button->setMouseCursor(juce::MouseCursor::PointingHandCursor);
    return button;
}

// The returned pointer owns the image; the owner component just lists it as a child, hidden at
// first. With clicks off, the images leave enter, exit and click events to the cell. The result
// may be null, which later uses check for.
std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> slotImage(juce::Component& owner,
                                                                        const char* name)
{
    auto image = VARO::PanelArt::svg(name);
    if (image != nullptr)
    {
        image->setInterceptsMouseClicks(false, false);
        owner.addChildComponent(*image);
    }
    return image;
}

// In a cell of 50 by 40 the 34-pixel square starts at 8, 3.
juce::Rectangle<int> centredIconBounds(const juce::Component& cell)
{
    return {cell.getWidth() / 2 - 17, cell.getHeight() / 2 - 17, 34, 34};
}
} // namespace

// ---- Slot indicator ------------------------------------------------------------------------------

SlotIndicator::SlotIndicator()
{
    offImage = slotImage(*this, "slot_icon_row_off.svg");
    onImage = slotImage(*this, "slot_icon_row_on.svg");
    selectedOffImage = slotImage(*this, "slot_icon_row_select_off.svg");
    hoverImage = slotImage(*this, "slot_icon_row_hover.svg");
    getProperties().set("Tooltip", "slotIndicator");
}

SlotIndicator::~SlotIndicator() = default;

bool SlotIndicator::hasLoadedSlot() const
{
    const auto list = loadedSlot.get();
    return list.isNotEmpty() && list != "-1";
}

// A rebind does not itself call updateVisibility(); the handler covers later changes of the value,
// so the caller has to refresh the images after binding a new row.
void SlotIndicator::setLoadedSlot(const ValueWrapper<juce::String>& wrapper)
{
    if (rebindWhenDifferent(loadedSlot, wrapper))
        loadedSlot.onChange = [this]
        {
            updateVisibility();
        };
}

void SlotIndicator::setSelectedSlot(const ValueWrapper<int>& wrapper)
{
    if (rebindWhenDifferent(selectedSlot, wrapper))
        selectedSlot.onChange = [this]
        {
            updateVisibility();
        };
}

void SlotIndicator::setRowSelected(bool selected)
{
    if (selected == rowSelected)
        return;
    rowSelected = selected;
    updateVisibility();
}

void SlotIndicator::setAuditionMode(bool audition)
{
    if (audition == auditionMode)
        return;
    auditionMode = audition;
    updateVisibility();
}

// The order of the tests is the priority. For an IR loaded in "II,IV", selected slot 1 gives the
// on image even under the mouse; selected slot 0 gives hover, or an off image when the mouse is
// elsewhere. Audition mode rules out the on image.
SlotIndicator::Shown SlotIndicator::getShown() const
{
    if (!hasLoadedSlot())
        return Shown::none;
    if (!auditionMode && IRListText::isLoadedInSlot(loadedSlot.get(), selectedSlot.get()))
        return Shown::on;
    if (hovered)
        return Shown::hover;
    return rowSelected ? Shown::selectedOff : Shown::off;
}

void SlotIndicator::updateVisibility()
{
    const auto shown = getShown();
    setMouseCursor(shown == Shown::none ? juce::MouseCursor::NormalCursor
                                        : juce::MouseCursor::PointingHandCursor);
    const auto show = [](auto& image, bool visible)
    {
        if (image != nullptr)
            image->setVisible(visible);
    };
    show(offImage, shown == Shown::off);
    show(onImage, shown == Shown::on);
    show(selectedOffImage, shown == Shown::selectedOff);
    show(hoverImage, shown == Shown::hover);
}

void SlotIndicator::mouseEnter(const juce::MouseEvent&)
{
    if (!hasLoadedSlot())
        return;
    hovered = true;
    updateVisibility();
}

// Does not look at the list, so a hover that began while a slot was loaded ends even if the list
// has since become empty.
void SlotIndicator::mouseExit(const juce::MouseEvent&)
{
    if (!hovered)
        return;
    hovered = false;
    updateVisibility();
}

// For "II,IV" the slots are 1 and 3. The initial lastCycledSlot of 0 is not among them, so the
// first click reports 1, the next 3, and the modulo then wraps round to 1. With a single slot the
// cycle state is left alone.
void SlotIndicator::mouseDown(const juce::MouseEvent&)
{
    const auto slots = IRListText::loadedSlots(loadedSlot.get());
    if (slots.isEmpty() || !onSlotClicked)
        return;
    if (slots.size() == 1)
    {
        onSlotClicked(slots.getFirst());
        return;
    }
    const auto at = slots.indexOf(lastCycledSlot);
    lastCycledSlot = at < 0 ? slots.getFirst() : slots[(at + 1) % slots.size()];
    onSlotClicked(lastCycledSlot);
}

void SlotIndicator::resized()
{
    for (auto* image : {offImage.get(), onImage.get(), selectedOffImage.get(), hoverImage.get()})
        if (image != nullptr)
            image->setBounds(centredIconBounds(*this));
}

// ---- Two-button cells ----------------------------------------------------------------------------

void TwinButtonCell::adopt(std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> normal,
                           std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> selected,
                           const juce::String& tooltip)
{
    normalButton = std::move(normal);
    selectedButton = std::move(selected);
    // Both buttons must be non-null here. They are added hidden, and the normal one is then shown
    // to match the initial showSelected of false.
    for (auto* button : {normalButton.get(), selectedButton.get()})
    {
        button->getProperties().set("Tooltip", tooltip);
        addChildComponent(*button);
    }
    normalButton->setVisible(true);
    // The cell's free area lets clicks through to the row, while the buttons still take theirs.
    setInterceptsMouseClicks(false, true);
}

void TwinButtonCell::setSelected(bool selected)
{
    if (selected == showSelected)
        return;
    showSelected = selected;
    normalButton->setVisible(!selected);
    selectedButton->setVisible(selected);
}

void TwinButtonCell::resized()
{
    for (auto* button : {normalButton.get(), selectedButton.get()})
        if (button != nullptr)
            button->setBounds(centredIconBounds(*this));
}

Favourite::Favourite()
{
    adopt(makeRowButton("FavouriteButton", "Button_favorite_off.svg", "Button_favorite_on.svg",
                        "Button_favorite_hover.svg"),
          makeRowButton("FavouriteButtonSelected", "Button_favorite_select_off.svg", "Button_favorite_on.svg",
                        "Button_favorite_hover.svg"),
          "toggleFavourite");
    for (auto* button : {normalButton.get(), selectedButton.get()})
    {
        // The toggle state flips before onClick runs, so the handler reports the new state.
        // onFavouriteToggled is read at click time and may be set after construction.
        button->setClickingTogglesState(true);
        button->onClick = [this, button]
        {
            if (onFavouriteToggled)
                onFavouriteToggled(button->getToggleState());
        };
    }
}

Favourite::~Favourite() = default;

// With both buttons on one source, a click on either writes the row's value and the hidden one
// follows. The check avoids rebinding when a refresh brings the same source.
void Favourite::setFavouriteValue(const juce::Value& value)
{
    for (auto* button : {normalButton.get(), selectedButton.get()})
        if (!button->getToggleStateValue().refersToSameSourceAs(value))
            button->getToggleStateValue().referTo(value);
}

InfoButtonComp::InfoButtonComp()
{
    adopt(makeRowButton("InfoButton", "button_info_row=Default.svg", "button_info_row=Default.svg",
                        "button_info_row=hover.svg"),
          makeRowButton("InfoButtonSelected", "button_info_row=selected.svg", "button_info_row=selected.svg",
                        "button_info_row=hover.svg"),
          "irInfoButton");
}

InfoButtonComp::~InfoButtonComp() = default;

void InfoButtonComp::setOnClick(std::function<void()> handler)
{
    // The copy comes before the move, since a moved-from handler could not be relied on for the
    // other button.
    normalButton->onClick = handler;
    selectedButton->onClick = std::move(handler);
}

AuditionButton::AuditionButton()
    : juce::Button("AuditionButton")
{
}
