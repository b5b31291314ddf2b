/*
 * Registers embedded resources by namespace and file name in one process-wide registry as each
 * creator is constructed, and getResource later reads them back from it.
 */
#include "TD_core/Binaries.h"

namespace Binaries
{
BinaryDataCreator::BinaryDataCreator(const char* const* resourceNames, const char* const* fileNames,
                                     int numResources, NamedResourceLookup lookup,
                                     const juce::String& namespaceName)
{
    auto& files = getBinaryData().namespaces[namespaceName];
    for (int i = 0; i < numResources; ++i)
    {
        // A file name repeated within a namespace reuses its entry, so the later registration
        // wins.
        auto& entry = files[juce::String::fromUTF8(fileNames[i])];
        entry.fileName = juce::String::fromUTF8(fileNames[i]);
        int size = 0;
        entry.data = lookup(resourceNames[i], size);
        entry.size = size;
    }
}

BinaryDataConverter& getBinaryData()
{
    // Built on first call, so a creator running during another translation unit's static
    // initialisation still finds it ready.
    static BinaryDataConverter registry;
    return registry;
}

BinaryInfo getResource(const juce::String& fileName, const juce::String& namespaceName)
{
    // Uses find, not operator[], so a miss adds no empty entry.
    const auto& namespaces = getBinaryData().namespaces;
    const auto files = namespaces.find(namespaceName);
    if (files == namespaces.end())
        return {};
    const auto entry = files->second.find(fileName);
    if (entry == files->second.end())
        return {};
    return entry->second;
}
} // namespace Binaries
