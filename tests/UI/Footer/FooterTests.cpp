#include "Common/E2E.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/HeadlessPeer.h"
#include "Support/SyntheticMouse.h"
#include "Support/TestSupport.h"
#include "UI/Footer/Footer.h"
#include "UI/MainComponent.h"

#include <atomic>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

namespace FooterTestsFile
{
namespace
{
using VARO::Test::eventOn;

using Look = RoutingSelector::Look;

// The footer of a fresh instance's main view, put on screen (a desktop window of its own) so that
// it polls its meters; each test drives the polls itself.
struct FooterFixture : public ::testing::Test
{
    FooterFixture()
    {
        processor.setupWizardDismissed = true;
        view = &processor.getMainComponent();
        footer = &view->getFooter();
        footer->meterPoller.stopTimer();
        footer->meterSource = [this]
        {
            return nextReading;
        };
    }

    ~FooterFixture() override
    {
        if (view->isOnDesktop())
            view->removeFromDesktop();
    }

    void putOnScreen()
    {
        view->addToDesktop(0);
        view->setVisible(true);
        footer->meterPoller.stopTimer(); // the tests poll by hand
    }

    void setRuntime(const juce::Identifier& id, const juce::var& value)
    {
        state.getRuntime().setProperty(id, value, nullptr);
    }

    juce::RangedAudioParameter& parameter(const juce::ParameterID& id)
    {
        return *state.getParameterState().getParameter(id.getParamID());
    }

    PluginProcessor processor;
    ApplicationState& state = processor.getApplicationState();
    MainComponent* view = nullptr;
    Footer* footer = nullptr;
    Footer::MeterData nextReading;
};

TEST_F(FooterFixture, ChildrenTakeTheirPlacesInsideTheFooter)
{
    ASSERT_EQ(footer->getBounds(), juce::Rectangle<int>(0, 788, 1260, 40));
    const std::pair<juce::Component*, juce::Rectangle<int>> cases[] = {
        {&footer->getInputMeter(), {15, 0, 143, 40}},
        {&footer->getOutputMeter(), {1051, 0, 143, 40}},
        {&footer->getPowerButton(), {1211, 2, 35, 35}},
        {&footer->getInputLabel(), {157, 0, 63, 40}},
        {&footer->getOutputLabel(), {995, 0, 65, 40}},
        {&footer->getRoutingSelector(), {209, -5, 75, 50}},
        {&footer->getInputMuteIndicator(), {516, 6, 280, 24}},
    };
    for (const auto& [child, bounds] : cases)
    {
        EXPECT_EQ(child->getBounds(), bounds) << child->getName();
        EXPECT_EQ(child->getParentComponent(), footer);
    }
    EXPECT_EQ(footer->getInputLabel().getText(), "Input");
    EXPECT_EQ(footer->getOutputLabel().getText(), "Output");
    EXPECT_EQ(footer->getInputMeter().getSlider().getProperties()[VARO::E2E::testIdProperty].toString(),
              "input");
    EXPECT_EQ(footer->getOutputMeter().getSlider().getProperties()[VARO::E2E::testIdProperty].toString(),
              "output");
    EXPECT_EQ(footer->getPowerButton().getProperties()[VARO::E2E::testIdProperty].toString(), "enabled");
    EXPECT_EQ(footer->getRoutingSelector().getProperties()[VARO::E2E::testIdProperty].toString(), "routing");
    EXPECT_EQ(footer->getPowerButton().getProperties()["Tooltip"].toString(), "enabledPlugin");
    EXPECT_EQ(footer->getInputMeter().getSlider().getProperties()["Tooltip"].toString(), "inputLevelMeter");
    EXPECT_EQ(footer->getOutputMeter().getProperties()["Tooltip"].toString(), "outputLevelMeter");
    // In a plug-in the mute pill never shows.
    EXPECT_FALSE(footer->getInputMuteIndicator().isVisible());
    EXPECT_FALSE(footer->isInputClipLit());
    EXPECT_FALSE(footer->isOutputClipLit());

    // Painted headless it shows its background art, not an empty strip.
    const auto snapshot = footer->createComponentSnapshot(footer->getLocalBounds());
    EXPECT_TRUE(snapshot.getPixelAt(600, 20).getAlpha() > 0);
}

TEST_F(FooterFixture, GainDragsAndPowerClicksAreOneUndoStepEach)
{
    auto& undo = state.getUndoManager();
    undo.clearUndoHistory();
    auto& input = parameter(ParamIds::input);
    const auto inputBefore = input.getValue();
    auto& slider = footer->getInputMeter().getSlider();

    // One drag with many moves: one step; the label shows the value while held.
    slider.mouseDown(eventOn(slider, {71, 20}));
    for (float x = 72.0f; x <= 120.0f; x += 4.0f)
        slider.mouseDrag(eventOn(slider, {x, 20}));
    EXPECT_TRUE(footer->getInputLabel().getText().endsWith(" dB")) << footer->getInputLabel().getText();
    slider.mouseUp(eventOn(slider, {120, 20}));
    EXPECT_EQ(footer->getInputLabel().getText(), "Input");
    EXPECT_GT(input.getValue(), inputBefore);
    EXPECT_EQ(undo.getNumActionsInCurrentTransaction() > 0 || undo.canUndo(), true);
    undo.undo();
    EXPECT_FLOAT_EQ(input.getValue(), inputBefore);
    EXPECT_FALSE(undo.canUndo());

    // The output slider too.
    auto& output = parameter(ParamIds::output);
    const auto outputBefore = output.getValue();
    auto& outSlider = footer->getOutputMeter().getSlider();
    outSlider.mouseDown(eventOn(outSlider, {71, 20}));
    for (float x = 70.0f; x >= 20.0f; x -= 5.0f)
        outSlider.mouseDrag(eventOn(outSlider, {x, 20}));
    outSlider.mouseUp(eventOn(outSlider, {20, 20}));
    EXPECT_LT(output.getValue(), outputBefore);
    undo.undo();
    EXPECT_FLOAT_EQ(output.getValue(), outputBefore);
    EXPECT_FALSE(undo.canUndo());

    // The power switch: on at start; a click bypasses (one step), undo turns it back on.
    auto& enabled = parameter(ParamIds::enabled);
    auto& power = footer->getPowerButton();
    ASSERT_TRUE(power.getToggleState());
    power.triggerClick();
    VARO::Test::runMessageLoopUntil([&] { return !power.getToggleState(); });
    EXPECT_FALSE(power.getToggleState());
    EXPECT_LT(enabled.getValue(), 0.5f);
    EXPECT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_GE(enabled.getValue(), 0.5f);
    EXPECT_TRUE(power.getToggleState());
    EXPECT_FALSE(undo.canUndo());

    // The host switching it moves the button and records nothing.
    enabled.setValueNotifyingHost(0.0f);
    VARO::Test::runMessageLoopUntil([&] { return !power.getToggleState(); });
    EXPECT_FALSE(power.getToggleState());
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(FooterFixture, RoutingFollowsTheInstanceLayoutAndTheFlags)
{
    auto& selector = footer->getRoutingSelector();
    const auto& in = footer->getInputMeter();
    const auto& out = footer->getOutputMeter();
    const auto runtime = state.getRuntime();

    struct Case
    {
        bool instanceStereo, routingStereo, outputStereo;
        Look look;
        bool inputBars, outputBars, greyedDivider;
    };
    const Case cases[] = {
        {true, true, true, Look::stereo, true, true, false},
        {true, false, true, Look::mono, false, false, false},
        {false, true, true, Look::monoGreyed, false, true, true},
        {false, false, true, Look::monoGreyed, false, true, true},
        {false, true, false, Look::monoGreyed, false, false, true},
    };
    for (const auto& c : cases)
    {
        setRuntime(ApplicationState::InstanceIsStereoId, c.instanceStereo);
        setRuntime(ApplicationState::RoutingIsStereoId, c.routingStereo);
        setRuntime(ApplicationState::OutputIsStereoId, c.outputStereo);
        SCOPED_TRACE(testing::Message() << c.instanceStereo << c.routingStereo << c.outputStereo);
        EXPECT_EQ(selector.getLook(), c.look);
        EXPECT_EQ(selector.isInteractive(), c.instanceStereo);
        EXPECT_EQ(in.stereo, c.inputBars);
        EXPECT_EQ(out.stereo, c.outputBars);
        EXPECT_EQ(footer->isRoutingDividerGreyed(), c.greyedDivider);
        bool clicks = false, childClicks = false;
        selector.getInterceptsMouseClicks(clicks, childClicks);
        EXPECT_EQ(clicks, c.instanceStereo);
        EXPECT_EQ(selector.getMouseCursor() == juce::MouseCursor(juce::MouseCursor::PointingHandCursor),
                  c.instanceStereo);
    }

    // A mono instance ignores a press; the stored routing stays.
    setRuntime(ApplicationState::InstanceIsStereoId, false);
    setRuntime(ApplicationState::RoutingIsStereoId, true);
    auto& undo = state.getUndoManager();
    undo.clearUndoHistory();
    selector.mouseDown(eventOn(selector, {30, 25}));
    EXPECT_TRUE(static_cast<bool>(runtime[ApplicationState::RoutingIsStereoId]));

    // Becoming stereo makes it clickable at once, showing the stored routing; hover only recolours.
    setRuntime(ApplicationState::InstanceIsStereoId, true);
    EXPECT_EQ(selector.getLook(), Look::stereo);
    selector.mouseEnter(eventOn(selector, {30, 25}));
    EXPECT_EQ(selector.getLook(), Look::stereoHover);
    EXPECT_TRUE(static_cast<bool>(runtime[ApplicationState::RoutingIsStereoId]));
    selector.mouseDown(eventOn(selector, {30, 25}));
    EXPECT_FALSE(static_cast<bool>(runtime[ApplicationState::RoutingIsStereoId]));
    EXPECT_EQ(selector.getLook(), Look::monoHover);
    EXPECT_FALSE(footer->getInputMeter().stereo);
    selector.mouseDown(eventOn(selector, {30, 25}));
    EXPECT_TRUE(static_cast<bool>(runtime[ApplicationState::RoutingIsStereoId]));
    selector.mouseExit(eventOn(selector, {30, 25}));
    EXPECT_EQ(selector.getLook(), Look::stereo);
    EXPECT_FALSE(undo.canUndo());

    // A tree without the routing flag reads as stereo routing.
    state.getRuntime().removeProperty(ApplicationState::RoutingIsStereoId, nullptr);
    EXPECT_EQ(selector.getLook(), Look::stereo);
}

TEST_F(FooterFixture, ClipLightsHoldForTheirPollsIndependently)
{
    putOnScreen();
    footer->pollMeters(); // the first poll on screen starts from silence
    const auto poll = [&](bool inputClip, bool outputClip)
    {
        nextReading = {};
        nextReading.inputClipped = inputClip;
        nextReading.outputClipped = outputClip;
        footer->pollMeters();
    };

    poll(true, false);
    EXPECT_TRUE(footer->isInputClipLit());
    EXPECT_FALSE(footer->isOutputClipLit());
    for (int i = 1; i < 100; ++i)
        poll(false, false);
    poll(false, true); // 100 polls later: the output clips
    for (int i = 1; i < Footer::clipHoldPolls - 100; ++i)
        poll(false, false);
    EXPECT_TRUE(footer->isInputClipLit()); // 119 polls after the clip
    poll(false, false);
    EXPECT_FALSE(footer->isInputClipLit()); // the 120th
    EXPECT_TRUE(footer->isOutputClipLit());

    // A new clip restarts the count.
    poll(false, true);
    for (int i = 1; i < Footer::clipHoldPolls; ++i)
        poll(false, false);
    EXPECT_TRUE(footer->isOutputClipLit());
    poll(false, false);
    EXPECT_FALSE(footer->isOutputClipLit());
}

TEST_F(FooterFixture, MetersPollOnlyOnScreenAndRepaintOnlyOnChange)
{
    int readings = 0;
    footer->meterSource = [&]
    {
        ++readings;
        return nextReading;
    };

    // Not in a window: no reading is taken, so the processor's peaks wait.
    nextReading.inputLeft = nextReading.inputRight = 1.0f;
    footer->pollMeters();
    EXPECT_EQ(readings, 0);
    EXPECT_EQ(footer->getInputMeter().getMonoLevel(), 0.0f);

    // The main view's poller stops itself while off screen, and the footer restarts it on screen.
    footer->meterPoller.startTimer(Footer::pollIntervalMs);
    VARO::Test::runMessageLoopUntil([&] { return !footer->meterPoller.isTimerRunning(); });
    EXPECT_FALSE(footer->meterPoller.isTimerRunning());
    view->addToDesktop(0);
    view->setVisible(true);
    EXPECT_TRUE(footer->meterPoller.isTimerRunning());
    footer->meterPoller.stopTimer();

    // The first reading on screen is old news; later ones move the bars.
    footer->pollMeters();
    EXPECT_EQ(readings, 1);
    EXPECT_EQ(footer->getInputMeter().getMonoLevel(), 0.0f);
    footer->pollMeters();
    EXPECT_FLOAT_EQ(footer->getInputMeter().getMonoLevel(), MeteringSlider::meterPositionForGain(1.0f));

    // Silence brings the bar down to empty.
    nextReading = {};
    for (int i = 0; i < 200; ++i)
        footer->pollMeters();
    EXPECT_EQ(footer->getInputMeter().getMonoLevel(), 0.0f);

    // Off screen again: polling stops taking readings.
    view->setVisible(false);
    const auto taken = readings;
    footer->pollMeters();
    EXPECT_EQ(readings, taken);
}

// The processor running on an audio thread while the message thread polls: the input and output
// meters follow a -6 dBFS sine at its level, and fall at the meter's rate once it stops.
TEST_F(FooterFixture, MetersFollowASineFromTheAudioThread)
{
    processor.setSlotMix(nullptr);
    processor.removeSpeakerStage();
    processor.prepareToPlay(48000.0, 256);
    putOnScreen();
    footer->meterSource = [this]
    {
        return takeMeterReading(processor);
    };
    footer->pollMeters();

    const auto amplitude = juce::Decibels::decibelsToGain(-6.0f);
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            double phase = 0.0;
            while (running.load())
            {
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const auto v = static_cast<float>(amplitude * std::sin(phase));
                    buffer.setSample(0, i, v);
                    buffer.setSample(1, i, v);
                    phase += juce::MathConstants<double>::twoPi * 1000.0 / 48000.0;
                }
                processor.processBlock(buffer, midi);
                ++blocks;
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });

    const auto expected = MeteringSlider::meterPositionForGain(amplitude);
    int polls = 0;
    int readingsAtLevel = 0;
    while (polls < 400 && readingsAtLevel < 50)
    {
        const auto before = blocks.load();
        VARO::Test::waitUntil([&] { return blocks.load() >= before + 2; });
        footer->pollMeters();
        ++polls;
        const auto level = footer->getInputMeter().getMonoLevel();
        // Never above the signal; a reading of whole blocks never loses the peak by more than the
        // fall of one poll.
        EXPECT_LE(level, expected + 1e-4f);
        if (std::abs(level - expected) < 1e-3f &&
            std::abs(footer->getOutputMeter().getMonoLevel() - expected) < 1e-3f)
            ++readingsAtLevel;
    }
    running = false;
    audio.join();
    EXPECT_EQ(readingsAtLevel, 50);
    EXPECT_FALSE(footer->isInputClipLit());
    EXPECT_FALSE(footer->isOutputClipLit());

    // Silence: the bars drop 1/189 of their length per poll, empty after the Part's fall time.
    footer->pollMeters(); // takes what the last blocks left
    const auto start = footer->getInputMeter().getMonoLevel();
    for (int i = 1; i <= 60; ++i)
    {
        footer->pollMeters();
        EXPECT_NEAR(footer->getInputMeter().getMonoLevel(), start - i * MeteringSlider::fallPerCall, 1e-4f);
    }
    for (int i = 0; i < 189; ++i)
        footer->pollMeters();
    EXPECT_EQ(footer->getInputMeter().getMonoLevel(), 0.0f);
    EXPECT_EQ(footer->getOutputMeter().getMonoLevel(), 0.0f);
    processor.releaseResources();
}

// Many readers and one writer: every reading is a peak that was written, and the largest value
// written always reaches some reading.
TEST(MeterPeakExchange, NoPeakIsLostToAConcurrentReading)
{
    PluginProcessor processor;
    processor.setSlotMix(nullptr);
    processor.removeSpeakerStage();
    processor.prepareToPlay(48000.0, 64);
    for (int round = 0; round < 20; ++round)
    {
        const auto peak = 0.05f + 0.04f * static_cast<float>(round);
        std::atomic<bool> done{false};
        std::thread audio(
            [&]
            {
                juce::AudioBuffer<float> buffer(2, 64);
                juce::MidiBuffer midi;
                for (int block = 0; block < 200; ++block)
                {
                    buffer.clear();
                    buffer.setSample(0, block % 64, block == 137 ? peak : peak * 0.5f);
                    processor.processBlock(buffer, midi);
                }
                done = true;
            });
        float largest = 0.0f;
        while (!done.load())
            largest = std::max(largest, processor.inputPeakLeft.exchange(0.0f));
        audio.join();
        largest = std::max(largest, processor.inputPeakLeft.exchange(0.0f));
        EXPECT_FLOAT_EQ(largest, peak) << round;
    }
    processor.releaseResources();
}

// A meter paints only when a bar moved: a meter at rest (silence, or a steady level) costs nothing.
// The meter sits in a window no display server repaints, so every paint counted is one it asked for.
TEST(FooterMeter, RepaintsOnlyWhenABarMoves)
{
    struct CountingMeter : MeteringSlider
    {
        int paints = 0;
        void paint(juce::Graphics& g) override
        {
            ++paints;
            MeteringSlider::paint(g);
        }
        juce::ComponentPeer* createNewPeer(int styleFlags, void*) override
        {
            return new VARO::Test::HeadlessPeer(*this, styleFlags);
        }
    } meter;
    meter.setBounds(0, 0, 143, 40);
    meter.addToDesktop(0);
    meter.setVisible(true);
    auto* peer = meter.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto paintsNow = [&]
    {
        EXPECT_TRUE(VARO::Test::deliverPostedMessages());
        peer->performAnyPendingRepaintsNow();
        return meter.paints;
    };
    ASSERT_GT(paintsNow(), 0); // shown: painted once

    struct Step
    {
        const char* what;
        int times;
        float gain;
        bool paints;
    };
    const Step steps[] = {
        {"silence at rest", 10, 0.0f, false}, {"a bar rises", 1, 0.5f, true},
        {"driven to full", 5, 100.0f, true},  {"pinned full: the bar cannot move", 3, 100.0f, false},
        {"falls from full", 1, 0.0f, true},
    };
    for (const auto& step : steps)
    {
        meter.paints = 0;
        for (int i = 0; i < step.times; ++i)
            meter.setGainLR(step.gain, step.gain);
        EXPECT_EQ(paintsNow() > 0, step.paints) << step.what;
    }
    meter.removeFromDesktop();
}

TEST(InputMuteIndicator, FollowsItsValueBrightensOnHoverAndOpensSettings)
{
    InputMuteIndicator pill;
    pill.setBounds(0, 0, 280, 24);
    int clicks = 0;
    pill.onClick = [&]
    {
        ++clicks;
    };
    EXPECT_FALSE(pill.isVisible());
    EXPECT_EQ(pill.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));

    juce::Value muted(true);
    pill.bindTo(muted);
    EXPECT_TRUE(pill.isVisible()); // muted when bound: shown from the start
    muted = false;
    VARO::Test::runMessageLoopUntil([&] { return !pill.isVisible(); });
    EXPECT_FALSE(pill.isVisible());
    muted = true;
    VARO::Test::runMessageLoopUntil([&] { return pill.isVisible(); });
    EXPECT_TRUE(pill.isVisible());

    EXPECT_EQ(pill.getFillColour(), juce::Colour(0xFF8B2020u));
    pill.mouseEnter(eventOn(pill, {10, 10}));
    const auto bright = pill.getFillColour();
    const auto brightened = [](int c)
    {
        return static_cast<int>(255.0f - (255.0f - static_cast<float>(c)) / 1.18f);
    };
    EXPECT_EQ(bright.getRed(), brightened(0x8B));
    EXPECT_EQ(bright.getGreen(), brightened(0x20));
    EXPECT_EQ(bright.getBlue(), brightened(0x20));
    EXPECT_EQ(bright.getAlpha(), 255);
    pill.mouseExit(eventOn(pill, {10, 10}));
    EXPECT_EQ(pill.getFillColour(), juce::Colour(0xFF8B2020u));

    pill.mouseDown(eventOn(pill, {10, 10}));
    EXPECT_EQ(clicks, 1);

    const auto image = pill.createComponentSnapshot(pill.getLocalBounds());
    EXPECT_EQ(image.getPixelAt(140, 3).getRed(), 0x8B); // the pill's body
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);    // outside its rounded end
}

TEST_F(FooterFixture, TheMutePillOpensTheSettingsPopupOnce)
{
    auto& pill = footer->getInputMuteIndicator();
    pill.mouseDown(eventOn(pill, {10, 10}));
    EXPECT_TRUE(static_cast<bool>(state.getRuntime()[ApplicationState::ShowSettingsPopupId]));
    int changes = 0;
    struct Counter : juce::ValueTree::Listener
    {
        int& n;
        explicit Counter(int& c)
            : n(c)
        {
        }
        void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { ++n; }
    } counter(changes);
    auto runtime = state.getRuntime();
    runtime.addListener(&counter);
    pill.mouseDown(eventOn(pill, {10, 10}));
    runtime.removeListener(&counter);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(state.getUndoManager().canUndo());
}
} // namespace
} // namespace FooterTestsFile
