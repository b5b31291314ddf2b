#pragma once

#include "halcyra_dsptoolbox/MultibandEQ.h"

#include <array>
#include <cstddef>

namespace Filters
{
// The EQ of one IR slot: a low shelf, three peaks and a high shelf in series. The one band table
// for the audio and for the graph that draws it.
struct SlotEq
{
    using BiquadType = Halcyra::DspToolbox::Processors::BiquadType;

    static constexpr int numBands = 5;
    static constexpr std::array<BiquadType, numBands> bandTypes{
        BiquadType::LowShelf, BiquadType::Peak, BiquadType::Peak, BiquadType::Peak, BiquadType::HighShelf};
    // A band's Q setting is scaled by this before it reaches its filter.
    static constexpr float qScale = 0.70710677f;

    // Sets one band of an equaliser from the slot's settings: frequency in Hz, Q as set, gain in dB.
    template <typename Equaliser>
    static void configureBand(Equaliser& equaliser, int band, float frequency, float q, float gainDb) noexcept
    {
        equaliser.configureBand(static_cast<std::size_t>(band), bandTypes[static_cast<std::size_t>(band)],
                                frequency, q * qScale, gainDb);
    }
};

// The magnitude response of a slot's EQ as the audio applies it: the same sections, designed by the
// same code (the equaliser's ranges, its limit below the Nyquist frequency, single precision), their
// response evaluated exactly. What the graph draws is what is heard.
class SlotEqResponse
{
public:
    SlotEqResponse();

    // The rate the audio runs at; not positive or not finite passes everything, as the filters do.
    void setSampleRate(double sampleRate);
    void setBand(int band, float frequency, float q, float gainDb);

    // |H| of the bands in series at a frequency in Hz.
    double magnitudeAt(double frequency) const;

private:
    void update();

    Halcyra::DspToolbox::Processors::MultibandEQ<SlotEq::numBands> equaliser;
    double rate = 0.0;
};
} // namespace Filters
