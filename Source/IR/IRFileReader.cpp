/*
 * Opens IR files and decodes them whole into float buffers. A path must first prove to be a
 * regular file; only then does SndfileAudioReader open it under the IRLimits values. Decoding
 * checks the reader's header against the limits again, so it also holds for readers obtained
 * elsewhere.
 */
#include "IR/IRFileReader.h"

#include <sys/stat.h>

namespace IRFileReader
{
namespace
{
bool isRegularFile(const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info
    {
    };
    // stat follows symbolic links, so a link to a regular file passes, while folders, pipes and
    // devices fail before anything opens them.
    return path.isNotEmpty() && ::stat(path.toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
}
} // namespace

SndfileAudioReader::Limits limits()
{
    return {IRLimits::maxChannels, IRLimits::minSampleRate, IRLimits::maxSampleRate,
            IRLimits::maxLengthSeconds};
}

Opened openChecked(const juce::File& file)
{
    Opened opened;

    if (!isRegularFile(file))
    {
        // The refusal keeps its default, unreadable, and the header rate stays 0.
        opened.reason = "is not a regular file.";
        return opened;
    }

    opened.reader =
        SndfileAudioReader::openFile(file, limits(), opened.reason, &opened.refusal, &opened.headerRate);
    return opened;
}

std::unique_ptr<juce::AudioFormatReader> open(const juce::File& file)
{
    return openChecked(file).reader;
}

double lengthInSeconds(const juce::AudioFormatReader& reader)
{
    if (!(reader.sampleRate > 0.0))
        return -1.0;
    return static_cast<double>(reader.lengthInSamples) / reader.sampleRate;
}

bool isDecodable(const juce::AudioFormatReader& reader)
{
    // Compared while still unsigned, since a huge count could turn negative in the cast to int
    // below.
    if (reader.numChannels > static_cast<unsigned int>(IRLimits::maxChannels))
        return false;
    return IRLimits::isWithinLimits(static_cast<int>(reader.numChannels), reader.sampleRate,
                                    reader.lengthInSamples);
}

bool decode(juce::AudioFormatReader& reader, juce::AudioBuffer<float>& destination)
{
    if (!isDecodable(reader))
        return false;

    const auto numSamples = static_cast<int>(reader.lengthInSamples);
    const auto rate = reader.sampleRate;
    const auto channels = reader.numChannels;

    // Decoded into a local buffer, so the destination keeps its old content if the read or the
    // check after it fails.
    juce::AudioBuffer<float> decoded(static_cast<int>(channels), numSamples);
    decoded.clear();

    if (numSamples > 0 && !reader.read(&decoded, 0, numSamples, 0, true, true))
        return false;

    // What the header said must still hold after the whole read.
    if (reader.sampleRate != rate || reader.numChannels != channels ||
        reader.lengthInSamples != static_cast<juce::int64>(numSamples))
        return false;

    destination = std::move(decoded);
    return true;
}
} // namespace IRFileReader
