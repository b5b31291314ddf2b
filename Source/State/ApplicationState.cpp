#include "State/ApplicationState.h"

#include "Processor/PluginProcessor.h"
#include "State/ParamIds.h"
#include "State/ParameterSliderAttachment.h"
#include "State/Parameters.h"
#include "State/SlotAwareAttachments.h"

ApplicationState::ApplicationState(PluginProcessor& processorToUse)
    : processor(processorToUse)
{
    state.appendChild(juce::ValueTree(RuntimeId), nullptr);
    state.appendChild(juce::ValueTree(SettingsId), nullptr);

    buildSlots();

    // The parameter state has no undo manager: every undoable edit goes through our own actions and
    // attachments, so host automation never enters the undo history.
    parameterState = std::make_unique<juce::AudioProcessorValueTreeState>(processor, nullptr, ParametersId,
                                                                          createParameterLayout());

    mixerState = std::make_unique<MixerState>(*this);

    buildSnapshotNodes();
    state.appendChild(parameterState->state, nullptr);
    getImpulses().setProperty(SelectedImpulseId, 0, nullptr);

    for (int i = 0; i < ImpulseState::numSlots; ++i)
    {
        auto& slot = getSlot(i);
        parameterState->addParameterListener(ParamIds::getParamId(i, ParamIds::resonance),
                                             &slot.getFilterState());
        slot.selectSlot = [this](int index)
        {
            selectedImpulse().setValue(index, nullptr);
        };
    }

    buildAuditionSlot();
}

ApplicationState::~ApplicationState()
{
    for (int i = 0; i < ImpulseState::numSlots; ++i)
        parameterState->removeParameterListener(ParamIds::getParamId(i, ParamIds::resonance),
                                                &getSlot(i).getFilterState());

    // Empty the tree before the members go: children last first, then the properties.
    for (int i = state.getNumChildren(); --i >= 0;)
        state.removeChild(i, nullptr);
    state.removeAllProperties(nullptr);
}

void ApplicationState::buildSlots()
{
    auto impulses = state.getChildWithName(ImpulsesId);
    if (!impulses.isValid())
    {
        impulses = juce::ValueTree(ImpulsesId);
        state.appendChild(impulses, nullptr);
    }

    slots = std::make_unique<juce::OwnedArray<ImpulseState>>();
    for (int i = 0; i < ImpulseState::numSlots; ++i)
    {
        auto tree = impulses.getChildWithProperty(ImpulseState::IndexId, i);
        if (!tree.isValid())
        {
            tree = juce::ValueTree(ImpulseState::ImpulseId);
            tree.setProperty(ImpulseState::IndexId, i, nullptr);
            impulses.appendChild(tree, nullptr);
        }
        slots->add(new ImpulseState(tree, i, &undoManager));
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout ApplicationState::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (auto& param : Parameters::createGlobalParameters())
        layout.add(std::move(param));

    for (auto* slot : *slots)
    {
        auto slotParams = slot->initParams();
        auto filterParams = slot->getFilterState().initParams();
        for (auto* params : {&slotParams, &filterParams})
        {
            while (!params->isEmpty())
                layout.add(std::unique_ptr<juce::RangedAudioParameter>(params->removeAndReturn(0)));
        }
    }
    return layout;
}

void ApplicationState::buildSnapshotNodes()
{
    juce::ValueTree snapshots(SnapshotsId);
    for (const auto& letter : {SnapshotA, SnapshotB})
    {
        juce::ValueTree snapshot(SnapshotId);
        snapshot.setProperty(SnapshotLetterId, letter, nullptr);
        snapshots.appendChild(snapshot, nullptr);
    }
    state.appendChild(snapshots, nullptr);
}

void ApplicationState::buildAuditionSlot()
{
    auditionTree = juce::ValueTree(ImpulseState::ImpulseId);
    auditionTree.setProperty(ImpulseState::IndexId, ImpulseState::auditionSlotIndex, nullptr);
    auditionSlot = std::make_unique<ImpulseState>(auditionTree, ImpulseState::auditionSlotIndex, nullptr);

    auto slotParams = auditionSlot->initParams();
    auto filterParams = auditionSlot->getFilterState().initParams();
    for (auto* params : {&slotParams, &filterParams})
    {
        while (!params->isEmpty())
        {
            std::unique_ptr<juce::RangedAudioParameter> param(params->removeAndReturn(0));
            const auto id = param->getParameterID();
            auditionParameters[id] = std::move(param);
        }
    }
}

juce::RangedAudioParameter* ApplicationState::getAuditionParameter(const juce::String& parameterId) const
{
    const auto it = auditionParameters.find(parameterId);
    return it != auditionParameters.end() ? it->second.get() : nullptr;
}

ValueWrapper<int> ApplicationState::selectedImpulse() const
{
    // The constrainer goes in before the node is bound, so making the binding never writes.
    ValueWrapper<int> binding(juce::ValueTree(), SelectedImpulseId, nullptr, 0);
    binding.setConstrainer([](int value) { return juce::jlimit(0, ImpulseState::numSlots - 1, value); });
    binding.referToWithDefault(childOfType(ImpulsesId), SelectedImpulseId, nullptr, 0);
    return binding;
}

ValueWrapper<juce::String> ApplicationState::loadedSnapshot() const
{
    ValueWrapper<juce::String> binding(childOfType(SnapshotsId), LoadedSnapshotId, nullptr, SnapshotA);
    binding.setConstrainer([](juce::String letter) { return letter == SnapshotB ? SnapshotB : SnapshotA; });
    return binding;
}

ValueWrapper<juce::File> ApplicationState::displayedDirectory() const
{
    return {childOfType(RuntimeId), DisplayedDirectoryId, nullptr, juce::File()};
}

ValueWrapper<juce::String> ApplicationState::displayedIrInfo() const
{
    return {childOfType(RuntimeId), DisplayedInfoId, nullptr, juce::String()};
}

ValueWrapper<juce::String> ApplicationState::librarySelectedItem() const
{
    return {childOfType(RuntimeId), LibrarySelectedItemId, nullptr, juce::String()};
}

ValueWrapper<juce::String> ApplicationState::selectedListIR() const
{
    return {childOfType(RuntimeId), SelectedListIRId, nullptr, juce::String()};
}

ValueWrapper<juce::String> ApplicationState::searchScope() const
{
    return {childOfType(RuntimeId), SearchScopeId, nullptr, defaultSearchScope};
}

ValueWrapper<juce::String> ApplicationState::tooltip() const
{
    return {childOfType(RuntimeId), TooltipId, nullptr, juce::String()};
}

ValueWrapper<juce::String> ApplicationState::tooltipFallback() const
{
    return {childOfType(RuntimeId), TooltipFallbackId, nullptr, juce::String()};
}

std::unique_ptr<ParameterSliderAttachment>
ApplicationState::createSliderAttachment(juce::Slider& slider, const juce::String& parameterID)
{
    return createGlobalSliderAttachment(*this, slider, parameterID);
}

std::unique_ptr<SlotAwareSliderAttachment>
ApplicationState::createSliderAttachment(juce::Slider& slider, const juce::String& baseID, int slot)
{
    return createSlotSliderAttachment(*this, slider, baseID, slot);
}

std::unique_ptr<SlotAwareButtonAttachment>
ApplicationState::createButtonAttachment(juce::Button& button, const juce::String& baseID, int slot)
{
    return createSlotButtonAttachment(*this, button, baseID, slot);
}

std::pair<int, int> ApplicationState::getWindowSize() const
{
    return {static_cast<int>(state.getProperty(WindowWidthId, 0)),
            static_cast<int>(state.getProperty(WindowHeightId, 0))};
}

void ApplicationState::setWindowSize(int width, int height)
{
    state.setProperty(WindowWidthId, width, nullptr);
    state.setProperty(WindowHeightId, height, nullptr);
}
