#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The text form of an IR as it is stored with the slots (host state, snapshots, presets): the
// image of a 32-bit float WAV file, put into juce::MemoryBlock's own base-64 text ("<byte count>."
// followed by the characters; not RFC 4648).
//
// Both functions are stateless and may be called from any thread. Decoding goes through libsndfile
// (see SndfileAudioReader).
namespace IREncoding
{
// What decoding accepts. Saved text comes from project files, presets and snapshots that anyone
// can edit, so it is checked against these before anything is allocated for it.
inline constexpr int maxChannels = 2;
inline constexpr double maxLengthSeconds = 15.1;
inline constexpr double minSampleRate = 8000.0;
inline constexpr double maxSampleRate = 768000.0;

// The text form of the buffer at that rate (stored in whole hertz, the fraction cut off), or an
// empty string when there is nothing to store: a rate of 0 or less, no samples or no channels.
juce::String encodeBufferToBase64(const juce::AudioBuffer<float>& buffer, double sampleRate);

// Reads the audio of a text made by encodeBufferToBase64 (or the same form holding an AIFF, FLAC or
// Ogg Vorbis image). On success the buffer holds the audio (one channel per channel of the file)
// and sampleRate its rate. On failure neither is changed and the result carries a message that can
// be shown to the user: malformed or incomplete text, content of no known type (MP3 is never tried),
// a truncated image, no samples, more than two channels, a rate outside 8 kHz to 768 kHz, or more
// than 15.1 s of audio.
juce::Result decodeBase64ToBuffer(const juce::String& text, juce::AudioBuffer<float>& buffer,
                                  double& sampleRate);
} // namespace IREncoding
