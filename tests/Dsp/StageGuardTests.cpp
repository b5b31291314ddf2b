// The stages that keep state guard it themselves: should a non-finite value reach one past the
// processor's entry (or arise inside it), the stage drops that block and starts again from silence,
// instead of carrying the value in its feedback for good.
#include "Dsp/Calibration/LevelAnalyzer.h"
#include "Dsp/Convolution/PartitionedConvolver.h"
#include "Dsp/Convolution/SlotConvolution.h"
#include "Dsp/SampleGuard.h"
#include "Dsp/Speaker/VAROEngineLocal.h"
#include "Dsp/Speaker/VAROProcessor.h"
#include "halcyra_dsptoolbox/MultibandEQ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

namespace StageGuardTestsFile
{
namespace
{
// Every stage is prepared for this length and then called with exactly this many samples.
// convolverStage also sizes its output buffer by it, so a Stage must not be called with a longer
// block.
constexpr int blockSize = 256;
// Kept inside the namespaces, where the name hides the C library's function nan(const char*); at
// global scope the two could collide.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// One stage, freshly made and prepared, behind a block-in-place call.
using Stage = std::function<void(float* samples, int numSamples)>;

// Holds a factory instead of a finished stage, because each comparison needs two instances with
// separate state: one that meets the bad value and one that never does.
struct StageCase
{
    const char* name;
    std::function<Stage()> make;
};

Stage equaliserStage()
{
    using namespace Halcyra::DspToolbox;
    // Shared ownership because std::function needs a copyable callable, which a captured
    // unique_ptr would not give. The lambda keeps the equaliser alive after this function returns,
    // and copies of the Stage share one filter state.
    auto eq = std::make_shared<Processors::StereoMultibandEQ<2>>();
    eq->prepare(48000.0, blockSize);
    eq->configureBand(0, Processors::BiquadType::Peak, 120.0f, 4.0f, 12.0f);
    eq->configureBand(1, Processors::BiquadType::HighShelf, 4000.0f, 0.7f, -9.0f);
    return [eq](float* samples, int numSamples)
    {
        float* channels[] = {samples};
        BufferView<float> view{channels, 1, static_cast<std::size_t>(numSamples)};
        // resetIfNotFinite() is not handed the samples, so it cannot mend the block that process()
        // has already written; that block is zeroed separately when it returns true.
        eq->process(view);
        // What the slot filters do after each equaliser.
        if (eq->resetIfNotFinite())
            std::fill_n(samples, numSamples, 0.0f);
    };
}

Stage convolverStage()
{
    auto convolver = std::make_shared<PartitionedConvolver>();
    // The response is far longer than the test's run of 12 blocks, or 3072 samples. Its envelope
    // is still exp(-3072 / 4000), about 0.46, at that distance, so input from before the bad
    // sample would still be heard in the last block compared if the convolver kept it.
    convolver->prepare(1, {0}, 20000, blockSize);
    std::vector<float> ir(20000);
    // The fixed seed gives every convolver the same noise. Without it the hit and the fresh stage
    // would have different responses and could not match sample for sample.
    juce::Random random(3);
    for (std::size_t i = 0; i < ir.size(); ++i)
        ir[i] = (random.nextFloat() - 0.5f) * std::exp(-static_cast<float>(i) / 4000.0f);
    convolver->setImpulseResponse(0, ir.data(), static_cast<int>(ir.size()));
    // process() is given separate input and output pointers, so the result goes here first and is
    // copied back to make the call in-place.
    auto output = std::make_shared<std::vector<float>>(blockSize);
    return [convolver, output](float* samples, int numSamples)
    {
        const float* inputs[] = {samples};
        float* outputs[] = {output->data()};
        convolver->process(inputs, outputs, numSamples);
        std::copy_n(output->data(), numSamples, samples);
    };
}

Stage speakerNetworkStage()
{
    auto engine = std::make_shared<VAROEngineLocal>();
    const auto document = VAROProcessor::embeddedDocuments().normal;
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns a Stage.
    EXPECT_TRUE(
        engine->network.initialise(document.data, document.size, VAROProcessor::modelSampleRate).wasOk());
    engine->driveDb = 6.0f;
    engine->mix = 1.0f;
    engine->prepare(VAROProcessor::modelSampleRate, blockSize);
    engine->jumpToControls();
    return [engine](float* samples, int numSamples)
    {
        engine->process(samples, numSamples);
    };
}

Stage calibrationSideChainStage()
{
    auto sideChain = std::make_shared<SideChainEQ>();
    sideChain->prepare({48000.0, static_cast<juce::uint32>(blockSize), 1});
    return [sideChain](float* samples, int numSamples)
    {
        float* channels[] = {samples};
        // This AudioBuffer refers to the caller's memory instead of allocating, so what process()
        // writes lands directly in samples.
        juce::AudioBuffer<float> buffer(channels, 1, numSamples);
        sideChain->process(buffer);
    };
}

// A row added here is run against all three bad values; the name appears in the trace of a
// failure.
const StageCase stageCases[] = {
    {"SlotEqualiser", equaliserStage},
    {"Convolution", convolverStage},
    {"SpeakerNetwork", speakerNetworkStage},
    {"CalibrationSideChain", calibrationSideChainStage},
};

// The offset carries the slower sine on from block to block: block 3 passes 768 and starts at
// 0.031 * 768, about 23.8 radians. The sum stays within +-0.5.
std::vector<float> tone(int numSamples, int offset)
{
    std::vector<float> samples(static_cast<std::size_t>(numSamples));
    for (int i = 0; i < numSamples; ++i)
        samples[static_cast<std::size_t>(i)] = 0.4f * std::sin(0.031f * static_cast<float>(offset + i)) +
                                               0.1f * std::sin(0.27f * static_cast<float>(i));
    return samples;
}

// A stage that meets a non-finite sample gives a silent (finite) block, and from the next block on
// exactly what a fresh stage gives: nothing of the value, or of what came before it, stays.
TEST(StageGuards, ANonFiniteSampleInsideTheChainLeavesNothingBehind)
{
    for (const auto& stageCase : stageCases)
        for (const auto bad : {nan, inf, -inf})
        {
            SCOPED_TRACE(stageCase.name);
            SCOPED_TRACE(bad);
            auto hit = stageCase.make();
            // Three ordinary blocks first, so the stage holds real signal history when the bad
            // sample arrives.
            for (int block = 0; block < 3; ++block)
            {
                auto samples = tone(blockSize, block * blockSize);
                hit(samples.data(), blockSize);
            }
            auto poisoned = tone(blockSize, 3 * blockSize);
            // Mid-block, so valid samples come both before and after the bad one within the same
            // call.
            poisoned[100] = bad;
            hit(poisoned.data(), blockSize);
            EXPECT_TRUE(Dsp::allFinite(poisoned.data(), blockSize));

            // Made only now and never given blocks 0 to 3. It can agree with the hit stage only if
            // that one is back in its just-prepared state.
            auto fresh = stageCase.make();
            for (int block = 4; block < 12; ++block)
            {
                auto afterwards = tone(blockSize, block * blockSize);
                // Copied before either call, since both stages overwrite their input.
                auto expected = afterwards;
                hit(afterwards.data(), blockSize);
                fresh(expected.data(), blockSize);
                // Exact comparison, with no tolerance. A NaN is unequal even to itself, so one in
                // either block fails here too.
                ASSERT_EQ(afterwards, expected) << "block " << block;
            }
        }
}

TEST(StageGuards, TheEntryCleanClipsAndKeepsEverythingElse)
{
    // Matched by position with the expected list: NaN and both infinities become zero, finite
    // values beyond the limit are clipped with their sign kept, and 999 and the smallest denormal
    // pass unchanged.
    std::vector<float> samples{0.5f,
                               nan,
                               -inf,
                               inf,
                               1.0e30f,
                               -1.0e30f,
                               -0.25f,
                               999.0f,
                               -nan,
                               std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::max()};
    const std::vector<float> expected{0.5f,
                                      0.0f,
                                      0.0f,
                                      0.0f,
                                      Dsp::inputLimit,
                                      -Dsp::inputLimit,
                                      -0.25f,
                                      999.0f,
                                      0.0f,
                                      std::numeric_limits<float>::denorm_min(),
                                      Dsp::inputLimit};
    // Shows that the input does trip the check, so the true result after sanitise() means
    // something.
    EXPECT_FALSE(Dsp::allFinite(samples.data(), static_cast<int>(samples.size())));
    Dsp::sanitise(samples.data(), static_cast<int>(samples.size()));
    EXPECT_EQ(samples, expected);
    EXPECT_TRUE(Dsp::allFinite(samples.data(), static_cast<int>(samples.size())));
    // An empty range counts as finite.
    EXPECT_TRUE(Dsp::allFinite(samples.data(), 0));
}

// An IR file can hold non-finite samples too: they count as silence, so that the slot plays the
// rest of the IR instead of NaN; values near the float range do not overflow its conditioning.
TEST(StageGuards, AnIRWithNonFiniteSamplesPlaysAsIfTheyWereSilent)
{
    juce::AudioBuffer<float> ir(2, 3000);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample(channel, i,
                         std::exp(-static_cast<float>(i) / 500.0f) *
                             std::sin(0.3f * static_cast<float>(i + channel)));
    // Both are deep copies; ir itself stays unmodified for the overflow check below.
    auto zeroed = ir;
    auto poisoned = ir;
    // Covers both channels, each kind of bad value, and the very last sample (2999) as well as one
    // near the start.
    for (const auto& [channel, index, bad] :
         {std::tuple{0, 10, nan}, std::tuple{1, 200, inf}, std::tuple{0, 2999, -inf}})
    {
        poisoned.setSample(channel, index, bad);
        zeroed.setSample(channel, index, 0.0f);
    }

    // One rate equal to the 48000 passed alongside it and one that differs.
    for (const auto rate : {48000.0, 96000.0})
    {
        const auto expected = SharedConvolver::condition(zeroed, 48000.0, rate, true);
        const auto conditioned = SharedConvolver::condition(poisoned, 48000.0, rate, true);
        // Fatal, because the loops below index both buffers by the length of one.
        ASSERT_EQ(conditioned.getNumSamples(), expected.getNumSamples());
        for (int channel = 0; channel < 2; ++channel)
        {
            ASSERT_TRUE(Dsp::allFinite(conditioned.getReadPointer(channel), conditioned.getNumSamples()));
            for (int i = 0; i < conditioned.getNumSamples(); ++i)
                ASSERT_EQ(conditioned.getSample(channel, i), expected.getSample(channel, i))
                    << channel << ", " << i;
        }
        EXPECT_GT(conditioned.getMagnitude(0, conditioned.getNumSamples()), 1.0e-3f); // not silenced whole

        auto huge = ir;
        // The peak is now near 1e36, still a finite float, but its square would be far beyond the
        // float maximum of about 3.4e38. Since ir holds no bad samples, a non-finite result could
        // only arise inside condition().
        huge.applyGain(1.0e36f);
        const auto loud = SharedConvolver::condition(huge, 48000.0, rate, true);
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_TRUE(Dsp::allFinite(loud.getReadPointer(channel), loud.getNumSamples()));
    }
}
} // namespace
} // namespace StageGuardTestsFile
