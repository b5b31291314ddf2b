/*
 * Builds the speaker-dynamics panel and keeps it in step with the processor by polling.
 * Attachments bind the controls to their parameters; each tick then reads the controls, the
 * calibration and the processor's readings and passes them on to the LEDs, the dimming, the
 * number, the meter and the speaker. The timer runs while the panel is showing, which is followed
 * through the panel's own visibility and its chain of ancestors. Leaving the editor window or
 * destroying the panel cancels a calibration run.
 */
#include "UI/SpeakerDynamics/SpeakerDynamics.h"

#include "Common/E2E.h"
#include "Common/EmbeddedResources.h"
#include "Dsp/Calibration/LevelCalibrationProcessor.h"
#include "Dsp/Speaker/VAROProcessor.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "UI/Attachments/ParameterSliderAttachment.h"
#include "UI/Attachments/SlotAwareAttachments.h"
#include "UI/Common/ImageUtils.h"

#include <cmath>

namespace
{
using Halcyra::SVGComponents::ButtonComponent;
using Halcyra::SVGComponents::StaticImageComponent;

StaticImageComponent embeddedSvgImage(const char* fileName)
{
    // The component is returned as a temporary, so it is built straight in the member it
    // initialises and is not moved.
    const auto resource = VARO::EmbeddedResources::get(fileName);
    return StaticImageComponent(resource.data, resource.size);
}

std::unique_ptr<ButtonComponent> embeddedSvgButton(const juce::String& name, const char* off, const char* on,
                                                   const char* hover = nullptr)
{
    const auto offData = VARO::EmbeddedResources::get(off);
    const auto onData = VARO::EmbeddedResources::get(on);
    auto made = std::make_unique<ButtonComponent>(name, offData.data, offData.size, onData.data, onData.size);
    if (hover != nullptr)
    {
        const auto hoverData = VARO::EmbeddedResources::get(hover);
        // withHoverImage yields a new button rather than changing this one. The new one is
        // complete before the assignment deletes the old one it was made from.
        made = std::make_unique<ButtonComponent>(made->withHoverImage(hoverData.data, hoverData.size));
    }
    return made;
}

// The two texts updateTooltipFallback chooses between while a calibration listens; in other phases
// it writes an empty one.
const juce::String listeningText{"Calibrate: listening..."};
const juce::String waitingText{"Calibrate: waiting for audio..."};
} // namespace

SpeakerPanelSource SpeakerPanelSource::of(PluginProcessor& processor)
{
    // The calibration is dereferenced right below, so the processor must have one before the panel
    // is made. The source refers to the processor's readings instead of copying them, so the
    // processor must outlive the panel.
    jassert(processor.getLevelCalibration() != nullptr);
    return {*processor.getLevelCalibration(), processor.rmsLevel, processor.ballisticPeakLevel,
            processor.speakerLfoValue};
}

SpeakerDynamics::SpeakerDynamics(ApplicationState& state, SpeakerPanelSource sourceToUse)
    : appState(state)
    , source(sourceToUse)
    , background(ImageUtils::loadImageResource("background_VARO_tech_panel.png"))
    , darkLed(embeddedSvgImage("VARO_LED=off.svg"))
    , greenLed(embeddedSvgImage("VARO_LED=green.svg"))
    , redLed(embeddedSvgImage("VARO_LED=red.svg"))
    , calibrateButton(std::make_unique<CalibrateButton>(source.calibration, darkLed, greenLed, redLed))
    , modeSwitch(embeddedSvgButton("VARO Mode", "Switch_vertical_normal.svg", "Switch_vertical_intense.svg"))
    , normalLabel(embeddedSvgButton("Normal Label", "button_normal_off.svg", "button_normal_on.svg"))
    , intenseLabel(embeddedSvgButton("Intense Label", "button_intense_off.svg", "button_intense_on.svg"))
    , powerButton(embeddedSvgButton("VARO Power", "Button_power_off.svg", "Button_power_on.svg",
                                    "Button_power_hover.svg"))
    , logo(VARO::EmbeddedResources::get("VARO_technology_main_logo_registered.svg").data,
           static_cast<std::size_t>(
               VARO::EmbeddedResources::get("VARO_technology_main_logo_registered.svg").size))
    , tooltipFallback(state.tooltipFallback())
{
    setName("SpeakerDynamics");
    setOpaque(false);

    // Whole steps from 0 to 150 give 151 values, one for each frame of the number strip.
    amountKnob.setRange(0.0, 150.0, 1.0);
    amountKnob.getProperties().set("Tooltip", "varo");
    addAndMakeVisible(amountKnob);
    // Added after the knob, so the number is drawn in front of it.
    addAndMakeVisible(numberDisplay);

    calibrateButton->getProperties().set("Tooltip", "varoCalibrate");
    addAndMakeVisible(*calibrateButton);

    powerButton->setClickingTogglesState(true);
    powerButton->getProperties().set("Tooltip", "varoOnOff");
    // Set without a notification; the attachment made further down ties the button to its
    // parameter.
    powerButton->setToggleState(false, juce::dontSendNotification);
    addAndMakeVisible(*powerButton);

    modeSwitch->setClickingTogglesState(true);
    modeSwitch->getProperties().set("Tooltip", "varoMode");
    addAndMakeVisible(*modeSwitch);

    normalLabel->setToggleState(true, juce::dontSendNotification);
    normalLabel->getProperties().set("Tooltip", "varoNormalLabel");
    normalLabel->onClick = [this]
    {
        // A label only moves the switch. The synchronous notification reaches the switch's
        // listeners before the click handler returns, and the next tick lights the label that
        // matches.
        modeSwitch->setToggleState(false, juce::sendNotificationSync);
    };
    addAndMakeVisible(*normalLabel);

    intenseLabel->getProperties().set("Tooltip", "varoIntenseLabel");
    intenseLabel->onClick = [this]
    {
        modeSwitch->setToggleState(true, juce::sendNotificationSync);
    };
    addAndMakeVisible(*intenseLabel);

    for (auto* button :
         {static_cast<juce::Component*>(powerButton.get()), static_cast<juce::Component*>(modeSwitch.get()),
          static_cast<juce::Component*>(normalLabel.get()),
          static_cast<juce::Component*>(intenseLabel.get())})
        button->setMouseCursor(juce::MouseCursor::PointingHandCursor);

    logo.setSupersampleFactor(4.0f);
    addAndMakeVisible(logo);
    for (auto* led : {&darkLed, &greenLed, &redLed})
    {
        // Added without being made visible: tick shows one of the three at a time.
        addChildComponent(*led);
        led->setInterceptsMouseClicks(false, false);
    }
    // The button showed its LED before the LEDs were children.
    calibrateButton->showCalibrationAsItIs();
    addAndMakeVisible(speakerAnimation);
    // The overlay is added after the speaker, so it lies in front of it where the two overlap.
    cabOffOverlay.setImage(ImageUtils::loadImageResource("VARO_cab_off.png"),
                           juce::RectanglePlacement::stretchToFit);
    cabOffOverlay.setInterceptsMouseClicks(false, false);
    addChildComponent(cabOffOverlay);
    addAndMakeVisible(meter);
    logo.setInterceptsMouseClicks(false, false);

    // Bindings: each click or drag is one undo step; the values show at once.
    amountAttachment =
        createGlobalSliderAttachment(state, amountKnob, ParamIds::speakerDynamicsValue.getParamID());
    auto& parameters = state.getParameterState();
    VARO::E2E::setTestId(*powerButton, ParamIds::speakerDynamicsOn.getParamID());
    // An unknown parameter ID gives null here, and the button then stays without a binding.
    if (auto* on = parameters.getParameter(ParamIds::speakerDynamicsOn.getParamID()))
        powerAttachment = std::make_unique<SlotAwareButtonAttachment>(*on, *powerButton,
                                                                      state.getUndoManager(), -1, nullptr);
    VARO::E2E::setTestId(*modeSwitch, ParamIds::speakerDynamicsMode.getParamID());
    if (auto* mode = parameters.getParameter(ParamIds::speakerDynamicsMode.getParamID()))
        modeAttachment = std::make_unique<SlotAwareButtonAttachment>(*mode, *modeSwitch,
                                                                     state.getUndoManager(), -1, nullptr);

    backgroundResampler = std::make_unique<VARO::Imaging::SingleImageResampler>(*this, background);
    // Calls resized, which places every child, so all of them must exist by now.
    setSize(Layout::panel.getWidth(), Layout::panel.getHeight());
    // Gives the panel correct LEDs, dimming and frames before its first paint. The timer is not
    // started here but in followShowing.
    tick();
}

SpeakerDynamics::~SpeakerDynamics()
{
    // Stopped first, so that no tick can run while the parts it uses are taken down.
    stopTimer();
    // The ancestors may outlive the panel and would otherwise go on calling a listener that no
    // longer exists.
    for (auto& ancestor : watchedAncestors)
        if (ancestor != nullptr)
            ancestor->removeComponentListener(this);
    // The instance is going: a run not yet applied ends without touching the stage.
    source.calibration.cancelRun();
    // The attachments refer to the buttons and the knob, so they go while those still exist.
    modeAttachment.reset();
    powerAttachment.reset();
    amountAttachment.reset();
    backgroundResampler.reset();
}

Halcyra::SVGComponents::StaticImageComponent& SpeakerDynamics::getLed(CalibrateButton::Led led) noexcept
{
    switch (led)
    {
        case CalibrateButton::Led::dark:
            return darkLed;
        case CalibrateButton::Led::green:
            return greenLed;
        // Red shares the return at the end, so the function gives an LED on every path.
        case CalibrateButton::Led::red:
            break;
    }
    return redLed;
}

float SpeakerDynamics::driveDbFor(float amount, bool intense) noexcept
{
    const auto& table = intense ? VAROProcessor::intenseTable : VAROProcessor::normalTable;
    // Linear in decibels over the knob's range: 0 gives driveAtMin, 150 gives driveAtMax and 75
    // the midpoint of the two.
    return table.driveAtMin + (table.driveAtMax - table.driveAtMin) * amount / 150.0f;
}

float SpeakerDynamics::driveGainFor(float amount, bool intense) noexcept
{
    const auto drive = driveDbFor(amount, intense);
    // A drive of -100 dB or less is full silence rather than a tiny gain, and NaN ends here too.
    // Above that, 20 dB gives a gain of 10.
    if (!(drive > -100.0f))
        return 0.0f;
    return std::pow(10.0f, drive / 20.0f);
}

void SpeakerDynamics::setAlphaIfChanged(juce::Component& component, float alpha)
{
    if (component.getAlpha() != alpha)
        component.setAlpha(alpha);
}

void SpeakerDynamics::updateTooltipFallback()
{
    auto& calibration = source.calibration;
    // Stays empty outside the listening phase, so the end of a run clears the text this panel
    // wrote.
    juce::String text;
    if (calibration.getPhase() == CalibrationPhase::Listening)
        text = calibration.isWaitingForAudio() ? waitingText : listeningText;
    // Written when the calibration's text changes, so a status someone else shows stays until then.
    if (writtenFallback.has_value() && *writtenFallback == text)
        return;
    // The optional tells "nothing written yet" from "an empty text written", so the first call
    // writes even an empty text.
    writtenFallback = text;
    tooltipFallback.setValue(text, nullptr);
}

void SpeakerDynamics::tick()
{
    // A hidden panel polls nothing: some ways of hiding tell no one.
    if (isTimerRunning() && !isShowing())
        stopTimer();

    // Polled before the LED choice below, which reads the button's LED, blink and flash states.
    calibrateButton->pollCalibrationState();
    updateTooltipFallback();

    const auto on = powerButton->getToggleState();
    // A blinking or flashing LED is shown even with the power off; otherwise an unpowered panel
    // shows the dark one.
    const auto ledBusy = calibrateButton->isLedBlinking() || calibrateButton->isFlashing();
    const auto led = (on || ledBusy) ? calibrateButton->getLedState() : CalibrateButton::Led::dark;
    for (auto which : {CalibrateButton::Led::dark, CalibrateButton::Led::green, CalibrateButton::Led::red})
    {
        auto& image = getLed(which);
        if (image.isVisible() != (which == led))
            image.setVisible(which == led);
    }

    const auto alpha = on ? 1.0f : dimmedAlpha;
    for (auto* dimmed :
         {static_cast<juce::Component*>(&amountKnob), static_cast<juce::Component*>(&numberDisplay),
          static_cast<juce::Component*>(&meter), static_cast<juce::Component*>(modeSwitch.get()),
          static_cast<juce::Component*>(normalLabel.get()),
          static_cast<juce::Component*>(intenseLabel.get())})
        setAlphaIfChanged(*dimmed, alpha);
    // The overlay should be visible exactly when the power is off, so visibility equal to the
    // power state means it has to change.
    if (cabOffOverlay.isVisible() == on)
        cabOffOverlay.setVisible(!on);
    // The power button is not in this list: it has to stay usable to switch the panel on again.
    for (auto* control :
         {static_cast<juce::Component*>(&amountKnob), static_cast<juce::Component*>(calibrateButton.get()),
          static_cast<juce::Component*>(modeSwitch.get()), static_cast<juce::Component*>(normalLabel.get()),
          static_cast<juce::Component*>(intenseLabel.get())})
        if (control->isEnabled() != on)
            control->setEnabled(on);

    const auto intense = modeSwitch->getToggleState();
    // The labels mirror the switch. With a notification their click handlers would run and set the
    // switch in turn.
    normalLabel->setToggleState(!intense, juce::dontSendNotification);
    intenseLabel->setToggleState(intense, juce::dontSendNotification);

    const auto amount = amountKnob.getValue();
    numberDisplay.update(amount);

    // Computed from the knob and the switch before the meter and the speaker are updated, since
    // both scale their reading by it.
    driveGain = driveGainFor(static_cast<float>(amount), intense);
    // Relaxed order is enough, because each reading is used by itself and guards no other data.
    const auto level = source.level.load(std::memory_order_relaxed);
    // A non-finite level counts as silence, which lets the meter fall at its normal speed.
    meter.update(std::isfinite(level) ? level * driveGain : 0.0f);

    if (on)
    {
        // Set before the update, which reads it to pick the frame.
        speakerAnimation.modeOffset = intense ? 0.1f : 0.0f;
        speakerAnimation.update(source.peak.load(std::memory_order_relaxed),
                                source.lfo.load(std::memory_order_relaxed), driveGain);
    }
    else
    {
        // A peak of 0 and an LFO of 0 give the rest frame, 11 of 24. The mode offset left from
        // before has no effect, as it is multiplied by the LFO.
        speakerAnimation.update(0.0f, 0.0f, 1.0f);
    }

    // The editor's zoom moves no component: the displays check their pixel size here.
    numberDisplay.getResampler().followSize();
    meter.getResampler().followSize();
    speakerAnimation.getResampler().followSize();
}

void SpeakerDynamics::paint(juce::Graphics& g)
{
    if (backgroundResampler != nullptr && background.isValid())
        backgroundResampler->drawImage(g, 0);
}

void SpeakerDynamics::resized()
{
    const auto place = [this](juce::Component& child, juce::Rectangle<int> designBounds)
    {
        // The layout is given in the coordinates of the whole design, so the panel's own position
        // is taken off: with a panel at (100, 50), a child at (130, 70) lands at (30, 20).
        child.setBounds(designBounds - Layout::panel.getPosition());
    };
    place(amountKnob, Layout::knob);
    // The meter takes the knob's exact bounds, so its lit scale lies around the knob.
    place(meter, Layout::knob);
    place(numberDisplay, Layout::number);
    place(*calibrateButton, Layout::calibrate);
    for (auto* led : {&darkLed, &greenLed, &redLed})
        place(*led, Layout::led);
    place(*powerButton, Layout::power);
    place(*modeSwitch, Layout::mode);
    place(*normalLabel, Layout::normalLabel);
    place(*intenseLabel, Layout::intenseLabel);
    place(logo, Layout::logo);
    place(speakerAnimation, Layout::speaker);
    place(cabOffOverlay, Layout::cabOff);
}

void SpeakerDynamics::visibilityChanged()
{
    followShowing();
}

void SpeakerDynamics::parentHierarchyChanged()
{
    // The main view leaves its editor window when the window closes: a run still listening then
    // ends without a recommendation and the stage stays as it was.
    const auto inEditor = findParentComponentOfClass<juce::AudioProcessorEditor>() != nullptr;
    // Acts only on the change from inside an editor to outside one, so a panel that has not been
    // in an editor yet cancels nothing.
    if (wasInEditor && !inEditor)
    {
        source.calibration.cancelRun();
        // Brought up to date here because the timer may be about to stop, and then no tick would
        // show the cancelled run.
        calibrateButton->showCalibrationAsItIs();
        updateTooltipFallback();
    }
    wasInEditor = inEditor;
    watchAncestors();
    followShowing();
}

void SpeakerDynamics::watchAncestors()
{
    // The old chain is let go in full before the new one is walked, so an ancestor that no longer
    // holds the panel stops reporting to it.
    for (auto& ancestor : watchedAncestors)
        if (ancestor != nullptr)
            ancestor->removeComponentListener(this);
    watchedAncestors.clear();
    for (auto* ancestor = getParentComponent(); ancestor != nullptr;
         ancestor = ancestor->getParentComponent())
    {
        // The whole chain is watched up to the top: hiding any ancestor changes isShowing without
        // a call to this panel's own visibilityChanged.
        ancestor->addComponentListener(this);
        watchedAncestors.emplace_back(ancestor);
    }
}

void SpeakerDynamics::followShowing()
{
    if (isShowing())
    {
        // A timer already running is left alone, so repeated calls neither restart its interval
        // nor add extra ticks, which would speed up the meter's fall.
        if (!isTimerRunning())
        {
            // Refreshes the panel at once, as its values may be old after a time hidden, instead
            // of waiting one interval.
            tick();
            startTimer(tickMs);
        }
    }
    else
    {
        // Also reached when the timer is already stopped, which does nothing.
        stopTimer();
    }
}
