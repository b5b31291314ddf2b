/*
 * Keeps one slot's INFO tree, parameters and IR reference in step while the slot is loaded,
 * toggled or emptied. initParams has to run before the slot's own parameters can be used, since
 * until then their pointers are null and slotParams is empty. Loading decodes the file first, then
 * writes INFO, the cache and the IR reference, with the name last, because hasIr goes by the name
 * alone. The tree writes here bypass the undo history; only toggleActive records a step.
 */
#include "State/ImpulseState.h"

#include "IR/ContentHash.h"
#include "IR/IRFileReader.h"
#include "Library/AudioFileTagger.h"
#include "State/IRPropertyIds.h"
#include "State/ParamIds.h"
#include "State/ParameterActions.h"
#include "State/Parameters.h"

ImpulseState::ImpulseState(juce::ValueTree stateToUse, int slotIndex, juce::UndoManager* undo)
    : index(slotIndex)
    , state(std::move(stateToUse))
    , undoManager(undo)
    , filterState(slotIndex)
{
    // INFO is created here so that later calls of getInfo find a child to write to. An invalid
    // state gets none, and hasIr then gives false.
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

    // The raw pointers are taken before release empties the smart pointers below. Ownership passes
    // to the returned array, so the parameters must outlive the slot's use of them.
    enabledParam = enabled.get();
    phaseParam = phase.get();
    soloParam = solo.get();
    delayParam = delay.get();
    // This order is the layout of the first four snapshot values: 0 switch, 1 polarity, 2 solo, 3
    // delay.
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
    // Values are normalised, and 0.5 or more counts as on: 1.0 becomes 0.0, and 0.0 becomes 1.0.
    const auto newValue = oldValue >= 0.5f ? 0.0f : 1.0f;

    // A new transaction keeps the toggle from merging with the edit before it.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction("Toggle slot " + juce::String(index + 1));

    // The gesture tells the host that one edit begins and ends, so both branches below have to
    // reach endChangeGesture.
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
    // Parameters go first, so they return to their defaults even when there is no INFO to empty.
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
    currentIR.reset();
    // Cleared last, so that a listener reacting to the name finds the digests and the IR reference
    // already gone.
    name().setValue(juce::String());
}

bool ImpulseState::loadImpulse(juce::ValueTree entry, const juce::Identifier& pathDigestId,
                               juce::Array<juce::Identifier> propertiesToCopy, std::shared_ptr<IRCache> cache,
                               bool resetParameters)
{
    auto info = getInfo();
    const juce::File file(entry[IRPropertyIds::FilepathId].toString());
    auto reader = IRFileReader::open(file);
    if (!info.isValid() || reader == nullptr)
        return false;

    // The audio is decoded before the slot is touched, so a file that cannot be read leaves it as it was.
    juce::AudioBuffer<float> decoded;
    if (!IRFileReader::decode(*reader, decoded))
        return false;

    const AudioFileTagger tagger(file);
    for (const auto& property : propertiesToCopy)
        info.setProperty(property, entry[property], nullptr);

    const auto artwork = tagger.getArtworkData();
    info.setProperty(ImageId, juce::Base64::toBase64(artwork.getData(), artwork.getSize()), nullptr);
    info.setProperty(FilepathId, file.getFullPathName(), nullptr);

    const auto pathDigest = entry[pathDigestId].toString();
    bool audioStored = false;
    if (cache != nullptr && pathDigest.isNotEmpty())
    {
        // The stored spectrum belongs to the audio that is being replaced.
        info.removeProperty(SpectrumDataId, nullptr);

        // A digest that comes with the entry saves the hashing. Otherwise it is computed here,
        // before put moves the decoded samples away.
        auto contentDigest = entry[IRPropertyIds::ContentHashId].toString();
        if (contentDigest.isEmpty())
            contentDigest = ContentHash::hashDecodedContent(decoded, reader->sampleRate,
                                                            reader->bitsPerSample, reader->lengthInSamples);
        if (contentDigest.isNotEmpty())
            info.setProperty(ContentHashId, contentDigest, nullptr);

        currentIR = cache->put(pathDigest, std::move(decoded), reader->sampleRate);
        audioStored = true;
    }

    if (pathDigest.isNotEmpty())
    {
        // Compared before the write below, which would make both sides equal.
        const auto unchanged = info[FilepathHashId].toString() == pathDigest;
        info.setProperty(FilepathHashId, pathDigest, nullptr);
        // The engine only hears of a changed digest; the same file loaded again may hold new audio.
        if (unchanged && audioStored)
            notifyAudioReplaced();
    }

    name().setValue(file.getFileName());

    // Polarity, delay and filter go to their defaults and the switch ends up on, while solo is
    // left as it is. One null check is enough because initParams sets all four pointers together.
    if (resetParameters && enabledParam != nullptr)
    {
        auto& enabled = static_cast<juce::AudioProcessorParameter&>(*enabledParam);
        const auto wasOn = enabled.getValue() >= 0.5f;
        for (auto* param : {static_cast<juce::AudioProcessorParameter*>(phaseParam),
                            static_cast<juce::AudioProcessorParameter*>(delayParam)})
            param->setValueNotifyingHost(param->getDefaultValue());
        for (auto* param : filterState.filterParams)
            param->setValueNotifyingHost(param->getDefaultValue());
        // A slot that is already on sends the host no further notification.
        if (!wasOn)
            enabled.setValueNotifyingHost(1.0f);
    }
    return true;
}

ValueWrapper<juce::String> ImpulseState::name() const
{
    return ValueWrapper<juce::String>(getInfo(), NameId, nullptr, juce::String());
}

// The order, slot parameters and then filter parameters, is the one restoreImpulse relies on when
// it walks both lists with a single index.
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
