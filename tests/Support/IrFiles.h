#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// Small IR files for the tests that load, restore and switch them.
namespace VARO::Test
{
// What an IR file holds: a decay of scale * exp(-decay * i), plain (the second channel inverted at
// half level), as a decaying sine of the given step per sample (each channel a sample further on), or
// as decaying noise seeded by the scale. The format follows the file's extension (WAV, AIFF, FLAC,
// Ogg); bits 0 lets the format choose.
struct IrShape
{
    enum class Kind
    {
        decay,
        decayingSine,
        decayingNoise
    };

    int channels = 1;
    int length = 480;
    float scale = 1.0f;
    float decay = 0.01f;
    Kind kind = Kind::decay;
    float sineStep = 0.05f;
    double sampleRate = 48000.0;
    int bits = 32;
};

inline juce::AudioBuffer<float> makeIr(const IrShape& shape)
{
    juce::AudioBuffer<float> buffer(shape.channels, shape.length);
    auto random = juce::Random(static_cast<juce::int64>(shape.scale * 1000.0f));
    for (int c = 0; c < shape.channels; ++c)
        for (int i = 0; i < shape.length; ++i)
        {
            const auto envelope = shape.scale * std::exp(-shape.decay * static_cast<float>(i));
            float sample = 0.0f;
            switch (shape.kind)
            {
                case IrShape::Kind::decay:
                    sample = envelope * (c == 0 ? 1.0f : -0.5f);
                    break;
                case IrShape::Kind::decayingSine:
                    sample = envelope * std::sin(shape.sineStep * static_cast<float>(i + c));
                    break;
                case IrShape::Kind::decayingNoise:
                    sample = envelope * (random.nextFloat() - 0.5f);
                    break;
            }
            buffer.setSample(c, i, sample);
        }
    return buffer;
}

// Writes the buffer to the file in the format its extension names; false when that fails.
inline bool writeAudio(const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                       int bits)
{
    const auto ext = file.getFileExtension().toLowerCase();
    std::unique_ptr<juce::AudioFormat> format;
    if (ext == ".aiff" || ext == ".aif")
        format = std::make_unique<juce::AiffAudioFormat>();
    else if (ext == ".flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else if (ext == ".ogg")
        format = std::make_unique<juce::OggVorbisAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(buffer.getNumChannels()), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // now owned by the writer
    return writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}

// Writes an IR of the given shape and returns the file.
inline juce::File writeIr(const juce::File& file, const IrShape& shape = {})
{
    EXPECT_TRUE(writeAudio(file, makeIr(shape), shape.sampleRate, shape.bits)) << file.getFileName();
    return file;
}
// A WAV file as read back: its samples, rate and format (empty when it cannot be read).
struct WavReadBack
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
};

inline WavReadBack readWav(const juce::File& file)
{
    WavReadBack result;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return result;
    result.audio.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&result.audio, 0, result.audio.getNumSamples(), 0, true, true);
    result.sampleRate = reader->sampleRate;
    result.bitsPerSample = static_cast<int>(reader->bitsPerSample);
    result.floatingPoint = reader->usesFloatingPointData;
    return result;
}

} // namespace VARO::Test
