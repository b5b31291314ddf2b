/*
 * Renders its frames once in the constructor, so that each timer tick just advances an index and
 * repaints. stop leaves that index alone, and the next start goes on from it.
 */
#include "UI/Common/LoadingSpinner.h"

#include "UI/Common/ImageUtils.h"

LoadingSpinner::LoadingSpinner()
{
    // File names count from 1, the array from 0.
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = ImageUtils::renderSvgResourceAtTwice(
            ("Loading_Icon_IR_List=frame_" + juce::String(static_cast<int>(i) + 1) + ".svg").toRawUTF8());
    setInterceptsMouseClicks(false, false);
}

LoadingSpinner::~LoadingSpinner() = default;

void LoadingSpinner::start(int framesPerSecond)
{
    setVisible(true);
    startTimerHz(framesPerSecond);
}

void LoadingSpinner::stop()
{
    stopTimer();
    setVisible(false);
}

void LoadingSpinner::timerCallback()
{
    currentFrame = (currentFrame + 1) % numFrames;
    repaint();
}

void LoadingSpinner::paint(juce::Graphics& g)
{
    const auto& frame = frames[static_cast<size_t>(currentFrame)];
    // A frame that failed to render leaves a blank step; the turning goes on.
    if (!frame.isValid())
        return;
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImage(frame, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}
