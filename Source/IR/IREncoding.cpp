#include "IR/IREncoding.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace IREncoding
{
namespace
{
// The largest image a valid IR can need: two channels of 15.1 s at 768 kHz in 64-bit samples,
// plus room for headers and metadata chunks.
constexpr juce::int64 maxImageBytes = static_cast<juce::int64>(maxChannels) *
                                          static_cast<juce::int64>(maxLengthSeconds * maxSampleRate + 1.0) *
                                          8 +
                                      (1 << 20);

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
    const auto dot = text.indexOfChar('.');

    if (dot <= 0 || dot > 12 || !text.substring(0, dot).containsOnly("0123456789"))
        return refuse("is not in the expected text form.");

    const auto numBytes = text.substring(0, dot).getLargeIntValue();

    if (numBytes == 0)
        return refuse("is empty.");

    if (numBytes > maxImageBytes)
        return refuse("is too large to be an IR.");

    juce::int64 numCharacters = 0;

    for (auto p = text.getCharPointer() + (dot + 1); !p.isEmpty(); ++p)
        if (isBase64Character(*p))
            ++numCharacters;

    if (numCharacters != (numBytes * 8 + 5) / 6)
        return refuse("is incomplete or damaged.");

    return juce::Result::ok();
}

// The formats that recognise their content by a header signature, in the framework's usual order.
// The MP3 reader is left out on purpose: it takes almost any bytes for MP3 frames.
struct SignatureFormats
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
#if JUCE_USE_FLAC
    juce::FlacAudioFormat flac;
#endif
#if JUCE_USE_OGGVORBIS
    juce::OggVorbisAudioFormat ogg;
#endif

    std::unique_ptr<juce::AudioFormatReader> createReaderFor(std::unique_ptr<juce::InputStream> stream,
                                                             bool& isUncompressed)
    {
        juce::AudioFormat* const formats[] = {
            &wav,
            &aiff,
#if JUCE_USE_FLAC
            &flac,
#endif
#if JUCE_USE_OGGVORBIS
            &ogg,
#endif
        };

        const auto start = stream->getPosition();

        for (auto* format : formats)
        {
            if (auto* reader = format->createReaderFor(stream.get(), false))
            {
                stream.release(); // now owned by the reader
                isUncompressed = (format == &wav || format == &aiff);
                return std::unique_ptr<juce::AudioFormatReader>(reader);
            }

            stream->setPosition(start);
        }

        return {};
    }
};

SignatureFormats& getFormats()
{
    static SignatureFormats formats;
    return formats;
}

juce::String describeRate(double rate)
{
    if (std::isfinite(rate) && std::abs(rate) < 1.0e15)
        return juce::String(static_cast<juce::int64>(rate));

    return juce::String(rate);
}

juce::Result checkReader(const juce::AudioFormatReader& reader, bool isUncompressed, size_t imageBytes)
{
    const auto numChannels = static_cast<int>(reader.numChannels);
    const auto rate = reader.sampleRate;
    const auto length = reader.lengthInSamples;

    if (numChannels <= 0)
        return refuse("has no channels.");

    if (numChannels > maxChannels)
        return refuse("has " + juce::String(numChannels) + " channels; at most " + juce::String(maxChannels) +
                      " are supported.");

    if (!(rate >= minSampleRate && rate <= maxSampleRate))
        return refuse("has a sample rate of " + describeRate(rate) +
                      " Hz; rates from 8 kHz to 768 kHz are supported.");

    if (length <= 0)
        return refuse("holds no samples.");

    const auto seconds = static_cast<double>(length) / rate;

    if (seconds > maxLengthSeconds)
        return refuse("is " + juce::String(seconds, 1) + " s long; at most 15.1 s are supported.");

    // An uncompressed image must hold every sample its header announces; the readers would fill a
    // shortfall with silence.
    if (isUncompressed)
    {
        const auto bytesPerSample = static_cast<juce::int64>((reader.bitsPerSample + 7) / 8);

        if (bytesPerSample <= 0 ||
            length * numChannels * bytesPerSample > static_cast<juce::int64>(imageBytes))
            return refuse("is truncated.");
    }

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

juce::Result decodeBase64ToBuffer(const juce::String& text, juce::AudioBuffer<float>& buffer,
                                  double& sampleRate)
{
    if (auto form = checkTextForm(text); form.failed())
        return form;

    juce::MemoryBlock image;
    image.fromBase64Encoding(text);

    if (image.isEmpty())
        return refuse("is empty.");

    bool isUncompressed = false;
    auto reader =
        getFormats().createReaderFor(std::make_unique<juce::MemoryInputStream>(image, false), isUncompressed);

    if (reader == nullptr)
        return refuse("is not a WAV, AIFF, FLAC or Ogg Vorbis file.");

    if (auto header = checkReader(*reader, isUncompressed, image.getSize()); header.failed())
        return header;

    const auto numChannels = static_cast<int>(reader->numChannels);
    const auto numSamples = static_cast<int>(reader->lengthInSamples);

    juce::AudioBuffer<float> decoded(numChannels, numSamples);

    if (!reader->read(decoded.getArrayOfWritePointers(), numChannels, 0, numSamples))
        return refuse("could not be read.");

    buffer = std::move(decoded);
    sampleRate = reader->sampleRate;
    return juce::Result::ok();
}
} // namespace IREncoding
