/*
 * Tests how a mono impulse response becomes two rows of band levels, 1200 for a heatmap and 512
 * for a spectrum, evenly spaced in log frequency from 20 Hz to 20 kHz. Impulses, sines and silence
 * go through the whole analysis, while the band mapping, the Gaussian smoothing and the tilt are
 * also tested alone on small made-up inputs. The last tests demand results equal to the bit,
 * against a reference built on a JUCE FFT and between one thread and several.
 */
#include "Library/IRAnalysis.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace IRAnalysisTestsFile
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The band of count bands from 20 Hz to 20 kHz that holds the frequency.
int bandOf(double hz, int count)
{
    // The span is a factor of 1000, hence log(1000). For 1000 Hz and 512 bands, 512 * ln 50 / ln
    // 1000 = 289.96, so the result is band 289. 20 kHz itself lies at count, one past the last
    // band.
    return static_cast<int>(std::floor(count * std::log(hz / 20.0) / std::log(1000.0)));
}

void expectWellFormed(const std::vector<float>& levels, size_t expectedSize)
{
    // The size is asserted first because the maximum of an empty vector could not be dereferenced
    // below. Levels are relative to the loudest band, so that maximum has to be exactly 0.
    ASSERT_EQ(levels.size(), expectedSize);
    EXPECT_EQ(*std::max_element(levels.begin(), levels.end()), 0.0f);
    for (auto level : levels)
    {
        // Comparisons with NaN are false, so one could slip past max_element; each level is
        // therefore tested by itself.
        ASSERT_TRUE(std::isfinite(level));
        ASSERT_GE(level, -300.0f);
        ASSERT_LE(level, 20.0f);
    }
}

TEST(IRAnalysisTest, FlatInputsGiveZeroDecibelsInEveryBand)
{
    // An impulse at sample 0 has magnitude 1 in every bin, so its bands are equal before they are
    // normalised.
    std::vector<float> impulse(4096, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> silence(1000, 0.0f);
    const std::vector<float> single{0.7f};

    const struct
    {
        const char* name;
        const std::vector<float>& samples;
        double rate;
    } cases[] = {
        {"unit impulse", impulse, 48000.0},
        {"all zeros (every bin at the -240 dB floor)", silence, 44100.0},
        {"a single sample (one bin at 0 Hz)", single, 96000.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto analysis = IRAnalysis::generateBaseAnalysisFromMono(
            c.samples.data(), static_cast<int>(c.samples.size()), c.rate, {});

        ASSERT_EQ(analysis.heatmapBaseDb.size(), 1200u);
        ASSERT_EQ(analysis.spectrumBaseDb.size(), 512u);
        for (auto level : analysis.heatmapBaseDb)
            ASSERT_EQ(level, 0.0f);
        for (auto level : analysis.spectrumBaseDb)
            ASSERT_EQ(level, 0.0f);
    }
}

TEST(IRAnalysisTest, SinePeaksAtItsFrequency)
{
    // The frequencies leave room for the checks at a third and at three times each: the extremes
    // are 50 Hz and 15 kHz, both inside the bands, so at() finds an element.
    const struct
    {
        double hz;
        double rate;
        int samples;
    } cases[] = {{1000.0, 48000.0, 4800}, {5000.0, 44100.0, 8192}, {150.0, 96000.0, 48000}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hz);
        std::vector<float> sine(static_cast<size_t>(c.samples));
        for (size_t i = 0; i < sine.size(); ++i)
            sine[i] = static_cast<float>(0.5 * std::sin(2.0 * pi * c.hz * static_cast<double>(i) / c.rate));

        const auto analysis = IRAnalysis::generateBaseAnalysisFromMono(sine.data(), c.samples, c.rate, {});

        const struct
        {
            const std::vector<float>& levels;
            int count;
        } vectors[] = {{analysis.heatmapBaseDb, 1200}, {analysis.spectrumBaseDb, 512}};

        for (const auto& v : vectors)
        {
            SCOPED_TRACE(v.count);
            expectWellFormed(v.levels, static_cast<size_t>(v.count));

            const auto loudest =
                static_cast<int>(std::max_element(v.levels.begin(), v.levels.end()) - v.levels.begin());
            // Near 1000 Hz one of 1200 bands is about 5.8 Hz wide, close to the 5.9 Hz between the
            // bins of an 8192-point transform at 48 kHz, so the peak can land slightly off its own
            // band.
            EXPECT_NEAR(loudest, bandOf(c.hz, v.count), 2);

            // A factor of three away on either side the level has fallen well below the peak.
            EXPECT_LT(v.levels.at(static_cast<size_t>(bandOf(c.hz / 3.0, v.count))), -25.0f);
            EXPECT_LT(v.levels.at(static_cast<size_t>(bandOf(c.hz * 3.0, v.count))), -25.0f);
        }
    }
}

TEST(IRAnalysisTest, ShortIrLeavesLowBandsInterpolatedButInRange)
{
    // 256 samples at 44.1 kHz: about 172 Hz between bins, so the bands below hold no bin.
    std::vector<float> decay(256);
    for (size_t i = 0; i < decay.size(); ++i)
        decay[i] = static_cast<float>(std::exp(-0.05 * static_cast<double>(i)) * std::cos(0.3 * i));

    // The first 100 of the 1200 bands, compared below, end near 35.6 Hz, well under the first bin
    // above 0 Hz.
    const auto analysis = IRAnalysis::generateBaseAnalysisFromMono(decay.data(), 256, 44100.0, {});
    expectWellFormed(analysis.heatmapBaseDb, 1200);
    expectWellFormed(analysis.spectrumBaseDb, 512);

    // Between 20 Hz and the first bin above 0 Hz the interpolated line changes smoothly.
    for (size_t b = 1; b < 100; ++b)
        EXPECT_NEAR(analysis.heatmapBaseDb[b], analysis.heatmapBaseDb[b - 1], 0.1f) << b;
}

TEST(IRAnalysisTest, UnusableInputGivesEmptyVectors)
{
    const std::vector<float> samples(64, 0.25f);

    // Not a number needs a case of its own because it compares false with everything: a plain test
    // for rate <= 0 would let it through.
    const struct
    {
        const char* name;
        const float* data;
        int numSamples;
        double rate;
    } cases[] = {
        {"null samples", nullptr, 64, 48000.0},
        {"no samples", samples.data(), 0, 48000.0},
        {"negative count", samples.data(), -5, 48000.0},
        {"rate 0", samples.data(), 64, 0.0},
        {"negative rate", samples.data(), 64, -48000.0},
        {"rate not a number", samples.data(), 64, std::nan("")},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto analysis = IRAnalysis::generateBaseAnalysisFromMono(c.data, c.numSamples, c.rate, {});
        EXPECT_TRUE(analysis.heatmapBaseDb.empty());
        EXPECT_TRUE(analysis.spectrumBaseDb.empty());
    }
}

TEST(IRAnalysisTest, BandsWithoutBinsInterpolateBetweenNeighbours)
{
    // Two bins, both outside 20 Hz .. 20 kHz: every band takes the straight line between them.
    const std::vector<float> freqs{0.0f, 40000.0f};
    // Half the magnitude, about -6.02 dB. The line between the bins is straight in magnitude and
    // not in decibels, which is what magnitudeAt follows: 0.75 at 20 kHz.
    const std::vector<float> levelsDb{0.0f, static_cast<float>(20.0 * std::log10(0.5))};

    const auto bands = IRAnalysis::binMagnitudesLogSpaced(freqs, levelsDb, 16);
    ASSERT_EQ(bands.size(), 16u);

    const auto magnitudeAt = [](double hz)
    {
        return 1.0 - 0.5 * hz / 40000.0;
    };
    const auto centre = [](int b)
    {
        // The middle of a band in log frequency: band 0 of 16 is read at about 24.8 Hz and band 15
        // at about 16.1 kHz.
        return 20.0 * std::pow(1000.0, (b + 0.5) / 16.0);
    };

    for (int b = 0; b < 16; ++b)
    {
        // The magnitude falls with frequency, so band 0 is the loudest and serves as the 0 dB
        // reference.
        const auto expected = 20.0 * std::log10(magnitudeAt(centre(b)) / magnitudeAt(centre(0)));
        EXPECT_NEAR(bands[static_cast<size_t>(b)], expected, 1.0e-3) << b;
    }

    EXPECT_TRUE(IRAnalysis::binMagnitudesLogSpaced(freqs, levelsDb, 0).empty());
    // No bins at all: every band is 0, so all bands are equal and come out at 0 dB.
    EXPECT_EQ(IRAnalysis::binMagnitudesLogSpaced({}, {}, 4), std::vector<float>(4, 0.0f));
}

TEST(IRAnalysisTest, GaussianKernelRadiusAndNearestEdges)
{
    // The radius is three sigmas, 3 for 1.0 and 15 for 5.0, but still 1 for 0.1, where three
    // sigmas are only 0.3.
    const struct
    {
        float sigma;
        int radius;
    } cases[] = {{1.0f, 3}, {5.0f, 15}, {0.1f, 1}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sigma);
        // Filtering a single 1 lays out the kernel itself, so its reach, sum and symmetry can be
        // read from the result. Index 50 is far enough from both ends for the largest radius, 15.
        std::vector<float> delta(101, 0.0f);
        delta[50] = 1.0f;
        IRAnalysis::gaussianFilter1dNearest(delta, c.sigma);

        // Even the outermost weight has to stay above 0: for sigma 0.1 it is about exp(-50), or
        // 2e-22, still within the range of a float.
        for (int i = 0; i < 101; ++i)
            EXPECT_EQ(delta[static_cast<size_t>(i)] > 0.0f, std::abs(i - 50) <= c.radius) << i;

        double sum = 0.0;
        for (auto v : delta)
            sum += v;
        EXPECT_NEAR(sum, 1.0, 1.0e-6);
        EXPECT_EQ(delta[49], delta[51]);

        // Edges read the end values, so a constant vector stays constant up to its ends.
        std::vector<float> constant(40, -12.0f);
        IRAnalysis::gaussianFilter1dNearest(constant, c.sigma);
        for (auto v : constant)
            EXPECT_NEAR(v, -12.0f, 1.0e-5f);
    }

    std::vector<float> untouched{3.0f, -1.0f, 7.0f};
    IRAnalysis::gaussianFilter1dNearest(untouched, 0.0f);
    EXPECT_EQ(untouched, (std::vector<float>{3.0f, -1.0f, 7.0f}));
    std::vector<float> single{4.0f};
    // Every neighbour the kernel reads is the one sample itself, so the weighted mean has to
    // return it.
    IRAnalysis::gaussianFilter1dNearest(single, 2.0f);
    EXPECT_EQ(single, std::vector<float>{4.0f});
}

TEST(IRAnalysisTest, MiniSpectrumTiltsAboutThePivot)
{
    IRAnalysis::Settings settings;
    settings.tiltDbPerOctave = 1.0f;
    settings.tiltPivotHz = 1000.0f;
    settings.spectrumSmoothingSigma = 0.0f;

    // The tilt alone would put the ends near -5.6 and +4.3 dB around 1000 Hz. The result is
    // shifted until its top is 0, which leaves the first band 511/512 of log2(1000) octaves lower,
    // at about -9.95 dB.
    const auto tilted = IRAnalysis::finalizeMiniSpectrumDbFromBase(std::vector<float>(512, 0.0f), settings);
    ASSERT_EQ(tilted.size(), 512u);

    EXPECT_EQ(tilted.back(), 0.0f);
    EXPECT_NEAR(tilted.front(), -10.0f, 0.1f);
    for (size_t i = 1; i < tilted.size(); ++i)
        ASSERT_GT(tilted[i], tilted[i - 1]);
    // About 1 dB per octave: 64 bands of 512 span log2(1000) / 8 octaves.
    EXPECT_NEAR(tilted[320] - tilted[256], std::log2(1000.0) / 8.0, 1.0e-3);

    // Without tilt or smoothing the base passes through, clamped to [-300, 0].
    std::vector<float> base(512, -20.0f);
    base[0] = 5.0f;
    base[1] = -400.0f;
    const auto plain = IRAnalysis::finalizeMiniSpectrumDbFromBase(base, {});
    EXPECT_EQ(plain[0], 0.0f);
    EXPECT_EQ(plain[1], -300.0f);
    // The -20 stays as it is, so without tilt nothing is shifted towards 0 dB; only values outside
    // the range change.
    EXPECT_EQ(plain[2], -20.0f);

    // Only the 512 bands of a spectrum are accepted; 1200 is the size of a heatmap row.
    for (size_t wrongSize : {0u, 511u, 513u, 1200u})
        EXPECT_TRUE(
            IRAnalysis::finalizeMiniSpectrumDbFromBase(std::vector<float>(wrongSize, 0.0f), settings).empty())
            << wrongSize;
}
// A decaying mixture of tones, different for every length.
std::vector<float> decayingTones(int samples)
{
    // The length enters the phase of the second tone, so a short response is no prefix of a longer
    // one and a mix-up of lengths would show.
    std::vector<float> ir(static_cast<size_t>(samples));
    for (int s = 0; s < samples; ++s)
        ir[static_cast<size_t>(s)] = std::exp(-static_cast<float>(s) / 3000.0f) *
                                     (std::sin(0.013f * static_cast<float>(s)) +
                                      0.4f * std::sin(0.71f * static_cast<float>(s + samples)));
    return ir;
}

// The bands as they were computed with a JUCE FFT planned for each call; analyses stored in
// libraries stay comparable with new ones only if the bins are the same to the bit.
IRAnalysis::IRAnalysisData analysedWithJuceFft(const std::vector<float>& mono, double rate)
{
    // 48000 samples give a transform of 65536 points, order 16, with the rest left at zero. A
    // single sample gives size 1, order 0 and one bin.
    const auto fftSize = juce::nextPowerOfTwo(static_cast<int>(mono.size()));
    const auto order = juce::roundToInt(std::log2(static_cast<double>(fftSize)));
    // The real-only transform of JUCE works in place and needs twice its size, as it leaves
    // interleaved real and imaginary parts.
    std::vector<float> work(2 * static_cast<size_t>(fftSize), 0.0f);
    std::copy(mono.begin(), mono.end(), work.begin());
    juce::dsp::FFT(order).performRealOnlyForwardTransform(work.data(), true);

    const auto numBins = static_cast<size_t>(fftSize / 2 + 1);
    std::vector<float> freqs(numBins), levelsDb(numBins);
    for (size_t k = 0; k < numBins; ++k)
    {
        // The bin spacing is rounded to float before it is multiplied. Multiplying in double first
        // could change the last bit and break the exact comparison.
        freqs[k] = static_cast<float>(k) * static_cast<float>(rate / static_cast<double>(fftSize));
        // The added 1e-12 keeps the logarithm finite for an empty bin, at 20 * log10(1e-12) = -240
        // dB.
        levelsDb[k] =
            20.0f *
            std::log10(std::sqrt(work[2 * k] * work[2 * k] + work[2 * k + 1] * work[2 * k + 1]) + 1.0e-12f);
    }
    return {IRAnalysis::binMagnitudesLogSpaced(freqs, levelsDb, IRAnalysis::heatmapBandCount),
            IRAnalysis::binMagnitudesLogSpaced(freqs, levelsDb, IRAnalysis::spectrumBandCount)};
}

// Lengths on both sides of the largest transform whose plan is kept, and the smallest ones.
constexpr int analysedLengths[] = {1, 2, 3, 255, 4096, 48000, 1 << 17, (1 << 17) + 1};

TEST(IRAnalysisTest, BandsEqualThoseOfAJuceFftToTheBit)
{
    for (const auto samples : analysedLengths)
    {
        SCOPED_TRACE(samples);
        const auto ir = decayingTones(samples);
        const auto expected = analysedWithJuceFft(ir, 48000.0);
        for (int pass = 0; pass < 2; ++pass) // the second pass runs the plan the first one kept
        {
            const auto analysis = IRAnalysis::generateBaseAnalysisFromMono(ir.data(), samples, 48000.0, {});
            EXPECT_EQ(analysis.heatmapBaseDb, expected.heatmapBaseDb);
            EXPECT_EQ(analysis.spectrumBaseDb, expected.spectrumBaseDb);
        }
    }
}

TEST(IRAnalysisTest, ThreadsAnalysingAtOnceGetTheSameBandsAsOne)
{
    std::vector<std::vector<float>> irs;
    std::vector<IRAnalysis::IRAnalysisData> alone;
    for (const auto samples : {300, 5000, 20000, 47000, 70000})
    {
        irs.push_back(decayingTones(samples));
        // The reference results are made before any thread starts.
        alone.push_back(IRAnalysis::generateBaseAnalysisFromMono(irs.back().data(), samples, 44100.0, {}));
    }

    // Every thread starts at another length, so that threads plan and run the same sizes at once.
    constexpr int threadCount = 4, passes = 6;
    // One counter for each thread, so no two threads write the same element and no lock is needed;
    // the counters are read only after the joins.
    std::vector<int> mismatches(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (size_t n = 0; n < passes * irs.size(); ++n)
                {
                    const auto i = (n + static_cast<size_t>(t)) % irs.size();
                    const auto analysis = IRAnalysis::generateBaseAnalysisFromMono(
                        irs[i].data(), static_cast<int>(irs[i].size()), 44100.0, {});
                    if (analysis.heatmapBaseDb != alone[i].heatmapBaseDb ||
                        analysis.spectrumBaseDb != alone[i].spectrumBaseDb)
                        ++mismatches[static_cast<size_t>(t)];
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(threadCount, 0));
}
} // namespace
} // namespace IRAnalysisTestsFile
