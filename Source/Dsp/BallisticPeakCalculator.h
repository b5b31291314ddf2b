#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

// An envelope follower with attack, hold and release. On a two-channel buffer it follows the
// magnitude of the sum of both channels, otherwise that of channel 0. The owner sets the four
// times and calls configure (or recomputes the coefficients and zeroes the state itself), and
// reads level and maxLevel. Belongs to the thread that processes it; never allocates.
template <typename SampleType> class BallisticPeakCalculator
{
public:
    static double coefficientFor(double timeMs, double rate) noexcept
    {
        return std::exp(-1.0 / (timeMs * 0.001 * rate));
    }

    void configure(double newSampleRate, double newAttackMs, double newReleaseMs, double newHoldMs) noexcept
    {
        sampleRate = newSampleRate;
        attackMs = newAttackMs;
        releaseMs = newReleaseMs;
        holdMs = newHoldMs;
        attackCoefficient = coefficientFor(attackMs, sampleRate);
        releaseCoefficient = coefficientFor(releaseMs, sampleRate);
        resetState();
    }

    void resetState() noexcept
    {
        holdSamplesLeft = 0;
        holding = false;
        envelope = 0;
        level = 0;
        maxLevel = 0;
    }

    void process(const juce::AudioBuffer<SampleType>& buffer) noexcept
    {
        const auto numSamples = buffer.getNumSamples();
        if (buffer.getNumChannels() < 1 || numSamples <= 0)
            return;

        const auto* left = buffer.getReadPointer(0);
        const auto* right = buffer.getNumChannels() == 2 ? buffer.getReadPointer(1) : nullptr;

        for (int i = 0; i < numSamples; ++i)
            processSample(right != nullptr ? std::abs(left[i] + right[i]) : std::abs(left[i]));
    }

    void processSample(SampleType x) noexcept
    {
        // A non-finite sample would leave the envelope at NaN for good; it counts as silence.
        if (!std::isfinite(x))
            x = 0;

        if (x >= envelope)
        {
            envelope = follow(x, attackCoefficient);
        }
        else if (holding)
        {
            if (holdSamplesLeft <= 1)
                holding = false;
            --holdSamplesLeft;
        }
        else
        {
            envelope = follow(x, releaseCoefficient);
        }

        if (envelope > level)
        {
            holding = true;
            holdSamplesLeft = static_cast<int>(holdMs * 0.001 * sampleRate);
        }

        level = std::max(SampleType(0), envelope);
        maxLevel = std::max(maxLevel, level);
    }

    double sampleRate = 44100.0;
    double attackMs = 5.0;
    double releaseMs = 100.0;
    double holdMs = 500.0;
    int holdSamplesLeft = 0;
    bool holding = false;
    SampleType envelope = 0;
    SampleType level = 0;
    SampleType maxLevel = 0;
    double attackCoefficient = 0.9954751208601006;
    double releaseCoefficient = 0.9997732683378947;

private:
    SampleType follow(SampleType x, double coefficient) const noexcept
    {
        return static_cast<SampleType>(static_cast<double>(x) +
                                       static_cast<double>(envelope - x) * coefficient);
    }
};
