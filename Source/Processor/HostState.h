#pragma once

#include "Common/UntrustedXml.h"
#include "IR/IRLimits.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <utility>
#include <vector>

class PluginProcessor;

// Repair of saved parameter trees that predate a parameter.
namespace ParamPresence
{
bool containsParam(const juce::ValueTree& tree, const juce::String& parameterId);
void injectMissingParam(juce::ValueTree tree, const juce::String& parameterId, float value);
} // namespace ParamPresence

// The state blob the host saves with its project: one line of XML, root "PluginState", carrying the
// parameters, the slots with their IR audio embedded, the audition slot, the routing, calibration and
// browsing state and the editor size.
namespace HostState
{
inline const juce::String rootTag{"PluginState"};

// The blob's text, built from the live state, which it does not change.
juce::String save(PluginProcessor& processor);

// A blob read from the host, checked and cleaned.
struct Parsed
{
    std::unique_ptr<juce::XmlElement> document; // null when the blob was refused
    juce::String error;                         // why it was refused
    int numbersRefused = 0;                     // attributes dropped as numbers no reader can hold
};

// Parses the blob through the XML guard (size cap IRLimits::maxBlobBytes, valid UTF-8, no
// declarations, bounded nesting, root "PluginState"). Attributes written as numbers that overflow,
// are not finite or do not fit a 64-bit integer are removed, so no conversion further on sees them;
// a parameter value that does not fit a float removes its parameter entry (it keeps its value).
Parsed parse(const void* data, size_t sizeInBytes);

// What a restore did, for its callers and for tests.
struct RestoreReport
{
    juce::StringArray refusals;    // one line per refused IR
    int irsDecoded = 0;            // embedded IRs decoded
    std::int64_t bytesDecoded = 0; // memory allocated for their samples
    int elementsIgnored = 0;       // slot trees passed over (no valid or a repeated Index)
};

// Applies a parsed blob to the live state (message thread). Only the first slot tree for each Index
// 0-4 and the audition slot are restored, and their embedded audio is decoded only while the total
// stays within budgetBytes (checked from each header, before allocation). A refused IR leaves its
// slot empty and marked unavailable, with its reason in the report.
RestoreReport restore(PluginProcessor& processor, const juce::XmlElement& document,
                      std::int64_t budgetBytes = IRLimits::restoreBudgetBytes);

// The "id" and "value" of every parameter of a restored parameter tree, in document order.
std::vector<std::pair<juce::String, float>> collectParameterValues(const juce::ValueTree& parameters);
} // namespace HostState
