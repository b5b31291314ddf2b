#pragma once

#include "Library/LibraryRecords.h"

#include <juce_data_structures/juce_data_structures.h>

// The IR entry trees the IR list shows, one per row of a list snapshot. Every row tree has the
// properties Name, Filepath, FilepathHash, Creator, Collection, SampleRate, BitDepth, NumChannels,
// InfoUrl, Favourite, LoadedSlot, ContentHash, DuplicateVariant and Unavailable, in that order (the
// order a drag description carries them in).
namespace ListRows
{
juce::ValueTree makeRow(const IREntry& entry);
juce::Array<juce::ValueTree> makeRows(const IRListSnapshot& snapshot);
} // namespace ListRows
