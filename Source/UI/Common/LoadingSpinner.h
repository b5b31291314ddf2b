#pragma once

#include "halcyra_ui/SVGComponents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The editor's busy indicator: eight pre-drawn SVG frames shown one at a time on a timer. It draws
// nothing itself and lets every click through. Users give it the size of its frames (50 x 50 for the
// list set, 20 x 20 for the preview set) and place it themselves. Message thread only.
class LoadingSpinner : public juce::Component, private juce::Timer
{
public:
    static constexpr int numFrames = 8;

    // The two embedded frame sets.
    enum class FrameSet
    {
        list,   // "Loading_Icon_IR_List=frame_1.svg" ... (50 x 50): IR list, store overlay
        preview // "Loading_Icon_IR_Preview=frame_1.svg" ... (20 x 20): thumbnail cells
    };

    LoadingSpinner();
    ~LoadingSpinner() override;

    // Eight SVG documents (data and byte size, frame 1 first); replaces the frames held before. The
    // data must outlive the spinner (embedded resources do).
    void initFrames(const char* const* svgData, const int* svgSizes);
    // The embedded frames of one set.
    void initFrames(FrameSet set);

    // Clamped to 1..60; a running spinner restarts its timer at the new rate.
    void setFramesPerSecond(float fps);
    float getFramesPerSecond() const noexcept { return framesPerSecond; }

    // Shows the spinner from frame 0 (restarting a running one).
    void start();
    // Stops the timer and hides the frames and the spinner.
    void stop();

    void updateFrameVisibility();
    void hideAllFrames();

    bool isRunning() const noexcept { return isTimerRunning(); }
    int getCurrentFrame() const noexcept { return currentFrame; }
    // The frame shown now, -1 for none.
    int getVisibleFrame() const;

    void resized() override;
    void timerCallback() override;

private:
    std::array<std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent>, numFrames> frames;
    int currentFrame = 0;
    float framesPerSecond = 12.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoadingSpinner)
};
