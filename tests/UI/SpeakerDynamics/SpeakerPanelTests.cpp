#include "Dsp/Calibration/LevelCalibrationProcessor.h"
#include "Dsp/SpeakerTestsSupport.h"
#include "Plugin/HostState.h"
#include "Plugin/PluginProcessor.h"
#include "Plugin/StageBindings.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/SyntheticMouse.h"
#include "Support/TestSupport.h"
#include "UI/MainComponent.h"
#include "UI/PluginEditor.h"
#include "UI/SpeakerDynamics/PanelStrips.h"
#include "UI/SpeakerDynamics/SpeakerDynamics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace SpeakerPanelTestsFile
{
using VARO::Test::runMessageLoopUntil;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
// The calibration's window: 8 s.
constexpr int blocksPerWindow = 750;
// 375 Hz: exactly four periods per block, so every block has the same RMS.
constexpr double fixtureHz = 375.0;

// A running instance: a single-sample IR in slot 1 passes the input on unchanged, the speaker stage
// is left out (what it does is tested elsewhere), and blocks are rendered as a host renders offline.
struct RunningInstance
{
    RunningInstance()
    {
        processor.setupWizardDismissed = true;
        processor.removeSpeakerStage();
        processor.setPlayConfigDetails(2, 2, rate, blockSize);
        processor.prepareToPlay(rate, blockSize);
        juce::AudioBuffer<float> ir(1, 1);
        ir.setSample(0, 0, 1.0f);
        const juce::String digest = "speaker panel unit impulse";
        auto cached = processor.irCache->put(digest, std::move(ir), rate);
        state.getSlot(0).setCurrentIR(cached, digest);
        state.getSlot(0).getInfo().setProperty(ImpulseState::FilepathHashId, digest, nullptr);
        state.getSlot(0).getEnabledParam()->setValueNotifyingHost(1.0f);
        processor.setNonRealtime(true);
    }

    // One block of the fixture: a sine of this amplitude on both channels.
    void play(float amplitude)
    {
        for (int n = 0; n < blockSize; ++n)
        {
            const auto s =
                amplitude * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * fixtureHz *
                                                        static_cast<double>(position + n) / rate));
            buffer.setSample(0, n, s);
            buffer.setSample(1, n, s);
        }
        position += blockSize;
        processor.processBlock(buffer, midi);
    }

    // Plays until the calibration has recorded at least this share of its window.
    void playUntilFill(float fill, float amplitude)
    {
        for (int b = 0;
             b < 2 * blocksPerWindow && calibration().isListening() && calibration().getFill() < fill; ++b)
            play(amplitude);
    }

    LevelCalibrationProcessor& calibration() { return *processor.getLevelCalibration(); }
    SpeakerDynamics& panel() { return processor.getMainComponent().getSpeakerPanel(); }
    CalibrateButton& button() { return panel().getCalibrateButton(); }
    juce::RangedAudioParameter& parameter(const juce::ParameterID& id)
    {
        return *state.getParameterState().getParameter(id.getParamID());
    }
    float amount()
    {
        return parameter(ParamIds::speakerDynamicsValue)
            .convertFrom0to1(parameter(ParamIds::speakerDynamicsValue).getValue());
    }

    // A synthetic click: the button's own (posted) click, as a press and release on it gives. What is
    // given runs in that same callback right after the button's own handler, before any other message
    // (a timer's) can move on what the click started.
    void click(const std::function<void()>& inTheSameCallback = {})
    {
        auto& target = button();
        const auto before = clicks;
        auto previous = target.onClick;
        target.onClick = [&, previous]
        {
            if (previous)
                previous();
            if (inTheSameCallback)
                inTheSameCallback();
            ++clicks;
        };
        target.triggerClick();
        runMessageLoopUntil([&] { return clicks > before; });
        target.onClick = previous;
    }

    // Ticks the panel (its 33 ms poll) on the message thread until the condition holds.
    bool tickUntil(const std::function<bool()>& condition)
    {
        return runMessageLoopUntil(
            [&]
            {
                panel().tick();
                return condition();
            });
    }

    PluginProcessor processor;
    ApplicationState& state = processor.getApplicationState();
    juce::AudioBuffer<float> buffer{2, blockSize};
    juce::MidiBuffer midi;
    juce::int64 position = 0;
    int clicks = 0;
};

using Face = CalibrateButton::Face;
using Led = CalibrateButton::Led;
} // namespace

// A whole run from the button: idle, listening (bar follows the recording, LED blinks, the tooltip
// line tells whether audio arrives), an early stop that runs the bar to full, one completion flash,
// and the amount the calibration measured, which the knob, the number and the stage's parameter take.
TEST(SpeakerPanelCalibration, ARunFromTheButtonEndsWithTheMeasuredAmount)
{
    RunningInstance instance;
    auto& button = instance.button();
    auto& panel = instance.panel();
    panel.tick();
    EXPECT_EQ(button.getFace(), Face::off);
    EXPECT_EQ(button.getLedState(), Led::red);
    EXPECT_FALSE(button.getToggleState());

    instance.click();
    ASSERT_EQ(instance.calibration().getPhase(), CalibrationPhase::Listening);
    panel.tick();
    EXPECT_EQ(button.getShownState(), 1);
    EXPECT_EQ(button.getFace(), Face::progress);
    EXPECT_TRUE(button.getToggleState());
    EXPECT_TRUE(button.isLedBlinking());
    EXPECT_EQ(instance.state.tooltipFallback().get(), "Calibrate: waiting for audio...");
    // The LED blinks: dark half a second after it turned red.
    EXPECT_TRUE(runMessageLoopUntil([&] { return button.getLedState() == Led::dark; }));

    constexpr float amplitude = 0.2f;
    instance.playUntilFill(0.3f, amplitude);
    panel.tick();
    EXPECT_FLOAT_EQ(button.getProgress(), instance.calibration().getFill());
    EXPECT_EQ(instance.state.tooltipFallback().get(), "Calibrate: listening...");

    // What the calibration should measure: the signal as it enters the speaker stage, whose level the
    // panel reads. The fixture is steady, so a sine of that level through a calibration of its own
    // gives the amount to expect.
    const auto stageInput = instance.processor.rmsLevel.load();
    ASSERT_GT(stageInput, 0.01f);
    VARO::Test::ParameterHost reference;
    LevelCalibrationProcessor expected(calibrationAmountSetterFor(reference.state));
    expected.stereo = true;
    expected.prepare({rate, static_cast<juce::uint32>(blockSize), 2});
    expected.startListening();
    juce::AudioBuffer<float> copy(2, blockSize);
    const auto peak = stageInput * std::sqrt(2.0f);
    for (int b = 0; b < blocksPerWindow && expected.isListening(); ++b)
    {
        for (int n = 0; n < blockSize; ++n)
        {
            const auto s = peak * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * fixtureHz *
                                                              static_cast<double>(b * blockSize + n) / rate));
            copy.setSample(0, n, s);
            copy.setSample(1, n, s);
        }
        juce::dsp::AudioBlock<float> block(copy);
        expected.process(juce::dsp::ProcessContextReplacing<float>(block));
    }
    expected.handlePendingWork();
    auto& referenceAmount = *reference.state.getParameter(ParamIds::speakerDynamicsValue.getParamID());
    const auto measured = referenceAmount.convertFrom0to1(referenceAmount.getValue());
    ASSERT_TRUE(expected.isCalibrationComplete());

    // Stopped at 30 %: the processor finishes, the bar runs to full, then the one flash. The panel polls
    // in the stop click's own callback: the processor's step from finishing to complete comes after a
    // fixed time, which a starved message loop may let pass before any later look.
    bool finishingAtOnce = false;
    instance.click(
        [&]
        {
            panel.tick();
            finishingAtOnce = button.isFinishing();
        });
    EXPECT_TRUE(finishingAtOnce);
    EXPECT_FALSE(instance.calibration().isListening());
    EXPECT_FALSE(button.getToggleState());
    ASSERT_TRUE(instance.tickUntil([&] { return button.getShownState() == 2 && !button.isFlashing(); }));
    EXPECT_FLOAT_EQ(button.getProgress(), 1.0f) << "the bar ran to full";
    ASSERT_TRUE(
        instance.tickUntil([&] { return instance.calibration().getPhase() == CalibrationPhase::Complete; }));
    instance.panel().tick();
    EXPECT_EQ(button.getNumFlashesStarted(), 1);
    EXPECT_EQ(button.getFace(), Face::completeOff);
    EXPECT_EQ(button.getLedState(), Led::green);
    EXPECT_TRUE(instance.state.tooltipFallback().get().isEmpty());

    // Amounts come in whole steps; the fixture's first blocks, rising through the slot, may tip one.
    EXPECT_NEAR(instance.amount(), measured, 1.0f);
    EXPECT_EQ(panel.getAmountKnob().getValue(), instance.amount());
    EXPECT_EQ(panel.getNumberDisplay().getCurrentFrame(), static_cast<int>(instance.amount()));
    EXPECT_TRUE(instance.calibration().isCalibrationComplete());
}

// What a stop click does depends on how much was recorded; the button always shows what the
// processor does. Under 1 %: back to idle, nothing written. Between 1 % and 20 %: ignored, the run goes
// on and the button stays on. Above 20 %: the run ends and its amount is written.
TEST(SpeakerPanelCalibration, AStopClickByHowMuchWasRecorded)
{
    struct Case
    {
        float fill;
        bool keepsListening;
        CalibrationPhase end;
        bool amountWritten;
    };
    for (const auto& c : {Case{0.0f, false, CalibrationPhase::Idle, false},
                          Case{0.1f, true, CalibrationPhase::Listening, false},
                          Case{0.25f, false, CalibrationPhase::Complete, true}})
    {
        SCOPED_TRACE(c.fill);
        RunningInstance instance;
        auto& amount = instance.parameter(ParamIds::speakerDynamicsValue);
        amount.setValueNotifyingHost(amount.convertTo0to1(42.0f));
        auto& button = instance.button();
        instance.click();
        instance.panel().tick();
        if (c.fill > 0.0f)
            instance.playUntilFill(c.fill, 0.5f);

        instance.click();
        EXPECT_EQ(instance.calibration().isListening(), c.keepsListening);
        EXPECT_EQ(button.getToggleState(), c.keepsListening) << "the button shows the processor's state";
        ASSERT_TRUE(instance.tickUntil(
            [&] { return instance.calibration().getPhase() == c.end && !button.isFinishing(); }));
        ASSERT_TRUE(instance.tickUntil([&] { return !button.isFlashing(); }));
        EXPECT_EQ(button.getToggleState(), c.keepsListening);
        EXPECT_EQ(button.isLedBlinking(), c.keepsListening);
        EXPECT_EQ(button.getShownState(), static_cast<int>(c.end));
        if (!c.keepsListening)
            EXPECT_EQ(button.getLedState(), c.end == CalibrationPhase::Complete ? Led::green : Led::red);
        EXPECT_EQ(instance.amount() != 42.0f, c.amountWritten);
    }
}

// An early stop close to full runs the bar to full before the processor's own step from finishing to
// complete: that is still one completion and one flash.
TEST(SpeakerPanelCalibration, TheCompletionFlashesOnce)
{
    RunningInstance instance;
    auto& button = instance.button();
    instance.click();
    instance.playUntilFill(0.95f, 0.3f);
    ASSERT_TRUE(instance.calibration().isListening());
    instance.click();
    ASSERT_TRUE(instance.tickUntil(
        [&] {
            return instance.calibration().getPhase() == CalibrationPhase::Complete &&
                   button.getShownState() == 2;
        }));
    ASSERT_TRUE(instance.tickUntil([&] { return !button.isFlashing() && !button.isFinishing(); }));
    EXPECT_EQ(button.getNumFlashesStarted(), 1);
    EXPECT_TRUE(VARO::Test::holdsFor(
        [&]
        {
            instance.panel().tick();
            return button.getNumFlashesStarted() == 1 && !button.isFinishing();
        },
        300));
}

// Alt-release resets: listening stops, the result is forgotten, the amount stays. Alt-press and
// Alt-drag do not toggle the button.
TEST(SpeakerPanelCalibration, AltReleaseResetsAndKeepsTheAmount)
{
    RunningInstance instance;
    auto& button = instance.button();
    instance.click();
    instance.playUntilFill(0.3f, 0.3f);
    const auto before = instance.amount();
    const auto alt =
        juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    button.mouseDown(VARO::Test::eventOn(button, {10.0f, 10.0f}, alt));
    button.mouseDrag(VARO::Test::eventOn(button, {12.0f, 10.0f}, alt));
    EXPECT_TRUE(button.getToggleState());
    button.mouseUp(VARO::Test::eventOn(button, {12.0f, 10.0f}, alt));

    EXPECT_FALSE(instance.calibration().isListening());
    EXPECT_EQ(instance.calibration().getPhase(), CalibrationPhase::Idle);
    EXPECT_FALSE(button.getToggleState());
    EXPECT_EQ(button.getLedState(), Led::red);
    EXPECT_EQ(instance.calibration().getFill(), 0.0f);
    // Audio after the reset records nothing, and nothing is recommended.
    for (int b = 0; b < 20; ++b)
        instance.play(0.3f);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    instance.calibration().handlePendingWork();
    EXPECT_EQ(instance.amount(), before);
    EXPECT_FALSE(instance.calibration().isCalibrationComplete());
}

// Closing the editor window while the calibration listens ends the run as if it had never started:
// nothing is written, the earlier result comes back, and the project saves that. A project saved
// while a run listens (as a host does before it closes an instance) carries the result from before.
TEST(SpeakerPanelCalibration, ClosingTheEditorMidRunLeavesTheStageAsItWas)
{
    RunningInstance instance;
    auto& calibration = instance.calibration();
    calibration.restoreCompletion(true);
    auto& amount = instance.parameter(ParamIds::speakerDynamicsValue);
    amount.setValueNotifyingHost(amount.convertTo0to1(42.0f));

    auto editor = std::unique_ptr<juce::AudioProcessorEditor>(instance.processor.createEditor());
    instance.panel().tick();
    EXPECT_EQ(instance.button().getLedState(), Led::green);
    instance.click();
    instance.playUntilFill(0.4f, 0.5f);
    ASSERT_TRUE(calibration.isListening());
    EXPECT_FALSE(calibration.isCalibrationComplete());
    EXPECT_TRUE(HostState::save(instance.processor).contains("<CalibrationState complete=\"1\"/>"));

    editor.reset();
    EXPECT_FALSE(calibration.isListening());
    EXPECT_EQ(calibration.getPhase(), CalibrationPhase::Complete);
    EXPECT_TRUE(calibration.isCalibrationComplete());
    EXPECT_EQ(calibration.getFill(), 0.0f);
    EXPECT_EQ(instance.button().getLedState(), Led::green);
    EXPECT_FALSE(instance.button().getToggleState());
    EXPECT_FALSE(instance.panel().isPolling());

    for (int b = 0; b < 20; ++b)
        instance.play(0.5f);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    calibration.handlePendingWork();
    EXPECT_EQ(instance.amount(), 42.0f);
    EXPECT_TRUE(HostState::save(instance.processor).contains("<CalibrationState complete=\"1\"/>"));
}

// A host saves a project and closes the instance while a run listens: the project reopens with the
// stage as it was before the run, its amount and its result.
TEST(SpeakerPanelCalibration, ClosingTheInstanceMidRunLeavesTheStageAsItWas)
{
    juce::MemoryBlock saved;
    {
        RunningInstance instance;
        instance.calibration().restoreCompletion(true);
        auto& amount = instance.parameter(ParamIds::speakerDynamicsValue);
        amount.setValueNotifyingHost(amount.convertTo0to1(42.0f));
        instance.click();
        instance.playUntilFill(0.4f, 0.5f);
        ASSERT_TRUE(instance.calibration().isListening());
        ASSERT_TRUE(runMessageLoopUntil(
            [&]
            {
                std::thread hostThread([&] { instance.processor.getStateInformation(saved); });
                hostThread.join();
                return saved.toString().contains("<CalibrationState complete=\"1\"/>");
            }));
    }

    PluginProcessor reopened;
    reopened.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    auto& calibration = *reopened.getLevelCalibration();
    ASSERT_TRUE(runMessageLoopUntil([&] { return calibration.isCalibrationComplete(); }));
    EXPECT_EQ(calibration.getPhase(), CalibrationPhase::Complete);
    EXPECT_FALSE(calibration.isListening());
    auto& amount = *reopened.getApplicationState().getParameterState().getParameter(
        ParamIds::speakerDynamicsValue.getParamID());
    EXPECT_EQ(amount.convertFrom0to1(amount.getValue()), 42.0f);
}

//==============================================================================
namespace
{
// A fresh instance's main view on the (virtual) screen, so that the panel polls on its own timer.
struct ShownPanel : public ::testing::Test
{
    ShownPanel()
    {
        processor.setupWizardDismissed = true;
        view = &processor.getMainComponent();
        view->addToDesktop(0);
        view->setVisible(true);
        runMessageLoopUntil([this] { return panel().isShowing(); });
    }

    ~ShownPanel() override
    {
        if (view->isOnDesktop())
            view->removeFromDesktop();
    }

    SpeakerDynamics& panel() { return view->getSpeakerPanel(); }
    juce::RangedAudioParameter& parameter(const juce::ParameterID& id)
    {
        return *processor.getApplicationState().getParameterState().getParameter(id.getParamID());
    }

    PluginProcessor processor;
    MainComponent* view = nullptr;
};
} // namespace

// The timer runs exactly while the panel shows.
TEST_F(ShownPanel, PollsOnlyWhileShowing)
{
    EXPECT_TRUE(panel().isPolling());
    view->setVisible(false);
    EXPECT_FALSE(panel().isPolling());
    view->setVisible(true);
    EXPECT_TRUE(panel().isPolling());
    // Leaving the screen tells no component: the next poll finds the panel hidden and stops.
    view->removeFromDesktop();
    EXPECT_TRUE(runMessageLoopUntil([this] { return !panel().isPolling(); }));
}

// Host automation on a thread of its own moves the knob, the number, the power button and the mode
// switch through the message thread.
TEST_F(ShownPanel, FollowsHostAutomationFromAHostThread)
{
    auto& amount = parameter(ParamIds::speakerDynamicsValue);
    auto& on = parameter(ParamIds::speakerDynamicsOn);
    auto& mode = parameter(ParamIds::speakerDynamicsMode);
    std::thread host(
        [&]
        {
            amount.setValueNotifyingHost(amount.convertTo0to1(37.0f));
            on.setValueNotifyingHost(0.0f);
            mode.setValueNotifyingHost(1.0f);
        });
    host.join();

    EXPECT_TRUE(runMessageLoopUntil(
        [&]
        {
            return panel().getAmountKnob().getValue() == 37.0 &&
                   panel().getNumberDisplay().getCurrentFrame() == 37 &&
                   !panel().getPowerButton().getToggleState() && panel().getModeSwitch().getToggleState() &&
                   panel().getIntenseLabel().getToggleState() && !panel().getNormalLabel().getToggleState() &&
                   panel().getCabOffOverlay().isVisible();
        }));
}

// A sine played on an audio thread of its own reaches the meter: its block RMS times the drive gain
// of the amount and mode, on the -60 to +3 dB scale. Silence then lets it fall back to empty.
TEST_F(ShownPanel, TheMeterFollowsASineOnTheAudioThread)
{
    processor.removeSpeakerStage();
    processor.setPlayConfigDetails(2, 2, rate, blockSize);
    processor.prepareToPlay(rate, blockSize);
    auto& state = processor.getApplicationState();
    juce::AudioBuffer<float> ir(1, 1);
    ir.setSample(0, 0, 1.0f);
    auto cached = processor.irCache->put("meter unit impulse", std::move(ir), rate);
    state.getSlot(0).setCurrentIR(cached, "meter unit impulse");
    state.getSlot(0).getInfo().setProperty(ImpulseState::FilepathHashId, "meter unit impulse", nullptr);
    state.getSlot(0).getEnabledParam()->setValueNotifyingHost(1.0f);
    processor.setNonRealtime(true);
    auto& amount = parameter(ParamIds::speakerDynamicsValue);
    amount.setValueNotifyingHost(amount.convertTo0to1(120.0f));

    constexpr float amplitude = 0.5f;
    const auto gain = SpeakerDynamics::driveGainFor(120.0f, false);
    // The level entering the stage, as the audio thread publishes it, times the drive.
    const auto expectedFrame = [&]
    {
        return static_cast<int>(150.0f * VaroMeter::targetFor(processor.rmsLevel.load() * gain));
    };

    std::atomic<bool> playing{true};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;
            juce::int64 position = 0;
            while (playing.load())
            {
                for (int n = 0; n < blockSize; ++n)
                {
                    const auto s = amplitude * static_cast<float>(
                                                   std::sin(juce::MathConstants<double>::twoPi * fixtureHz *
                                                            static_cast<double>(position + n) / rate));
                    buffer.setSample(0, n, s);
                    buffer.setSample(1, n, s);
                }
                position += blockSize;
                processor.processBlock(buffer, midi);
            }
        });
    const auto reached = runMessageLoopUntil(
        [&]
        {
            const auto frame = panel().getMeter().getCurrentFrame();
            return panel().getAmountKnob().getValue() == 120.0 && processor.rmsLevel.load() > 0.05f &&
                   std::abs(frame - expectedFrame()) <= 1;
        });
    playing = false;
    audio.join();
    EXPECT_TRUE(reached) << "meter frame " << panel().getMeter().getCurrentFrame() << ", expected "
                         << expectedFrame();
    EXPECT_GT(expectedFrame(), 60);

    // Silence lets it fall a third of a decibel per poll, not at once. These polls are the timer's
    // own callback, run here with no message dispatched between a look and the next: each look is
    // exactly one poll after the one before, however many the panel's timer ran until now.
    processor.rmsLevel.store(0.0f);
    auto& meter = panel().getMeter();
    constexpr float thirdOfADecibel = 1.0f / 3.0f / VaroMeter::rangeDb;
    for (int poll = 1; poll <= 3; ++poll)
    {
        const auto before = meter.getSmoothedLevel();
        panel().tick();
        EXPECT_NEAR(meter.getSmoothedLevel(), before - thirdOfADecibel, 1.0e-6f) << "poll " << poll;
    }
    // The panel's timer takes it the rest of the way down, to the scale's dark first frame.
    EXPECT_TRUE(runMessageLoopUntil([&] { return meter.getSmoothedLevel() == 0.0f; }));
    EXPECT_EQ(meter.getCurrentFrame(), 0);
}

// Switching the stage off dims and disables the controls, veils the loudspeaker and rests its cone;
// the meter keeps following the level.
TEST_F(ShownPanel, SwitchedOffTheStageIsDimmedAndAtRest)
{
    auto& p = panel();
    processor.speakerLfoValue.store(1.0f);
    processor.ballisticPeakLevel.store(0.5f);
    processor.rmsLevel.store(0.25f);
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return p.getSpeakerAnimation().getCurrentFrame() > SpeakerAnimation::restFrame; }));

    p.getPowerButton().triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return p.getCabOffOverlay().isVisible(); }));
    EXPECT_FALSE(parameter(ParamIds::speakerDynamicsOn).getValue() >= 0.5f);
    for (auto* dimmed :
         {static_cast<juce::Component*>(&p.getAmountKnob()),
          static_cast<juce::Component*>(&p.getNumberDisplay()), static_cast<juce::Component*>(&p.getMeter()),
          static_cast<juce::Component*>(&p.getModeSwitch()),
          static_cast<juce::Component*>(&p.getNormalLabel()),
          static_cast<juce::Component*>(&p.getIntenseLabel())})
        EXPECT_FLOAT_EQ(dimmed->getAlpha(), SpeakerDynamics::dimmedAlpha) << dimmed->getName();
    for (auto* disabled : {static_cast<juce::Component*>(&p.getAmountKnob()),
                           static_cast<juce::Component*>(&p.getCalibrateButton()),
                           static_cast<juce::Component*>(&p.getModeSwitch()),
                           static_cast<juce::Component*>(&p.getNormalLabel()),
                           static_cast<juce::Component*>(&p.getIntenseLabel())})
        EXPECT_FALSE(disabled->isEnabled()) << disabled->getName();
    EXPECT_TRUE(p.getPowerButton().isEnabled());
    EXPECT_EQ(p.getSpeakerAnimation().getCurrentFrame(), SpeakerAnimation::restFrame);
    EXPECT_TRUE(p.getLed(CalibrateButton::Led::dark).isVisible());
    EXPECT_FALSE(p.getLed(CalibrateButton::Led::red).isVisible());
    EXPECT_GT(p.getMeter().getCurrentFrame(), 0);

    p.getPowerButton().triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return !p.getCabOffOverlay().isVisible(); }));
    EXPECT_FLOAT_EQ(p.getAmountKnob().getAlpha(), 1.0f);
    EXPECT_TRUE(p.getCalibrateButton().isEnabled());
    EXPECT_TRUE(p.getLed(CalibrateButton::Led::red).isVisible());
}

// The mode labels set the switch and write the parameter at once; the chosen one changes nothing.
TEST_F(ShownPanel, TheModeLabelsChooseTheMode)
{
    auto& p = panel();
    auto& mode = parameter(ParamIds::speakerDynamicsMode);
    auto& undo = processor.getApplicationState().getUndoManager();
    undo.clearUndoHistory();

    p.getIntenseLabel().triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return mode.getValue() >= 0.5f; }));
    EXPECT_TRUE(p.getModeSwitch().getToggleState());
    EXPECT_TRUE(runMessageLoopUntil(
        [&] { return p.getIntenseLabel().getToggleState() && !p.getNormalLabel().getToggleState(); }));
    EXPECT_TRUE(undo.canUndo());

    undo.clearUndoHistory();
    p.getIntenseLabel().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_GE(mode.getValue(), 0.5f);
    EXPECT_FALSE(undo.canUndo());

    p.getNormalLabel().triggerClick();
    EXPECT_TRUE(
        runMessageLoopUntil([&] { return mode.getValue() < 0.5f && p.getNormalLabel().getToggleState(); }));
}

// The knob takes the mouse through the number and the meter drawn over it: a drag sets the amount as
// one undo step.
TEST_F(ShownPanel, TheKnobIsDraggedThroughTheDisplaysOverIt)
{
    auto& p = panel();
    auto& knob = p.getAmountKnob();
    const auto centre = knob.getBounds().getCentre();
    EXPECT_EQ(p.getComponentAt(centre), &knob);

    auto& undo = processor.getApplicationState().getUndoManager();
    undo.clearUndoHistory();
    const auto before = knob.getValue();
    const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    const auto local = knob.getLocalBounds().getCentre().toFloat();
    knob.mouseDown(VARO::Test::eventOn(knob, local, left));
    for (int step = 1; step <= 8; ++step)
        knob.mouseDrag(
            VARO::Test::eventOn(knob, local.translated(0.0f, -6.0f * static_cast<float>(step)), left));
    knob.mouseUp(VARO::Test::eventOn(knob, local.translated(0.0f, -48.0f), left));

    const auto& amount = parameter(ParamIds::speakerDynamicsValue);
    EXPECT_GT(knob.getValue(), before);
    EXPECT_EQ(amount.convertFrom0to1(amount.getValue()), knob.getValue());
    EXPECT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_TRUE(runMessageLoopUntil(
        [&] {
            return knob.getValue() == before &&
                   p.getNumberDisplay().getCurrentFrame() == static_cast<int>(before);
        }));
}

// The film-strip frames are made once per pixel size and shared by the instances of the process.
TEST_F(ShownPanel, InstancesShareTheFramesOfASize)
{
    auto& first = panel().getNumberDisplay().getResampler();
    ASSERT_TRUE(runMessageLoopUntil([&] { return first.hasFramesForCurrentSize(); }));

    PluginProcessor second;
    second.setupWizardDismissed = true;
    auto& secondView = second.getMainComponent();
    secondView.addToDesktop(0);
    secondView.setVisible(true);
    auto& other = secondView.getSpeakerPanel().getNumberDisplay().getResampler();
    ASSERT_TRUE(runMessageLoopUntil([&] { return other.hasFramesForCurrentSize(); }));
    EXPECT_EQ(other.getFrames(), first.getFrames());
    EXPECT_EQ(static_cast<int>(first.getFrames()->frames.size()), VARO::PanelStrips::numbers.frameCount);
    EXPECT_EQ(first.getFrames()->frames.front().getWidth(), 126);

    // What one panel's displays hold, in memory, at the design size.
    juce::SharedResourcePointer<VARO::Imaging::FilmStripFrames> shared;
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            return panel().getMeter().getResampler().hasFramesForCurrentSize() &&
                   panel().getSpeakerAnimation().getResampler().hasFramesForCurrentSize();
        }));
    const auto bytes = shared->bytesInUse();
    EXPECT_EQ(bytes, (151u * 126u * 126u + 151u * 146u * 146u + 24u * 120u * 172u) * 4u);
    RecordProperty("speakerPanelFrameBytes", static_cast<int>(bytes));
    secondView.removeFromDesktop();
}

//==============================================================================
// Closing the last editor while a film-strip job runs: the frames' teardown asks the job to stop
// and waits until it has left before the pool (and the thread it runs on) goes. The job is held in
// a step that, like decoding a strip, cannot look for the stop request; it goes on once the
// teardown has asked it to stop and is waiting for it, or once the teardown is over (what a
// teardown with a time limit does after the limit: the job then runs on in the freed pool, which
// AddressSanitizer reports).
TEST(SpeakerPanelFrames, ClosingTheLastEditorMidJobWaitsForTheJob)
{
    using VARO::Imaging::FilmStripFrames;
    auto& seam = FilmStripFrames::jobSeamForTests();
    const auto waitingBefore = seam.teardownsWaiting.load();
    std::atomic<bool> held{false}, jobLeft{false}, teardownOver{false};
    seam.holdInsideJob = [&](const std::function<bool()>& stopRequested)
    {
        held = true;
        while (!(stopRequested() && (seam.teardownsWaiting.load() > waitingBefore || teardownOver.load())))
            std::this_thread::yield();
        jobLeft = true;
    };

    {
        auto processor = std::make_unique<PluginProcessor>();
        processor->setupWizardDismissed = true;
        auto& view = processor->getMainComponent();
        view.addToDesktop(0);
        view.setVisible(true);
        ASSERT_TRUE(runMessageLoopUntil([&] { return held.load(); }));
        {
            juce::SharedResourcePointer<FilmStripFrames> shared;
            EXPECT_EQ(shared.getReferenceCount(), 4) << "the panel's three displays are the only holders";
            EXPECT_GE(shared->getNumPending(), 1);
        }
        view.removeFromDesktop();
        processor.reset(); // the last displays go, and the frames and their pool with them
    }
    teardownOver = true;

    EXPECT_TRUE(jobLeft.load()) << "the pool was destroyed while its job still ran";
    EXPECT_EQ(seam.teardownsWaiting.load(), waitingBefore + 1);
    seam.holdInsideJob = nullptr;
}

//==============================================================================
namespace
{
// Whether the component, drawn alone on a transparent image, sets any pixel.
bool drawsSomething(juce::Component& component)
{
    const auto image = component.createComponentSnapshot(component.getLocalBounds(), false);
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            if (pixels.getPixelColour(x, y).getAlpha() != 0)
                return true;
    return false;
}

void collectKnobs(juce::Component& parent, std::vector<StrippedKnob*>& out)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* knob = dynamic_cast<StrippedKnob*>(child))
            out.push_back(knob);
        collectKnobs(*child, out);
    }
}
} // namespace

// Every control draws from the first paint: right after the editor is made, with the film-strip job
// held before it has decoded anything and no knob resampled yet, each display of the panel draws its
// preview frame and every knob of the view its strip, scaled. Once the job goes on, the sharp frames
// of the displays' size take the previews' place.
TEST(SpeakerPanelFrames, EveryControlDrawsFromTheFirstPaint)
{
    using VARO::Imaging::FilmStripFrames;
    auto& seam = FilmStripFrames::jobSeamForTests();
    std::atomic<bool> release{false};
    seam.holdInsideJob = [&](const std::function<bool()>& stopRequested)
    {
        while (!release.load() && !stopRequested())
            std::this_thread::yield();
    };

    {
        PluginProcessor processor;
        processor.setupWizardDismissed = true;
        auto& view = processor.getMainComponent();
        view.addToDesktop(0);
        view.setVisible(true);
        auto& panel = view.getSpeakerPanel();

        FilmStripDisplay* const displays[] = {&panel.getNumberDisplay(), &panel.getMeter(),
                                              &panel.getSpeakerAnimation()};
        // The meter draws nothing at silence (its first frame is dark): show it at full scale.
        const auto lightTheMeter = [&]
        {
            panel.getMeter().update(1.0f);
        };
        lightTheMeter();
        for (auto* display : displays)
        {
            SCOPED_TRACE(display->getName());
            ASSERT_FALSE(display->getBounds().isEmpty());
            const auto* frames = display->getResampler().getFrames();
            ASSERT_NE(frames, nullptr);
            EXPECT_TRUE(frames->preview) << "the sharp frames cannot be there: their job is held";
            EXPECT_TRUE(drawsSomething(*display));
        }

        std::vector<StrippedKnob*> knobs;
        collectKnobs(view, knobs);
        ASSERT_FALSE(knobs.empty());
        for (auto* knob : knobs)
        {
            if (!knob->isShowing())
                continue;
            SCOPED_TRACE(knob->getName());
            ASSERT_FALSE(knob->getBounds().isEmpty());
            EXPECT_FALSE(knob->getImageResampler()->isResamplingDone());
            EXPECT_TRUE(drawsSomething(*knob));
        }

        release = true;
        for (auto* display : displays)
        {
            SCOPED_TRACE(display->getName());
            ASSERT_TRUE(
                runMessageLoopUntil([&] { return display->getResampler().hasFramesForCurrentSize(); }));
            EXPECT_FALSE(display->getResampler().getFrames()->preview);
            lightTheMeter();
            EXPECT_TRUE(drawsSomething(*display));
        }
        view.removeFromDesktop();
    }
    seam.holdInsideJob = nullptr;
}

//==============================================================================
// The displays' frame rules.
TEST(SpeakerPanelDisplays, FramesFollowTheirValues)
{
    EXPECT_EQ(VaroNumberDisplay::frameFor(150.7, 151), 150);
    EXPECT_EQ(VaroNumberDisplay::frameFor(-3.0, 151), 0);
    EXPECT_EQ(VaroNumberDisplay::frameFor(42.9, 151), 42);
    EXPECT_EQ(VaroNumberDisplay::frameFor(std::nan(""), 151), 0);

    struct MeterCase
    {
        float level;
        float target;
    };
    for (const auto& c : {MeterCase{0.0f, 0.0f}, MeterCase{-0.5f, 0.0f}, MeterCase{0.0005f, 0.0f},
                          MeterCase{std::pow(10.0f, 3.0f / 20.0f), 1.0f}, MeterCase{4.0f, 1.0f},
                          MeterCase{std::pow(10.0f, -30.0f / 20.0f), 30.0f / 63.0f}})
        EXPECT_NEAR(VaroMeter::targetFor(c.level), c.target, 1.0e-5f) << c.level;

    struct SpeakerCase
    {
        float peak, lfo, gain, offset;
        int frame;
    };
    const auto hi = std::pow(10.0f, -6.0f / 20.0f);
    for (const auto& c : {SpeakerCase{0.0f, 0.0f, 1.0f, 0.0f, 11}, SpeakerCase{hi, 1.0f, 1.0f, 0.0f, 15},
                          SpeakerCase{hi, -1.0f, 1.0f, 0.0f, 7}, SpeakerCase{hi, 1.0f, 1.0f, 0.1f, 15},
                          SpeakerCase{1.0f, 1.0f, 1.0f, 5.0f, 23}, SpeakerCase{1.0f, -1.0f, 1.0f, 5.0f, 0},
                          SpeakerCase{std::nan(""), 1.0f, 1.0f, 0.0f, 11}})
        EXPECT_EQ(SpeakerAnimation::frameFor(c.peak, c.lfo, c.gain, c.offset, 24), c.frame)
            << c.peak << " " << c.lfo << " " << c.offset;
}

// The meter rises at once and falls by 1/189 per update: from full scale to empty in 189 updates.
TEST(SpeakerPanelDisplays, TheMeterReleasesSlowly)
{
    VaroMeter meter;
    meter.update(2.0f);
    EXPECT_EQ(meter.getCurrentFrame(), 150);
    int updates = 0;
    while (meter.getCurrentFrame() > 0 && updates < 400)
    {
        meter.update(0.0f);
        ++updates;
    }
    EXPECT_GE(updates, 187);
    EXPECT_LE(updates, 189);
    meter.update(0.05f);
    EXPECT_EQ(meter.getCurrentFrame(), static_cast<int>(150.0f * VaroMeter::targetFor(0.05f)));
}

TEST(SpeakerPanelDisplays, DriveFollowsAmountAndMode)
{
    EXPECT_NEAR(SpeakerDynamics::driveDbFor(0.0f, false), -15.2f, 1.0e-5f);
    EXPECT_NEAR(SpeakerDynamics::driveDbFor(150.0f, false), 0.3f, 1.0e-5f);
    EXPECT_NEAR(SpeakerDynamics::driveDbFor(0.0f, true), -14.0f, 1.0e-5f);
    EXPECT_NEAR(SpeakerDynamics::driveDbFor(150.0f, true), -5.7f, 1.0e-5f);
    EXPECT_NEAR(SpeakerDynamics::driveGainFor(75.0f, false), std::pow(10.0f, -7.45f / 20.0f), 1.0e-6f);
}
} // namespace SpeakerPanelTestsFile
