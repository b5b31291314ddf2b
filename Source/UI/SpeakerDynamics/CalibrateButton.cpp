/*
 * Turns clicks into start and stop requests to the calibration processor and shows the phase it
 * reports through the button's face and three LEDs. A click changes nothing visible but the
 * toggle; the next pollCalibrationState() compares the phase with shownState and starts the blink,
 * bar or flash that the change calls for. The blink, the bar and the flash (the button's own
 * timer) run on separate timers, so each transition must stop those that would overwrite its LED
 * or progress. While finishing is set, polls and clicks are ignored until the bar completes or the
 * state is reset.
 */
#include "UI/SpeakerDynamics/CalibrateButton.h"

#include "Dsp/Calibration/LevelCalibrationProcessor.h"
#include "UI/Common/ImageUtils.h"

CalibrateButton::CalibrateButton(LevelCalibrationProcessor& calibrationToUse, Image& dark, Image& green,
                                 Image& red)
    : calibration(calibrationToUse)
    , darkLed(dark)
    , greenLed(green)
    , redLed(red)
{
    setName("CalibrateButton");
    offImage = ImageUtils::renderSvgResourceAtTwice("button_calibrate=off.svg");
    hoverImage = ImageUtils::renderSvgResourceAtTwice("button_calibrate=border_hover.svg");
    progressImage = ImageUtils::renderSvgResourceAtTwice("button_calibrate=in_progress_1.svg");
    progressFillImage = ImageUtils::renderSvgResourceAtTwice("button_calibrate=in_progress_2.svg");
    completeOffImage = ImageUtils::renderSvgResourceAtTwice("button_calibrate=complete_off.svg");
    completeOnImage = ImageUtils::renderSvgResourceAtTwice("button_calibrate=complete_on.svg");

    calibration.addChangeListener(this);
    // A run may already be listening or complete when the button is built, so the first look comes
    // from the processor and not from the field defaults.
    showCalibrationAsItIs();
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    onClick = [this]
    {
        handleClick();
    };
}

CalibrateButton::~CalibrateButton()
{
    stopTimer();
    ledBlinkTimer.stopTimer();
    fakeProgressBarTimer.stopTimer();
    // The processor must outlive the button, since the listener is removed from it here.
    calibration.removeChangeListener(this);
}

void CalibrateButton::showCalibrationAsItIs()
{
    stopBlinkAndFlash();
    fakeProgressBarTimer.stopTimer();
    finishing = false;
    barCompletedRun = false;
    const auto phase = calibration.getPhase();
    if (phase == CalibrationPhase::Listening)
    {
        shownState = 1;
        progress = calibration.getFill();
        setToggleState(true, juce::dontSendNotification);
        ledBlinkTimer.ticks = 0;
        ledBlinkTimer.startTimer(ledBlinkMs);
        setLed(Led::red);
    }
    else
    {
        // A Finishing phase gets no bar here. The next poll finds it different from shownState and
        // starts the bar from 0.
        const auto complete = calibration.isCalibrationComplete() || phase == CalibrationPhase::Complete;
        shownState = complete ? 2 : 0;
        progress = 0.0f;
        setToggleState(false, juce::dontSendNotification);
        setLed(complete ? Led::green : Led::red);
    }
    repaint();
}

void CalibrateButton::handleClick()
{
    if (finishing)
    {
        // The bar is finishing a run: nothing starts or stops, and the toggle shows that.
        setToggleState(false, juce::dontSendNotification);
        return;
    }

    // The toggle is read as the request: on asks for a start, off for a stop.
    if (getToggleState())
    {
        calibration.startListening();
        return;
    }

    calibration.requestStop();
    // A stop between 1 % and 20 % is ignored: the processor listens on, and so the button shows.
    if (calibration.isListening())
        setToggleState(true, juce::dontSendNotification);
}

void CalibrateButton::pollCalibrationState()
{
    // The bar's timer owns progress now; a poll would overwrite it or change the state under it.
    if (finishing)
        return;

    auto phase = static_cast<int>(calibration.getPhase());
    // After the bar completed a run, the processor's own delayed step to Complete is the same run.
    if (phase == static_cast<int>(CalibrationPhase::Finishing) && barCompletedRun)
        phase = static_cast<int>(CalibrationPhase::Complete);

    if (phase == static_cast<int>(CalibrationPhase::Listening))
    {
        progress = calibration.getFill();
        // Only the change into listening starts the blink. Restarting the timer on every poll
        // would reset its countdown, and the LED might never blink.
        if (shownState != 1)
        {
            shownState = 1;
            barCompletedRun = false;
            stopBlinkAndFlash();
            setLed(Led::red);
            ledBlinkTimer.ticks = 0;
            ledBlinkTimer.startTimer(ledBlinkMs);
        }
    }
    else if (phase != shownState)
    {
        shownState = phase;
        if (phase == static_cast<int>(CalibrationPhase::Idle))
        {
            stopBlinkAndFlash();
            progress = 0.0f;
            setLed(Led::red);
        }
        else if (phase == static_cast<int>(CalibrationPhase::Complete))
        {
            // A blink tick left running would paint over the green LED.
            ledBlinkTimer.stopTimer();
            setLed(Led::green);
            startFlash();
        }
        else if (phase == static_cast<int>(CalibrationPhase::Finishing))
        {
            // The bar goes on from the last fill that listening showed, and the LED keeps blinking
            // until completeBar() stops it.
            finishing = true;
            fakeProgressBarTimer.startTimer(progressMs);
        }
    }

    // The toggle is the processor's listening state, whatever was clicked.
    const auto listening = calibration.isListening();
    if (getToggleState() != listening)
        setToggleState(listening, juce::dontSendNotification);
    repaint();
}

void CalibrateButton::completeBar()
{
    finishing = false;
    barCompletedRun = true;
    fakeProgressBarTimer.stopTimer();
    // With shownState at 2 and barCompletedRun set, a processor still reporting Finishing (4) is
    // read as Complete (2) by the next poll. That equals shownState, so neither the bar nor the
    // flash starts twice.
    shownState = 2;
    setToggleState(false, juce::dontSendNotification);
    ledBlinkTimer.stopTimer();
    setLed(Led::green);
    startFlash();
}

void CalibrateButton::resetCalibration()
{
    calibration.clearResult();
    fakeProgressBarTimer.stopTimer();
    // Must be cleared along with the bar's timer: completeBar() would no longer run to clear it,
    // and clicks and polls would stay ignored.
    finishing = false;
    barCompletedRun = false;
    shownState = 0;
    progress = 0.0f;
    setToggleState(false, juce::dontSendNotification);
    stopBlinkAndFlash();
    setLed(Led::red);
    repaint();
}

void CalibrateButton::startFlash()
{
    // The flash begins with the first tick, 125 ms from now, and counts from 0 even if an earlier
    // flash was cut short.
    flashCount = 0;
    flashOn = false;
    ++flashesStarted;
    startTimer(flashMs);
}

void CalibrateButton::stopBlinkAndFlash()
{
    ledBlinkTimer.stopTimer();
    stopTimer();
    flashOn = false;
    flashCount = 0;
}

void CalibrateButton::setLed(Led led)
{
    ledState = led;
    updateLeds();
}

void CalibrateButton::updateLeds()
{
    // Exactly one of the three LED images is visible at a time.
    darkLed.setVisible(ledState == Led::dark);
    greenLed.setVisible(ledState == Led::green);
    redLed.setVisible(ledState == Led::red);
}

void CalibrateButton::LedBlinkTimer::timerCallback()
{
    // The run starts with a red LED and ticks at 0, so the LED goes dark after 500 ms and red
    // again after 1000 ms.
    button.setLed(ticks % 2 == 0 ? Led::dark : Led::red);
    ++ticks;
}

void CalibrateButton::FakeProgressBarTimer::timerCallback()
{
    if (button.progress < 1.0f)
    {
        // From 0.5, ten ticks of 0.05334 reach 1.0, the last one clamped. The eleventh tick calls
        // completeBar(), so the full bar stays up for one interval first.
        button.progress = std::min(1.0f, button.progress + progressStep);
        button.repaint();
        return;
    }
    button.completeBar();
}

void CalibrateButton::timerCallback()
{
    // Ticks 0 and 2 light the face and the green LED, ticks 1 and 3 turn both off. The fifth tick,
    // 625 ms after the start, stops the timer and leaves the LED green with the unlit complete
    // face.
    if (flashCount < flashTicks)
    {
        const auto even = flashCount % 2 == 0;
        flashOn = even;
        setLed(even ? Led::green : Led::dark);
        ++flashCount;
    }
    else
    {
        flashCount = 0;
        flashOn = false;
        stopTimer();
        setLed(Led::green);
    }
    repaint();
}

void CalibrateButton::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // Only the toggle is updated here; phase changes are left to the poll, so a transition is not
    // handled twice.
    setToggleState(calibration.isListening(), juce::dontSendNotification);
}

bool CalibrateButton::isIgnoredGesture(const juce::MouseEvent& event)
{
    const auto current = juce::ModifierKeys::getCurrentModifiers();
    const auto alt = event.mods.isAltDown() || current.isAltDown();
    // On Windows and Linux JUCE treats Ctrl as the command key, so Ctrl alone meets this test
    // there; on macOS both keys must be held.
    const auto controlAndCommand = event.mods.isCtrlDown() && event.mods.isCommandDown();
    return alt || controlAndCommand;
}

void CalibrateButton::mouseDown(const juce::MouseEvent& event)
{
    if (!isIgnoredGesture(event))
        FloatPrecisionToggleButton::mouseDown(event);
}

void CalibrateButton::mouseDrag(const juce::MouseEvent& event)
{
    if (!isIgnoredGesture(event))
        FloatPrecisionToggleButton::mouseDrag(event);
}

void CalibrateButton::mouseUp(const juce::MouseEvent& event)
{
    // Alt is tested first, so it resets even with Ctrl and Command held. The base class is not
    // told of this release, so it does not become a click.
    if (event.mods.isAltDown() || juce::ModifierKeys::getCurrentModifiers().isAltDown())
    {
        resetCalibration();
        return;
    }
    if (event.mods.isCtrlDown() && event.mods.isCommandDown())
        return;
    FloatPrecisionToggleButton::mouseUp(event);
}

CalibrateButton::Face CalibrateButton::getFace() const noexcept
{
    // The bar that runs after an early stop (4) uses the same face as listening (1).
    if (shownState == 1 || shownState == 4)
        return Face::progress;
    if (shownState == 2)
        return flashOn ? Face::completeOn : Face::completeOff;
    return Face::off;
}

void CalibrateButton::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto draw = [&](const juce::Image& image)
    {
        if (image.isValid())
            g.drawImage(image, bounds, juce::RectanglePlacement::stretchToFit);
    };
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);

    switch (getFace())
    {
        case Face::progress:
        {
            draw(progressImage);
            // The fill image is stretched over the whole button and clipped, not squeezed: at
            // width 100 and progress 0.25 its left 25 pixels show. The saved state restores the
            // clip, so the hover image can cover the full width.
            const auto filled = juce::roundToInt(progress * bounds.getWidth());
            if (filled > 0)
            {
                const juce::Graphics::ScopedSaveState saved(g);
                g.reduceClipRegion(0, 0, filled, getHeight());
                draw(progressFillImage);
            }
            break;
        }
        case Face::completeOn:
            draw(completeOnImage);
            break;
        case Face::completeOff:
            draw(completeOffImage);
            break;
        case Face::off:
            draw(offImage);
            break;
    }

    // Drawn last, so the hover border lies on top of whichever face is shown.
    if (highlighted)
        draw(hoverImage);
}
