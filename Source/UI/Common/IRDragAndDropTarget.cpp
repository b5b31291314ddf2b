/*
 * Takes drops by two routes, list rows through itemDropped and desktop files through dropFile,
 * which meet in loadAndSelect. Audition mode is tested where a drag is offered, in
 * isInterestedInDragSource and acceptsFiles; the drop methods do not test it again.
 */
#include "UI/Common/IRDragAndDropTarget.h"

#include "IR/ContentHash.h"
#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "UI/Common/DraggedImpulses.h"

namespace
{
// The one entry a drag from the IR list carries, read defensively; invalid for anything else.
juce::ValueTree draggedEntry(const juce::var& description)
{
    const auto entries = DraggedImpulses::parse(description);
    // A drag of several rows gives an invalid tree, so it is refused just like a foreign drag.
    return entries && entries->size() == 1 ? entries->getFirst() : juce::ValueTree();
}

bool isAudioFileName(const juce::String& path)
{
    // Judged by name alone, without opening the file; lower-casing lets "Room.WAV" match.
    const auto extension = juce::File(path).getFileExtension().toLowerCase();
    return extension == ".wav" || extension == ".aif" || extension == ".aiff" || extension == ".flac" ||
           extension == ".ogg";
}
} // namespace

IRDragAndDropTarget::IRDragAndDropTarget(ApplicationState& stateToUse, int slotToUse)
    : state(stateToUse)
    , slot(slotToUse)
    , selectedImpulse(stateToUse.selectedImpulse())
{
}

IRDragAndDropTarget::~IRDragAndDropTarget() = default;

bool IRDragAndDropTarget::auditionOn() const
{
    return static_cast<bool>(state.getRuntime().getProperty(ApplicationState::AuditionId, false));
}

int IRDragAndDropTarget::targetSlot() const
{
    return slot >= 0 ? slot : selectedImpulse.get();
}

bool IRDragAndDropTarget::isInterestedInDragSource(const SourceDetails& details)
{
    if (auditionOn())
        return false;
    return draggedEntry(details.description).isValid();
}

void IRDragAndDropTarget::setDragOver(bool over)
{
    dragOver = over;
    // This class is no component itself, so the cast reaches across to the deriving class; if that
    // is none, just the flag changes.
    if (auto* component = dynamic_cast<juce::Component*>(this))
        component->repaint();
}

void IRDragAndDropTarget::itemDragEnter(const SourceDetails&)
{
    setDragOver(true);
}

void IRDragAndDropTarget::itemDragExit(const SourceDetails&)
{
    setDragOver(false);
}

void IRDragAndDropTarget::loadAndSelect(const juce::ValueTree& entry)
{
    // Resolved once, so that with slot -1 the load and the selection use the same slot.
    const auto target = targetSlot();
    // A ValueTree shares its node between handles; the copy keeps the state's entry separate from
    // the list's row.
    state.loadImpulseEntry(entry.createCopy(), target);
    auto selection = state.selectedImpulse();
    selection.setValue(target, nullptr);
}

void IRDragAndDropTarget::itemDropped(const SourceDetails& details)
{
    if (const auto entry = draggedEntry(details.description); entry.isValid())
        loadAndSelect(entry);
    // No exit call follows a drop, so the highlight is cleared here, even if the entry was
    // invalid.
    itemDragExit(details);
}

bool IRDragAndDropTarget::acceptsFiles(const juce::StringArray& files) const
{
    return !auditionOn() && files.size() == 1 && isAudioFileName(files[0]);
}

void IRDragAndDropTarget::dropFile(const juce::File& file)
{
    juce::ValueTree entry(IRPropertyIds::EntryId);
    entry.setProperty(IRPropertyIds::NameId, file.getFileNameWithoutExtension(), nullptr);
    entry.setProperty(IRPropertyIds::FilepathId, file.getFullPathName(), nullptr);
    entry.setProperty(IRPropertyIds::FilepathHashId, ContentHash::hashPath(file.getFullPathName()), nullptr);
    loadAndSelect(entry);
    setDragOver(false);
}
