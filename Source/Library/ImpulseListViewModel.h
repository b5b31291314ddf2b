#pragma once

#include "Library/LibraryRecords.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Holds the IR-list snapshot that the IR list shows and marks its rows with the numerals of the
// slots that hold them ("I" to "V", joined by ","; "-1" for none). The application state owns one
// for its whole life and drives it; the IR list's search panel listens through onSnapshotChanged.
// Message thread only.
class ImpulseListViewModel
{
public:
    // What the marks are made from: one of the five slots that holds an IR.
    struct SlotMark
    {
        int slot = 0; // 0 to 4
        juce::String contentHash;
        juce::String pathHash;
        juce::String name;
    };

    // Reports the slots that hold an IR, as they are now.
    using SlotMarks = std::function<std::vector<SlotMark>()>;

    explicit ImpulseListViewModel(SlotMarks slotMarks);

    // Rewrites the loadedSlot mark of every row of the snapshot from the slots as they are now. A row
    // is matched by its (content digest, file name) pair first and by its path digest second.
    void enrichSnapshotWithLoadedSlots(IRListSnapshot& snapshotToMark) const;

    // Takes a delivered snapshot when it is newer than the last accepted one: marks it, holds it,
    // records its generation and calls onSnapshotChanged. Empty or stale snapshots change nothing;
    // returns whether the snapshot was accepted.
    bool applySnapshot(std::shared_ptr<IRListSnapshot> newSnapshot);

    // Re-marks the held snapshot after the IRs of the five slots changed and calls onSnapshotChanged;
    // does nothing before the first snapshot.
    void refreshLoadedSlots();

    std::function<void()> onSnapshotChanged;
    std::function<void(DuplicateVisibility)> onDuplicateVisibilityChanged;
    std::shared_ptr<IRListSnapshot> snapshot;
    uint64_t lastGeneration = 0;

private:
    SlotMarks slotMarks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ImpulseListViewModel)
};
