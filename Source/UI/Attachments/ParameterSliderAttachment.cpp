/*
 * Keeps a slider and a parameter in step in both directions without letting one direction trigger
 * the other. Parameter changes arrive through the follower and move the slider while a flag
 * suppresses recording. Slider changes made by the user find the flag clear and become undo
 * actions, with the drag callbacks opening and naming the transaction around them.
 */
#include "UI/Attachments/ParameterSliderAttachment.h"

#include "Common/E2E.h"
#include "UI/Attachments/AttachmentHelpers.h"

#include <limits>

ParameterSliderAttachment::ParameterSliderAttachment(juce::RangedAudioParameter* parameterToUse,
                                                     juce::Slider& sliderToUse,
                                                     juce::UndoManager& undoManagerToUse)
    : parameter(parameterToUse)
    , slider(sliderToUse)
    , undoManager(undoManagerToUse)
{
    if (parameter == nullptr)
        return;

    follower =
        std::make_unique<ParameterFollower>(*parameter, [this](float plainValue) { setValue(plainValue); });
    // The range must be in place before the first value arrives, or the slider would clamp that
    // value to its old range.
    VARO::setUpSliderForParameter(slider, *parameter);
    follower->sendInitialUpdate();
    // Called directly because a slider sends no notification when the value it is given equals the
    // one it holds.
    slider.valueChanged();
    slider.addListener(this);
}

ParameterSliderAttachment::~ParameterSliderAttachment()
{
    if (parameter != nullptr)
        slider.removeListener(this);
}

void ParameterSliderAttachment::setValue(float plainValue)
{
    const juce::ScopedValueSetter<bool> ignoring(ignoreCallbacks, true);
    // The notification must be synchronous: an asynchronous one would arrive after the flag is
    // reset and be recorded as a user change.
    slider.setValue(plainValue, juce::sendNotificationSync);
}

void ParameterSliderAttachment::sliderDragStarted(juce::Slider*)
{
    // Read before the drag changes anything, so the name holds the old value. Dragging a parameter
    // called Mix from 20 to 35 gives "Setting Mix from 20", which sliderDragEnded replaces with
    // "Set Mix to 35".
    undoManager.beginNewTransaction("Setting " + parameter->getName(std::numeric_limits<int>::max()) +
                                    " from " + VARO::currentPlainValueText(*parameter));
    parameter->beginChangeGesture();
}

void ParameterSliderAttachment::sliderValueChanged(juce::Slider*)
{
    if (!ignoreCallbacks)
        VARO::recordSliderValue(*parameter, slider.getValue(), undoManager, -1, {});
}

void ParameterSliderAttachment::sliderDragEnded(juce::Slider*)
{
    undoManager.setCurrentTransactionName(VARO::setTransactionName(*parameter));
    parameter->endChangeGesture();
}

std::unique_ptr<ParameterSliderAttachment>
createGlobalSliderAttachment(ControlSource& app, juce::Slider& slider, const juce::String& parameterID)
{
    VARO::E2E::setTestId(slider, parameterID);
    return std::make_unique<ParameterSliderAttachment>(app.getParameterState().getParameter(parameterID),
                                                       slider, app.getUndoManager());
}
