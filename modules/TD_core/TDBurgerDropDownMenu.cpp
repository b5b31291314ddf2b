/*
 * Lays out and draws a rounded drop-down panel and its column of text entries, all in proportion
 * to the panel's current size. The list from getButtons drives both halves of the work: its length
 * sets the row height in resized and the number of separators in paint, and its order is the order
 * of the rows. The menu's resized hands the entries a corner radius and bounds, and an entry's own
 * resized turns these into the background path and icon position that paintButton uses. A changed
 * corner flag therefore shows only once that entry's resized has run again.
 */
#include "TD_core/TDBurgerDropDownMenu.h"

TDMenuTextButton::TDMenuTextButton(juce::String textToShow)
    : text(std::move(textToShow))
{
    backgroundPath.setUsingNonZeroWinding(true);
}

TDMenuTextButton::~TDMenuTextButton() = default;

void TDMenuTextButton::resized()
{
    const auto area = floatDrawingArea(*this, *this);
    backgroundPath.clear();
    backgroundPath.addRoundedRectangle(area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                       cornerRadius, cornerRadius, roundTopCorners, roundTopCorners,
                                       roundBottomCorners, roundBottomCorners);
    iconCentreX = area.getX() + 0.9f * area.getWidth();
}

void TDMenuTextButton::paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                   bool shouldDrawButtonAsDown)
{
    const auto area = floatDrawingArea(*this, *this);
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted)
    {
        const auto colour = shouldDrawButtonAsDown ? colours->menuItemDown : colours->menuItemOver;
        // The cast picks the 8-bit overload of withAlpha, where 0xcc is 204 of 255, or 80% opaque;
        // the float overload expects 0 to 1.
        g.setColour(colour.withAlpha(static_cast<juce::uint8>(0xcc)));
        g.fillPath(backgroundPath);
    }

    auto font = fonts->regularFont;
    font.setHeight(juce::jmax(0.0f, h * colours->menuTextHeightRatio));
    g.setFont(font);
    g.setColour(colours->menuText);
    g.drawText(text, static_cast<int>(x + 0.1f * w), static_cast<int>(y), static_cast<int>(0.7f * w),
               static_cast<int>(h), juce::Justification::centredLeft, true);

    if (showIndicator)
    {
        const float t = 0.23f * h;
        g.setColour(colours->menuIndicator);
        g.fillEllipse(x + 0.028f * w, y + (h - t) / 2.0f, t, t);
    }

    if (showIcon && icon.isValid())
    {
        const float d = 0.425f * h;
        // Width and height are scaled separately, so the icon always fills a d by d square: in a
        // row 40 high d is 17, and a 34-pixel image is scaled by 0.5. Scaling comes before the
        // move, so the offset stays in row coordinates.
        const auto transform = juce::AffineTransform::scale(d / static_cast<float>(icon.getWidth()),
                                                            d / static_cast<float>(icon.getHeight()))
                                   .translated(iconCentreX - d / 2.0f, y + (h - d) / 2.0f);
        g.drawImageTransformed(icon, transform);
    }
}

TDBurgerDropDownMenu::TDBurgerDropDownMenu(bool nameSettings, bool /*showGate*/)
    : nameSettingsEntry(nameSettings)
{
    const auto name = [](TDMenuTextButton& button, const TDComponentNames::Texts& texts)
    {
        button.setName(texts.name);
        button.setDescription(texts.description);
        button.setHelpText(texts.helpText);
    };
    if (nameSettingsEntry)
        name(settingsButton, names->settings);
    name(seeProductsButton, names->seeOurProducts);
    name(userManualButton, names->userManual);
    name(aboutButton, names->about);

    // Virtual dispatch does not reach a subclass during construction, so only this class's own
    // list is added here. A subclass that lists further entries has to add them as children
    // itself.
    for (auto* button : TDBurgerDropDownMenu::getButtons())
        addAndMakeVisible(button);

    settingsButton.roundTopCorners = true;
    settingsButton.resized();
    seeProductsButton.icon = getTDImageFromAssets("MainMenu");
    seeProductsButton.showIcon = true;
    seeProductsButton.roundBottomCorners = true;
    seeProductsButton.resized();
}

TDBurgerDropDownMenu::~TDBurgerDropDownMenu() = default;

std::vector<TDMenuTextButton*> TDBurgerDropDownMenu::getButtons()
{
    std::vector<TDMenuTextButton*> buttons{&settingsButton};
    if (showGateEntry)
        buttons.push_back(&gateButton);
    buttons.insert(buttons.end(), {&userManualButton, &aboutButton, &seeProductsButton});
    return buttons;
}

void TDBurgerDropDownMenu::resized()
{
    const auto area = floatDrawingArea(*this, *this);
    const float h = area.getHeight();
    margin = 0.02f * h;
    const float innerHeight = h - 2.0f * margin;
    cornerRadius = 0.025f * innerHeight;

    const auto buttons = getButtons();
    if (buttons.empty())
        return;
    const float rowHeight = innerHeight / static_cast<float>(buttons.size());
    for (size_t k = 0; k < buttons.size(); ++k)
    {
        // Set before the bounds, because the entry reads the radius when it builds its path. A
        // panel 500 high has a margin of 10, leaving 480 inside and, with four entries, rows of
        // 120.
        buttons[k]->cornerRadius = cornerRadius;
        buttons[k]->setBoundsFloat(area.getX() + margin,
                                   area.getY() + margin + static_cast<float>(k) * rowHeight,
                                   area.getWidth() - 2.0f * margin, rowHeight);
    }
}

void TDBurgerDropDownMenu::paint(juce::Graphics& g)
{
    const auto area = floatDrawingArea(*this, *this);
    const float fx = area.getX(), fy = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float m = margin;
    const float s = 0.2f * m;

    g.setColour(juce::Colour(0x0d000000u));
    for (int k = 0; k < 4; ++k)
    {
        const float inset = static_cast<float>(k) * s;
        // Each pass overwrites the member, so the value left by the last one also rounds the rim,
        // the background and the separators below. At height 500 that is (500 - 12) * 0.015 =
        // 7.32, not the 12 that resized gave the entries.
        cornerRadius = (h - 2.0f * inset) * 0.015f;
        g.fillRoundedRectangle(fx + inset, fy + inset, w - 2.0f * inset, h - 2.0f * inset, cornerRadius);
    }

    g.setColour(colours->menuRim);
    g.fillRoundedRectangle(fx + m - 1.0f, fy + m - 1.0f, juce::jmax(0.0f, w - 2.0f * m + 2.0f),
                           juce::jmax(0.0f, h - 2.0f * m + 2.0f), cornerRadius);
    g.setColour(colours->menuBackground);
    g.fillRoundedRectangle(fx + m, fy + m, w - 2.0f * m, h - 2.0f * m, cornerRadius);

    const auto n = static_cast<int>(getButtons().size());
    g.setColour(colours->menuSeparator);
    // Line i is centred on the border between two rows, so none is drawn above the first or below
    // the last. At height 500 with four rows, the first spans 128.25 to 131.75 around the border
    // at 130.
    for (int i = 1; i < n; ++i)
        g.fillRoundedRectangle(fx + 0.1f * w,
                               fy + m - 0.0035f * h +
                                   static_cast<float>(i) * (h - 2.0f * m) / static_cast<float>(n),
                               0.8f * w, 0.007f * h, cornerRadius);
}
