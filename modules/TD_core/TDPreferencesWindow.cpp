/*
 * Stacks a title over the settings contents and wraps both in a popup whose content height depends
 * on how many settings sections exist when it is built.
 */
#include "TD_core/TDPreferencesWindow.h"

TDPreferencesComponent::TDPreferencesComponent(bool standalone)
    : settings(standalone, false)
{
    addAndMakeVisible(settings);
    addAndMakeVisible(title);
    title.setColour(juce::Label::textColourId, colours->colour11);
}

void TDPreferencesComponent::resized()
{
    const auto area = floatDrawingArea(*this, *this);
    const float w = area.getWidth(), h = area.getHeight();
    const float parentHeight = getParentComponent() != nullptr ? static_cast<float>(getParentHeight()) : h;
    // Starts 1.5% of the width higher and grows by the same amount, so the lower edge stays where
    // it was.
    settings.setBoundsFloat(area.getX(), area.getY() - 0.015f * w, w, h + 0.015f * w);
    titleHeight = 0.038f * parentHeight;
    title.setBoundsFloat(area.getX() + 0.5f * w - 0.125f * w, area.getY() + titleHeight / 4.0f, 0.25f * w,
                         titleHeight / 2.0f);
    auto font = fonts->regularFont;
    font.setHeight(juce::jmax(0.1f, titleHeight / 2.0f));
    title.setFont(font);
}

TDPreferencesWindow::TDPreferencesWindow(bool standalone)
    : PopupWrapper(std::make_unique<TDPreferencesComponent>(standalone))
{
    // The base was built with exactly this type and keeps ownership; this pointer only borrows it.
    preferences = static_cast<TDPreferencesComponent*>(getContent());
    // Counted once, at construction: sections added later leave the ratio as it is.
    contentHeightRatio = preferences->settings.getSections().size() == 1 ? 0.2f : 0.33f;
    drawFrame = false;
}
