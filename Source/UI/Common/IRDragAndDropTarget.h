#pragma once

#include "State/ValueWrapper.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ApplicationState;

// Where IR rows dragged from the IR list, or one audio file dragged from the desktop, are dropped:
// loads the IR into its slot as one undo step and selects that slot. The deriving class is the
// component; dragOver is true while a drag hovers over it, for its highlight. Message thread only.
class IRDragAndDropTarget : public juce::DragAndDropTarget
{
public:
    // slot 0 to 4, or -1 for the slot selected at the time of the drop.
    IRDragAndDropTarget(ApplicationState& state, int slot);
    ~IRDragAndDropTarget() override;

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    // Desktop file drags: exactly one audio file, never in audition mode.
    bool acceptsFiles(const juce::StringArray& files) const;
    // Loads the file into the target's slot and selects it; a failure reaches the user through the
    // state's error message.
    void dropFile(const juce::File& file);

    // Sets or clears the highlight of a file drag (the framework's file drags have no enter/exit per
    // target).
    virtual void setDragOver(bool over);

    bool isDragOver() const noexcept { return dragOver; }
    int getSlot() const noexcept { return slot; }

protected:
    ApplicationState& state;
    const int slot;
    ValueWrapper<int> selectedImpulse;
    bool dragOver = false;

private:
    bool auditionOn() const;
    int targetSlot() const;
    void loadAndSelect(const juce::ValueTree& entry);
};
