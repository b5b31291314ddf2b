#pragma once

#include "UI/Common/SliderKnobLF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A horizontal gain slider that carries its own level meter: one bar (or two for a stereo signal)
// along the track, filling from the left with the signal level, under the slider's thumb, and two
// ticks marking the position of the value 0. The owner sets the slider's range, attaches it to a
// parameter, feeds levels through setGainLR and sets stereo (repainting when it changes).
class MeteringSlider : public juce::Component, public juce::SettableTooltipClient
{
public:
    // Meter positions: -60 dB and below empty, +3 dB and above full; a falling bar drops at most
    // 1/189 of its length (a third of a decibel) per call.
    static constexpr float floorDb = -60.0f;
    static constexpr float rangeDb = 63.0f;
    static constexpr float fallPerCall = 1.0f / 189.0f;
    static constexpr float meterInset = 9.0f; // the thumb radius: bars run under the thumb's travel

    MeteringSlider();
    ~MeteringSlider() override;

    // Where a linear gain sits on the meter, from 0 to 1.
    static float meterPositionForGain(float gain) noexcept;

    // The next position of a bar at current for a signal of that gain: rises at once, falls slowly.
    static float nextLevel(float current, float gain) noexcept;

    // Updates the bars from the left and right linear gains (1.0 is 0 dB); repaints only when a bar
    // moved.
    void setGainLR(float leftGain, float rightGain);

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::Slider& getSlider() noexcept { return slider; }
    float getMonoLevel() const noexcept { return monoLevel; }
    float getLeftLevel() const noexcept { return leftLevel; }
    float getRightLevel() const noexcept { return rightLevel; }
    const juce::ColourGradient& getMeterGradient() const noexcept { return meterGradient; }

    // Whether the meter shows two bars (left and right) instead of one.
    bool stereo = false;

private:
    std::unique_ptr<SliderKnobLF> lookAndFeel; // destroyed after the slider that points at it
    juce::Slider slider;
    float monoLevel = 0.0f;
    float leftLevel = 0.0f;
    float rightLevel = 0.0f;
    juce::ColourGradient meterGradient;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MeteringSlider)
};
