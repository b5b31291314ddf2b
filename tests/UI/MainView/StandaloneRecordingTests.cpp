/*
 * Drives the standalone application window with a fake audio device in place of hardware, covering
 * the audio settings, a take from start to save or discard, a refused take and a shutdown in
 * mid-take. The fixture builds a fresh window for each test; a test then pushes audio blocks
 * through the device by hand, operates the UI and reads the resulting WAV files back from disk.
 * Button clicks and many value changes take effect through the message loop, so the tests pump it
 * until a condition holds before they check further. The recordings directory and the global JUCE
 * wrapper type outlive a test, so the fixture clears one and restores the other.
 */
#include "Common/Directories.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/FakeAudioDevice.h"
#include "Support/TestSupport.h"
#include "UI/Dialogs/ErrorDialog.h"
#include "UI/Footer/Footer.h"
#include "UI/MainComponent.h"
#include "UI/PluginEditor.h"
#include "UI/Settings/AudioSettingsSection.h"
#include "UI/Settings/RecordingTakeFlow.h"
#include "UI/Settings/SettingsPopup.h"
#include "UI/Setup/SetupWizard.h"
#include "td_base/OrphanedThreads.h"

// The standalone window's header needs the audio utilities first.
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <cmath>

namespace StandaloneRecordingTestsFile
{
namespace
{
using VARO::Test::FakeAudioDeviceType;

// Loads a whole WAV file as float samples. A file that can't be parsed gives an empty buffer,
// which the callers notice as a wrong sample count.
juce::AudioBuffer<float> readWav(const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The stream's ownership passes to createReaderFor; the true makes it delete the stream when
    // no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio(static_cast<int>(reader->numChannels),
                                   static_cast<int>(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// Test signal computed purely from channel and frame, so a run is repeatable. The amplitudes sum
// to at most 0.6, which keeps it clear of clipping. The channel number shifts the phase: at frame
// 0, channel 0 gives 0 and channel 1 about 0.42, so swapped channels would show. The modulo term
// repeats only every 7919 * 13 = 102947 frames, which makes a shifted or repeated block unlikely
// to match.
float input(int channel, juce::int64 frame)
{
    return 0.5f * std::sin(0.011f * static_cast<float>(frame) + static_cast<float>(channel)) +
           0.1f * std::sin(0.0007f * static_cast<float>(frame % 7919) * static_cast<float>(frame % 13));
}

// The standalone application's own window, its device manager on a fake interface.
struct StandaloneRecordingFixture : public ::testing::Test
{
    StandaloneRecordingFixture()
    {
        // Takes left by an earlier test would upset the file counts checked below, so the
        // directory goes before the window exists.
        Directories::getRecordingsDir().deleteRecursively();
        window = std::make_unique<juce::StandaloneFilterWindow>("VARO Studio", juce::Colours::black, nullptr,
                                                                false);
        window->setVisible(true);
        // The holder, processor and view are borrowed pointers into what the window owns; they
        // dangle as soon as the window is reset.
        holder = window->getPluginHolder();
        processor = dynamic_cast<PluginProcessor*>(holder->processor.get());
        view = &processor->getMainComponent();
        // A fresh profile: the first-run wizard is up; it is skipped here.
        if (auto* wizard = view->getSetupWizard(); wizard != nullptr && wizard->onClose)
            wizard->onClose();
        auto& manager = holder->deviceManager;
        // The type has to be registered first, since the next call selects it by name.
        manager.addAudioDeviceType(std::make_unique<FakeAudioDeviceType>());
        manager.setCurrentAudioDeviceType("Fake", true);
        // A muted input would make startRecording refuse, so the tests begin unmuted.
        holder->getMuteInputValue().setValue(false);
        // Bypassed, the output is the delayed input: a signal to compare sample for sample.
        processor->getApplicationState()
            .getParameterState()
            .getParameter(ParamIds::enabled.getParamID())
            ->setValueNotifyingHost(0.0f);
    }

    ~StandaloneRecordingFixture() override
    {
        // The window goes while the standalone wrapper type is still set, and only then is the old
        // type put back. If a test has already reset the window, this does nothing.
        window.reset();
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = previousType;
    }

    VARO::Test::FakeAudioDevice* device() { return VARO::Test::currentFakeDevice(holder->deviceManager); }

    // Member initialisers run before the constructor body, so this captures the value from before
    // the window changes it.
    const juce::AudioProcessor::WrapperType previousType =
        juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    juce::StandalonePluginHolder* holder = nullptr;
    PluginProcessor* processor = nullptr;
    MainComponent* view = nullptr;
};

TEST_F(StandaloneRecordingFixture, TheSettingsPopupShowsTheAudioSectionOfTheApplicationsDevices)
{
    ASSERT_NE(device(), nullptr);
    auto runtime = processor->getApplicationState().getRuntime();
    // The property change opens the popup synchronously, which is why it can be fetched on the
    // next line without pumping messages.
    runtime.setProperty(ApplicationState::ShowSettingsPopupId, true, nullptr);
    auto* popup = view->getSettingsPopup();
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(popup->getMuteButton(), nullptr);
    auto* section = popup->getAudioSection();
    ASSERT_NE(section, nullptr);
    // The section may instead start below the visible part of the scrolled content, which is also
    // accepted.
    EXPECT_TRUE(section->isShowing() ||
                popup->getContentViewport().getViewArea().getBottom() < section->getBounds().getY());
    EXPECT_EQ(section->getTypeRow().combo.getText(), "Fake");
    EXPECT_EQ(section->getInputToggles().size(), 2);
    EXPECT_EQ(popup->getMuteButton()->getButtonText(), "Mute Input");

    // Muting in the popup mutes the application's input, shows the footer's pill and empties the
    // tooltip line; changes made outside the popup show in it.
    popup->getMuteButton()->triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return static_cast<bool>(holder->getMuteInputValue().getValue()); }));
    EXPECT_EQ(popup->getMuteButton()->getButtonText(), "Unmute Input");
    EXPECT_TRUE(view->getFooter().getInputMuteIndicator().isVisible());
    EXPECT_TRUE(runtime.getProperty(ApplicationState::TooltipId).toString().isEmpty());
    holder->getMuteInputValue().setValue(false);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return !view->getFooter().getInputMuteIndicator().isVisible(); }));
    EXPECT_EQ(popup->getMuteButton()->getButtonText(), "Mute Input");

    auto setup = holder->deviceManager.getAudioDeviceSetup();
    setup.bufferSize = 512;
    // setAudioDeviceSetup returns an error text, so empty means success. The combo box follows
    // later, through the device manager's change message.
    ASSERT_TRUE(holder->deviceManager.setAudioDeviceSetup(setup, true).isEmpty());
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return section->getBufferSizeRow().combo.getText() == "512 samples"; }));
    runtime.setProperty(ApplicationState::ShowSettingsPopupId, false, nullptr);
}

TEST_F(StandaloneRecordingFixture, ATakeIsTheProcessedOutputAndTheDialogSavesOrDiscardsIt)
{
    auto* fake = device();
    ASSERT_NE(fake, nullptr);
    auto& footer = view->getFooter();
    ASSERT_TRUE(footer.getRecordButton().isVisible());
    ASSERT_NE(view->getRecordingTakeFlow(), nullptr);
    const int blockSize = fake->getCurrentBufferSizeSamples();

    // Running 20 blocks first puts the take's start in mid-stream. The value of before then marks
    // where the take must begin in the device's accumulated output.
    ASSERT_TRUE(fake->runBlocks(20, input));
    const int before = fake->getOutput().getNumSamples();

    // R starts a take; the button blinks while it runs.
    auto* editor = dynamic_cast<PluginEditor*>(processor->getActiveEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->keyPressed(juce::KeyPress('r')));
    ASSERT_TRUE(footer.isRecording());
    const auto lookAtStart = footer.getRecordButton().getToggleState();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return footer.getRecordButton().getToggleState() != lookAtStart; }));

    ASSERT_TRUE(fake->runBlocks(120, input));
    const int after = fake->getOutput().getNumSamples();
    EXPECT_TRUE(editor->keyPressed(juce::KeyPress('r')));
    EXPECT_FALSE(footer.isRecording());

    // The save-recording dialog stands in the overlay once the take has been written.
    auto* flow = view->getRecordingTakeFlow();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return flow->getDialog() != nullptr; }));
    auto* dialog = flow->getDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isShowing());
    EXPECT_EQ(view->getOverlayStack().back(), dialog);
    // Copied now, because saving moves the file away and the old path is checked afterwards.
    const auto take = flow->getTake();

    const auto recorded = readWav(take);
    // These two checks must stop the test on failure, since the loops below index both buffers by
    // the recorded size.
    ASSERT_EQ(recorded.getNumSamples(), after - before);
    ASSERT_EQ(recorded.getNumChannels(), fake->getOutput().getNumChannels());
    float largest = 0.0f;
    for (int channel = 0; channel < recorded.getNumChannels(); ++channel)
        for (int i = 0; i < recorded.getNumSamples(); ++i)
        {
            const auto expected = fake->getOutput().getSample(channel, before + i);
            largest = std::max(largest, std::abs(expected));
            // The tolerance is one step of 16-bit audio, about 0.00003, to allow for rounding in
            // the file.
            ASSERT_NEAR(recorded.getSample(channel, i), expected, 1.0f / 32767.0f) << channel << " " << i;
        }
    // Two silent buffers would match as well, so this proves that a signal came through.
    EXPECT_GT(largest, 0.1f);
    // With blocks of 512 samples, for example, the take would be 120 * 512 = 61440 frames long.
    EXPECT_EQ(blockSize * 120, after - before);

    dialog->getNameEditor().setText("First riff", true);
    dialog->getSaveButton().triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return flow->getDialog() == nullptr; }));
    EXPECT_TRUE(Directories::getRecordingsDir().getChildFile("First riff.wav").existsAsFile());
    EXPECT_FALSE(take.exists());
    EXPECT_FALSE(view->getOverlay().isVisible());

    // A second take, discarded.
    footer.getRecordButton().triggerClick();
    // Unlike the direct key presses above, triggerClick is asynchronous, so recording starts only
    // once the loop has run.
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return footer.isRecording(); }));
    ASSERT_TRUE(fake->runBlocks(10, input));
    footer.getRecordButton().triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return flow->getDialog() != nullptr; }));
    const auto second = flow->getTake();
    EXPECT_TRUE(second.existsAsFile());
    flow->getDialog()->getDiscardButton().triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return flow->getDialog() == nullptr; }));
    EXPECT_FALSE(second.exists());
    // The one file left is the saved first take.
    EXPECT_EQ(Directories::getRecordingsDir().getNumberOfChildFiles(juce::File::findFiles), 1);
}

TEST_F(StandaloneRecordingFixture, RecordingAMutedInputIsRefusedWithItsReason)
{
    // No message loop runs in this test, so startRecording must see the new value at once and have
    // the error dialog up when it returns.
    holder->getMuteInputValue().setValue(true);
    view->getFooter().startRecording();
    EXPECT_FALSE(view->getFooter().isRecording());
    auto* error = view->getErrorDialog();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getMessage(), "Input is muted, so there is nothing to record. Unmute the input first.");
}

TEST_F(StandaloneRecordingFixture, ClosingTheApplicationMidTakeLeavesAReadableTake)
{
    auto* fake = device();
    ASSERT_NE(fake, nullptr);
    auto& footer = view->getFooter();
    footer.startRecording();
    ASSERT_TRUE(footer.isRecording());
    ASSERT_TRUE(fake->runBlocks(30, input));
    // Computed before the window goes, because the device belongs to its device manager and fake
    // can't be used afterwards.
    const auto frames = 30 * fake->getCurrentBufferSizeSamples();
    window.reset();
    // The take's writer finishes on its own once the application has gone (before the program ends).
    ASSERT_TRUE(VARO::Test::waitUntil([] { return td::OrphanedThreads::count() == 0; }));

    const auto takes = Directories::getRecordingsDir().findChildFiles(juce::File::findFiles, false, "*.wav");
    ASSERT_EQ(takes.size(), 1);
    // The full length must be there: 30 blocks of 512 samples, say, give 15360 frames, so audio
    // still queued at shutdown has to reach the file.
    EXPECT_EQ(readWav(takes[0]).getNumSamples(), frames);
}
} // namespace
} // namespace StandaloneRecordingTestsFile
