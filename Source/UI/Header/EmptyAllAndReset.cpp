/*
 * Resets the whole plug-in state in a fixed order: make A current, empty the slots, restore the
 * selection, reset the parameters, copy A to B, then drop the undo history.
 */
#include "UI/Header/EmptyAllAndReset.h"

#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"

namespace HeaderActions
{
void emptyAllAndReset(PluginProcessor& processor)
{
    using TarnelDigital::Snapshots::Snapshot;
    auto& state = processor.getApplicationState();
    auto* snapshots = processor.getSnapshotManager();
    auto selected = state.selectedImpulse();
    const auto selectedSlot = selected.get();

    // A must be current before anything is cleared, since the final copy takes A as its source.
    if (snapshots != nullptr && snapshots->getCurrentSnapshot() != Snapshot::A)
        snapshots->setSnapshot(Snapshot::A);

    for (int slot = 0; slot < ImpulseState::numSlots; ++slot)
        state.clearImpulseInternal(slot);
    // The slot read at the start is written back, whatever clearing did to the selection.
    selected.setValue(selectedSlot, nullptr);

    for (auto* each : processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(each))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost(parameter->getDefaultValue());
            parameter->endChangeGesture();
        }

    if (snapshots != nullptr)
        snapshots->copySnapshot(Snapshot::A, Snapshot::B);
    // This comes last so that undo steps recorded by the work above are dropped too.
    state.getUndoManager().clearUndoHistory();
}
} // namespace HeaderActions
