#pragma once

#include "IR/IRCache.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <memory>

// The audio of a slot saved outside the running process (host projects, snapshots, presets): either
// embedded in the slot's INFO as "Data" or named by its "Filepath". Both are read with the checks
// that hold for any outside audio, and a refused IR leaves its slot empty and marked unavailable.
namespace SavedSlotAudio
{
inline const juce::Identifier UnavailableId{"Unavailable"};

struct Taken
{
    std::shared_ptr<const IRCache::CachedIR> ir; // null when nothing was embedded or it was refused
    juce::String refusal;                        // "<name>: <reason>" when refused
    std::int64_t bytes = 0;                      // memory the decoded samples take
};

// Takes "Data" (and "SpectrumData") out of a saved INFO tree and decodes the audio within maxBytes
// (checked from the header, before allocation) and the IR limits. The audio goes into the cache (when
// there is one) under the digest of the slot's own path, whatever digest the document claims, or,
// without a path, under the digest of the decoded audio; INFO's "FilepathHash" is set to that key.
Taken takeEmbedded(juce::ValueTree info, IRCache* cache,
                   std::int64_t maxBytes = IRLimits::maxDecodedBytesPerIR);

// Reads the file a saved INFO names, as a dropped file is read: a regular file of a known format
// whose channels, rate and length are within the limits. The audio goes into the cache under the
// digest of the path. Refusals name the file.
Taken readNamedFile(const juce::ValueTree& info, IRCache* cache);

// Leaves a saved or live INFO empty and marked unavailable (name and digests cleared).
void markUnavailable(juce::ValueTree info);
} // namespace SavedSlotAudio
