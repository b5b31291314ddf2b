/*
 * Builds the tabbed settings window, with a column of two tabs on the left and the page of the
 * ticked tab beside it. The tabs form a radio group, and their click handler shows one page and
 * hides the other. The input and output page takes its device selector from outside and can work
 * without one. Layout runs from the window down through the tab component to the pages, in
 * floating-point shares of each parent's size.
 */
#include "TD_core/TDTabbedSettingsWindow.h"

#include "TD_core/TDAudioDeviceSelector.h"

namespace
{
// Changes a copy, leaving the shared font as it was; the floor covers painting or layout before a
// size is set.
juce::Font fontAt(juce::Font font, float height)
{
    font.setHeight(juce::jmax(0.1f, height));
    return font;
}

// Fills the fields that screen readers use. The component keeps its own copies of the texts.
void nameFrom(juce::Component& component, const TDComponentNames::Texts& texts)
{
    component.setTitle(texts.name);
    component.setDescription(texts.description);
    component.setHelpText(texts.helpText);
}
} // namespace

// Paints the background common to both tabs, then leaves the caption to the subclass's paintText.
void TDSettingsTabButton::paintButton(juce::Graphics& g, bool, bool)
{
    g.setColour(getToggleState() ? colours->colour09 : colours->colour00);
    g.fillRect(floatDrawingArea(*this, *this));
    paintText(g);
}

void TDPreferencesTabButton::paintText(juce::Graphics& g)
{
    const auto area = floatDrawingArea(*this, *this);
    const float h = area.getHeight(), textHeight = 0.28f * h;
    g.setFont(fontAt(fonts->regularFont, textHeight));
    g.setColour(colours->colour11);
    g.drawText("Settings", static_cast<int>(area.getX()),
               static_cast<int>(area.getY() + (h - textHeight) / 2.0f), static_cast<int>(area.getWidth()),
               static_cast<int>(textHeight), juce::Justification::centred, false);
}

void TDInOutTabButton::paintText(juce::Graphics& g)
{
    const auto area = floatDrawingArea(*this, *this);
    const float h = area.getHeight(), textHeight = 0.28f * h;
    g.setFont(fontAt(fonts->regularFont, textHeight));
    g.setColour(colours->colour11);
    // The centres lie symmetrically around the middle. In a tab 100 high the two lines of 28 start
    // at about 21 and 51, leaving a gap of 2.
    for (auto [text, centre] : {std::pair{"Input", 0.35f}, std::pair{"Output", 0.65f}})
        g.drawText(text, static_cast<int>(area.getX()),
                   static_cast<int>(area.getY() + centre * h - textHeight / 2.0f),
                   static_cast<int>(area.getWidth()), static_cast<int>(textHeight),
                   juce::Justification::centred, false);
}

TDMuteToggleButton::TDMuteToggleButton()
{
    setClickingTogglesState(true);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

// The face colour follows only the mouse; the caption alone tells whether mute is on.
void TDMuteToggleButton::paintButton(juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const auto area = floatDrawingArea(*this, *this);
    const float h = area.getHeight();
    g.setColour(isButtonDown ? colours->colour27 : isMouseOver ? colours->colour28 : colours->colour29);
    g.fillRoundedRectangle(area, 0.15f * h);
    g.setFont(fontAt(fonts->mediumFont, 0.55f * h));
    g.setColour(colours->colour31);
    g.drawText(getToggleState() ? "Mute on" : "Mute off", area, juce::Justification::centred, false);
}

//==============================================================================
TDStandaloneInOutSettingsComponent::TDStandaloneInOutSettingsComponent()
{
    // Child components without a look of their own inherit this one, including a device selector
    // added later.
    setLookAndFeel(&look);
    nameFrom(muteToggle, names->mute);
    addAndMakeVisible(muteToggle);
    addAndMakeVisible(feedbackLabel);
}

TDStandaloneInOutSettingsComponent::~TDStandaloneInOutSettingsComponent()
{
    // The look is detached first so that this page no longer refers to it when it goes. The
    // selector is then destroyed while the rest of the page still exists.
    setLookAndFeel(nullptr);
    deviceSelector.reset();
}

void TDStandaloneInOutSettingsComponent::setDeviceSelector(
    std::unique_ptr<TDAudioDeviceSelectorComponent> selector)
{
    // The old selector leaves the child list before the assignment below destroys it. Passing null
    // just removes it.
    if (deviceSelector != nullptr)
        removeChildComponent(deviceSelector.get());
    deviceSelector = std::move(selector);
    if (deviceSelector != nullptr)
        addAndMakeVisible(*deviceSelector);
    // Swapping the selector does not change the page's size, so the framework would not lay out
    // the new one by itself.
    resized();
}

void TDStandaloneInOutSettingsComponent::paint(juce::Graphics& g)
{
    g.setColour(colours->menuBackground);
    g.fillRect(floatDrawingArea(*this, *this));
}

void TDStandaloneInOutSettingsComponent::resized()
{
    const auto area = floatDrawingArea(*this, *this);
    const float fx = area.getX(), fy = area.getY(), w = area.getWidth(), h = area.getHeight();
    // For a page of 500 by 400, u is 15: the toggle is 25.5 high and starts at 12, the label is
    // centred beside it at 17.25, and the selector runs from 49.5 to 388.
    const float u = 0.03f * w;
    const float toggleHeight = 1.7f * u;
    const float toggleTop = fy + 0.03f * h;
    muteToggle.setBoundsFloat(fx + 0.32f * w, toggleTop, 3.4f * toggleHeight, toggleHeight);
    feedbackLabel.setBoundsFloat(fx + 0.015f * w, toggleTop + (toggleHeight - u) / 2.0f, 0.29f * w, u);
    feedbackLabel.setFont(fontAt(fonts->regularFont, u));

    if (deviceSelector != nullptr)
    {
        auto& v = deviceSelector->layoutValues;
        // Assigned before the bounds, so that a layout set off by the new bounds already finds
        // these values. The width shares 0.29, 0.32 and 0.015 repeat those of the mute row above;
        // change them together.
        v = {1.5f * u, u, 0.29f * w, 0.03f * h, 0.32f * w, 0.015f * w, 1.0f, 0.03f * h};
        const float top = toggleTop + toggleHeight + 0.03f * h;
        // The clamp keeps the height from going negative when the page is too small for the mute
        // row.
        deviceSelector->setBoundsFloat(fx, top, w, juce::jmax(0.0f, fy + h - 0.03f * h - top));
    }
}

//==============================================================================
TDTabbedSettingsComponent::TDTabbedSettingsComponent(TDSettingsComponent& settingsContents)
    : settings(settingsContents)
{
    juce::SharedResourcePointer<TDComponentNames> names;
    for (auto* tab : std::initializer_list<TDSettingsTabButton*>{&inOutTab, &settingsTab})
    {
        addAndMakeVisible(tab);
        // Both tabs need the same group id under the same parent, so that ticking one unticks the
        // other.
        tab->setRadioGroupId(522);
        tab->setClickingTogglesState(true);
        tab->onClick = [this]
        {
            showTicked();
        };
    }
    nameFrom(inOutTab, names->inputOutput);
    nameFrom(settingsTab, names->settings);
    // Sent without notification, so showTicked does not run; the first page is instead matched by
    // adding inOut visible and settings hidden.
    inOutTab.setToggleState(true, juce::dontSendNotification);
    addAndMakeVisible(inOut);
    addChildComponent(settings);
}

// Reads the tab state instead of which tab was clicked, so running it repeatedly does no harm.
void TDTabbedSettingsComponent::showTicked()
{
    const bool showSettings = settingsTab.getToggleState();
    settings.setVisible(showSettings);
    inOut.setVisible(!showSettings);
}

void TDTabbedSettingsComponent::resized()
{
    const auto area = floatDrawingArea(*this, *this);
    const float fx = area.getX(), fy = area.getY(), w = area.getWidth(), h = area.getHeight();
    // Kept in members because both paint methods use them; they follow the height on each layout.
    lineThickness = 0.0025f * h;
    cornerRadius = 0.005f * h;
    const float t = lineThickness;
    inOutTab.setBoundsFloat(fx + t, fy + t, 0.19f * w, 0.13f * h);
    settingsTab.setBoundsFloat(fx + t, fy + t + 0.13f * h, 0.19f * w, 0.13f * h);
    const float pageX = fx + t + 0.19f * w;
    // Both pages get the same bounds, the hidden one too, so switching tabs needs no new layout.
    // At 800 by 600 the line is 1.5 and each page starts at x 153.5 and measures 645 by 597.
    for (auto* page : std::initializer_list<FloatPrecisionPositioner*>{&inOut, &settings})
        page->setBoundsFloat(pageX, fy + t, w - 2.0f * t - 0.19f * w, h - 2.0f * t);
}

void TDTabbedSettingsComponent::paint(juce::Graphics& g)
{
    const auto area = floatDrawingArea(*this, *this).reduced(lineThickness / 2.0f);
    g.setColour(colours->colour00);
    g.fillRoundedRectangle(area, cornerRadius);
}

// Drawn after the children, so the tabs and pages cannot cover the rim. The inset of half a line
// keeps the whole stroke inside the component.
void TDTabbedSettingsComponent::paintOverChildren(juce::Graphics& g)
{
    const auto area = floatDrawingArea(*this, *this).reduced(lineThickness / 2.0f);
    g.setColour(colours->menuBackground);
    g.drawRoundedRectangle(area, cornerRadius, lineThickness);
}

//==============================================================================
TDTabbedSettingsWindow::TDTabbedSettingsWindow()
{
    showLogo = false;
    addAndMakeVisible(tabbed);
}

// Leaves a strip free at the top and at the right. In a window of 1000 by 600 the tabs take 975 by
// 576 from y 24, and the quit button gets a square of 25 in the top right corner.
void TDTabbedSettingsWindow::placeComponents()
{
    const auto area = getLocalBoundsFloat();
    tabbed.setBoundsFloat(area.getX(), area.getY() + 0.04f * area.getHeight(), 0.975f * area.getWidth(),
                          0.96f * area.getHeight());
}

void TDTabbedSettingsWindow::placeQuitButton()
{
    if (auto* button = getQuitButton())
    {
        const auto area = getLocalBoundsFloat();
        const float side = 0.025f * area.getWidth();
        button->setBoundsFloat(area.getX() + area.getWidth() - side, area.getY(), side, side);
        // Raises the button above the tab component without taking keyboard focus.
        button->toFront(false);
    }
}

void TDTabbedSettingsWindow::mouseDown(const juce::MouseEvent& event)
{
    // Only presses on the window's own bare area count, not ones forwarded from a child. Closing
    // goes through the quit button, whose click is delivered later by the message queue, after
    // this handler has returned.
    if (event.eventComponent == this)
        if (auto* button = getQuitButton())
            button->triggerClick();
}
