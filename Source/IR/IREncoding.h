#pragma once

#include "td_base/IRLimits.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The text form of an IR as it is stored with the slots (host state, snapshots, presets): the
// image of a 32-bit float WAV file, put into juce::MemoryBlock's own base-64 text ("<byte count>."
// followed by the characters; not RFC 4648).
//
// Both functions are stateless and may be called from any thread. Decoding goes through libsndfile
// (see SndfileAudioReader).
namespace IREncoding
{
// The text form of the buffer at that rate (stored in whole hertz, the fraction cut off), or an
// empty string when there is nothing to store: a rate of 0 or less, no samples or no channels.
juce::String encodeBufferToBase64(const juce::AudioBuffer<float>& buffer, double sampleRate);

// Reads the audio of a text made by encodeBufferToBase64 (or the same form holding an AIFF, FLAC or
// Ogg Vorbis image). Saved text comes from project files, presets and snapshots that anyone can
// edit, so it is checked against IRLimits before anything is allocated for it. On success the
// buffer holds the audio (one channel per channel of the file) and sampleRate its rate. On failure
// neither is changed and the result carries a message that can be shown to the user: malformed or
// incomplete text, content of no known type (MP3 is never tried), a truncated image, no samples, a
// channel count, rate or length beyond the limits, or decoded audio that would need more than
// maxDecodedBytes of memory (checked from the header, before the audio is allocated).
juce::Result decodeBase64ToBuffer(const juce::String& text, juce::AudioBuffer<float>& buffer,
                                  double& sampleRate,
                                  std::int64_t maxDecodedBytes = IRLimits::maxDecodedBytesPerIR);

// Memory the decoded audio of a buffer takes (32-bit float samples).
std::int64_t decodedBytes(int numChannels, std::int64_t numSamples);
} // namespace IREncoding
