#pragma once

#include "Dsp/Engine.h"
#include "Dsp/MultiEngine.h"
#include "State/ImpulseState.h"
#include "State/ValueWrapper.h"

#include <array>
#include <memory>

class ApplicationState;

// Where the slot engines meet the application state: the parameter pointers each engine reads, and
// the feeds that post each slot's IR to its engine's mailbox. The engines themselves never see the
// state.

// A slot parameter by its base ID ("enabled", "phase", ...) and slot index: the audition slot's own
// (non-host) parameter for the audition index, the host parameter of that slot otherwise. Null when
// the slot has no such parameter. Builds an ID string, so never call it on the audio thread.
juce::RangedAudioParameter* findSlotParameter(ApplicationState& state, const juce::String& baseId, int slot);

template <typename ParameterType>
ParameterType* findSlotParameter(ApplicationState& state, const juce::String& baseId, int slot)
{
    return dynamic_cast<ParameterType*>(findSlotParameter(state, baseId, slot));
}

// The parameters an engine of slot 0 to 4 or of the audition slot reads.
SlotParameters slotParametersFor(ApplicationState& state, int slot);
MultiEngine::Parameters slotMixParametersFor(ApplicationState& state);

// Posts a slot's "FilepathHash" to an engine's mailbox whenever it changes, and again when the slot
// reports new audio under an unchanged digest. Message thread.
class SlotIRFeed : private ImpulseState::AudioListener
{
public:
    // With postNow, posts what the slot names at once.
    SlotIRFeed(ImpulseState* slot, IRMailbox& mailbox, bool postNow);
    ~SlotIRFeed() override;

    // Posts what the slot names now.
    void post();

private:
    void slotAudioReplaced(ImpulseState&) override { post(); }

    ImpulseState* slot;
    IRMailbox& mailbox;
    ValueWrapper<juce::String> filepathHash;

    JUCE_DECLARE_NON_COPYABLE(SlotIRFeed)
};

// One engine bound to its slot. A live one follows the slot at once; an offline one (for rendering)
// loads what the slot names only when loadFromSlot is called, and follows it from then on.
class BoundEngine : public Engine
{
public:
    BoundEngine(ApplicationState& state, int slot, std::shared_ptr<IRCache> cache, bool offline = false);

    void loadFromSlot() { feed.post(); }

private:
    SlotIRFeed feed;
};

// The slot mix bound to the application state: every engine fed from its slot, and the audition
// switch (RUNTIME "Audition") passed on as it changes.
class BoundSlotMix : public MultiEngine
{
public:
    // A live mix follows its slots at once; an offline one (for rendering) loads what they name only
    // when loadFromSlots is called, and follows them from then on.
    BoundSlotMix(ApplicationState& state, std::shared_ptr<IRCache> cache, bool offline);
    ~BoundSlotMix() override;

    void loadFromSlots();

private:
    std::vector<std::unique_ptr<SlotIRFeed>> feeds;
    ValueWrapper<bool> auditionSwitch;
};
