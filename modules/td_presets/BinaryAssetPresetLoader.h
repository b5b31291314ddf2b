#pragma once

#include "td_presets/PresetBank.h"

#include <memory>
#include <vector>

namespace TarnelDigital::Presets
{
// Builds a bank of read-only presets from embedded preset files whose file names begin with a prefix.
class BinaryAssetPresetLoader
{
public:
    struct Resource
    {
        juce::String resourceName;
        juce::String fileName;
        const char* data = nullptr;
        int size = 0;
    };

    // The resources in index order.
    explicit BinaryAssetPresetLoader(std::vector<Resource> resources);

    // A new bank named bankName with one preset per resource whose file name begins with prefix
    // (case-sensitive), in index order. Resources that are empty, not XML or not a preset are left out.
    std::unique_ptr<PresetBank> getPresetBank(const juce::String& bankName, const juce::String& prefix) const;

    // The preset held by one embedded preset text (up to size bytes or the first zero byte), or none.
    static std::optional<PresetContainer> readPreset(const char* data, int size);

private:
    std::vector<Resource> resources;
};
} // namespace TarnelDigital::Presets
