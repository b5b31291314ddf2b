/*
 * Looks for a parameter at any depth of a saved tree and, when it is nowhere, appends a PARAM
 * child with its value to the PARAMETERS node.
 */
#include "State/ParamPresence.h"

namespace ParamPresence
{
bool containsParam(const juce::ValueTree& tree, const juce::String& parameterId)
{
    if (tree[juce::Identifier("id")].toString() == parameterId)
        return true;
    for (const auto& child : tree)
        if (containsParam(child, parameterId))
            return true;
    return false;
}

void injectMissingParam(juce::ValueTree tree, const juce::String& parameterId, float value)
{
    if (containsParam(tree, parameterId))
        return;

    // The node may be the given tree or its direct child; one any deeper is not found and nothing
    // is added.
    auto target = tree.hasType(parametersTreeId) ? tree : tree.getChildWithName(parametersTreeId);
    if (!target.isValid())
        return;

    juce::ValueTree param("PARAM");
    param.setProperty("id", parameterId, nullptr);
    param.setProperty("value", static_cast<double>(value), nullptr);
    target.appendChild(param, nullptr);
}
} // namespace ParamPresence
