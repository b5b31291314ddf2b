#pragma once

#include <cmath>

namespace td
{
// A one-pole envelope follower that rises and falls at different speeds. The coefficient for a
// time of t milliseconds at rate r is 1 - exp(-1000 / (r t)); each step moves the level towards
// the input with the rise coefficient while the level went up on the previous step, else with the
// fall coefficient.
template <typename T> class LevelDetector
{
public:
    void setParameters(T riseTimeMs, T fallTimeMs) noexcept
    {
        riseMs = riseTimeMs;
        fallMs = fallTimeMs;
        updateCoefficients();
    }

    void prepare(double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        updateCoefficients();
        reset();
    }

    void reset(T newLevel = T(0), bool newRising = false) noexcept
    {
        level = newLevel;
        rising = newRising;
    }

    T processSample(T input) noexcept
    {
        const auto previous = level;
        level += (input - level) * (rising ? riseCoefficient : fallCoefficient);
        rising = level > previous;
        return level;
    }

    T getLevel() const noexcept { return level; }
    bool isRising() const noexcept { return rising; }
    T getRiseCoefficient() const noexcept { return riseCoefficient; }
    T getFallCoefficient() const noexcept { return fallCoefficient; }

    static T coefficientFor(double timeMs, double rate) noexcept
    {
        if (timeMs <= 0.0 || rate <= 0.0)
            return T(1);
        return static_cast<T>(1.0 - std::exp(-1000.0 / (rate * timeMs)));
    }

private:
    void updateCoefficients() noexcept
    {
        riseCoefficient = coefficientFor(static_cast<double>(riseMs), sampleRate);
        fallCoefficient = coefficientFor(static_cast<double>(fallMs), sampleRate);
    }

    double sampleRate = 48000.0;
    T riseMs = T(1);
    T fallMs = T(100);
    T riseCoefficient = coefficientFor(1.0, 48000.0);
    T fallCoefficient = coefficientFor(100.0, 48000.0);
    T level = T(0);
    bool rising = false;
};
} // namespace td
