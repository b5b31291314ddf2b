/*
 * Gives tree nodes their ids and paths, and keeps a loaded preset both as a ValueTree and as plain
 * fields. setState fills the fields from the tree. getState writes them back before handing out a
 * copy, so a changed field reaches the tree only then.
 */
#include "td_presets/PresetContainer.h"

#include "td_state_handling/StateHandlingIds.h"

namespace TarnelDigital::Presets
{
namespace
{
const juce::Identifier nameId{StateHandling::IDs::Name};
const juce::Identifier typeId{StateHandling::IDs::Type};
const juce::Identifier versionId{StateHandling::IDs::PluginVersion};
} // namespace

TreeNode::TreeNode(juce::String nameToUse)
    : name(std::move(nameToUse))
    , id(juce::Uuid().toString())
{
}

PresetContainer::PresetContainer() = default;

PresetContainer::PresetContainer(StateHandling::StateSerializable& source)
{
    setState(source.getState());
}

juce::ValueTree PresetContainer::getState()
{
    if (!state.isValid())
        state = juce::ValueTree(IDs::Preset);
    state.setProperty(nameId, name, nullptr);
    state.setProperty(typeId, type, nullptr);
    state.setProperty(versionId, pluginVersion, nullptr);
    return state.createCopy();
}

void PresetContainer::setState(const juce::ValueTree& tree)
{
    if (!tree.isValid())
    {
        status = PresetResult::fail(IDs::GUIMessages::InvalidFile);
        return;
    }
    state = tree.createCopy();
    // The stored tree keeps the name as read until getState overwrites it with this stripped one.
    name = tree[nameId].toString().removeCharacters(FileNames::invalidChars);
    type = tree[typeId].toString();
    pluginVersion = tree[versionId].toString();
}

// Names go in at the front because the walk runs upwards: Bass in Factory under a nameless root
// gives /Factory/Bass.
juce::String getFullNamePath(const TreeNode& node)
{
    juce::StringArray names;
    for (const auto* current = &node; current != nullptr; current = current->parent)
        names.insert(0, current->name);
    return names.joinIntoString("/");
}

} // namespace TarnelDigital::Presets
