#pragma once

#include "Plugin/PluginProcessor.h"

namespace VARO::Test
{
// The host's view of a processor's state: the blob it saves, and handing a blob back.
inline juce::String blobOf(PluginProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block.toString();
}

inline void restore(PluginProcessor& processor, const juce::String& blob)
{
    processor.setStateInformation(blob.toRawUTF8(), static_cast<int>(blob.getNumBytesAsUTF8()));
}
} // namespace VARO::Test
