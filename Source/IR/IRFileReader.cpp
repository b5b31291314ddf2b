#include "IR/IRFileReader.h"

#include <filesystem>
#include <mutex>

namespace IRFileReader
{
juce::AudioFormatManager& getFormatManager()
{
    static juce::AudioFormatManager manager;
    static std::once_flag registered;
    std::call_once(registered, [] { manager.registerBasicFormats(); });
    return manager;
}

std::unique_ptr<juce::AudioFormatReader> open(const juce::File& file)
{
    std::error_code error;
    const std::filesystem::path path(file.getFullPathName().toStdString());
    if (file.getFullPathName().isEmpty() || !std::filesystem::is_regular_file(path, error))
        return nullptr;

    auto& manager = getFormatManager();
    auto* format = manager.findFormatForFileExtension(file.getFileExtension());
    if (format == nullptr)
        return nullptr;

    auto stream = file.createInputStream();
    if (stream == nullptr)
        return nullptr;

    std::unique_ptr<juce::AudioFormatReader> reader(format->createReaderFor(stream.release(), true));
    return reader;
}

double lengthInSeconds(const juce::AudioFormatReader& reader)
{
    if (!(reader.sampleRate > 0.0))
        return -1.0;
    return static_cast<double>(reader.lengthInSamples) / reader.sampleRate;
}

bool isDecodable(const juce::AudioFormatReader& reader)
{
    if (!(reader.sampleRate > 0.0) || reader.sampleRate > maxSampleRate)
        return false;
    if (reader.numChannels < 1 || reader.numChannels > static_cast<unsigned int>(maxChannels))
        return false;
    return reader.lengthInSamples >= 0 && lengthInSeconds(reader) <= maxLengthSeconds;
}

bool decode(juce::AudioFormatReader& reader, juce::AudioBuffer<float>& destination)
{
    if (!isDecodable(reader))
        return false;

    const auto numSamples = static_cast<int>(reader.lengthInSamples);
    destination.setSize(static_cast<int>(reader.numChannels), numSamples);
    destination.clear();
    return numSamples == 0 || reader.read(&destination, 0, numSamples, 0, true, true);
}
} // namespace IRFileReader
