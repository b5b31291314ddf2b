#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The two digests that identify IRs: the path digest (over a file's path text) and the content
// digest (over a file's decoded audio). Both are XXH3 128-bit digests with seed 0, written as 32
// lower-case hexadecimal characters, the high 64 bits first.
namespace ContentHash
{
// Digest of the given bytes (any size, zero included).
juce::String hashBytes(const void* data, size_t size);

// Path digest: the digest of the UTF-8 bytes of the full path, without a terminating zero.
juce::String hashPath(const juce::String& fullPath);

// Digest of the 16 header bytes (sample rate, bit depth and length, little-endian) followed, when
// samples is not null and numSamples is above 0, by the samples as little-endian 32-bit floats.
juce::String hashAudioContent(uint32_t sampleRate, uint32_t bitDepth, int64_t lengthInSamples,
                              const float* samples, size_t numSamples);

// The mono mix that the content digest is taken over: every channel multiplied by 1 / channels
// (as a float) and summed in channel order, frame by frame. All zeros for a buffer without channels.
std::vector<float> mixToMono(const juce::AudioBuffer<float>& decoded);

// Content digest of audio already decoded whole, with the header values of the reader it came
// from; the sample rate is truncated to whole hertz.
juce::String hashDecodedContent(const juce::AudioBuffer<float>& decoded, double sampleRate,
                                unsigned int bitsPerSample, juce::int64 lengthInSamples);

// Digest of decoded audio exactly as it is, every channel: the 16 header bytes with the channel count
// in place of the bit depth, then each channel's samples in turn. Audio differing in any sample,
// channel or rate gets another digest (unlike the content digest, which mixes to mono). It keys
// embedded audio that has no path of its own.
juce::String hashDecodedAudio(const juce::AudioBuffer<float>& decoded, double sampleRate);

// Content digest of everything the reader holds, decoded block by block so that long files need
// no buffer of their own size. Equal to hashDecodedContent of the whole decoded file; empty when
// the reader fails to deliver its samples.
juce::String hashReaderContent(juce::AudioFormatReader& reader);
} // namespace ContentHash
