#pragma once

#include <juce_core/juce_core.h>

#include <map>

// A registry of embedded resources by file name. The generated index (BinaryData) answers by
// resource name, the mangled identifier of a file name; the image loaders and the look-and-feel ask
// for the file name they know instead ("knob_big.png"), so every index is also filed here, under a
// namespace name, by the file name each of its resources was made from.
namespace Binaries
{
// One registered resource, handed out by value. The data stays inside the index; an entry only
// points at it.
struct BinaryInfo
{
    juce::String fileName; // empty for a miss
    int size = 0;          // byte count; 0 for a miss
    const char* data = nullptr;
};

// The registry: namespace name -> file name -> entry. One per process.
struct BinaryDataConverter
{
    std::map<juce::String, std::map<juce::String, BinaryInfo>> namespaces;
};

// The lookup function of a generated index: a resource name and the count it sets.
using NamedResourceLookup = const char* (*)(const char* resourceName, int& dataSizeInBytes);

// Registers one generated index under a namespace name. Of two resources with one file name the
// later in the list wins (the earlier stays reachable through its resource name). Registering the
// same index again writes the same entries again.
class BinaryDataCreator
{
public:
    BinaryDataCreator(const char* const* resourceNames, const char* const* fileNames, int numResources,
                      NamedResourceLookup lookup, const juce::String& namespaceName);
};

// The process-wide registry, created on first use.
BinaryDataConverter& getBinaryData();

// The entry registered under that file name and namespace (both exact, case-sensitive), or the empty
// entry.
BinaryInfo getResource(const juce::String& fileName, const juce::String& namespaceName);
} // namespace Binaries
