/*
 * Writes stored normalised values to host parameters for an undo manager. perform and undo differ
 * only in which stored values they hand to apply, and a redo is perform again, so the writes can
 * be repeated. Both classes re-select the slot before the first write, and the EQ variant calls
 * back once after its last one.
 */
#include "State/ParameterActions.h"

namespace
{
void reselect(int slot, const std::function<void(int)>& selectSlot)
{
    // A negative slot, such as -1, marks an edit that belongs to no slot. An empty function is
    // skipped as well, since calling one would throw.
    if (slot >= 0 && selectSlot)
        selectSlot(slot);
}
} // namespace

SetParamAction::SetParamAction(juce::AudioProcessorParameter* parameterToChange, float newValueToUse,
                               float oldValueToUse, int slotIndex,
                               std::function<void(int)> selectSlotFunction)
    : parameter(parameterToChange)
    , newValue(newValueToUse)
    , oldValue(oldValueToUse)
    , slot(slotIndex)
    , selectSlot(std::move(selectSlotFunction))
{
}

bool SetParamAction::perform()
{
    return apply(newValue);
}

bool SetParamAction::undo()
{
    return apply(oldValue);
}

bool SetParamAction::apply(float value)
{
    reselect(slot, selectSlot);
    // The action holds a plain pointer without a null check: the parameter must exist for as long
    // as the action stays in the undo history.
    parameter->setValueNotifyingHost(value);
    return true;
}

EQBandAction::EQBandAction(juce::RangedAudioParameter* first, juce::RangedAudioParameter* second,
                           juce::RangedAudioParameter* third, float oldFirst, float oldSecond, float oldThird,
                           float newFirst, float newSecond, float newThird,
                           std::function<void()> onChangeFunction, int slotIndex,
                           std::function<void(int)> selectSlotFunction)
    : parameters{first, second, third}
    , oldValues{oldFirst, oldSecond, oldThird}
    , newValues{newFirst, newSecond, newThird}
    , onChange(std::move(onChangeFunction))
    , slot(slotIndex)
    , selectSlot(std::move(selectSlotFunction))
{
}

bool EQBandAction::perform()
{
    return apply(newValues);
}

bool EQBandAction::undo()
{
    return apply(oldValues);
}

bool EQBandAction::apply(const std::array<float, 3>& values)
{
    reselect(slot, selectSlot);
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i] != nullptr)
            parameters[i]->setValueNotifyingHost(values[i]);
    // After the loop, so the callback meets the whole band in its new state and not a mix of old
    // and new values.
    if (onChange)
        onChange();
    return true;
}
