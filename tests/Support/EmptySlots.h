#pragma once

#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"

namespace VARO::Test
{
// A new instance starts with the Factory Default preset, which holds an IR in slot 1. Tests of what
// slots, engines, the blend and the views do from nothing start from here instead: every slot empty
// with its switches, delay and EQ at their defaults, and nothing to undo.
inline void emptyEverySlot(PluginProcessor& processor)
{
    auto& state = processor.getApplicationState();
    for (int slot = 0; slot < ImpulseState::numSlots; ++slot)
        state.clearImpulseInternal(slot);
    state.getUndoManager().clearUndoHistory();
}

// An instance whose slots are emptied as soon as it is built, before any member after it in a
// fixture (a view, an engine) sees the state.
class EmptySlotsProcessor : public PluginProcessor
{
public:
    EmptySlotsProcessor() { emptyEverySlot(*this); }
};
} // namespace VARO::Test
