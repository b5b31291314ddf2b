/*
 * Filters and gates blocks of audio and records their squares for the level calibration.
 * LevelAnalyzer copies a block, runs the copy through its side chain if one is set, compares the
 * peak with the gate and pushes the samples into the ring. SideChainEQ supplies the filtering
 * through five filters in series. Both need prepare before audio arrives, since the filters depend
 * on the sample rate and the buffers on the block size.
 */
#include "Dsp/Calibration/LevelAnalyzer.h"

#include "Dsp/SampleGuard.h"

// Assigns into the existing coefficient objects rather than replacing the pointers, because the
// per-channel filters share them.
void SideChainEQ::updateParameters()
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    *chain.get<0>().state = *Coefficients::makeHighPass(sampleRate, highPassHz);
    *chain.get<1>().state = *Coefficients::makeLowPass(sampleRate, lowPassHz);
    *chain.get<2>().state = *Coefficients::makeLowShelf(sampleRate, shelfHz, shelfQ, lowShelfGain);
    *chain.get<3>().state = *Coefficients::makeHighShelf(sampleRate, shelfHz, shelfQ, highShelfGain);
    *chain.get<4>().state = *Coefficients::makePeakFilter(sampleRate, peakHz, peakQ, peakGain);
}

void SideChainEQ::prepare(const juce::dsp::ProcessSpec& spec)
{
    // Set first, because updateParameters computes every filter from it.
    sampleRate = spec.sampleRate;
    updateParameters();
    chain.prepare(spec);
}

void SideChainEQ::reset()
{
    chain.reset();
}

void SideChainEQ::process(juce::AudioBuffer<float>& buffer) noexcept
{
    juce::dsp::AudioBlock<float> block(buffer);
    chain.process(juce::dsp::ProcessContextReplacing<float>(block));

    // The filters feed back: a non-finite value would stay in them (and so show in the block's last
    // sample), and in every level measured after it. Should one appear, the block counts as silence
    // and the filters start again.
    const auto last = buffer.getNumSamples() - 1;
    for (int channel = 0; channel < buffer.getNumChannels() && last >= 0; ++channel)
        if (Dsp::isNonFinite(buffer.getSample(channel, last)))
        {
            chain.reset();
            buffer.clear();
            return;
        }
}

LevelAnalyzer::LevelAnalyzer(float windowLengthMs)
    : rms(windowLengthMs)
{
}

void LevelAnalyzer::prepare(juce::dsp::ProcessSpec spec)
{
    sampleRate = spec.sampleRate;
    const auto blockSize = static_cast<int>(spec.maximumBlockSize);
    rms.prepare(sampleRate, blockSize);
    // Sized for the largest block here, so that process need not allocate.
    sideChainBuffer.setSize(static_cast<int>(spec.numChannels), blockSize);
    sideChainBuffer.clear();
}

void LevelAnalyzer::process(juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    if (numSamples <= 0 || numChannels <= 0)
        return;

    auto* analysed = &buffer;
    if (sideChain)
    {
        // Keeps the memory it has when the block fits.
        sideChainBuffer.setSize(numChannels, numSamples, false, false, true);
        for (int channel = 0; channel < numChannels; ++channel)
            sideChainBuffer.copyFrom(channel, 0, buffer, channel, 0, numSamples);
        sideChain(sideChainBuffer);
        analysed = &sideChainBuffer;
    }

    auto peak = 0.0f;
    if (!analysed->hasBeenCleared())
        for (int channel = 0; channel < numChannels; ++channel)
            peak = std::max(peak, analysed->getMagnitude(channel, 0, numSamples));

    // Exactly at the threshold counts as passing. The result is stored even while not listening.
    const auto gated = peak < gateThreshold;
    belowThreshold.store(gated);

    // Only channel 0 is recorded, while the peak above covers every channel.
    if (listening.load() && !gated)
        rms.push(analysed->getReadPointer(0), numSamples);
}

void LevelAnalyzer::reset() noexcept
{
    rms.reset();
}
