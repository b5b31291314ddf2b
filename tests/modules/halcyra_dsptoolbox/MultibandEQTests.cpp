/*
 * Tests the multiband equaliser from two sides: the sound it makes, measured with impulses and
 * noise, and the state it reports through its parameters, coefficients and dirty-band mask. The
 * usual path is configureBand, which stores settings and marks the band, then process, which
 * recomputes marked bands and filters the samples in place. Some tests call updateBandCoefficients
 * instead, to get the coefficients without any audio. Comparisons with textbook formulas allow a
 * tolerance, while comparisons between two runs of the equaliser demand identical samples.
 */
#include "halcyra_dsptoolbox/MultibandEQ.h"
#include "modules/halcyra_dsptoolbox/BiquadReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace MultibandEQTestsFile
{
namespace
{
using namespace Halcyra::DspToolbox;
using Processors::BandParam;
using Processors::BiquadType;

// The measured spectrum is a sum over this many samples, so the response has to have died away by
// then; low frequencies and high Q ring longest. At 48 kHz this is about 0.68 seconds.
constexpr std::size_t responseLength = 32768;

// Filters the vector in place as a single channel. The view only points at the local array and the
// vector's samples, so neither may go away or be resized during the call.
template <typename EQ> void processMono(EQ& eq, std::vector<float>& samples)
{
    float* channels[] = {samples.data()};
    BufferView<float> view{channels, 1, samples.size()};
    eq.process(view);
}

// The equaliser must come with cleared histories, or the tail of earlier input would be added to
// the response. The length must be at least 1, because the impulse is written to the first sample.
template <typename EQ> std::vector<float> impulseResponse(EQ& eq, std::size_t length = responseLength)
{
    std::vector<float> h(length, 0.0f);
    h[0] = 1.0f;
    processMono(eq, h);
    return h;
}

// The same length and seed give the same samples again, so equalisers can be compared on equal
// input. Different seeds give channels with different content.
std::vector<float> noise(std::size_t length, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    std::vector<float> samples(length);
    for (auto& s : samples)
        s = distribution(generator);
    return samples;
}

// Converts by number, which works only while both enums list their types in the same order.
BiquadReference::Type referenceType(BiquadType type)
{
    return static_cast<BiquadReference::Type>(static_cast<int>(type));
}

// H(z) at z = 1 (0 Hz) and z = -1 (Nyquist), straight from the stored coefficients.
double gainAtDc(const Processors::BiquadCoefficients& k)
{
    // At 0 Hz every delay term is 1, so the response is the sum of the b values over the sum of
    // the a values. The stored set has no a0 because it is already divided by it, hence the 1.0.
    // Converting b0 first makes the additions run in double precision.
    return std::abs((double(k.b0) + k.b1 + k.b2) / (1.0 + k.a1 + k.a2));
}

double gainAtNyquist(const Processors::BiquadCoefficients& k)
{
    // At the Nyquist frequency a delay of one sample flips the sign, so b1 and a1 are subtracted
    // while the two-sample terms keep their sign.
    return std::abs((double(k.b0) - k.b1 + k.b2) / (1.0 - k.a1 + k.a2));
}

// Puts 1.0 in the place of a0, since the stored coefficients are normalised, and leaves the rest
// to the reference formula.
double stored(const Processors::BiquadCoefficients& k, double f, double fs)
{
    return BiquadReference::magnitude({k.b0, k.b1, k.b2, 1.0, k.a1, k.a2}, f, fs);
}

//==============================================================================
struct BandCase
{
    BiquadType type;
    float frequency;
    // Holds the shelf slope instead of a Q for the two slope types.
    float q;
    float gainDb;
    double sampleRate;
};

class MultibandEQResponse : public ::testing::TestWithParam<BandCase>
{
};

// The measured response of one band (its impulse response through the per-sample filter) against
// the textbook response, over the audio range.
TEST_P(MultibandEQResponse, MatchesTheCookbookResponse)
{
    const auto c = GetParam();
    Processors::MultibandEQ<1> eq;
    eq.prepare(c.sampleRate, 512);
    // The coefficients need no separate update: the band is marked, and process recomputes marked
    // bands when the first sample arrives.
    eq.configureBand(0, c.type, c.frequency, c.q, c.gainDb);
    const auto h = impulseResponse(eq);

    // The probes are dense around the band's own frequency, where the response changes fastest,
    // and fixed elsewhere. For the cases listed below they all lie under the Nyquist frequency: at
    // 44.1 kHz the highest is 19845 Hz.
    const double probes[] = {20.0,
                             50.0,
                             0.5 * c.frequency,
                             0.9 * c.frequency,
                             c.frequency,
                             1.1 * c.frequency,
                             2.0 * c.frequency,
                             1000.0,
                             5000.0,
                             12000.0,
                             0.45 * c.sampleRate};
    for (const auto f : probes)
    {
        const auto expected =
            BiquadReference::magnitude(referenceType(c.type), c.frequency, c.q, c.gainDb, c.sampleRate, f);
        const auto actual = BiquadReference::spectrumMagnitude(h, f, c.sampleRate);
        // The limit is 0.1 % of the expected gain plus a small fixed part. For an expected gain of
        // 2 that is 0.0022; the fixed part is what remains at the centre of a notch, where the
        // expected gain is 0.
        EXPECT_NEAR(actual, expected, 1e-3 * expected + 2e-4) << "at " << f << " Hz";
    }
}

// All ten types appear, with boosts and cuts for those that have a gain. The slope of 2 works only
// because its gain is small: at -4 dB the value under the root in the reference formula is about
// 0.97, but at 24 dB it would be negative.
INSTANTIATE_TEST_SUITE_P(EveryType, MultibandEQResponse,
                         ::testing::Values(BandCase{BiquadType::LowPass, 2000.0f, 0.707f, 0.0f, 48000.0},
                                           BandCase{BiquadType::LowPass, 300.0f, 4.0f, 0.0f, 44100.0},
                                           BandCase{BiquadType::HighPass, 150.0f, 0.707f, 0.0f, 48000.0},
                                           BandCase{BiquadType::HighPass, 6000.0f, 2.0f, 0.0f, 96000.0},
                                           BandCase{BiquadType::BandPass, 1000.0f, 3.0f, 0.0f, 48000.0},
                                           BandCase{BiquadType::Peak, 1000.0f, 0.707f, 6.0f, 48000.0},
                                           BandCase{BiquadType::Peak, 250.0f, 10.0f, -12.0f, 44100.0},
                                           BandCase{BiquadType::Peak, 8000.0f, 0.1f, 24.0f, 192000.0},
                                           BandCase{BiquadType::LowShelf, 100.0f, 0.707f, 12.0f, 48000.0},
                                           BandCase{BiquadType::LowShelf, 400.0f, 2.0f, -9.0f, 88200.0},
                                           BandCase{BiquadType::HighShelf, 5000.0f, 0.707f, 6.0f, 48000.0},
                                           BandCase{BiquadType::HighShelf, 3000.0f, 0.3f, -18.0f, 44100.0},
                                           BandCase{BiquadType::Notch, 1000.0f, 2.0f, 0.0f, 48000.0},
                                           BandCase{BiquadType::AllPass, 700.0f, 1.0f, 0.0f, 48000.0},
                                           BandCase{BiquadType::LowShelfSlope, 200.0f, 1.0f, 10.0f, 48000.0},
                                           BandCase{BiquadType::LowShelfSlope, 200.0f, 0.5f, -6.0f, 48000.0},
                                           BandCase{BiquadType::HighShelfSlope, 4000.0f, 1.0f, 8.0f, 48000.0},
                                           BandCase{BiquadType::HighShelfSlope, 4000.0f, 2.0f, -4.0f,
                                                    96000.0}));

//==============================================================================
// Values every response must have, whatever formula produced it: the gain at 0 Hz, at the centre
// or corner frequency and at the Nyquist frequency (linear; unset where the type fixes none).
struct AnchorCase
{
    BiquadType type;
    float gainDb;
    std::optional<double> atDc;
    std::optional<double> atCentre;
    std::optional<double> atNyquist;
};

TEST(MultibandEQAnchors, EachTypeHasItsGainAtZeroCentreAndNyquist)
{
    // Converts decibels to a linear gain: 6 dB gives about 1.995, -12 dB about 0.251.
    const auto g = [](double db)
    {
        return std::pow(10.0, db / 20.0);
    };
    // A shelf has half of its decibel gain at its corner: with 12 dB, the gain is about 3.98 on
    // the shelf and about 2.0 at the corner. The low-pass and high-pass corners are left unset
    // because the gain there depends on Q.
    const AnchorCase cases[] = {
        {BiquadType::LowPass, 0.0f, 1.0, std::nullopt, 0.0},
        {BiquadType::HighPass, 0.0f, 0.0, std::nullopt, 1.0},
        {BiquadType::BandPass, 0.0f, 0.0, 1.0, 0.0},
        {BiquadType::Peak, 9.0f, 1.0, g(9.0), 1.0},
        {BiquadType::Peak, -15.0f, 1.0, g(-15.0), 1.0},
        {BiquadType::LowShelf, 12.0f, g(12.0), g(6.0), 1.0},
        {BiquadType::HighShelf, -12.0f, 1.0, g(-6.0), g(-12.0)},
        {BiquadType::LowShelfSlope, 8.0f, g(8.0), g(4.0), 1.0},
        {BiquadType::HighShelfSlope, 8.0f, 1.0, g(4.0), g(8.0)},
        {BiquadType::Notch, 0.0f, 1.0, 0.0, 1.0},
        {BiquadType::AllPass, 0.0f, 1.0, 1.0, 1.0},
    };

    constexpr double fs = 48000.0;
    constexpr float centre = 1200.0f;
    for (const auto& c : cases)
    {
        Processors::MultibandEQ<1> eq;
        eq.prepare(fs, 64);
        eq.configureBand(0, c.type, centre, 0.9f, c.gainDb);
        // No audio is processed here, so the coefficients have to be brought up to date by hand;
        // configureBand alone leaves the old ones in place.
        eq.updateBandCoefficients(0);
        const auto& k = eq.getCoefficients(0);

        SCOPED_TRACE(static_cast<int>(c.type));
        if (c.atDc)
            EXPECT_NEAR(gainAtDc(k), *c.atDc, 1e-4 * *c.atDc + 1e-5);
        // The fixed part of the limit matters for the notch, whose expected gain here is 0 and so
        // leaves no relative margin.
        if (c.atCentre)
            EXPECT_NEAR(stored(k, centre, fs), *c.atCentre, 1e-4 * *c.atCentre + 1e-4);
        if (c.atNyquist)
            EXPECT_NEAR(gainAtNyquist(k), *c.atNyquist, 1e-4 * *c.atNyquist + 1e-5);
    }
}

// Bands with no gain: the bell and the shelves pass the signal as it is.
TEST(MultibandEQAnchors, ZeroGainBellsAndShelvesPassTheSignal)
{
    const auto input = noise(4096, 1);
    for (const auto type : {BiquadType::Peak, BiquadType::LowShelf, BiquadType::HighShelf,
                            BiquadType::LowShelfSlope, BiquadType::HighShelfSlope})
    {
        Processors::MultibandEQ<1> eq;
        // At 0 dB the numerator and denominator of these types are equal and cancel. The filter
        // still runs, so rounding leaves small differences and the comparison needs a tolerance.
        // Without a call to prepare, the default rate of 48 kHz applies.
        eq.configureBand(0, type, 300.0f, 3.0f, 0.0f);
        auto output = input;
        processMono(eq, output);
        for (std::size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR(output[i], input[i], 5e-5f) << static_cast<int>(type) << " at " << i;
    }
}

//==============================================================================
// A rate that is not a positive number leaves every band passing the signal, with no ramp.
TEST(MultibandEQSampleRate, WithoutAPositiveRateEveryBandPassesTheSignal)
{
    // Infinity is in the list as well: a rate has to be finite, not merely above zero, for the
    // bands to filter.
    const double rates[] = {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    const auto input = noise(1024, 2);

    for (const auto rate : rates)
    {
        // Types are numbered from 0 without gaps, so counting up to numBiquadTypes reaches each of
        // them.
        for (int type = 0; type < Processors::numBiquadTypes; ++type)
        {
            Processors::MultibandEQ<1> eq;
            eq.prepare(rate, 512);
            eq.configureBand(0, static_cast<BiquadType>(type), 1000.0f, 1.0f, 12.0f);
            auto output = input;
            processMono(eq, output);
            // Exact equality, unlike the 0 dB test above: the bands must hand the samples through
            // without rounding.
            ASSERT_EQ(output, input) << "rate " << rate << ", type " << type;
            EXPECT_EQ(eq.getParameter(0, BandParam::Gain).rampLength, 0u);
        }
    }
}

// Below about 40.8 kHz the top of the frequency range lies above the Nyquist frequency; the bands
// stay stable there (poles inside the unit circle) and their output stays bounded. (A shelf slope
// above 1 is outside what the slope formulas are made for, so the slope shelves get slopes up to 1.)
TEST(MultibandEQSampleRate, BandsAboveTheNyquistFrequencyStayStable)
{
    // The band asks for 20000 Hz, while the Nyquist frequencies of these rates are 4000, 11025,
    // 16000 and 20000 Hz.
    const double rates[] = {8000.0, 22050.0, 32000.0, 40000.0};
    const float qs[] = {0.1f, 0.707f, 1.0f, 20.0f};
    const auto input = noise(8192, 3);

    for (const auto rate : rates)
        for (int type = 0; type < Processors::numBiquadTypes; ++type)
            for (const auto q : qs)
            {
                const auto slope = type == static_cast<int>(BiquadType::LowShelfSlope) ||
                                   type == static_cast<int>(BiquadType::HighShelfSlope);
                // In the reference formula a slope of 20 at 24 dB gives about 4.23 * (1 / 20 - 1)
                // + 2 = -2.02 under the square root, which has no real result.
                if (slope && q > 1.0f)
                    continue;

                Processors::MultibandEQ<1> eq;
                eq.prepare(rate, 512);
                eq.configureBand(0, static_cast<BiquadType>(type), 20000.0f, q, 24.0f);
                auto output = input;
                processMono(eq, output);

                const auto& k = eq.getCoefficients(0);
                SCOPED_TRACE(testing::Message() << "rate " << rate << ", type " << type << ", Q " << q);
                // Together these two conditions hold exactly when both roots of z^2 + a1 z + a2
                // lie inside the unit circle. Checking them catches an unstable band even if its
                // output has not yet grown large.
                EXPECT_LT(std::abs(k.a2), 1.0f);
                EXPECT_LT(std::abs(k.a1), 1.0f + k.a2);
                for (const auto y : output)
                    ASSERT_TRUE(std::isfinite(y) && std::abs(y) < 1000.0f);
            }
}

//==============================================================================
TEST(MultibandEQBands, StartAtTheirDefaultsAndPassTheSignal)
{
    Processors::MultibandEQ<5> eq;
    for (std::size_t band = 0; band < 5; ++band)
    {
        EXPECT_EQ(eq.getParameter(band, BandParam::Frequency).value, 1000.0f);
        EXPECT_EQ(eq.getParameter(band, BandParam::Q).value, 0.707f);
        // Parameters are stored as floats, the type included; 3 is the number of the peak type,
        // which passes the signal at its default gain of 0 dB.
        EXPECT_EQ(eq.getParameter(band, BandParam::Type).value, 3.0f);
        EXPECT_EQ(eq.getParameter(band, BandParam::Gain).value, 0.0f);
        // The ramp lasts a hundredth of a second: 480 samples at the default 48 kHz.
        EXPECT_EQ(eq.getParameter(band, BandParam::Gain).rampLength, 480u);
    }
    EXPECT_EQ(eq.getSampleRate(), 48000.0);
    EXPECT_EQ(eq.getMaximumBlockSize(), 512u);
    // All eight bits are set although there are five bands, so code reading the mask must not take
    // a bit above the band count for a real band.
    EXPECT_EQ(eq.getDirtyBands(), 0xFF);

    const auto input = noise(2048, 4);
    auto output = input;
    processMono(eq, output);
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(output[i], input[i], 5e-5f);
}

TEST(MultibandEQBands, OnlyChangedSettingsMarkTheirBand)
{
    Processors::MultibandEQ<5> eq;
    std::vector<float> one(1, 0.0f);
    // A new equaliser has its bands marked; one processed sample is enough to recompute them and
    // clear the mask.
    processMono(eq, one);
    ASSERT_EQ(eq.getDirtyBands(), 0);

    eq.configureBand(2, BiquadType::Peak, 1000.0f, 0.707f, 0.0f); // the defaults
    EXPECT_EQ(eq.getDirtyBands(), 0);

    eq.configureBand(3, BiquadType::Peak, 1000.0f, 0.707f, 1.5f);
    // Band n has bit n, so band 3 gives 0b01000. Marks add up until the next processed sample:
    // changing band 0 as well gives 0b01001.
    EXPECT_EQ(eq.getDirtyBands(), 0b01000);
    eq.configureBand(0, BiquadType::LowShelf, 1000.0f, 0.707f, 0.0f);
    EXPECT_EQ(eq.getDirtyBands(), 0b01001);

    processMono(eq, one);
    EXPECT_EQ(eq.getDirtyBands(), 0);
    // Compared with the settings now in force, not with the defaults, so repeating the 1.5 dB
    // leaves the band unmarked.
    eq.configureBand(3, BiquadType::Peak, 1000.0f, 0.707f, 1.5f);
    EXPECT_EQ(eq.getDirtyBands(), 0);
}

struct ClampCase
{
    BiquadType type;
    float frequency;
    float q;
    float gainDb;
    // Names the one parameter that is out of range in the case, with the limit it should be held
    // at in the next field.
    BandParam clamped;
    float expected;
};

// Out-of-range settings are held at the ends of their ranges; a setting that stays out of range
// marks its band again on every call, but the band's coefficients do not change.
TEST(MultibandEQBands, OutOfRangeSettingsAreClamped)
{
    // Each case pushes one setting past an end of its range. The type is limited like the others:
    // the undefined value 42 becomes 9, the last type.
    const ClampCase cases[] = {
        {BiquadType::Peak, 1000.0f, 0.0707f, 6.0f, BandParam::Q, 0.1f},
        {BiquadType::Peak, 1000.0f, 25.0f, 6.0f, BandParam::Q, 20.0f},
        {BiquadType::Peak, 1000.0f, 1.0f, 30.0f, BandParam::Gain, 24.0f},
        {BiquadType::Peak, 1000.0f, 1.0f, -40.0f, BandParam::Gain, -24.0f},
        {BiquadType::Peak, 2.0f, 1.0f, 6.0f, BandParam::Frequency, 5.0f},
        {BiquadType::Peak, 30000.0f, 1.0f, 6.0f, BandParam::Frequency, 20000.0f},
        {static_cast<BiquadType>(42), 1000.0f, 1.0f, 6.0f, BandParam::Type, 9.0f},
    };

    std::vector<float> one(1, 0.0f);
    for (const auto& c : cases)
    {
        Processors::MultibandEQ<1> eq;
        eq.configureBand(0, c.type, c.frequency, c.q, c.gainDb);
        EXPECT_EQ(eq.getParameter(0, c.clamped).value, c.expected);
        processMono(eq, one);
        // A copy, because getCoefficients gives a reference to the live values and the next
        // process call writes to them.
        const auto before = eq.getCoefficients(0);

        eq.configureBand(0, c.type, c.frequency, c.q, c.gainDb);
        EXPECT_EQ(eq.getDirtyBands(), 1);
        processMono(eq, one);
        const auto after = eq.getCoefficients(0);
        // Compares the bytes, so even a change in the last bit of a coefficient fails.
        EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
    }
}

// prepare: new rate and ramp length, cleared histories, every band recomputed at the next sample;
// the settings and the coefficients computed so far stay until then.
TEST(MultibandEQBands, PrepareClearsHistoriesAndRecomputesAtTheNextSample)
{
    struct RateCase
    {
        double rate;
        std::uint64_t ramp;
    };
    // The expected ramp is the rate divided by 100: 441 samples at 44.1 kHz, 1920 at 192 kHz.
    for (const auto [rate, ramp] : {RateCase{44100.0, 441}, RateCase{48000.0, 480}, RateCase{192000.0, 1920}})
    {
        Processors::MultibandEQ<2> eq;
        eq.configureBand(1, BiquadType::Peak, 500.0f, 2.0f, 12.0f);
        // Noise through a 12 dB peak leaves the histories full of non-zero values, which gives the
        // silence check below something to find.
        auto signal = noise(256, 5);
        processMono(eq, signal);
        const auto coefficients = eq.getCoefficients(1);

        eq.prepare(rate, 128);
        EXPECT_EQ(eq.getSampleRate(), rate);
        EXPECT_EQ(eq.getMaximumBlockSize(), 128u);
        EXPECT_EQ(eq.getParameter(0, BandParam::Q).rampLength, ramp);
        EXPECT_EQ(eq.getDirtyBands(), 0xFF);
        EXPECT_EQ(eq.getParameter(1, BandParam::Gain).value, 12.0f);
        // The coefficients are still those of the old 48 kHz rate here, because prepare only marks
        // the bands.
        EXPECT_EQ(std::memcmp(&coefficients, &eq.getCoefficients(1), sizeof(coefficients)), 0);

        // With cleared histories, zeros in must give exact zeros out. Anything left over from the
        // noise would ring on through the peak band.
        std::vector<float> silence(64, 0.0f);
        processMono(eq, silence);
        EXPECT_EQ(silence, std::vector<float>(64, 0.0f)) << "histories were not cleared";
        EXPECT_EQ(eq.getDirtyBands(), 0);

        // The reference gets the new rate before its settings and has processed no audio. Matching
        // its coefficients bit for bit shows that the result depends on the rate and settings
        // alone, not on what the equaliser did before.
        Processors::MultibandEQ<2> fresh;
        fresh.prepare(rate, 128);
        fresh.configureBand(1, BiquadType::Peak, 500.0f, 2.0f, 12.0f);
        fresh.updateBandCoefficients(1);
        EXPECT_EQ(std::memcmp(&fresh.getCoefficients(1), &eq.getCoefficients(1), sizeof(coefficients)), 0);
    }
}

// Histories carry over from block to block and through configureBand: a signal processed in blocks
// of any size gives what it gives in one block. An empty block changes nothing.
TEST(MultibandEQBands, BlocksJoinSeamlessly)
{
    const auto configure = [](auto& eq)
    {
        eq.configureBand(0, BiquadType::LowShelf, 120.0f, 0.7f, 6.0f);
        eq.configureBand(1, BiquadType::Peak, 900.0f, 3.0f, -8.0f);
        eq.configureBand(2, BiquadType::HighShelf, 7000.0f, 0.7f, 4.0f);
    };
    const auto input = noise(3000, 6);

    Processors::MultibandEQ<3> whole;
    configure(whole);
    auto expected = input;
    processMono(whole, expected);

    // Neither 7 nor 64 divides 3000, so those runs end in shorter blocks of 4 and 56 samples; a
    // block size of 1 puts a boundary after every sample.
    for (const std::size_t blockSize : {1u, 7u, 64u, 1000u})
    {
        Processors::MultibandEQ<3> split;
        auto output = input;
        for (std::size_t start = 0; start < output.size(); start += blockSize)
        {
            // The same settings are given again before every block, as a plug-in would do. This
            // must not reset the histories, or the output would jump at each boundary.
            configure(split);
            std::vector<float> empty;
            processMono(split, empty);

            // Points into the output at the start of the block, so each piece is filtered in
            // place; the minimum below keeps the last one from running past the end.
            float* channels[] = {output.data() + start};
            BufferView<float> view{channels, 1, std::min(blockSize, output.size() - start)};
            split.process(view);
        }
        EXPECT_EQ(output, expected) << "blocks of " << blockSize;
    }
}

TEST(MultibandEQBands, AnEmptyBlockLeavesChangedBandsMarked)
{
    Processors::MultibandEQ<1> eq;
    std::vector<float> one(1, 0.0f);
    // Clears the marks a new equaliser starts with, so that the mask below shows the new setting
    // alone.
    processMono(eq, one);
    const auto before = eq.getCoefficients(0);

    eq.configureBand(0, BiquadType::Peak, 2000.0f, 1.0f, 6.0f);
    std::vector<float> empty;
    // The view has one channel but no samples, and the pointer of an empty vector may be null, so
    // it must not be read. Marked bands are recomputed only once a sample arrives, so the mark
    // stays and the coefficients do not change.
    processMono(eq, empty);
    EXPECT_EQ(eq.getDirtyBands(), 1);
    EXPECT_EQ(std::memcmp(&before, &eq.getCoefficients(0), sizeof(before)), 0);
}

TEST(MultibandEQBands, ABypassedEqualiserLeavesTheSignal)
{
    Processors::StereoMultibandEQ<1> eq;
    // A low-pass at 200 Hz would alter white noise plainly, so unchanged channels can only come
    // from the bypass.
    eq.configureBand(0, BiquadType::LowPass, 200.0f, 1.0f, 0.0f);
    eq.setBypassed(true);
    auto left = noise(256, 7), right = noise(256, 8);
    const auto leftIn = left, rightIn = right;
    float* channels[] = {left.data(), right.data()};
    BufferView<float> view{channels, 2, 256};
    eq.process(view);
    EXPECT_EQ(left, leftIn);
    EXPECT_EQ(right, rightIn);
}

//==============================================================================
// Two channels share the coefficients and keep separate histories: each channel comes out as the
// one-channel equaliser makes it, and further channels are not touched.
TEST(StereoMultibandEQ, EachChannelMatchesTheOneChannelEqualiser)
{
    // Generic, so that the stereo equaliser and the one-channel ones it is compared with get the
    // same settings from one place.
    const auto configure = [](auto& eq)
    {
        eq.configureBand(0, BiquadType::HighPass, 80.0f, 0.7f, 0.0f);
        eq.configureBand(1, BiquadType::Peak, 2500.0f, 1.5f, 9.0f);
    };
    const auto left = noise(2048, 9), right = noise(2048, 10), third = noise(2048, 11);

    Processors::StereoMultibandEQ<2> stereo;
    configure(stereo);
    auto l = left, r = right, t = third;
    // Three channels go to an equaliser for two; the third must come back as it was.
    float* channels[] = {l.data(), r.data(), t.data()};
    BufferView<float> view{channels, 3, 2048};
    stereo.process(view);

    // Pairs of pointers, so each input is matched with its processed output without copying the
    // samples.
    for (const auto& [input, output] : {std::pair{&left, &l}, std::pair{&right, &r}})
    {
        Processors::MultibandEQ<2> mono;
        configure(mono);
        auto expected = *input;
        processMono(mono, expected);
        EXPECT_EQ(*output, expected);
    }
    EXPECT_EQ(t, third);

    // Equal input on both channels has to give equal output. Comparing with the earlier left
    // channel, which ran beside a different right channel, shows that nothing leaks from one
    // channel's history into the other.
    Processors::StereoMultibandEQ<2> same;
    configure(same);
    auto a = left, b = left;
    float* sameChannels[] = {a.data(), b.data()};
    BufferView<float> sameView{sameChannels, 2, 2048};
    same.process(sameView);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, l);
}
} // namespace MultibandEQTestsFile
} // namespace
