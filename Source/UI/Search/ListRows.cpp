/*
 * Builds the flat property trees that the IR list shows from the records of a list snapshot,
 * passing no undo manager so that filling the list adds nothing to undo history.
 */
#include "UI/Search/ListRows.h"

#include "State/IRPropertyIds.h"

namespace ListRows
{
juce::ValueTree makeRow(const IREntry& entry)
{
    using namespace IRPropertyIds;
    juce::ValueTree row(EntryId);
    row.setProperty(NameId, entry.name, nullptr);
    row.setProperty(FilepathId, entry.path, nullptr);
    row.setProperty(FilepathHashId, entry.pathHash, nullptr);
    row.setProperty(CreatorId, entry.creator, nullptr);
    row.setProperty(CollectionId, entry.collection, nullptr);
    row.setProperty(SampleRateId, entry.sampleRate, nullptr);
    row.setProperty(BitDepthId, entry.bitDepth, nullptr);
    row.setProperty(NumChannelsId, entry.numChannels, nullptr);
    row.setProperty(InfoUrlId, entry.infoUrl, nullptr);
    row.setProperty(FavouriteId, entry.favourite, nullptr);
    // An IR held by no slot is written as the text "-1", so that readers of the row find a value
    // here and not an empty string.
    row.setProperty(LoadedSlotId, entry.loadedSlot.isEmpty() ? juce::String("-1") : entry.loadedSlot,
                    nullptr);
    row.setProperty(ContentHashId, entry.contentHash, nullptr);
    row.setProperty(DuplicateVariantId, entry.duplicateVariant, nullptr);
    row.setProperty(UnavailableId, entry.unavailable, nullptr);
    return row;
}

juce::Array<juce::ValueTree> makeRows(const IRListSnapshot& snapshot)
{
    juce::Array<juce::ValueTree> rows;
    // Reserves for the whole snapshot, directories included; the loop skips those, so the array
    // may end up shorter than the reservation.
    rows.ensureStorageAllocated(static_cast<int>(snapshot.entries.size()));
    for (const auto& entry : snapshot.entries)
        if (!entry.isDir)
            rows.add(makeRow(entry));
    return rows;
}
} // namespace ListRows
