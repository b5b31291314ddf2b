/*
 * Stands in for a preset file by name and path, and reads and checks the contents only when load
 * is called.
 */
#include "td_presets/PresetPromise.h"

#include "td_base/IRLimits.h"
#include "td_base/UntrustedXml.h"
#include "td_state_handling/StateHandlingIds.h"

namespace TarnelDigital::Presets
{
size_t PresetPromise::maxFileBytes()
{
    return static_cast<size_t>(IRLimits::maxPresetBytes);
}

PresetPromise::PresetPromise(const juce::File& fileToUse)
    : TreeNode(fileToUse.getFileNameWithoutExtension())
    , file(fileToUse)
{
}

juce::ValueTree PresetPromise::getState()
{
    juce::ValueTree tree(IDs::PresetPromise);
    tree.setProperty(StateHandling::IDs::Name, name, nullptr);
    tree.setProperty(IDs::Path, file.getFullPathName(), nullptr);
    return tree;
}

// A tree of another type is ignored. A path that is not absolute leaves the file as it was,
// although the name has already been taken over.
void PresetPromise::setState(const juce::ValueTree& tree)
{
    if (!tree.hasType(IDs::PresetPromise))
        return;
    name = tree[StateHandling::IDs::Name].toString();
    const auto path = tree[IDs::Path].toString();
    if (juce::File::isAbsolutePath(path))
        file = juce::File(path);
}

PresetResult PresetPromise::load(PresetContainer& target) const
{
    if (file.getFullPathName().isEmpty() || !file.exists() || file.isDirectory())
        return PresetResult::fail(IDs::GUIMessages::FileDoesntExist);

    // The size limit and the expected root are handed to the parser, so a refused file ends here
    // as a null document.
    const auto parsed = UntrustedXml::parseFile(file, IDs::Preset.toString(), maxFileBytes());
    if (parsed.document == nullptr)
        return PresetResult::fail(IDs::GUIMessages::InvalidFile);
    UntrustedXml::removeUnreadableValues(*parsed.document);
    const auto tree = juce::ValueTree::fromXml(*parsed.document);
    if (!tree.hasType(IDs::Preset))
        return PresetResult::fail(IDs::GUIMessages::InvalidFile);

    // Filled separately, so nothing of the target's earlier contents mixes in; the result is the
    // status the container itself reports.
    PresetContainer loaded;
    loaded.setState(tree);
    target = loaded;
    return target.status;
}
} // namespace TarnelDigital::Presets
