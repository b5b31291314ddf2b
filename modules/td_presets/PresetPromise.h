#pragma once

#include "td_presets/PresetContainer.h"

namespace TarnelDigital::Presets
{
// A preset file known by name and path but not read yet.
class PresetPromise : public StateHandling::StateSerializable, public TreeNode
{
public:
    // The largest preset file read: a preset holds the five slots with their IRs.
    static size_t maxFileBytes();

    explicit PresetPromise(const juce::File& file);

    juce::ValueTree getState() override;
    void setState(const juce::ValueTree& tree) override;
    juce::Identifier getType() const override { return IDs::PresetPromise; }

    // Reads the file into target ("FileDoesntExist" or "InvalidFile" on failure, target unchanged).
    // The file passes the XML guard (size cap, no declarations, bounded nesting, root "Preset").
    PresetResult load(PresetContainer& target) const;

    const juce::File& getFile() const { return file; }

private:
    juce::File file;
};
} // namespace TarnelDigital::Presets
