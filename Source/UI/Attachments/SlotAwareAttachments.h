#pragma once

#include "State/ControlSource.h"
#include "State/ParameterFollower.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Binds a slider to one slot's parameter. Every user change (a drag, a wheel step, a double-click
// or Alt-click reset, a typed value) is one undo transaction named "Set <name> to <value>" that
// holds one SetParamAction per distinct value; each action re-selects the slot when it is
// performed, undone or redone. Parameter changes from anywhere move the slider without recording
// anything. Message thread only; destroy it before the parameter, the slider and the undo manager.
class SlotAwareSliderAttachment : private juce::Slider::Listener
{
public:
    SlotAwareSliderAttachment(juce::RangedAudioParameter& parameter, juce::Slider& slider,
                              juce::UndoManager& undoManager, int slot, std::function<void(int)> selectSlot);
    ~SlotAwareSliderAttachment() override;

private:
    void sliderValueChanged(juce::Slider*) override;
    void sliderDragStarted(juce::Slider*) override;
    void sliderDragEnded(juce::Slider*) override;
    void setValue(float plainValue);

    juce::RangedAudioParameter& parameter;
    juce::Slider& slider;
    juce::UndoManager& undoManager;
    int slot;
    std::function<void(int)> selectSlot;
    std::function<bool()> clickCondition;
    ParameterFollower follower;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SlotAwareSliderAttachment)
};

// Binds a toggle button to one slot's switch parameter. Every click is one undo transaction named
// "Set <name> to 1" or "... to 0" holding one SetParamAction that re-selects the slot; it is
// recorded even when the parameter already had the value. Same threading and lifetime rules as
// the slider attachment.
class SlotAwareButtonAttachment : private juce::Button::Listener
{
public:
    SlotAwareButtonAttachment(juce::RangedAudioParameter& parameter, juce::Button& button,
                              juce::UndoManager& undoManager, int slot, std::function<void(int)> selectSlot);
    ~SlotAwareButtonAttachment() override;

    // Clicks change the parameter (and record an undo step) only while this holds; without one they
    // always do. A switch of a slot with nothing in it, say, switches nothing.
    void setClickCondition(std::function<bool()> condition) { clickCondition = std::move(condition); }

private:
    void buttonClicked(juce::Button*) override;
    void setValue(float plainValue);

    juce::RangedAudioParameter& parameter;
    juce::Button& button;
    juce::UndoManager& undoManager;
    int slot;
    std::function<void(int)> selectSlot;
    std::function<bool()> clickCondition;
    ParameterFollower follower;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SlotAwareButtonAttachment)
};

// The application state's slot factories. Both give the control the test id of the slot's
// parameter (ParamIds::getParamId of slot and base ID) and bind it to that parameter with a
// select-slot callback that selects the slot without undo. A base ID that names no parameter
// gives no attachment (nullptr); the control still gets its test id.
std::unique_ptr<SlotAwareSliderAttachment>
createSlotSliderAttachment(ControlSource& app, juce::Slider& slider, const juce::String& baseID, int slot);
std::unique_ptr<SlotAwareButtonAttachment>
createSlotButtonAttachment(ControlSource& app, juce::Button& button, const juce::String& baseID, int slot);
