/*
 * Shows the five-slot pentagram mixer and keeps its slots, buttons, marker, lines and drop targets
 * in step with the application state. Changes arrive as messages from mixerState, through the
 * onChange callbacks of the watched values, and from slot parameters, which only raise a flag for
 * the 30 Hz timer. They end in update methods that work out looks and visibility afresh from the
 * state. resized() scales design coordinates by getScale() and sets mixerArea, the rectangle
 * through which marker and lines are mapped. User actions go the other way, into the state, its
 * parameters or the undo manager.
 */
#include "UI/Pentagram/PentagramHolder.h"

#include "Common/E2E.h"
#include "Common/EmbeddedResources.h"
#include "State/ApplicationState.h"
#include "State/ImpulseState.h"
#include "State/MixerState.h"
#include "State/ParamIds.h"
#include "State/ParameterActions.h"
#include "State/PentagramHelper.h"
#include "UI/Common/ContextPopupLookAndFeel.h"

namespace
{
using Halcyra::SVGComponents::ButtonComponent;
using Halcyra::SVGComponents::StaticImageComponent;

// Centres in design units, one row per slot index; resized() multiplies them by the scale. The
// next two tables place the buttons on either side of the slot: slot 0 is at x 189, its solo
// button at 224 and its power button at 154.
constexpr float slotCentres[5][2] = {
    {189.0f, 29.5f}, {354.5f, 141.5f}, {298.5f, 349.5f}, {79.5f, 349.5f}, {26.5f, 141.5f}};
constexpr float soloCentres[5][2] = {
    {224.0f, 29.5f}, {354.5f, 175.5f}, {333.5f, 349.5f}, {114.5f, 349.5f}, {26.5f, 175.5f}};
constexpr float powerCentres[5][2] = {
    {154.0f, 29.5f}, {354.5f, 107.5f}, {264.5f, 349.5f}, {45.5f, 349.5f}, {26.5f, 107.5f}};
const char* const romans[5] = {"i", "ii", "iii", "iv", "v"};

// A component of the given design size centred on the design point: the size is scaled and
// rounded first, then the centre (a tie going to the even integer).
juce::Rectangle<int> centred(float width, float height, float cx, float cy, float s)
{
    // For example, centred(43, 43, 189, 29.5, 2) is 86 by 86 around (378, 59), so its top left
    // corner is (335, 16).
    return juce::Rectangle<int>(juce::roundToInt(width * s), juce::roundToInt(height * s))
        .withCentre({juce::roundToInt(cx * s), juce::roundToInt(cy * s)});
}

std::unique_ptr<StaticImageComponent> image(const juce::String& fileName)
{
    // The result can be null, so users of these images test them first. Clicks pass through, which
    // lets an image lie over a control without taking its mouse events.
    auto made = VARO::PanelArt::svg(fileName);
    if (made != nullptr)
        made->setInterceptsMouseClicks(false, false);
    return made;
}

void setPentagonTooltip(juce::Component& component, const char* id)
{
    component.getProperties().set("Tooltip", id);
}

void setLabel(juce::Label& label, const juce::String& text, float height)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(VARO::PanelArt::font(height, "Regular"));
    label.setColour(juce::Label::textColourId, juce::Colour(0xffa6b7d7));
    label.setJustificationType(juce::Justification::centred);
    label.setInterceptsMouseClicks(false, false);
    label.setBorderSize({});
}
} // namespace

// In design units, the rectangle onto which the bounding box of the pentagon's corners is mapped.
// Changing it moves the marker's travel and the lines together, but not the background image,
// which has its own numbers in resized().
const juce::Rectangle<float> Pentagram::mixerAreaDesign{65.73f, 68.22f, 245.54f, 237.87f};

// The order in which children are added is their stacking order, later ones in front: slots and
// buttons first, then lines, mouse area, drop targets, overlay, labels and marker images.
// Callbacks are connected once the components they use exist, then the present state is applied,
// and the timer starts last.
Pentagram::Pentagram(ApplicationState& stateToUse)
    : state(stateToUse)
    , mixerState(stateToUse.getMixerState())
    , background(image("Pentagram.svg"))
    , pentagonBounds(MarkerMapping::pentagonBounds())
    , audition(stateToUse.getRuntime(), ApplicationState::AuditionId, &stateToUse.getUndoManager(), false)
    , fileDragActive(stateToUse.getRuntime(), ApplicationState::FileDragActiveId, nullptr, false)
    , selectedImpulse(stateToUse.selectedImpulse())
{
    setName("Pentagram");
    if (background != nullptr)
        addAndMakeVisible(*background);

    exportButton = VARO::PanelArt::button("Export", "Button_export");
    autoAlignButton = VARO::PanelArt::button("AutoAlign", "Button_auto_align");

    // The lambda is asked at each press, double click or wheel event, so audition mode blocks them
    // without the mouse area knowing about that state.
    mouseEvents = std::make_unique<MouseEvents>(
        mixerState, [this] { return audition.get(); }, pentagonBounds);
    mixerLines = std::make_unique<MixerLines>(*this);
    mixerLines->setInterceptsMouseClicks(false, false);
    auditionOverlay = image("Pentagram_Overlay.svg");
    marker = image("Mixer_node.svg");
    markerHover = image("Mixer_node_hover.svg");

    for (int i = 0; i < 5; ++i)
    {
        std::array<std::unique_ptr<StaticImageComponent>, SlotComponent::numImages> images;
        const juce::String stem = juce::String("Slot_") + romans[i] + "=";
        // The images are handed over by position, so this order is the one SlotComponent receives,
        // and numImages must not exceed the number of entries. For i = 1 and k = 3 the file is
        // "Slot_ii=IR_on_select.svg".
        const char* suffixes[] = {"no_IR",  "no_IR_select",  "IR_on",   "IR_on_select",
                                  "IR_off", "IR_off_select", "audition"};
        for (size_t k = 0; k < images.size(); ++k)
            images[k] = VARO::PanelArt::svg(stem + suffixes[k] + ".svg");
        auto* slot = slotComponents.add(new SlotComponent(i, std::move(images)));
        slot->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        slot->updateVisibleState();
        slot->onClick = [this, i]
        {
            // Passing no undo manager keeps a mere change of selection out of the undo history.
            selectedImpulse.setValue(i, nullptr);
        };
        slot->onDoubleClick = [this, i]
        {
            onSlotDoubleClick(i);
        };
        slot->onPopupMenu = [this, i](const juce::MouseEvent& e)
        {
            showSlotMenu(i, e);
        };
        setPentagonTooltip(*slot, "pentagramSlot");
        addAndMakeVisible(slot);
    }

    for (int i = 0; i < 5; ++i)
    {
        auto made = VARO::PanelArt::button("Solo" + juce::String(i), "Button_S");
        // A button that could not be made is still added, as null, so that index i remains the
        // slot number for those after it. The power buttons are handled the same way, and later
        // code tests for null.
        auto* solo = soloButtons.add(made.release());
        if (solo == nullptr)
            continue;
        // The click flips the button before onClick runs, so onSolo can read the wanted value from
        // it.
        solo->setClickingTogglesState(true);
        solo->onClick = [this, i]
        {
            onSolo(i);
        };
        setPentagonTooltip(*solo, "pentagramSolo");
        solo->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible(solo);
        auto disabled = image("Button_S_no_IR.svg");
        soloDisabledImages.add(disabled.release());
    }
    for (auto* disabled : soloDisabledImages)
        if (disabled != nullptr)
            addChildComponent(disabled);

    for (int i = 0; i < 5; ++i)
    {
        auto* power =
            powerButtons.add(VARO::PanelArt::button("Power" + juce::String(i), "Button_power").release());
        if (power == nullptr)
            continue;
        // Unlike solo, the click does not flip the button. Its look follows the enabled parameter
        // in updateButtonStates(), so a click that switches nothing leaves it unchanged.
        power->setClickingTogglesState(false);
        power->onClick = [this, i]
        {
            onPower(i);
        };
        setPentagonTooltip(*power, "pentagramPower");
        power->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible(power);
    }

    if (exportButton != nullptr)
    {
        exportButton->setClickingTogglesState(false);
        exportButton->onClick = [this]
        {
            // A short-lived wrapper is enough to write the flag into the runtime state; without an
            // undo manager the request leaves no undo step.
            ValueWrapper<bool> flag(state.getRuntime(), ApplicationState::ShowExportDialogId, nullptr, false);
            flag.setValue(true, nullptr);
        };
        setPentagonTooltip(*exportButton, "pentagramExport");
        exportButton->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible(*exportButton);
    }
    if (autoAlignButton != nullptr)
    {
        autoAlignButton->setClickingTogglesState(true);
        autoAlignButton->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        setPentagonTooltip(*autoAlignButton, "pentagramAutoAlign");
        addAndMakeVisible(*autoAlignButton);
        // Our own attachment: host automation on the audio thread only raises a flag there (the
        // framework's posts a message from that thread), and each click is one undo step.
        if (auto* autoAlign = state.getParameterState().getParameter(ParamIds::autoAlign.getParamID()))
            autoAlignAttachment = std::make_unique<SlotAwareButtonAttachment>(
                *autoAlign, *autoAlignButton, state.getUndoManager(), -1, nullptr);
        VARO::E2E::setTestId(*autoAlignButton, "autoalign");
    }
    VARO::E2E::setTestId(*this, "pentagram");

    addAndMakeVisible(*mixerLines);
    setPentagonTooltip(*mouseEvents, "pentagramMixerArea");
    addAndMakeVisible(*mouseEvents);
    VARO::E2E::setTestId(*mouseEvents, "mixer-drag-area");

    for (int i = 0; i < 5; ++i)
    {
        auto* target = irTargets.add(new IRTarget(state, i));
        setPentagonTooltip(*target, "pentagramIrDragTarget");
        addChildComponent(target);
    }

    if (auditionOverlay != nullptr)
        addChildComponent(*auditionOverlay);
    setLabel(bypassedLabel, "The mixer is bypassed.", 18.0f);
    setLabel(auditionHintLabel, "Select an IR from the list to audition it.", 15.0f);
    addChildComponent(bypassedLabel);
    addChildComponent(auditionHintLabel);
    // These images lie in front of the mouse area, but they ignore clicks, so presses on the
    // marker still reach mouseEvents.
    for (auto* m : {marker.get(), markerHover.get()})
        if (m != nullptr)
            addChildComponent(*m);
    if (marker != nullptr)
        VARO::E2E::setTestId(*marker, "mixer-marker");
    if (markerHover != nullptr)
        VARO::E2E::setTestId(*markerHover, "mixer-marker-hover");

    mouseEvents->onMarkerHoverChanged = [this](bool h)
    {
        onMarkerHover(h);
    };
    mouseEvents->wheelSlot = [this]
    {
        return selectedImpulse.get();
    };
    mixerState.addChangeListener(this);

    // The slot parameter ids are worked out here, on the message thread, once.
    for (int i = 0; i < 5; ++i)
        for (const auto* base : {&ParamIds::solo, &ParamIds::enabled})
            if (auto* parameter = dynamic_cast<juce::AudioParameterBool*>(
                    state.getParameterState().getParameter(ParamIds::getParamId(i, *base))))
            {
                parameter->addListener(this);
                // Remembers exactly the parameters that were found and listened to, so the
                // destructor can detach from the same set.
                listenedParameters.push_back(parameter);
            }

    selectedImpulse.onChange = [this]
    {
        updateSlotStates();
        repaint();
    };
    audition.onChange = [this]
    {
        const bool on = audition.get();
        if (auditionOverlay != nullptr)
            auditionOverlay->setVisible(on);
        bypassedLabel.setVisible(on);
        auditionHintLabel.setVisible(on);
        // Has to come before updateMarkerPosition(), which reads the visibility of mouseEvents
        // that this call sets.
        setInteractiveElementsVisible(!on);
        updateSlotStates();
        updateMarkerPosition();
        if (on)
        {
            // The overlay is raised first and the labels after it, so the text stays readable on
            // top. The false argument leaves the keyboard focus alone.
            if (auditionOverlay != nullptr)
                auditionOverlay->toFront(false);
            bypassedLabel.toFront(false);
            auditionHintLabel.toFront(false);
        }
        repaint();
    };
    fileDragActive.onChange = [this]
    {
        updateDropTargetVisibility();
    };

    updateSlotStates();
    updateButtonStates();
    // Audition may already be on when the view is built, and no change would announce it, so the
    // handler is run by hand.
    if (audition.get())
        audition.onChange();
    else
        setInteractiveElementsVisible(!fileDragActive.get());
    // From the start, the marker area takes clicks only with two or more active slots outside
    // audition.
    mouseEvents->setInteractive(activeCount() >= 2 && !audition.get() && !fileDragActive.get());

    startTimerHz(30);
}

Pentagram::~Pentagram()
{
    // Timer and listeners go first, so that no callback reaches an object being taken apart. The
    // attachment is released while its button still exists.
    stopTimer();
    for (auto* parameter : listenedParameters)
        parameter->removeListener(this);
    mixerState.removeChangeListener(this);
    autoAlignAttachment.reset();
}

float Pentagram::getScale() const
{
    // The smaller ratio keeps the whole design inside the bounds: at twice the design width and
    // 1.5 times its height the scale is 1.5, and the spare width stays on the right.
    return juce::jmin(static_cast<float>(getWidth()) / designWidth,
                      static_cast<float>(getHeight()) / designHeight);
}

int Pentagram::activeCount() const
{
    return static_cast<int>(mixerState.activeSlots.size());
}

float Pentagram::parameterValue(int slot, bool solo) const
{
    // A missing slot or parameter reads as 0, which the callers' tests against 0.5 treat as off.
    // The value is read through the base class, where getValue() is public.
    if (slot < 0 || slot >= state.getSlots().size())
        return 0.0f;
    auto& impulse = *state.getSlots().getUnchecked(slot);
    auto* parameter = solo ? impulse.getSoloParam() : impulse.getEnabledParam();
    return parameter != nullptr ? static_cast<juce::AudioProcessorParameter*>(parameter)->getValue() : 0.0f;
}

void Pentagram::resized()
{
    const auto s = getScale();
    if (background != nullptr)
        background->setBounds(juce::roundToInt(32 * s), juce::roundToInt(50 * s), juce::roundToInt(306 * s),
                              juce::roundToInt(305 * s));
    for (int i = 0; i < 5; ++i)
    {
        slotComponents[i]->setBounds(centred(43, 43, slotCentres[i][0], slotCentres[i][1], s));
        if (auto* solo = soloButtons[i])
            solo->setBounds(centred(27, 27, soloCentres[i][0], soloCentres[i][1], s));
        if (auto* disabled = soloDisabledImages[i])
            disabled->setBounds(centred(27, 27, soloCentres[i][0], soloCentres[i][1], s));
        if (auto* power = powerButtons[i])
            power->setBounds(centred(35, 35, powerCentres[i][0], powerCentres[i][1], s));
        // The targets keep their size but stay inside the view, so every one can be reached.
        irTargets[i]->setBounds(
            centred(120, 120, slotCentres[i][0], slotCentres[i][1], s).constrainedWithin(getLocalBounds()));
    }
    if (exportButton != nullptr)
        exportButton->setBounds(centred(34, 34, 27, 30, s));
    if (autoAlignButton != nullptr)
        autoAlignButton->setBounds(centred(46, 46, 353, 30, s));

    mixerArea = {mixerAreaDesign.getX() * s, mixerAreaDesign.getY() * s, mixerAreaDesign.getWidth() * s,
                 mixerAreaDesign.getHeight() * s};
    const auto r = markerRadiusDesign * s;
    // The component is larger than mixerArea by the marker's radius on each side, so a marker
    // sitting on the edge can be grabbed by its outer half too. Inside the component the area
    // therefore starts at (r, r). Rounding to whole pixels can shift it against mixerArea by less
    // than a pixel.
    mouseEvents->setBounds(mixerArea.expanded(r).toNearestInt());
    mouseEvents->setArea({r, r, mixerArea.getWidth(), mixerArea.getHeight()}, r);

    mixerLines->setBounds(getLocalBounds());
    if (auditionOverlay != nullptr)
        auditionOverlay->setBounds(getLocalBounds());
    const auto labelWidth = juce::roundToInt(340 * s);
    const auto x = (getWidth() - labelWidth) / 2;
    bypassedLabel.setBounds(x, juce::roundToInt(198 * s), labelWidth, juce::roundToInt(22 * s));
    auditionHintLabel.setBounds(x, juce::roundToInt(216 * s), labelWidth, juce::roundToInt(120 * s));
    bypassedLabel.setFont(VARO::PanelArt::font(18.0f, "Regular"));
    auditionHintLabel.setFont(VARO::PanelArt::font(15.0f * s, "Regular"));
    updateMarkerPosition();
}

void Pentagram::updateMarkerPosition()
{
    // The marker needs two active slots to blend between. Visibility of mouseEvents serves as the
    // record of whether the interactive elements are shown, which also covers file drags.
    const bool show =
        activeCount() >= 2 && !audition.get() && !mixerArea.isEmpty() && mouseEvents->isVisible();
    if (!show)
    {
        for (auto* m : {marker.get(), markerHover.get()})
            if (m != nullptr)
                m->setVisible(false);
        return;
    }
    const auto s = getScale();
    const auto d = juce::roundToInt(23 * s);
    const auto p = MarkerMapping::toScreen(mixerState.mixer.marker, pentagonBounds, mixerArea);
    // Integer halving keeps the image centred: at scale 1, d is 23 and d / 2 is 11, leaving 11
    // pixels on either side of the middle one.
    const auto bounds =
        juce::Rectangle<int>(juce::roundToInt(p.x) - d / 2, juce::roundToInt(p.y) - d / 2, d, d);
    if (marker != nullptr)
    {
        marker->setBounds(bounds);
        marker->setVisible(!markerHovered);
    }
    if (markerHover != nullptr)
    {
        markerHover->setBounds(bounds);
        markerHover->setVisible(markerHovered);
    }
}

void Pentagram::updateSlotStates()
{
    for (int i = 0; i < slotComponents.size(); ++i)
    {
        auto* slot = slotComponents[i];
        // A component without a slot behind it is shown without an IR and inactive, and getSlot()
        // is not asked for it.
        const bool exists = i < state.getSlots().size();
        slot->setSelected(selectedImpulse.get() == i);
        slot->setHasIr(exists && state.getSlot(i).hasIr());
        slot->setActive(exists && parameterValue(i, false) >= 0.5f);
        slot->setAuditionMode(audition.get());
    }
}

void Pentagram::updateButtonStates()
{
    for (int i = 0; i < 5; ++i)
    {
        const bool exists = i < state.getSlots().size();
        const bool hasIr = exists && state.getSlot(i).hasIr();
        if (auto* solo = soloButtons[i])
        {
            // Without a notification, because a notified change would count as a click and run
            // onSolo(), writing the value back as a new undo step.
            solo->setToggleState(exists && parameterValue(i, true) >= 0.5f, juce::dontSendNotification);
            solo->setEnabled(hasIr);
            // Without an IR the button shows its disabled look, drawn by the image beneath it.
            solo->setAlpha(hasIr ? 1.0f : 0.0f);
            // Depends on the solo button's own visibility, so this has to run again whenever that
            // changes; setInteractiveElementsVisible() does so.
            if (auto* disabled = soloDisabledImages[i])
                disabled->setVisible(solo->isVisible() && !hasIr);
        }
        if (auto* power = powerButtons[i])
            power->setToggleState(exists && parameterValue(i, false) >= 0.5f, juce::dontSendNotification);
    }
    // Exporting needs at least one active slot, while the marker needs two.
    if (exportButton != nullptr)
        exportButton->setEnabled(activeCount() >= 1);
}

void Pentagram::setInteractiveElementsVisible(bool visible)
{
    for (auto* c : slotComponents)
        c->setVisible(visible);
    for (auto* c : soloButtons)
        if (c != nullptr)
            c->setVisible(visible);
    for (auto* c : powerButtons)
        if (c != nullptr)
            c->setVisible(visible);
    if (exportButton != nullptr)
        exportButton->setVisible(visible);
    // Set before the rest because other methods read this visibility. autoAlignButton is left out
    // on purpose of none of these calls: it simply keeps its visibility here.
    mouseEvents->setVisible(visible);
    updateButtonStates();

    const bool markerAvailable = visible && activeCount() >= 2;
    // Passing false also ends a drag or wheel burst in progress, so its gesture is closed when the
    // elements disappear.
    mouseEvents->setInteractive(markerAvailable);
    mixerLines->setVisible(visible);
    if (marker != nullptr)
        marker->setVisible(markerAvailable && !markerHovered);
    if (markerHover != nullptr)
        markerHover->setVisible(markerAvailable && markerHovered);
    if (markerAvailable)
        updateMarkerPosition();
}

void Pentagram::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source != &mixerState)
        return;
    updateSlotStates();
    updateButtonStates();
    updateMarkerPosition();
    // The number of active slots may have crossed two in either direction, so the mouse area is
    // switched on or off with it.
    mouseEvents->setInteractive(activeCount() >= 2 && !audition.get() && mouseEvents->isVisible());
    repaint();
}

void Pentagram::parameterValueChanged(int, float)
{
    // Any thread, the audio thread included: only a flag; the timer does the work.
    parametersChanged.store(true);
}

void Pentagram::timerCallback()
{
    // exchange reads and clears in one atomic step: a change that arrives during the refresh
    // raises the flag again for the next tick. Many changes between two ticks cost one refresh,
    // seen after about 33 ms.
    if (parametersChanged.exchange(false))
        refreshFromParameters();
}

void Pentagram::refreshFromParameters()
{
    updateSlotStates();
    updateButtonStates();
    updateMarkerPosition();
    repaint();
}

void Pentagram::updateDropTargetVisibility()
{
    // Either kind of drag shows the targets, one reported by the shared state and one coming from
    // the desktop, and audition suppresses both.
    const bool shown = (fileDragActive.get() || externalFileDrag) && !audition.get();
    for (auto* target : irTargets)
    {
        // Hiding also clears the highlight, so the next drag starts with idle targets.
        target->setVisible(shown);
        if (shown)
            target->toFront(false);
        else
            target->setDragOver(false);
    }
    // Slots, buttons and marker give way to the targets while these are shown, and they stay
    // hidden during audition.
    setInteractiveElementsVisible(!shown && !audition.get());
    if (!shown && audition.get())
    {
        bypassedLabel.toFront(false);
        auditionHintLabel.toFront(false);
    }
    repaint();
}

void Pentagram::onMarkerHover(bool h)
{
    // Kept in a member because updateMarkerPosition() and setInteractiveElementsVisible() later
    // choose between the two marker images by it.
    markerHovered = h;
    const bool available = activeCount() >= 2 && !audition.get() && mouseEvents->isVisible();
    if (marker != nullptr)
        marker->setVisible(!h && available);
    if (markerHover != nullptr)
        markerHover->setVisible(h && available);
}

void Pentagram::onSlotDoubleClick(int slot)
{
    auto* impulse = state.findSlot(slot);
    // An empty slot switches nothing, and a request to centre would wait for some later switch (a
    // preset's, say) and move its marker.
    if (impulse == nullptr || slot > 4 || !impulse->hasIr())
        return;
    // Set before the toggle, so that the switch it causes already finds the request.
    mixerState.centreOnNextActiveChange = true;
    impulse->toggleActive(true);
}

void Pentagram::onPower(int slot)
{
    auto* impulse = state.findSlot(slot);
    // An empty slot switches nothing, and a request to centre would wait for some later switch (a
    // preset's, say) and move its marker.
    if (impulse == nullptr || slot > 4 || !impulse->hasIr())
        return;
    mixerState.centreOnNextActiveChange = true;
    impulse->toggleActive(false);
}

void Pentagram::onSolo(int slot)
{
    auto* parameter = dynamic_cast<juce::AudioParameterBool*>(
        state.getParameterState().getParameter(ParamIds::getParamId(slot, ParamIds::solo)));
    auto* button = soloButtons[slot];
    if (parameter == nullptr || button == nullptr)
        return;
    // The button has flipped by now, so its state is the value asked for and not the old one.
    const float newValue = button->getToggleState() ? 1.0f : 0.0f;
    auto& undo = state.getUndoManager();
    // A new transaction makes each click its own undo step. Names count from one: slot 0 gives
    // "Toggle solo 1".
    undo.beginNewTransaction("Toggle solo " + juce::String(slot + 1));
    parameter->beginChangeGesture();
    // The current value is read while the action is being built, before perform() changes it, and
    // serves as the value to return to. The undo manager takes ownership of the action.
    undo.perform(new SetParamAction(
        parameter, newValue, static_cast<juce::AudioProcessorParameter*>(parameter)->getValue(), slot, {}));
    parameter->endChangeGesture();
    // Reads the parameter back, so the button shows the value it really took.
    updateButtonStates();
}

void Pentagram::showSlotMenu(int slot, const juce::MouseEvent& e)
{
    auto* host = findParentComponentOfClass<UI::Common::ContextMenuHost>();
    if (host == nullptr)
        return;
    juce::PopupMenu menu;
    menu.setLookAndFeel(&contextLookAndFeel.get());
    // Clearing is offered only when there is an IR to clear, while loading is always offered. The
    // entries copy the slot number because the menu is shown asynchronously and they run after
    // this method has returned.
    if (slot < state.getSlots().size() && state.getSlot(slot).hasIr())
        menu.addItem("Clear Slot", [this, slot] { state.clearImpulse(slot); });
    menu.addItem("Load external IR", [this, slot] { state.loadExternalIRInto(slot); });
    menu.showMenuAsync(UI::Common::makeScaledPopupOptions(host->getContextMenuParent(), e));
}

// ---- file drags from the desktop

Pentagram::IRTarget* Pentagram::targetAt(juce::Point<int> position) const
{
    // Hidden targets do not count, so the result is null while no drag shows them.
    for (auto* target : irTargets)
        if (target->isVisible() && target->getBounds().contains(position))
            return target;
    return nullptr;
}

void Pentagram::showDropTargets(bool fromOutside)
{
    // Stored first, since updateDropTargetVisibility() reads it to decide what to show.
    externalFileDrag = fromOutside;
    updateDropTargetVisibility();
}

bool Pentagram::isInterestedInFileDrag(const juce::StringArray& files)
{
    return !irTargets.isEmpty() && irTargets[0]->acceptsFiles(files);
}

void Pentagram::fileDragEnter(const juce::StringArray&, int x, int y)
{
    showDropTargets(true);
    // Runs the hit test at once, so a drag that enters right over a target highlights it without
    // waiting for a move.
    fileDragMove({}, x, y);
}

void Pentagram::fileDragMove(const juce::StringArray&, int x, int y)
{
    // Null between targets, which makes the comparison below false for each of them and clears the
    // highlight. Targets already in the right state are left alone.
    auto* over = targetAt({x, y});
    for (auto* target : irTargets)
        if (target->isDragOver() != (target == over))
            target->setDragOver(target == over);
}

void Pentagram::fileDragExit(const juce::StringArray&)
{
    showDropTargets(false);
}

void Pentagram::filesDropped(const juce::StringArray& files, int x, int y)
{
    // The target has to be found before the targets are hidden, because targetAt() skips hidden
    // ones.
    auto* target = targetAt({x, y});
    showDropTargets(false);
    // Only the first file of the drop is loaded, even if several were dragged.
    if (target != nullptr && target->acceptsFiles(files))
        target->dropFile(juce::File(files[0]));
}

// ---- lines

Pentagram::MixerLines::MixerLines(Pentagram& ownerToUse)
    : owner(ownerToUse)
{
}

juce::Path Pentagram::MixerLines::makePath() const
{
    juce::Path path;
    auto& mixer = owner.mixerState;
    // With fewer than two active slots there is nothing to join, and the empty path makes paint()
    // draw nothing.
    if (mixer.activeSlots.size() < 2 || owner.mixerArea.isEmpty())
        return path;
    std::vector<juce::Point<float>> corners;
    PentagramHelper::getRelativePentagram(corners);
    bool started = false;
    // Going by slot index makes the outline independent of the order in activeSlots: slots held as
    // 3, 0, 2 are joined as 0, 2, 3 and back to 0.
    for (int k = 0; k < 5; ++k)
        for (auto* slot : mixer.activeSlots)
            if (slot != nullptr && slot->getIndex() == k)
            {
                // A listed slot whose enabled value reads as off is left out. The break leaves
                // only the inner loop, so the next index is still tried.
                if (owner.parameterValue(k, false) < 0.5f)
                    break;
                // The same mapping as the marker's, so the lines meet the marker's corners exactly.
                const auto p = MarkerMapping::toScreen(corners[static_cast<size_t>(k)], owner.pentagonBounds,
                                                       owner.mixerArea);
                if (!started)
                    path.startNewSubPath(p);
                else
                    path.lineTo(p);
                started = true;
                break;
            }
    path.closeSubPath();
    return path;
}

void Pentagram::MixerLines::paint(juce::Graphics& g)
{
    // The path is built anew for each paint, so no stored copy has to be kept in step; a repaint
    // is enough after a change.
    const auto path = makePath();
    if (path.isEmpty())
        return;
    g.setColour(juce::Colour(0xffc4c4c4));
    g.strokePath(path,
                 juce::PathStrokeType(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// ---- drop target

Pentagram::IRTarget::IRTarget(ApplicationState& stateToUse, int slotToUse)
    : IRDragAndDropTarget(stateToUse, slotToUse)
    , idle(image("Slot_IR_drag_and_drop.svg"))
    , highlight(image("Slot_IR_drag_and_drop_hover.svg"))
{
    setSize(51, 51);
    if (idle != nullptr)
        addAndMakeVisible(*idle);
    if (highlight != nullptr)
        addChildComponent(*highlight);
}

void Pentagram::IRTarget::resized()
{
    // The picture fills less than half of the target's width: at 120 pixels it is 51 wide and
    // starts at 60 - 25 = 35. The area that accepts a drop is thus larger than what is drawn.
    const auto q = juce::roundToInt(0.425 * getWidth());
    const auto x = getWidth() / 2 - q / 2;
    const auto y = getHeight() / 2 - q / 2;
    for (auto* c : {idle.get(), highlight.get()})
        if (c != nullptr)
            c->setBounds(x, y, q, q);
}

void Pentagram::IRTarget::setDragOver(bool over)
{
    // The base class keeps the state, and the two images are switched in opposition so that one
    // shows at a time. Item drags and desktop file drags both come through here.
    IRDragAndDropTarget::setDragOver(over);
    if (idle != nullptr)
        idle->setVisible(!over);
    if (highlight != nullptr)
        highlight->setVisible(over);
}

void Pentagram::IRTarget::itemDragEnter(const SourceDetails&)
{
    setDragOver(true);
}

void Pentagram::IRTarget::itemDragExit(const SourceDetails&)
{
    setDragOver(false);
}

// ---- holder

PentagramHolder::PentagramHolder(ApplicationState& state)
    : ImagePanel("background_mixer_panel.png")
    , pentagram(state)
{
    setName("PentagramHolder");
    addAndMakeVisible(pentagram);
}

PentagramHolder::~PentagramHolder() = default;

void PentagramHolder::resized()
{
    // The pentagram fills the holder, and a new size makes its own resized() work out the scale
    // and mixerArea again.
    pentagram.setBounds(getLocalBounds());
}
