#pragma once

#include "Dsp/SlotParameters.h"
#include "IR/IRCache.h"
#include "State/FilterState.h"
#include "State/ValueWrapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

// One IR slot: its "IMPULSE" subtree with the INFO child that names the loaded IR, the slot's switch,
// polarity, solo and delay parameters, its EQ and resonance parameters (FilterState) and the blend
// weight that the audio engine applies to it. Five slots (indices 0 to 4) and the audition slot
// (index 12345) exist per instance.
class ImpulseState
{
public:
    static constexpr int auditionSlotIndex = SlotParameters::auditionSlot;
    static constexpr int numSlots = SlotParameters::numSlots;

    inline static const juce::Identifier ImpulseId{"IMPULSE"};
    inline static const juce::Identifier IndexId{"Index"};
    inline static const juce::Identifier InfoId{"INFO"};
    inline static const juce::Identifier NameId{"Name"};
    inline static const juce::Identifier FilepathId{"Filepath"};
    inline static const juce::Identifier FilepathHashId{"FilepathHash"};
    inline static const juce::Identifier ContentHashId{"ContentHash"};
    inline static const juce::Identifier ImageId{"Image"};
    inline static const juce::Identifier SpectrumDataId{"SpectrumData"};
    inline static const juce::Identifier CreatorId{"Creator"};
    inline static const juce::Identifier CollectionId{"Collection"};
    inline static const juce::Identifier InfoUrlId{"InfoUrl"};
    inline static const juce::Identifier ImpulseDataId{"Data"};

    ImpulseState(juce::ValueTree state, int index, juce::UndoManager* undoManager);

    // Creates the slot's switch, polarity, solo and delay parameters, in that order; the caller owns them.
    juce::OwnedArray<juce::RangedAudioParameter> initParams();

    // Flips the slot's switch as one undoable step named "Toggle slot N"; does nothing on an empty slot.
    void toggleActive(bool withSelection);

    bool hasIr() const;

    // Returns every parameter to its default and empties INFO; records nothing in the undo history.
    void reset();

    ValueWrapper<juce::String> name() const;

    // What the slot shows and plays, kept by undo steps so that going back or forth never reads a
    // file again: a copy of INFO and the slot's own reference to its IR.
    struct Contents
    {
        juce::ValueTree info;
        std::shared_ptr<const IRCache::CachedIR> ir;
    };
    Contents captureContents() const;

    // Puts captured contents back: the IR reference first, then INFO's properties (the path digest
    // makes the engine take the IR, the name comes last). Parameters are left alone. Reads no file.
    void restoreContents(const Contents& contents);

    // Writes an IR entry into the slot after the loader's checks: tags, artwork and path into INFO,
    // the decoded audio into the cache (and the slot's own reference) under the path digest, then the
    // digest, which makes the slot's engine take the new IR, and last the name. False when the file's
    // audio cannot be read; the slot is then left as it was.
    bool loadImpulse(juce::ValueTree entry, const juce::Identifier& pathDigestId,
                     juce::Array<juce::Identifier> propertiesToCopy, std::shared_ptr<IRCache> cache,
                     bool resetParameters);

    // The decoded IR this slot plays, held by the slot itself so that cache eviction never loses it.
    std::shared_ptr<const IRCache::CachedIR> getCurrentIR() const { return currentIR; }
    // The slot's own IR when it is the one for the given path digest, else null (while a restore or
    // load changes the digest, the slot may still hold the IR of the one before).
    std::shared_ptr<const IRCache::CachedIR> getCurrentIRFor(const juce::String& digest) const
    {
        return digest.isNotEmpty() && digest == currentIRDigest ? currentIR : nullptr;
    }
    void setCurrentIR(std::shared_ptr<const IRCache::CachedIR> ir, const juce::String& digest)
    {
        currentIR = std::move(ir);
        currentIRDigest = currentIR != nullptr ? digest : juce::String();
    }

    // Told when the slot's audio was replaced under an unchanged path digest (the same file loaded
    // again after it changed on disk), which a listener of "FilepathHash" alone would miss.
    struct AudioListener
    {
        virtual ~AudioListener() = default;
        virtual void slotAudioReplaced(ImpulseState& slot) = 0;
    };
    void addAudioListener(AudioListener* listener) { audioListeners.add(listener); }
    void removeAudioListener(AudioListener* listener) { audioListeners.remove(listener); }
    void notifyAudioReplaced()
    {
        audioListeners.call([this](AudioListener& listener) { listener.slotAudioReplaced(*this); });
    }

    // Normalised values of the 22 slot parameters in creation order (own four, then the filter's).
    std::vector<float> captureParamSnapshot() const;

    int getIndex() const { return index; }
    juce::ValueTree getState() const { return state; }
    juce::ValueTree getInfo() const { return state.getChildWithName(InfoId); }
    juce::UndoManager* getUndoManager() const { return undoManager; }

    juce::AudioParameterBool* getEnabledParam() const { return enabledParam; }
    juce::AudioParameterBool* getPhaseParam() const { return phaseParam; }
    juce::AudioParameterBool* getSoloParam() const { return soloParam; }
    juce::AudioParameterFloat* getDelayParam() const { return delayParam; }
    const std::vector<juce::AudioProcessorParameter*>& getSlotParams() const { return slotParams; }

    FilterState& getFilterState() { return filterState; }
    const FilterState& getFilterState() const { return filterState; }

    std::function<void(int)> selectSlot;
    std::atomic<float> normalisedBlendWeight{1.0f};

private:
    int index;
    juce::ValueTree state;
    juce::UndoManager* undoManager;

    std::vector<juce::AudioProcessorParameter*> slotParams;
    juce::AudioParameterBool* enabledParam = nullptr;
    juce::AudioParameterBool* soloParam = nullptr;
    juce::AudioParameterBool* phaseParam = nullptr;
    juce::AudioParameterFloat* delayParam = nullptr;

    FilterState filterState;
    std::shared_ptr<const IRCache::CachedIR> currentIR;
    juce::String currentIRDigest;
    juce::ListenerList<AudioListener> audioListeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ImpulseState)
};
