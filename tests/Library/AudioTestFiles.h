#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <vector>

// Small audio files for the library's reader tests.
namespace VARO::Test
{
// Writes the buffer with the given format; false when the format refuses the settings.
inline bool writeAudioFile(const juce::File& file, juce::AudioFormat& format,
                           const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(buffer.getNumChannels()), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release(); // now owned by the writer
    return writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}

// A buffer whose samples are multiples of 1/32768, so that 16-bit and deeper files carry them
// exactly; every channel differs.
inline juce::AudioBuffer<float> makeExactBuffer(int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(ch, i,
                             static_cast<float>((i * (7 + 3 * ch) + 1000 * ch) % 20001 - 10000) / 32768.0f);
    return buffer;
}

// An MP3 file of silent MPEG-1 layer III frames (128 kbit/s, 44.1 kHz) without tags.
inline bool writeSilentMp3(const juce::File& file, int numFrames = 40)
{
    juce::MemoryBlock bytes;
    for (int frame = 0; frame < numFrames; ++frame)
    {
        const unsigned char header[] = {0xff, 0xfb, 0x90, 0x64};
        bytes.append(header, sizeof(header));
        juce::MemoryBlock silence(413, true);
        bytes.append(silence.getData(), silence.getSize());
    }
    return file.replaceWithData(bytes.getData(), bytes.getSize());
}

// A picture frame holding the given bytes; the tag that receives it takes ownership.
inline TagLib::ID3v2::AttachedPictureFrame* makePictureFrame(const juce::MemoryBlock& bytes,
                                                             TagLib::ID3v2::AttachedPictureFrame::Type type)
{
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setMimeType("image/png");
    frame->setType(type);
    frame->setPicture(TagLib::ByteVector(static_cast<const char*>(bytes.getData()),
                                         static_cast<unsigned int>(bytes.getSize())));
    return frame;
}

inline TagLib::String tagText(const char* utf8)
{
    return TagLib::String(utf8, TagLib::String::UTF8);
}

// A named pipe: opening it for reading would block until a writer appears.
inline bool makeFifo(const juce::File& file)
{
    return ::mkfifo(file.getFullPathName().toRawUTF8(), 0600) == 0;
}

// One file case of a reader test: a name and how to make the file when the case runs.
struct FileCase
{
    const char* name;
    std::function<juce::File()> makeFile;
};

// Paths that no reader may open as audio: nothing there, a folder or a pipe under an audio name,
// and text under an audio extension. Made inside the given folder.
inline std::vector<FileCase> unreadableFileCases(const juce::File& folder)
{
    return {
        {"empty path",
         []
         {
             return juce::File();
         }},
        {"missing file",
         [folder]
         {
             return folder.getChildFile("missing.wav");
         }},
        {"folder named like audio",
         [folder]
         {
             const auto dir = folder.getChildFile("folder.wav");
             dir.createDirectory();
             return dir;
         }},
        {"named pipe",
         [folder]
         {
             const auto fifo = folder.getChildFile("pipe.wav");
             EXPECT_TRUE(makeFifo(fifo));
             return fifo;
         }},
        {"text under an audio extension",
         [folder]
         {
             const auto text = folder.getChildFile("notes.wav");
             text.replaceWithText("not audio at all");
             return text;
         }},
    };
}
} // namespace VARO::Test
