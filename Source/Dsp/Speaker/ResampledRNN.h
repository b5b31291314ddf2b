#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>

// One speaker network: an LSTM layer of HiddenSize units over one input, then a linear dense layer
// with one output. Runs one step per sample at modelSampleRate.
//
// Parameters are stored unit-major per gate, gates in the order input, forget, candidate, output
// (the column order of the model documents): kernel[gate * HiddenSize + unit],
// recurrent[previousUnit][gate * HiddenSize + unit], bias[gate * HiddenSize + unit]. One packed load
// of four consecutive floats thus serves four units of one gate.
template <int HiddenSize> class ResampledRNN
{
    static_assert(HiddenSize % 4 == 0, "units are processed in groups of four");

public:
    static constexpr int numUnits = HiddenSize;
    static constexpr int numGates = 4;
    static constexpr int numColumns = numGates * HiddenSize;
    enum Gate
    {
        inputGate = 0,
        forgetGate = 1,
        candidateGate = 2,
        outputGate = 3
    };

    struct Parameters
    {
        alignas(16) std::array<float, numColumns> kernel{};
        alignas(16) std::array<std::array<float, numColumns>, HiddenSize> recurrent{};
        alignas(16) std::array<float, numColumns> bias{};
        alignas(16) std::array<float, HiddenSize> dense{};
        float denseBias = 0.0f;
    };

    // Fills the parameters from the `size` bytes of a model document at `data` (JSON text; it ends
    // at the first zero byte, if any). On failure the parameters stay as they were and the result
    // says what is wrong with the document; no exception leaves this function.
    juce::Result initialise(const void* data, int size, double newModelSampleRate);

    // Puts the network into its rest state: where silence leaves it (all zeros until a document is
    // loaded). Starting from there, a network gives its settled output from the first sample on
    // instead of a start-up transient.
    void reset() noexcept
    {
        hidden = restHidden;
        cell = restCell;
    }

    // Finds the rest state by running on silence until the states stop changing.
    void computeRestState() noexcept;

    // One step: the prediction for input u, advancing the states.
    float process(float u) noexcept;

    // numSamples steps, one per input sample (input and output may be the same array).
    void process(const float* input, float* output, int numSamples) noexcept;

    // Whether this processor has AVX2 with fused multiply-add, for which the step has an
    // eight-float kernel; everything else runs on four-float batches everywhere. Tests switch the wide kernel
    // off to check the four-float path on machines that have both.
    static bool wideKernelAvailable() noexcept;
    bool useWideKernel = wideKernelAvailable();

    // Whether this processor also has AVX-512F, for which the step has a sixteen-float kernel, used
    // in place of the eight-float one while both switches are on.
    static bool widestKernelAvailable() noexcept;
    bool useWidestKernel = widestKernelAvailable();

    // The activations the network runs with: polynomial cores over a refined reciprocal square
    // root, bounded to (-1, 1) and (0, 1).
    static float tanhApprox(float x) noexcept;
    static float sigmoidApprox(float x) noexcept;

    Parameters parameters;
    double modelSampleRate = 0.0;

    alignas(16) std::array<float, HiddenSize> hidden{};
    alignas(16) std::array<float, HiddenSize> cell{};

private:
    alignas(16) std::array<float, HiddenSize> restHidden{};
    alignas(16) std::array<float, HiddenSize> restCell{};
};

extern template class ResampledRNN<20>;
