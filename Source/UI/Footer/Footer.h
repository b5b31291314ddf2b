#pragma once

#include "State/ValueWrapper.h"
#include "TD_core/DesktopLauncher.h"
#include "UI/Common/MeteringSlider.h"
#include "UI/Footer/InputMuteIndicator.h"
#include "UI/Footer/RoutingSelector.h"
#include "halcyra_ui/SVGComponents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ApplicationState;
class Recorder;
class ParameterSliderAttachment;
class SlotAwareButtonAttachment;
namespace VARO::Imaging
{
class SingleImageResampler;
}

// The bar across the bottom of the main view (1260 x 40): input gain with its meter and clip light,
// the "Input" label, the routing divider and mono/stereo selector, the input-mute pill, the "Output"
// label, output gain with its meter and clip light, and the power switch. It follows the runtime
// flags InstanceIsStereo, RoutingIsStereo and OutputIsStereo, which the processor writes only on the
// message thread, and polls the processor's meters through meterSource while it is on screen.
//
// In the standalone application the main view attaches the processor's recorder: the record button
// (or the editor's R key) starts and stops a take of the output, written under a provisional name in
// the recordings folder and handed to onRecordingFinished when it stops; the folder button opens
// that folder. Problems reach onRecordingError. Without a recorder (every plug-in) both stay hidden.
class Footer : public juce::Component
{
public:
    // Flips a button's toggle state a number of times (-1: until stopped), then returns it to its
    // rest state.
    class ToggleBlinker : public juce::Timer
    {
    public:
        ToggleBlinker(juce::Button& buttonToBlink, bool restStateToUse)
            : button(buttonToBlink)
            , restState(restStateToUse)
        {
        }
        ~ToggleBlinker() override { stopTimer(); }

        // Shows the opposite of the rest state at once, then flips every intervalMs.
        void blink(int toggles, int intervalMs)
        {
            remaining = toggles;
            button.setToggleState(!restState, juce::dontSendNotification);
            startTimer(intervalMs);
        }
        void timerCallback() override;

        juce::Button& button;
        const bool restState;
        int remaining = 0;
    };

    // One reading of the meters: linear peaks since the previous reading and the clip flags.
    struct MeterData
    {
        float inputLeft = 0.0f;
        float inputRight = 0.0f;
        float outputLeft = 0.0f;
        float outputRight = 0.0f;
        bool inputClipped = false;
        bool outputClipped = false;
    };

    // Reads the meters every pollIntervalMs while the footer is showing; it stops itself when the
    // footer has left its window and the footer starts it again when it is back in one.
    class MeterPoller : public juce::Timer
    {
    public:
        explicit MeterPoller(Footer& owner)
            : footer(owner)
        {
        }
        void timerCallback() override;

    private:
        Footer& footer;
    };

    static constexpr int height = 40;
    static constexpr int pollIntervalMs = 16;
    // Polls a clip light stays red after the last clipped reading.
    static constexpr int clipHoldPolls = 120;

    explicit Footer(ApplicationState& state);
    ~Footer() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    std::function<MeterData()> meterSource;
    MeterPoller meterPoller{*this};

    // Standalone only: a take has stopped (its file, still under its provisional name), and a take
    // could not start or lost part of itself (the text to show). A take cut by a full disk that could
    // not be repaired is only reported, with where its file stays.
    std::function<void(const juce::File&)> onRecordingFinished;
    std::function<void(const juce::String&)> onRecordingError;

    // Attaches the recorder (null detaches) and shows the record and folder buttons while one is.
    void attachRecorder(Recorder* recorderToUse);
    Recorder* getRecorder() const noexcept { return recorder; }
    bool isRecording() const noexcept;
    // Whether a stopped take is still being written to the disk. The record button's tooltip says
    // so meanwhile, and no take starts; once it has been written the take is handed on as usual.
    bool isWritingTake() const noexcept;
    // Start a take / stop it; both do nothing without a recorder. A stop returns at once: the take
    // is handed on (onRecordingFinished or onRecordingError) once its writer has written all of it.
    void startRecording();
    void stopRecording();
    // The record button's action and the R key's: stops a running take, else starts one.
    void toggleRecording();
    // Opens the recordings folder (created when missing) in the desktop's file manager.
    void openRecordingsFolder();
    // Lets the folder button flash (after a take was kept).
    void flashFolderButton() { folderBlinker.blink(10, 125); }

    // Where takes go: the recordings folder in the user's documents.
    juce::File getRecordingsFolder() const;
    // Opens folders; tests put a recorder of the calls in its place (null: the desktop's).
    void setLauncher(DesktopLauncher* launcherToUse) noexcept { launcher = launcherToUse; }

    // What to tell the user about a take that is not whole (empty when it is).
    static juce::String describeTakeProblem(bool writeFailed, bool formatChanged, juce::int64 framesDropped,
                                            double sampleRate);

    // One poll, as the timer runs it: takes a reading and passes it to the meters and clip lights.
    // Does nothing while the footer is not showing or there is no source.
    void pollMeters();

    MeteringSlider& getInputMeter() noexcept { return inputMeter; }
    MeteringSlider& getOutputMeter() noexcept { return outputMeter; }
    juce::Button& getPowerButton() noexcept { return powerButton; }
    RoutingSelector& getRoutingSelector() noexcept { return *routingSelector; }
    InputMuteIndicator& getInputMuteIndicator() noexcept { return inputMuteIndicator; }
    Halcyra::SVGComponents::ButtonComponent& getRecordButton() noexcept { return recordButton; }
    Halcyra::SVGComponents::ButtonComponent& getOpenFolderButton() noexcept { return openFolderButton; }
    ToggleBlinker& getRecordBlinker() noexcept { return recordBlinker; }
    ToggleBlinker& getFolderBlinker() noexcept { return folderBlinker; }
    juce::Label& getInputLabel() noexcept { return inputLabel; }
    juce::Label& getOutputLabel() noexcept { return outputLabel; }
    bool isInputClipLit() const noexcept { return inputClipOn.isVisible(); }
    bool isOutputClipLit() const noexcept { return outputClipOn.isVisible(); }
    bool isRoutingDividerGreyed() const noexcept { return routingDividerGreyed.isVisible(); }
    // Polls the footer has passed readings to the meters (skipped polls not counted).
    int getNumReadings() const noexcept { return numReadings; }

private:
    void parentHierarchyChanged() override;
    void onInstanceIsStereoChanged();
    void updateMeterWidths();
    static void updateClipLight(bool clipped, int& hold, juce::Component& off, juce::Component& on);

    ApplicationState& state;
    juce::Image backgroundImage;
    std::unique_ptr<VARO::Imaging::SingleImageResampler> backgroundResampler;
    ValueWrapper<bool> instanceIsStereo;
    ValueWrapper<bool> routingIsStereo;
    ValueWrapper<bool> outputIsStereo;
    juce::Label inputLabel, outputLabel;
    MeteringSlider inputMeter, outputMeter;
    Halcyra::SVGComponents::ButtonComponent powerButton;
    Halcyra::SVGComponents::StaticImageComponent outputClipOff, outputClipOn;
    int outputClipHold = 0;
    Halcyra::SVGComponents::StaticImageComponent inputClipOff, inputClipOn;
    int inputClipHold = 0;
    Halcyra::SVGComponents::StaticImageComponent routingDivider, routingDividerGreyed;
    std::unique_ptr<RoutingSelector> routingSelector;
    InputMuteIndicator inputMuteIndicator;
    ValueWrapper<bool> showSettingsPopup;
    std::unique_ptr<ParameterSliderAttachment> inputAttachment, outputAttachment;
    std::unique_ptr<SlotAwareButtonAttachment> powerAttachment;
    Halcyra::SVGComponents::ButtonComponent recordButton;
    Halcyra::SVGComponents::ButtonComponent openFolderButton;
    ToggleBlinker recordBlinker{recordButton, true};
    ToggleBlinker folderBlinker{openFolderButton, false};
    Recorder* recorder = nullptr;
    juce::File currentRecordingFile;
    juce::File takeBeingWritten;
    // Hands on the stopped take once its writer is done with it.
    void collectWrittenTake();
    void showTakeBeingWritten(bool writing);
    DesktopLauncher* launcher = nullptr;
    juce::SharedResourcePointer<ChildProcessLauncher> desktopLauncher;
    // Ends a take that can go no further (its disk filled up, the device changed format), and hands
    // on a stopped take once it has been written.
    class RecordingWatch : public juce::Timer
    {
    public:
        explicit RecordingWatch(Footer& owner)
            : footer(owner)
        {
        }
        void timerCallback() override;

    private:
        Footer& footer;
    };
    RecordingWatch recordingWatch{*this};
    void reportRecordingError(const juce::String& text);
    bool wasShowing = false;
    int numReadings = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Footer)
};
