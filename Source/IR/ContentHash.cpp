/*
 * Turns byte ranges, path text and audio into fixed-width hexadecimal digests. Audio passes
 * through a StreamingDigest, header first and samples after it, because the result depends on the
 * order of the bytes. Whole buffers and audio read block by block share one mixing routine, so
 * both feed the hash the same mono samples. Each call builds its own hash state, and nothing is
 * kept between calls.
 */
#include "IR/ContentHash.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>

namespace ContentHash
{
namespace
{
juce::String toDigestText(XXH128_hash_t hash)
{
    // Holds 32 digits and the terminator. Each half is padded to 16 digits, so a low half of 0x1f
    // ends in "000000000000001f" and the text length never varies.
    char text[33];
    std::snprintf(text, sizeof(text), "%016" PRIx64 "%016" PRIx64, static_cast<uint64_t>(hash.high64),
                  static_cast<uint64_t>(hash.low64));
    return juce::String(text);
}

// XXH3-128 fed piece by piece; gives the same digest as one call over the concatenated bytes.
class StreamingDigest
{
public:
    StreamingDigest()
        : state(XXH3_createState(), &XXH3_freeState)
    {
        if (state == nullptr)
            throw std::bad_alloc();

        // The reset starts a hash with seed 0 and has to come before the first update.
        XXH3_128bits_reset(state.get());
    }

    void add(const void* data, size_t size) { XXH3_128bits_update(state.get(), data, size); }

    void addHeader(uint32_t sampleRate, uint32_t bitDepth, int64_t lengthInSamples)
    {
        // Written byte by byte so that the digest doesn't depend on the machine's byte order:
        // 44100 Hz (0xAC44) becomes 44 AC 00 00, and 24 bits becomes 18 00 00 00.
        std::array<uint8_t, 16> header{};
        const auto length = static_cast<uint64_t>(lengthInSamples);

        for (size_t i = 0; i < 4; ++i)
        {
            header[i] = static_cast<uint8_t>(sampleRate >> (8 * i));
            header[4 + i] = static_cast<uint8_t>(bitDepth >> (8 * i));
        }

        for (size_t i = 0; i < 8; ++i)
            header[8 + i] = static_cast<uint8_t>(length >> (8 * i));

        add(header.data(), header.size());
    }

    void addSamples(const float* samples, size_t numSamples)
    {
        if (samples == nullptr || numSamples == 0)
            return;

        // A little-endian machine already holds the floats in the hashed byte order, so they go in
        // without a copy.
        if constexpr (std::endian::native == std::endian::little)
        {
            add(samples, numSamples * sizeof(float));
        }
        else
        {
            std::array<uint8_t, 1024> bytes;
            constexpr size_t samplesPerPiece = bytes.size() / sizeof(float);

            // Reorders up to 256 samples at a time in the stack buffer: 600 samples go in as 256,
            // 256 and 88. The piece size has no effect on the digest.
            for (size_t start = 0; start < numSamples; start += samplesPerPiece)
            {
                const auto count = std::min(samplesPerPiece, numSamples - start);

                for (size_t i = 0; i < count; ++i)
                {
                    const auto bits = std::bit_cast<uint32_t>(samples[start + i]);

                    for (size_t b = 0; b < 4; ++b)
                        bytes[i * 4 + b] = static_cast<uint8_t>(bits >> (8 * b));
                }

                add(bytes.data(), count * sizeof(float));
            }
        }
    }

    juce::String getDigestText() const { return toDigestText(XXH3_128bits_digest(state.get())); }

private:
    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state;
};

// Readers report their rate as a double; the digest carries it in whole hertz. Values that no
// 32-bit count can hold (a damaged header) are clamped instead of overflowing the conversion.
uint32_t wholeHertz(double sampleRate)
{
    // Written as a negated comparison so that NaN also gives 0; converting NaN to an integer would
    // be undefined.
    if (!(sampleRate > 0.0))
        return 0;

    if (sampleRate >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();

    return static_cast<uint32_t>(sampleRate);
}

// The arithmetic is part of the digest. Multiplying by the rounded float gain before summing, in
// channel order, fixes the last bits of each sample; dividing the finished sum instead could
// change them and so the digests. Frames don't affect one another, so mixing in blocks gives the
// same values as mixing at once.
void mixChannels(const float* const* channels, int numChannels, int numFrames, float* mix)
{
    if (numChannels <= 0)
    {
        std::fill(mix, mix + numFrames, 0.0f);
        return;
    }

    const float gain = 1.0f / static_cast<float>(numChannels);

    for (int frame = 0; frame < numFrames; ++frame)
        mix[frame] = channels[0][frame] * gain;

    for (int channel = 1; channel < numChannels; ++channel)
        for (int frame = 0; frame < numFrames; ++frame)
            mix[frame] += channels[channel][frame] * gain;
}
} // namespace

juce::String hashBytes(const void* data, size_t size)
{
    // With a size of 0 the pointer is replaced by null, so a caller's pointer is not used for an
    // empty range.
    return toDigestText(XXH3_128bits(size > 0 ? data : nullptr, size));
}

juce::String hashPath(const juce::String& fullPath)
{
    const auto utf8 = fullPath.toUTF8();
    // sizeInBytes counts the terminating zero, hence the subtraction; an empty path hashes zero
    // bytes.
    return hashBytes(utf8.getAddress(), utf8.sizeInBytes() - 1);
}

juce::String hashAudioContent(uint32_t sampleRate, uint32_t bitDepth, int64_t lengthInSamples,
                              const float* samples, size_t numSamples)
{
    StreamingDigest digest;
    digest.addHeader(sampleRate, bitDepth, lengthInSamples);
    digest.addSamples(samples, numSamples);
    return digest.getDigestText();
}

std::vector<float> mixToMono(const juce::AudioBuffer<float>& decoded)
{
    std::vector<float> mix(static_cast<size_t>(decoded.getNumSamples()));
    mixChannels(decoded.getArrayOfReadPointers(), decoded.getNumChannels(), decoded.getNumSamples(),
                mix.data());
    return mix;
}

juce::String hashDecodedContent(const juce::AudioBuffer<float>& decoded, double sampleRate,
                                unsigned int bitsPerSample, juce::int64 lengthInSamples)
{
    const auto mix = mixToMono(decoded);
    return hashAudioContent(wholeHertz(sampleRate), bitsPerSample, lengthInSamples, mix.data(), mix.size());
}

juce::String hashDecodedAudio(const juce::AudioBuffer<float>& decoded, double sampleRate)
{
    StreamingDigest digest;
    digest.addHeader(wholeHertz(sampleRate), static_cast<uint32_t>(std::max(decoded.getNumChannels(), 0)),
                     decoded.getNumSamples());
    // Channels are hashed one after another, not interleaved. The channel count and length in the
    // header keep one channel of 200 samples apart from two channels of 100, even if the sample
    // bytes are identical.
    for (int channel = 0; channel < decoded.getNumChannels(); ++channel)
        digest.addSamples(decoded.getReadPointer(channel), static_cast<size_t>(decoded.getNumSamples()));
    return digest.getDigestText();
}

juce::String hashReaderContent(juce::AudioFormatReader& reader)
{
    constexpr int framesPerBlock = 32768;
    const auto numChannels = static_cast<int>(reader.numChannels);

    StreamingDigest digest;
    digest.addHeader(wholeHertz(reader.sampleRate), reader.bitsPerSample, reader.lengthInSamples);

    juce::AudioBuffer<float> block(numChannels, framesPerBlock);
    std::vector<float> mix(static_cast<size_t>(framesPerBlock));

    // The last block is cut to what remains: 70000 frames are read as 32768, 32768 and 4464.
    // Without that, leftover samples from the block before would enter the digest.
    for (juce::int64 position = 0; position < reader.lengthInSamples; position += framesPerBlock)
    {
        const auto numFrames =
            static_cast<int>(std::min<juce::int64>(framesPerBlock, reader.lengthInSamples - position));

        // A reader without channels is not read at all; mixChannels then supplies zeros for its
        // length. A failed read drops the partial digest and returns an empty string.
        if (numChannels > 0 &&
            !reader.read(block.getArrayOfWritePointers(), numChannels, position, numFrames))
            return {};

        mixChannels(block.getArrayOfReadPointers(), numChannels, numFrames, mix.data());
        digest.addSamples(mix.data(), static_cast<size_t>(numFrames));
    }

    return digest.getDigestText();
}
} // namespace ContentHash
