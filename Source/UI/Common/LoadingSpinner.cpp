#include "UI/Common/LoadingSpinner.h"

#include "Common/EmbeddedResources.h"

LoadingSpinner::LoadingSpinner()
{
    setInterceptsMouseClicks(false, false);
}

LoadingSpinner::~LoadingSpinner()
{
    stopTimer();
    for (auto index = numFrames - 1; index >= 0; --index)
        frames[static_cast<size_t>(index)].reset();
}

void LoadingSpinner::initFrames(const char* const* svgData, const int* svgSizes)
{
    for (size_t index = 0; index < frames.size(); ++index)
    {
        auto frame =
            std::make_unique<Halcyra::SVGComponents::StaticImageComponent>(svgData[index], svgSizes[index]);
        frame->setInterceptsMouseClicks(false, false);
        addChildComponent(*frame);
        frame->setBounds(getLocalBounds());
        frames[index] = std::move(frame);
    }
}

void LoadingSpinner::initFrames(FrameSet set)
{
    const juce::String stem =
        set == FrameSet::list ? "Loading_Icon_IR_List=frame_" : "Loading_Icon_IR_Preview=frame_";
    std::array<const char*, numFrames> data{};
    std::array<int, numFrames> sizes{};
    for (int index = 0; index < numFrames; ++index)
    {
        const auto resource = VARO::EmbeddedResources::get(stem + juce::String(index + 1) + ".svg");
        data[static_cast<size_t>(index)] = static_cast<const char*>(resource.data);
        sizes[static_cast<size_t>(index)] = resource.data != nullptr ? resource.size : 0;
    }
    initFrames(data.data(), sizes.data());
}

void LoadingSpinner::setFramesPerSecond(float fps)
{
    framesPerSecond = juce::jlimit(1.0f, 60.0f, fps);
    if (isTimerRunning())
        startTimerHz(static_cast<int>(framesPerSecond));
}

void LoadingSpinner::start()
{
    setVisible(true);
    currentFrame = 0;
    updateFrameVisibility();
    startTimerHz(static_cast<int>(framesPerSecond));
}

void LoadingSpinner::stop()
{
    stopTimer();
    hideAllFrames();
    setVisible(false);
}

void LoadingSpinner::updateFrameVisibility()
{
    for (size_t index = 0; index < frames.size(); ++index)
        if (frames[index] != nullptr)
            frames[index]->setVisible(static_cast<int>(index) == currentFrame);
}

void LoadingSpinner::hideAllFrames()
{
    for (auto& frame : frames)
        if (frame != nullptr)
            frame->setVisible(false);
}

int LoadingSpinner::getVisibleFrame() const
{
    for (size_t index = 0; index < frames.size(); ++index)
        if (frames[index] != nullptr && frames[index]->isVisible())
            return static_cast<int>(index);
    return -1;
}

void LoadingSpinner::resized()
{
    for (auto& frame : frames)
        if (frame != nullptr)
            frame->setBounds(getLocalBounds());
}

void LoadingSpinner::timerCallback()
{
    currentFrame = (currentFrame + 1) % numFrames;
    updateFrameVisibility();
}
