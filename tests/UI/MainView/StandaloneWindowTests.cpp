#include "Support/TestSupport.h"
#include "TD_core/TDAudioDeviceSelector.h"
#include "UI/PluginEditor.h"

// The standalone window's header needs the audio utilities first.
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

namespace StandaloneWindowTestsFile
{
namespace
{
juce::TextButton* findOptionsButton(juce::Component& window, bool visible)
{
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child);
            button != nullptr && button->getButtonText() == "Options" && button->isVisible() == visible)
            return button;
    return nullptr;
}

// In the standalone application the window's options button opens the maker's settings window, whose
// input/output page holds the device panel for the application's own device manager.
TEST(StandaloneWindow, ItsOptionsOpenTheAudioSettingsWindow)
{
    const auto previousType = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    {
        juce::StandaloneFilterWindow window("VARO Studio", juce::Colours::black, nullptr, false);
        window.setVisible(true);
        auto* editor = dynamic_cast<PluginEditor*>(window.getPluginHolder()->processor->getActiveEditor());
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->isStandalone());

        // The editor's timer takes the options button over and builds the device page.
        ASSERT_TRUE(
            VARO::Test::runMessageLoopUntil([&] { return findOptionsButton(window, false) != nullptr; }));
        auto* ours = findOptionsButton(window, true);
        ASSERT_NE(ours, nullptr);
        EXPECT_EQ(ours->getBounds(), findOptionsButton(window, false)->getBounds());
        auto* selector = editor->getTabbedSettingsWindow().tabbed.inOut.getDeviceSelector();
        ASSERT_NE(selector, nullptr);
        EXPECT_EQ(&selector->deviceManager, &window.getPluginHolder()->deviceManager);

        editor->openStandaloneSettingsWindow();
        EXPECT_TRUE(editor->getTabbedSettingsWindow().isVisible());
        EXPECT_EQ(editor->getPopupFlags() & TarnelEditorBase::tabbedSettingsOpen,
                  TarnelEditorBase::tabbedSettingsOpen);
        EXPECT_TRUE(editor->getVeil().isVisible());
        EXPECT_TRUE(editor->getLocalBounds().contains(editor->getTabbedSettingsWindow().getBounds()));
    }
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = previousType;
}
} // namespace
} // namespace StandaloneWindowTestsFile
