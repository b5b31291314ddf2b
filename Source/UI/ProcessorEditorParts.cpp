// The editor half of the processor: its editor, look-and-feel and main view are built here, beside
// the views, so that the plug-in layer names them but never includes them.

#include "Plugin/PluginProcessor.h"
#include "UI/Common/DefaultLookAndFeel.h"
#include "UI/MainComponent.h"
#include "UI/PluginEditor.h"

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    return new PluginEditor(*this);
}

VAROStyle::DefaultLookAndFeel& PluginProcessor::getLookAndFeel()
{
    jassert(InstanceBoundary::isMessageThread());
    if (lookAndFeel == nullptr)
    {
        lookAndFeel.reset(new VAROStyle::DefaultLookAndFeel());
        lookAndFeel->addEmbeddedTypefaces();
    }
    return *lookAndFeel;
}

MainComponent& PluginProcessor::getMainComponent()
{
    jassert(InstanceBoundary::isMessageThread());
    if (mainComponent == nullptr)
    {
        auto& look = getLookAndFeel();
        mainComponent.reset(new MainComponent(*applicationState, *this));
        // Components take the look from their owner: the main view sets it once for all panels.
        mainComponent->setLookAndFeel(&look);
    }
    return *mainComponent;
}

void PluginProcessor::EditorPartsDeleter::operator()(
    VAROStyle::DefaultLookAndFeel* lookAndFeel) const noexcept
{
    delete lookAndFeel;
}

void PluginProcessor::EditorPartsDeleter::operator()(MainComponent* mainComponent) const noexcept
{
    delete mainComponent;
}
