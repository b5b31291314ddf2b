#include "Plugin/PluginProcessor.h"

#include "Dsp/BlockPieces.h"
#include "Dsp/Calibration/LevelCalibrationProcessor.h"
#include "Dsp/Latency.h"
#include "Dsp/SampleGuard.h"
#include "Dsp/Speaker/VAROProcessor.h"
#include "Plugin/AutoAligner.h"
#include "Plugin/Bouncer.h"
#include "Plugin/EngineBindings.h"
#include "Plugin/FactoryPresets.h"
#include "Plugin/HostState.h"
#include "Plugin/StageBindings.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "State/StateMementoFactories.h"
#include "State/VAROStudioStateAndPresetManager.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double gainRampSeconds = 0.05;
constexpr double bypassRampSeconds = 0.01;
constexpr float speakerLfoFrequency = 65.0f;
constexpr int maxDryChannels = 2;

template <typename ParameterType>
ParameterType* findParameter(juce::AudioProcessorValueTreeState& parameters, const juce::ParameterID& id)
{
    return dynamic_cast<ParameterType*>(parameters.getParameter(id.getParamID()));
}

float largestMagnitude(const juce::AudioBuffer<float>& buffer, int channel, int numSamples) noexcept
{
    if (numSamples <= 0)
        return 0.0f;
    return buffer.getMagnitude(channel, 0, numSamples);
}
} // namespace

const float PluginProcessor::clipThreshold = std::pow(10.0f, -0.005f);
const float PluginProcessor::inputClipThreshold = std::pow(10.0f, -0.005f);

PluginProcessor::PluginProcessor()
    : irCache(IRCache::getSharedInstance())
{
    InstanceBoundary::runOnMessageThread([this] { build(); });
}

void PluginProcessor::build()
{
    applicationState = std::make_unique<ApplicationState>(*this);
    // Test programs set the variable so that no test reads the maker's site; they drive the
    // catalogue against a server of their own instead.
    if (juce::SystemStats::getEnvironmentVariable(StoreCatalogue::offlineVariable, {}).isEmpty())
        applicationState->startStoreFetch = [state = applicationState.get()](const juce::StringArray& names)
        {
            state->getStoreCatalogue().fetchCatalogue(names);
        };
    applicationState->getExportControl().makeBouncer = [state = applicationState.get()]
    {
        return std::make_unique<Bouncer>(*state);
    };

    auto engines = std::make_unique<BoundSlotMix>(*applicationState, irCache, false);
    autoAligner = std::make_unique<AutoAligner>(*applicationState, *engines);
    multiEngine = std::move(engines);
    levelCalibration = std::make_unique<LevelCalibrationProcessor>(
        calibrationAmountSetterFor(applicationState->getParameterState()));
    varoProcessor =
        std::make_unique<VAROProcessor>(speakerControlsFor(applicationState->getParameterState()));

    auto& parameters = applicationState->getParameterState();
    enabledParameter = findParameter<juce::AudioParameterBool>(parameters, ParamIds::enabled);
    inputGainParameter = findParameter<juce::AudioParameterFloat>(parameters, ParamIds::input);
    outputGainParameter = findParameter<juce::AudioParameterFloat>(parameters, ParamIds::output);

    // The older state-and-preset manager marks the parameter tree with "isPresetBeingLoaded" = false
    // (so every tree taken from it, presets and host state included, carries the flag) and follows
    // the undo manager. Its browser is never opened.
    legacyPresetManager = std::make_unique<VAROStudioStateAndPresetManager>(
        *this, &applicationState->getUndoManager(), parameters, externalIRProcessorManager,
        *applicationState);
    legacyPresetManagerView = legacyPresetManager.get();

    // Loading a preset leaves the bypass switch and the input gain as they are. The marks go in
    // front of the parameters, where a restored tree has them too (see the host state), so a
    // project saved right after it was opened is byte for byte the one opened.
    int markPosition = 0;
    for (const auto* id : {&ParamIds::enabled, &ParamIds::input})
    {
        juce::ValueTree metadata(metadataId);
        metadata.setProperty(metadataParameterId, id->getParamID(), nullptr);
        metadata.setProperty(followsPresetsId, false, nullptr);
        parameters.state.addChild(metadata, markPosition++, nullptr);
    }

    // Snapshots A and B start as the live state; the state hears of every switch.
    snapshotManager = std::make_unique<TarnelDigital::Snapshots::SnapshotManager>(
        &applicationState->getUndoManager(),
        StateMementoFactories::createSnapshotFactory(
            parameters, *applicationState, irCache,
            [this]() -> TarnelDigital::StateHandling::StateSerializable* { return presetManager.get(); }),
        TarnelDigital::Snapshots::UndoMode::SingleHistory);
    applicationState->setSnapshotManager(snapshotManager.get());

    // The preset manager works on the root of the preset tree; the factory and user banks, the
    // global preferences, the start-up preset and the preset-menu context are set up here.
    presetManager = std::make_unique<TarnelDigital::Presets::PresetManager>(
        StateMementoFactories::createPresetFactory(parameters, *applicationState, irCache),
        &applicationState->getUndoManager());
    rootPresetBank = std::make_unique<TarnelDigital::Presets::PresetBank>();
    presetManager->setRootBank(*rootPresetBank);
    buildPresetTree();
    applicationState->setPresetManager(presetManager.get());
    appContext = std::make_unique<VAROAppContext>(VAROAppContext{
        applicationState->getUndoManager(), parameters, FactoryPresets::appName, messageBus, *presetManager,
        *rootPresetBank, globalPreferences->getPreference(defaultPresetPreferenceId)->get(),
        globalPreferences->getPreference(favouritePresetsPreferenceId)->get(), *snapshotManager});

    // Nothing of the start-up can be undone.
    applicationState->getUndoManager().clearUndoHistory();
    applicationState->getUndoManager().addChangeListener(this);

    // The standalone application starts with mono routing.
    auto runtime = applicationState->getRuntime();
    if (wrapperType == wrapperType_Standalone)
        runtime.setProperty(ApplicationState::RoutingIsStereoId, false, nullptr);

    routingIsStereo =
        std::make_unique<AtomicValueWrapper<bool>>(runtime, ApplicationState::RoutingIsStereoId, true);

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            parametersById[ranged->getParameterID()] = ranged;

    // The five slots live inside the state tree; the audition slot has a tree of its own.
    observedTrees = {applicationState->getState(), applicationState->getAuditionSlot().getState()};
    for (auto& tree : observedTrees)
        tree.addListener(this);
    for (auto* slot : observedSlots())
        slot->addAudioListener(this);
    publishSavedState();

    startTimer(runtimePollIntervalMs);
}

std::vector<ImpulseState*> PluginProcessor::observedSlots()
{
    std::vector<ImpulseState*> slots;
    for (int i = 0; i < ImpulseState::numSlots; ++i)
        slots.push_back(&applicationState->getSlot(i));
    slots.push_back(&applicationState->getAuditionSlot());
    return slots;
}

PluginProcessor::~PluginProcessor()
{
    InstanceBoundary::runOnMessageThread([this] { tearDown(); });
}

void PluginProcessor::tearDown()
{
    // Posted work that has not run yet finds the instance closed from here on.
    boundary.close();
    stopTimer();
    masterReference.clear();

    // The main view goes before the look-and-feel it draws with, both before the state they show.
    mainComponent.reset();
    lookAndFeel.reset();
    // The older manager unregisters from the undo manager, which the state still owns.
    legacyPresetManagerView = nullptr;
    legacyPresetManager.reset();

    for (auto& tree : observedTrees)
        tree.removeListener(this);
    observedTrees.clear();
    if (applicationState != nullptr)
        applicationState->getUndoManager().removeChangeListener(this);
    publishedParameterTree = {};
    if (applicationState != nullptr)
        for (auto* slot : observedSlots())
            slot->removeAudioListener(this);

    varoProcessor.reset();
    appContext.reset();
    presetFolderWatcher.reset();
    if (presetManager != nullptr)
        presetManager->setRootBank(std::nullopt);
    rootPresetBank.reset();

    // The aligner reaches into the engines, which go before the application state they listen to.
    autoAligner.reset();
    levelCalibration.reset();
    multiEngine.reset();
    routingIsStereo.reset();
    applicationState.reset();
    presetManager.reset();
    globalPreferences.reset();
    snapshotManager.reset();
}

void PluginProcessor::buildPresetTree()
{
    using namespace TarnelDigital::Presets;
    auto& undoManager = applicationState->getUndoManager();

    // The preferences every instance shares; both of the product's are made sure to exist.
    globalPreferences =
        std::make_unique<TarnelDigital::StateHandling::GlobalPreferencesContainer>(FactoryPresets::appName);
    globalPreferences->reloadFromStoredState();
    for (const auto* id : {&defaultPresetPreferenceId, &favouritePresetsPreferenceId})
        if (!globalPreferences->getPreference(*id))
            globalPreferences->setPreference(*id, TarnelDigital::StateHandling::GlobalPreference(*id));

    // The factory default comes first and is loaded at once; its load cannot be undone.
    const auto factoryDefault = FactoryPresets::makeFactoryDefault(*presetManager);
    factoryDefaultPresetId = factoryDefault.id;
    rootPresetBank->addPreset(factoryDefault);
    if (auto preset = rootPresetBank->findItem<PresetContainer>(factoryDefaultPresetId))
    {
        presetManager->loadPreset(preset->get());
        undoManager.clearUndoHistory();
    }

    rootPresetBank->addSubgroup(BinaryAssetPresetLoader(FactoryPresets::embeddedResources())
                                    .getPresetBank(IDs::BankNames::Factory, FactoryPresets::factoryPrefix));
    presetFolderWatcher =
        std::make_unique<PresetFolderWatcher>(*rootPresetBank, FactoryPresets::userPresetFolder());

    // Then the user's default preset, when the tree holds it.
    if (auto preference = globalPreferences->getPreference(defaultPresetPreferenceId))
    {
        const auto path = preference->get().getState().getProperty("Value").toString();
        if (path.isNotEmpty())
            if (auto node = findNodeByPath(path, *rootPresetBank))
                if (auto* preset = dynamic_cast<PresetContainer*>(&node->get()))
                {
                    preset->isDefault = true;
                    presetManager->loadPreset(*preset);
                    undoManager.clearUndoHistory();
                }
    }
}

void PluginProcessor::timerCallback()
{
    ++timerTurns;
    publishStereoRoutingState();

    // A restore or preset replaces the parameter tree as a whole.
    const auto calibrationChanged =
        levelCalibration != nullptr && levelCalibration->completionToSave() != publishedCalibrationComplete;
    if (savedStateChanged || calibrationChanged ||
        applicationState->getParameterState().state != publishedParameterTree)
        publishSavedState();
}

void PluginProcessor::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier&)
{
    // Parameter values are read from the parameters themselves when saving.
    if (!tree.hasType("PARAM"))
        savedStateChanged = true;
}

void PluginProcessor::publishSavedState()
{
    savedStateChanged = false;
    publishedParameterTree = applicationState->getParameterState().state;
    publishedCalibrationComplete = levelCalibration != nullptr && levelCalibration->completionToSave();
    boundary.publish(HostState::capture(*this));
}

void PluginProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto currentValues = [this](const juce::String& id) -> std::optional<float>
    {
        const auto found = parametersById.find(id);
        if (found == parametersById.end())
            return std::nullopt;
        auto* parameter = found->second;
        return parameter->convertFrom0to1(parameter->getValue());
    };

    juce::String text;
    if (const auto pending = boundary.getPending())
    {
        text = HostState::savePending(*pending->document, currentValues);
    }
    else
    {
        if (InstanceBoundary::isMessageThread() && applicationState != nullptr)
            publishSavedState();

        if (const auto published = boundary.getPublished())
            text = HostState::save(*published, currentValues);
    }

    destData.replaceAll(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void PluginProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    auto parsed = HostState::parse(data, sizeInBytes > 0 ? static_cast<size_t>(sizeInBytes) : 0);
    std::shared_ptr<const juce::XmlElement> document = std::move(parsed.document);
    if (document == nullptr)
    {
        // Hosts hand over empty data for a new project; anything else refused is worth a word.
        if (sizeInBytes > 0)
            boundary.post(
                [this, reason = parsed.error]
                {
                    if (applicationState->onErrorMessage)
                        applicationState->onErrorMessage(
                            "The state saved with this project could not be read: " + reason);
                });
        return;
    }

    // Parsing, decoding and the parameter values happen here, on the calling thread. The trees belong
    // to the message thread: a host restoring from its own thread hands the tree work over and
    // returns; until it has been applied a save returns the restored state.
    std::shared_ptr<const HostState::PreparedRestore> prepared = HostState::prepareRestore(*this, *document);
    auto pending = std::make_shared<InstanceBoundary::Pending>();
    pending->document = document;
    boundary.handOff(std::move(pending), [this, prepared] { applyRestore(*prepared); });
}

void PluginProcessor::applyRestore(const HostState::PreparedRestore& prepared)
{
    const juce::ScopedLock sl(stateLock);
    HostState::applyRestore(*this, prepared);
    publishSavedState();

    const auto& refusals = prepared.report.refusals;
    if (!refusals.isEmpty() && applicationState->onErrorMessage)
        boundary.post([callback = applicationState->onErrorMessage,
                       message = "Some IRs saved with this project could not be restored:\n" +
                                 refusals.joinIntoString("\n")] { callback(message); });
}

bool PluginProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    const auto& in = layouts.getMainInputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    if (in != juce::AudioChannelSet::mono() && in != juce::AudioChannelSet::stereo())
        return false;
    return out.size() >= in.size();
}

void PluginProcessor::numChannelsChanged()
{
    updateStereoRoutingState();
}

PluginProcessor::StereoRoutingState PluginProcessor::updateStereoRoutingState()
{
    const auto numInputs = getTotalNumInputChannels();
    const auto numOutputs = getTotalNumOutputChannels();
    const StereoRoutingState routing{numInputs == 2 && numOutputs == 2, numOutputs == 2};

    instanceIsStereo.store(routing.instanceIsStereo);
    outputIsStereo.store(routing.outputIsStereo);

    // The host's threads leave the tree to the message-thread timer.
    if (InstanceBoundary::isMessageThread())
        publishStereoRoutingState();

    return routing;
}

void PluginProcessor::publishStereoRoutingState()
{
    // JUCE announces layout changes while the base is still being built.
    if (applicationState == nullptr)
        return;

    auto runtime = applicationState->getRuntime();
    for (const auto& [id, flag] : {std::pair{&ApplicationState::InstanceIsStereoId, &instanceIsStereo},
                                   std::pair{&ApplicationState::OutputIsStereoId, &outputIsStereo}})
    {
        const auto value = flag->load();
        if (!runtime.hasProperty(*id) || static_cast<bool>(runtime[*id]) != value)
            runtime.setProperty(*id, value, nullptr);
    }
}

void PluginProcessor::removeSpeakerStage()
{
    std::unique_ptr<VAROProcessor> removed;
    {
        const juce::ScopedLock lock(getCallbackLock());
        std::swap(varoProcessor, removed);
    }
}

bool PluginProcessor::installPendingIRs(int timeoutMs)
{
    const juce::ScopedLock lock(getCallbackLock());
    return multiEngine == nullptr || multiEngine->installPendingIRs(timeoutMs);
}

void PluginProcessor::setSlotMix(std::unique_ptr<SlotMix> newSlotMix)
{
    // The aligner belongs to the engines it was built for.
    autoAligner.reset();

    if (newSlotMix != nullptr && prepared)
        newSlotMix->prepare(processSpec.sampleRate, preparedBlockSize, getTotalNumOutputChannels());

    {
        const juce::ScopedLock lock(getCallbackLock());
        std::swap(multiEngine, newSlotMix);
    }
    // The previous mix goes here, outside the callback lock.
}

float PluginProcessor::gainFactor(const juce::AudioParameterFloat* parameter) noexcept
{
    if (parameter == nullptr)
        return 1.0f;
    return juce::Decibels::decibelsToGain(parameter->get(), -100.0f);
}

void PluginProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    samplesPerBlock = std::max(1, samplesPerBlock);
    const auto numOutputs = getTotalNumOutputChannels();
    const auto numChannels = std::max(getTotalNumInputChannels(), numOutputs);

    processSpec = {sampleRate, static_cast<juce::uint32>(samplesPerBlock),
                   static_cast<juce::uint32>(numChannels)};
    updateStereoRoutingState();

    // The library prefers the duplicate variant recorded at the host's rate.
    if (applicationState != nullptr)
        applicationState->getFileBrowserService().getBackend().enqueueCommand(
            SetDawSampleRateCmd{sampleRate});

    if (multiEngine != nullptr)
        multiEngine->prepare(sampleRate, samplesPerBlock, numOutputs);

    if (levelCalibration != nullptr)
    {
        levelCalibration->stereo = numOutputs == 2;
        levelCalibration->prepare({sampleRate, static_cast<juce::uint32>(samplesPerBlock),
                                   static_cast<juce::uint32>(std::max(1, numOutputs))});
    }

    inputGain.reset(sampleRate, gainRampSeconds);
    inputGain.setCurrentAndTargetValue(gainFactor(inputGainParameter));
    outputGain.reset(sampleRate, gainRampSeconds);
    outputGain.setCurrentAndTargetValue(gainFactor(outputGainParameter));

    // The speaker-dynamics stage; its output is delayed by the latency reported below.
    if (varoProcessor != nullptr)
    {
        varoProcessor->stereo = numOutputs == 2;
        varoProcessor->prepare(processSpec);
    }

    const auto latency = latencyForSampleRate(sampleRate);
    if (latency != getLatencySamples())
        setLatencySamples(latency);

    dryDelay.setMaximumDelayInSamples(std::max(1, latency));
    dryDelay.prepare({sampleRate, static_cast<juce::uint32>(samplesPerBlock), maxDryChannels});
    dryDelay.setDelay(static_cast<float>(latency));
    dryDelay.reset();
    dryBuffer.setSize(maxDryChannels, samplesPerBlock);

    const auto enabled = enabledParameter != nullptr && enabledParameter->get();
    bypassRamp.reset(sampleRate, bypassRampSeconds);
    bypassRamp.setCurrentAndTargetValue(enabled ? 1.0f : 0.0f);

    ballisticPeakCalculator.configure(sampleRate, 1.0, 100.0, ballisticPeakCalculator.holdMs);

    meterBuffer.setSize(1, samplesPerBlock);

    speakerLfo.prepare({sampleRate, static_cast<juce::uint32>(samplesPerBlock), 1});
    speakerLfo.setFrequency(speakerLfoFrequency);

    recorder.prepare(sampleRate, numOutputs, samplesPerBlock);

    preparedBlockSize = samplesPerBlock;
    preparedChannels = numChannels;
    prepared = true;
}

void PluginProcessor::clearOutputsWithoutInput(juce::AudioBuffer<float>& buffer) const noexcept
{
    // Hosts may hand over uncleared memory for outputs that have no input.
    const auto numChannels = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int channel = getTotalNumInputChannels(); channel < numChannels; ++channel)
        buffer.clear(channel, 0, buffer.getNumSamples());
}

void PluginProcessor::runDryDelay(juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const auto numChannels = std::min(buffer.getNumChannels(), maxDryChannels);
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = buffer.getWritePointer(channel);
        for (int i = 0; i < numSamples; ++i)
        {
            dryDelay.pushSample(channel, samples[i]);
            samples[i] = dryDelay.popSample(channel);
        }
    }
}

void PluginProcessor::sanitiseInput(juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.hasBeenCleared())
        return;
    const auto numSamples = buffer.getNumSamples();
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        Dsp::sanitise(buffer.getWritePointer(channel), numSamples);
}

void PluginProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    clearOutputsWithoutInput(buffer);
    sanitiseInput(buffer);

    if (prepared)
    {
        runDryDelay(buffer, buffer.getNumSamples());
        recorder.pushBlock(buffer, buffer.getNumSamples());
    }
}

void PluginProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    // Before anything keeps state from the block: a sample that is not a finite number counts as
    // silence, and one beyond +60 dBFS is clipped there.
    clearOutputsWithoutInput(buffer);
    sanitiseInput(buffer);

    if (!prepared)
        return;

    // While the host renders offline, IRs that are still on their way are installed before the
    // block, so that a render is exact from its first block. Never in real time.
    if (isNonRealtime() && multiEngine != nullptr)
        multiEngine->installPendingIRs(offlineInstallTimeoutMs);

    // Every stage is sized for the prepared block: a larger block runs in prepared-size pieces.
    Dsp::forEachPiece(buffer, preparedBlockSize,
                      [this](juce::AudioBuffer<float>& piece) { processChunk(piece); });
    recorder.pushBlock(buffer, buffer.getNumSamples());
}

void PluginProcessor::applyGain(juce::LinearSmoothedValue<float>& gain,
                                const juce::AudioParameterFloat* parameter,
                                juce::AudioBuffer<float>& buffer) const noexcept
{
    if (parameter == nullptr)
        return;

    gain.setTargetValue(gainFactor(parameter));
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    if (!gain.isSmoothing())
    {
        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::multiply(channels[channel], gain.getTargetValue(), numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto factor = gain.getNextValue();
        for (int channel = 0; channel < numChannels; ++channel)
            channels[channel][i] *= factor;
    }
}

void PluginProcessor::storeIfLarger(std::atomic<float>& peak, float value) noexcept
{
    // The reader exchanges the peak with zero at any moment: raise it only with a compare-exchange,
    // so a reading never loses this block's peak to a store based on an older value.
    auto current = peak.load(std::memory_order_relaxed);
    while (value > current && !peak.compare_exchange_weak(current, value, std::memory_order_relaxed))
    {
    }
}

void PluginProcessor::processChunk(juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numInputs = getTotalNumInputChannels();
    const auto numOutputs = getTotalNumOutputChannels();
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    clearOutputsWithoutInput(buffer);

    // Dry copy: the block as it came in, delayed by the reported latency.
    const auto numDryChannels = std::min(numChannels, maxDryChannels);
    dryBuffer.setSize(numDryChannels, numSamples, false, false, true);
    for (int channel = 0; channel < numDryChannels; ++channel)
        dryBuffer.copyFrom(channel, 0, buffer, channel, 0, numSamples);
    runDryDelay(dryBuffer, numSamples);

    const auto enabled = enabledParameter != nullptr && enabledParameter->get();
    bypassRamp.setTargetValue(enabled ? 1.0f : 0.0f);

    const auto summedToMono = numInputs == 2 && numChannels >= 2 && !routingIsStereo->load();
    if (summedToMono)
    {
        auto* left = buffer.getWritePointer(0);
        auto* right = buffer.getWritePointer(1);
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = 0.5f * (left[i] + right[i]);
            right[i] = 0.0f;
        }
    }

    applyGain(inputGain, inputGainParameter, buffer);

    if (numInputs == 1 && numOutputs == 2 && numChannels >= 2 && numSamples > 0)
        buffer.copyFrom(1, 0, buffer, 0, 0, numSamples);

    if (numChannels > 0)
    {
        const auto inLeft = largestMagnitude(buffer, 0, numSamples);
        const auto inRight =
            (numChannels < 2 || summedToMono) ? inLeft : largestMagnitude(buffer, 1, numSamples);
        storeIfLarger(inputPeakLeft, inLeft);
        storeIfLarger(inputPeakRight, inRight);
        if (std::max(inLeft, inRight) > inputClipThreshold)
            inputClipped.store(true, std::memory_order_relaxed);
    }

    if (multiEngine != nullptr && numChannels <= preparedChannels)
        multiEngine->process(buffer);

    // The level calibration listens to the blend; it never changes the block.
    if (levelCalibration != nullptr && numChannels > 0 && numSamples > 0)
    {
        juce::dsp::AudioBlock<float> block(buffer);
        levelCalibration->process(juce::dsp::ProcessContextReplacing<float>(block));
    }

    auto rms = 0.0f;
    for (int channel = 0; channel < numChannels && numSamples > 0; ++channel)
    {
        const auto* samples = buffer.getReadPointer(channel);
        auto sum = 0.0;
        for (int i = 0; i < numSamples; ++i)
            sum += static_cast<double>(samples[i] * samples[i]);
        rms = std::max(rms, static_cast<float>(std::sqrt(sum / numSamples)));
    }
    rmsLevel.store(rms, std::memory_order_relaxed);

    meterBuffer.setSize(1, numSamples, false, false, true);
    if (numChannels > 0)
        meterBuffer.copyFrom(0, 0, buffer, 0, 0, numSamples);
    else
        meterBuffer.clear();
    ballisticPeakCalculator.process(meterBuffer);

    updateSpeakerLfo(numSamples);
    ballisticPeakLevel.store(ballisticPeakCalculator.level, std::memory_order_relaxed);

    // The speaker-dynamics stage. Summed to mono, channel 1 is silent until it takes channel 0's
    // result below, so only channel 0 runs through the networks.
    {
        juce::dsp::AudioBlock<float> block(buffer);
        auto stageBlock = summedToMono ? block.getSingleChannelBlock(0) : block;
        if (numChannels > 0 && varoProcessor != nullptr)
            varoProcessor->process(juce::dsp::ProcessContextReplacing<float>(stageBlock));
    }

    applyGain(outputGain, outputGainParameter, buffer);

    if (summedToMono && numSamples > 0)
        buffer.copyFrom(1, 0, buffer, 0, 0, numSamples);

    if (bypassRamp.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto processed = bypassRamp.getNextValue();
            for (int channel = 0; channel < numDryChannels; ++channel)
            {
                auto& sample = buffer.getWritePointer(channel)[i];
                sample = sample * processed + dryBuffer.getSample(channel, i) * (1.0f - processed);
            }
        }
    }
    else if (!enabled)
    {
        for (int channel = 0; channel < numDryChannels; ++channel)
            buffer.copyFrom(channel, 0, dryBuffer, channel, 0, numSamples);
        for (auto* peak : {&inputPeakLeft, &inputPeakRight, &outputPeakLeft, &outputPeakRight})
            peak->store(0.0f, std::memory_order_relaxed);
    }

    if (numChannels > 0 && numSamples > 0)
    {
        const auto outLeft = largestMagnitude(buffer, 0, numSamples);
        const auto secondChannel = numChannels > 1 ? largestMagnitude(buffer, 1, numSamples) : 0.0f;
        if (std::max(outLeft, secondChannel) > clipThreshold)
            outputClipped.store(true, std::memory_order_relaxed);

        const auto outRight = (numChannels < 2 || summedToMono) ? outLeft : secondChannel;
        storeIfLarger(outputPeakLeft, outLeft);
        storeIfLarger(outputPeakRight, outRight);
    }
}

float PluginProcessor::speakerLfoFrequencyFor(const float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return speakerLfoFrequency;

    auto crossings = 0;
    for (int i = 1; i < numSamples; ++i)
        if ((samples[i - 1] > 0.0f && samples[i] < 0.0f) || (samples[i - 1] < 0.0f && samples[i] > 0.0f))
            ++crossings;

    const auto perBlock = static_cast<float>(crossings) * 512.0f / static_cast<float>(numSamples);
    return perBlock < 6.0f ? speakerLfoFrequency * perBlock / 6.0f : speakerLfoFrequency;
}

void PluginProcessor::updateSpeakerLfo(int numSamples) noexcept
{
    auto value = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        value = speakerLfo.processSample(0.0f);
    speakerLfoValue.store(value, std::memory_order_relaxed);

    speakerLfo.setFrequency(speakerLfoFrequencyFor(meterBuffer.getReadPointer(0), numSamples));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PluginProcessor();
}
