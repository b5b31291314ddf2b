/*
 * Reads an audio file into a content digest, its format, its tags and a base analysis. readFile
 * first rejects what is not a regular file or exceeds the limits, then decodes the samples into
 * one mono mix that serves both the digest and the analysis. A failure in opening, decoding or
 * hashing yields no result at all, whereas unreadable tags only leave their texts empty.
 */
#include "Library/MetadataReader.h"

#include "IR/ContentHash.h"
#include "IR/SndfileAudioReader.h"
#include "Library/IRAnalysis.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tfile.h>

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace
{
juce::String fromTagText(const TagLib::String& text)
{
    // toCString(true) yields UTF-8 in a buffer owned by the tag string, and the JUCE string copies
    // it.
    return juce::String::fromUTF8(text.toCString(true));
}
} // namespace

MetadataReader::MetadataReader() = default;

bool MetadataReader::isRegularFile(const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return false;

    struct stat info
    {
    };
    // stat follows symbolic links, so a link to a regular file is accepted, while a folder, pipe
    // or device is not.
    return ::stat(path.toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<MetadataReader::Result> MetadataReader::readFile(const juce::File& file)
{
    if (!isRegularFile(file))
        return std::nullopt;

    juce::String reason;
    auto reader =
        SndfileAudioReader::openFile(file, {maxChannels, 1.0, maxSampleRate, maxLengthSeconds}, reason);

    if (reader == nullptr)
        return std::nullopt;

    // Kept aside to be compared with the reader's values after decoding.
    const auto numChannels = static_cast<int>(reader->numChannels);
    const auto length = reader->lengthInSamples;
    const auto rate = reader->sampleRate;

    // With the rate capped, 15.1 s is far below a 32-bit count; kept as a guard of the cast below.
    if (length <= 0 || length > std::numeric_limits<int>::max())
        return std::nullopt;

    const auto numSamples = static_cast<int>(length);

    // The mono mix, decoded a block at a time.
    std::vector<float> mono;
    mono.reserve(static_cast<size_t>(numSamples));
    {
        constexpr int framesPerBlock = 32768;
        juce::AudioBuffer<float> block(numChannels, std::min(framesPerBlock, numSamples));

        for (int position = 0; position < numSamples; position += framesPerBlock)
        {
            const auto numFrames = std::min(framesPerBlock, numSamples - position);
            // The last block may be shorter: 50000 frames are read as 32768 and then 17232.
            // Resizing matters because the whole block is mixed, and the last argument lets the
            // memory be reused.
            block.setSize(numChannels, numFrames, false, false, true);

            if (!reader->read(block.getArrayOfWritePointers(), numChannels, position, numFrames))
                return std::nullopt;

            const auto mix = ContentHash::mixToMono(block);
            mono.insert(mono.end(), mix.begin(), mix.end());
        }
    }

    Result result;
    // The digest over the mono mix just decoded, as hashReaderContent would compute it by decoding
    // the file a second time.
    result.contentHash = ContentHash::hashAudioContent(static_cast<uint32_t>(rate), reader->bitsPerSample,
                                                       length, mono.data(), mono.size());

    if (result.contentHash.isEmpty())
        return std::nullopt;

    // What the header said must still hold after every read.
    if (reader->sampleRate != rate || static_cast<int>(reader->numChannels) != numChannels ||
        reader->lengthInSamples != length || mono.size() != static_cast<size_t>(numSamples))
        return std::nullopt;

    result.sampleRate = rate;
    result.bitDepth = static_cast<int>(reader->bitsPerSample);
    result.numChannels = numChannels;
    result.lengthSamples = length;

    {
        // Passing false skips TagLib's audio properties, as the format already comes from the
        // reader.
        TagLib::FileRef tags(file.getFullPathName().toRawUTF8(), false);

        if (!tags.isNull() && tags.file()->isOpen() && tags.file()->isValid() && tags.tag() != nullptr)
        {
            // The tag belongs to tags, so its texts are copied out before this scope ends.
            const auto* tag = tags.tag();
            result.creator = fromTagText(tag->artist());
            result.collection = fromTagText(tag->album());
            result.infoUrl = fromTagText(tag->comment());
        }
    }

    result.analysis = IRAnalysis::generateBaseAnalysisFromMono(mono.data(), numSamples, rate, {});
    return result;
}
