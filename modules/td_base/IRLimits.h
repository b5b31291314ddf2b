#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <limits>

// What an IR may be, and the sizes everything that carries IRs is allowed to reach. Every check on
// IR audio (files, embedded audio, the cache) and every size cap on documents that embed IRs (the
// host's project blob, snapshots, presets) is taken from here, so the limits cannot drift apart.
// Messages quote these values as well.
namespace IRLimits
{
// The IR itself.
inline constexpr int maxChannels = 2;
inline constexpr double maxLengthSeconds = 15.1;
inline constexpr double minSampleRate = 8000.0;
inline constexpr double maxSampleRate = 768000.0;

// Slots that carry an IR in one state: the five slots and the audition slot.
inline constexpr int numSlots = 5;
inline constexpr int numIRsPerState = numSlots + 1;

// Samples per channel of the longest IR at the highest rate (one more than the product, so rounding
// never refuses an IR the length check accepts).
inline constexpr std::int64_t maxSamplesPerChannel =
    static_cast<std::int64_t>(maxLengthSeconds * maxSampleRate) + 1;

// Memory of one decoded IR at the limits (32-bit float samples).
inline constexpr std::int64_t maxDecodedBytesPerIR =
    static_cast<std::int64_t>(maxChannels) * maxSamplesPerChannel * static_cast<std::int64_t>(sizeof(float));

// The largest audio image accepted inside a document: the limits in 64-bit samples (the widest
// sample format a WAV or AIFF image may use) plus room for headers and metadata chunks.
inline constexpr std::int64_t maxEmbeddedImageBytes =
    static_cast<std::int64_t>(maxChannels) * maxSamplesPerChannel * 8 + (std::int64_t{1} << 20);

// The image this product writes for an IR at the limits: a 32-bit float WAV and its header.
inline constexpr std::int64_t maxSavedImageBytes = maxDecodedBytesPerIR + (std::int64_t{1} << 16);

// Text of one saved image: the byte count, a dot and six bits per character.
inline constexpr std::int64_t maxSavedTextBytes = 13 + (maxSavedImageBytes * 8 + 5) / 6;

// Everything of a document that is not embedded audio (parameters, names, paths, marks).
inline constexpr std::int64_t documentOverheadBytes = std::int64_t{4} << 20;

// A snapshot and a preset each hold the five slots.
inline constexpr std::int64_t maxSnapshotBytes = numSlots * maxSavedTextBytes + documentOverheadBytes;
inline constexpr std::int64_t maxPresetBytes = numSlots * maxSavedTextBytes + documentOverheadBytes;

// The host's blob holds the five slots, the audition slot, both snapshots and the current preset;
// hosts hand it over with a signed 32-bit size, which bounds it in any case.
inline constexpr std::int64_t maxBlobBytes = std::min<std::int64_t>(
    numIRsPerState * maxSavedTextBytes + 2 * maxSnapshotBytes + maxPresetBytes + documentOverheadBytes,
    std::numeric_limits<int>::max());

// Decoded audio one restore may allocate: one IR per slot and the audition slot, each at the limits.
inline constexpr std::int64_t restoreBudgetBytes = numIRsPerState * maxDecodedBytesPerIR;

// Decoded audio the process-wide cache keeps: two full states at the limits.
inline constexpr std::int64_t cacheBudgetBytes = 2 * restoreBudgetBytes;

// Length in seconds, as quoted in messages ("15.1").
inline juce::String describeMaxLength()
{
    return juce::String(maxLengthSeconds, 1);
}

// The accepted rates, as quoted in messages ("8 kHz to 768 kHz").
inline juce::String describeRateRange()
{
    return juce::String(static_cast<int>(minSampleRate / 1000.0)) + " kHz to " +
           juce::String(static_cast<int>(maxSampleRate / 1000.0)) + " kHz";
}

// Whether a header describes audio within the limits: channels, rate and length (in samples at
// that rate).
inline bool isWithinLimits(int numChannels, double sampleRate, std::int64_t lengthInSamples)
{
    return numChannels >= 1 && numChannels <= maxChannels && sampleRate >= minSampleRate &&
           sampleRate <= maxSampleRate && lengthInSamples >= 0 &&
           static_cast<double>(lengthInSamples) / sampleRate <= maxLengthSeconds;
}
} // namespace IRLimits
