#include "UI/PluginEditor.h"

PluginEditor::PluginEditor(juce::AudioProcessor& processor)
    : juce::AudioProcessorEditor(processor)
{
    lookAndFeel.addEmbeddedTypefaces();
    setLookAndFeel(&lookAndFeel);

    setResizable(true, true);
    setResizeLimits(designWidth / 2, designHeight / 2, designWidth * 2, designHeight * 2);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio(static_cast<double>(designWidth) / designHeight);
    setSize(designWidth, designHeight);
}

PluginEditor::~PluginEditor()
{
    setLookAndFeel(nullptr);
}

void PluginEditor::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff1d1f24), bounds.getTopLeft(),
                                           juce::Colour(0xff0e0f12), bounds.getBottomRight(), false));
    g.fillAll();

    g.setColour(juce::Colour(0xffe8e3d8));
    g.setFont(lookAndFeel.makeFont(bounds.getHeight() * 0.06f, juce::Font::bold));
    g.drawText("VARO Studio", getLocalBounds(), juce::Justification::centred);
}
