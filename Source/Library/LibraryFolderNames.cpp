/*
 * Converts prefixed folder names to plain paths, and moves either when a root folder moves, by
 * text comparison alone without touching the disk.
 */
#include "Library/LibraryFolderNames.h"

namespace LibraryFolderNames
{
juce::String extractPath(const juce::String& uniqueName)
{
    if (uniqueName.startsWith(rootPrefix))
        return uniqueName.substring(rootPrefix.length());
    if (uniqueName.startsWith(itemPrefix))
        return uniqueName.substring(itemPrefix.length());
    return {};
}

bool isSameOrBelow(const juce::String& path, const juce::String& folder)
{
    if (folder.isEmpty())
        return false;
    // The separator check keeps "/a/bc" out of "/a/b". A folder written "/a/" does not contain
    // "/a/b", because the character tested is then 'b'.
    return path == folder || (path.startsWith(folder) && path[folder.length()] == '/');
}

juce::String relocate(const juce::String& path, const juce::String& oldRoot, const juce::String& newRoot)
{
    if (oldRoot.isEmpty() || !isSameOrBelow(path, oldRoot))
        return path;
    // Moving "/a/b" to "/x" turns "/a/b/c" into "/x" plus "/c".
    return newRoot + path.substring(oldRoot.length());
}

juce::String relocateName(const juce::String& uniqueName, const juce::String& oldRoot,
                          const juce::String& newRoot)
{
    if (uniqueName == rootPrefix + oldRoot)
        return rootPrefix + newRoot;
    if (uniqueName.startsWith(itemPrefix + oldRoot + "/"))
        return itemPrefix + newRoot + uniqueName.substring(itemPrefix.length() + oldRoot.length());
    return uniqueName;
}
} // namespace LibraryFolderNames
