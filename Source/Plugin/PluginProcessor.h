#pragma once

#include "Common/InstanceBoundary.h"
#include "Dsp/BallisticPeakCalculator.h"
#include "Dsp/SlotMix.h"
#include "IR/IRCache.h"
#include "Plugin/HostState.h"
#include "Plugin/Recorder.h"
#include "Plugin/VAROAppContext.h"
#include "State/ImpulseState.h"
#include "State/InstanceServices.h"
#include "State/ValueWrapper.h"
#include "TD_core/MessageBus.h"
#include "TD_core/TarnelProcessorBase.h"
#include "td_legacy_presets/StateAndPresetManager.h"
#include "td_presets/PresetFolderWatcher.h"
#include "td_presets/PresetManager.h"
#include "td_snapshots/SnapshotManager.h"
#include "td_state_handling/GlobalPreferences.h"

#include <juce_audio_processors/juce_audio_processors.h>

class MainComponent;
namespace VAROStyle
{
class DefaultLookAndFeel;
}
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

class ApplicationState;
class AutoAligner;
class VAROStudioStateAndPresetManager;
class LevelCalibrationProcessor;
class VAROProcessor;

// The host-facing processor of one plug-in instance. It owns everything the instance consists of,
// builds it in the order of its members and tears it down in reverse, and runs the real-time chain:
// dry path delayed by the reported latency, mono routing, input gain, input meters, slot mix,
// output gain, bypass cross-fade against the dry path, output meters and the speaker animation.
//
// Hosts construct, save, restore and destroy the processor on threads of their own (JUCE's LV2 client
// always does, with the message thread running beside it). Whatever thread that is, the instance is
// built and torn down on the message thread, which owns its trees, timers and listeners; the host's
// thread waits for that. Work posted to the message thread holds the instance's lifetime guard.
//
// Saving and restoring follow the same rule: a save on any thread serialises the saved state the
// message thread publishes after each change (or a restore still pending), and a restore on a host
// thread never waits for the message thread.
class PluginProcessor : public TarnelProcessorBase,
                        private juce::Timer,
                        private juce::ValueTree::Listener,
                        private juce::ChangeListener,
                        private ImpulseState::AudioListener,
                        public ProjectBlobSubject
{
public:
    PluginProcessor();
    ~PluginProcessor() override;

    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    void numChannelsChanged() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    struct StereoRoutingState
    {
        bool instanceIsStereo = false;
        bool outputIsStereo = false;
    };

    // Works out the two flags from the channel counts and writes them to RUNTIME
    // ("InstanceIsStereo", "OutputIsStereo"), where the editor's footer follows them.
    StereoRoutingState updateStereoRoutingState();

    // Installs the slot mix (null for none). Message thread; waits for a block in progress.
    void setSlotMix(std::unique_ptr<SlotMix> newSlotMix);

    // While no audio runs (or the host renders offline, between blocks): installs every IR still on
    // its way to the slot engines, waiting at most timeoutMs for builds in flight. True when none is
    // left waiting. Each offline block does this itself with a time limit of its own.
    bool installPendingIRs(int timeoutMs);

    // Takes the speaker-dynamics stage out of the chain (the reported latency and the delayed dry
    // path stay), so that the rest of the chain can be measured sample for sample. Message thread;
    // waits for a block in progress.
    void removeSpeakerStage();

    ApplicationState& getApplicationState() override { return *applicationState; }
    // The level calibration (null only while the instance is built or torn down).
    LevelCalibrationProcessor* getLevelCalibration() override { return levelCalibration.get(); }
    TarnelDigital::Messages::MessageBus& getMessageBus() { return messageBus; }
    // Snapshots A and B (null only while the instance is built or torn down).
    TarnelDigital::Snapshots::SnapshotManager* getSnapshotManager() override { return snapshotManager.get(); }
    // The preset manager and the root of the preset tree (null only while built or torn down).
    TarnelDigital::Presets::PresetManager* getPresetManager() override { return presetManager.get(); }
    TarnelDigital::Presets::PresetBank* getRootPresetBank() { return rootPresetBank.get(); }
    TarnelDigital::Presets::PresetFolderWatcher* getPresetFolderWatcher()
    {
        return presetFolderWatcher.get();
    }
    TarnelDigital::StateHandling::GlobalPreferencesContainer* getGlobalPreferences()
    {
        return globalPreferences.get();
    }
    const juce::String& getFactoryDefaultPresetId() const { return factoryDefaultPresetId; }
    // What each editor's preset menu is built from.
    VAROAppContext* getAppContext() { return appContext.get(); }
    inline static const juce::Identifier defaultPresetPreferenceId{"DefaultPreset"};
    inline static const juce::Identifier favouritePresetsPreferenceId{"FavouritePresets"};

    // The editor's look-and-feel and main view: built on the first request, kept for the life of the
    // instance, so every editor window shows the same panels in the state they were left in.
    VAROStyle::DefaultLookAndFeel& getLookAndFeel();
    MainComponent& getMainComponent();
    InstanceBoundary& getInstanceBoundary() override { return boundary; }
    juce::AudioProcessor& getAudioProcessor() override { return *this; }
    std::shared_ptr<IRCache> getIRCache() const override { return irCache; }

    // How many times the instance's own message-thread timer has run (tests wait on it to know that
    // the instance's timers had their turns). Message thread.
    int getTimerTurns() const noexcept { return timerTurns; }

    // Message thread: publishes the state as it is now as the one saves on other threads serialise.
    // Runs by itself after every change; a save on the message thread runs it first.
    void publishSavedState();

    // Speaker animation: the oscillator's frequency target for a block of channel 0, rising from
    // 0 Hz with no zero crossings to 65 Hz at six crossings per 512 samples.
    static float speakerLfoFrequencyFor(const float* samples, int numSamples) noexcept;

    inline static const juce::Identifier isPresetBeingLoadedId{"isPresetBeingLoaded"};
    inline static const juce::Identifier metadataId{"Metadata"};
    inline static const juce::Identifier metadataParameterId{"id"};
    inline static const juce::Identifier followsPresetsId{"FollowsPresets"};

    // Largest magnitude at which a sample does not count as clipping (-0.1 dBFS).
    static const float clipThreshold;
    static const float inputClipThreshold;

    // Set by the main view when the user closes the setup wizard.
    bool setupWizardDismissed = false;

    // Takes of the output (the standalone application's record button): every block's final output
    // reaches it; it writes only while a take runs.
    Recorder& getRecorder() noexcept { return recorder; }

    // Meters: the audio thread keeps running maxima and sets the clip flags; the footer takes each
    // with an exchange (peaks to 0, flags to false). The other three hold the latest block's value.
    std::atomic<float> inputPeakLeft{0.0f};
    std::atomic<float> inputPeakRight{0.0f};
    std::atomic<float> outputPeakLeft{0.0f};
    std::atomic<float> outputPeakRight{0.0f};
    std::atomic<float> rmsLevel{0.0f};
    std::atomic<float> ballisticPeakLevel{0.0f};
    std::atomic<bool> outputClipped{false};
    std::atomic<bool> inputClipped{false};

private:
    void build();
    void tearDown();
    void timerCallback() override;
    // Message thread: writes the channel flags the host's threads produced into RUNTIME.
    void publishStereoRoutingState();

    void processChunk(juce::AudioBuffer<float>& buffer) noexcept;
    void clearOutputsWithoutInput(juce::AudioBuffer<float>& buffer) const noexcept;
    // Non-finite samples to 0, the others clipped to +-Dsp::inputLimit (every channel).
    static void sanitiseInput(juce::AudioBuffer<float>& buffer) noexcept;
    void applyGain(juce::LinearSmoothedValue<float>& gain, const juce::AudioParameterFloat* parameter,
                   juce::AudioBuffer<float>& buffer) const noexcept;
    // Start-up of the preset tree: preferences, factory default, factory bank, user bank, default preset.
    void buildPresetTree();
    void runDryDelay(juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void updateSpeakerLfo(int numSamples) noexcept;
    static float gainFactor(const juce::AudioParameterFloat* parameter) noexcept;
    static void storeIfLarger(std::atomic<float>& peak, float value) noexcept;
    static float speakerLfoShape(float phase) noexcept { return std::sin(phase); }

    // First member, last to go: everything below it is built and torn down through it.
    InstanceBoundary boundary;

    juce::AudioParameterBool* enabledParameter = nullptr;
    juce::AudioParameterFloat* inputGainParameter = nullptr;
    juce::AudioParameterFloat* outputGainParameter = nullptr;
    juce::LinearSmoothedValue<float> inputGain;
    juce::LinearSmoothedValue<float> outputGain;

public:
    std::shared_ptr<IRCache> irCache;

private:
    TarnelDigital::Messages::MessageBus messageBus;
    std::unique_ptr<TarnelDigital::Snapshots::SnapshotManager> snapshotManager; // outlives the state
    std::unique_ptr<TarnelDigital::StateHandling::GlobalPreferencesContainer> globalPreferences;
    std::unique_ptr<TarnelDigital::Presets::PresetManager> presetManager; // outlives the state
    std::unique_ptr<ApplicationState> applicationState;

    // The editor's; torn down first. Built and destroyed beside the views
    // (UI/ProcessorEditorParts.cpp), so this layer needs only their names.
    struct EditorPartsDeleter
    {
        void operator()(VAROStyle::DefaultLookAndFeel* lookAndFeel) const noexcept;
        void operator()(MainComponent* mainComponent) const noexcept;
    };
    std::unique_ptr<VAROStyle::DefaultLookAndFeel, EditorPartsDeleter> lookAndFeel;
    std::unique_ptr<MainComponent, EditorPartsDeleter> mainComponent;

public:
    // Held by the host-state restore and the factory-default re-application.
    juce::CriticalSection stateLock;

private:
    // The slot mix; while there is none the block passes on unchanged.
    std::unique_ptr<SlotMix> multiEngine;
    std::unique_ptr<AutoAligner> autoAligner;
    std::unique_ptr<LevelCalibrationProcessor> levelCalibration;
    // The preset folder watcher, the global preferences and the preset-menu context take their
    // places here.
    std::unique_ptr<TarnelDigital::Presets::PresetBank> rootPresetBank;
    std::unique_ptr<TarnelDigital::Presets::PresetFolderWatcher> presetFolderWatcher;
    std::unique_ptr<VAROAppContext> appContext;
    juce::String factoryDefaultPresetId;
    std::unique_ptr<AtomicValueWrapper<bool>> routingIsStereo;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> dryDelay;
    juce::AudioBuffer<float> dryBuffer;
    juce::LinearSmoothedValue<float> bypassRamp;
    BallisticPeakCalculator<float> ballisticPeakCalculator;
    juce::dsp::Oscillator<float> speakerLfo{speakerLfoShape};
    juce::AudioBuffer<float> meterBuffer;

public:
    std::atomic<float> speakerLfoValue{0.0f};

private:
    // The speaker-dynamics stage, then the look-and-feel and the main view take their places here.
    std::unique_ptr<VAROProcessor> varoProcessor;
    // The external-IR callbacks and the older state-and-preset manager (its own effect: the
    // "isPresetBeingLoaded" mark of the parameter tree); the second pointer is read by nothing.
    TD_Core::ExternalIRProcessorManager externalIRProcessorManager;
    std::unique_ptr<VAROStudioStateAndPresetManager> legacyPresetManager;
    VAROStudioStateAndPresetManager* legacyPresetManagerView = nullptr;
    // Whether anything a save writes changed since the last publication (message thread).
    bool savedStateChanged = true;
    // The calibration result the last publication carried.
    bool publishedCalibrationComplete = false;
    juce::ValueTree publishedParameterTree;
    std::vector<juce::ValueTree> observedTrees;
    // Every host parameter by its ID, for reading values on the saving thread; fixed once built.
    std::unordered_map<juce::String, juce::RangedAudioParameter*> parametersById;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { savedStateChanged = true; }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { savedStateChanged = true; }
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override { savedStateChanged = true; }
    void slotAudioReplaced(ImpulseState&) override { savedStateChanged = true; }
    // Every undoable step may change a snapshot the live trees do not show (a copy onto the other one).
    void changeListenerCallback(juce::ChangeBroadcaster*) override { savedStateChanged = true; }
    std::vector<ImpulseState*> observedSlots();

    // The channel flags as the host's threads last worked them out (prepareToPlay and layout changes
    // run there); a message-thread timer writes them into RUNTIME.
    std::atomic<bool> instanceIsStereo{false};
    std::atomic<bool> outputIsStereo{false};
    static constexpr int runtimePollIntervalMs = 50;
    int timerTurns = 0;
    // How long a block rendered offline waits at most for IRs still on their way.
    static constexpr int offlineInstallTimeoutMs = 5000;

    void applyRestore(const HostState::PreparedRestore& prepared);

    Recorder recorder;

    bool prepared = false;
    int preparedBlockSize = 0;
    int preparedChannels = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(PluginProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginProcessor)
};
