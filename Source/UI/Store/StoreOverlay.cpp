#include "UI/Store/StoreOverlay.h"

#include "UI/Common/PanelArt.h"
#include "UI/Common/VAROStyle.h"

StoreOverlay::StoreOverlay(ApplicationState&)
    : PopupCard("StoreOverlay", "", 1079, 745, "background_store_window.png")
{
}

StoreOverlay::~StoreOverlay() = default;

void StoreOverlay::paint(juce::Graphics& g)
{
    PopupCard::paint(g);
    // Geometry follows the window's design size of 1100 x 759.
    const auto sx = static_cast<float>(getWidth()) / 1100.0f;
    const auto sy = static_cast<float>(getHeight()) / 759.0f;
    g.setColour(juce::Colours::white);
    g.setFont(VARO::PanelArt::font(18.0f * sy, "Medium"));
    g.drawText("Store", juce::Rectangle<float>(28.0f * sx, 20.0f * sy, 300.0f * sx, 34.0f * sy),
               juce::Justification::centredLeft);
    g.setColour(VAROStyle::PopupStyle::sectionLabel);
    g.setFont(VARO::PanelArt::font(15.0f * sy));
    g.drawText("IR packs and expansions by Tarnel Digital",
               getLocalBounds().toFloat().withTrimmedTop(56.0f * sy), juce::Justification::centred);
}
