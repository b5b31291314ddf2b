#include "State/ImpulseState.h"

#include "State/ParamIds.h"
#include "State/ParameterActions.h"
#include "State/Parameters.h"

ImpulseState::ImpulseState(juce::ValueTree stateToUse, int slotIndex, juce::UndoManager* undo)
    : index(slotIndex)
    , state(std::move(stateToUse))
    , undoManager(undo)
    , filterState(slotIndex)
{
    if (state.isValid() && !state.getChildWithName(InfoId).isValid())
        state.appendChild(juce::ValueTree(InfoId), nullptr);
}

juce::OwnedArray<juce::RangedAudioParameter> ImpulseState::initParams()
{
    juce::OwnedArray<juce::RangedAudioParameter> params;
    const auto idFor = [this](const juce::ParameterID& base)
    {
        return juce::ParameterID(ParamIds::getParamId(index, base), 1);
    };

    auto enabled = Parameters::makeBoolParam(idFor(ParamIds::enabled), false);
    auto phase = Parameters::makeBoolParam(idFor(ParamIds::phase), false);
    auto solo = Parameters::makeBoolParam(idFor(ParamIds::solo), false);
    auto delay = Parameters::makeDelayParam(idFor(ParamIds::delay));

    enabledParam = enabled.get();
    phaseParam = phase.get();
    soloParam = solo.get();
    delayParam = delay.get();
    slotParams = {enabledParam, phaseParam, soloParam, delayParam};

    params.add(enabled.release());
    params.add(phase.release());
    params.add(solo.release());
    params.add(delay.release());
    return params;
}

void ImpulseState::toggleActive(bool withSelection)
{
    if (!hasIr() || enabledParam == nullptr)
        return;

    auto& enabled = static_cast<juce::AudioProcessorParameter&>(*enabledParam);
    const auto oldValue = enabled.getValue();
    const auto newValue = oldValue >= 0.5f ? 0.0f : 1.0f;

    if (undoManager != nullptr)
        undoManager->beginNewTransaction("Toggle slot " + juce::String(index + 1));

    enabledParam->beginChangeGesture();
    if (undoManager != nullptr)
    {
        auto select = withSelection && selectSlot ? selectSlot : std::function<void(int)>{};
        undoManager->perform(new SetParamAction(enabledParam, newValue, oldValue, index, std::move(select)));
    }
    else
    {
        enabledParam->setValueNotifyingHost(newValue);
    }
    enabledParam->endChangeGesture();
}

bool ImpulseState::hasIr() const
{
    const auto info = getInfo();
    return info.isValid() && info[NameId].toString().isNotEmpty();
}

void ImpulseState::reset()
{
    for (auto* param : slotParams)
        param->setValueNotifyingHost(param->getDefaultValue());
    for (auto* param : filterState.filterParams)
        param->setValueNotifyingHost(param->getDefaultValue());

    auto info = getInfo();
    if (!info.isValid())
        return;

    info.setProperty(FilepathId, juce::String(), nullptr);
    info.setProperty(FilepathHashId, juce::String(), nullptr);
    info.setProperty(ContentHashId, juce::String(), nullptr);
    info.removeProperty(SpectrumDataId, nullptr);
    name().setValue(juce::String());
}

ValueWrapper<juce::String> ImpulseState::name() const
{
    return ValueWrapper<juce::String>(getInfo(), NameId, nullptr, juce::String());
}

std::vector<float> ImpulseState::captureParamSnapshot() const
{
    std::vector<float> values;
    values.reserve(slotParams.size() + filterState.filterParams.size());
    for (auto* param : slotParams)
        values.push_back(param->getValue());
    for (auto* param : filterState.filterParams)
        values.push_back(param->getValue());
    return values;
}
