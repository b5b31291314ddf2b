#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What the control attachments need of the state: the parameters, the undo manager their edits go
// to, and the slot selection that the undo and redo of a slot control bring back (the application
// state).
class ControlSource
{
public:
    virtual ~ControlSource() = default;

    virtual juce::AudioProcessorValueTreeState& getParameterState() = 0;
    virtual juce::UndoManager& getUndoManager() = 0;
    virtual void selectSlot(int slot) = 0;
};
