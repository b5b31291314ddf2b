#include "Library/ImpulseListViewModel.h"

#include "State/ApplicationState.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

namespace
{
const std::array<const char*, 5> slotNumerals{"I", "II", "III", "IV", "V"};

template <typename Key>
void appendNumeral(std::map<Key, juce::String>& marks, const Key& key, const juce::String& numeral)
{
    auto [it, inserted] = marks.try_emplace(key, numeral);
    if (!inserted)
        it->second << "," << numeral;
}
} // namespace

ImpulseListViewModel::ImpulseListViewModel(ApplicationState& owner)
    : state(owner)
{
}

void ImpulseListViewModel::enrichSnapshotWithLoadedSlots(IRListSnapshot& snapshotToMark) const
{
    std::map<std::pair<juce::String, juce::String>, juce::String> byContent;
    std::map<juce::String, juce::String> byPath;

    const auto slotCount = std::min(static_cast<int>(slotNumerals.size()), ImpulseState::numSlots);

    for (int index = 0; index < slotCount; ++index)
    {
        const auto& slot = std::as_const(state).getSlot(index);
        if (!slot.hasIr())
            continue;

        const auto info = slot.getInfo();
        const auto contentHash = info[ImpulseState::ContentHashId].toString();
        const auto pathHash = info[ImpulseState::FilepathHashId].toString();
        const auto name = info[ImpulseState::NameId].toString();
        const juce::String numeral{slotNumerals[static_cast<size_t>(index)]};

        if (contentHash.isNotEmpty())
            appendNumeral(byContent, std::make_pair(contentHash, name), numeral);

        if (pathHash.isNotEmpty())
            appendNumeral(byPath, pathHash, numeral);
    }

    for (auto& entry : snapshotToMark.entries)
    {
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

        entry.loadedSlot = "-1";
    }
}

bool ImpulseListViewModel::applySnapshot(std::shared_ptr<IRListSnapshot> newSnapshot)
{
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
