#include "State/ParameterFollower.h"

ParameterFollower::ParameterFollower(juce::RangedAudioParameter& parameterToFollow,
                                     std::function<void(float)> onChangeFunction)
    : parameter(parameterToFollow)
    , onChange(std::move(onChangeFunction))
{
    parameter.addListener(this);
    startTimer(pollIntervalMs);
}

ParameterFollower::~ParameterFollower()
{
    // Once removeListener returns, no listener call is running (the parameter holds its listener
    // lock while it calls), so nothing can raise the flag after this.
    parameter.removeListener(this);
    stopTimer();
}

void ParameterFollower::sendInitialUpdate()
{
    changedElsewhere.store(false);
    deliver(parameter.getValue());
}

void ParameterFollower::parameterValueChanged(int, float newValue)
{
    if (juce::Thread::getCurrentThreadId() == messageThread)
    {
        changedElsewhere.store(false);
        deliver(newValue);
    }
    else
    {
        changedElsewhere.store(true);
    }
}

void ParameterFollower::timerCallback()
{
    if (changedElsewhere.exchange(false))
        deliver(parameter.getValue());
}

void ParameterFollower::deliver(float normalisedValue)
{
    if (onChange)
        onChange(parameter.convertFrom0to1(normalisedValue));
}
