#pragma once

#include "TD_core/TDSharedResources.h"

// The look of the editor base's tooltip line: word-wrapped text in the owner's font and height, at
// half alpha when the label is disabled, inside a one-pixel outline.
class TooltipLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TooltipLookAndFeel() = default;

    void drawLabel(juce::Graphics& g, juce::Label& label) override;

    juce::Font font;
    juce::SharedResourcePointer<TDFonts> tdFonts;
    float textHeight = 12.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TooltipLookAndFeel)
};
