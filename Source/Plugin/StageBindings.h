#pragma once

#include "Dsp/Calibration/LevelCalibrationProcessor.h"
#include "Dsp/Speaker/VAROProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Where the speaker stage and the level calibration meet the instance's parameters: the plain
// values the stage follows, and how a calibration's recommendation reaches the amount parameter.
// The parameter state outlives both stages.

// The stage's amount, mode and on switch from "speakerDynamicsValue", "speakerDynamicsMode" and
// "speakerDynamicsOn".
VAROProcessor::Controls speakerControlsFor(juce::AudioProcessorValueTreeState& parameters);

// Sets "speakerDynamicsValue" as one change gesture, so the host records it like a user's edit.
LevelCalibrationProcessor::AmountSetter
calibrationAmountSetterFor(juce::AudioProcessorValueTreeState& parameters);
