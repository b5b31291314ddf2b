/*
 * Builds a popup card whose look is chosen at each paint: the background bitmap when it is valid,
 * otherwise a card drawn from the palette. The title is drawn over either one, and the close
 * button only forwards its click to onClose, which may be unset.
 */
#include "UI/Common/PopupCard.h"

#include "UI/Common/PanelArt.h"
#include "UI/Common/VAROStyle.h"

PopupCard::PopupCard(const juce::String& name, const juce::String& titleText, int width, int height,
                     const juce::String& backgroundFileName)
    : title(titleText)
{
    setName(name);
    if (backgroundFileName.isNotEmpty())
        background = VARO::PanelArt::image(backgroundFileName);

    const auto normal = VARO::PanelArt::image("icn_info_close.png");
    const auto hover = VARO::PanelArt::image("icn_info_close_hover.png");
    // The first flag stops the button from taking the picture's size, so the bounds set in
    // resized() hold and the picture is scaled to fit them.
    closeButton.setImages(false, true, true, normal, 1.0f, {}, hover, 1.0f, {}, hover, 1.0f, {});
    closeButton.setName("CloseButton");
    closeButton.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible(closeButton);
    setSize(width, height);
}

PopupCard::~PopupCard() = default;

void PopupCard::resized()
{
    closeButton.setBounds(getWidth() - 34, 10, 24, 24);
}

void PopupCard::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    if (background.isValid())
    {
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(background, area);
    }
    else
    {
        g.setColour(VAROStyle::PopupStyle::background);
        g.fillRoundedRectangle(area, 8.0f);
        {
            // The header is the whole rounded card clipped to its top 44 pixels, which keeps the
            // upper corners round and the lower edge straight. The clip ends with this scope, so
            // the border is drawn in full.
            juce::Graphics::ScopedSaveState saved(g);
            g.reduceClipRegion(getLocalBounds().withHeight(44));
            g.setColour(VAROStyle::PopupStyle::headerBackground);
            g.fillRoundedRectangle(area, 8.0f);
        }
        g.setColour(VAROStyle::PopupStyle::divider);
        g.fillRect(0, 44, getWidth(), 1);
        g.setColour(VAROStyle::PopupStyle::border);
        g.drawRoundedRectangle(area.reduced(0.5f), 8.0f, 1.5f);
    }
    if (title.isNotEmpty())
    {
        g.setColour(juce::Colours::white);
        g.setFont(VARO::PanelArt::font(18.0f, "Medium"));
        // On a 400-wide card the title ends at x = 328, clear of the close button at 366.
        g.drawText(title, 24, 0, getWidth() - 96, 44, juce::Justification::centredLeft, true);
    }
}
