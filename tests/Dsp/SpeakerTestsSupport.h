#pragma once

// Shared by the speaker-dynamics tests and benchmarks: a plain scalar reference of the network
// step, a processor that only holds the plug-in's parameters, and signal helpers.

#include "Dsp/Speaker/ResampledRNN.h"
#include "State/Parameters.h"

#include "../Support/StubProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace VARO::Test
{
// The network step written the obvious way, one unit and one gate at a time.
struct ScalarReferenceNetwork
{
    static constexpr int units = 20;
    using Parameters = ResampledRNN<units>::Parameters;

    static float unitNorm(float v) { return 1.0f / std::sqrt(1.0f + v * v); }
    // The kernels clamp the activations' input to +-10, where both functions are flat.
    static float limited(float x) { return std::max(-10.0f, std::min(x, 10.0f)); }
    static float tanhApprox(float x)
    {
        x = limited(x);
        const auto p = x * (1.0f + x * x * (0.16532698f + x * x * 0.009702402f));
        return p * unitNorm(p);
    }
    static float sigmoidApprox(float x)
    {
        x = limited(x);
        const auto x2 = x * x;
        const auto q = x * (0.5f + x2 * (0.020850368f + x2 * (0.0002551745f + x2 * 0.0000019080537f)));
        return 0.5f + 0.5f * q * unitNorm(q);
    }

    float process(float u)
    {
        std::array<float, units> next{};
        for (int j = 0; j < units; ++j)
        {
            float a[4];
            for (int gate = 0; gate < 4; ++gate)
            {
                const auto column = static_cast<std::size_t>(gate * units + j);
                a[gate] = p.kernel[column] * u + p.bias[column];
                for (int k = 0; k < units; ++k)
                    a[gate] +=
                        p.recurrent[static_cast<std::size_t>(k)][column] * h[static_cast<std::size_t>(k)];
            }
            const auto i = sigmoidApprox(a[0]);
            const auto f = sigmoidApprox(a[1]);
            const auto g = tanhApprox(a[2]);
            const auto o = sigmoidApprox(a[3]);
            auto& cell = c[static_cast<std::size_t>(j)];
            cell = f * cell + i * g;
            next[static_cast<std::size_t>(j)] = o * tanhApprox(cell);
        }
        h = next;
        auto y = p.denseBias;
        for (int j = 0; j < units; ++j)
            y += p.dense[static_cast<std::size_t>(j)] * h[static_cast<std::size_t>(j)];
        return y;
    }

    Parameters p;
    std::array<float, units> h{}, c{};
};

// A processor whose only job is to own the plug-in's global parameters.
class ParameterHost : public StubProcessor
{
public:
    ParameterHost()
        : state(*this, nullptr, "PARAMS", makeLayout())
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        for (auto& parameter : Parameters::createGlobalParameters())
            layout.add(std::move(parameter));
        return layout;
    }

    void set(const juce::ParameterID& id, float value)
    {
        auto* parameter = state.getParameter(id.getParamID());
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    juce::AudioProcessorValueTreeState state;
};

inline std::vector<float> sine(double frequency, double sampleRate, float amplitude, int numSamples)
{
    std::vector<float> samples(static_cast<std::size_t>(numSamples));
    for (int n = 0; n < numSamples; ++n)
        samples[static_cast<std::size_t>(n)] =
            amplitude *
            static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * frequency * n / sampleRate));
    return samples;
}

// Amplitude and phase (radians) of one frequency in samples [start, end), by correlation.
struct Tone
{
    double amplitude;
    double phase;
};

inline Tone measureTone(const float* samples, int start, int end, double frequency, double sampleRate)
{
    auto re = 0.0, im = 0.0;
    for (int n = start; n < end; ++n)
    {
        const auto angle = juce::MathConstants<double>::twoPi * frequency * n / sampleRate;
        re += samples[n] * std::sin(angle);
        im += samples[n] * std::cos(angle);
    }
    const auto count = static_cast<double>(end - start);
    return {2.0 * std::sqrt(re * re + im * im) / count, std::atan2(im, re)};
}
} // namespace VARO::Test
