/*
 * Keeps the blend weights in step with the two marker parameters and the slot switches, and
 * carries marker moves back to the parameters. Changes enter through parameterChanged, at once on
 * the message thread or by a flag the timer polls, and end in update, which hands the mixer a new
 * marker or active set. In the other direction setMarker updates the blend first, then leaves a
 * pending point for handleAsyncUpdate or endUndoGesture to write. Writes during a gesture bypass
 * the undo manager until endUndoGesture records the whole move; the caller sets gestureActive and
 * the start values beforehand.
 */
#include "State/MixerState.h"

#include "State/ImpulseState.h"
#include "State/ParamIds.h"
#include "State/ParameterActions.h"
#include "State/PentagramHelper.h"
#include "td_base/FloatCompare.h"

#include <algorithm>
#include <cmath>

std::vector<ImpulseState*> getActive(const juce::OwnedArray<ImpulseState>& slots)
{
    std::vector<ImpulseState*> active;
    for (auto* slot : slots)
    {
        auto* enabled = slot->getEnabledParam();
        // getValue is reached through the base class and gives the normalised value; 0.5 and above
        // counts as on.
        if (enabled != nullptr && static_cast<juce::AudioProcessorParameter*>(enabled)->getValue() >= 0.5f)
            active.push_back(slot);
    }
    return active;
}

namespace
{
std::vector<int> sortedIndices(const std::vector<ImpulseState*>& slots)
{
    std::vector<int> indices;
    for (auto* slot : slots)
        indices.push_back(slot->getIndex());
    // Sorted so that update compares sets: the same slots in another order are no change.
    std::sort(indices.begin(), indices.end());
    return indices;
}

float normalisedValue(const juce::AudioParameterFloat& parameter)
{
    return static_cast<const juce::AudioProcessorParameter&>(parameter).getValue();
}
} // namespace

MixerState::MixerState(const juce::OwnedArray<ImpulseState>& slotsToFollow,
                       juce::AudioProcessorValueTreeState& parameters, juce::UndoManager* undoManagerToUse)
    : slots(slotsToFollow)
    , parameterState(parameters)
    , undoManager(undoManagerToUse)
{
    // The cast gives null for a missing parameter or one of another type, so both pointers are
    // checked before use.
    xParameter = dynamic_cast<juce::AudioParameterFloat*>(
        parameterState.getParameter(ParamIds::multiMixX.getParamID()));
    yParameter = dynamic_cast<juce::AudioParameterFloat*>(
        parameterState.getParameter(ParamIds::multiMixY.getParamID()));

    // appliedMarker keeps its (-1, -1), so the first update sees a different marker and passes it
    // to the mixer.
    if (xParameter != nullptr && yParameter != nullptr)
        marker = {xParameter->get(), yParameter->get()};

    listenedParameterIds.push_back(ParamIds::multiMixX.getParamID());
    listenedParameterIds.push_back(ParamIds::multiMixY.getParamID());
    for (auto* slot : slots)
        listenedParameterIds.push_back(ParamIds::getParamId(slot->getIndex(), ParamIds::enabled));
    for (const auto& id : listenedParameterIds)
        parameterState.addParameterListener(id, this);

    // Reserved first so that no push_back moves a wrapper whose callback is already set.
    slotNames.reserve(static_cast<size_t>(slots.size()));
    for (auto* slot : slots)
    {
        slotNames.push_back(slot->name());
        slotNames.back().onChange = [this]
        {
            update();
        };
    }

    startTimer(hostChangePollIntervalMs);
}

MixerState::~MixerState()
{
    // Both callbacks use members, so they are stopped before anything is destroyed; a marker still
    // pending is dropped unwritten.
    stopTimer();
    cancelPendingUpdate();
    for (const auto& id : listenedParameterIds)
        parameterState.removeParameterListener(id, this);
}

void MixerState::parameterChanged(const juce::String&, float)
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        // A host thread (possibly the audio thread): no locks, no messages, no allocation here.
        hostChangePending.store(true);
        return;
    }

    readMarkerFromParameters();
    update();
}

void MixerState::timerCallback()
{
    // The flag is cleared before the parameters are read, so a change landing during the read
    // raises it again for the next tick.
    if (!hostChangePending.exchange(false))
        return;
    readMarkerFromParameters();
    update();
}

void MixerState::readMarkerFromParameters()
{
    if (xParameter != nullptr && yParameter != nullptr)
        marker = {xParameter->get(), yParameter->get()};
}

void MixerState::update()
{
    const auto active = getActive(slots);

    bool markerChanged = false;
    // As a negated equality this treats a NaN coordinate as changed on each call.
    if (!(marker.x == appliedMarker.x) || !(marker.y == appliedMarker.y))
    {
        appliedMarker = marker;
        mixer.updateMarker(appliedMarker);
        markerChanged = true;
    }

    if (sortedIndices(activeSlots) == sortedIndices(active))
    {
        if (markerChanged)
            sendChangeMessage();
        return;
    }

    // The first change of the active set uses up the request, even when the counts below rule out
    // recentring.
    const auto centre = centreOnNextActiveChange;
    centreOnNextActiveChange = false;
    const auto previousCount = activeSlots.size();

    // Must be set before the recentring below: that comes back into update through setMarker, and
    // the inner call has to find the set unchanged and return early.
    activeSlots = active;
    mixer.activeSlots = activeSlots;
    mixer.calcMix();
    // Clamps again from the requested point, so a marker pushed inward by a smaller polygon can
    // return when the polygon grows.
    mixer.updateMarker(appliedMarker);

    if (centre && ((previousCount == 1 && active.size() == 2) || (previousCount == 0 && active.size() == 1)))
    {
        // The recentring is part of the switch that caused it: its write joins that transaction.
        const juce::ScopedValueSetter<bool> joining(recentringForSwitch, true);
        centerMarkerToMiddle();
    }

    sendChangeMessage();
}

void MixerState::setMarker(juce::Point<float> newMarker, juce::Rectangle<float>)
{
    marker = newMarker;
    update();
    // With two or more active slots the parameters store the point the pentagon shows (constrained
    // into the active polygon), so a saved or automated position reproduces exactly that blend.
    if (activeSlots.size() >= 2 && std::isfinite(mixer.marker.x) && std::isfinite(mixer.marker.y))
        marker = appliedMarker = mixer.marker;
    {
        // The write comes on a later message, when recentringForSwitch has already been reset, so
        // its value is kept with the point. Several moves before that message leave just the last
        // one.
        const juce::ScopedLock sl(lock);
        pendingMarker = marker;
        pendingJoinsTransaction = recentringForSwitch;
    }
    triggerAsyncUpdate();
}

void MixerState::centerMarkerToMiddle()
{
    // Reads the switches rather than activeSlots, so a change that update has not handled yet
    // already counts.
    const auto active = getActive(slots);
    if (active.empty())
    {
        setMarker({0.5f, 0.5f});
        return;
    }

    std::vector<juce::Point<float>> corners;
    PentagramHelper::getRelativePentagram(corners);
    juce::Point<float> sum;
    for (auto* slot : active)
        sum += corners[static_cast<size_t>(slot->getIndex())];
    setMarker(sum / static_cast<float>(active.size()));
}

bool MixerState::takePendingMarker(juce::Point<float>& point, bool& joinsTransaction)
{
    const juce::ScopedLock sl(lock);
    if (!pendingMarker.has_value())
        return false;
    point = *pendingMarker;
    joinsTransaction = pendingJoinsTransaction;
    pendingJoinsTransaction = false;
    pendingMarker.reset();
    return true;
}

void MixerState::handleAsyncUpdate()
{
    juce::Point<float> point;
    bool joins = false;
    if (takePendingMarker(point, joins))
    {
        if (xParameter != nullptr && yParameter != nullptr)
            writeParameters(point, joins);
        return;
    }

    // Reached with no point waiting, for instance when endUndoGesture took it before this callback
    // ran; the parameters then decide the marker.
    readMarkerFromParameters();
    update();
}

void MixerState::writeParameters(juce::Point<float> point, bool joinsTransaction)
{
    // Outside a gesture a write is an undo step of its own, never part of whatever came before
    // (only the recentring of a slot switch belongs to that switch).
    if (!gestureActive && !joinsTransaction && undoManager != nullptr)
    {
        const auto changes = [](juce::AudioParameterFloat& parameter, float coordinate)
        {
            return !VARO::approximatelyEqual(parameter.convertTo0to1(coordinate), normalisedValue(parameter));
        };
        // A transaction is begun just when a value will change; otherwise a write without effect
        // would split the next action from the transaction it belongs to.
        if (changes(*xParameter, point.x) || changes(*yParameter, point.y))
            undoManager->beginNewTransaction(TransactionNames::mixerPosition);
    }
    // Writing x can call parameterChanged at once, which rereads marker with the new x and the old
    // y; point is a copy, so y is still written as asked.
    writeParameter(*xParameter, point.x);
    writeParameter(*yParameter, point.y);
}

void MixerState::writeParameter(juce::AudioParameterFloat& parameter, float coordinate)
{
    const auto newValue = parameter.convertTo0to1(coordinate); // clamped into [0, 1]
    const auto oldValue = normalisedValue(parameter);
    if (VARO::approximatelyEqual(newValue, oldValue))
        return;

    if (gestureActive || undoManager == nullptr)
        parameter.setValueNotifyingHost(newValue);
    else
        undoManager->perform(new SetParamAction(&parameter, newValue, oldValue, -1, {}));
}

void MixerState::endUndoGesture()
{
    juce::Point<float> point;
    bool joins = false;
    // Flushed while gestureActive is still true, so the last move is written directly and does not
    // become an undo step of its own.
    if (takePendingMarker(point, joins) && xParameter != nullptr && yParameter != nullptr)
        writeParameters(point, joins);

    gestureActive = false;

    if (undoManager == nullptr || xParameter == nullptr || yParameter == nullptr)
        return;

    // Compared on the normalised 0 to 1 scale, so the caller has to record the start values on
    // that scale too.
    const auto endX = normalisedValue(*xParameter);
    const auto endY = normalisedValue(*yParameter);
    if (VARO::approximatelyEqual(endX, gestureStartX) && VARO::approximatelyEqual(endY, gestureStartY))
        return;

    // The parameters already stand at their end values; the actions give undo the way back. For x
    // moved from 0.2 to 0.7, the action holds 0.7 as new and 0.2 as old.
    undoManager->beginNewTransaction(TransactionNames::mixerPosition);
    undoManager->perform(new SetParamAction(xParameter, endX, gestureStartX, -1, {}));
    undoManager->perform(new SetParamAction(yParameter, endY, gestureStartY, -1, {}));
}
