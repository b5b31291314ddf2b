#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

class ApplicationState;

// Loading an IR into one of the five slots, as one undo step. Undo brings back what the slot held
// before: nothing, or the earlier IR (read again from its file) with the slot's earlier parameters.
class LoadImpulseAction : public juce::UndoableAction
{
public:
    LoadImpulseAction(ApplicationState& state, int slot, juce::ValueTree entry, juce::ValueTree previousEntry,
                      bool wasEmpty, std::vector<float> parameterSnapshot,
                      std::function<void(int)> selectSlot);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 1; }

private:
    ApplicationState& state;
    int slot;
    juce::ValueTree entry;
    juce::ValueTree previousEntry;
    bool wasEmpty;
    std::vector<float> parameterSnapshot;
    std::function<void(int)> selectSlot;
};

// Emptying one of the five slots, as one undo step.
class ClearImpulseAction : public juce::UndoableAction
{
public:
    ClearImpulseAction(ApplicationState& state, int slot, juce::ValueTree previousEntry, bool wasEmpty,
                       std::vector<float> parameterSnapshot, std::function<void(int)> selectSlot);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 1; }

private:
    ApplicationState& state;
    int slot;
    juce::ValueTree previousEntry;
    bool wasEmpty;
    std::vector<float> parameterSnapshot;
    std::function<void(int)> selectSlot;
};

// Reloads the IR a slot held before, without resetting its parameters, then puts the parameters back
// to their captured values. Shared by both actions' undo.
bool restorePreviousImpulse(ApplicationState& state, int slot, const juce::ValueTree& previousEntry,
                            const std::vector<float>& parameterSnapshot);
