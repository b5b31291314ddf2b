#pragma once

#include "Library/LibraryRecords.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Holds the folder tree that the library worker delivered last and, until the worker's tree contains
// a folder the user has just added, shows a placeholder root for it (marked scanning) after the
// delivered roots. The application state owns one; the folder tree view reads getRoots() and listens
// through onRootsChanged. Message thread only.
class LibraryViewModel
{
public:
    LibraryViewModel() = default;

    // The roots in view: the merged roots while placeholders exist, else the snapshot's roots, else
    // an empty list. Nothing is copied.
    const std::vector<DirNode>& getRoots() const;

    // Takes a delivered tree when its generation is newer than the last accepted one. Placeholders
    // whose folder it contains are retired into completedRootPaths. onRootsChanged is called unless
    // the roots and the busy flag equal those of the previous tree.
    void applySnapshot(std::shared_ptr<DirectorySnapshot> newSnapshot);

    // Shows a scanning placeholder for a folder being added, unless the folder is already pending or
    // a root of the held tree.
    void addPendingRoot(const juce::String& path);

    // The snapshot's roots followed by the placeholders; left empty while nothing is pending.
    void rebuildMergedRoots();

    // Hands over the paths of the placeholders confirmed since the last call and forgets them.
    std::vector<juce::String> takeCompletedRootPaths();

    std::function<void()> onRootsChanged;
    std::shared_ptr<DirectorySnapshot> snapshot;
    uint64_t lastGeneration = 0;
    std::vector<DirNode> pendingRoots;
    std::vector<juce::String> completedRootPaths;
    std::vector<DirNode> mergedRoots;

    static const std::vector<DirNode> emptyNodes;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LibraryViewModel)
};
