// The IR file reader on the slot-loading road: a file dropped on a slot, opened, decoded and its
// artwork read. The first byte chooses the file's extension.

#include "FuzzSupport.h"

#include "IR/IRFileReader.h"
#include "Library/AudioFileTagger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VARO::Fuzz::initialiseProcess();

    if (size < 1)
        return 0;

    const auto& extensions = VARO::Fuzz::audioExtensions();
    const auto file = VARO::Fuzz::writeInputFile(data + 1, size - 1, extensions[data[0] % extensions.size()]);

    if (auto reader = IRFileReader::open(file))
    {
        juce::AudioBuffer<float> decoded;

        if (IRFileReader::decode(*reader, decoded))
        {
            if (decoded.getNumChannels() < 1 || decoded.getNumChannels() > IRLimits::maxChannels ||
                decoded.getNumSamples() > IRLimits::maxLengthSeconds * IRLimits::maxSampleRate)
                __builtin_trap(); // accepted audio outside the limits
        }

        const AudioFileTagger tagger(file);
        (void)tagger.getArtworkData();
    }

    return 0;
}
