#pragma once

#include <juce_core/juce_core.h>

namespace TarnelDigital::Presets
{
namespace FileNames
{
inline const juce::String presetFileExtension{"preset"};
inline const juce::String presetFolderName{"Presets"};
inline const juce::String factoryPresetPrefix{"Factory_"};
inline const juce::String artistPresetPrefix{"Artist_"};
inline const juce::String invalidChars{"<>:\"/\\|?*"};
inline const juce::String favouriteStringDelimiter{"|"};
} // namespace FileNames

namespace IDs
{
inline const juce::Identifier Metadata{"PresetMetadata"};
inline const juce::Identifier Preset{"Preset"};
inline const juce::Identifier PresetPromise{"PresetPromise"};
inline const juce::Identifier PresetBank{"PresetBank"};
inline const juce::Identifier Path{"Path"};
inline const juce::Identifier Default{"DefaultPreset"};

namespace GUIMessages
{
inline const juce::String FileDoesntExist{"FileDoesntExist"};
inline const juce::String InvalidFile{"InvalidFile"};
inline const juce::String CouldNotOpen{"CouldNotOpen"};
inline const juce::String InvalidId{"InvalidId"};
inline const juce::String InvalidItem{"InvalidItemId"};
inline const juce::String NotFound{"NotFound"};
} // namespace GUIMessages

namespace BankNames
{
inline const juce::String Factory{"Factory"};
inline const juce::String FactoryFilePrefix{"Factory_"};
inline const juce::String User{"User Presets"};
inline const juce::String Favourites{"Favourites"};
} // namespace BankNames
} // namespace IDs

inline const juce::String PresetNameTextBoxId{"PresetName"};
} // namespace TarnelDigital::Presets
