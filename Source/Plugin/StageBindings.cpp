/*
 * Binds the speaker stage to its parameters: raw value pointers for reading, and a callback that
 * writes the amount through the host.
 */
#include "Plugin/StageBindings.h"

#include "State/ParamIds.h"

VAROProcessor::Controls speakerControlsFor(juce::AudioProcessorValueTreeState& parameters)
{
    return {parameters.getRawParameterValue(ParamIds::speakerDynamicsValue.getParamID()),
            parameters.getRawParameterValue(ParamIds::speakerDynamicsMode.getParamID()),
            parameters.getRawParameterValue(ParamIds::speakerDynamicsOn.getParamID())};
}

LevelCalibrationProcessor::AmountSetter
calibrationAmountSetterFor(juce::AudioProcessorValueTreeState& parameters)
{
    auto* amount = parameters.getParameter(ParamIds::speakerDynamicsValue.getParamID());
    jassert(amount != nullptr);
    return [amount](float value)
    {
        // A release build compiles out the assertion above, so an unknown ID makes the callback do
        // nothing.
        if (amount == nullptr)
            return;
        // The clamp keeps the value within the 0 to 1 scale of host notifications.
        const auto normalised = juce::jlimit(0.0f, 1.0f, amount->convertTo0to1(value));
        amount->beginChangeGesture();
        amount->setValueNotifyingHost(normalised);
        amount->endChangeGesture();
    };
}
