#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

// Base of the stages that the real-time chain drives with a processing context and that read the
// instance's parameters. The three parameter hooks are for the derived stage or its owner to call;
// the base never calls them.
class ParameterConnectedProcessor : public juce::dsp::ProcessorBase
{
public:
    explicit ParameterConnectedProcessor(juce::AudioProcessorValueTreeState& parameterState)
        : parameters(parameterState)
    {
    }

    ~ParameterConnectedProcessor() override = default;

    virtual void connectAllParameters() {}
    virtual void updateAllParameters() {}
    virtual void updateParametersAsNeeded() {}

    // Set by the owner before every prepare: whether the processed blocks have two channels.
    bool stereo = false;

protected:
    juce::AudioProcessorValueTreeState& parameters;

private:
    JUCE_DECLARE_NON_COPYABLE(ParameterConnectedProcessor)
};
