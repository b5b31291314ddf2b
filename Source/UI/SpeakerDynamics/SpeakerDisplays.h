#pragma once

#include "UI/SpeakerDynamics/FilmStripFrames.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The speaker-dynamics panel's read-only displays. Each picks a frame of its film strip from the
// values the panel's timer hands it and repaints only when the frame changes; the frames are drawn
// sharp at the editor's zoom from the process-wide shared set (FilmStripFrames). None of them takes
// mouse clicks, so the knob under the number and the meter stays usable.

// A film strip drawn one frame at a time: the frame shown, the strip's shared frames at the
// component's size, and a repaint only when the frame changes.
class FilmStripDisplay : public juce::Component
{
public:
    FilmStripDisplay(const juce::String& componentName, const char* stripFileName, int frameSize,
                     int initialFrame);
    ~FilmStripDisplay() override;

    int getCurrentFrame() const noexcept { return currentFrame; }
    int getNumFrames() const noexcept { return resampler->getNumFrames(); }
    VARO::Imaging::FrameResampler& getResampler() noexcept { return *resampler; }

    void paint(juce::Graphics& g) override;
    void resized() override;

protected:
    // Shows the frame, repainting only when it differs from the one shown.
    void showFrame(int frame);

private:
    std::unique_ptr<VARO::Imaging::FrameResampler> resampler;
    int currentFrame;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FilmStripDisplay)
};

// The amount as a number in the middle of the knob.
class VaroNumberDisplay : public FilmStripDisplay
{
public:
    VaroNumberDisplay();
    ~VaroNumberDisplay() override;

    // Frame of an amount: truncated toward zero, limited to the strip.
    static int frameFor(double value, int numFrames) noexcept;

    void update(double value);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VaroNumberDisplay)
};

// The lit scale around the knob: follows a linear level from -60 dB to +3 dB, rising at once and
// falling by a third of a decibel per update.
class VaroMeter : public FilmStripDisplay
{
public:
    VaroMeter();
    ~VaroMeter() override;

    static constexpr float floorDb = -60.0f;
    static constexpr float rangeDb = 63.0f;
    static constexpr float releasePerUpdate = 1.0f / 189.0f;

    // The scale position (0 to 1) of a linear level.
    static float targetFor(float level) noexcept;

    void update(float level);

    float getSmoothedLevel() const noexcept { return smoothedLevel; }

    void paint(juce::Graphics& g) override;

private:
    float smoothedLevel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VaroMeter)
};

// The loudspeaker, its cone moving with the signal: the drive-scaled peak, placed between -27 and
// -6 dB, times the processor's LFO picks how far out or in the cone is.
class SpeakerAnimation : public FilmStripDisplay
{
public:
    SpeakerAnimation();
    ~SpeakerAnimation() override;

    static constexpr float lowerLevelDb = -27.0f;
    static constexpr float upperLevelDb = -6.0f;
    static constexpr float sensitivity = 0.18f;
    static constexpr float outputGain = 1.8f;
    static constexpr int restFrame = 11;

    // Frame of a peak, LFO value and drive gain for a mode offset, over a strip of numFrames.
    static int frameFor(float peak, float lfo, float driveGain, float modeOffset, int numFrames) noexcept;

    void update(float peak, float lfo, float driveGain);

    // 0.1 in Intense mode, 0 in Normal mode; set by the panel.
    float modeOffset = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SpeakerAnimation)
};
