/*
 * Connects engines to the application state in two steps. First the parameter pointers are
 * collected, because the engine base constructors take them; then one SlotIRFeed per engine posts
 * the slot's digest and audio to that engine's mailbox. Live engines get a first post at
 * construction, offline ones wait for an explicit load or a change in the slot.
 */
#include "Plugin/EngineBindings.h"

#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "State/PlainValueParameters.h"

namespace
{
ImpulseState* slotStateFor(ApplicationState& state, int slot)
{
    if (slot == ImpulseState::auditionSlotIndex)
        return &state.getAuditionSlot();
    if (slot >= 0 && slot < ImpulseState::numSlots)
        return &state.getSlot(slot);
    // Any other index gives null, which callers must handle: slotParametersFor then leaves
    // blendWeight and filters unset, and SlotIRFeed registers no listener.
    return nullptr;
}
} // namespace

juce::RangedAudioParameter* findSlotParameter(ApplicationState& state, const juce::String& baseId, int slot)
{
    const auto id = ParamIds::getParamId(slot, juce::ParameterID(baseId));
    if (slot == ImpulseState::auditionSlotIndex)
        return state.getAuditionParameter(id);
    return state.getParameterState().getParameter(id);
}

SlotParameters slotParametersFor(ApplicationState& state, int slot)
{
    const auto valueOf = [&](const juce::ParameterID& id)
    {
        return plainValueOf(findSlotParameter(state, id.getParamID(), slot));
    };

    SlotParameters parameters;
    parameters.slot = slot;
    parameters.enabled = valueOf(ParamIds::enabled);
    parameters.solo = valueOf(ParamIds::solo);
    parameters.phase = valueOf(ParamIds::phase);
    parameters.delay = valueOf(ParamIds::delay);
    // Looked up without a slot, unlike the others: a single switch serves every engine, the
    // audition one included.
    parameters.autoAlign =
        plainValueOf(state.getParameterState().getParameter(ParamIds::autoAlign.getParamID()));

    if (auto* slotState = slotStateFor(state, slot))
    {
        // Points into the slot state rather than copying the weight, so that state must outlive
        // whatever reads these parameters.
        parameters.blendWeight = &slotState->normalisedBlendWeight;
        parameters.filters = slotState->getFilterState().getParameters();
    }
    return parameters;
}

MultiEngine::Parameters slotMixParametersFor(ApplicationState& state)
{
    MultiEngine::Parameters parameters;
    for (int slot = 0; slot < MultiEngine::numSlotEngines; ++slot)
        parameters[static_cast<std::size_t>(slot)] = slotParametersFor(state, slot);
    parameters[MultiEngine::auditionEngineIndex] = slotParametersFor(state, ImpulseState::auditionSlotIndex);
    return parameters;
}

SlotIRFeed::SlotIRFeed(ImpulseState* slotToFollow, IRMailbox& mailboxToFeed, bool postNow)
    : slot(slotToFollow)
    , mailbox(mailboxToFeed)
    , filepathHash(slot != nullptr ? slot->getInfo() : juce::ValueTree(), ImpulseState::FilepathHashId,
                   nullptr, juce::String())
{
    if (slot != nullptr)
        slot->addAudioListener(this);
    if (postNow)
        post();
    filepathHash.onChange = [this]
    {
        post();
    };
}

SlotIRFeed::~SlotIRFeed()
{
    // The handler captures this, so it is detached before the members it uses are destroyed.
    filepathHash.onChange = nullptr;
    if (slot != nullptr)
        slot->removeAudioListener(this);
}

void SlotIRFeed::post()
{
    // The digest is read once and the audio requested for that same digest, so the posted pair
    // belongs together. The audio may be null.
    const auto digest = filepathHash.get();
    mailbox.post(digest, slot != nullptr ? slot->getCurrentIRFor(digest) : nullptr);
}

// The Engine base is complete before feed is built, so its mailbox exists by then; on destruction
// feed goes first.
BoundEngine::BoundEngine(ApplicationState& state, int slot, std::shared_ptr<IRCache> cache, bool offline)
    : Engine(slotParametersFor(state, slot), std::move(cache), offline)
    , feed(slotStateFor(state, slot), getMailbox(), !offline)
{
}

BoundSlotMix::BoundSlotMix(ApplicationState& state, std::shared_ptr<IRCache> cache, bool offline)
    : MultiEngine(slotMixParametersFor(state), std::move(cache), offline)
    , auditionSwitch(state.getRuntime(), ApplicationState::AuditionId, nullptr, false)
{
    for (int index = 0; index < getNumEngines(); ++index)
    {
        // Engine index and slot index agree except for the audition engine, which has to be
        // translated to the audition slot's own index.
        const auto slot = index == auditionEngineIndex ? ImpulseState::auditionSlotIndex : index;
        feeds.push_back(
            std::make_unique<SlotIRFeed>(slotStateFor(state, slot), getEngine(index).getMailbox(), !offline));
    }

    // No handler is set yet, so the present value is passed on by hand.
    setAudition(auditionSwitch.get());
    auditionSwitch.onChange = [this]
    {
        setAudition(auditionSwitch.get());
    };
}

BoundSlotMix::~BoundSlotMix()
{
    auditionSwitch.onChange = nullptr;
}

void BoundSlotMix::loadFromSlots()
{
    for (auto& feed : feeds)
        feed->post();
}
