#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Repair of saved parameter trees that predate a parameter.
namespace ParamPresence
{
// The type of the parameter state's tree (ApplicationState::ParametersId is this one).
inline const juce::Identifier parametersTreeId{"PARAMETERS"};

bool containsParam(const juce::ValueTree& tree, const juce::String& parameterId);
void injectMissingParam(juce::ValueTree tree, const juce::String& parameterId, float value);
} // namespace ParamPresence
