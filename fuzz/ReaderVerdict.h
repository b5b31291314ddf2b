#pragma once

#include "IR/SndfileAudioReader.h"
#include "Library/MetadataReader.h"
#include "td_base/IRLimits.h"

#include <algorithm>
#include <array>
#include <vector>

// What the audio reader's targets hold every verdict to, whatever stream they built.
namespace VARO::Fuzz::ReaderVerdict
{
// What the slots and embedded audio agree to, and what the library's scan agrees to (any number of
// channels up to its own limit, any positive rate).
inline const std::array<SndfileAudioReader::Limits, 2>& limitSets()
{
    static const std::array<SndfileAudioReader::Limits, 2> sets{
        {{IRLimits::maxChannels, IRLimits::minSampleRate, IRLimits::maxSampleRate,
          IRLimits::maxLengthSeconds},
         {MetadataReader::maxChannels, 1.0, MetadataReader::maxSampleRate,
          MetadataReader::maxLengthSeconds}}};
    return sets;
}

// A refusal must say why; a stream that opens must be one the caller allows, within its limits.
// Traps otherwise.
inline void check(const SndfileAudioReader* reader, SndfileAudioReader::Refusal refusal,
                  const juce::String& reason, const std::vector<SndfileAudioReader::Container>& allowed,
                  const SndfileAudioReader::Limits& limits)
{
    if (reader == nullptr)
    {
        if (refusal == SndfileAudioReader::Refusal::none || reason.isEmpty())
            __builtin_trap(); // refused without saying why
        return;
    }

    const auto rate = reader->sampleRate;
    if (refusal != SndfileAudioReader::Refusal::none ||
        std::find(allowed.begin(), allowed.end(), reader->getContainer()) == allowed.end() ||
        reader->numChannels < 1 || static_cast<int>(reader->numChannels) > limits.maxChannels ||
        !(rate >= limits.minSampleRate && rate <= limits.maxSampleRate) || reader->lengthInSamples <= 0 ||
        static_cast<double>(reader->lengthInSamples) > limits.maxLengthSeconds * rate + 1.0)
        __builtin_trap(); // opened what it should have refused
}
} // namespace VARO::Fuzz::ReaderVerdict
