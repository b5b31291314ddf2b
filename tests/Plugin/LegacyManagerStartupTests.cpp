#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"

#include "Support/HostBlob.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace LegacyManagerStartupTestsFile
{
namespace
{
juce::XmlElement* parameterElementOf(juce::XmlElement& blob)
{
    auto* parameters = blob.getChildByName("Parameters");
    return parameters != nullptr ? parameters->getChildByName("PARAMETERS") : nullptr;
}

// What the older state-and-preset manager, built in every instance, leaves in the host's blob: the
// parameter tree's "isPresetBeingLoaded" mark, false, ahead of the parameter marks; undoable edits it
// hears change nothing a blob holds; a blob with the mark restores as it was saved.
TEST(LegacyManagerStartup, TheParameterTreeMarkReachesTheHostBlobAndComesBack)
{
    PluginProcessor processor;
    const auto blob = VARO::Test::blobOf(processor);
    const auto xml = juce::parseXML(blob);
    ASSERT_NE(xml, nullptr);
    auto* parameters = parameterElementOf(*xml);
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(parameters->getStringAttribute("isPresetBeingLoaded"), "0");
    ASSERT_NE(parameters->getFirstChildElement(), nullptr);
    EXPECT_TRUE(parameters->getFirstChildElement()->hasTagName("Metadata"));

    // An undoable edit reaches every listener of the undo manager, the older manager among them.
    auto& state = processor.getApplicationState();
    auto& undoManager = state.getUndoManager();
    undoManager.beginNewTransaction("Edit");
    state.getParameterState().state.setProperty("scratch", 1, &undoManager);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    undoManager.undo();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(VARO::Test::blobOf(processor), blob);

    PluginProcessor restored;
    VARO::Test::restore(restored, blob);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    const auto restoredXml = juce::parseXML(VARO::Test::blobOf(restored));
    ASSERT_NE(restoredXml, nullptr);
    ASSERT_NE(parameterElementOf(*restoredXml), nullptr);
    EXPECT_EQ(parameterElementOf(*restoredXml)->getStringAttribute("isPresetBeingLoaded"), "0");
    EXPECT_FALSE(static_cast<bool>(
        restored.getApplicationState().getParameterState().state[PluginProcessor::isPresetBeingLoadedId]));
}
} // namespace
} // namespace LegacyManagerStartupTestsFile
