/*
 * Moves values both ways between a control and one slot's parameter. A user change runs from the
 * control's listener callback into the undo manager, carrying the slot number and the callback
 * that selects it. A parameter change runs from the follower into setValue, which updates the
 * control while ignoreCallbacks is raised, so the echo is not recorded as a user change. The
 * factory functions look the parameter up first and build an attachment only when it exists.
 */
#include "UI/Attachments/SlotAwareAttachments.h"

#include "Common/E2E.h"
#include "UI/Attachments/AttachmentHelpers.h"
#include "State/ParamIds.h"
#include "State/ParameterActions.h"

SlotAwareSliderAttachment::SlotAwareSliderAttachment(juce::RangedAudioParameter& parameterToUse,
                                                     juce::Slider& sliderToUse,
                                                     juce::UndoManager& undoManagerToUse, int slotIndex,
                                                     std::function<void(int)> selectSlotFunction)
    : parameter(parameterToUse)
    , slider(sliderToUse)
    , undoManager(undoManagerToUse)
    , slot(slotIndex)
    , selectSlot(std::move(selectSlotFunction))
    , follower(parameterToUse, [this](float plainValue) { setValue(plainValue); })
{
    VARO::setUpSliderForParameter(slider, parameter);
    // This runs in the constructor body because the callback uses ignoreCallbacks, which is
    // declared after the follower and so is initialised after it.
    follower.sendInitialUpdate();
    // Slider::setValue does nothing when the value is already right, so the slider's own
    // valueChanged hook is called once by hand.
    slider.valueChanged();
    slider.addListener(this);
}

SlotAwareSliderAttachment::~SlotAwareSliderAttachment()
{
    slider.removeListener(this);
}

void SlotAwareSliderAttachment::setValue(float plainValue)
{
    const juce::ScopedValueSetter<bool> ignoring(ignoreCallbacks, true);
    slider.setValue(plainValue, juce::sendNotificationSync);
}

void SlotAwareSliderAttachment::sliderDragStarted(juce::Slider*)
{
    // The transaction opens with the drag, so the values recorded until the drag ends undo
    // together; the host sees the same span as one gesture.
    undoManager.beginNewTransaction();
    parameter.beginChangeGesture();
}

void SlotAwareSliderAttachment::sliderValueChanged(juce::Slider*)
{
    if (!ignoreCallbacks)
        VARO::recordSliderValue(parameter, slider.getValue(), undoManager, slot, selectSlot);
}

void SlotAwareSliderAttachment::sliderDragEnded(juce::Slider*)
{
    // The name is taken at the end, when the parameter holds the value the drag arrived at.
    undoManager.setCurrentTransactionName(VARO::setTransactionName(parameter));
    parameter.endChangeGesture();
}

SlotAwareButtonAttachment::SlotAwareButtonAttachment(juce::RangedAudioParameter& parameterToUse,
                                                     juce::Button& buttonToUse,
                                                     juce::UndoManager& undoManagerToUse, int slotIndex,
                                                     std::function<void(int)> selectSlotFunction)
    : parameter(parameterToUse)
    , button(buttonToUse)
    , undoManager(undoManagerToUse)
    , slot(slotIndex)
    , selectSlot(std::move(selectSlotFunction))
    , follower(parameterToUse, [this](float plainValue) { setValue(plainValue); })
{
    follower.sendInitialUpdate();
    button.addListener(this);
}

SlotAwareButtonAttachment::~SlotAwareButtonAttachment()
{
    button.removeListener(this);
}

void SlotAwareButtonAttachment::setValue(float plainValue)
{
    const juce::ScopedValueSetter<bool> ignoring(ignoreCallbacks, true);
    // A synchronous toggle notifies the click listeners too, which is why buttonClicked tests
    // ignoreCallbacks first. A plain value of exactly 0.5 counts as on.
    button.setToggleState(plainValue >= 0.5f, juce::sendNotificationSync);
}

void SlotAwareButtonAttachment::buttonClicked(juce::Button*)
{
    if (ignoreCallbacks)
        return;
    if (clickCondition && !clickCondition())
    {
        // The button shows the parameter again, should its click have toggled it.
        setValue(parameter.convertFrom0to1(parameter.getValue()));
        return;
    }

    // The toggle button has already changed when the click arrives, so its state is the wanted
    // value while the parameter still holds the old one.
    const auto newValue = parameter.convertTo0to1(button.getToggleState() ? 1.0f : 0.0f);
    const auto oldValue = parameter.getValue();

    undoManager.beginNewTransaction();
    parameter.beginChangeGesture();
    // The undo manager takes ownership of the action and performs it at once, so the name set next
    // is built from the new value.
    undoManager.perform(new SetParamAction(&parameter, newValue, oldValue, slot, selectSlot));
    undoManager.setCurrentTransactionName(VARO::setTransactionName(parameter));
    parameter.endChangeGesture();
}

namespace
{
struct SlotBinding
{
    // Null when slot and base ID name no parameter; both factories test this before dereferencing
    // it.
    juce::RangedAudioParameter* parameter;
    std::function<void(int)> selectSlot;
};

SlotBinding prepareSlotBinding(ControlSource& app, juce::Component& control, const juce::String& baseID,
                               int slot)
{
    const auto parameterID = ParamIds::getParamId(slot, juce::ParameterID{baseID, 1});
    VARO::E2E::setTestId(control, parameterID);
    // The callback keeps a reference to app, so app must outlive whatever holds the callback.
    return {app.getParameterState().getParameter(parameterID), [&app](int index)
            {
                app.selectSlot(index);
            }};
}
} // namespace

std::unique_ptr<SlotAwareSliderAttachment>
createSlotSliderAttachment(ControlSource& app, juce::Slider& slider, const juce::String& baseID, int slot)
{
    auto binding = prepareSlotBinding(app, slider, baseID, slot);
    if (binding.parameter == nullptr)
        return nullptr;

    return std::make_unique<SlotAwareSliderAttachment>(*binding.parameter, slider, app.getUndoManager(), slot,
                                                       std::move(binding.selectSlot));
}

std::unique_ptr<SlotAwareButtonAttachment>
createSlotButtonAttachment(ControlSource& app, juce::Button& button, const juce::String& baseID, int slot)
{
    auto binding = prepareSlotBinding(app, button, baseID, slot);
    if (binding.parameter == nullptr)
        return nullptr;

    return std::make_unique<SlotAwareButtonAttachment>(*binding.parameter, button, app.getUndoManager(), slot,
                                                       std::move(binding.selectSlot));
}
