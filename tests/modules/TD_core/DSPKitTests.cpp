/*
 * Checks three signal-processing building blocks against values worked out by hand: a ramped
 * control value, a resizable sample buffer and a level follower. What matters in each is the state
 * kept between calls, so the tests process several blocks or samples in a row and compare the
 * results across them. The ramp is configured and prepared before it is reset and processed.
 */
#include "TD_core/Buffer.h"
#include "TD_core/LevelDetector.h"
#include "TD_core/SmoothedBufferValue.h"

#include "td_base/FloatCompare.h"

#include <gtest/gtest.h>

#include <cmath>

namespace DSPKitTestsFile
{
namespace
{
TEST(SmoothedBufferValue, RampsLinearlyOverTheRampLengthAndCarriesOverBlocks)
{
    td::SmoothedBufferValue<float> value;
    value.setRampLength(0.001); // 48 samples at 48 kHz
    value.prepare(48000.0, 32);
    value.reset(0.0f);

    value.process(1.0f, 32);
    EXPECT_TRUE(value.isSmoothing());
    for (int i = 0; i < 32; ++i)
        EXPECT_NEAR(value.getSmoothedBuffer()[i], (i + 1) / 48.0f, 1.0e-6f) << i;
    // The current value is the last sample written, which is where the next block continues.
    EXPECT_FLOAT_EQ(value.getCurrentValue(), value.getSmoothedBuffer()[31]);

    // The same target continues the ramp; it ends exactly on the target and stays there.
    value.process(1.0f, 32);
    EXPECT_NEAR(value.getSmoothedBuffer()[0], 33 / 48.0f, 1.0e-6f);
    // Index 15 of the second block is sample 32 + 16 = 48, the last step of the ramp, and must
    // equal the target exactly.
    EXPECT_EQ(value.getSmoothedBuffer()[15], 1.0f);
    EXPECT_EQ(value.getSmoothedBuffer()[31], 1.0f);

    value.process(1.0f, 32);
    EXPECT_FALSE(value.isSmoothing());
    EXPECT_EQ(value.getSmoothedBuffer()[0], 1.0f);
}

TEST(SmoothedBufferValue, NewTargetRestartsAFullRampFromTheCurrentValue)
{
    td::SmoothedBufferValue<float> value;
    value.setRampLength(0.001);
    value.prepare(48000.0, 16);
    value.reset(0.0f);
    value.process(1.0f, 16); // a third of the way up
    const auto start = value.getCurrentValue();

    value.process(0.0f, 16);
    // The ramp length is fixed, not the slope. From 16 / 48 = 0.3333 down to 0 each step is 0.3333
    // / 48, so the first sample is about 0.3264.
    EXPECT_NEAR(value.getSmoothedBuffer()[0], start - start / 48.0f, 1.0e-6f);
    EXPECT_TRUE(value.isSmoothing());
}

TEST(SmoothedBufferValue, MapsEveryTargetAndResetsWithoutRamp)
{
    td::SmoothedBufferValue<float> value;
    // Applied to targets given to process but not to reset: a target of 0.5 dB becomes a gain of
    // about 1.059, while reset(2.0f) stays 2.0.
    value.mappingFunction = [](float decibels)
    {
        return juce::Decibels::decibelsToGain(decibels);
    };
    value.prepare(44100.0, 8);
    value.reset(0.5f);
    value.process(0.5f, 8); // 0.5 maps elsewhere, so a ramp starts
    EXPECT_TRUE(value.isSmoothing());

    value.reset(2.0f);
    EXPECT_EQ(value.getCurrentValue(), 2.0f);
    EXPECT_EQ(value.getTargetValue(), 2.0f);
    // 2.0 is about 6.02 dB, which maps back to the current value, so the output stays level.
    value.process(juce::Decibels::gainToDecibels(2.0f), 8);
    EXPECT_NEAR(value.getSmoothedBuffer()[7], 2.0f, 1.0e-5f);
}

TEST(Buffer, GrowingClearsOnlyTheSamplesAdded)
{
    td::Buffer<float> buffer;
    buffer.setMaxSize(8);
    buffer.setCurrentSize(4);
    for (int i = 0; i < 4; ++i)
        buffer.getWritePointer()[i] = 1.0f;

    // Shrinking first leaves old ones at indices 2 and 3. They must read 0 after growing, so
    // clearing starts at the current size, not at the largest size used.
    buffer.setCurrentSize(2);
    buffer.setCurrentSize(8);
    EXPECT_EQ(buffer.getNumSamples(), 8);
    const float expected[] = {1, 1, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(buffer.getReadPointer()[i], expected[i]) << i;
}

TEST(LevelDetector, RisesAndFallsWithTheirOwnCoefficients)
{
    td::LevelDetector<float> detector;
    detector.setParameters(1.0f, 100.0f);
    detector.prepare(48000.0);

    // The times are in milliseconds: 1 ms gives about 0.0206 per sample and 100 ms about 0.000208.
    const auto rise = static_cast<float>(1.0 - std::exp(-1000.0 / (48000.0 * 1.0)));
    const auto fall = static_cast<float>(1.0 - std::exp(-1000.0 / (48000.0 * 100.0)));
    EXPECT_TRUE(VARO::approximatelyEqual(detector.getRiseCoefficient(), rise));
    EXPECT_TRUE(VARO::approximatelyEqual(detector.getFallCoefficient(), fall));

    // The first step after a reset uses the fall coefficient; from then on a rising level rises fast.
    EXPECT_NEAR(detector.processSample(1.0f), fall, 1.0e-7f);
    EXPECT_TRUE(detector.isRising());
    const auto before = detector.getLevel();
    EXPECT_NEAR(detector.processSample(1.0f), before + (1.0f - before) * rise, 1.0e-6f);

    // A falling level uses the fall coefficient from the step after it turned.
    const auto peak = detector.getLevel();
    detector.processSample(0.0f);
    EXPECT_FALSE(detector.isRising());
    // The direction is updated after a step, so the first falling sample still uses the rise
    // coefficient.
    EXPECT_NEAR(detector.getLevel(), peak - peak * rise, 1.0e-6f);
    const auto turned = detector.getLevel();
    EXPECT_NEAR(detector.processSample(0.0f), turned - turned * fall, 1.0e-7f);

    detector.reset();
    EXPECT_EQ(detector.getLevel(), 0.0f);
    EXPECT_FALSE(detector.isRising());
}
} // namespace
} // namespace DSPKitTestsFile
