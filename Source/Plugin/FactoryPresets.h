#pragma once

#include "td_presets/BinaryAssetPresetLoader.h"
#include "td_presets/PresetManager.h"

// The product's side of the preset tree: the presets built into the plug-in and the user's folder.
namespace FactoryPresets
{
inline const juce::String appName{"VARO Studio"};
inline const juce::String factoryDefaultName{"Factory Default"};
inline const juce::String factoryDefaultFileName{"Factory Default.preset"};
inline const juce::String factoryPrefix{"factory_"};

// Every embedded resource, in the index order.
std::vector<TarnelDigital::Presets::BinaryAssetPresetLoader::Resource> embeddedResources();

// The read-only default preset: the embedded "Factory Default.preset", or, when that cannot be
// read, the state the manager's memento captures now.
TarnelDigital::Presets::PresetContainer
makeFactoryDefault(const TarnelDigital::Presets::PresetManager& manager);

// The folder the user's presets are saved to and read from (created when missing).
juce::File userPresetFolder();
} // namespace FactoryPresets
