#pragma once

#include "TD_core/MessageBus.h"
#include "td_presets/PresetManager.h"
#include "td_snapshots/SnapshotManager.h"
#include "td_state_handling/GlobalPreferences.h"

#include <juce_audio_processors/juce_audio_processors.h>

// What the preset menu of an instance works with. The processor builds one per instance, after
// everything it refers to, and destroys it before any of them.
struct VAROAppContext
{
    juce::UndoManager& undoManager;
    juce::AudioProcessorValueTreeState& parameters;
    juce::String appName;
    TarnelDigital::Messages::MessageBus& messageBus;
    TarnelDigital::Presets::PresetManager& presetManager;
    TarnelDigital::Presets::PresetBank& rootBank;
    TarnelDigital::StateHandling::GlobalPreference& defaultPresetPreference;
    TarnelDigital::StateHandling::GlobalPreference& favouritePresetsPreference;
    TarnelDigital::Snapshots::SnapshotManager& snapshotManager;
};
