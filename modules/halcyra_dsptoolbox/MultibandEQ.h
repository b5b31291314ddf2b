#pragma once

#include "halcyra_dsptoolbox/Biquad.h"
#include "halcyra_dsptoolbox/ParamDescriptor.h"
#include "halcyra_dsptoolbox/ProcessorSpec.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Multi-band biquad equalisers: N sections in series, on one channel (MultibandEQ) or on two
// channels that share one set of coefficients (StereoMultibandEQ). Everything is held inline;
// nothing allocates. configureBand, updateBandCoefficients and process belong to one thread.
namespace Halcyra::DspToolbox::Processors
{
// The four parameters of a band, in the order they are held.
enum class BandParam : std::size_t
{
    Frequency = 0,
    Q = 1,
    Type = 2,
    Gain = 3,
};

inline constexpr std::size_t paramsPerBand = 4;

// Frequency 5 to 20000 Hz (1000), Q 0.1 to 20 (0.707), type 0 to 9 (Peak), gain -24 to 24 dB (0), per band.
template <std::size_t NumBands>
constexpr std::array<ParamDescriptor, paramsPerBand * NumBands> makeEQDescriptors()
{
    std::array<ParamDescriptor, paramsPerBand * NumBands> descriptors{};
    for (std::size_t band = 0; band < NumBands; ++band)
    {
        auto* d = &descriptors[band * paramsPerBand];
        d[0] = ParamDescriptor{{}, {}, 5.0f, 20000.0f, 1000.0f, "Hz"};
        d[1] = ParamDescriptor{{}, {}, 0.1f, 20.0f, 0.707f, {}};
        d[2] = ParamDescriptor{{}, {}, 0.0f, 9.0f, static_cast<float>(BiquadType::Peak), {}};
        d[3] = ParamDescriptor{{}, {}, -24.0f, 24.0f, 0.0f, "dB"};
    }
    return descriptors;
}

template <std::size_t NumBands> using EQParamSet = ParamSet<makeEQDescriptors<NumBands>()>;

// The live state of one band parameter. The three value copies move together (configureBand sets
// all of them); coefficients are computed from the first. The ramp fields are kept for a smoothed
// change of value, which nothing starts yet.
struct BandParameter
{
    float value = 0.0f;
    float target = 0.0f;
    float rampStart = 0.0f;
    std::uint64_t rampLength = 480;
    std::uint64_t rampCountdown = 0;
    float rampStep = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    const FixedString<48>* description = nullptr;
};

// Coefficients and histories: what the per-sample loop reads and updates. Histories are held band
// after band, channel by channel within a band.
template <std::size_t NumBands, std::size_t NumChannels = 1> struct MultibandEQState
{
    std::array<BiquadCoefficients, NumBands> coefficients{};
    std::array<BiquadHistory, NumBands * NumChannels> histories{};

    BiquadHistory& history(std::size_t band, std::size_t channel) noexcept
    {
        return histories[band * NumChannels + channel];
    }
};

namespace detail
{
// Inputs of a band's last coefficient computation; the initial values match nothing real.
template <typename RateType> struct BandCache
{
    float frequency = -1.0f;
    float q = -1.0f;
    float gain = -999.0f;
    std::int32_t type = 255;
    RateType sampleRate = 0;
};

template <std::size_t NumBands, std::size_t NumChannels, auto Spec> class MultibandEQCore
{
    static_assert(NumBands >= 1 && NumBands <= 8, "the dirty-band mask holds eight bands");

public:
    using SampleRateType = typename decltype(Spec.sampleRate)::Type;
    using SampleCountType = typename decltype(Spec.samples)::Type;
    using Params = EQParamSet<NumBands>;
    using State = MultibandEQState<NumBands, NumChannels>;

    static constexpr std::size_t numBands = NumBands;

    MultibandEQCore() noexcept
    {
        for (std::size_t i = 0; i < parameters.size(); ++i)
        {
            const auto& descriptor = Params::descriptors[i];
            auto& p = parameters[i];
            p.value = p.target = p.rampStart = descriptor.defaultValue;
            p.minimum = descriptor.minimum;
            p.maximum = descriptor.maximum;
            p.description = &descriptor.description;
        }
    }

    // Stores the rate and block size, sets every ramp to 10 ms, clears the histories and makes every
    // band recompute at the next sample. Parameters and current coefficients stay.
    void prepare(SampleRateType newSampleRate, SampleCountType newMaximumBlockSize) noexcept
    {
        sampleRate = newSampleRate;
        maximumBlockSize = newMaximumBlockSize;

        const auto rampSamples = 10.0 * static_cast<double>(sampleRate) / 1000.0;
        const auto rampLength =
            (rampSamples >= 0.0 && rampSamples < 1.8e19) ? static_cast<std::uint64_t>(rampSamples) : 0;
        for (auto& p : parameters)
        {
            p.rampLength = rampLength;
            p.rampCountdown = 0;
        }

        state.histories = {};
        caches = {};
        dirtyBands = 0xFF;
    }

    // Sets a band's type, frequency, Q and gain (dB). Each value that differs from the current one
    // (NaN always does) is clamped to its range, takes effect at once and marks the band.
    void configureBand(std::size_t band, BiquadType type, float frequency, float q, float gainDb) noexcept
    {
        if (band >= NumBands)
            return;

        setParameter(band, BandParam::Type, static_cast<float>(static_cast<std::int32_t>(type)));
        setParameter(band, BandParam::Frequency, frequency);
        setParameter(band, BandParam::Q, q);
        setParameter(band, BandParam::Gain, gainDb);
    }

    // Recomputes a band's coefficients unless its inputs equal those of the last computation.
    void updateBandCoefficients(std::size_t band) noexcept
    {
        if (band >= NumBands)
            return;

        const auto frequency = parameter(band, BandParam::Frequency).value;
        const auto q = parameter(band, BandParam::Q).value;
        const auto gain = parameter(band, BandParam::Gain).value;
        const auto type = static_cast<std::int32_t>(parameter(band, BandParam::Type).value);

        auto& cache = caches[band];
        if (cache.frequency == frequency && cache.q == q && cache.gain == gain && cache.type == type &&
            cache.sampleRate == sampleRate)
            return;

        cache = {frequency, q, gain, type, sampleRate};
        state.coefficients[band] = computeBiquadCoefficients(static_cast<BiquadType>(type), frequency, q,
                                                             gain, static_cast<double>(sampleRate));
    }

    const BandParameter& getParameter(std::size_t band, BandParam which) const noexcept
    {
        return parameters[band * paramsPerBand + static_cast<std::size_t>(which)];
    }

    const BiquadCoefficients& getCoefficients(std::size_t band) const noexcept
    {
        return state.coefficients[band];
    }

    std::uint8_t getDirtyBands() const noexcept { return dirtyBands; }
    SampleRateType getSampleRate() const noexcept { return sampleRate; }
    SampleCountType getMaximumBlockSize() const noexcept { return maximumBlockSize; }

    // Starts every history again from silence if any holds a value that is not finite (a section
    // fed one, or driven past stability): such a value would otherwise stay in the feedback for
    // good. True when it did.
    bool resetIfNotFinite() noexcept
    {
        for (const auto& h : state.histories)
            if (!std::isfinite(h.x1) || !std::isfinite(h.x2) || !std::isfinite(h.y1) || !std::isfinite(h.y2))
            {
                state.histories = {};
                return true;
            }
        return false;
    }

    // While bypassed, process leaves the audio untouched.
    bool isBypassed() const noexcept { return bypassed; }
    void setBypassed(bool shouldBeBypassed) noexcept { bypassed = shouldBeBypassed; }

protected:
    // Recomputes the marked bands, in increasing order, and clears the mask.
    void updateDirtyBands() noexcept
    {
        if (dirtyBands == 0)
            return;

        const auto marked = dirtyBands;
        dirtyBands = 0;
        for (std::size_t band = 0; band < NumBands; ++band)
            if ((marked >> band) & 1u)
                updateBandCoefficients(band);
    }

    State state;
    bool bypassed = false;

private:
    BandParameter& parameter(std::size_t band, BandParam which) noexcept
    {
        return parameters[band * paramsPerBand + static_cast<std::size_t>(which)];
    }

    void setParameter(std::size_t band, BandParam which, float newValue) noexcept
    {
        auto& p = parameter(band, which);
        if (newValue == p.value)
            return;

        if (newValue > p.maximum)
            newValue = p.maximum;
        else if (newValue < p.minimum)
            newValue = p.minimum;

        p.value = p.target = p.rampStart = newValue;
        p.rampCountdown = 0;
        dirtyBands = static_cast<std::uint8_t>(dirtyBands | (1u << band));
    }

    std::array<BandParameter, paramsPerBand * NumBands> parameters{};
    std::array<BandCache<SampleRateType>, NumBands> caches{};
    std::uint8_t dirtyBands = 0xFF;
    SampleRateType sampleRate = 48000;
    SampleCountType maximumBlockSize = 512;
};
} // namespace detail

// N bands in series on the first channel of a view.
template <std::size_t NumBands, auto Spec = defaultSpec>
class MultibandEQ : public detail::MultibandEQCore<NumBands, 1, Spec>
{
    using Core = detail::MultibandEQCore<NumBands, 1, Spec>;

public:
    // Filters channel 0 of the view in place.
    void process(BufferView<float>& view) noexcept
    {
        if (this->bypassed || view.numSamples == 0 || view.numChannels == 0)
            return;
        processImpl(view, this->state, 0);
    }

    // Filters one channel of the view in place, recomputing marked bands before each sample.
    template <typename SampleType>
    void processImpl(BufferView<SampleType>& view, typename Core::State& eqState,
                     std::size_t channel) noexcept
    {
        auto* samples = view.channels[channel];
        for (std::size_t i = 0; i < view.numSamples; ++i)
        {
            this->updateDirtyBands();

            auto y = static_cast<float>(samples[i]);
            for (std::size_t band = 0; band < NumBands; ++band)
                y = filterSample(eqState.coefficients[band], eqState.history(band, 0), y);
            samples[i] = static_cast<SampleType>(y);
        }
    }
};

// N bands in series on channels 0 and 1 of a view, with shared coefficients and separate histories.
template <std::size_t NumBands, auto Spec = defaultSpec>
class StereoMultibandEQ : public detail::MultibandEQCore<NumBands, 2, Spec>
{
public:
    // Filters channels 0 and 1 in place (only channel 0 when the view has one); further channels
    // are not touched.
    void process(BufferView<float>& view) noexcept
    {
        if (this->bypassed || view.numSamples == 0 || view.numChannels == 0)
            return;

        const auto channels = view.numChannels < 2 ? std::size_t{1} : std::size_t{2};
        for (std::size_t i = 0; i < view.numSamples; ++i)
        {
            this->updateDirtyBands();

            for (std::size_t band = 0; band < NumBands; ++band)
            {
                const auto& k = this->state.coefficients[band];
                for (std::size_t channel = 0; channel < channels; ++channel)
                {
                    auto& sample = view.channels[channel][i];
                    sample = filterSample(k, this->state.history(band, channel), sample);
                }
            }
        }
    }
};
} // namespace Halcyra::DspToolbox::Processors
