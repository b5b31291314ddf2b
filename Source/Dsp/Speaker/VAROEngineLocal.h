#pragma once

#include "Dsp/Speaker/ResampledRNN.h"
#include "TD_core/Buffer.h"
#include "TD_core/SmoothedBufferValue.h"

#include <juce_dsp/juce_dsp.h>

// Runs one speaker network on one channel at the model rate, with the gain staging around it: the
// drive goes into the network, the network's constant output offset comes off its prediction and
// the drive is divided out after it, an output gain applied, the result blended with the unprocessed signal
// (mix 0 to 1) or with their difference (mix 1 to 2), and a 5 Hz high-pass takes off what constant remains.
//
// The owner writes the controls between blocks on the audio thread. Nothing allocates after
// prepare.
class VAROEngineLocal
{
public:
    static constexpr float predictionMakeup = 1.148154f; // +1.2 dB on the network's prediction
    static constexpr double rampSeconds = 0.05;

    VAROEngineLocal();

    // Clears the network and the high-pass, sizes the work buffer and jumps both smoothers to the
    // targets they last had.
    void prepare(double sampleRate, int maximumBlockSize);

    // Processes the first channel of the block in place; at most the prepared block size.
    void processAudioBlock(juce::dsp::AudioBlock<float>& block) noexcept;
    void process(float* samples, int numSamples) noexcept;

    // Clears the network and the high-pass; the smoothers stop where they are.
    void reset() noexcept;

    // Whether the network's states and the high-pass hold finite values only.
    bool stateIsFinite() const noexcept;

    // Sets both smoothers to the current mix and drive at once, without a ramp.
    void jumpToControls() noexcept;

    // Recomputes the high-pass from highPassFrequency.
    void updateHighPass() noexcept;

    float driveDb = 0.0f;
    float outputGain = 1.0f;
    float mix = 0.0f;
    float highPassFrequency = 5.0f;
    float dcOffset = 0.0f;
    ResampledRNN<20> network;

private:
    struct HighPass
    {
        float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f, ak = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;
    };

    double sampleRate = 96000.0;
    td::SmoothedBufferValue<float> mixSmoother;
    td::SmoothedBufferValue<float> driveSmoother;
    td::Buffer<float> workBuffer;
    HighPass highPass;
};
