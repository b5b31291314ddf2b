/*
 * Chains the label constructors so that the base sets a left justification first and the more
 * specific one replaces it.
 */
#include "TD_core/VellisLabels.h"

// juce::Label is the first base, so the component exists before the positioner is given a
// reference to it.
FloatPrecisionLabel::FloatPrecisionLabel(const juce::String& componentName, const juce::String& text)
    : juce::Label(componentName, text)
    , FloatPrecisionPositioner(static_cast<juce::Component&>(*this))
{
    setJustificationType(juce::Justification::left);
}

// Only the component name is lowered: "Gain" is named "gain_label" while the text stays "Gain".
VellisLabel::VellisLabel(const juce::String& text, juce::Justification justification)
    : VellisLabel(text.toLowerCase() + "_label", text, justification)
{
}

VellisLabel::VellisLabel(const juce::String& componentName, const juce::String& text,
                         juce::Justification justification)
    : FloatPrecisionLabel(componentName, text)
{
    setJustificationType(justification);
}

VellisCentredLabel::VellisCentredLabel(const juce::String& text)
    : VellisLabel(text, juce::Justification::centred)
{
}

VellisCentredLabel::VellisCentredLabel(const juce::String& componentName, const juce::String& text)
    : VellisLabel(componentName, text, juce::Justification::centred)
{
}
