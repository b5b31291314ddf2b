#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

// Small helpers the real-time stages share.
namespace Dsp
{
// The number of steps of a ramp of the given length: floor(seconds x rate); none at a rate that is
// not a positive finite number.
inline int rampSteps(double seconds, double sampleRate) noexcept
{
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || !(seconds > 0.0))
        return 0;
    return static_cast<int>(std::floor(seconds * sampleRate));
}

// Runs process on consecutive pieces of at most maxPieceSize samples that together cover the
// buffer; a buffer that fits goes through whole, as it is. The pieces refer to the buffer's own
// samples, so nothing is allocated (safe on the audio thread).
template <typename Process>
void forEachPiece(juce::AudioBuffer<float>& buffer, int maxPieceSize, Process&& process)
{
    const auto total = buffer.getNumSamples();
    if (total <= maxPieceSize || maxPieceSize <= 0)
    {
        process(buffer);
        return;
    }

    for (int start = 0; start < total; start += maxPieceSize)
    {
        juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                       std::min(maxPieceSize, total - start));
        process(piece);
    }
}

// The same for an audio block.
template <typename Process>
void forEachPiece(juce::dsp::AudioBlock<float>& block, int maxPieceSize, Process&& process)
{
    const auto total = static_cast<int>(block.getNumSamples());
    if (total <= maxPieceSize || maxPieceSize <= 0)
    {
        process(block);
        return;
    }

    for (int start = 0; start < total; start += maxPieceSize)
    {
        auto piece = block.getSubBlock(static_cast<std::size_t>(start),
                                       static_cast<std::size_t>(std::min(maxPieceSize, total - start)));
        process(piece);
    }
}
} // namespace Dsp
