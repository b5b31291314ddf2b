/*
 * Saves, compares and puts back the plug-in's parameter values as a value tree, leaving out those
 * the filter rejects. save() takes a copy of the live parameter state, strips it and keeps the
 * rest in storedState, which restore() writes back and matches() compares with a given tree.
 * getState() and setState() copy deeply, so storedState shares no node with a caller's tree. Until
 * save() or setState() has supplied a valid tree, restore() does nothing.
 */
#include "td_state_handling/ScopedParameterMemento.h"

#include "td_base/FloatCompare.h"
#include "td_state_handling/StateHandlingIds.h"

namespace TarnelDigital::StateHandling
{
namespace
{
const juce::Identifier paramIdId{IDs::APVTSParam};
const juce::Identifier paramValueId{IDs::APVTSValue};
const juce::Identifier metadataType{IDs::ParameterMetadata};

bool floatsMatch(float a, float b)
{
    return VARO::approximatelyEqual(a, b);
}

// The parameter entry with that id (never a metadata entry, which carries an "id" too).
juce::ValueTree findParameterChild(const juce::ValueTree& tree, const juce::String& id)
{
    // Looks at direct children only and returns the first match. The result refers to the same
    // node as the tree, so restore() can change the live state through it.
    for (const auto& child : tree)
        if (!child.hasType(metadataType) && child[paramIdId].toString() == id)
            return child;
    return {};
}
} // namespace

ScopedParameterMemento::ScopedParameterMemento(juce::AudioProcessorValueTreeState& parametersToUse,
                                               juce::ValueTree metadataToUse,
                                               const juce::Identifier& flagToUse, FilterMode modeToUse)
    : StateFilterable(flagToUse, modeToUse)
    , parameters(parametersToUse)
    , metadata(std::move(metadataToUse))
{
}

juce::ValueTree ScopedParameterMemento::getState()
{
    return storedState.createCopy();
}

void ScopedParameterMemento::setState(const juce::ValueTree& tree)
{
    storedState = tree.createCopy();
}

juce::Identifier ScopedParameterMemento::getType() const
{
    return parameters.state.isValid() ? parameters.state.getType() : juce::Identifier();
}

void ScopedParameterMemento::save()
{
    auto copy = parameters.copyState();

    // The descriptions are not parameters.
    for (int i = copy.getNumChildren(); --i >= 0;)
        if (copy.getChild(i).hasType(metadataType))
            copy.removeChild(i, nullptr);

    for (const auto& field : metadata)
    {
        // When the metadata tree is the parameter state itself, this loop also meets the parameter
        // entries, so the type is checked first. With OptOut, a description whose flag is false
        // passes on to the removal below; one without the flag is skipped and its parameter stays.
        if (!field.hasType(metadataType) || !shouldFilterField(field))
            continue;
        const auto left = findParameterChild(copy, field[paramIdId].toString());
        if (left.isValid())
            copy.removeChild(left, nullptr);
    }
    storedState = copy;
}

void ScopedParameterMemento::restore()
{
    if (!storedState.isValid())
        return;

    // Pending parameter values reach the live tree first, so that the tree and the parameters agree
    // before the stored values are written into it.
    parameters.copyState();
    // Another reference to the live tree, not a copy: the setProperty() call below changes the
    // real state.
    auto live = parameters.state;
    for (const auto& stored : storedState)
    {
        const auto id = stored[paramIdId].toString();
        if (id.isEmpty() || !stored.hasProperty(paramValueId))
            continue;
        auto child = findParameterChild(live, id);
        if (!child.isValid())
            continue;
        child.setProperty(paramValueId, stored[paramValueId], nullptr);

        // The parameter follows its tree entry; one whose value was already equal in the tree but
        // not in the parameter is set directly.
        if (auto* parameter = parameters.getParameter(id))
        {
            // The stored value is in the parameter's own units while getValue() is normalised. In
            // a linear range from 0 to 10, a stored 5 becomes the target 0.5.
            const auto target =
                parameter->convertTo0to1(static_cast<float>(static_cast<double>(stored[paramValueId])));
            if (!floatsMatch(parameter->getValue(), target))
                parameter->setValueNotifyingHost(target);
        }
    }
}

bool ScopedParameterMemento::matches(const juce::ValueTree& tree)
{
    if (tree.getType() != getType())
        return false;

    // Only the stored entries are looked up. A parameter that the other tree holds in addition
    // does not prevent a match.
    for (const auto& stored : storedState)
    {
        const auto id = stored[paramIdId].toString();
        if (id.isEmpty())
            continue;
        const auto other = findParameterChild(tree, id);
        if (!other.isValid())
            return false;

        const auto a = static_cast<float>(static_cast<double>(stored[paramValueId]));
        const auto b = static_cast<float>(static_cast<double>(other[paramValueId]));
        if (floatsMatch(a, b))
            continue;

        auto* parameter = parameters.getParameter(id);
        if (parameter == nullptr)
            return false;
        // Unequal values get a second chance: the tree's value goes through the parameter's range
        // and back, twice, so that a difference which comes only from that conversion still counts
        // as a match.
        const auto& range = parameter->getNormalisableRange();
        auto mapped = range.convertFrom0to1(range.convertTo0to1(b));
        mapped = range.convertFrom0to1(range.convertTo0to1(mapped));
        if (!floatsMatch(a, mapped))
            return false;
    }
    return true;
}
} // namespace TarnelDigital::StateHandling
