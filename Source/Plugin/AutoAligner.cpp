/*
 * Turns a change of the auto-align parameter into a rebuild of every engine. parameterChanged
 * raises pendingReload on whichever thread calls it; handleAsyncUpdate, reached through the async
 * update or the 20 ms timer, takes the flag down and rebuilds. Whichever route comes first does
 * the work, and the other finds nothing pending.
 */
#include "Plugin/AutoAligner.h"

#include "Dsp/MultiEngine.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"

AutoAligner::AutoAligner(ApplicationState& state, MultiEngine& enginesToRebuild)
    : applicationState(state)
    , engines(enginesToRebuild)
{
    applicationState.getParameterState().addParameterListener(ParamIds::autoAlign.getParamID(), this);
    rebuildEngines();
    startTimer(pollIntervalMs);
}

AutoAligner::~AutoAligner()
{
    applicationState.getParameterState().removeParameterListener(ParamIds::autoAlign.getParamID(), this);
    stopTimer();
    cancelPendingUpdate();
}

void AutoAligner::parameterChanged(const juce::String&, float)
{
    pendingReload.exchange(true);

    // Triggering an AsyncUpdater takes a lock and writes to a socket on Linux: only the message
    // thread does it. Other threads leave the flag to the timer.
    if (juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
}

void AutoAligner::handleAsyncUpdate()
{
    // Cleared before the rebuild, not after: a change that arrives while the engines rebuild
    // raises the flag again and gets a rebuild of its own.
    if (pendingReload.exchange(false))
        rebuildEngines();
}

void AutoAligner::timerCallback()
{
    handleAsyncUpdate();
}

void AutoAligner::rebuildEngines()
{
    for (auto* engine : engines.engines)
    {
        engine->alignThreshold.store(alignThreshold);
        engine->rebuild();
    }
}

bool AutoAligner::isReloadPending() const noexcept
{
    if (pendingReload.load())
        return true;
    for (auto* engine : engines.engines)
        if (engine->isBuilding())
            return true;
    return false;
}
