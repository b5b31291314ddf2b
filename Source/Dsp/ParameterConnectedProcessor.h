#pragma once

#include <juce_dsp/juce_dsp.h>

// Base of the stages that the real-time chain drives with a processing context and that follow
// plain parameter values handed to them. The three parameter hooks are for the derived stage or its
// owner to call; the base never calls them.
class ParameterConnectedProcessor : public juce::dsp::ProcessorBase
{
public:
    ParameterConnectedProcessor() = default;
    ~ParameterConnectedProcessor() override = default;

    virtual void connectAllParameters() {}
    virtual void updateAllParameters() {}
    virtual void updateParametersAsNeeded() {}

    // Set by the owner before every prepare: whether the processed blocks have two channels.
    bool stereo = false;

private:
    JUCE_DECLARE_NON_COPYABLE(ParameterConnectedProcessor)
};
