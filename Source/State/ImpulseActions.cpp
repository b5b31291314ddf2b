#include "State/ImpulseActions.h"

#include "State/ApplicationState.h"

#include <array>

bool restorePreviousImpulse(ApplicationState& state, int slot, const juce::ValueTree& previousEntry,
                            const std::vector<float>& parameterSnapshot)
{
    if (state.loadImpulseInternal(previousEntry, slot, false).isNotEmpty())
        return false;

    auto& impulse = state.getSlot(slot);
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
    return true;
}

LoadImpulseAction::LoadImpulseAction(ApplicationState& stateToUse, int slotIndex, juce::ValueTree entryToLoad,
                                     juce::ValueTree previous, bool slotWasEmpty, std::vector<float> snapshot,
                                     std::function<void(int)> select)
    : state(stateToUse)
    , slot(slotIndex)
    , entry(std::move(entryToLoad))
    , previousEntry(std::move(previous))
    , wasEmpty(slotWasEmpty)
    , parameterSnapshot(std::move(snapshot))
    , selectSlot(std::move(select))
{
}

bool LoadImpulseAction::perform()
{
    if (selectSlot)
        selectSlot(slot);
    return state.loadImpulseInternal(entry, slot, true).isEmpty();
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
    return restorePreviousImpulse(state, slot, previousEntry, parameterSnapshot);
}

ClearImpulseAction::ClearImpulseAction(ApplicationState& stateToUse, int slotIndex, juce::ValueTree previous,
                                       bool slotWasEmpty, std::vector<float> snapshot,
                                       std::function<void(int)> select)
    : state(stateToUse)
    , slot(slotIndex)
    , previousEntry(std::move(previous))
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
    if (wasEmpty)
        return true;
    if (selectSlot)
        selectSlot(slot);
    return restorePreviousImpulse(state, slot, previousEntry, parameterSnapshot);
}
