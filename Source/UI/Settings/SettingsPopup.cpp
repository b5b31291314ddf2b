#include "UI/Settings/SettingsPopup.h"

#include "State/ApplicationState.h"
#include "UI/Common/PanelArt.h"
#include "UI/Common/VAROStyle.h"

namespace
{
constexpr int rowHeight = 28;

int contentHeight(int folderCount)
{
    // Two section titles, the folder rows (one "none yet" row at least), the tooltip row.
    return 24 + 26 + rowHeight * juce::jmax(1, folderCount) + 24 + 26 + rowHeight + 24;
}
} // namespace

SettingsPopup::SettingsPopup(ApplicationState& state)
    : PopupCard("SettingsPopup", "Settings", 480, 49 + juce::jlimit(160, 560, contentHeight(0)))
    , folders(state.getLibraryRootDirs())
    , showTooltips(state.getSettings(), ApplicationState::ShowTooltipId, nullptr, true)
{
    setSize(480, 49 + juce::jlimit(160, 560, contentHeight(folders.size())));
    tooltipToggle.setColour(juce::ToggleButton::textColourId, VAROStyle::PopupStyle::bodyText);
    tooltipToggle.setColour(juce::ToggleButton::tickColourId, VAROStyle::PopupStyle::hintText);
    tooltipToggle.setColour(juce::ToggleButton::tickDisabledColourId, VAROStyle::PopupStyle::border);
    tooltipToggle.getProperties().set("Tooltip", "settingsShowTooltips");
    tooltipToggle.setToggleState(showTooltips.get(), juce::dontSendNotification);
    tooltipToggle.onClick = [this]
    {
        showTooltips.setValue(tooltipToggle.getToggleState(), nullptr);
    };
    showTooltips.onChange = [this]
    {
        tooltipToggle.setToggleState(showTooltips.get(), juce::dontSendNotification);
    };
    addAndMakeVisible(tooltipToggle);
    resized();
}

SettingsPopup::~SettingsPopup() = default;

void SettingsPopup::resized()
{
    PopupCard::resized();
    const int tooltipTop = 45 + 24 + 26 + rowHeight * juce::jmax(1, folders.size()) + 24 + 26;
    tooltipToggle.setBounds(32, tooltipTop, getWidth() - 64, rowHeight);
}

void SettingsPopup::paint(juce::Graphics& g)
{
    PopupCard::paint(g);
    const int w = getWidth();
    int y = 45 + 24;
    const auto sectionTitle = [&](const juce::String& text)
    {
        g.setColour(VAROStyle::PopupStyle::sectionLabel);
        g.setFont(VARO::PanelArt::font(12.0f, "Bold"));
        g.drawText(text.toUpperCase(), 24, y, w - 48, 20, juce::Justification::centredLeft);
        g.setColour(VAROStyle::PopupStyle::divider);
        g.fillRect(24, y + 22, w - 48, 1);
        y += 26;
    };

    sectionTitle("Library folders");
    g.setFont(VARO::PanelArt::font(14.0f));
    if (folders.isEmpty())
    {
        g.setColour(VAROStyle::PopupStyle::hintText);
        g.drawText("No folders in the library yet.", 32, y, w - 64, rowHeight,
                   juce::Justification::centredLeft);
        y += rowHeight;
    }
    for (const auto& folder : folders)
    {
        g.setColour(VAROStyle::PopupStyle::bodyText);
        g.drawText(folder, 32, y, w - 64, rowHeight, juce::Justification::centredLeft, true);
        y += rowHeight;
    }
    y += 24;
    sectionTitle("Tooltips");
}
