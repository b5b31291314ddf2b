#include "Dsp/Speaker/VAROEngineLocal.h"

#include "Dsp/SampleGuard.h"

#include <algorithm>
#include <cmath>

VAROEngineLocal::VAROEngineLocal()
{
    mixSmoother.setRampLength(rampSeconds);
    driveSmoother.setRampLength(rampSeconds);
}

void VAROEngineLocal::prepare(double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    network.reset();

    for (auto* smoother : {&mixSmoother, &driveSmoother})
    {
        const auto target = smoother->getTargetValue();
        smoother->prepare(sampleRate, maximumBlockSize);
        smoother->reset(target);
    }

    workBuffer.setMaxSize(maximumBlockSize);
    updateHighPass();
    highPass.s1 = highPass.s2 = 0.0f;
}

void VAROEngineLocal::reset() noexcept
{
    network.reset();
    highPass.s1 = highPass.s2 = 0.0f;
    mixSmoother.reset(mixSmoother.getCurrentValue());
    driveSmoother.reset(driveSmoother.getCurrentValue());
}

void VAROEngineLocal::jumpToControls() noexcept
{
    mixSmoother.reset(mix);
    driveSmoother.reset(juce::Decibels::decibelsToGain(driveDb, -100.0f));
}

void VAROEngineLocal::updateHighPass() noexcept
{
    const auto g =
        static_cast<float>(std::tan(juce::MathConstants<double>::pi * highPassFrequency / sampleRate));
    const auto k = juce::MathConstants<float>::sqrt2;
    highPass.a1 = 1.0f / (1.0f + g * (g + k));
    highPass.a2 = g * highPass.a1;
    highPass.a3 = g * highPass.a2;
    highPass.ak = (g + k) * highPass.a1;
}

void VAROEngineLocal::processAudioBlock(juce::dsp::AudioBlock<float>& block) noexcept
{
    if (block.getNumChannels() > 0)
        process(block.getChannelPointer(0), static_cast<int>(block.getNumSamples()));
}

void VAROEngineLocal::process(float* samples, int numSamples) noexcept
{
    numSamples = std::min(numSamples, workBuffer.getMaxSize());
    if (numSamples <= 0)
        return;

    workBuffer.setCurrentSize(numSamples);
    mixSmoother.process(mix, numSamples);
    driveSmoother.process(juce::Decibels::decibelsToGain(driveDb, -100.0f), numSamples);
    const auto* m = mixSmoother.getSmoothedBuffer();
    const auto* g = driveSmoother.getSmoothedBuffer();
    auto* w = workBuffer.getWritePointer();

    for (int n = 0; n < numSamples; ++n)
        w[n] = samples[n] * g[n];
    network.process(w, w, numSamples);
    // The network's constant offset comes off its prediction before the drive is divided out: only
    // what the drive put in is scaled back, so silence into a network at rest gives silence at any
    // drive, not a constant that depends on the drive for the high-pass to take off.
    for (int n = 0; n < numSamples; ++n)
        w[n] = g[n] > 0.0f ? (w[n] - dcOffset) * predictionMakeup / g[n] : 0.0f;

    for (int n = 0; n < numSamples; ++n)
    {
        const auto e = w[n] * outputGain;
        const auto d = samples[n];
        samples[n] =
            m[n] <= 1.0f ? m[n] * e + (1.0f - m[n]) * d : (2.0f - m[n]) * e + (m[n] - 1.0f) * (e - d);
    }

    if (highPassFrequency > 0.0f)
    {
        auto& f = highPass;
        for (int n = 0; n < numSamples; ++n)
        {
            const auto v3 = samples[n] - f.s2;
            samples[n] = f.a1 * v3 - f.ak * f.s1;
            const auto v1 = f.a1 * f.s1 + f.a2 * v3;
            const auto v2 = f.s2 + f.a2 * f.s1 + f.a3 * v3;
            f.s1 = 2.0f * v1 - f.s1;
            f.s2 = 2.0f * v2 - f.s2;
        }
    }

    // The network's cells and the high-pass feed back: a non-finite value there would stay for good.
    // Should one ever appear, the block is dropped and both start again from their rest states.
    if (!stateIsFinite())
    {
        reset();
        std::fill_n(samples, numSamples, 0.0f);
    }
}

bool VAROEngineLocal::stateIsFinite() const noexcept
{
    if (!Dsp::allFiniteValues(highPass.s1, highPass.s2))
        return false;
    for (int unit = 0; unit < network.numUnits; ++unit)
        if (!Dsp::allFiniteValues(network.hidden[static_cast<std::size_t>(unit)],
                                  network.cell[static_cast<std::size_t>(unit)]))
            return false;
    return true;
}
