#pragma once

#include "td_presets/PresetBank.h"

#include <memory>

namespace TarnelDigital::Presets
{
// Longest file name stem (UTF-8 bytes) a preset name turns into, leaving room for the extension and
// for the temporary name the file is written under within the 255 bytes a file name may take.
inline constexpr int maxFileStemBytes = 180;

// The file name a preset name is saved under: every character but letters, digits, blanks and a
// small set of punctuation becomes "_" (control characters are dropped), the result is trimmed, dots
// at both ends are removed, it is cut to maxFileStemBytes, and ".preset" is appended. Empty when
// nothing is left of the name.
juce::String presetFileNameFor(const juce::String& presetName);

// Makes sure the folder exists as a folder, creating missing parents first.
juce::Result createPresetFolder(const juce::File& folder);

// Writes the preset into the folder under a file name made from its name, replacing the file
// atomically. Refused: a folder that does not exist, a name that cleans to nothing, and (unless
// replaceOtherPreset) a file of that name that holds another preset (a different name that cleans
// to the same file name), so that the caller can ask the user first.
juce::Result savePresetFile(PresetContainer& preset, const juce::File& folder,
                            bool replaceOtherPreset = false);

// A bank of promises for the folder's preset files, with a sub-bank per sub-folder that holds preset
// files at any depth. Never null; an empty unnamed bank for a missing folder. Symbolic links that
// lead back into folders already scanned are not followed, and the depth is bounded.
std::unique_ptr<PresetBank> getPromisesInFolder(const juce::File& folder);
inline constexpr int maxScanDepth = 16;

// The id of the bank reached from bank through sub-banks of those names, creating missing ones.
juce::String findOrCreateBankPath(PresetBank& bank, const juce::StringArray& names);

// The folder inside the user preset folder that a preset path ("/User Presets/A/B/Name" or any path
// of the bank tree) points to, for saving a preset there. Every token is cleaned as a file name; a
// path with an empty, "." or ".." token or one starting with "~", or one that would lead outside
// the user folder, gives the user folder itself.
juce::File userFolderForPresetPath(const juce::File& userFolder, const juce::String& presetPath);
} // namespace TarnelDigital::Presets
