/*
 * Checks that the curve drawn by the EQ graph matches what the audio filters do to a signal. The
 * test writes band settings to one slot's parameters, which both the graph and the filters use. It
 * then sends a single impulse through the filters, takes the magnitude of the result at every
 * frequency of the curve and compares the two in decibels.
 */
#include "Dsp/ImpulseFilters.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/EmptySlots.h"
#include "UI/Info/EQDisplay.h"
#include "modules/halcyra_dsptoolbox/BiquadReference.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace EQResponseTestsFile
{
namespace
{
struct BandSetting
{
    float frequency, q, gainDb;
};

struct ResponseCase
{
    const char* name;
    std::array<BandSetting, 5> bands;
};

// Below about 41 kHz the equaliser's 20 kHz ceiling lies above the Nyquist frequency, where the
// filters hold a band just below it; Q settings below about 0.14 reach the filters at their minimum.
const ResponseCase responseCases[] = {
    {"bands near the top",
     {{{80.0f, 1.0f, 3.0f},
       {220.0f, 1.0f, 0.0f},
       {640.0f, 1.0f, 0.0f},
       {15500.0f, 4.0f, 9.0f},
       {20000.0f, 1.0f, 12.0f}}}},
    {"peaks at the widest Q",
     {{{60.0f, 0.1f, -6.0f},
       {300.0f, 0.1f, 8.0f},
       {2000.0f, 0.12f, -10.0f},
       {9000.0f, 0.1f, 6.0f},
       {12000.0f, 0.1f, -4.0f}}}},
    {"ordinary settings",
     {{{95.0f, 0.8f, 6.0f},
       {300.0f, 2.5f, -9.0f},
       {900.0f, 0.5f, 4.0f},
       {2500.0f, 6.0f, -12.0f},
       {7000.0f, 1.3f, 8.0f}}}},
};

// Rows are bands, and the columns follow the order frequency, Q, gain. The test indexes them by
// number, so swapping columns would write a gain into a Q.
const juce::ParameterID* const bandIds[5][3] = {
    {&ParamIds::eqBand1Freq, &ParamIds::eqBand1Q, &ParamIds::eqBand1Gain},
    {&ParamIds::eqBand2Freq, &ParamIds::eqBand2Q, &ParamIds::eqBand2Gain},
    {&ParamIds::eqBand3Freq, &ParamIds::eqBand3Q, &ParamIds::eqBand3Gain},
    {&ParamIds::eqBand4Freq, &ParamIds::eqBand4Q, &ParamIds::eqBand4Gain},
    {&ParamIds::eqBand5Freq, &ParamIds::eqBand5Q, &ParamIds::eqBand5Gain},
};

class EQResponseTest : public ::testing::Test
{
protected:
    static constexpr int slot = 1;

    // Takes the value in its own unit, such as Hz or dB, and converts it to the 0 to 1 range that
    // the parameter expects. The ASSERT leaves before a missing parameter is dereferenced, but
    // ends just this helper.
    void setPlain(const juce::ParameterID& base, float value)
    {
        auto* p = app.getParameterState().getParameter(ParamIds::getParamId(slot, base));
        ASSERT_NE(p, nullptr);
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }

    // The slot's filters measured: the impulse response of the EQ stage, one channel.
    std::vector<float> measuredImpulseResponse(double sampleRate)
    {
        constexpr int blockSize = 512;
        Filters::ImpulseFilters filters(app.getSlot(slot).getFilterState().getParameters(), slot);
        filters.prepare(sampleRate, blockSize, 1);
        // 32768 samples are exactly 64 blocks of 512, so the last block is full. That is about
        // 1.02 s at 32 kHz, and the response must have died away by then for the measurement to be
        // exact.
        juce::AudioBuffer<float> buffer(1, 32768);
        buffer.clear();
        buffer.setSample(0, 0, 1.0f);
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            // The block refers to the buffer's own samples, so the filters write their output in
            // place and carry their state from one block to the next.
            juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), 1, start, blockSize);
            filters.process(block);
        }
        return {buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples()};
    }

    VARO::Test::EmptySlotsProcessor processor;
    ApplicationState& app = processor.getApplicationState();
};
} // namespace

// The curve the EQ graph draws is the response the audio applies, across the whole graph, at rates
// where the top bands meet the Nyquist limit and with Q settings at the filters' minimum.
TEST_F(EQResponseTest, TheGraphEqualsTheAudiosMeasuredResponse)
{
    setPlain(ParamIds::eqEnabled, 1.0f);
    for (const auto& c : responseCases)
    {
        for (int band = 0; band < 5; ++band)
        {
            setPlain(*bandIds[band][0], c.bands[static_cast<size_t>(band)].frequency);
            setPlain(*bandIds[band][1], c.bands[static_cast<size_t>(band)].q);
            setPlain(*bandIds[band][2], c.bands[static_cast<size_t>(band)].gainDb);
        }
        for (const auto fs : {32000.0, 44100.0})
        {
            SCOPED_TRACE(testing::Message() << c.name << " at " << fs << " Hz");
            // The display asks this callback for the sample rate, which lets the test choose one
            // without running audio.
            EQDisplay display{app.getParameterState(), &app.getUndoManager(), slot,
                              [fs]
                              {
                                  return fs;
                              }};
            display.setSize(441, 128);
            display.attachToSlot();
            display.recalculateCurve();
            // A curve computed for another rate would make the comparison below meaningless, so
            // stop here if the rates differ.
            ASSERT_EQ(display.getCurveSampleRate(), fs);

            const auto impulseResponse = measuredImpulseResponse(fs);
            for (int i = 0; i < EQDisplay::numCurvePoints; ++i)
            {
                const auto f = static_cast<double>(EQDisplay::curveFrequency(i));
                // Converts magnitude to decibels: 1 gives 0 dB and 2 gives about 6.02 dB.
                const auto measuredDb =
                    20.0 * std::log10(BiquadReference::spectrumMagnitude(impulseResponse, f, fs));
                ASSERT_NEAR(display.getCurveDb()[static_cast<size_t>(i)], measuredDb, 0.05)
                    << "point " << i << " (" << f << " Hz)";
            }
            display.detachFromSlot();
        }
    }
}
} // namespace EQResponseTestsFile
