#pragma once

#include "Dsp/BlockPieces.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TarnelDigital
{
// Carries audio from a source rate to a fixed target rate and back, around a callback that works
// at the target rate. A streaming arbitrary-ratio interpolator: a polyphase windowed-sinc kernel of
// `Taps` taps and `Phases` phases per sample (linear interpolation between neighbouring phases), an
// anti-alias Butterworth low-pass of `FilterOrder` on whichever side runs at the higher rate, and
// two sample queues that keep the kernel's history across blocks. `Reserved` is unused.
//
// All memory is sized in prepareToPlay; process neither allocates nor locks. The round trip's
// delay is fixed per rate pair and not reported: the owner compensates it.
template <int Taps, int Phases, int FilterOrder, bool Reserved> class AudioResampler
{
    static_assert(Taps % 2 == 0 && Taps >= 2, "the kernel is centred between two taps");
    static_assert(Phases >= 1);
    static_assert(FilterOrder % 2 == 0 && FilterOrder >= 2, "the anti-alias filter is made of biquads");

public:
    static constexpr int tapsBefore = Taps / 2 - 1; // samples read before the interpolation point
    static constexpr int tapsAfter = Taps / 2;      // samples read after it
    static constexpr int numSections = FilterOrder / 2;
    static constexpr int sourceHistory = Taps;

    // Returns the most target-rate samples that one block of maximumBlockSize samples produces.
    int prepareToPlay(int newMaximumBlockSize, double newSourceRate, double newTargetRate, int numChannels)
    {
        maximumBlockSize = std::max(1, newMaximumBlockSize);
        sourceRate = std::max(1, static_cast<int>(newSourceRate));
        targetRate = std::max(1, static_cast<int>(newTargetRate));
        numChannels = std::max(1, numChannels);
        maximumTargetSamples =
            static_cast<int>((static_cast<std::int64_t>(sourceRate) +
                              static_cast<std::int64_t>(targetRate) * maximumBlockSize - 1) /
                             sourceRate);

        if (!tableBuilt)
        {
            buildTable();
            tableBuilt = true;
        }

        designAntiAliasFilter();
        for (int i = 0; i < numSections; ++i)
        {
            const auto* c = antiAliasCoefficients[static_cast<std::size_t>(i)]->getRawCoefficients();
            for (int k = 0; k < 5; ++k)
                sectionCoefficients[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] = c[k];
        }
        antiAliasStates = std::make_unique<CascadeState[]>(static_cast<std::size_t>(numChannels));

        targetHistory = static_cast<int>(4.0 * targetRate / sourceRate) + 10;
        sourceFifo.prepare(numChannels, maximumBlockSize + sourceHistory, sourceHistory);
        targetFifo.prepare(numChannels, maximumTargetSamples + targetHistory, targetHistory);
        targetPointers.assign(static_cast<std::size_t>(numChannels), nullptr);
        blockStartIndex = 0;
        producedSamples = 0;
        return maximumTargetSamples;
    }

    // Forgets the stream, as prepareToPlay does but without allocating: both queues hold their
    // silent history again and the filters rest. The next block starts a new stream.
    void clearHistory() noexcept
    {
        sourceFifo.clear();
        targetFifo.clear();
        for (std::size_t channel = 0; channel < sourceFifo.samples.size(); ++channel)
            antiAliasStates[channel] = {};
        blockStartIndex = 0;
        producedSamples = 0;
    }

    // Replaces the block with its round trip through the target rate; processAtTargetRate is
    // called with the target-rate samples, which it changes in place (keeping their count). A block
    // longer than the prepared maximum runs in pieces of that size, each with a callback of its own.
    template <typename Callback>
    void process(juce::dsp::AudioBlock<float>& block, Callback&& processAtTargetRate)
    {
        Dsp::forEachPiece(block, maximumBlockSize,
                          [&](juce::dsp::AudioBlock<float>& piece)
                          { processPiece(piece, processAtTargetRate); });
    }

    // The round trip's delay in source samples at low frequencies: the kernel's H - 4 target samples
    // plus the anti-alias cascade's group delay at DC (on whichever side it runs). Fractional.
    double getRoundTripDelay() const noexcept
    {
        if (sourceRate == targetRate)
            return 0.0;

        auto filterDelay = 0.0;
        for (const auto& coefficients : antiAliasCoefficients)
        {
            const auto* c = coefficients->getRawCoefficients(); // b0, b1, b2, a1, a2 (a0 = 1)
            filterDelay +=
                (c[1] + 2.0 * c[2]) / (c[0] + c[1] + c[2]) - (c[3] + 2.0 * c[4]) / (1.0 + c[3] + c[4]);
        }
        const auto ratio = static_cast<double>(sourceRate) / targetRate;
        return (targetHistory - tapsAfter) * ratio +
               (sourceRate < targetRate ? filterDelay * ratio : filterDelay);
    }

    int getMaximumTargetSamples() const noexcept { return maximumTargetSamples; }
    int getMaximumBlockSize() const noexcept { return maximumBlockSize; }
    int getSourceRate() const noexcept { return sourceRate; }
    int getTargetRate() const noexcept { return targetRate; }
    int getTargetHistory() const noexcept { return targetHistory; }
    int getProducedSamples() const noexcept { return producedSamples; }
    std::int64_t getTargetBaseIndex() const noexcept { return targetFifo.baseIndex; }
    const std::array<float, Taps>& getTableRow(int row) const noexcept
    {
        return sincTable[static_cast<std::size_t>(row)];
    }

private:
    struct CascadeState
    {
        std::array<float, numSections> lv1{}, lv2{};
    };

    struct Fifo
    {
        void prepare(int numChannels, int newCapacity, int newHistory)
        {
            capacity = newCapacity;
            history = newHistory;
            samples.assign(static_cast<std::size_t>(numChannels),
                           std::vector<float>(static_cast<std::size_t>(capacity), 0.0f));
            fill = history;
            baseIndex = -history;
        }

        void clear() noexcept
        {
            for (auto& channel : samples)
                std::fill(channel.begin(), channel.end(), 0.0f);
            fill = history;
            baseIndex = -history;
        }

        // Keeps the newest `history` elements, moved to the front.
        void compact() noexcept
        {
            const auto moved = fill - history;
            for (auto& channel : samples)
                std::copy(channel.begin() + moved, channel.begin() + fill, channel.begin());
            baseIndex += moved;
            fill = history;
        }

        std::vector<std::vector<float>> samples;
        std::int64_t fill = 0;
        std::int64_t baseIndex = 0;
        int history = 0;
        int capacity = 0;
    };

    void buildTable()
    {
        constexpr int centre = Phases * Taps / 2;
        constexpr double pi = juce::MathConstants<double>::pi;
        constexpr float smallest = 1.17549435e-38f;

        for (int p = 0; p < Phases; ++p)
            for (int t = 0; t < Taps; ++t)
            {
                const auto n = p + Phases * (Taps - 1 - t);
                const auto d = static_cast<double>(n - centre) / Phases;
                const auto window = std::cos(pi * (n - centre) / (Phases * Taps));
                auto entry = d == 0.0 ? 1.0 : std::sin(pi * d) / (pi * d) * window * window;
                if (std::abs(entry) < smallest)
                    entry = 0.0;
                sincTable[static_cast<std::size_t>(p)][static_cast<std::size_t>(t)] =
                    static_cast<float>(entry);
            }

        // The phase after the last one is phase 0 one tap later.
        auto& last = sincTable[Phases];
        last[0] = 0.0f;
        for (int t = 1; t < Taps; ++t)
            last[static_cast<std::size_t>(t)] = sincTable[0][static_cast<std::size_t>(t - 1)];

        // Every phase passes DC at unity gain.
        for (auto& row : sincTable)
        {
            auto sum = 0.0;
            for (auto value : row)
                sum += value;
            for (auto& value : row)
            {
                value = static_cast<float>(value / sum);
                if (std::abs(value) < smallest)
                    value = 0.0f;
            }
        }
    }

    void designAntiAliasFilter()
    {
        const auto w = static_cast<float>(std::min(sourceRate, 44100)) * 0.49f *
                       juce::MathConstants<float>::pi / static_cast<float>(targetRate);
        const auto n = 1.0f / std::tan(w);
        for (int i = 0; i < numSections; ++i)
        {
            const auto q =
                1.0f / (2.0f * std::cos(static_cast<float>(2 * i + 1) * juce::MathConstants<float>::pi /
                                        static_cast<float>(2 * FilterOrder)));
            const auto c = 1.0f / (1.0f + n / q + n * n);
            antiAliasCoefficients[static_cast<std::size_t>(i)] = new juce::dsp::IIR::Coefficients<float>(
                c, 2.0f * c, c, 1.0f, 2.0f * c * (1.0f - n * n), c * (1.0f - n / q + n * n));
        }
    }

    // The anti-alias sections in transposed direct form II, each section over the whole block in
    // turn, with their states set to zero below 1e-8 at the end of the block: the arithmetic of
    // juce::dsp::IIR::Filter, sample for sample.
    void filterInPlace(int channel, float* samples, int numSamples) noexcept
    {
        auto& state = antiAliasStates[static_cast<std::size_t>(channel)];
#if defined(__SSE2__)
        if constexpr (numSections == 4)
            filterFourSections(state, samples, numSamples);
        else
#endif
            for (int k = 0; k < numSections; ++k)
            {
                const auto i = static_cast<std::size_t>(k);
                const auto b0 = sectionCoefficients[0][i], b1 = sectionCoefficients[1][i],
                           b2 = sectionCoefficients[2][i], a1 = sectionCoefficients[3][i],
                           a2 = sectionCoefficients[4][i];
                auto lv1 = state.lv1[i], lv2 = state.lv2[i];
                for (int n = 0; n < numSamples; ++n)
                {
                    const auto input = samples[n];
                    const auto output = (input * b0) + lv1;
                    samples[n] = output;
                    lv1 = (input * b1) - (output * a1) + lv2;
                    lv2 = (input * b2) - (output * a2);
                }
                state.lv1[i] = lv1;
                state.lv2[i] = lv2;
            }

        for (auto* values : {&state.lv1, &state.lv2})
            for (auto& value : *values)
                if (!(value < -1.0e-8f || value > 1.0e-8f))
                    value = 0.0f;
    }

#if defined(__SSE2__)
    // The four sections as the four lanes of one register, one sample apart: at step t, section k
    // filters sample t - k, which section k - 1 gave out at step t - 1. The same operations in the
    // same order as one section after the other, so the same results; the first and last three steps,
    // where some sections have no sample, leave those sections' states alone.
    void filterFourSections(CascadeState& state, float* samples, int numSamples) noexcept
    {
        const auto b0 = _mm_loadu_ps(sectionCoefficients[0].data());
        const auto b1 = _mm_loadu_ps(sectionCoefficients[1].data());
        const auto b2 = _mm_loadu_ps(sectionCoefficients[2].data());
        const auto a1 = _mm_loadu_ps(sectionCoefficients[3].data());
        const auto a2 = _mm_loadu_ps(sectionCoefficients[4].data());
        auto lv1 = _mm_loadu_ps(state.lv1.data());
        auto lv2 = _mm_loadu_ps(state.lv2.data());
        auto output = _mm_setzero_ps();

        const auto step = [&](int t, bool allLanes)
        {
            const auto x = t < numSamples ? samples[t] : 0.0f;
            const auto input =
                _mm_move_ss(_mm_shuffle_ps(output, output, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(x));
            const auto out = _mm_add_ps(_mm_mul_ps(input, b0), lv1);
            const auto next1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(input, b1), _mm_mul_ps(out, a1)), lv2);
            const auto next2 = _mm_sub_ps(_mm_mul_ps(input, b2), _mm_mul_ps(out, a2));
            if (allLanes)
            {
                lv1 = next1;
                lv2 = next2;
                output = out;
            }
            else
            {
                // Section k has a sample when 0 <= t - k < numSamples.
                alignas(16) std::int32_t lanes[4];
                for (int k = 0; k < 4; ++k)
                    lanes[k] = t - k >= 0 && t - k < numSamples ? -1 : 0;
                const auto mask = _mm_load_ps(reinterpret_cast<const float*>(lanes));
                lv1 = _mm_or_ps(_mm_and_ps(mask, next1), _mm_andnot_ps(mask, lv1));
                lv2 = _mm_or_ps(_mm_and_ps(mask, next2), _mm_andnot_ps(mask, lv2));
                output = _mm_or_ps(_mm_and_ps(mask, out), _mm_andnot_ps(mask, output));
            }
            if (t >= 3 && t - 3 < numSamples)
                samples[t - 3] = _mm_cvtss_f32(_mm_shuffle_ps(output, output, _MM_SHUFFLE(3, 3, 3, 3)));
        };

        const auto steps = numSamples + 3;
        int t = 0;
        for (; t < std::min(3, steps); ++t)
            step(t, false);
        for (; t < numSamples; ++t)
            step(t, true);
        for (; t < steps; ++t)
            step(t, false);

        _mm_storeu_ps(state.lv1.data(), lv1);
        _mm_storeu_ps(state.lv2.data(), lv2);
    }
#endif

    // One kernel row against Taps consecutive samples.
    static float dot(const float* row, const float* taps) noexcept
    {
#if defined(__SSE2__)
        if constexpr (Taps % 4 == 0)
        {
            auto sum = _mm_mul_ps(_mm_loadu_ps(row), _mm_loadu_ps(taps));
            for (int t = 4; t < Taps; t += 4)
                sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(row + t), _mm_loadu_ps(taps + t)));
            sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
            sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 0x55));
            return _mm_cvtss_f32(sum);
        }
#endif
        auto result = 0.0f;
        for (int t = 0; t < Taps; ++t)
            result += row[t] * taps[t];
        return result;
    }

    float interpolate(const float* samples, double position) const noexcept
    {
        const auto index = static_cast<std::int64_t>(position);
        const auto phase =
            static_cast<float>(position - static_cast<double>(index)) * static_cast<float>(Phases);
        const auto row = std::min(static_cast<int>(phase), Phases - 1);
        const auto alpha = phase - static_cast<float>(row);

        const auto* taps = samples + index - tapsBefore;
        const auto sumLower = dot(sincTable[static_cast<std::size_t>(row)].data(), taps);
        // On a phase of the table (always, between rates in a whole-number ratio) the next row adds
        // nothing.
        if (alpha == 0.0f)
            return sumLower;

        const auto sumUpper = dot(sincTable[static_cast<std::size_t>(row + 1)].data(), taps);
        return sumLower + alpha * (sumUpper - sumLower);
    }

    template <typename Callback> void processPiece(juce::dsp::AudioBlock<float>& block, Callback& callback)
    {
        const auto numSamples = static_cast<int>(block.getNumSamples());
        const auto numChannels =
            std::min(static_cast<int>(block.getNumChannels()), static_cast<int>(sourceFifo.samples.size()));

        if (sourceRate == targetRate)
        {
            producedSamples = numSamples;
            callback(block);
            return;
        }

        if (sourceRate > targetRate)
            for (int channel = 0; channel < numChannels; ++channel)
                filterInPlace(channel, block.getChannelPointer(static_cast<std::size_t>(channel)),
                              numSamples);

        blockStartIndex = sourceFifo.fill + sourceFifo.baseIndex;

        if (sourceFifo.capacity - sourceFifo.fill < numSamples)
            sourceFifo.compact();
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto* input = block.getChannelPointer(static_cast<std::size_t>(channel));
            std::copy(input, input + numSamples,
                      sourceFifo.samples[static_cast<std::size_t>(channel)].begin() + sourceFifo.fill);
        }
        sourceFifo.fill += numSamples;

        if (targetFifo.fill > targetFifo.history)
            targetFifo.compact();

        // Up: every target sample whose kernel finds all its source samples.
        const auto upStep = static_cast<double>(sourceRate) / targetRate;
        const auto firstTarget = targetFifo.baseIndex + targetFifo.fill;
        const auto startPosition =
            static_cast<double>(firstTarget) * upStep - static_cast<double>(sourceFifo.baseIndex);
        const auto sourceLimit = sourceFifo.fill - tapsAfter;
        const auto targetRoom = static_cast<std::int64_t>(targetFifo.capacity) - targetFifo.fill;

        producedSamples = 0;
        for (auto position = startPosition;
             static_cast<std::int64_t>(static_cast<float>(position)) < sourceLimit &&
             producedSamples < targetRoom;
             position = startPosition + upStep * (producedSamples))
        {
            for (int channel = 0; channel < numChannels; ++channel)
            {
                const auto* source = sourceFifo.samples[static_cast<std::size_t>(channel)].data();
                targetFifo.samples[static_cast<std::size_t>(channel)]
                                  [static_cast<std::size_t>(targetFifo.fill + producedSamples)] =
                    interpolate(source, position);
            }
            ++producedSamples;
        }

        for (int channel = 0; channel < numChannels; ++channel)
            targetPointers[static_cast<std::size_t>(channel)] =
                targetFifo.samples[static_cast<std::size_t>(channel)].data() + targetFifo.fill;
        juce::dsp::AudioBlock<float> targetBlock(targetPointers.data(), static_cast<std::size_t>(numChannels),
                                                 static_cast<std::size_t>(producedSamples));
        callback(targetBlock);

        if (sourceRate < targetRate)
            for (int channel = 0; channel < numChannels; ++channel)
                filterInPlace(channel, targetPointers[static_cast<std::size_t>(channel)], producedSamples);

        targetFifo.fill += producedSamples;

        // Down: each host sample reads the target stream H - 4 samples behind its own position.
        const auto downStep = static_cast<double>(targetRate) / sourceRate;
        const auto downStart = static_cast<double>(blockStartIndex) * downStep -
                               static_cast<double>(targetFifo.baseIndex) - (targetHistory - tapsAfter);
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto* target = targetFifo.samples[static_cast<std::size_t>(channel)].data();
            auto* output = block.getChannelPointer(static_cast<std::size_t>(channel));
            for (int j = 0; j < numSamples; ++j)
            {
                const auto position = downStart + downStep * j;
                jassert(position >= tapsBefore &&
                        position < static_cast<double>(targetFifo.fill - tapsAfter));
                output[j] = interpolate(target, position);
            }
        }

        // Whole seconds come off both streams together, keeping their exact relation.
        const auto seconds = targetFifo.baseIndex / targetRate;
        targetFifo.baseIndex %= targetRate;
        sourceFifo.baseIndex -= seconds * sourceRate;
    }

    int maximumBlockSize = 0;
    int sourceRate = 0;
    int targetRate = 0;
    int maximumTargetSamples = 0;
    int targetHistory = 0;
    bool tableBuilt = false;
    std::array<std::array<float, Taps>, Phases + 1> sincTable{};
    std::array<typename juce::dsp::IIR::Coefficients<float>::Ptr, numSections> antiAliasCoefficients;
    // b0, b1, b2, a1, a2 of every section (a0 = 1), section by section.
    std::array<std::array<float, numSections>, 5> sectionCoefficients{};
    std::unique_ptr<CascadeState[]> antiAliasStates;
    Fifo sourceFifo;
    Fifo targetFifo;
    std::int64_t blockStartIndex = 0;
    int producedSamples = 0;
    std::vector<float*> targetPointers;
};
} // namespace TarnelDigital
