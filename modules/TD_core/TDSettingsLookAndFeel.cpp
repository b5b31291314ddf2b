/*
 * Paints the buttons, tick boxes, popup menus, combo boxes and level meter of the settings pages
 * in the shared palette and fonts. The constructor copies palette entries into colour ids for
 * whatever the framework still draws itself, while the overrides read the palette at paint time. A
 * later write to a palette field therefore shows in the overrides at the next repaint but not in
 * the copied ids. Most sizes are shares of the component's height, so the drawing scales with the
 * layout.
 */
#include "TD_core/TDSettingsLookAndFeel.h"

namespace
{
// Works on a copy, so the shared record keeps its own height. The floor of 0.1 covers components
// that have no height yet.
juce::Font withHeight(juce::Font font, float height)
{
    font.setHeight(juce::jmax(0.1f, height));
    return font;
}
} // namespace

TDSettingsLookAndFeel::TDSettingsLookAndFeel()
{
    setColour(juce::Label::textColourId, colours->colour11);
    setColour(juce::ListBox::backgroundColourId, colours->colour03);
    setColour(juce::ListBox::outlineColourId, colours->colour03);
    setColour(juce::ListBox::textColourId, colours->colour11);
    setColour(juce::ScrollBar::thumbColourId, colours->colour42);
    setColour(juce::ComboBox::textColourId, colours->colour11);
    setColour(juce::ResizableWindow::backgroundColourId, colours->colour00);
    setColour(juce::PopupMenu::backgroundColourId, colours->menuBackground);
}

// Draws the caption together with the background, so that it moves with the face when pressed. At
// a height of 40, d is 2: the face is 38 high and leaves 2 units of the black base visible below
// it, and pressing shifts it down by 2 to cover them.
void TDSettingsLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                 bool isMouseOver, bool isButtonDown)
{
    const auto w = static_cast<float>(button.getWidth());
    const auto h = static_cast<float>(button.getHeight());
    const float d = 0.05f * h;
    const float radius = 0.15f * h;

    g.setColour(juce::Colours::black);
    g.fillRoundedRectangle(0.0f, h - 4.0f * d, w, 4.0f * d, radius);

    const float offset = isButtonDown ? d : 0.0f;
    const juce::Rectangle<float> face(0.0f, offset, w, 0.95f * h);
    g.setColour(isMouseOver || isButtonDown ? colours->colour28 : colours->colour29);
    g.fillRoundedRectangle(face, radius);

    g.setFont(withHeight(fonts->mediumFont, 0.55f * h));
    g.setColour(colours->colour31);
    g.drawText(button.getButtonText(), face, juce::Justification::centred, true);
}

// The toggle state plays no part here: the face follows the mouse and the text colour follows the
// enabled state.
void TDSettingsLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool isMouseOver,
                                             bool isButtonDown)
{
    const auto area = button.getLocalBounds().toFloat();
    const float h = area.getHeight();
    const auto colour = isButtonDown  ? colours->colour43
                        : isMouseOver ? colours->colour44
                                      : colours->colour45;
    // The cast selects the 0 to 255 overload of withAlpha instead of the 0 to 1 float one; 0x66 is
    // 102, or 40 percent.
    g.setColour(colour.withAlpha(static_cast<juce::uint8>(0x66)));
    g.fillRoundedRectangle(area, 0.15f * h);

    g.setFont(withHeight(fonts->lightFont, 0.6f * h));
    g.setColour(button.isEnabled() ? colours->colour11 : colours->colour12);
    g.drawText(button.getButtonText(), area, juce::Justification::centred, true);
}

void TDSettingsLookAndFeel::drawTickBox(juce::Graphics& g, juce::Component&, float x, float y, float w,
                                        float h, bool ticked, bool, bool, bool)
{
    const float m = 0.12f * h;
    const float radius = 0.05f * h;
    auto box = juce::Rectangle<float>(x, y, w, h).reduced(m);
    g.setColour(colours->colour11);
    if (ticked)
    {
        g.fillRoundedRectangle(box, radius);
        return;
    }
    const float thickness = 0.07f * h;
    // A stroke is centred on its path, so the inset of half a thickness keeps the outline inside
    // the area the ticked fill would cover. At a height of 20 the stroke is 1.4 and the inset 0.7.
    g.drawRoundedRectangle(box.reduced(thickness / 2.0f), radius, thickness);
}

void TDSettingsLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int, int)
{
    g.fillAll(juce::Colours::black);
}

// Entries differ only by text, tick and highlight; the remaining arguments are ignored. Each entry
// fills its whole area first, covering the black menu background.
void TDSettingsLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool, bool,
                                              bool isHighlighted, bool isTicked, bool,
                                              const juce::String& text, const juce::String&,
                                              const juce::Drawable*, const juce::Colour*)
{
    g.setColour(isHighlighted ? colours->colour04 : colours->menuBackground);
    g.fillRect(area);

    auto font = withHeight(fonts->lightFont, 0.72f * static_cast<float>(area.getHeight()));
    if (isTicked)
        font.setBold(true);
    g.setFont(font);
    auto colour = colours->colour11;
    // Plain entries are dimmed to 166/255, about 65 percent; a tick or the highlight brings full
    // strength.
    if (!isTicked && !isHighlighted)
        colour = colour.withAlpha(static_cast<juce::uint8>(0xa6));
    g.setColour(colour);
    const auto textArea = area.reduced(6, 0);
    const int fontHeight = juce::roundToInt(font.getHeight());
    // The text box is as high as the font and centred on the row: a row of 50 gives a font of 36
    // and a top 7 below the row's edge.
    g.drawText(text, textArea.getX(), textArea.getCentreY() - fontHeight / 2, textArea.getWidth(), fontHeight,
               juce::Justification::centredLeft, true);
}

// The framework's item sizing measures with this fixed height, whereas drawPopupMenuItem derives
// its font from the row it is given.
juce::Font TDSettingsLookAndFeel::getPopupMenuFont()
{
    return withHeight(fonts->regularFont, 15.0f);
}

void TDSettingsLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                         juce::ComboBox& box)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const bool open = box.isPopupActive();
    // Passing true counts the mouse over child components too; without it the highlight would drop
    // while the pointer is on the box's label.
    g.setColour(box.isMouseOver(true) || open ? colours->colour04 : colours->menuBackground);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 0.05f * h);

    const float a = 0.22f * h;
    const float chevronWidth = 2.1f * a;
    // At a height of 30 the chevron is 6.6 high and 13.9 wide, and starts about 25 units from the
    // right edge. It points up while the list is open.
    const float left = w - 1.8f * chevronWidth;
    const float top = (h - a) / 2.0f;
    juce::Path chevron;
    if (open)
    {
        chevron.startNewSubPath(left, top + a);
        chevron.lineTo(left + chevronWidth / 2.0f, top);
        chevron.lineTo(left + chevronWidth, top + a);
    }
    else
    {
        chevron.startNewSubPath(left, top);
        chevron.lineTo(left + chevronWidth / 2.0f, top + a);
        chevron.lineTo(left + chevronWidth, top);
    }
    g.setColour(colours->colour11);
    g.strokePath(chevron,
                 juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font TDSettingsLookAndFeel::getComboBoxFont(juce::ComboBox& box)
{
    return withHeight(fonts->regularFont, 0.72f * static_cast<float>(box.getHeight()));
}

// The label stops 29 units short of the right edge to leave room for the chevron. The font depends
// on the box's height, so it is set again together with the bounds.
void TDSettingsLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    label.setBounds(1, 1, box.getWidth() - 30, box.getHeight() - 2);
    label.setFont(getComboBoxFont(box));
}

void TDSettingsLookAndFeel::drawLevelMeter(juce::Graphics& g, int width, int height, float level)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const float blockWidth = 0.1f * w;
    // Seven blocks and six gaps fill the width exactly: a width of 200 gives blocks of 20 and gaps
    // of 10.
    const float gap = (w - 7.0f * blockWidth) / 6.0f;
    // A level of 0.6 gives 4.2 and lights four blocks. Levels above 1 simply light all seven, and
    // negative ones light none.
    const int lit = juce::roundToInt(level * 7.0f);
    for (int i = 0; i < 7; ++i)
    {
        g.setColour(i < lit ? colours->colour41 : colours->colour40);
        g.fillRoundedRectangle(static_cast<float>(i) * (blockWidth + gap), 0.0f, blockWidth, h, 0.05f * h);
    }
}
