/*
 * Checks a level follower with attack, hold and release by feeding it constant signals and
 * comparing its public state with the closed-form exponential result. Times are given in
 * milliseconds and turned into per-sample coefficients, so the sample counts in the loops follow
 * from the configured times and rate. Each scenario starts with a fresh calculator, because level,
 * hold and maximum carry over from sample to sample.
 */
#include "Dsp/BallisticPeakCalculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace BallisticPeakCalculatorTestsFile
{
namespace
{
TEST(BallisticPeakCalculator, StartsWithTheDefaultsAt44100)
{
    // A one-pole follower reaching 1 - 1/e of a step in the given time: exp(-1 / (time x rate)).
    const auto attack = std::exp(-1.0 / (0.005 * 44100.0));
    // Here the times are in seconds, while coefficientFor takes milliseconds. The attack spans
    // 220.5 samples and the release 4410, giving about 0.99547 and 0.99977.
    const auto release = std::exp(-1.0 / (0.1 * 44100.0));

    BallisticPeakCalculator<float> calculator;
    EXPECT_EQ(calculator.sampleRate, 44100.0);
    EXPECT_EQ(calculator.attackMs, 5.0);
    EXPECT_EQ(calculator.releaseMs, 100.0);
    EXPECT_EQ(calculator.holdMs, 500.0);
    EXPECT_DOUBLE_EQ(calculator.attackCoefficient, attack);
    EXPECT_DOUBLE_EQ(calculator.releaseCoefficient, release);

    // The function every later configuration uses gives the same values.
    EXPECT_DOUBLE_EQ(BallisticPeakCalculator<float>::coefficientFor(5.0, 44100.0), attack);
    EXPECT_DOUBLE_EQ(BallisticPeakCalculator<float>::coefficientFor(100.0, 44100.0), release);
}

TEST(BallisticPeakCalculator, TwoChannelsFollowTheSumNotTheMean)
{
    struct Case
    {
        float left;
        float right;
        float expectedEnvelope;
    };
    for (const auto& c : {Case{0.5f, 0.5f, 1.0f}, Case{0.5f, -0.5f, 0.0f}})
    {
        BallisticPeakCalculator<float> calculator;
        calculator.configure(48000.0, 1.0, 100.0, 500.0);
        // 4800 samples are 100 ms, a hundred attack times, so the envelope has settled. A mean
        // would give 0.5 for the first case instead of 1.
        juce::AudioBuffer<float> buffer(2, 4800);
        buffer.clear();
        juce::FloatVectorOperations::fill(buffer.getWritePointer(0), c.left, 4800);
        juce::FloatVectorOperations::fill(buffer.getWritePointer(1), c.right, 4800);

        calculator.process(buffer);
        EXPECT_NEAR(calculator.envelope, c.expectedEnvelope, 1.0e-4f);
        EXPECT_NEAR(calculator.maxLevel, c.expectedEnvelope, 1.0e-4f);
    }
}

TEST(BallisticPeakCalculator, AttackReachesOneTimeConstantAfterTheAttackTime)
{
    BallisticPeakCalculator<float> calculator;
    calculator.configure(48000.0, 1.0, 100.0, 500.0);
    // 48 samples at 48 kHz are exactly the 1 ms attack. From zero, the remaining distance is
    // exp(-1/48) to the power 48, or 1/e, so the level is about 0.632.
    for (int i = 0; i < 48; ++i)
        calculator.processSample(1.0f);

    EXPECT_NEAR(calculator.level, 1.0f - std::exp(-1.0f), 1.0e-5f);
}

TEST(BallisticPeakCalculator, HoldsForTheHoldTimeThenReleases)
{
    BallisticPeakCalculator<float> calculator;
    calculator.configure(48000.0, 1.0, 100.0, 500.0);
    for (int i = 0; i < 4800; ++i)
        calculator.processSample(1.0f);
    const auto peak = calculator.envelope;

    // The 500 ms hold is 24000 samples, during which the envelope must not change at all.
    for (int i = 0; i < 24000; ++i)
    {
        calculator.processSample(0.0f);
        ASSERT_EQ(calculator.envelope, peak) << "fell after " << i << " samples";
    }

    calculator.processSample(0.0f);
    // The first sample after the hold applies one release step, a drop of about 0.02 percent,
    // which is well above the tolerance. The maximum keeps the peak.
    EXPECT_NEAR(calculator.envelope, peak * calculator.releaseCoefficient, 1.0e-6f);
    EXPECT_FALSE(calculator.holding);
    EXPECT_EQ(calculator.maxLevel, peak);
}

TEST(BallisticPeakCalculator, RecoversFromNonFiniteInput)
{
    BallisticPeakCalculator<float> calculator;
    calculator.configure(48000.0, 1.0, 1.0, 1.0);
    // A NaN that enters recursive state stays there, since every later value is computed from it.
    for (const auto bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        for (int i = 0; i < 16; ++i)
            calculator.processSample(bad);

    // 960 samples are 20 ms, twenty times each configured time, long enough to settle on 0.5
    // again.
    for (int i = 0; i < 960; ++i)
        calculator.processSample(0.5f);

    EXPECT_TRUE(std::isfinite(calculator.envelope));
    EXPECT_NEAR(calculator.level, 0.5f, 1.0e-3f);
}
} // namespace
} // namespace BallisticPeakCalculatorTestsFile
