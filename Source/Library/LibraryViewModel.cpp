/*
 * Combines the delivered folder tree with placeholders for folders the worker has yet to report.
 * addPendingRoot adds a placeholder, and applySnapshot retires it once a root with the same path
 * arrives. Both then rebuild the merged list before notifying, so getRoots is current inside the
 * callback. Because getRoots returns a reference into these members, callers must not keep it
 * across a change.
 */
#include "Library/LibraryViewModel.h"

#include <algorithm>
#include <utility>

const std::vector<DirNode> LibraryViewModel::emptyNodes;

namespace
{
bool hasNodeWithPath(const std::vector<DirNode>& nodes, const juce::String& path)
{
    return std::any_of(nodes.begin(), nodes.end(),
                       [&path](const DirNode& node) { return node.path == path; });
}

// The last component of a folder path, ignoring trailing separators ("/a/b/" gives "b").
juce::String lastPathComponent(const juce::String& path)
{
    auto trimmed = path;
    // The length test keeps "/" itself, whose name then comes out empty.
    while (trimmed.length() > 1 && trimmed.endsWithChar('/'))
        trimmed = trimmed.dropLastCharacters(1);

    return trimmed.fromLastOccurrenceOf("/", false, false);
}
} // namespace

const std::vector<DirNode>& LibraryViewModel::getRoots() const
{
    if (!mergedRoots.empty())
        return mergedRoots;

    if (snapshot != nullptr)
        return snapshot->roots;

    return emptyNodes;
}

void LibraryViewModel::applySnapshot(std::shared_ptr<DirectorySnapshot> newSnapshot)
{
    if (newSnapshot == nullptr || newSnapshot->generation <= lastGeneration)
        return;

    const auto& newRoots = newSnapshot->roots;

    if (!pendingRoots.empty() && !newRoots.empty())
    {
        // Placeholders still waiting move to the front in their old order; with A, B and C pending
        // and B delivered, the range becomes A, C, B and firstRetired points at B.
        const auto firstRetired = std::stable_partition(
            pendingRoots.begin(), pendingRoots.end(),
            [&newRoots](const DirNode& placeholder) { return !hasNodeWithPath(newRoots, placeholder.path); });

        for (auto it = firstRetired; it != pendingRoots.end(); ++it)
            completedRootPaths.push_back(it->path);

        pendingRoots.erase(firstRetired, pendingRoots.end());
    }

    // Compared before the move below replaces the old tree.
    const auto unchanged =
        snapshot != nullptr && snapshot->roots == newRoots && snapshot->busy == newSnapshot->busy;

    lastGeneration = newSnapshot->generation;
    snapshot = std::move(newSnapshot);
    rebuildMergedRoots();

    if (!unchanged && onRootsChanged)
        onRootsChanged();
}

void LibraryViewModel::addPendingRoot(const juce::String& path)
{
    if (hasNodeWithPath(pendingRoots, path) ||
        (snapshot != nullptr && hasNodeWithPath(snapshot->roots, path)))
        return;

    DirNode placeholder;
    placeholder.name = lastPathComponent(path);
    placeholder.path = path;
    placeholder.scanning = true;
    pendingRoots.push_back(std::move(placeholder));

    rebuildMergedRoots();

    if (onRootsChanged)
        onRootsChanged();
}

void LibraryViewModel::rebuildMergedRoots()
{
    mergedRoots.clear();

    if (pendingRoots.empty())
        return;

    if (snapshot != nullptr)
        mergedRoots = snapshot->roots;

    mergedRoots.insert(mergedRoots.end(), pendingRoots.begin(), pendingRoots.end());
}

std::vector<juce::String> LibraryViewModel::takeCompletedRootPaths()
{
    // exchange leaves the member empty, so a path is not handed over again by the next call.
    return std::exchange(completedRootPaths, {});
}
