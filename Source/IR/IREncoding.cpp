#include "IR/IREncoding.h"

#include "IR/SndfileAudioReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace IREncoding
{
namespace
{
using IRLimits::maxChannels;
using IRLimits::maxLengthSeconds;
using IRLimits::maxSampleRate;
using IRLimits::minSampleRate;

constexpr juce::int64 maxImageBytes = IRLimits::maxEmbeddedImageBytes;

// MemoryBlock's base-64 decoder reads every character from '+' (43) to 'z' (122) as six bits and
// skips all others.
bool isBase64Character(juce::juce_wchar c) noexcept
{
    return c >= 43 && c <= 122;
}

juce::Result refuse(const juce::String& reason)
{
    return juce::Result::fail("The embedded IR audio " + reason);
}

// Checks the text before MemoryBlock::fromBase64Encoding sizes a block from its byte count: that
// count is taken on trust there (a negative or huge count would be allocated as it stands, and
// missing characters would silently become zero bytes).
juce::Result checkTextForm(const juce::String& text)
{
    // Read as bytes up to the full stop: the count must be plain digits, and stepping over
    // characters there would step over the terminator after a lone lead byte.
    const auto* const bytes = text.toRawUTF8();
    int dot = 0;

    while (bytes[dot] != 0 && bytes[dot] != '.')
        ++dot;

    if (bytes[dot] != '.' || dot == 0 || dot > 12 ||
        !std::all_of(bytes, bytes + dot, [](char c) { return c >= '0' && c <= '9'; }))
        return refuse("is not in the expected text form.");

    const auto numBytes = juce::String(bytes, static_cast<size_t>(dot)).getLargeIntValue();

    if (numBytes == 0)
        return refuse("is empty.");

    if (numBytes > maxImageBytes)
        return refuse("is too large to be an IR.");

    // Counted as the decoder reads them: getAndAdvance takes a sequence's continuation bytes only
    // while they are there, so text cut inside a sequence ends at its terminator.
    juce::int64 numCharacters = 0;
    juce::CharPointer_UTF8 p(bytes + dot + 1);

    for (auto c = p.getAndAdvance(); c != 0; c = p.getAndAdvance())
        if (isBase64Character(c))
            ++numCharacters;

    if (numCharacters != (numBytes * 8 + 5) / 6)
        return refuse("is incomplete or damaged.");

    return juce::Result::ok();
}

} // namespace

juce::String encodeBufferToBase64(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    if (!(sampleRate > 0.0) || buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0)
        return {};

    juce::MemoryBlock image;
    auto stream = std::make_unique<juce::MemoryOutputStream>(image, false);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(buffer.getNumChannels()), 32, {}, 0));

    if (writer == nullptr)
        return {};

    stream.release(); // now owned by the writer

    const bool written = writer->writeFromFloatArrays(buffer.getArrayOfReadPointers(),
                                                      buffer.getNumChannels(), buffer.getNumSamples());

    writer.reset(); // completes the header and flushes the stream into the block

    if (!written)
        return {};

    return image.toBase64Encoding();
}

std::int64_t decodedBytes(int numChannels, std::int64_t numSamples)
{
    return static_cast<std::int64_t>(std::max(numChannels, 0)) * std::max<std::int64_t>(numSamples, 0) *
           static_cast<std::int64_t>(sizeof(float));
}

juce::Result decodeBase64ToBuffer(const juce::String& text, juce::AudioBuffer<float>& buffer,
                                  double& sampleRate, std::int64_t maxDecodedBytes)
{
    if (auto form = checkTextForm(text); form.failed())
        return form;

    juce::MemoryBlock image;
    image.fromBase64Encoding(text);

    if (image.isEmpty())
        return refuse("is empty.");

    // Opening checks the container, the limits and the declared length against the image before
    // anything is allocated for the samples.
    juce::String reason;
    auto reader = SndfileAudioReader::openStream(
        std::make_unique<juce::MemoryInputStream>(image.getData(), image.getSize(), false),
        SndfileAudioReader::embeddedContainers(),
        {maxChannels, minSampleRate, maxSampleRate, maxLengthSeconds}, reason);

    if (reader == nullptr)
        return refuse(reason);

    if (const auto needed = decodedBytes(static_cast<int>(reader->numChannels), reader->lengthInSamples);
        needed > maxDecodedBytes)
        return refuse("would need " + juce::File::descriptionOfSizeInBytes(needed) +
                      " of memory, more than the " + juce::File::descriptionOfSizeInBytes(maxDecodedBytes) +
                      " left for restoring IRs.");

    const auto numChannels = static_cast<int>(reader->numChannels);
    const auto numSamples = static_cast<int>(reader->lengthInSamples);
    const auto rate = reader->sampleRate;

    juce::AudioBuffer<float> decoded(numChannels, numSamples);

    if (!reader->read(decoded.getArrayOfWritePointers(), numChannels, 0, numSamples))
        return refuse("could not be read.");

    // What the header said must still hold after the whole read.
    if (reader->sampleRate != rate || static_cast<int>(reader->numChannels) != numChannels ||
        reader->lengthInSamples != numSamples)
        return refuse("changes its format while it is decoded.");

    buffer = std::move(decoded);
    sampleRate = rate;
    return juce::Result::ok();
}
} // namespace IREncoding
