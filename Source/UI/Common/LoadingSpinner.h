#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The turning loading icon: eight embedded frames ("Loading_Icon_IR_List=frame_1.svg" to "_8.svg")
// drawn one after another, fitted into the component, while its timer runs.
class LoadingSpinner : public juce::Component, private juce::Timer
{
public:
    LoadingSpinner();
    ~LoadingSpinner() override;

    static constexpr int numFrames = 8;

    // Starts turning at that many frames a second, from the frame shown now.
    void start(int framesPerSecond = 12);
    // Stops turning and hides the spinner.
    void stop();
    bool isTurning() const { return isTimerRunning(); }
    int getCurrentFrame() const noexcept { return currentFrame; }

    void paint(juce::Graphics& g) override;

private:
    void timerCallback() override;

    std::array<juce::Image, numFrames> frames;
    int currentFrame = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoadingSpinner)
};
