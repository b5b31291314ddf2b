#pragma once

#include "Common/InstanceBoundary.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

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

// What a save writes, captured from the live state (message thread): copies of the trees in the
// blob's shape without any audio, and the IRs the slots hold (each slot's own reference first, the
// shared cache only as a fallback).
std::shared_ptr<const InstanceBoundary::SavedState> capture(PluginProcessor& processor);

// The current value of a parameter by its ID, if there is such a parameter. Called on the saving
// thread; parameter values are atomics.
using ParameterValues = std::function<std::optional<float>(const juce::String& parameterId)>;

// The blob's text from a captured state: the trees, each slot's IR embedded as "Data", and every
// parameter's value as it is now. Any thread; reads no live tree.
juce::String save(const InstanceBoundary::SavedState& state, const ParameterValues& currentValues);

// The blob's text, captured from the live state now (message thread).
juce::String save(PluginProcessor& processor);

// Parses the blob; null when it is not a "PluginState" document.
std::unique_ptr<juce::XmlElement> parse(const void* data, int sizeInBytes);

// Applies a parsed blob to the live state (message thread). Embedded IR audio is checked before it
// is decoded; a refused IR leaves its slot empty and marked unavailable, and its reason is returned
// (one line per refused slot; empty when every IR was restored).
juce::StringArray restore(PluginProcessor& processor, const juce::XmlElement& document);

// The "id" and "value" of every parameter of a restored parameter tree, in document order.
std::vector<std::pair<juce::String, float>> collectParameterValues(const juce::ValueTree& parameters);
} // namespace HostState
