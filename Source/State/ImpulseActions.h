#pragma once

#include "State/ImpulseState.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

// What the slot actions act on: the five slots and the loads, clears and restores behind them (the
// application state).
class ImpulseActionTarget
{
public:
    virtual ~ImpulseActionTarget() = default;

    virtual ImpulseState& getSlot(int index) = 0;
    virtual juce::String loadImpulseInternal(const juce::ValueTree& entry, int slot,
                                             bool resetParameters) = 0;
    virtual void clearImpulseInternal(int slot) = 0;
    virtual void restoreImpulseInternal(int slot, const ImpulseState::Contents& contents) = 0;
};

// Loading an IR into one of the five slots, as one undo step. The first perform reads the file; undo
// brings back what the slot held before (nothing, or the earlier IR with the slot's earlier
// parameters) and redo what the load left, both from the IRs the step keeps, so neither needs the
// files any more.
class LoadImpulseAction : public juce::UndoableAction
{
public:
    LoadImpulseAction(ImpulseActionTarget& state, int slot, juce::ValueTree entry,
                      ImpulseState::Contents previous, bool wasEmpty, std::vector<float> parameterSnapshot,
                      std::function<void(int)> selectSlot);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 1; }

private:
    ImpulseActionTarget& state;
    int slot;
    juce::ValueTree entry;
    ImpulseState::Contents previous;
    bool wasEmpty;
    std::vector<float> parameterSnapshot;
    std::function<void(int)> selectSlot;

    bool loaded = false;
    ImpulseState::Contents after;
    std::vector<float> parametersAfter;
};

// Emptying one of the five slots, as one undo step; undo brings the slot's IR and parameters back
// from what the step keeps.
class ClearImpulseAction : public juce::UndoableAction
{
public:
    ClearImpulseAction(ImpulseActionTarget& state, int slot, ImpulseState::Contents previous, bool wasEmpty,
                       std::vector<float> parameterSnapshot, std::function<void(int)> selectSlot);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 1; }

private:
    ImpulseActionTarget& state;
    int slot;
    ImpulseState::Contents previous;
    bool wasEmpty;
    std::vector<float> parameterSnapshot;
    std::function<void(int)> selectSlot;
};

// Puts captured slot contents back and then the parameters to their captured values. Shared by both
// actions; reads no file.
void restoreImpulse(ImpulseActionTarget& state, int slot, const ImpulseState::Contents& contents,
                    const std::vector<float>& parameterSnapshot);
