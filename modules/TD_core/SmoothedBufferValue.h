#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace td
{
// A value ramped sample by sample towards a target, rendered block by block into a buffer of its
// own. Every target passes through mappingFunction first. Allocates only in prepare.
template <typename T, typename SmoothingType = juce::ValueSmoothingTypes::Linear> class SmoothedBufferValue
{
public:
    std::function<T(T)> mappingFunction = [](T value)
    {
        return value;
    };

    // Takes effect at the next prepare, or at once when already prepared (without a ramp running).
    void setRampLength(double seconds)
    {
        rampLengthSeconds = seconds;
        if (sampleRate > 0.0)
            smoother.reset(sampleRate, rampLengthSeconds);
    }

    double getRampLength() const noexcept { return rampLengthSeconds; }

    void prepare(double newSampleRate, int maximumBlockSize)
    {
        sampleRate = newSampleRate;
        buffer.assign(static_cast<std::size_t>(std::max(0, maximumBlockSize)), smoother.getCurrentValue());
        smoother.reset(sampleRate, rampLengthSeconds);
    }

    // Current value and target become the value; no ramp runs.
    void reset(T value)
    {
        smoother.setCurrentAndTargetValue(value);
        smoothing = false;
    }

    // Fills the first numSamples entries with the ramp towards the mapped target (a new target
    // starts a full-length ramp from the current value). Blocks beyond the prepared size are cut.
    void process(T target, int numSamples) noexcept
    {
        jassert(numSamples <= static_cast<int>(buffer.size()));
        numSamples = std::clamp(numSamples, 0, static_cast<int>(buffer.size()));

        smoother.setTargetValue(mappingFunction(target));
        smoothing = smoother.isSmoothing();

        if (!smoothing)
        {
            std::fill(buffer.begin(), buffer.begin() + numSamples, smoother.getTargetValue());
            return;
        }

        for (int i = 0; i < numSamples; ++i)
            buffer[static_cast<std::size_t>(i)] = smoother.getNextValue();
    }

    // Whether the value moved during the last process.
    bool isSmoothing() const noexcept { return smoothing; }
    const T* getSmoothedBuffer() const noexcept { return buffer.data(); }
    T getCurrentValue() const noexcept { return smoother.getCurrentValue(); }
    T getTargetValue() const noexcept { return smoother.getTargetValue(); }
    int getMaximumBlockSize() const noexcept { return static_cast<int>(buffer.size()); }

private:
    juce::SmoothedValue<T, SmoothingType> smoother;
    std::vector<T> buffer;
    double sampleRate = 0.0;
    double rampLengthSeconds = 0.05;
    bool smoothing = false;
};
} // namespace td
