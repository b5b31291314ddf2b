/*
 * Two undo steps for a slot, one that loads an IR and one that clears it, and the helper with
 * which both put kept contents back. The earlier contents and parameter values come in through the
 * constructors, so they must be captured before the step is performed. juce::UndoManager stores a
 * step only when its first perform returns true.
 */
#include "State/ImpulseActions.h"

#include <array>

void restoreImpulse(ImpulseActionTarget& state, int slot, const ImpulseState::Contents& contents,
                    const std::vector<float>& parameterSnapshot)
{
    state.restoreImpulseInternal(slot, contents);

    auto& impulse = state.getSlot(slot);
    // One index runs on through both lists, in the order captureParamSnapshot wrote them: with
    // four slot parameters, value 4 goes to the first filter parameter. Parameters beyond the end
    // of a shorter snapshot keep their values.
    size_t i = 0;
    const std::array<const std::vector<juce::AudioProcessorParameter*>*, 2> parameterLists{
        &impulse.getSlotParams(), &impulse.getFilterState().filterParams};
    for (const auto* params : parameterLists)
        for (auto* param : *params)
        {
            if (i < parameterSnapshot.size())
                param->setValueNotifyingHost(parameterSnapshot[i]);
            ++i;
        }
}

LoadImpulseAction::LoadImpulseAction(ImpulseActionTarget& stateToUse, int slotIndex,
                                     juce::ValueTree entryToLoad, ImpulseState::Contents previousContents,
                                     bool slotWasEmpty, std::vector<float> snapshot,
                                     std::function<void(int)> select)
    : state(stateToUse)
    , slot(slotIndex)
    , entry(std::move(entryToLoad))
    , previous(std::move(previousContents))
    , wasEmpty(slotWasEmpty)
    , parameterSnapshot(std::move(snapshot))
    , selectSlot(std::move(select))
{
}

bool LoadImpulseAction::perform()
{
    if (selectSlot)
        selectSlot(slot);

    if (loaded)
    {
        restoreImpulse(state, slot, after, parametersAfter);
        return true;
    }

    // A non-empty string means that the load failed; loaded stays false, so nothing is kept for a
    // redo.
    if (state.loadImpulseInternal(entry, slot, true).isNotEmpty())
        return false;

    loaded = true;
    // Captured after the load, which was asked to reset parameters, so that redo brings back those
    // values and not the earlier ones.
    const auto& impulse = state.getSlot(slot);
    after = impulse.captureContents();
    parametersAfter = impulse.captureParamSnapshot();
    return true;
}

bool LoadImpulseAction::undo()
{
    if (selectSlot)
        selectSlot(slot);
    if (wasEmpty)
    {
        state.clearImpulseInternal(slot);
        return true;
    }
    restoreImpulse(state, slot, previous, parameterSnapshot);
    return true;
}

ClearImpulseAction::ClearImpulseAction(ImpulseActionTarget& stateToUse, int slotIndex,
                                       ImpulseState::Contents previousContents, bool slotWasEmpty,
                                       std::vector<float> snapshot, std::function<void(int)> select)
    : state(stateToUse)
    , slot(slotIndex)
    , previous(std::move(previousContents))
    , wasEmpty(slotWasEmpty)
    , parameterSnapshot(std::move(snapshot))
    , selectSlot(std::move(select))
{
}

bool ClearImpulseAction::perform()
{
    if (selectSlot)
        selectSlot(slot);
    state.clearImpulseInternal(slot);
    return true;
}

bool ClearImpulseAction::undo()
{
    // There was nothing to bring back; true is still returned because juce::UndoManager drops its
    // history when an undo fails.
    if (wasEmpty)
        return true;
    if (selectSlot)
        selectSlot(slot);
    restoreImpulse(state, slot, previous, parameterSnapshot);
    return true;
}
