#pragma once

#include "State/ValueWrapper.h"
#include "UI/Common/SingleImageResampler.h"
#include "UI/Common/StrippedKnob.h"
#include "UI/SpeakerDynamics/CalibrateButton.h"
#include "UI/SpeakerDynamics/SpeakerDisplays.h"
#include "halcyra_ui/SVGComponents.h"
#include "svg_render/SVGComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class ApplicationState;
class LevelCalibrationProcessor;
class ParameterSliderAttachment;
class PluginProcessor;
class SlotAwareButtonAttachment;

// What the panel reads of its processor: the level calibration, and the values the audio thread
// publishes once per block as plain atomics (nothing is posted from there).
struct SpeakerPanelSource
{
    LevelCalibrationProcessor& calibration;
    // The RMS of the latest block as it enters the speaker stage (the loudest channel).
    const std::atomic<float>& level;
    // The ballistic peak of that signal, linear.
    const std::atomic<float>& peak;
    // The speaker LFO at the end of the block, -1 to 1.
    const std::atomic<float>& lfo;

    static SpeakerPanelSource of(PluginProcessor& processor);
};

// The speaker-dynamics panel (329 x 264 at 921, 518 of the main view): the amount knob with its
// number and level scale, the power button, the Normal/Intense switch and its labels, the calibrate
// button with its LEDs, the loudspeaker that moves with the signal, the technology logo and the
// cabinet-off veil. The knob and switches are bound to "speakerDynamicsValue", "speakerDynamicsOn" and
// "speakerDynamicsMode"; each change is one undo step and host automation moves them through the
// message thread.
//
// A 33 ms timer polls the processor's calibration and levels while the panel is showing, and only
// then. When the editor window closes (the main view leaves it) or the instance goes, a calibration
// still listening is cancelled, so the stage stays as it was. Message thread only.
class SpeakerDynamics : public juce::Component, private juce::Timer, private juce::ComponentListener
{
public:
    static constexpr int tickMs = 33;
    static constexpr float dimmedAlpha = 89.0f / 255.0f;

    SpeakerDynamics(ApplicationState& state, SpeakerPanelSource source);
    ~SpeakerDynamics() override;

    // The drive (in dB, relative to the stage's input) for an amount in a mode, and its gain
    // (0 at -100 dB and below).
    static float driveDbFor(float amount, bool intense) noexcept;
    static float driveGainFor(float amount, bool intense) noexcept;

    // One poll of the processor: what the timer runs every 33 ms.
    void tick();
    bool isPolling() const noexcept { return isTimerRunning(); }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override {}

    // Children, for the main view's tests and the screenshots.
    StrippedKnob& getAmountKnob() noexcept { return amountKnob; }
    VaroNumberDisplay& getNumberDisplay() noexcept { return numberDisplay; }
    VaroMeter& getMeter() noexcept { return meter; }
    SpeakerAnimation& getSpeakerAnimation() noexcept { return speakerAnimation; }
    CalibrateButton& getCalibrateButton() noexcept { return *calibrateButton; }
    juce::Button& getPowerButton() noexcept { return *powerButton; }
    juce::Button& getModeSwitch() noexcept { return *modeSwitch; }
    juce::Button& getNormalLabel() noexcept { return *normalLabel; }
    juce::Button& getIntenseLabel() noexcept { return *intenseLabel; }
    juce::Component& getCabOffOverlay() noexcept { return cabOffOverlay; }
    Halcyra::SVGComponents::StaticImageComponent& getLed(CalibrateButton::Led led) noexcept;
    float getDriveGain() const noexcept { return driveGain; }

    // The design rectangles, in the main view's coordinates.
    struct Layout
    {
        inline static const juce::Rectangle<int> panel{921, 518, 329, 264};
        inline static const juce::Rectangle<int> knob{1088, 538, 146, 146};
        inline static const juce::Rectangle<int> number{1098, 548, 126, 126};
        inline static const juce::Rectangle<int> calibrate{972, 525, 107, 27};
        inline static const juce::Rectangle<int> led{957, 531, 15, 15};
        inline static const juce::Rectangle<int> power{923, 520, 35, 35};
        inline static const juce::Rectangle<int> mode{1123, 739, 19, 33};
        inline static const juce::Rectangle<int> normalLabel{1143, 737, 51, 17};
        inline static const juce::Rectangle<int> intenseLabel{1143, 755, 51, 17};
        inline static const juce::Rectangle<int> logo{1121, 690, 89, 38};
        inline static const juce::Rectangle<int> speaker{938, 599, 120, 172};
        inline static const juce::Rectangle<int> cabOff{921, 567, 192, 215};
    };

private:
    void timerCallback() override { tick(); }
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void followShowing();
    // Ancestors tell this of their visibility (JUCE tells only the component that changed).
    void componentVisibilityChanged(juce::Component&) override { followShowing(); }
    void watchAncestors();
    void updateTooltipFallback();
    static void setAlphaIfChanged(juce::Component& component, float alpha);

    ApplicationState& appState;
    SpeakerPanelSource source;
    juce::Image background;
    std::unique_ptr<VARO::Imaging::SingleImageResampler> backgroundResampler;

    StrippedKnob amountKnob{StrippedKnob::Style::big};
    VaroNumberDisplay numberDisplay;
    Halcyra::SVGComponents::StaticImageComponent darkLed;
    Halcyra::SVGComponents::StaticImageComponent greenLed;
    Halcyra::SVGComponents::StaticImageComponent redLed;
    std::unique_ptr<CalibrateButton> calibrateButton;
    std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> modeSwitch;
    std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> normalLabel;
    std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> intenseLabel;
    VaroMeter meter;
    std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> powerButton;
    zr::SVGComponent logo;
    SpeakerAnimation speakerAnimation;
    juce::ImageComponent cabOffOverlay;

    std::unique_ptr<ParameterSliderAttachment> amountAttachment;
    std::unique_ptr<SlotAwareButtonAttachment> powerAttachment;
    std::unique_ptr<SlotAwareButtonAttachment> modeAttachment;
    ValueWrapper<juce::String> tooltipFallback;
    std::optional<juce::String> writtenFallback;

    float driveGain = 1.0f;
    std::vector<juce::Component::SafePointer<juce::Component>> watchedAncestors;
    // Whether the main view was inside an editor window at the last hierarchy change.
    bool wasInEditor = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SpeakerDynamics)
};
