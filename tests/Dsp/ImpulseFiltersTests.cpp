#include "Dsp/ImpulseFilters.h"
#include "Dsp/SlotEq.h"
#include "Plugin/EngineBindings.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/FilterState.h"
#include "State/ParamIds.h"
#include "modules/halcyra_dsptoolbox/BiquadReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace ImpulseFiltersTestsFile
{
namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;

void set(juce::RangedAudioParameter* parameter, float plainValue)
{
    ASSERT_NE(parameter, nullptr);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

juce::AudioBuffer<float> noise(int channels, int length, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    juce::AudioBuffer<float> buffer(channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample(c, i, distribution(generator));
    return buffer;
}

// Runs the buffer through the filters in blocks of the prepared size.
void processInBlocks(Filters::ImpulseFilters& filters, juce::AudioBuffer<float>& buffer)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto length = std::min(blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                       length);
        filters.process(block);
    }
}

// Single-precision coefficients put low corners a little off their exact place: responses are
// compared within 0.03 dB.
constexpr double toleranceDb = 0.03;

double decibels(double magnitude)
{
    return 20.0 * std::log10(magnitude);
}

std::vector<float> channel(const juce::AudioBuffer<float>& buffer, int c)
{
    return {buffer.getReadPointer(c), buffer.getReadPointer(c) + buffer.getNumSamples()};
}

// One slot's filter parameters, owned here as the parameter state would own them.
class ImpulseFiltersTest : public ::testing::Test
{
protected:
    static constexpr int slot = 2;

    ImpulseFiltersTest() { parameters = filterState.initParams(); }

    // Sets "resonance" and lets the filter state derive its three gains, as its listener does.
    void setResonance(float amount)
    {
        set(filterState.getResonance(), amount);
        filterState.parameterChanged(ParamIds::getParamId(slot, ParamIds::resonance), amount);
    }

    juce::AudioBuffer<float> impulseResponse(int channels, int length = 32768)
    {
        Filters::ImpulseFilters filters(filterState.getParameters(), slot);
        filters.prepare(fs, blockSize, channels);
        juce::AudioBuffer<float> buffer(channels, length);
        buffer.clear();
        for (int c = 0; c < channels; ++c)
            buffer.setSample(c, 0, 1.0f);
        processInBlocks(filters, buffer);
        return buffer;
    }

    FilterState filterState{slot};
    juce::OwnedArray<juce::RangedAudioParameter> parameters;
};

//==============================================================================
struct PassCase
{
    const char* name;
    bool eqOn;
    float bandGainDb;
    float makeUp;
    bool exact;
};

// With the EQ off and the resonance at its default, nothing touches the signal, whatever the band
// gains or the make-up gain hold; with the EQ on at 0 dB everywhere it passes apart from rounding.
TEST_F(ImpulseFiltersTest, PassesTheSignalWhenNoStageShapesIt)
{
    const PassCase cases[] = {
        {"EQ off", false, 0.0f, 1.0f, true},
        {"EQ off with band gains and a make-up gain", false, 12.0f, 0.95f, true},
        {"EQ on at 0 dB", true, 0.0f, 1.0f, false},
    };

    for (const auto& c : cases)
        for (const auto channels : {1, 2})
        {
            SCOPED_TRACE(testing::Message() << c.name << ", " << channels << " channel(s)");
            set(filterState.getEqEnabled(), c.eqOn ? 1.0f : 0.0f);
            for (int band = 0; band < ParamIds::numEqBands; ++band)
                set(filterState.getBand(band).gain, c.bandGainDb);
            set(filterState.getMakeUpGain(), c.makeUp);

            Filters::ImpulseFilters filters(filterState.getParameters(), slot);
            filters.prepare(fs, blockSize, channels);
            const auto input = noise(channels, 4000, 20);
            auto output = input;
            processInBlocks(filters, output);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                {
                    if (c.exact)
                        ASSERT_EQ(output.getSample(ch, i), input.getSample(ch, i));
                    else
                        ASSERT_NEAR(output.getSample(ch, i), input.getSample(ch, i), 2e-4f);
                }
        }
}

// The slot's EQ as it would run if it never skipped: the five sections filtering every block, set
// from the slot's bands before each block.
class AlwaysFilteringEq
{
public:
    explicit AlwaysFilteringEq(const FilterState& state)
        : state(state)
    {
        eq.prepare(fs, blockSize);
    }

    void process(juce::AudioBuffer<float>& block)
    {
        for (int band = 0; band < ParamIds::numEqBands; ++band)
        {
            const auto& p = state.getBand(band);
            Filters::SlotEq::configureBand(eq, band, p.frequency->get(), p.q->get(), p.gain->get());
        }
        Halcyra::DspToolbox::BufferView<float> view{block.getArrayOfWritePointers(),
                                                    static_cast<std::size_t>(block.getNumChannels()),
                                                    static_cast<std::size_t>(block.getNumSamples())};
        eq.process(view);
    }

private:
    const FilterState& state;
    Halcyra::DspToolbox::Processors::StereoMultibandEQ<5> eq;
};

// With every band at 0 dB the sections are skipped: the signal passes exactly, and differs from
// what the sections would have made of it only by their rounding (fed back in the low sections).
TEST_F(ImpulseFiltersTest, AFlatEqIsSkippedExactly)
{
    set(filterState.getEqEnabled(), 1.0f);
    Filters::ImpulseFilters filters(filterState.getParameters(), slot);
    filters.prepare(fs, blockSize, 2);
    AlwaysFilteringEq reference(filterState);

    const auto input = noise(2, 5000, 23);
    auto output = input;
    auto filtered = input;
    processInBlocks(filters, output);
    for (int start = 0; start < filtered.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block(filtered.getArrayOfWritePointers(), 2, start,
                                       std::min(blockSize, filtered.getNumSamples() - start));
        reference.process(block);
    }

    EXPECT_FALSE(filters.isEqFiltering());
    EXPECT_EQ(filters.plainGain(), 1.0f) << "the slot mix may leave the stage out";
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            ASSERT_EQ(output.getSample(ch, i), input.getSample(ch, i)) << ch << ", " << i;
            // The bound the EQ at 0 dB is held to above: its low sections' rounding, fed back.
            ASSERT_NEAR(output.getSample(ch, i), filtered.getSample(ch, i), 2e-4f) << ch << ", " << i;
        }
}

// A band jumping from 0 dB to +12 dB and back (a typed value, a reset) on a tone at the band's
// frequency: the sections fade in and out, so the output never steps further from one sample to
// the next than the always-filtering EQ's output does (skipping at once on the way back would drop
// the filter's ringing in one sample), it settles on the filtered signal, and it passes exactly
// again once the fade has ended.
TEST_F(ImpulseFiltersTest, ABandLeavingOrReturningToZeroDecibelsCrossFadesWithoutAStep)
{
    set(filterState.getEqEnabled(), 1.0f);
    set(filterState.getBand(2).frequency, 640.0f);
    Filters::ImpulseFilters filters(filterState.getParameters(), slot);
    filters.prepare(fs, blockSize, 2);
    AlwaysFilteringEq reference(filterState);

    constexpr int numBlocks = 60;
    constexpr int raisedAt = 10;
    constexpr int loweredAt = 35;
    juce::AudioBuffer<float> input(2, numBlocks * blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample(ch, i,
                            0.25f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi *
                                                                640.0 * (i + 7 * ch) / fs)));
    auto output = input;
    auto expected = input;

    for (int b = 0; b < numBlocks; ++b)
    {
        if (b == raisedAt)
            set(filterState.getBand(2).gain, 12.0f);
        if (b == loweredAt)
            set(filterState.getBand(2).gain, 0.0f);
        juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
        filters.process(block);
        juce::AudioBuffer<float> referenceBlock(expected.getArrayOfWritePointers(), 2, b * blockSize,
                                                blockSize);
        reference.process(referenceBlock);
        EXPECT_EQ(filters.isEqFiltering(), b >= raisedAt && b < loweredAt) << "block " << b;
    }

    const auto largestStep = [](const juce::AudioBuffer<float>& buffer, int ch)
    {
        auto largest = 0.0f;
        for (int i = 1; i < buffer.getNumSamples(); ++i)
            largest = std::max(largest, std::abs(buffer.getSample(ch, i) - buffer.getSample(ch, i - 1)));
        return largest;
    };
    const auto fadeLength = static_cast<int>(Filters::ImpulseFilters::eqFadeSeconds * fs);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_LE(largestStep(output, ch), 1.5f * largestStep(expected, ch)) << ch;
        for (int i = 0; i < raisedAt * blockSize; ++i)
            ASSERT_EQ(output.getSample(ch, i), input.getSample(ch, i)) << ch << ", " << i;
        // Settled: the fade in and the silence the sections started from are long past.
        for (int i = raisedAt * blockSize + 8 * fadeLength; i < loweredAt * blockSize; ++i)
            ASSERT_NEAR(output.getSample(ch, i), expected.getSample(ch, i), 1e-4f) << ch << ", " << i;
        for (int i = loweredAt * blockSize + fadeLength; i < input.getNumSamples(); ++i)
            ASSERT_EQ(output.getSample(ch, i), input.getSample(ch, i)) << ch << ", " << i;
    }
}

// The five bands (low shelf, three bells, high shelf with Q scaled by 1/sqrt 2) and the trim, on
// one channel and on two; both channels of a stereo buffer get the same curve.
TEST_F(ImpulseFiltersTest, EqStageFollowsTheFiveBandsAndTheTrim)
{
    const float frequencies[] = {60.0f, 300.0f, 1000.0f, 3000.0f, 9000.0f};
    const float qs[] = {0.5f, 2.0f, 1.0f, 4.0f, 1.0f};
    const float gains[] = {6.0f, -4.0f, 3.0f, -8.0f, 5.0f};
    const BiquadReference::Type types[] = {BiquadReference::LowShelf, BiquadReference::Peak,
                                           BiquadReference::Peak, BiquadReference::Peak,
                                           BiquadReference::HighShelf};
    for (int band = 0; band < ParamIds::numEqBands; ++band)
    {
        set(filterState.getBand(band).frequency, frequencies[band]);
        set(filterState.getBand(band).q, qs[band]);
        set(filterState.getBand(band).gain, gains[band]);
    }
    set(filterState.getTrim(), -3.0f);

    const auto expectedAt = [&](double f)
    {
        auto magnitude = std::pow(10.0, filterState.getTrim()->get() / 20.0);
        for (int band = 0; band < ParamIds::numEqBands; ++band)
        {
            const auto& p = filterState.getBand(band);
            magnitude *= BiquadReference::magnitude(types[band], p.frequency->get(), p.q->get() * 0.70710677,
                                                    p.gain->get(), fs, f);
        }
        return magnitude;
    };

    const auto mono = impulseResponse(1);
    const auto stereo = impulseResponse(2);
    EXPECT_EQ(channel(stereo, 0), channel(stereo, 1));

    for (const auto f :
         {20.0, 60.0, 150.0, 300.0, 600.0, 1000.0, 2000.0, 3000.0, 6000.0, 9000.0, 15000.0, 20000.0})
    {
        const auto expected = expectedAt(f);
        EXPECT_NEAR(decibels(BiquadReference::spectrumMagnitude(channel(mono, 0), f, fs)), decibels(expected),
                    toleranceDb)
            << f << " Hz, one channel";
        EXPECT_NEAR(decibels(BiquadReference::spectrumMagnitude(channel(stereo, 0), f, fs)),
                    decibels(expected), toleranceDb)
            << f << " Hz, two channels";
    }
}

// Q settings below about 0.1414 reach the equaliser below its minimum of 0.1: all give one curve.
TEST_F(ImpulseFiltersTest, QBelowTheEqualisersMinimumGivesOneCurve)
{
    set(filterState.getBand(2).gain, 9.0f);

    const auto responseWithQ = [&](float q)
    {
        set(filterState.getBand(2).q, q);
        return channel(impulseResponse(1, 4096), 0);
    };

    const auto atMinimum = responseWithQ(0.1f);
    EXPECT_EQ(responseWithQ(0.12f), atMinimum);
    EXPECT_EQ(responseWithQ(0.14f), atMinimum);
    EXPECT_NE(responseWithQ(0.15f), atMinimum);
}

//==============================================================================
struct ResonanceCase
{
    float amount;
    float lowShelfGain;
    float highShelfGain;
    float makeUp;
};

// The resonance stage at the amounts of the product's table: a low shelf at 98 Hz (Q 0.86), a high
// shelf at 5458 Hz (Q 1.05) and the make-up gain. At amount 0 the whole stage is skipped.
TEST_F(ImpulseFiltersTest, ResonanceStageFollowsTheAmount)
{
    const ResonanceCase cases[] = {
        {25.0f, 1.35f, 1.0975f, 0.98602f},
        {50.0f, 1.7f, 1.195f, 0.97203f},
        {75.0f, 2.05f, 1.2925f, 0.95805f},
        {100.0f, 2.4f, 1.39f, 0.94406f},
    };
    set(filterState.getEqEnabled(), 0.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.amount);
        setResonance(c.amount);
        EXPECT_NEAR(filterState.getLowShelfGain()->get(), c.lowShelfGain, 1e-5f);
        EXPECT_NEAR(filterState.getHighShelfGain()->get(), c.highShelfGain, 1e-5f);
        EXPECT_NEAR(filterState.getMakeUpGain()->get(), c.makeUp, 1e-5f);

        const auto lowDb = 20.0 * std::log10(c.lowShelfGain);
        const auto highDb = 20.0 * std::log10(c.highShelfGain);
        for (const auto channels : {1, 2})
        {
            const auto response = impulseResponse(channels);
            for (const auto f : {20.0, 60.0, 98.0, 200.0, 1000.0, 3000.0, 5458.0, 10000.0, 20000.0})
            {
                const auto expected =
                    c.makeUp *
                    BiquadReference::magnitude(BiquadReference::LowShelf, 98.0, 0.86, lowDb, fs, f) *
                    BiquadReference::magnitude(BiquadReference::HighShelf, 5458.0, 1.05, highDb, fs, f);
                for (int ch = 0; ch < channels; ++ch)
                    EXPECT_NEAR(decibels(BiquadReference::spectrumMagnitude(channel(response, ch), f, fs)),
                                decibels(expected), toleranceDb)
                        << f << " Hz, channel " << ch << " of " << channels;
            }
        }
    }

    setResonance(0.0f);
    set(filterState.getLowShelfGain(), 2.4f); // even with gains left behind
    set(filterState.getMakeUpGain(), 0.9f);
    const auto response = impulseResponse(2, 64);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ(response.getSample(ch, 0), 1.0f);
        for (int i = 1; i < 64; ++i)
            ASSERT_EQ(response.getSample(ch, i), 0.0f);
    }
}

//==============================================================================
struct RampCase
{
    bool trim; // else the make-up gain
    double sampleRate;
    int steps;
};

// A change of the trim or the make-up gain ramps linearly over 50 ms, across blocks; prepare sets
// both gains at once.
TEST_F(ImpulseFiltersTest, TrimAndMakeUpChangesRampOverFiftyMilliseconds)
{
    const RampCase cases[] = {
        {true, 48000.0, 2400}, {true, 44100.0, 2205}, {false, 48000.0, 2400}, {false, 96000.0, 4800}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.trim ? "trim" : "make-up") << " at " << c.sampleRate);
        FilterState state{slot};
        const auto owned = state.initParams();
        // The other stage stays neutral: EQ bands at 0 dB, or shelves at unity gain.
        set(state.getEqEnabled(), c.trim ? 1.0f : 0.0f);
        set(state.getResonance(), c.trim ? 0.0f : 50.0f);
        set(state.getTrim(), -1.0f);

        Filters::ImpulseFilters filters(state.getParameters(), slot);
        filters.prepare(c.sampleRate, blockSize, 2);
        const auto startGain = c.trim ? std::pow(10.0f, -1.0f / 20.0f) : 1.0f;

        const auto endGain = c.trim ? std::pow(10.0f, -6.0f / 20.0f) : 0.95f;
        if (c.trim)
            set(state.getTrim(), -6.0f);
        else
            set(state.getMakeUpGain(), endGain);

        juce::AudioBuffer<float> ones(2, c.steps + 1000);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(ones.getWritePointer(ch), 1.0f, ones.getNumSamples());
        processInBlocks(filters, ones);

        for (const auto i :
             {0, c.steps / 3, c.steps / 2 - 1, c.steps - 2, c.steps - 1, c.steps, c.steps + 999})
        {
            const auto progress = std::min(1.0f, static_cast<float>(i + 1) / static_cast<float>(c.steps));
            const auto expected = startGain + (endGain - startGain) * progress;
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_NEAR(ones.getSample(ch, i), expected, 1e-4f) << "sample " << i << ", channel " << ch;
        }
    }
}

//==============================================================================
// A rate of 0 (a host that prepares without one) leaves the equalisers passing the signal and
// the gains without a ramp; nothing turns into NaN.
TEST_F(ImpulseFiltersTest, ARateOfZeroKeepsTheOutputFinite)
{
    set(filterState.getBand(1).gain, 12.0f);
    setResonance(50.0f);

    for (const auto channels : {1, 2})
    {
        Filters::ImpulseFilters filters(filterState.getParameters(), slot);
        filters.prepare(0.0, blockSize, channels);
        const auto input = noise(channels, 1500, 21);
        auto output = input;
        processInBlocks(filters, output);

        const auto makeUp = filterState.getMakeUpGain()->get();
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ(output.getSample(ch, i), input.getSample(ch, i) * makeUp) << ch << ", " << i;
    }
}

// A filter state whose parameters were never created: every stage is left out.
TEST(ImpulseFiltersWithoutParameters, PassTheSignal)
{
    FilterState bare{0};
    Filters::ImpulseFilters filters(bare.getParameters(), 0);
    filters.prepare(fs, blockSize, 2);
    const auto input = noise(2, 700, 22);
    auto output = input;
    processInBlocks(filters, output);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(channel(output, ch), channel(input, ch));
}

//==============================================================================
// Each slot's filters follow that slot's parameters only, the audition slot's included.
TEST(ImpulseFiltersInApplicationState, EachSlotFollowsItsOwnParameters)
{
    auto processor = std::make_unique<PluginProcessor>();
    auto& app = processor->getApplicationState();

    const int slots[] = {0, 1, 2, 3, 4, ImpulseState::auditionSlotIndex};
    const auto stateOf = [&](int slot) -> FilterState&
    {
        return slot == ImpulseState::auditionSlotIndex ? app.getAuditionSlot().getFilterState()
                                                       : app.getSlot(slot).getFilterState();
    };

    for (const auto changed : slots)
    {
        set(stateOf(changed).getBand(2).gain, 12.0f);

        for (const auto filtered : slots)
        {
            Filters::ImpulseFilters filters(slotParametersFor(app, filtered).filters, filtered);
            EXPECT_EQ(filters.getSlot(), filtered);
            filters.prepare(fs, blockSize, 1);

            juce::AudioBuffer<float> impulse(1, 8192);
            impulse.clear();
            impulse.setSample(0, 0, 1.0f);
            processInBlocks(filters, impulse);

            // The third band sits at 640 Hz by default: +12 dB there when this slot's gain was raised.
            const auto atBand = BiquadReference::spectrumMagnitude(channel(impulse, 0), 640.0, fs);
            const auto expected = filtered == changed ? std::pow(10.0, 12.0 / 20.0) : 1.0;
            EXPECT_NEAR(atBand, expected, 1e-3 * expected)
                << "slot " << changed << " changed, slot " << filtered;
        }

        set(stateOf(changed).getBand(2).gain, 0.0f);
    }
}
} // namespace
} // namespace ImpulseFiltersTestsFile
