#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// What the editor uses of the standalone application's window: its plug-in holder's input-mute
// value (true mutes the audio input) and its audio device manager. Found among the desktop's
// top-level windows, and only when the processor runs as the standalone application; never in a
// plug-in.
namespace StandaloneAccess
{
struct Holder
{
    juce::Value inputMute;
    juce::AudioDeviceManager* deviceManager = nullptr;
};

std::optional<Holder> find(const juce::AudioProcessor& processor);
} // namespace StandaloneAccess
