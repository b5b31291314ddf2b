#pragma once

#include "State/ControlSource.h"
#include "State/ParameterFollower.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Binds a slider to a global parameter (one of no slot). Each user change is one undo transaction,
// named "Setting <name> from <old value>" while it lasts and "Set <name> to <new value>" once it
// ends, holding one SetParamAction (slot -1) per distinct value. Parameter changes from anywhere
// move the slider without recording anything. Built with no parameter it binds nothing and leaves
// the slider alone. Message thread only; destroy it before the parameter, the slider and the undo
// manager.
class ParameterSliderAttachment : private juce::Slider::Listener
{
public:
    ParameterSliderAttachment(juce::RangedAudioParameter* parameter, juce::Slider& slider,
                              juce::UndoManager& undoManager);
    ~ParameterSliderAttachment() override;

    bool isBound() const { return parameter != nullptr; }

private:
    void sliderValueChanged(juce::Slider*) override;
    void sliderDragStarted(juce::Slider*) override;
    void sliderDragEnded(juce::Slider*) override;
    void setValue(float plainValue);

    juce::RangedAudioParameter* parameter;
    juce::Slider& slider;
    juce::UndoManager& undoManager;
    std::unique_ptr<ParameterFollower> follower;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParameterSliderAttachment)
};

// A global parameter's slider: gives the slider the test id
// parameterID and binds it to that parameter through the state's undo manager. An ID that names no
// parameter gives an attachment that binds nothing.
std::unique_ptr<ParameterSliderAttachment>
createGlobalSliderAttachment(ControlSource& app, juce::Slider& slider, const juce::String& parameterID);
