#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

// Undoable edits of host parameters. An action that belongs to a slot (slot 0 or more) re-selects
// that slot through selectSlot before every perform, undo and redo, so the user sees what changes.
// Writes go through setValueNotifyingHost, without change gestures.

// One parameter set to a new normalised value.
class SetParamAction : public juce::UndoableAction
{
public:
    SetParamAction(juce::AudioProcessorParameter* parameter, float newValue, float oldValue, int slot,
                   std::function<void(int)> selectSlot);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 1; }

private:
    bool apply(float value);

    juce::AudioProcessorParameter* parameter;
    float newValue;
    float oldValue;
    int slot;
    std::function<void(int)> selectSlot;
};

// One EQ band's three parameters (frequency, Q, gain; any may be null) set together to new
// normalised values, followed by the caller's onChange.
class EQBandAction : public juce::UndoableAction
{
public:
    EQBandAction(juce::RangedAudioParameter* first, juce::RangedAudioParameter* second,
                 juce::RangedAudioParameter* third, float oldFirst, float oldSecond, float oldThird,
                 float newFirst, float newSecond, float newThird, std::function<void()> onChange, int slot,
                 std::function<void(int)> selectSlot);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 3; }

private:
    bool apply(const std::array<float, 3>& values);

    std::array<juce::RangedAudioParameter*, 3> parameters;
    std::array<float, 3> oldValues;
    std::array<float, 3> newValues;
    std::function<void()> onChange;
    int slot;
    std::function<void(int)> selectSlot;
};
