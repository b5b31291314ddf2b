/*
 * Supplies the preset code with its product-specific inputs: the table of embedded resources, the
 * default preset and the user's folder. Each function works alone and keeps no state between
 * calls.
 */
#include "Plugin/FactoryPresets.h"

#include "Common/EmbeddedResources.h"
#include "td_presets/PresetFiles.h"
#include "td_state_handling/GlobalPreferences.h"

namespace FactoryPresets
{
std::vector<TarnelDigital::Presets::BinaryAssetPresetLoader::Resource> embeddedResources()
{
    std::vector<TarnelDigital::Presets::BinaryAssetPresetLoader::Resource> resources;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto* resourceName = BinaryData::namedResourceList[i];
        int size = 0;
        // Also writes the byte count into size, so it must run before the entry is built.
        const auto* data = BinaryData::getNamedResource(resourceName, size);
        const auto* fileName = BinaryData::getNamedResourceOriginalFilename(resourceName);
        resources.push_back(
            {resourceName, fileName == nullptr ? juce::String() : juce::String(fileName), data, size});
    }
    return resources;
}

TarnelDigital::Presets::PresetContainer
makeFactoryDefault(const TarnelDigital::Presets::PresetManager& manager)
{
    const auto resource = VARO::EmbeddedResources::get(factoryDefaultFileName);
    // The argument of value_or is evaluated either way, so createPreset runs even when the
    // embedded preset was read.
    auto preset = TarnelDigital::Presets::BinaryAssetPresetLoader::readPreset(resource.data, resource.size)
                      .value_or(manager.createPreset(factoryDefaultName));
    // Set after the choice, so name and flags are the same whichever source supplied the preset.
    preset.name = factoryDefaultName;
    preset.isDefault = true;
    preset.isReadOnly = true;
    return preset;
}

juce::File userPresetFolder()
{
    const auto folder = TarnelDigital::StateHandling::getAppSettingsFolder(appName).getChildFile(
        TarnelDigital::Presets::FileNames::presetFolderName);
    TarnelDigital::Presets::createPresetFolder(folder);
    return folder;
}
} // namespace FactoryPresets
