/*
 * Evaluates a slot EQ's response as the product of its band magnitudes; both setters refresh the
 * coefficients at once, so the const query only reads them.
 */
#include "Dsp/SlotEq.h"

namespace Filters
{
SlotEqResponse::SlotEqResponse()
{
    setSampleRate(48000.0);
}

void SlotEqResponse::setSampleRate(double sampleRate)
{
    rate = sampleRate;
    equaliser.prepare(sampleRate, 0);
    update();
}

void SlotEqResponse::setBand(int band, float frequency, float q, float gainDb)
{
    // SlotEq::configureBand indexes bandTypes unchecked, so bands outside 0 to 4 stop here.
    if (band < 0 || band >= SlotEq::numBands)
        return;
    SlotEq::configureBand(equaliser, band, frequency, q, gainDb);
    update();
}

void SlotEqResponse::update()
{
    for (std::size_t band = 0; band < SlotEq::numBands; ++band)
        equaliser.updateBandCoefficients(band);
}

double SlotEqResponse::magnitudeAt(double frequency) const
{
    // Magnitudes in series multiply: 2 and 0.5 at one frequency give 1.
    auto product = 1.0;
    for (std::size_t band = 0; band < SlotEq::numBands; ++band)
        product *=
            Halcyra::DspToolbox::Processors::magnitudeAt(equaliser.getCoefficients(band), frequency, rate);
    return product;
}
} // namespace Filters
