#include "Dsp/Convolution/PartitionedConvolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <type_traits>
#include <vector>

namespace PartitionedConvolverTestsFile
{
namespace
{
std::vector<float> noise(int length, unsigned seed, float decay = 0.0f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> samples(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        samples[static_cast<std::size_t>(i)] = uniform(random) * std::exp(-decay * static_cast<float>(i));
    return samples;
}

// y[n] = sum_k h[k] x[n - k], in double precision (zero taps skipped).
std::vector<double> directConvolution(const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<std::size_t> taps;
    for (std::size_t k = 0; k < h.size(); ++k)
        if (h[k] != 0.0f)
            taps.push_back(k);

    std::vector<double> y(x.size(), 0.0);
    for (const auto k : taps)
        for (std::size_t n = k; n < x.size(); ++n)
            y[n] += static_cast<double>(h[k]) * static_cast<double>(x[n - k]);
    return y;
}

// Runs the convolver over the inputs in blocks whose sizes cycle through blockSizes.
std::vector<std::vector<float>> runInBlocks(PartitionedConvolver& convolver,
                                            const std::vector<std::vector<float>>& inputs,
                                            const std::vector<int>& blockSizes)
{
    const auto length = static_cast<int>(inputs.front().size());
    std::vector<std::vector<float>> outputs(static_cast<std::size_t>(convolver.getNumPaths()),
                                            std::vector<float>(static_cast<std::size_t>(length), 123.0f));
    std::vector<const float*> in(inputs.size());
    std::vector<float*> out(outputs.size());
    int done = 0;
    std::size_t which = 0;
    while (done < length)
    {
        const auto count = std::min(blockSizes[which++ % blockSizes.size()], length - done);
        for (std::size_t i = 0; i < inputs.size(); ++i)
            in[i] = inputs[i].data() + done;
        for (std::size_t p = 0; p < outputs.size(); ++p)
            out[p] = outputs[p].data() + done;
        convolver.process(in.data(), out.data(), count);
        done += count;
    }
    return outputs;
}

// The largest deviation from the reference, relative to the reference's peak (float FFT round-off
// stays near 1e-6 of it; a wrong tap, block or partition shows at 1e-2 or more).
double largestError(const std::vector<float>& actual, const std::vector<double>& expected)
{
    double error = 0.0, peak = 1e-9;
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        error = std::max(error, std::abs(static_cast<double>(actual[i]) - expected[i]));
        peak = std::max(peak, std::abs(expected[i]));
    }
    return error / peak;
}

struct ConvolutionCase
{
    const char* name;
    int irLength;
    std::vector<int> blockSizes;
};

void PrintTo(const ConvolutionCase& param, std::ostream* os)
{
    *os << param.name;
}

class PartitionedConvolverMatchesDirect : public ::testing::TestWithParam<ConvolutionCase>
{
};
} // namespace

// Two input channels, four paths with different IRs (two per input), every output against a
// direct convolution: the IR lengths end inside the direct taps, on and across every partition
// boundary, and the block sizes include single samples, odd sizes and blocks longer than the
// largest partition, so every chunking and level hand-over is exercised.
TEST_P(PartitionedConvolverMatchesDirect, EveryPathMatchesDirectConvolution)
{
    const auto& param = GetParam();
    const auto signalLength = std::max(param.irLength + 3000, 4000);
    const std::vector<std::vector<float>> inputs{noise(signalLength, 1), noise(signalLength, 2)};
    const std::vector<int> pathInputs{0, 1, 0, 1};

    PartitionedConvolver convolver;
    convolver.prepare(2, pathInputs, param.irLength);
    std::vector<std::vector<float>> irs;
    for (int p = 0; p < 4; ++p)
    {
        // Paths 2 and 3 get shorter IRs than the convolver is prepared for.
        const auto length = p < 2 ? param.irLength : std::max(1, param.irLength / (p + 1));
        irs.push_back(
            noise(length, 10u + static_cast<unsigned>(p), 3.0f / static_cast<float>(param.irLength)));
        convolver.setImpulseResponse(p, irs.back().data(), length);
    }

    const auto outputs = runInBlocks(convolver, inputs, param.blockSizes);
    for (std::size_t p = 0; p < 4; ++p)
    {
        const auto expected = directConvolution(inputs[static_cast<std::size_t>(pathInputs[p])], irs[p]);
        EXPECT_LT(largestError(outputs[p], expected), 2e-5) << "path " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PartitionedConvolverMatchesDirect,
                         ::testing::Values(ConvolutionCase{"OneTap", 1, {64}},
                                           ConvolutionCase{"DirectOnly", 64, {17, 5, 64}},
                                           ConvolutionCase{"FirstPartition", 65, {1, 64, 3}},
                                           ConvolutionCase{"FirstLevelFull", 256, {64}},
                                           ConvolutionCase{"SecondLevelPartial", 700, {100, 7, 512}},
                                           ConvolutionCase{"ThirdLevel", 3000, {512}},
                                           ConvolutionCase{"AllLevels", 9000, {64, 333, 4096, 1, 8192}},
                                           ConvolutionCase{"AllLevelsLargeBlocks", 9000, {10000}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PartitionedConvolver, LayoutGrowsPartitionsWithTheirDistanceFromTheStart)
{
    PartitionedConvolver convolver;
    convolver.prepare(2, {0, 1}, 480000);
    const auto layout = convolver.getLayout();
    ASSERT_EQ(layout.size(), 5u);
    int covered = PartitionedConvolver::directLength;
    for (const auto& level : layout)
    {
        EXPECT_EQ(level.start, covered) << "levels must follow each other without a gap";
        EXPECT_GE(level.start, level.partitionSize) << "a level must start a partition in to add no latency";
        covered += level.partitionSize * level.numPartitions;
    }
    EXPECT_GE(covered, 480000);
    EXPECT_LT(covered - 480000, layout.back().partitionSize);
}

// An empty IR silences its path; an IR set later replaces it; reset forgets the past input so
// the output is that of the new input alone.
TEST(PartitionedConvolver, IRChangesAndResetTakeEffect)
{
    const auto length = 9000;
    const std::vector<std::vector<float>> inputs{noise(length, 3)};
    const auto ir = noise(2000, 4, 0.002f);

    PartitionedConvolver convolver;
    convolver.prepare(1, {0, 0}, 4000);
    convolver.setImpulseResponse(0, ir.data(), static_cast<int>(ir.size()));
    convolver.setImpulseResponse(1, nullptr, 0);

    auto outputs = runInBlocks(convolver, inputs, {128});
    EXPECT_LT(largestError(outputs[0], directConvolution(inputs[0], ir)), 2e-5);
    EXPECT_TRUE(std::all_of(outputs[1].begin(), outputs[1].end(), [](float s) { return s == 0.0f; }));

    convolver.setImpulseResponse(1, ir.data(), static_cast<int>(ir.size()));
    convolver.setImpulseResponse(0, nullptr, 0);
    convolver.reset();
    outputs = runInBlocks(convolver, inputs, {300});
    EXPECT_LT(largestError(outputs[1], directConvolution(inputs[0], ir)), 2e-5);
    EXPECT_TRUE(std::all_of(outputs[0].begin(), outputs[0].end(), [](float s) { return s == 0.0f; }));
}

// IRs longer than prepared are cut at the prepared length.
TEST(PartitionedConvolver, LongerIRIsCutAtThePreparedLength)
{
    const std::vector<std::vector<float>> inputs{noise(3000, 5)};
    const auto ir = noise(1500, 6);
    PartitionedConvolver convolver;
    convolver.prepare(1, {0}, 1000);
    convolver.setImpulseResponse(0, ir.data(), static_cast<int>(ir.size()));
    const auto outputs = runInBlocks(convolver, inputs, {256});
    const std::vector<float> cut(ir.begin(), ir.begin() + 1000);
    EXPECT_LT(largestError(outputs[0], directConvolution(inputs[0], cut)), 2e-5);
}

// A kernel given to a path while the input runs, and a path switched back on after a pause, play
// exactly from the next sample: the output they owe for input already heard is computed again. The
// IR reaches every level, and the switches fall on and between partition boundaries.
TEST(PartitionedConvolver, KernelsSwappedOrPathsReenabledMidStreamAreExactFromTheNextSample)
{
    const auto length = 120000;
    const std::vector<std::vector<float>> inputs{noise(length, 7), noise(length, 8)};
    // Dense over the first levels, then one tap in fifty, so that the reference stays quick.
    const auto thinned = [](std::vector<float> ir)
    {
        for (std::size_t i = 2048; i < ir.size(); ++i)
            if (i % 50 != 7)
                ir[i] = 0.0f;
        return ir;
    };
    const auto first = thinned(noise(50000, 9, 0.0001f));
    const auto second = thinned(noise(40000, 10, 0.0001f));

    PartitionedConvolver convolver;
    convolver.prepare(2, {0, 1}, 60000);
    const auto firstKernel = convolver.makeKernel(first.data(), static_cast<int>(first.size()));
    const auto secondKernel = convolver.makeKernel(second.data(), static_cast<int>(second.size()));
    EXPECT_EQ(PartitionedConvolver::getKernelLength(*secondKernel), 40000);
    convolver.setKernel(0, firstKernel.get());
    convolver.setKernel(1, firstKernel.get());

    struct Switch
    {
        int at;
        int path;
        const PartitionedConvolver::Kernel* kernel; // or, when null, a pause of the path
    };
    // Path 1 pauses from 45000 to 70017, then plays on.
    const Switch switches[] = {{33000, 0, secondKernel.get()},
                               {45000, 1, nullptr},
                               {70017, 1, nullptr},
                               {81920, 0, firstKernel.get()},
                               {98301, 0, secondKernel.get()}};
    const auto firstOut0 = directConvolution(inputs[0], first);
    const auto secondOut0 = directConvolution(inputs[0], second);
    const auto firstOut1 = directConvolution(inputs[1], first);

    std::vector<std::vector<float>> outputs(2, std::vector<float>(static_cast<std::size_t>(length)));
    int done = 0;
    std::size_t next = 0;
    bool paused = false;
    while (done < length)
    {
        auto count = std::min(500, length - done);
        if (next < std::size(switches))
            count = std::min(count, switches[next].at - done);
        const float* in[2] = {inputs[0].data() + done, inputs[1].data() + done};
        float* out[2] = {outputs[0].data() + done, outputs[1].data() + done};
        convolver.process(in, out, count);
        done += count;
        while (next < std::size(switches) && switches[next].at == done)
        {
            const auto& change = switches[next++];
            if (change.kernel != nullptr)
                convolver.setKernel(change.path, change.kernel);
            else
            {
                paused = !paused;
                convolver.setPathEnabled(change.path, !paused);
            }
        }
    }

    const auto* expected0 = &firstOut0;
    std::size_t from = 0;
    for (const auto& change : switches)
    {
        if (change.path != 0)
            continue;
        const std::vector<float> actual(outputs[0].begin() + static_cast<std::ptrdiff_t>(from),
                                        outputs[0].begin() + change.at);
        const std::vector<double> wanted(expected0->begin() + static_cast<std::ptrdiff_t>(from),
                                         expected0->begin() + change.at);
        EXPECT_LT(largestError(actual, wanted), 2e-5) << "path 0 before sample " << change.at;
        from = static_cast<std::size_t>(change.at);
        expected0 = change.kernel == firstKernel.get() ? &firstOut0 : &secondOut0;
    }
    EXPECT_LT(
        largestError(
            std::vector<float>(outputs[0].begin() + static_cast<std::ptrdiff_t>(from), outputs[0].end()),
            std::vector<double>(expected0->begin() + static_cast<std::ptrdiff_t>(from), expected0->end())),
        2e-5)
        << "path 0 to the end";

    const auto slice = [](const auto& signal, int begin, int end)
    {
        using Value = typename std::decay_t<decltype(signal)>::value_type;
        return std::vector<Value>(signal.begin() + begin, signal.begin() + end);
    };
    EXPECT_LT(largestError(slice(outputs[1], 0, 45000), slice(firstOut1, 0, 45000)), 2e-5);
    const auto pause = slice(outputs[1], 45000, 70017);
    EXPECT_TRUE(std::all_of(pause.begin(), pause.end(), [](float s) { return s == 0.0f; }))
        << "a paused path is silent";
    EXPECT_LT(largestError(slice(outputs[1], 70017, length), slice(firstOut1, 70017, length)), 2e-5)
        << "after the pause";
}

// With no path playing the convolver only keeps its input history; the first kernel after that
// plays the direct part exactly at once and every level from its first complete block on, so its
// output reaches the full convolution once the IR's length of new input has passed.
TEST(PartitionedConvolver, AKernelAfterSilentPathsSettlesToTheFullConvolution)
{
    const auto length = 40000;
    const std::vector<std::vector<float>> inputs{noise(length, 11)};
    const auto ir = noise(9000, 12, 0.0005f);
    PartitionedConvolver convolver;
    convolver.prepare(1, {0}, 9000);
    const auto kernel = convolver.makeKernel(ir.data(), static_cast<int>(ir.size()));

    std::vector<float> output(static_cast<std::size_t>(length));
    const float* in[1] = {inputs[0].data()};
    float* out[1] = {output.data()};
    convolver.process(in, out, 10000);
    EXPECT_TRUE(std::all_of(output.begin(), output.begin() + 10000, [](float s) { return s == 0.0f; }));

    convolver.setKernel(0, kernel.get());
    in[0] += 10000;
    out[0] += 10000;
    convolver.process(in, out, length - 10000);

    const auto expected = directConvolution(inputs[0], ir);
    const std::vector<float> settled(output.begin() + 10000 + 9000 + 16384, output.end());
    const std::vector<double> wanted(expected.begin() + 10000 + 9000 + 16384, expected.end());
    EXPECT_LT(largestError(settled, wanted), 2e-5);
}

// A kernel set with `later` leaves what it owes from the long levels' past runs for the following
// blocks: it is not caught up at once, catches up before the longest level runs again, and from
// then on its output is exact.
TEST(PartitionedConvolver, AKernelSetForLaterCatchesUpWithinOneRunOfTheLongestLevel)
{
    const auto length = 100000;
    const std::vector<std::vector<float>> inputs{noise(length, 13)};
    auto ir = noise(60000, 14, 0.00005f);
    for (std::size_t i = 2048; i < ir.size(); ++i)
        if (i % 50 != 3)
            ir[i] = 0.0f;

    PartitionedConvolver convolver;
    convolver.prepare(1, {0, 0}, 60000);
    const auto kernel = convolver.makeKernel(ir.data(), static_cast<int>(ir.size()));
    convolver.setKernel(1, kernel.get()); // keeps the convolver running

    std::vector<std::vector<float>> outputs(2, std::vector<float>(static_cast<std::size_t>(length)));
    const auto runTo = [&](int from, int to)
    {
        for (int at = from; at < to; at += 64)
        {
            const float* in[1] = {inputs[0].data() + at};
            float* out[2] = {outputs[0].data() + at, outputs[1].data() + at};
            convolver.process(in, out, std::min(64, to - at));
        }
    };
    const auto setAt = 50048; // past a run of every level, in the middle of the longest one's time
    runTo(0, setAt);
    convolver.setKernel(0, kernel.get(), true);
    EXPECT_FALSE(convolver.isCaughtUp(0));

    auto caughtUpAt = setAt;
    while (!convolver.isCaughtUp(0) && caughtUpAt < length)
    {
        runTo(caughtUpAt, caughtUpAt + 64);
        caughtUpAt += 64;
    }
    EXPECT_LE(caughtUpAt, setAt + 16384);
    runTo(caughtUpAt, length);

    const auto expected = directConvolution(inputs[0], ir);
    EXPECT_LT(largestError(std::vector<float>(outputs[0].begin() + caughtUpAt, outputs[0].end()),
                           std::vector<double>(expected.begin() + caughtUpAt, expected.end())),
              2e-5);
}

namespace
{
struct HeadCase
{
    const char* name;
    int maximumBlockSize;
    int irLength;
    std::vector<int> blockSizes;
    int headSize; // expected
};

void PrintTo(const HeadCase& param, std::ostream* os)
{
    *os << param.name;
}

class PartitionedConvolverHeadMatchesDirect : public ::testing::TestWithParam<HeadCase>
{
};
} // namespace

// Prepared for larger host blocks, the head is a partitioned level of the block's size. Every path
// against a direct convolution, for host blocks of the prepared size, shorter, odd, varying, longer
// than prepared, and straddling the head's partitions, and IRs ending inside the head's first
// partition, inside its later ones and in the levels after it.
TEST_P(PartitionedConvolverHeadMatchesDirect, EveryPathMatchesDirectConvolution)
{
    const auto& param = GetParam();
    const auto signalLength = std::max(param.irLength + 3 * param.maximumBlockSize, 6000);
    const std::vector<std::vector<float>> inputs{noise(signalLength, 21), noise(signalLength, 22)};
    const std::vector<int> pathInputs{0, 1, 0, 1};

    PartitionedConvolver convolver;
    convolver.prepare(2, pathInputs, param.irLength, param.maximumBlockSize);
    EXPECT_EQ(convolver.getHeadSize(), param.headSize);
    const auto layout = convolver.getLayout();
    ASSERT_FALSE(layout.empty());
    int covered = 0;
    for (const auto& level : layout)
    {
        EXPECT_EQ(level.start, covered) << "the head and the levels must follow each other without a gap";
        covered += level.partitionSize * level.numPartitions;
    }
    EXPECT_GE(covered, param.irLength);

    std::vector<std::vector<float>> irs;
    for (int p = 0; p < 4; ++p)
    {
        // Path 2 ends inside the head's first partition, path 3 halfway.
        const auto length = p < 2    ? param.irLength
                            : p == 2 ? std::min(param.irLength, 37)
                                     : param.irLength / 2 + 1;
        irs.push_back(
            noise(length, 30u + static_cast<unsigned>(p), 3.0f / static_cast<float>(param.irLength)));
        convolver.setImpulseResponse(p, irs.back().data(), length);
    }

    const auto outputs = runInBlocks(convolver, inputs, param.blockSizes);
    for (std::size_t p = 0; p < 4; ++p)
    {
        const auto expected = directConvolution(inputs[static_cast<std::size_t>(pathInputs[p])], irs[p]);
        EXPECT_LT(largestError(outputs[p], expected), 2e-5) << "path " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(
    HostBlocks, PartitionedConvolverHeadMatchesDirect,
    ::testing::Values(HeadCase{"Block128", 128, 700, {128}, 128},
                      HeadCase{"Block128Odd", 128, 3000, {1, 127, 128, 5, 64}, 128},
                      HeadCase{"Block512", 512, 9000, {512}, 512},
                      HeadCase{"Block512Varying", 512, 9000, {100, 7, 512, 333, 1, 511}, 512},
                      HeadCase{"Block480", 480, 9000, {480}, 256},
                      HeadCase{"Block1000Varying", 1000, 20000, {1000, 999, 24, 512}, 512},
                      HeadCase{"Block2048", 2048, 40000, {2048, 1500}, 2048},
                      HeadCase{"Block8192", 8192, 40000, {8192, 4097}, 8192},
                      HeadCase{"LongerThanPrepared", 256, 9000, {1000, 3}, 256},
                      HeadCase{"CappedHead", 20000, 40000, {20000}, 8192},
                      HeadCase{"ShortIRLargeHead", 4096, 100, {4096, 17}, 4096}),
    [](const auto& info) { return std::string(info.param.name); });

// With a head, kernels swapped and paths paused and re-enabled in the middle of a head partition are
// exact from the next sample, as without one.
TEST(PartitionedConvolver, WithAHeadSwapsAndPausesInsideAPartitionAreExactFromTheNextSample)
{
    const auto length = 60000;
    const std::vector<std::vector<float>> inputs{noise(length, 41)};
    const auto first = noise(20000, 42, 0.0003f);
    const auto second = noise(5000, 43, 0.001f);

    PartitionedConvolver convolver;
    convolver.prepare(1, {0, 0}, 20000, 512);
    ASSERT_EQ(convolver.getHeadSize(), 512);
    const auto firstKernel = convolver.makeKernel(first.data(), static_cast<int>(first.size()));
    const auto secondKernel = convolver.makeKernel(second.data(), static_cast<int>(second.size()));
    convolver.setKernel(0, firstKernel.get());
    convolver.setKernel(1, firstKernel.get()); // keeps the convolver running while path 0 pauses

    struct Switch
    {
        int at;
        const PartitionedConvolver::Kernel* kernel; // null: pause (or resume) the path
    };
    // Swaps inside and on head partitions; a pause from 30001 to 30700 (resumed inside the next
    // head partition).
    const Switch switches[] = {{10300, secondKernel.get()},
                               {20480, firstKernel.get()},
                               {30001, nullptr},
                               {30700, nullptr},
                               {45055, secondKernel.get()}};
    const auto firstOut = directConvolution(inputs[0], first);
    const auto secondOut = directConvolution(inputs[0], second);

    std::vector<float> output(static_cast<std::size_t>(length)), other(output.size());
    int done = 0;
    std::size_t next = 0;
    bool paused = false;
    while (done < length)
    {
        auto count = std::min(300, length - done);
        if (next < std::size(switches))
            count = std::min(count, switches[next].at - done);
        const float* in[1] = {inputs[0].data() + done};
        float* out[2] = {output.data() + done, other.data() + done};
        convolver.process(in, out, count);
        done += count;
        while (next < std::size(switches) && switches[next].at == done)
        {
            const auto& change = switches[next++];
            if (change.kernel != nullptr)
                convolver.setKernel(0, change.kernel);
            else
            {
                paused = !paused;
                convolver.setPathEnabled(0, !paused);
            }
        }
    }
    const auto slice = [](const auto& signal, int begin, int end)
    {
        using Value = typename std::decay_t<decltype(signal)>::value_type;
        return std::vector<Value>(signal.begin() + begin, signal.begin() + end);
    };
    EXPECT_LT(largestError(slice(output, 0, 10300), slice(firstOut, 0, 10300)), 2e-5);
    EXPECT_LT(largestError(slice(output, 10300, 20480), slice(secondOut, 10300, 20480)), 2e-5);
    EXPECT_LT(largestError(slice(output, 20480, 30001), slice(firstOut, 20480, 30001)), 2e-5);
    const auto pause = slice(output, 30001, 30700);
    EXPECT_TRUE(std::all_of(pause.begin(), pause.end(), [](float s) { return s == 0.0f; }));
    EXPECT_LT(largestError(slice(output, 30700, 45055), slice(firstOut, 30700, 45055)), 2e-5);
    EXPECT_LT(largestError(slice(output, 45055, length), slice(secondOut, 45055, length)), 2e-5);
    EXPECT_LT(largestError(other, firstOut), 2e-5);
}
} // namespace PartitionedConvolverTestsFile
