// The library's metadata reader: audio properties, digest, tags and spectrum of a file found in a
// library folder. The first byte chooses the file's extension.

#include "FuzzSupport.h"

#include "Library/MetadataReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VARO::Fuzz::initialiseProcess();

    if (size < 1)
        return 0;

    static MetadataReader reader;
    const auto& extensions = VARO::Fuzz::audioExtensions();
    const auto file = VARO::Fuzz::writeInputFile(data + 1, size - 1, extensions[data[0] % extensions.size()]);

    if (const auto record = reader.readFile(file))
    {
        if (record->numChannels < 1 || record->numChannels > MetadataReader::maxChannels ||
            record->lengthSamples <= 0 || record->contentHash.isEmpty())
            __builtin_trap(); // a record that should have been refused
    }

    return 0;
}
