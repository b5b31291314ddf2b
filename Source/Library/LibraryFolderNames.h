#pragma once

#include <juce_core/juce_core.h>

// The names by which the views know the folders of the library tree: "fsr-" followed by the full
// path for a top-level folder (a library root or the demo pack), "fs-" followed by the full path for
// a folder below one. The names travel through the runtime tree and saved projects, so they are
// outside input when read back.
namespace LibraryFolderNames
{
inline const juce::String rootPrefix{"fsr-"};
inline const juce::String itemPrefix{"fs-"};

// The path of a folder name: the text after "fsr-" or "fs-" (compared case-sensitively); empty for
// any other text.
juce::String extractPath(const juce::String& uniqueName);

// Whether path is folder itself or lies below it: the text begins with the folder's followed by "/".
// Exact, case-sensitive text comparison (Linux file names); an empty folder contains nothing.
bool isSameOrBelow(const juce::String& path, const juce::String& folder);

// A path moved with its root: oldRoot itself becomes newRoot, a path below oldRoot the same place
// below newRoot; anything else (also "/a/bc" for the root "/a/b") comes back unchanged.
juce::String relocate(const juce::String& path, const juce::String& oldRoot, const juce::String& newRoot);

// The same for a folder name: "fsr-" + oldRoot becomes "fsr-" + newRoot, "fs-" + a path below oldRoot
// the same place below newRoot; any other name unchanged.
juce::String relocateName(const juce::String& uniqueName, const juce::String& oldRoot,
                          const juce::String& newRoot);
} // namespace LibraryFolderNames
