/*
 * Plays a sine through the processor on a second thread while the test's own thread runs the
 * message loop and picks four presets through the header's menu. The audio thread sums the probe's
 * counts for each block, and two atomics tell the test when playback has begun and whether an
 * impulse was heard. The counts are checked only after that thread has been joined.
 */
#include "Plugin/PluginProcessor.h"
#include "Realtime/RealtimeProbe.h"
#include "State/ApplicationState.h"
#include "Support/TestSupport.h"
#include "UI/MainComponent.h"
#include "UI/PluginEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>

namespace HeaderRealtimeTestsFile
{
namespace
{
using VARO::Test::RealtimeCounts;
using VARO::Test::RealtimeProbe;

// The editor open on a real window, audio running on a thread of the test: the header's preset menu
// opens and loads factory presets (each with other IRs) one after another. Nothing of it reaches the
// audio thread as an allocation, a lock or a posted message.
TEST(HeaderRealtime, LoadingFactoryPresetsFromTheOpenMenuWhilePlayingStaysRealtimeSafe)
{
    PluginProcessor processor;
    // createEditor hands over a raw pointer that the caller owns. The processor is declared first
    // so that it outlives the editor on every way out of the test.
    std::unique_ptr<PluginEditor> editor(static_cast<PluginEditor*>(processor.createEditor()));
    editor->setSize(PluginEditor::designWidth, PluginEditor::designHeight);
    editor->addToDesktop(0);
    editor->setVisible(true);
    editor->toFront(true);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return editor->isShowing(); }));
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    auto& presetMenu = editor->getMainView().getHeader().getPresetMenu();

    constexpr int blockSize = 256;
    processor.prepareToPlay(48000.0, blockSize);

    // Not atomic: the audio thread alone writes it, and the test reads it after the join.
    RealtimeCounts processing;
    std::atomic<bool> installed{false}, started{false}, stop{false};
    std::thread audioThread(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;
            // Keeps the sine continuous across blocks: block 1 starts at sample 256, phase 7.68,
            // where block 0 left off.
            int block = 0;
            // The start-up preset's IR is installed first: an impulse a block is heard.
            installed = VARO::Test::playImpulsesUntilHeard(processor, buffer, midi);
            started = true;
            while (!stop)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample(c, i,
                                         0.5f * std::sin(0.03f * static_cast<float>(block * blockSize + i)));
                // Created after the input is filled and read before the sleep, so that the test's
                // own work stays out of the counts.
                RealtimeProbe probe;
                processor.processBlock(buffer, midi);
                const auto counts = probe.counts();
                processing += counts;
                ++block;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

    // started is set even if nothing was heard, so this wait ends and installed already holds its
    // final value. From here to the join the checks are EXPECT: an ASSERT would return with the
    // thread still joinable, which terminates the program.
    EXPECT_TRUE(VARO::Test::runMessageLoopUntil([&] { return started.load(); }));
    EXPECT_TRUE(installed.load()) << "the start-up preset was never heard";
    const auto currentName = [&processor]
    {
        const auto current = processor.getPresetManager()->getCurrentPreset();
        return current ? current->get().name : juce::String();
    };
    juce::StringArray loaded;
    for (const auto& [menuId, name] : {std::pair<int, const char*>{7, "Clean Guitar 1"},
                                       {12, "Lead Guitar 1"},
                                       {11, "Electric Bass"},
                                       {16, "Solo Guitar"}})
    {
        presetMenu.showMenu();
        EXPECT_TRUE(VARO::Test::runMessageLoopUntil([&] { return presetMenu.isMenuOpen(); }));
        // The menu is closed without a choice; the id is then passed straight to the result
        // handler, so no mouse click is needed.
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !presetMenu.isMenuOpen(); }));
        presetMenu.handleMenuResult(menuId);
        EXPECT_TRUE(VARO::Test::runMessageLoopUntil([&] { return currentName() == name; }));
        EXPECT_TRUE(VARO::Test::deliverPostedMessages());
        loaded.add(currentName());
    }
    stop = true;
    audioThread.join();
    editor.reset();

    EXPECT_EQ(loaded, juce::StringArray({"Clean Guitar 1", "Lead Guitar 1", "Electric Bass", "Solo Guitar"}));
    EXPECT_EQ(processing.allocations, 0);
    EXPECT_EQ(processing.deallocations, 0);
    EXPECT_EQ(processing.locks, 0) << "a lock was taken or a message posted on the audio thread";
    EXPECT_TRUE(VARO::Test::isRealtimeSafe(processing));
}
} // namespace
} // namespace HeaderRealtimeTestsFile
