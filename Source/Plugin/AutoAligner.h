#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class ApplicationState;
class MultiEngine;

// Follows the host switch "autoalign" and makes every slot engine rebuild the IR it holds, with or
// without the minimum-phase transform, on the message thread. A change made on the message thread
// schedules the rebuild for the next turn of the message loop; a change made on another thread
// (host automation on the audio thread) only raises a flag, which a message-thread timer picks up.
// Several changes before the rebuild runs give one rebuild, with the switch as it then stands.
class AutoAligner : private juce::AudioProcessorValueTreeState::Listener,
                    private juce::AsyncUpdater,
                    private juce::Timer
{
public:
    static constexpr double defaultAlignThreshold = 0.015;
    static constexpr int pollIntervalMs = 20;

    // Message thread. Rebuilds every engine once before returning.
    AutoAligner(ApplicationState& state, MultiEngine& engines);
    ~AutoAligner() override;

    // Message thread: writes the threshold into every engine and rebuilds each one, in engine order.
    void rebuildEngines();

    // True until the requested rebuild has run and every engine has finished building its IR.
    bool isReloadPending() const noexcept;

    // Energy-shift ratio above which an engine uses the minimum-phase IR.
    double alignThreshold = defaultAlignThreshold;

private:
    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    ApplicationState& applicationState;
    MultiEngine& engines;
    std::atomic<bool> pendingReload{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AutoAligner)
};
