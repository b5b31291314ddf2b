/*
 * Finds a host sample rate in a fixed table; a rate without a row gives 0.
 */
#include "Dsp/Latency.h"

#include <cmath>

int latencyForSampleRate(double sampleRate) noexcept
{
    struct Row
    {
        double sampleRate;
        int latency;
    };

    static constexpr Row table[] = {
        {44100.0, 8}, {48000.0, 8}, {88200.0, 12}, {96000.0, 0}, {176400.0, 18}, {192000.0, 20},
    };

    // Rates are floating point, so a row matches within 1e-4 Hz.
    for (const auto& row : table)
        if (std::abs(sampleRate - row.sampleRate) < 1.0e-4)
            return row.latency;

    return 0;
}
