#pragma once

#include "TD_core/Binaries.h"

#include <BinaryData.h>

// The product's embedded resources (Resources/ in the source tree), as the generated index
// BinaryData and as the registry's namespace "BinaryData".
//
// Every source file that looks resources up by file name includes this header. The registration
// below is one inline object for the whole program: it is made during static initialisation of the
// first such file that is linked in, so the registry is filled before any lookup, and a lookup can
// never be linked without it.
namespace VARO::EmbeddedResources
{
inline constexpr const char* namespaceName = "BinaryData";

inline const Binaries::BinaryDataCreator registration{
    BinaryData::namedResourceList, BinaryData::originalFilenames, BinaryData::namedResourceListSize,
    BinaryData::getNamedResource, namespaceName};

// The resource made from the file of that name, or the empty entry.
inline Binaries::BinaryInfo get(const juce::String& fileName)
{
    return Binaries::getResource(fileName, namespaceName);
}
} // namespace VARO::EmbeddedResources
