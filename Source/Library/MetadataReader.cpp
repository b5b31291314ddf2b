#include "Library/MetadataReader.h"

#include "IR/ContentHash.h"
#include "Library/IRAnalysis.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tfile.h>

#include <sys/stat.h>

#include <limits>
#include <memory>

namespace
{
juce::String fromTagText(const TagLib::String& text)
{
    return juce::String::fromUTF8(text.toCString(true));
}
} // namespace

MetadataReader::MetadataReader()
{
    formatManager.registerBasicFormats();
}

bool MetadataReader::isRegularFile(const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return false;

    struct stat info
    {
    };
    return ::stat(path.toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<MetadataReader::Result> MetadataReader::readFile(const juce::File& file)
{
    if (!isRegularFile(file))
        return std::nullopt;

    std::unique_ptr<juce::AudioFormatReader> reader(formatManager.createReaderFor(file));

    if (reader == nullptr)
        return std::nullopt;

    const auto numChannels = static_cast<int>(reader->numChannels);
    const auto length = reader->lengthInSamples;
    const auto rate = reader->sampleRate;

    if (length <= 0 || numChannels <= 0 || numChannels > maxChannels)
        return std::nullopt;

    if (!(rate > 0.0 && rate <= maxSampleRate))
        return std::nullopt;

    if (!(static_cast<double>(length) / rate <= maxLengthSeconds))
        return std::nullopt;

    // With the rate capped, 15.1 s is far below a 32-bit count; kept as a guard of the cast below.
    if (length > std::numeric_limits<int>::max())
        return std::nullopt;

    const auto numSamples = static_cast<int>(length);

    juce::AudioBuffer<float> decoded(numChannels, numSamples);

    if (!reader->read(decoded.getArrayOfWritePointers(), numChannels, 0, numSamples))
        return std::nullopt;

    const auto mono = ContentHash::mixToMono(decoded);
    decoded.setSize(0, 0);

    Result result;
    result.contentHash = ContentHash::hashReaderContent(*reader);

    if (result.contentHash.isEmpty())
        return std::nullopt;

    result.sampleRate = rate;
    result.bitDepth = static_cast<int>(reader->bitsPerSample);
    result.numChannels = numChannels;
    result.lengthSamples = length;

    {
        TagLib::FileRef tags(file.getFullPathName().toRawUTF8(), false);

        if (!tags.isNull() && tags.file()->isOpen() && tags.file()->isValid() && tags.tag() != nullptr)
        {
            const auto* tag = tags.tag();
            result.creator = fromTagText(tag->artist());
            result.collection = fromTagText(tag->album());
            result.infoUrl = fromTagText(tag->comment());
        }
    }

    result.analysis = IRAnalysis::generateBaseAnalysisFromMono(mono.data(), numSamples, rate, {});
    return result;
}
