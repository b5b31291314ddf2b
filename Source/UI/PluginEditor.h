#pragma once

#include "UI/Common/DefaultLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The editor window of one plug-in instance, shown at the design size of 1260 by 828.
class PluginEditor : public juce::AudioProcessorEditor
{
public:
    explicit PluginEditor(juce::AudioProcessor& processor);
    ~PluginEditor() override;

    void paint(juce::Graphics& g) override;

    static constexpr int designWidth = 1260;
    static constexpr int designHeight = 828;

private:
    // The editor's own look-and-feel, set on the editor so every component inside takes it from its
    // owner, whichever instance owns the process-wide default.
    VAROStyle::DefaultLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginEditor)
};
