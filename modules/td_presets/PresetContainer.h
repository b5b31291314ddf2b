#pragma once

#include "td_presets/PresetIds.h"
#include "td_state_handling/StateSerializable.h"

#include <functional>
#include <optional>

namespace TarnelDigital::Presets
{
// Every node of the preset tree: a name, an id made once (copies keep it) and the bank holding it.
class TreeNode
{
public:
    explicit TreeNode(juce::String nameToUse = {});
    virtual ~TreeNode() = default;
    TreeNode(const TreeNode&) = default;
    TreeNode& operator=(const TreeNode&) = default;

    juce::String name;
    juce::String id;
    TreeNode* parent = nullptr; // the bank that holds the node, once one has adopted it
};

// The outcome of a preset operation: ok, or failed with an error id of IDs::GUIMessages; plus the
// payload of a success.
struct PresetResult
{
    juce::Result result = juce::Result::ok();
    juce::String value;

    bool wasOk() const { return result.wasOk(); }
    static PresetResult fail(const juce::String& errorId) { return {juce::Result::fail(errorId), {}}; }
};

// A loaded preset: its tree (what the preset memento writes, under "Preset" with Name, Type and
// PluginVersion), its place in the bank tree and its flags. Copies share the tree.
class PresetContainer : public StateHandling::StateSerializable, public TreeNode
{
public:
    PresetContainer();
    // Takes the source's tree (the preset memento: the live state).
    explicit PresetContainer(StateHandling::StateSerializable& source);

    juce::ValueTree getState() override;
    // An invalid tree sets the status "InvalidFile" and changes nothing else.
    void setState(const juce::ValueTree& tree) override;
    juce::Identifier getType() const override { return IDs::Preset; }

    juce::String type;
    juce::String pluginVersion;
    juce::String path;
    bool isDefault = false;
    bool isReadOnly = false;
    bool isDetached = false;
    bool isFavourite = false;
    juce::ValueTree state;
    PresetResult status;
};

// The node's names from the outermost bank down, joined by "/" (the root's name is empty, so paths
// begin with "/").
juce::String getFullNamePath(const TreeNode& node);
} // namespace TarnelDigital::Presets
