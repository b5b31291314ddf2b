#pragma once

#include "TD_core/FloatPrecisionPositioner.h"

// The maker's labels. They draw nothing of their own: fonts and colours come from their owners or
// from the look-and-feel they inherit.

// A label that can be placed at fractional coordinates through setBoundsFloat.
class FloatPrecisionLabel : public juce::Label, public FloatPrecisionPositioner
{
public:
    // Left-justified, with that component name and text.
    FloatPrecisionLabel(const juce::String& componentName, const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FloatPrecisionLabel)
};

// The shell's standard label: named after its text in lower case followed by "_label".
class VellisLabel : public FloatPrecisionLabel
{
public:
    VellisLabel(const juce::String& text, juce::Justification justification);

protected:
    VellisLabel(const juce::String& componentName, const juce::String& text,
                juce::Justification justification);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VellisLabel)
};

// A standard label that is always centred.
class VellisCentredLabel : public VellisLabel
{
public:
    explicit VellisCentredLabel(const juce::String& text);
    // Keeps the component name as given.
    VellisCentredLabel(const juce::String& componentName, const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VellisCentredLabel)
};
