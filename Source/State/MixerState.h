#pragma once

#include "State/Mixer.h"
#include "State/ValueWrapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <optional>
#include <vector>

class ImpulseState;

namespace TransactionNames
{
inline const juce::String mixerPosition{"Mixer position"};
}

// The active slots (switched on), in slot order.
std::vector<ImpulseState*> getActive(const juce::OwnedArray<ImpulseState>& slots);

// Connects the pentagon blend to the plug-in: follows the two marker parameters and every slot's
// switch, keeps the Mixer's weights current, writes marker moves from the pentagon back to the
// parameters and turns one marker gesture into one "Mixer position" undo step.
//
// Hosts may change the parameters on their audio thread: such a change only stores the marker in
// atomics and raises a flag, and a message-thread timer runs the update. Changes made on the message
// thread are applied at once.
class MixerState : public juce::AudioProcessorValueTreeState::Listener,
                   public juce::ChangeBroadcaster,
                   public juce::AsyncUpdater,
                   private juce::Timer
{
public:
    // The instance's five slots, its parameters and the undo manager marker gestures go to.
    MixerState(const juce::OwnedArray<ImpulseState>& slots, juce::AudioProcessorValueTreeState& parameters,
               juce::UndoManager* undoManager);
    ~MixerState() override;

    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    void update();

    // Moves the requested marker (unit-square coordinates); the parameters follow on the next turn of
    // the message loop. The area is the caller's drawing area and plays no part.
    void setMarker(juce::Point<float> newMarker, juce::Rectangle<float> area = {});

    // Puts the marker at the mean of the active slots' corners, or at the centre when none is active.
    void centerMarkerToMiddle();

    // Closes a marker gesture: records one "Mixer position" transaction when the marker moved.
    void endUndoGesture();

    juce::Point<float> getMarker() const { return marker; }

    // Whether a change heard off the message thread waits for the timer, or an update for its turn.
    bool isChangePending() const noexcept { return hostChangePending.load() || isUpdatePending(); }

    Mixer mixer;
    std::vector<ImpulseState*> activeSlots;
    juce::AudioParameterFloat* xParameter = nullptr;
    juce::AudioParameterFloat* yParameter = nullptr;
    bool gestureActive = false;
    float gestureStartX = 0.0f;
    float gestureStartY = 0.0f;
    bool centreOnNextActiveChange = false;

private:
    static constexpr int hostChangePollIntervalMs = 15;

    void timerCallback() override;
    void readMarkerFromParameters();
    void writeParameters(juce::Point<float> point, bool joinsTransaction);
    void writeParameter(juce::AudioParameterFloat& parameter, float coordinate);
    bool takePendingMarker(juce::Point<float>& point, bool& joinsTransaction);

    const juce::OwnedArray<ImpulseState>& slots;
    juce::AudioProcessorValueTreeState& parameterState;
    juce::UndoManager* undoManager;
    std::vector<juce::String> listenedParameterIds;
    std::vector<ValueWrapper<juce::String>> slotNames;

    juce::Point<float> marker{-1.0f, -1.0f};
    juce::Point<float> appliedMarker{-1.0f, -1.0f};

    juce::CriticalSection lock;
    std::optional<juce::Point<float>> pendingMarker;
    bool pendingJoinsTransaction = false;
    bool recentringForSwitch = false;

    // Set by parameter changes heard off the message thread; taken by the timer.
    std::atomic<bool> hostChangePending{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MixerState)
};
