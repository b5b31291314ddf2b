/*
 * Runs the bar at the bottom of the main view: input and output gain with meters and clip lights,
 * the power switch, the routing selector, and the buttons that record takes and open their folder.
 * Parameters reach it through attachments, runtime flags through onChange callbacks, and levels
 * through a timer that polls meterSource while the bar is in a window. A take's file moves from
 * currentRecordingFile to takeBeingWritten when it stops, and collectWrittenTake then keeps,
 * deletes or hands on the file. Recording needs attachRecorder to be called first.
 */
#include "UI/Footer/Footer.h"

#include "Common/Directories.h"
#include "Common/E2E.h"
#include "Common/EmbeddedResources.h"
#include "Common/RecordingNames.h"
#include "Plugin/PluginProcessor.h"
#include "Plugin/Recorder.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "TD_core/DesktopLauncher.h"
#include "UI/Attachments/ParameterSliderAttachment.h"
#include "UI/Attachments/SlotAwareAttachments.h"
#include "UI/Common/PanelArt.h"
#include "UI/Common/SingleImageResampler.h"
#include "UI/Common/VAROStyle.h"
#include "UI/Common/ValueLabelBinding.h"
#include "UI/Footer/StandaloneAccess.h"

#include <utility>

namespace
{
// Rectangles in the main view's design coordinates; the footer stands at (0, 788).
const juce::Rectangle<int> inputSliderBounds{15, 788, 143, 40};
const juce::Rectangle<int> outputSliderBounds{1051, 788, 143, 40};
const juce::Rectangle<int> powerButtonBounds{1211, 790, 35, 35};
const juce::Rectangle<int> routingSelectorBounds{209, 783, 75, 50};
const juce::Rectangle<int> inputClipBounds{152, 801, 16, 16};
const juce::Rectangle<int> inputLabelBounds{157, 788, 63, 40};
const juce::Rectangle<int> routingDividerBounds{213, 795, 1, 27};
const juce::Rectangle<int> outputLabelBounds{995, 788, 65, 40};
const juce::Rectangle<int> outputClipBounds{1188, 801, 16, 16};
const juce::Rectangle<int> inputMuteBounds{516, 794, 280, 24};
const juce::Rectangle<int> footerRecordButtonBounds{914, 796, 48, 24};
const juce::Rectangle<int> footerOpenRecordingsFolderBounds{968, 798, 27, 21};
// Time between two flips of the record button, so a full on-off cycle takes one second.
constexpr int footerRecordBlinkMs = 500;
// How often a running take is checked for a stall. The same timer is restarted at the shorter
// interval below once the take stops.
constexpr int footerRecordingWatchMs = 250;
// How often a stopped take is looked at until its writer is done with it.
constexpr int footerWrittenTakeWatchMs = 20;
constexpr float footerRecordWritingAlpha = 0.4f;
// Both tooltip values are stored under the button's "Tooltip" property; showTakeBeingWritten swaps
// one for the other.
constexpr const char* recordTooltip = "riffRecord";
constexpr const char* recordWritingTooltip = "riffRecordWriting";

Halcyra::SVGComponents::StaticImageComponent embeddedSvg(const char* fileName)
{
    const auto resource = VARO::EmbeddedResources::get(fileName);
    // When there is no data the size is forced to 0 too, so the pair never claims bytes behind a
    // null pointer.
    return {resource.data, resource.data != nullptr ? resource.size : 0};
}

Halcyra::SVGComponents::ButtonComponent powerSwitch()
{
    const auto off = VARO::EmbeddedResources::get("Button_power_off.svg");
    const auto on = VARO::EmbeddedResources::get("Button_power_on.svg");
    const auto hover = VARO::EmbeddedResources::get("Button_power_hover.svg");
    return Halcyra::SVGComponents::ButtonComponent("PowerButton", off.data, off.size, on.data, on.size)
        .withHoverImage(hover.data, hover.size);
}

// Unlike the power switch, this one has a hover image for each toggle state, because the blinker
// flips the state while the mouse may be resting on the button.
Halcyra::SVGComponents::ButtonComponent footerRecordSwitch()
{
    const auto off = VARO::EmbeddedResources::get("rec_button=off.svg");
    const auto on = VARO::EmbeddedResources::get("rec_button=on.svg");
    const auto hover = VARO::EmbeddedResources::get("rec_button=off_hover.svg");
    const auto onHover = VARO::EmbeddedResources::get("rec_button=on_hover.svg");
    return Halcyra::SVGComponents::ButtonComponent("RecordButton", off.data, off.size, on.data, on.size)
        .withHoverImage(hover.data, hover.size)
        .withOnHoverImage(onHover.data, onHover.size);
}

Halcyra::SVGComponents::ButtonComponent footerFolderButton()
{
    const auto off = VARO::EmbeddedResources::get("rec_folder_alt3=default.svg");
    const auto hover = VARO::EmbeddedResources::get("rec_folder_alt3=hover.svg");
    // There is no separate "on" drawing: the hover image stands in for it, so a toggled button
    // looks the same with or without the mouse over it.
    return Halcyra::SVGComponents::ButtonComponent("OpenRecordingsFolder", off.data, off.size, hover.data,
                                                   hover.size)
        .withHoverImage(hover.data, hover.size);
}

void styleLabel(juce::Label& label, const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
    label.setColour(juce::Label::textColourId, VAROStyle::footerLabelText);
    label.setFont(VARO::PanelArt::font(14.5f));
    label.setJustificationType(juce::Justification::centred);
    // Labels let clicks through, so one that overlaps a slider doesn't take the mouse from it.
    label.setInterceptsMouseClicks(false, false);
}
} // namespace

Footer::Footer(ApplicationState& stateToUse)
    : state(stateToUse)
    , backgroundImage(VARO::PanelArt::image("background_footer_bar.png"))
    , instanceIsStereo(state.getRuntime(), ApplicationState::InstanceIsStereoId, nullptr, false)
    , routingIsStereo(state.getRuntime(), ApplicationState::RoutingIsStereoId, nullptr, true)
    , outputIsStereo(state.getRuntime(), ApplicationState::OutputIsStereoId, nullptr, false)
    , powerButton(powerSwitch())
    , outputClipOff(embeddedSvg("Led_off.svg"))
    , outputClipOn(embeddedSvg("Led_red.svg"))
    , inputClipOff(embeddedSvg("Led_off.svg"))
    , inputClipOn(embeddedSvg("Led_red.svg"))
    , routingDivider(embeddedSvg("input_routing_divider.svg"))
    , routingDividerGreyed(embeddedSvg("input_routing_divider=greyed_out.svg"))
    , showSettingsPopup(state.getRuntime(), ApplicationState::ShowSettingsPopupId, nullptr, false)
    , recordButton(footerRecordSwitch())
    , openFolderButton(footerFolderButton())
{
    setName("Footer");
    setOpaque(false);

    // Gains: each drag is one undo step; a double or Alt-click returns to the default.
    inputAttachment =
        createGlobalSliderAttachment(state, inputMeter.getSlider(), ParamIds::input.getParamID());
    outputAttachment =
        createGlobalSliderAttachment(state, outputMeter.getSlider(), ParamIds::output.getParamID());

    // The power switch: on while the plug-in processes; each click is one undo step.
    VARO::E2E::setTestId(powerButton, "enabled");
    // The button flips itself on a click and the attachment carries the new state to the
    // parameter. The record button below does the opposite.
    powerButton.setClickingTogglesState(true);
    if (auto* enabled = state.getParameterState().getParameter(ParamIds::enabled.getParamID()))
        powerAttachment = std::make_unique<SlotAwareButtonAttachment>(*enabled, powerButton,
                                                                      state.getUndoManager(), -1, nullptr);
    powerButton.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    powerButton.getProperties().set("Tooltip", "enabledPlugin");
    addAndMakeVisible(powerButton);

    // Record and open-folder buttons: hidden until a recorder is attached (standalone only).
    recordButton.setClickingTogglesState(false);
    // Idle is the toggled-on picture. Clicks don't flip it, because the toggle state belongs to
    // the blinker, which alternates it while a take runs; whether a take is running is read from
    // isRecording, not from the button.
    recordButton.setToggleState(true, juce::dontSendNotification);
    recordButton.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    recordButton.getProperties().set("Tooltip", recordTooltip);
    recordButton.onClick = [this]
    {
        toggleRecording();
    };
    addChildComponent(recordButton);
    openFolderButton.setClickingTogglesState(false);
    openFolderButton.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    openFolderButton.getProperties().set("Tooltip", "openRecordingsFolder");
    openFolderButton.onClick = [this]
    {
        openRecordingsFolder();
    };
    addChildComponent(openFolderButton);

    styleLabel(inputLabel, "Input");
    addAndMakeVisible(inputLabel);
    for (auto [meter, label, name, tooltip] :
         {std::tuple{&inputMeter, &inputLabel, "Input", "inputLevelMeter"},
          std::tuple{&outputMeter, &outputLabel, "Output", "outputLevelMeter"}})
    {
        // The output label is added just before its meter, as the input label was, so each meter
        // lies in front of its label where they meet: the output label spans x 995 to 1060 and its
        // meter starts at 1051.
        if (meter == &outputMeter)
        {
            styleLabel(outputLabel, "Output");
            addAndMakeVisible(outputLabel);
        }
        addAndMakeVisible(*meter);
        meter->getProperties().set("Tooltip", tooltip);
        meter->getSlider().getProperties().set("Tooltip", tooltip);
        meter->getSlider().setMouseCursor(juce::MouseCursor::PointingHandCursor);
        UI::Common::bindValueLabelToSlider(meter->getSlider(), *label, name);
    }

    // The input-mute pill opens the audio settings; it shows only in the standalone application.
    inputMuteIndicator.onClick = [this]
    {
        showSettingsPopup.setValue(true);
    };
    addChildComponent(inputMuteIndicator);
    if (const auto holder = StandaloneAccess::find(state.getInstance().getAudioProcessor()))
        inputMuteIndicator.bindTo(holder->inputMute);

    // The lights overlap the ends of the meters (the input light starts at x 152, the input meter
    // ends at 158), so they must let the mouse through or those last 6 pixels couldn't be dragged.
    // All four start hidden, and the two "off" lights are then shown.
    for (auto* light : {&outputClipOff, &outputClipOn, &inputClipOff, &inputClipOn})
    {
        light->setInterceptsMouseClicks(false, false);
        addChildComponent(*light);
    }
    outputClipOff.setVisible(true);
    inputClipOff.setVisible(true);
    addAndMakeVisible(routingDivider);
    addChildComponent(routingDividerGreyed);

    // Must exist before onInstanceIsStereoChanged runs below, which would otherwise skip setting
    // whether it is interactive.
    routingSelector = std::make_unique<RoutingSelector>(state);
    addAndMakeVisible(*routingSelector);

    instanceIsStereo.onChange = [this]
    {
        onInstanceIsStereoChanged();
    };
    routingIsStereo.onChange = [this]
    {
        updateMeterWidths();
    };
    outputIsStereo.onChange = [this]
    {
        updateMeterWidths();
    };
    // The callbacks above report later changes; this call brings the selector, the dividers and
    // the meters in line with the values as they are now.
    onInstanceIsStereoChanged();

    backgroundResampler = std::make_unique<VARO::Imaging::SingleImageResampler>(*this, backgroundImage);
}

Footer::~Footer()
{
    // Timers stop and callbacks are cleared first, because each of them reaches back into this
    // footer and its controls, which are about to be taken apart.
    meterPoller.stopTimer();
    recordingWatch.stopTimer();
    recordBlinker.stopTimer();
    folderBlinker.stopTimer();
    instanceIsStereo.onChange = nullptr;
    routingIsStereo.onChange = nullptr;
    outputIsStereo.onChange = nullptr;
    // The attachments go before the controls they listen to.
    powerAttachment.reset();
    outputAttachment.reset();
    inputAttachment.reset();
    backgroundResampler.reset();
}

void Footer::paint(juce::Graphics& g)
{
    if (backgroundResampler != nullptr)
        backgroundResampler->drawImage(g, 0);
}

void Footer::resized()
{
    // The rectangles are the main view's: take away where the footer stands in it.
    const auto origin = getPosition();
    // With the footer at (0, 788), the power button's (1211, 790) becomes (1211, 2). JUCE doesn't
    // call resized for a move without a size change, so the position must be set before or
    // together with the size.
    const auto local = [origin](juce::Rectangle<int> designBounds)
    {
        return designBounds - origin;
    };
    inputMeter.setBounds(local(inputSliderBounds));
    outputMeter.setBounds(local(outputSliderBounds));
    powerButton.setBounds(local(powerButtonBounds));
    inputClipOff.setBounds(local(inputClipBounds));
    inputClipOn.setBounds(local(inputClipBounds));
    inputLabel.setBounds(local(inputLabelBounds));
    inputLabel.setJustificationType(juce::Justification::centred);
    routingDivider.setBounds(local(routingDividerBounds));
    routingDividerGreyed.setBounds(local(routingDividerBounds));
    outputLabel.setBounds(local(outputLabelBounds));
    outputClipOff.setBounds(local(outputClipBounds));
    outputClipOn.setBounds(local(outputClipBounds));
    if (routingSelector != nullptr)
        routingSelector->setBounds(local(routingSelectorBounds));
    inputMuteIndicator.setBounds(local(inputMuteBounds));
    recordButton.setBounds(local(footerRecordButtonBounds));
    openFolderButton.setBounds(local(footerOpenRecordingsFolderBounds));
}

// JUCE calls this whenever this component or one of its parents is added or removed. Without a
// meterSource the poller isn't started here.
void Footer::parentHierarchyChanged()
{
    // Back in a window: resume polling (the poller stops itself while the footer is off screen).
    if (getPeer() != nullptr && meterSource && !meterPoller.isTimerRunning())
        meterPoller.startTimer(pollIntervalMs);
}

void Footer::MeterPoller::timerCallback()
{
    // Poll before checking the window: with no peer isShowing is false, so this last poll clears
    // wasShowing, and the first poll after the return is recognised as a comeback.
    footer.pollMeters();
    if (footer.getPeer() == nullptr)
        stopTimer();
}

void Footer::pollMeters()
{
    const auto showing = isShowing();
    // wasShowing is updated even on the polls that return early below; otherwise a comeback would
    // go unnoticed.
    const auto cameBack = showing && !wasShowing;
    wasShowing = showing;
    if (!showing || !meterSource)
        return;

    // The source is read even on a comeback, when the result is thrown away, so that the next poll
    // doesn't receive the old levels.
    auto reading = meterSource();
    if (cameBack)
        reading = {}; // what piled up while off screen is old news: start from silence

    ++numReadings;
    inputMeter.setGainLR(reading.inputLeft, reading.inputRight);
    outputMeter.setGainLR(reading.outputLeft, reading.outputRight);
    updateClipLight(reading.outputClipped, outputClipHold, outputClipOff, outputClipOn);
    updateClipLight(reading.inputClipped, inputClipHold, inputClipOff, inputClipOn);
}

// Shows the red light at once and keeps it for clipHoldPolls polls after the last clipped one. A
// hold of 3, for instance, would count 2, 1, 0 over three clean polls and go dark on the third; a
// new clip in between starts the count again. Nothing counts down while the footer is hidden,
// since polling returns before this.
void Footer::updateClipLight(bool clipped, int& hold, juce::Component& off, juce::Component& on)
{
    if (clipped)
    {
        hold = clipHoldPolls;
        off.setVisible(false);
        on.setVisible(true);
    }
    else if (hold > 0 && --hold == 0)
    {
        on.setVisible(false);
        off.setVisible(true);
    }
}

void Footer::onInstanceIsStereoChanged()
{
    // The selector is touched only when its state really differs. The two dividers share one
    // rectangle, so exactly one of them is shown.
    if (routingSelector != nullptr && routingSelector->isInteractive() != instanceIsStereo.get())
        routingSelector->setInteractive(instanceIsStereo.get());
    routingDivider.setVisible(instanceIsStereo.get());
    routingDividerGreyed.setVisible(!instanceIsStereo.get());
    updateMeterWidths();
}

void Footer::updateMeterWidths()
{
    // The input meter is stereo when both the instance and the routing are. The output meter needs
    // a stereo output, and obeys the routing only in a stereo instance: a mono instance with a
    // stereo output shows a mono input and a stereo output, whatever the routing says.
    const auto inputStereo = instanceIsStereo.get() && routingIsStereo.get();
    const auto outputStereo = outputIsStereo.get() && (!instanceIsStereo.get() || routingIsStereo.get());
    for (auto [meter, stereo] : {std::pair{&inputMeter, inputStereo}, std::pair{&outputMeter, outputStereo}})
        if (meter->stereo != stereo)
        {
            // The flag is a plain field that doesn't redraw by itself, hence the repaint, made
            // just for a meter that changed.
            meter->stereo = stereo;
            meter->repaint();
        }
}

//==============================================================================
void Footer::ToggleBlinker::timerCallback()
{
    // A negative count never reaches 0 and blinks until the timer is stopped from outside. A
    // positive one counts flips: with 2, two ticks flip the button and the third stops the timer
    // and restores restState.
    if (remaining != 0)
    {
        if (remaining > 0)
            --remaining;
        button.setToggleState(!button.getToggleState(), juce::dontSendNotification);
        return;
    }
    stopTimer();
    button.setToggleState(restState, juce::dontSendNotification);
}

// One timer serves both phases of a take: it looks for a stall while recording, then for the
// writer's result, and stops itself when there is neither. The recording case comes first, and
// stopRecording switches to the other by moving the file name.
void Footer::RecordingWatch::timerCallback()
{
    if (footer.isRecording())
    {
        if (footer.recorder->hasStalled())
            footer.stopRecording();
    }
    else if (footer.isWritingTake())
        footer.collectWrittenTake();
    else
        stopTimer();
}

void Footer::attachRecorder(Recorder* recorderToUse)
{
    // The pointer is used by later clicks and timer ticks, long after this call. Passing nullptr
    // hides both buttons and makes isRecording and isWritingTake false, whatever file names are
    // still held.
    recorder = recorderToUse;
    recordButton.setVisible(recorder != nullptr);
    openFolderButton.setVisible(recorder != nullptr);
}

bool Footer::isRecording() const noexcept
{
    // The file name is the state: it is set once the recorder has started and emptied by
    // stopRecording.
    return recorder != nullptr && currentRecordingFile != juce::File();
}

bool Footer::isWritingTake() const noexcept
{
    // Never true together with isRecording: stopRecording empties one name as it fills the other,
    // and startRecording refuses while this one is set.
    return recorder != nullptr && takeBeingWritten != juce::File();
}

// The record button stands dimmed while the last take is still being written, and its tooltip says
// why; it is as before once the take has been handed on.
void Footer::showTakeBeingWritten(bool writing)
{
    recordButton.getProperties().set("Tooltip", writing ? recordWritingTooltip : recordTooltip);
    // The button is dimmed but not disabled, so a click still gets through to startRecording,
    // which tells the user why it has to wait.
    recordButton.setAlpha(writing ? footerRecordWritingAlpha : 1.0f);
}

juce::File Footer::getRecordingsFolder() const
{
    return Directories::getRecordingsDir();
}

void Footer::reportRecordingError(const juce::String& text)
{
    // With no callback set, the text is dropped.
    if (onRecordingError)
        onRecordingError(text);
}

void Footer::toggleRecording()
{
    if (recorder == nullptr)
        return;
    if (isRecording())
        stopRecording();
    else
        startRecording();
}

void Footer::startRecording()
{
    // Every check that refuses comes before the recorder is started, and the footer's own state
    // changes only after a successful start, so a refusal leaves nothing to undo.
    if (recorder == nullptr || isRecording())
        return;
    if (isWritingTake())
        return reportRecordingError("The last take is still being written to the disk. A new take can "
                                    "start once it has been saved.");

    // Where no standalone holder is found, the mute and device checks are skipped.
    if (const auto holder = StandaloneAccess::find(state.getInstance().getAudioProcessor()))
    {
        auto* device =
            holder->deviceManager != nullptr ? holder->deviceManager->getCurrentAudioDevice() : nullptr;
        // Mute is tested ahead of the device, so a muted input is the reason given even when there
        // is no device either.
        if (static_cast<bool>(holder->inputMute.getValue()))
            return reportRecordingError(
                "Input is muted, so there is nothing to record. Unmute the input first.");
        // Has to come before the channel test below, which uses the device.
        if (device == nullptr)
            return reportRecordingError(
                "No audio device is active. Select an input and output in the audio settings.");
        if (device->getActiveInputChannels().isZero())
            return reportRecordingError("No audio input is selected. Choose an input device in the audio "
                                        "settings to record your playing.");
    }

    const auto folder = getRecordingsFolder();
    // A folder that already exists counts as success in JUCE.
    if (!folder.createDirectory())
        return reportRecordingError("Couldn't create the recordings folder:\n" + folder.getFullPathName());

    // A name of its own, even for two takes started within one second: no take replaces another.
    const auto stem = RecordingNames::provisionalStem(juce::Time::getCurrentTime());
    juce::String error;
    // Tries numbered candidates until one is free and starts: if the first two files exist, the
    // third is used. A failed start moves on to the next number only if the file now exists;
    // otherwise the trouble isn't the name, and the loop ends with the message below. The same
    // message follows if all 1000 are used up.
    for (int attempt = 1; attempt <= 1000; ++attempt)
    {
        const auto file = RecordingNames::candidate(folder, stem, attempt);
        if (file.exists())
            continue;
        if (recorder->start(file, error))
        {
            // Must be set for the watch to work: a tick that finds neither a running take nor one
            // being written stops the timer.
            currentRecordingFile = file;
            // -1 blinks without end; stopRecording ends it.
            recordBlinker.blink(-1, footerRecordBlinkMs);
            recordingWatch.startTimer(footerRecordingWatchMs);
            return;
        }
        if (file.exists())
            continue; // taken meanwhile
        break;
    }
    reportRecordingError("Couldn't start recording. The recordings folder may not be writable:\n" +
                         folder.getFullPathName());
}

// Called by a click on the record button and by the watch when the recorder has stalled. With no
// take running it still stops the recorder and resets the button, then returns.
void Footer::stopRecording()
{
    if (recorder == nullptr)
        return;
    recorder->stop();
    recordBlinker.stopTimer();
    // Stopping the blinker leaves the button at whichever flip came last, so its rest state is put
    // back by hand.
    recordButton.setToggleState(recordBlinker.restState, juce::dontSendNotification);
    if (currentRecordingFile == juce::File())
        return;

    // The writer writes what is left and closes the file on its own thread, however long the disk
    // takes; the take is handed on once it is done.
    takeBeingWritten = std::exchange(currentRecordingFile, juce::File());
    showTakeBeingWritten(true);
    // Restarts the timer already running for the take, now at the shorter interval.
    recordingWatch.startTimer(footerWrittenTakeWatchMs);
}

// Runs on each tick of the watch after a stop. An empty result means the writer isn't done, so the
// state stays as it is and the next tick asks again.
void Footer::collectWrittenTake()
{
    const auto written = recorder->takeResult();
    if (!written.has_value())
        return;
    const auto& result = *written;
    // All the state of the finished take is cleared before any callback runs, so a callback that
    // starts a new take isn't refused, and the watch it starts isn't stopped by the lines below.
    const auto file = std::exchange(takeBeingWritten, juce::File());
    showTakeBeingWritten(false);
    recordingWatch.stopTimer();
    // Tested first, so a file that couldn't be repaired is kept even if the frame count is 0. This
    // branch and the two below return without calling onRecordingFinished.
    if (result.repairFailed)
    {
        // Cut by a full disk and not repaired: what reached the disk may be minutes of audio, so the
        // file stays as it is, under its provisional name, and the user is told where.
        return reportRecordingError("The take could not be finished, the disk may be full. What reached "
                                    "the disk is kept, unfinished, here:\n" +
                                    file.getFullPathName());
    }
    if (result.framesWritten == 0 && result.writeFailed)
    {
        // Not one frame reached the disk: no file is left under the take's name.
        file.deleteFile();
        // Names the folder instead of the file, which has just been deleted.
        return reportRecordingError("The take could not be written, the disk may be full:\n" +
                                    file.getParentDirectory().getFullPathName());
    }
    if (result.framesWritten == 0 && result.isComplete())
    {
        // No audio reached the recorder: there is no take to name.
        file.deleteFile();
        return reportRecordingError(
            "Nothing was recorded: no audio reached the recorder while the take ran.");
    }
    // Reached by incomplete takes too: what was saved is handed on first, and the problem is
    // reported after it.
    if (onRecordingFinished)
        onRecordingFinished(file);
    // Shown over the naming dialog: the take is there, but not all of it.
    if (const auto problem = describeTakeProblem(result.writeFailed, result.formatChanged,
                                                 result.framesDropped, result.sampleRate);
        problem.isNotEmpty())
        reportRecordingError(problem);
}

// Names a single problem, the first that applies: a failed write, then a changed format, then
// dropped frames. A take that was cut short and also lost frames is described by what cut it
// short. An empty string means there is nothing to report.
juce::String Footer::describeTakeProblem(bool writeFailed, bool formatChanged, juce::int64 framesDropped,
                                         double sampleRate)
{
    if (writeFailed)
        return "The recording stopped early: the take could not be written completely, the disk may be "
               "full. What was written before is kept.";
    if (formatChanged)
        return "The recording stopped because the audio device changed its sample rate or channels. "
               "What was recorded before is kept.";
    if (framesDropped > 0)
    {
        // 4800 frames lost at 48000 Hz give 100 ms. Ten frames round to 0 and are shown as 1 ms,
        // so a loss is never reported as none; an unknown rate of 0 also ends up as 1 ms instead
        // of a division by zero.
        const auto ms =
            sampleRate > 0.0 ? juce::roundToInt(1000.0 * static_cast<double>(framesDropped) / sampleRate) : 0;
        return "Part of the take is missing: " + juce::String(juce::jmax(1, ms)) +
               " ms of audio could not be written in time.";
    }
    return {};
}

void Footer::openRecordingsFolder()
{
    // Before the first take there is no folder yet: it is made now (with its parents), and where it
    // cannot be the user is told, never left with a button that does nothing.
    const auto folder = getRecordingsFolder();
    // The second test makes sure that what stands at the path is a folder before it is opened.
    if (!folder.createDirectory() || !folder.isDirectory())
        return reportRecordingError("Couldn't create the recordings folder:\n" + folder.getFullPathName());
    // launcher takes precedence when it is set; otherwise the footer's desktopLauncher is used and
    // must exist.
    auto& opener = launcher != nullptr ? *launcher : static_cast<DesktopLauncher&>(*desktopLauncher);
    // If the launch fails, the message carries the full path so the user can still find the folder
    // by hand.
    if (!opener.launch({DesktopLauncher::opener, folder.getFullPathName()}))
        reportRecordingError("Couldn't open the recordings folder. It is here:\n" + folder.getFullPathName());
}
