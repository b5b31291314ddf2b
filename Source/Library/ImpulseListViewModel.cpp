/*
 * Marks each row of an IR list with the numerals of the slots that hold it. Each marking pass asks
 * the slotMarks callback for the current slots, builds two lookup maps from the answer and then
 * walks the rows once. applySnapshot marks a new list before holding it, while refreshLoadedSlots
 * repeats the pass on the list already held. Both notify the listener last, so it sees finished
 * marks.
 */
#include "Library/ImpulseListViewModel.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

namespace
{
const std::array<const char*, 5> slotNumerals{"I", "II", "III", "IV", "V"};

// Numerals are added in the order the slots are reported, so an IR in slots 0 and 2 reads "I,III"
// when slot 0 comes first.
template <typename Key>
void appendNumeral(std::map<Key, juce::String>& marks, const Key& key, const juce::String& numeral)
{
    auto [it, inserted] = marks.try_emplace(key, numeral);
    if (!inserted)
        it->second << "," << numeral;
}
} // namespace

ImpulseListViewModel::ImpulseListViewModel(SlotMarks slotMarksToUse)
    : slotMarks(std::move(slotMarksToUse))
{
}

void ImpulseListViewModel::enrichSnapshotWithLoadedSlots(IRListSnapshot& snapshotToMark) const
{
    std::map<std::pair<juce::String, juce::String>, juce::String> byContent;
    std::map<juce::String, juce::String> byPath;

    for (const auto& mark : slotMarks ? slotMarks() : std::vector<SlotMark>{})
    {
        // An out-of-range slot would index past the numerals.
        if (mark.slot < 0 || mark.slot >= static_cast<int>(slotNumerals.size()))
            continue;

        const juce::String numeral{slotNumerals[static_cast<size_t>(mark.slot)]};
        if (mark.contentHash.isNotEmpty())
            appendNumeral(byContent, std::make_pair(mark.contentHash, mark.name), numeral);
        if (mark.pathHash.isNotEmpty())
            appendNumeral(byPath, mark.pathHash, numeral);
    }

    // Most lists have no row in any slot: then only rows still marked from before change.
    const juce::String none{"-1"};
    if (byContent.empty() && byPath.empty())
    {
        for (auto& entry : snapshotToMark.entries)
            if (entry.loadedSlot != none)
                entry.loadedSlot = none;
        return;
    }

    for (auto& entry : snapshotToMark.entries)
    {
        // A digest without a match falls through to the path, so a row whose file name differs
        // from the slot's can still be marked.
        if (entry.contentHash.isNotEmpty())
        {
            if (const auto it = byContent.find({entry.contentHash, entry.name}); it != byContent.end())
            {
                entry.loadedSlot = it->second;
                continue;
            }
        }

        if (entry.pathHash.isNotEmpty())
        {
            if (const auto it = byPath.find(entry.pathHash); it != byPath.end())
            {
                entry.loadedSlot = it->second;
                continue;
            }
        }

        entry.loadedSlot = none;
    }
}

bool ImpulseListViewModel::applySnapshot(std::shared_ptr<IRListSnapshot> newSnapshot)
{
    // Since lastGeneration starts at 0, a snapshot numbered 0 is refused too.
    if (newSnapshot == nullptr || newSnapshot->generation <= lastGeneration)
        return false;

    enrichSnapshotWithLoadedSlots(*newSnapshot);
    snapshot = std::move(newSnapshot);
    lastGeneration = snapshot->generation;

    if (onSnapshotChanged)
        onSnapshotChanged();

    return true;
}

void ImpulseListViewModel::refreshLoadedSlots()
{
    if (snapshot == nullptr)
        return;

    enrichSnapshotWithLoadedSlots(*snapshot);

    if (onSnapshotChanged)
        onSnapshotChanged();
}
