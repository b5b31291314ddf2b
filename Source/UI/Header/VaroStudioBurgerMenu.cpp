/*
 * Fills the burger menu with five entries, connects them to the application state and the editor,
 * and draws the panel around them. Until connect has run the item list is empty, and both the
 * layout and the dividers cope with that. Painting and layout derive the same margin from the
 * height, which keeps dividers, border and rows aligned, so a change to it belongs in all three
 * methods.
 */
#include "UI/Header/VaroStudioBurgerMenu.h"

#include "State/ApplicationState.h"
#include "TD_core/TarnelEditorBase.h"
#include "UI/Common/VAROStyle.h"

namespace
{
// Sets a runtime flag without undo; a flag that is already set is not written again.
void raiseFlag(ApplicationState& state, const juce::Identifier& flag)
{
    ValueWrapper<bool> wrapper(state.getRuntime(), flag, nullptr, false);
    if (!wrapper.get())
        wrapper.setValue(true, nullptr);
}
} // namespace

VaroStudioBurgerMenu::VaroStudioBurgerMenu()
    : TDBurgerDropDownMenu(false, false)
{
    storeButton.setName("Store");
    storeButton.setDescription("Open the store overlay.");
    storeButton.setHelpText("Opens the store overlay with available products and expansions.");
    addAndMakeVisible(storeButton);
}

VaroStudioBurgerMenu::~VaroStudioBurgerMenu()
{
    // The list holds plain pointers to the buttons, so it is emptied while they still exist.
    items.clear();
}

void VaroStudioBurgerMenu::connect(ApplicationState& state, TarnelEditorBase& editor)
{
    // The order here is the order of the rows from top to bottom.
    items = {&settingsButton, &userManualButton, &aboutButton, &storeButton, &seeProductsButton};
    for (auto* button : {&settingsButton, &userManualButton, &aboutButton, &storeButton, &seeProductsButton})
        button->setMouseCursor(juce::MouseCursor::PointingHandCursor);

    settingsButton.getProperties().set("Tooltip", "burgerSettings");
    userManualButton.getProperties().set("Tooltip", "burgerManual");
    aboutButton.getProperties().set("Tooltip", "burgerAbout");
    storeButton.getProperties().set("Tooltip", "burgerStore");
    seeProductsButton.getProperties().set("Tooltip", "burgerSeeProducts");

    // The handlers keep plain pointers, so the state and the editor must outlive any click on
    // these buttons. Each handler hides the menu before it acts.
    auto* statePtr = &state;
    auto* editorPtr = &editor;
    settingsButton.onClick = [statePtr, editorPtr]
    {
        editorPtr->hideBurgerDropDownMenu();
        raiseFlag(*statePtr, ApplicationState::ShowSettingsPopupId);
    };
    userManualButton.onClick = [editorPtr]
    {
        editorPtr->hideBurgerDropDownMenu();
        editorPtr->openManual();
    };
    aboutButton.onClick = [statePtr, editorPtr]
    {
        editorPtr->hideBurgerDropDownMenu();
        raiseFlag(*statePtr, ApplicationState::ShowAboutPageId);
    };
    storeButton.onClick = [statePtr, editorPtr]
    {
        editorPtr->hideBurgerDropDownMenu();
        raiseFlag(*statePtr, ApplicationState::ShowStoreOverlayId);
        // Opening the store from here also dismisses its waiting notification.
        statePtr->dismissStoreNotification();
    };
    seeProductsButton.onClick = [editorPtr]
    {
        editorPtr->hideBurgerDropDownMenu();
        editorPtr->goToProductsSite();
    };

    // The product's tint of the maker's menu entries.
    colours->menuText = VAROStyle::PopupStyle::bodyText;
    colours->menuItemDown = juce::Colour(0xff324568u);
    colours->menuItemOver = juce::Colour(0xff27354du);
    colours->menuTextHeightRatio = 0.4f;
    // Earlier layouts returned early because the list was empty, so the rows get their places now.
    resized();
}

void VaroStudioBurgerMenu::paint(juce::Graphics& g)
{
    const auto area = floatDrawingArea(*this, *this);
    const float fx = area.getX(), fy = area.getY(), w = area.getWidth(), h = area.getHeight();
    // The margin is two percent of the height on all four sides, whatever the width: 4 pixels at a
    // height of 200.
    const float m = 0.02f * h;

    // A faint shadow, one pixel down and to the right of the panel. The cast picks the overload
    // that takes alpha from 0 to 255; as a float, the value would be read on a scale from 0 to 1.
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x26)));
    g.fillRoundedRectangle(fx + m + 1.0f, fy + m + 1.0f, w - 2.0f * m, h - 2.0f * m, 8.0f);
    g.setColour(VAROStyle::PopupStyle::background);
    g.fillRoundedRectangle(fx + m, fy + m, w - 2.0f * m, h - 2.0f * m, 8.0f);

    const auto n = static_cast<int>(items.size());
    g.setColour(VAROStyle::PopupStyle::divider);
    // Starts at 1 so that lines fall only between rows. At a height of 200 with five rows, each
    // row is 38.4 high and the first line starts at 41.9, centred on the boundary at 42.4. An
    // empty list draws no line and divides by nothing.
    for (int i = 1; i < n; ++i)
        g.fillRect(fx + m, fy + m - 0.5f + static_cast<float>(i) * (h - 2.0f * m) / static_cast<float>(n),
                   w - 2.0f * m, 1.0f);
}

void VaroStudioBurgerMenu::paintOverChildren(juce::Graphics& g)
{
    // Drawn after the buttons so that their backgrounds can't cover the border. The half-pixel
    // inset keeps the one-pixel stroke inside the panel, and the clamps stop a very small menu
    // from giving negative sizes.
    const auto area = floatDrawingArea(*this, *this);
    const float m = 0.02f * area.getHeight();
    g.setColour(VAROStyle::PopupStyle::border);
    g.drawRoundedRectangle(area.getX() + m + 0.5f, area.getY() + m + 0.5f,
                           juce::jmax(0.0f, area.getWidth() - 2.0f * m - 1.0f),
                           juce::jmax(0.0f, area.getHeight() - 2.0f * m - 1.0f), 8.0f, 1.0f);
}

void VaroStudioBurgerMenu::resized()
{
    // Also guards the division by the number of rows below.
    if (items.empty())
        return;
    const auto area = floatDrawingArea(*this, *this);
    const float h = area.getHeight();
    const float m = 0.02f * h;
    margin = m;
    const float rowHeight = (h - 2.0f * m) / static_cast<float>(items.size());
    float y = area.getY() + m;
    for (auto* item : items)
    {
        item->cornerRadius = 0.025f * (h - 2.0f * m);
        // Fractional bounds let the rows fill the panel exactly, with no rounding error building
        // up towards the last one.
        item->setBoundsFloat(area.getX() + m, y, area.getWidth() - 2.0f * m, rowHeight);
        y += rowHeight;
    }
}
