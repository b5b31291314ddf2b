#pragma once

#include "TD_core/FloatPrecisionComponents.h"
#include "halcyra_ui/SVGComponents.h"

#include <juce_gui_basics/juce_gui_basics.h>

class LevelCalibrationProcessor;

// The speaker panel's calibrate button: starts and stops the processor's level calibration, fills
// with the listening progress, runs the bar to full after an early stop, flashes once on completion
// and drives the three LEDs beside it (red until a calibration completed, blinking red while
// listening, green once complete). It mirrors the processor's calibration phase, which the panel
// has it poll; its toggle state is always the processor's listening state. Alt-release resets the
// calibration. Message thread only.
class CalibrateButton : public FloatPrecisionToggleButton, private juce::ChangeListener, private juce::Timer
{
public:
    using Image = Halcyra::SVGComponents::StaticImageComponent;

    enum class Led : int
    {
        dark = 0,
        green = 1,
        red = 2
    };

    static constexpr int ledBlinkMs = 500;
    static constexpr int progressMs = 33;
    static constexpr int flashMs = 125;
    static constexpr int flashTicks = 4;
    static constexpr float progressStep = 0.05334f;

    CalibrateButton(LevelCalibrationProcessor& calibration, Image& darkLed, Image& greenLed, Image& redLed);
    ~CalibrateButton() override;

    // Follows the processor's phase (the panel's tick); skipped while the bar runs to full.
    void pollCalibrationState();
    // Shows the calibration as it stands now, with no blink, bar or flash: after a run was cancelled.
    void showCalibrationAsItIs();
    // Ends a run and forgets the result (what Alt-release does); the amount keeps its value.
    void resetCalibration();

    // The processor phase the button last acted on (0 idle, 1 listening, 2 complete, 4 finishing).
    int getShownState() const noexcept { return shownState; }
    Led getLedState() const noexcept { return ledState; }
    float getProgress() const noexcept { return progress; }
    bool isFlashOn() const noexcept { return flashOn; }
    bool isFinishing() const noexcept { return finishing; }
    bool isLedBlinking() const noexcept { return ledBlinkTimer.isTimerRunning(); }
    bool isFlashing() const noexcept { return isTimerRunning(); }
    // How many completion flashes have started since the button was built.
    int getNumFlashesStarted() const noexcept { return flashesStarted; }

    // Which image paintButton draws now, for views and tests.
    enum class Face
    {
        off,
        progress,
        completeOff,
        completeOn
    };
    Face getFace() const noexcept;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

protected:
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    struct LedBlinkTimer : public juce::Timer
    {
        explicit LedBlinkTimer(CalibrateButton& owner)
            : button(owner)
        {
        }
        void timerCallback() override;

        CalibrateButton& button;
        juce::uint32 ticks = 0;
    };

    struct FakeProgressBarTimer : public juce::Timer
    {
        explicit FakeProgressBarTimer(CalibrateButton& owner)
            : button(owner)
        {
        }
        void timerCallback() override;

        CalibrateButton& button;
    };

    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void handleClick();
    void updateLeds();
    void setLed(Led led);
    void startFlash();
    void stopBlinkAndFlash();
    void completeBar();
    static bool isIgnoredGesture(const juce::MouseEvent& event);

    LevelCalibrationProcessor& calibration;
    Image& darkLed;
    Image& greenLed;
    Image& redLed;
    LedBlinkTimer ledBlinkTimer{*this};
    FakeProgressBarTimer fakeProgressBarTimer{*this};
    juce::Image offImage, hoverImage, progressImage, progressFillImage, completeOffImage, completeOnImage;

    int shownState = 0;
    Led ledState = Led::red;
    float progress = 0.0f;
    bool flashOn = false;
    int flashCount = 0;
    bool finishing = false;
    // Set when the bar itself completed the current run: a Finishing phase the processor still
    // reports afterwards is the same run, not a new completion.
    bool barCompletedRun = false;
    int flashesStarted = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CalibrateButton)
};
