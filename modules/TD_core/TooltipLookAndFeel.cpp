/*
 * Paints a label as background, then wrapped text, then outline, and leaves the text out while the
 * label is being edited.
 */
#include "TD_core/TooltipLookAndFeel.h"

void TooltipLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    g.fillAll(label.findColour(juce::Label::backgroundColourId));

    if (!label.isBeingEdited())
    {
        const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
        juce::AttributedString text;
        text.setJustification(label.getJustificationType());
        text.setWordWrap(juce::AttributedString::byWord);
        const auto colour = label.findColour(juce::Label::textColourId);
        // textHeight overrides the height that font carries; on a disabled label a text colour
        // with alpha 0.8 is drawn at 0.4.
        text.append(label.getText(), font.withHeight(textHeight), colour.withMultipliedAlpha(alpha));

        juce::TextLayout layout;
        const auto area = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds()).toFloat();
        // Lines wrap at the width left inside the label's border; the height does not limit the
        // layout.
        layout.createLayout(text, area.getWidth());
        layout.draw(g, area);

        g.setColour(label.findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour(label.findColour(juce::Label::outlineColourId));
    }

    g.drawRect(label.getLocalBounds());
}
