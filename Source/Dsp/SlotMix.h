#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The place in the real-time chain where the blend of the IR slots (or the audition slot) replaces
// the block, right after the input gain and the input meters. The processor owns at most one; with
// none installed the block passes on unchanged.
class SlotMix
{
public:
    virtual ~SlotMix() = default;

    // On the host's preparing thread. numChannels is the processor's output channel count.
    virtual void prepare(double sampleRate, int maximumBlockSize, int numChannels) = 0;

    // On the audio thread: no allocation, no lock, no message. The buffer has the prepared channel
    // count and at most the prepared number of samples.
    virtual void process(juce::AudioBuffer<float>& buffer) noexcept = 0;

    // Installs every IR still on its way to the convolutions, waiting for builds in flight for at
    // most timeoutMs, so that the next block plays them in full. Only while the host renders offline
    // (or while no audio runs): it waits and allocates. True when nothing is left waiting.
    virtual bool installPendingIRs(int timeoutMs)
    {
        juce::ignoreUnused(timeoutMs);
        return true;
    }
};
