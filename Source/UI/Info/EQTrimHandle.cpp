/*
 * Turns mouse movement in a narrow strip into changes of one slot's EQ trim parameter and draws
 * the grip at the height of trimLevel. The parameter is looked up from slotIndex at each use, so
 * the owner retargets the handle by writing that field. A press on the hit band opens a change
 * gesture, drag events move a level in dB and send it to the parameter, and the release closes the
 * gesture and records one undo action. Nothing here writes trimLevel, so the grip moves when the
 * owner passes the new level back.
 */
#include "UI/Info/EQTrimHandle.h"

#include "State/ParamIds.h"
#include "State/ParameterActions.h"
#include "UI/Common/ImageUtils.h"
#include "td_base/FloatCompare.h"

EQTrimHandle::EQTrimHandle(juce::AudioProcessorValueTreeState& parametersToUse,
                           juce::UndoManager& undoManagerToUse, int slot, std::function<void(int)> select)
    : slotIndex(slot)
    , parameters(parametersToUse)
    , undoManager(undoManagerToUse)
    , selectSlot(std::move(select))
    , defaultImage(ImageUtils::renderSvgResourceAtTwice("handle_EQ_default.svg"))
    , hoverImage(ImageUtils::renderSvgResourceAtTwice("handle_EQ_hover.svg"))
{
    setOpaque(false);
    setRepaintsOnMouseActivity(false);
    getProperties().set("Tooltip", "eqTrim");
}

EQTrimHandle::~EQTrimHandle() = default;

juce::RangedAudioParameter* EQTrimHandle::findParameter() const
{
    return parameters.getParameter(ParamIds::getParamId(slotIndex, ParamIds::eqTrim));
}

// The scale spans -15 to +15 dB with +15 at the top. In a strip 128 high, 0 dB lies at 64, +12 dB
// at 12.8 and -12 dB at 115.2.
float EQTrimHandle::lineY() const
{
    return static_cast<float>(getHeight()) * (1.0f - (trimLevel + 15.0f) / 30.0f);
}

bool EQTrimHandle::isOnHitBand(float y) const
{
    const auto line = lineY();
    return y >= line - glyphHalfHeight - hitMargin && y <= line + glyphHalfHeight + hitMargin;
}

void EQTrimHandle::setHovered(bool shouldBeHovered)
{
    hovered = shouldBeHovered;
    setMouseCursor(hovered ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::ParentCursor);
    if (onHoverChanged)
        onHoverChanged(hovered);
}

void EQTrimHandle::mouseMove(const juce::MouseEvent& e)
{
    if (disabled)
        return;
    const auto on = isOnHitBand(e.position.y);
    if (on == hovered)
        return;
    setHovered(on);
    repaint();
}

void EQTrimHandle::mouseExit(const juce::MouseEvent&)
{
    // During a drag the hover state is kept although the pointer leaves the strip; mouseUp()
    // settles it afterwards.
    if (dragging || !hovered)
        return;
    setHovered(false);
    repaint();
}

void EQTrimHandle::mouseDown(const juce::MouseEvent& e)
{
    if (disabled || !isOnHitBand(e.position.y))
        return;
    if (e.mods.isAltDown())
    {
        // An Alt-click leaves dragging false, so the drag and release events that follow it return
        // at once.
        resetToDefault();
        return;
    }
    dragging = true;
    lastMousePosition = e.position;
    setMouseCursor(juce::MouseCursor::NoCursor);
    dragLevel = trimLevel;
    if (auto* parameter = findParameter())
    {
        dragStartValue = parameter->getValue();
        // The drag starts from the parameter itself, not from the level last shown.
        dragLevel = parameter->convertFrom0to1(dragStartValue);
        parameter->beginChangeGesture();
    }
    if (onDragStateChanged)
        onDragStateChanged(true);
}

void EQTrimHandle::mouseDrag(const juce::MouseEvent& e)
{
    if (!dragging)
        return;
    const auto factor = e.mods.isShiftDown() ? 0.2f : 1.0f;
    // Movement is taken since the last event, not since the press, so Shift can change mid-drag
    // without a jump. At height 128, 32 px upward adds 7.5 dB, or 1.5 dB with Shift.
    const auto dy = e.position.y - lastMousePosition.y;
    lastMousePosition = e.position;
    auto* parameter = findParameter();
    const auto h = static_cast<float>(getHeight());
    if (parameter == nullptr || h <= 0.0f)
        return;
    dragLevel = juce::jlimit(-12.0f, 12.0f, dragLevel - 30.0f * factor * dy / h);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(dragLevel));
}

void EQTrimHandle::mouseUp(const juce::MouseEvent&)
{
    if (!dragging)
        return;
    dragging = false;
    setMouseCursor(juce::MouseCursor::ParentCursor);
    // Shift and the limits let the hidden pointer drift away from the grip, so the release puts it
    // back on the line.
    if (getPeer() != nullptr)
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition(
            localPointToGlobal(juce::Point<float>(3.0f, lineY())));

    if (auto* parameter = findParameter())
    {
        parameter->endChangeGesture();
        const auto now = parameter->getValue();
        // A press that ends at its starting value records no undo step.
        if (!VARO::approximatelyEqual(now, dragStartValue))
        {
            undoManager.beginNewTransaction(transactionName);
            undoManager.perform(new SetParamAction(parameter, now, dragStartValue, slotIndex, selectSlot));
        }
    }
    if (onDragStateChanged)
        onDragStateChanged(false);

    const auto pointer = getMouseXYRelative();
    if (!isOnHitBand(static_cast<float>(pointer.y)) && hovered)
        setHovered(false);
    repaint();
}

void EQTrimHandle::mouseDoubleClick(const juce::MouseEvent&)
{
    if (disabled)
        return;
    // An open gesture is closed first, so the one in resetToDefault() does not nest inside it.
    if (dragging)
    {
        if (auto* parameter = findParameter())
            parameter->endChangeGesture();
        dragging = false;
    }
    resetToDefault();
}

void EQTrimHandle::resetToDefault()
{
    if (auto* parameter = findParameter())
    {
        const auto current = parameter->getValue();
        const auto defaultValue = parameter->getDefaultValue();
        if (!VARO::approximatelyEqual(current, defaultValue))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost(defaultValue);
            parameter->endChangeGesture();
            undoManager.beginNewTransaction(transactionName);
            undoManager.perform(new SetParamAction(parameter, defaultValue, current, slotIndex, selectSlot));
        }
    }
    if (onDragStateChanged)
        onDragStateChanged(false);
}

void EQTrimHandle::paint(juce::Graphics& g)
{
    const auto& image = hovered ? hoverImage : defaultImage;
    if (!image.isValid())
        return;
    g.drawImage(image, juce::Rectangle<float>(0.0f, lineY() - glyphHalfHeight, 6.0f, 2.0f * glyphHalfHeight),
                juce::RectanglePlacement::centred);
}
