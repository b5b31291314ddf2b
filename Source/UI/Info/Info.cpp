/*
 * Runs the inspector panel for the selected impulse slot: name row, switches, knobs, EQ graph with
 * two trim handles, and the overlays for audition mode and file drags. A new selection runs
 * update(), which moves the listeners, attachments and child components to that slot; a change
 * inside the slot's info tree refreshes just the name or the spectrum. What the library knows of
 * the IR arrives separately through infoSnapshotChanged(). Several methods set the visibility of
 * the same controls, so the order of their calls decides what shows. Parameter and snapshot
 * callbacks may come from other threads and leave their work to the message thread.
 */
#include "UI/Info/Info.h"

#include "Common/E2E.h"
#include "Common/InstanceBoundary.h"
#include "IR/ContentHash.h"
#include "Library/IRAnalysis.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ImpulseState.h"
#include "State/ParamIds.h"
#include "TD_core/DesktopLauncher.h"
#include "UI/Common/ContextPopupLookAndFeel.h"
#include "UI/Common/IRNameUtils.h"
#include "UI/Common/VAROStyle.h"
#include "UI/Common/ValueLabelBinding.h"
#include "td_base/FloatCompare.h"

#include <cstring>

namespace
{
// The three tables run in parallel: one index names the same band in each, so band 2 gives the
// eqBand3 frequency, gain and Q. They hold addresses rather than copies, so nothing is read from
// the ParamIds objects while static objects are still being constructed. A reader must keep the
// index within 0 to 4, as makeSliderAttachments() does by clamping.
const juce::ParameterID* const eqFreqParamIds[] = {&ParamIds::eqBand1Freq, &ParamIds::eqBand2Freq,
                                                   &ParamIds::eqBand3Freq, &ParamIds::eqBand4Freq,
                                                   &ParamIds::eqBand5Freq};
const juce::ParameterID* const eqGainParamIds[] = {&ParamIds::eqBand1Gain, &ParamIds::eqBand2Gain,
                                                   &ParamIds::eqBand3Gain, &ParamIds::eqBand4Gain,
                                                   &ParamIds::eqBand5Gain};
const juce::ParameterID* const eqQParamIds[] = {&ParamIds::eqBand1Q, &ParamIds::eqBand2Q, &ParamIds::eqBand3Q,
                                                &ParamIds::eqBand4Q, &ParamIds::eqBand5Q};

void setInspectorTooltip(juce::Component& component, const char* id)
{
    component.getProperties().set("Tooltip", id);
}

// A control's test id names the parameter it is bound to now: cleared before every rebinding.
void clearTestId(juce::Component& component)
{
    component.getProperties().remove(VARO::E2E::testIdProperty);
    component.setComponentID({});
}

void setUpCaption(juce::Label& label, const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(VARO::PanelArt::font(14.5f));
    label.setColour(juce::Label::textColourId, Info::captionColour);
    label.setJustificationType(juce::Justification::centredTop);
    label.setBorderSize({});
}

void setUpValueLabel(juce::Label& label)
{
    label.setFont(VARO::PanelArt::font(10.0f));
    label.setColour(juce::Label::textColourId, Info::captionColour);
    label.setJustificationType(juce::Justification::centred);
    label.setBorderSize({});
    // The value labels lie over the lower edge of the EQ graph (y 150 to 164, where the graph ends
    // at 166), so clicks have to pass through them to the graph.
    label.setInterceptsMouseClicks(false, false);
}

void dim(juce::Component& component, bool usable)
{
    component.setEnabled(usable);
    component.setAlpha(usable ? 1.0f : 0.35f);
}
} // namespace

// Builds the children first and fills them last: update() uses eqDisplay and both trim handles
// without a null test, so it must run after they exist. The images and the image buttons, by
// contrast, may be null and are tested before use.
Info::Info(ApplicationState& stateToUse)
    : IRDragAndDropTarget(stateToUse, -1)
    , eqBackground(VARO::PanelArt::svg("EQ_BG.svg"))
    , eqScreenSheen(VARO::PanelArt::svg("EQ_Screen_Sheen.svg"))
    , auditionOverlay(VARO::PanelArt::svg("audition_mode_spectrogram_overlay_w_title.svg"))
    , dragOverlay(VARO::PanelArt::svg("IR_drag_and_drop.svg"))
    , dragOverlayHover(VARO::PanelArt::svg("IR_drag_and_drop_hover.svg"))
    , powerButton(VARO::PanelArt::button("PowerButton", "Button_power"))
    , phaseButton(VARO::PanelArt::button("PhaseButton", "Button_polarity"))
    , removeButton(VARO::PanelArt::button("RemoveButton", "Button_clear"))
    , favouriteButton(VARO::PanelArt::button("FavouriteButton", "Button_favorite"))
    , eqBypassButton(VARO::PanelArt::button("EqBypassButton", "Button_power"))
    , state(stateToUse)
    , selectedSlot(stateToUse.selectedImpulse())
    , auditionMode(stateToUse.getRuntime(), ApplicationState::AuditionId, &stateToUse.getUndoManager(), false)
    , fileDragActive(stateToUse.getRuntime(), ApplicationState::FileDragActiveId, nullptr, false)
{
    setName("Info");
    VARO::E2E::setTestId(*this, "inspector");
    // The folder that holds the file, opened by the desktop's file manager (no shell).
    revealFile = [](const juce::File& file)
    {
        juce::SharedResourcePointer<ChildProcessLauncher> launcher;
        launcher->launch({DesktopLauncher::opener, file.getParentDirectory().getFullPathName()});
    };
    findLibraryEntries =
        [this](const juce::String& contentHash, std::function<void(std::vector<IREntry>)> reply)
    {
        state.getFileBrowserService().findEntriesByContentHash(contentHash, std::move(reply));
    };
    snapshotProvider = state.getInstance().getSnapshotManager();
    state.getParameterState().addParameterListener(ParamIds::autoAlign.getParamID(), this);

    // The stacking order comes from here: the background is added first and lies beneath the rest,
    // while the sheen and the overlays stay on top of the controls added later. Of these images
    // the audition overlay alone takes clicks, so it shields the controls it covers.
    const auto addImage = [this](auto& image, bool clicks, bool onTop, bool visible)
    {
        if (image == nullptr)
            return;
        image->setInterceptsMouseClicks(clicks, false);
        image->setAlwaysOnTop(onTop);
        addChildComponent(*image);
        image->setVisible(visible);
    };
    addImage(eqBackground, false, false, true);
    addImage(eqScreenSheen, false, true, true);
    addImage(auditionOverlay, true, true, false);
    addImage(dragOverlay, false, true, false);
    addImage(dragOverlayHover, false, true, false);

    auditionTitleLabel.setText("You're listening to:", juce::dontSendNotification);
    auditionTitleLabel.setFont(VARO::PanelArt::font(17.0f, "Medium"));
    auditionNameLabel.setFont(VARO::PanelArt::font(19.0f, "Medium"));
    for (auto* label : {&auditionTitleLabel, &auditionNameLabel})
    {
        label->setColour(juce::Label::textColourId, auditionTextColour);
        label->setJustificationType(juce::Justification::centred);
        label->setInterceptsMouseClicks(false, false);
        label->setAlwaysOnTop(true);
        label->setBorderSize({});
        addChildComponent(*label);
    }
    auditionRevealButton.setButtonText("Show in Library");
    auditionRevealButton.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    auditionRevealButton.setAlwaysOnTop(true);
    setInspectorTooltip(auditionRevealButton, "auditionShowInLibrary");
    auditionRevealButton.onClick = [this]
    {
        auto& audition = state.getAuditionSlot();
        const auto path = audition.getInfo().getProperty(ImpulseState::FilepathId).toString();
        if (!audition.hasIr() || !onRevealInLibrary || path.isEmpty())
            return;
        onRevealInLibrary(juce::File(path).getParentDirectory(), ContentHash::hashPath(path));
    };
    addChildComponent(auditionRevealButton);

    const auto addButton = [this](auto& button, bool toggles, bool initial, const char* tooltip)
    {
        if (button == nullptr)
            return;
        button->setClickingTogglesState(toggles);
        button->setToggleState(initial, juce::dontSendNotification);
        button->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        setInspectorTooltip(*button, tooltip);
        addAndMakeVisible(*button);
    };
    addButton(powerButton, true, false, "irEnabledButton");
    addButton(phaseButton, true, false, "irPolarityFlipButton");
    addButton(removeButton, false, false, "irRemoveButton");
    addButton(favouriteButton, true, false, "toggleFavourite");
    if (removeButton != nullptr)
        removeButton->onClick = [this]
        {
            // update() is needed after clearing: the tree listener refreshes just the name and the
            // spectrum, while the library lookup and hasLibraryEntry are renewed in update().
            state.clearImpulse(currentSlot());
            update();
        };
    if (favouriteButton != nullptr)
        favouriteButton->onClick = [this]
        {
            if (infoPathHash.isNotEmpty())
                state.getFileBrowserService().setFavourite(infoPathHash, favouriteButton->getToggleState());
        };

    for (auto* knob : {&resonance, &delay})
    {
        knob->setMouseCursor(juce::MouseCursor::NormalCursor);
        addAndMakeVisible(*knob);
    }
    setInspectorTooltip(resonance, "resonance");
    setInspectorTooltip(delay, "delay");

    filename.setColour(juce::Label::textColourId, captionColour);
    filename.setFont(VARO::PanelArt::font(16.0f));
    filename.setJustificationType(juce::Justification::centredLeft);
    filename.setBorderSize({});
    filename.onPopupMenuClick = [this](const juce::MouseEvent& e)
    {
        showNameMenu(e);
    };
    setInspectorTooltip(filename, "irNameRightClick");
    addAndMakeVisible(filename);

    setUpCaption(resonanceLabel, "Resonance");
    setUpCaption(delayLabel, "Delay");
    for (auto* label : {&resonanceLabel, &delayLabel})
        addAndMakeVisible(*label);

    const std::pair<StrippedKnob*, const char*> eqKnobs[] = {
        {&eqFreqKnob, "eqFrequency"}, {&eqGainKnob, "eqGain"}, {&eqQKnob, "eqQ"}};
    for (const auto& [knob, tooltip] : eqKnobs)
    {
        knob->setMouseCursor(juce::MouseCursor::NormalCursor);
        setInspectorTooltip(*knob, tooltip);
        addAndMakeVisible(*knob);
    }
    setUpCaption(eqFreqLabel, "Freq");
    setUpCaption(eqGainLabel, "Gain");
    setUpCaption(eqQLabel, "Q");
    for (auto* label : {&eqFreqLabel, &eqGainLabel, &eqQLabel})
        addAndMakeVisible(*label);
    for (auto* label : {&eqFreqValueLabel, &eqQValueLabel, &eqGainValueLabel})
    {
        setUpValueLabel(*label);
        addAndMakeVisible(*label);
    }
    const std::pair<juce::Slider*, juce::Label*> valueLabels[] = {
        {&eqFreqKnob, &eqFreqValueLabel}, {&eqQKnob, &eqQValueLabel}, {&eqGainKnob, &eqGainValueLabel}};
    for (const auto& [knob, label] : valueLabels)
        knob->onValueChange = [knob = knob, label = label]
        {
            label->setText(knob->getTextFromValue(knob->getValue()), juce::dontSendNotification);
        };
    UI::Common::bindValueLabelToSlider(resonance, resonanceLabel, "Resonance");
    UI::Common::bindValueLabelToSlider(delay, delayLabel, "Delay");

    // Selects a slot on behalf of the graph and of the trim handles' undo actions. The null undo
    // manager keeps the selection out of the history, so undoing a trim in a slot that is not
    // selected does not record a new step. The comparison avoids a write when the slot is already
    // selected.
    const auto selectWithoutUndo = [this](int slot)
    {
        auto selected = state.selectedImpulse();
        if (selected.get() != slot)
            selected.setValue(slot, nullptr);
    };
    auto& processor = state.getInstance().getAudioProcessor();
    eqDisplay = std::make_unique<EQDisplay>(state.getParameterState(), &state.getUndoManager(), currentSlot(),
                                            [&processor] { return processor.getSampleRate(); });
    eqDisplay->attachToSlot();
    eqDisplay->recalculateCurve();
    addAndMakeVisible(*eqDisplay);
    eqDisplay->onBandSelected = [this](int band)
    {
        if (band < 0)
            return;
        selectedEqBand = band;
        makeSliderAttachments(currentSlot());
    };
    eqDisplay->selectSlot = selectWithoutUndo;
    for (auto* handle : {&trimHandleLeft, &trimHandleRight})
    {
        *handle = std::make_unique<EQTrimHandle>(state.getParameterState(), state.getUndoManager(),
                                                 currentSlot(), selectWithoutUndo);
        (*handle)->onHoverChanged = [this](bool on)
        {
            if (eqDisplay != nullptr)
                eqDisplay->setShowTrimReadout(on);
        };
        (*handle)->onDragStateChanged = (*handle)->onHoverChanged;
    }
    eqDisplay->onCurveChanged = [this]
    {
        repositionTrimHandles();
    };
    eqDisplay->setSelectedBand(0);

    addButton(eqBypassButton, true, true, "eqEnabled");
    if (eqBypassButton != nullptr)
        eqBypassButton->onClick = [this]
        {
            updateEqBypassState();
        };
    addAndMakeVisible(*trimHandleLeft);
    addAndMakeVisible(*trimHandleRight);

    selectedSlot.onChange = [this]
    {
        update();
    };
    auditionMode.onChange = [this]
    {
        onAuditionChanged();
    };
    fileDragActive.onChange = [this]
    {
        updateDragOverlayVisibility();
    };
    // Kept as a member because JUCE ties a listener to the ValueTree object it was added to: on a
    // temporary copy from getInfo() the registration would end with the copy.
    auditionInfoTree = state.getAuditionSlot().getInfo();
    auditionInfoTree.addListener(this);

    if (snapshotProvider != nullptr)
        snapshotProvider->addListener(this);
    state.getFileBrowserService().addListener(this);
    update();

    // auditionMode.onChange reports changes, so a panel built while audition mode is already on
    // has to set up the audition view itself. The favourite button is handled after
    // setInteractiveElementsEnabled(false), which has just hidden it.
    if (isAuditionOn())
    {
        for (auto* c : {static_cast<juce::Component*>(auditionOverlay.get()),
                        static_cast<juce::Component*>(&auditionTitleLabel),
                        static_cast<juce::Component*>(&auditionNameLabel)})
            if (c != nullptr)
                c->setVisible(true);
        setInteractiveElementsEnabled(false);
        layoutAuditionNameRow();
        updateAuditionRevealButton();
        if (favouriteButton != nullptr)
        {
            favouriteButton->setToggleState(false, juce::dontSendNotification);
            favouriteButton->setVisible(hasLibraryEntry);
            favouriteButton->setAlwaysOnTop(true);
        }
    }
    startTimerHz(30);
}

// The handles are destroyed before the graph because their hover callbacks call into it. The
// attachments are cleared here, while the knobs and buttons they are tied to still exist, so the
// order of the member declarations does not matter for them.
Info::~Info()
{
    stopTimer();
    state.getParameterState().removeParameterListener(ParamIds::autoAlign.getParamID(), this);
    if (slotInfoTree.isValid())
        slotInfoTree.removeListener(this);
    auditionInfoTree.removeListener(this);
    trimHandleLeft.reset();
    trimHandleRight.reset();
    eqDisplay.reset();
    state.getFileBrowserService().removeListener(this);
    if (snapshotProvider != nullptr)
        snapshotProvider->removeListener(this);
    sliderAttachments.clear();
    buttonAttachments.clear();
}

// Clamps the stored selection so that slot lookups get an index in range: -1 gives 0, and numSlots
// gives numSlots - 1. Code in this class should ask here rather than read selectedSlot.
int Info::currentSlot() const
{
    return juce::jlimit(0, ImpulseState::numSlots - 1, selectedSlot.get());
}

void Info::makeSliderAttachments(int slot)
{
    // The old attachments go first; otherwise a knob would still drive its former parameter while
    // the new attachment sets its value.
    sliderAttachments.clear();
    const auto band = juce::jlimit(0, 4, selectedEqBand);
    const std::pair<juce::Slider*, const juce::ParameterID*> knobs[] = {
        {&resonance, &ParamIds::resonance},  {&delay, &ParamIds::delay},
        {&eqFreqKnob, eqFreqParamIds[band]}, {&eqGainKnob, eqGainParamIds[band]},
        {&eqQKnob, eqQParamIds[band]},
    };
    for (const auto& [knob, id] : knobs)
    {
        clearTestId(*knob);
        if (auto attachment = createSlotSliderAttachment(state, *knob, id->getParamID(), slot))
            sliderAttachments.add(attachment.release());
    }
    // A knob that lands on the same value as before sends no change, so the value labels are
    // refreshed by hand after each rebinding.
    for (auto* knob : {&eqFreqKnob, &eqQKnob, &eqGainKnob})
        if (knob->onValueChange)
            knob->onValueChange();
}

// Moves the whole panel to the selected slot, and may be called again for the same slot, as after
// a removal. Old listeners and attachments are released before new ones are made, and the name row
// comes late because it lays out the panel and reads hasLibraryEntry.
void Info::update()
{
    const auto s = currentSlot();
    auto& slot = state.getSlot(s);
    juce::String pathHash, contentHash, name;
    if (slot.hasIr())
    {
        const auto info = slot.getInfo();
        pathHash = info.getProperty(ImpulseState::FilepathHashId).toString();
        contentHash = info.getProperty(ImpulseState::ContentHashId).toString();
        name = info.getProperty(ImpulseState::NameId).toString();
    }
    state.getFileBrowserService().setInfoIR(pathHash, contentHash, name);
    hasLibraryEntry = contentHash.isNotEmpty() && name.isNotEmpty();

    if (slotInfoTree.isValid())
        slotInfoTree.removeListener(this);
    // Forces a fresh decode. Two slots with the same IR can carry the same text, and the early
    // return in updateSpectrumFromState() would then leave the graph empty after clearSpectrum()
    // below.
    lastSpectrumData = {};
    slotInfoTree = slot.getInfo();
    if (slotInfoTree.isValid())
        slotInfoTree.addListener(this);

    buttonAttachments.clear();
    sliderAttachments.clear();
    if (auto* enabled = state.getParameterState().getParameter(ParamIds::getParamId(s, ParamIds::enabled));
        enabled != nullptr && powerButton != nullptr)
    {
        auto* power = buttonAttachments.add(
            new SlotAwareButtonAttachment(*enabled, *powerButton, state.getUndoManager(), s, {}));
        // An empty slot's switch only points at the missing IR: it switches nothing and records
        // nothing.
        power->setClickCondition([this, s] { return state.getSlot(s).hasIr(); });
    }
    for (const auto& [button, id] : {std::pair{phaseButton.get(), &ParamIds::phase},
                                     std::pair{eqBypassButton.get(), &ParamIds::eqEnabled}})
        if (button != nullptr)
        {
            clearTestId(*button);
            if (auto attachment = createSlotButtonAttachment(state, *button, id->getParamID(), s))
                buttonAttachments.add(attachment.release());
        }
    makeSliderAttachments(s);

    eqDisplay->setSlot(s);
    eqDisplay->clearSpectrum();
    eqDisplay->repaint();
    // The handles look up their parameter from slotIndex at each use, so writing the number is all
    // the rebinding they need.
    trimHandleLeft->slotIndex = s;
    trimHandleRight->slotIndex = s;

    repositionTrimHandles();
    updateEqBypassState();
    // slotNameText still holds the previous slot's name up to this call. It reads the new one and
    // then repeats the settings that depend on it, including those just made by
    // updateEqBypassState().
    updateFilename();

    for (auto* knob : {&resonance, &delay})
        if (knob->onDragEnd)
            knob->onDragEnd();
    if (getWidth() > 0)
        updateSpectrumFromState();
    refreshAutoAlignDisable();
    repaint();
}

// The controls sit at fixed pixels; the name rows and the overlays follow the panel's size.
// refreshNameRow() and onAuditionChanged() also call this directly to place a changed name, so it
// has to stay cheap to repeat: the spectrum step at the end returns early while the text is
// unchanged.
void Info::resized()
{
    const auto bounds = getLocalBounds();
    for (auto* c : {eqBackground.get(), auditionOverlay.get(), dragOverlay.get(), dragOverlayHover.get()})
        if (c != nullptr)
            c->setBounds(bounds);
    auditionTitleLabel.setBounds(0, 95, getWidth(), 17);
    if (isAuditionOn())
        layoutAuditionNameRow();
    else
        auditionNameLabel.setBounds(88, 120, 342, 20);
    auditionRevealButton.setBounds(191, 156, 136, 24);
    if (powerButton != nullptr)
        powerButton->setBounds(2, 2, 35, 35);
    if (phaseButton != nullptr)
        phaseButton->setBounds(2, 28, 35, 35);
    // Both name rows place the same favourite button, so just one of them may run: in audition
    // mode the button belongs beside the audition name.
    if (!isAuditionOn())
        layoutNameRow();
    eqDisplay->setBounds(38, 38, 441, 128);
    if (eqScreenSheen != nullptr)
        eqScreenSheen->setBounds(37, 37, 443, 130);
    if (eqBypassButton != nullptr)
        eqBypassButton->setBounds(482, 84, 35, 35);
    const std::pair<juce::Slider*, juce::Label*> knobs[] = {{&resonance, &resonanceLabel},
                                                            {&eqFreqKnob, &eqFreqLabel},
                                                            {&eqQKnob, &eqQLabel},
                                                            {&eqGainKnob, &eqGainLabel},
                                                            {&delay, &delayLabel}};
    const int xs[] = {37, 141, 216, 291, 395};
    for (size_t i = 0; i < std::size(knobs); ++i)
    {
        knobs[i].first->setBounds(xs[i], 166, 85, 85);
        knobs[i].second->setBounds(xs[i], 236, 85, 23);
    }
    eqFreqValueLabel.setBounds(141, 150, 85, 14);
    eqQValueLabel.setBounds(216, 150, 85, 14);
    eqGainValueLabel.setBounds(291, 150, 85, 14);
    // The handles need the same top and height as the graph, 38 and 128, because they turn the
    // trim into a position from their own height. At 0 dB the grip lies at 64 in the strip, which
    // is y 102 in the panel, the middle of the graph.
    trimHandleLeft->setBounds(31, 38, 6, 128);
    trimHandleRight->setBounds(480, 38, 6, 128);
    repositionTrimHandles();
    updateSpectrumFromState();
}

// Centres the favourite button, the name and the remove button as one group, w + 79 px wide. In a
// panel 500 wide, a name of 121 px gives x0 = (500 - 121 - 79) / 2 = 150, so the favourite button
// starts at 151, the name at 188 and the remove button at 320.
void Info::layoutNameRow()
{
    const auto font = filename.getFont();
    // The label's own text is shortened and written back, so a repeated layout starts from the
    // shortened form. The full name stays in slotNameText, from which refreshNameRow() restores it
    // before the layout it asks for.
    const auto [text, truncated] = IRNameUtils::middleTruncate(filename.getText(), font, maxNameWidth);
    juce::ignoreUnused(truncated);
    if (text != filename.getText())
        filename.setText(text, juce::dontSendNotification);
    const auto w = static_cast<int>(std::ceil(font.getStringWidthFloat(text)));
    auto x0 = (getWidth() - w - 79) / 2;
    // A long name or a narrow panel must not push the group over the power and phase buttons,
    // which end at x 37: the favourite button then starts at 44.
    if (x0 < 44)
        x0 = 43;
    if (favouriteButton != nullptr)
        favouriteButton->setBounds(x0 + 1, 1, 34, 34);
    filename.setBounds(x0 + 38, 7, w + 10, 23);
    if (removeButton != nullptr)
        removeButton->setBounds(x0 + w + 49, 3, 31, 31);
}

// Works from the stored name, not from the label, so a shortened text is not shortened again. A
// name that just fills the limit of getWidth() - 84 gives x = 42, with the favourite button at 10.
void Info::layoutAuditionNameRow()
{
    const auto name = IRNameUtils::stripAudioExtension(
        state.getAuditionSlot().getInfo().getProperty(ImpulseState::NameId).toString());
    const auto font = auditionNameLabel.getFont();
    const auto text = IRNameUtils::middleTruncate(name, font, getWidth() - 84).first;
    auditionNameLabel.setText(text, juce::dontSendNotification);
    const auto c = static_cast<int>(std::ceil(font.getStringWidthFloat(text)));
    const auto x = (getWidth() - c) / 2;
    auditionNameLabel.setBounds(x, 118, c + 4, 22);
    if (favouriteButton != nullptr)
        favouriteButton->setBounds(x - 32, 115, 28, 28);
}

// Shows or hides the controls as a group. Turning them on also shows what an empty slot or an IR
// without a library entry should hide, so onAuditionChanged() calls updateFilename() afterwards to
// correct the single controls.
void Info::setInteractiveElementsEnabled(bool enabled)
{
    for (auto* c :
         {static_cast<juce::Component*>(powerButton.get()), static_cast<juce::Component*>(phaseButton.get()),
          static_cast<juce::Component*>(removeButton.get()),
          static_cast<juce::Component*>(favouriteButton.get()),
          static_cast<juce::Component*>(eqBypassButton.get())})
        if (c != nullptr)
            c->setVisible(enabled);
    for (auto* c : std::initializer_list<juce::Component*>{
             &filename, &resonance, &delay, &eqFreqKnob, &eqGainKnob, &eqQKnob, &resonanceLabel, &delayLabel,
             &eqFreqLabel, &eqGainLabel, &eqQLabel, &eqFreqValueLabel, &eqQValueLabel, &eqGainValueLabel,
             trimHandleLeft.get(), trimHandleRight.get()})
        c->setVisible(enabled);
    eqDisplay->setInterceptsMouseClicks(enabled, enabled);
    // Under the translucent audition overlay the graph would show the selected slot's curve beside the
    // auditioned IR's name: it is hidden along with the controls.
    eqDisplay->setVisible(enabled);
}

void Info::setCaptionColours(bool eqUsable)
{
    const auto colour = eqUsable ? captionColour : dimCaptionColour;
    for (auto* label :
         {&eqFreqLabel, &eqGainLabel, &eqQLabel, &eqFreqValueLabel, &eqQValueLabel, &eqGainValueLabel})
        label->setColour(juce::Label::textColourId, colour);
}

// Combines the EQ switch with the loaded state and audition mode. It reads the button, not the
// parameter, so update() makes the button's attachment before calling this; a missing button
// counts as EQ on.
void Info::updateEqBypassState()
{
    const auto on = eqBypassButton == nullptr || eqBypassButton->getToggleState();
    eqDisplay->setBypassed(!on);
    // In audition mode the handles stay hidden whatever the EQ switch says.
    for (auto* handle : {trimHandleLeft.get(), trimHandleRight.get()})
    {
        handle->disabled = !on;
        handle->setVisible(on && !isAuditionOn() && slotNameText.isNotEmpty());
    }
    for (auto* knob : {&eqFreqKnob, &eqGainKnob, &eqQKnob})
        dim(*knob, on && slotNameText.isNotEmpty());
    setCaptionColours(on && slotNameText.isNotEmpty());
}

// Copies the graph's trim to both handles, which do not set trimLevel themselves. The null test
// covers calls made before the children are all built, and the comparison spares a repaint when
// another EQ change leaves the trim as it was.
void Info::repositionTrimHandles()
{
    if (eqDisplay == nullptr || trimHandleLeft == nullptr || trimHandleRight == nullptr)
        return;
    const auto trim = eqDisplay->getTrimDb();
    for (auto* handle : {trimHandleLeft.get(), trimHandleRight.get()})
        if (!VARO::approximatelyEqual(handle->trimLevel, trim))
        {
            handle->trimLevel = trim;
            handle->repaint();
        }
}

std::vector<float> Info::decodeSpectrumBase(const juce::String& text)
{
    // The text claims its byte count before the "."; the block is sized from that claim, so it must
    // fit the characters that follow and a spectrum's size before anything is allocated.
    const auto dot = text.indexOfChar('.');
    if (dot <= 0 || !text.substring(0, dot).containsOnly("0123456789"))
        return {};
    const auto claimed = text.substring(0, dot).getLargeIntValue();
    // Each character carries 6 bits. Eight bytes need 11 characters: 11 * 6 / 8 rounds down to 8
    // and passes, while 10 characters yield 7 and a claim of 8 is refused.
    const auto available = (static_cast<juce::int64>(text.length() - dot - 1) * 6) / 8;
    if (claimed < static_cast<juce::int64>(sizeof(float)) || claimed > maxSpectrumBytes ||
        claimed > available)
        return {};
    juce::MemoryBlock bytes;
    if (!bytes.fromBase64Encoding(text) || bytes.getSize() < sizeof(float))
        return {};
    const auto count = bytes.getSize() / sizeof(float);
    std::vector<float> values(count);
    // Whole floats copied out: the decoded block promises no alignment a float read could rely on,
    // and a trailing partial value is dropped.
    std::memcpy(values.data(), bytes.getData(), count * sizeof(float));
    // The floats are stored in little-endian order: this swaps them on a big-endian machine and
    // changes nothing elsewhere.
    for (auto& value : values)
        value = juce::ByteOrder::swapIfBigEndian(value);
    return values;
}

void Info::updateSpectrumFromState()
{
    auto& slot = state.getSlot(currentSlot());
    const auto text =
        slot.hasIr() ? slot.getInfo().getProperty(ImpulseState::SpectrumDataId).toString() : juce::String();
    if (text.isEmpty())
    {
        lastSpectrumData = {};
        eqDisplay->clearSpectrum();
        eqDisplay->repaint();
        return;
    }
    if (text == lastSpectrumData)
        return;
    // Noted before decoding, so a text that cannot be decoded is tried once and not again at every
    // layout.
    lastSpectrumData = text;
    auto base = decodeSpectrumBase(text);
    if (base.empty())
        return;
    IRAnalysis::Settings settings;
    settings.tiltDbPerOctave = 1.0f;
    settings.spectrumSmoothingSigma = 1.0f;
    settings.tiltPivotHz = 1000.0f;
    eqDisplay->setSpectrumData(IRAnalysis::finalizeMiniSpectrumDbFromBase(base, settings));
}

void Info::refreshAutoAlignDisable()
{
    for (auto* c : {static_cast<juce::Component*>(&delay), static_cast<juce::Component*>(phaseButton.get())})
        if (c != nullptr)
        {
            c->setEnabled(true);
            c->setAlpha(1.0f);
        }
    delayLabel.setAlpha(1.0f);
    setInspectorTooltip(delay, "delay");
    if (phaseButton != nullptr)
        setInspectorTooltip(*phaseButton, "irPolarityFlipButton");
}

void Info::updateDragOverlayVisibility()
{
    // At most one of the two overlays shows: the plain one while a file is dragged elsewhere, the
    // hover one once the drag is over the panel. In audition mode neither does.
    const auto active = fileDragActive.get() && !isAuditionOn();
    if (dragOverlay != nullptr)
        dragOverlay->setVisible(active && !isDragOver());
    if (dragOverlayHover != nullptr)
        dragOverlayHover->setVisible(active && isDragOver());
    for (auto* c : {dragOverlay.get(), dragOverlayHover.get()})
        if (c != nullptr && c->isVisible())
            c->toFront(false);
}

void Info::itemDragEnter(const SourceDetails&)
{
    // Set before the overlays are refreshed, because they are chosen by isDragOver().
    setDragOver(true);
    repaint();
    updateDragOverlayVisibility();
}

void Info::itemDragExit(const SourceDetails&)
{
    setDragOver(false);
    repaint();
    updateDragOverlayVisibility();
}

void Info::updateFilename()
{
    // An empty slotNameText stands for an empty slot in the methods that show or dim controls, so
    // it must be current before refreshNameRow() and updateEqBypassState() use it.
    slotNameText = state.getSlot(currentSlot()).getInfo().getProperty(ImpulseState::NameId).toString();
    refreshNameRow();
}

void Info::refreshNameRow()
{
    const auto loaded = slotNameText.isNotEmpty();
    const auto audition = isAuditionOn();
    // The full name goes in here; resized() at the end shortens it to fit through layoutNameRow().
    // In audition mode that step is left out, as the label is hidden then.
    filename.setText(loaded ? IRNameUtils::stripAudioExtension(slotNameText) : juce::String("Empty Slot"),
                     juce::dontSendNotification);
    filename.hoverColour = captionColour;
    filename.onHoverChanged = nullptr;
    filename.repaint();

    if (powerButton != nullptr)
    {
        // On an empty slot the power button does not toggle; a click flashes the words "Empty
        // Slot" instead. The old handler is dropped first, so a slot that has since been loaded no
        // longer flashes.
        powerButton->setClickingTogglesState(loaded);
        powerButton->onClick = nullptr;
        if (!loaded)
            powerButton->onClick = [this]
            {
                if (powerButton->isMouseOver(false))
                    flashIrName();
            };
    }
    if (removeButton != nullptr)
        removeButton->setVisible(loaded && !audition);
    if (favouriteButton != nullptr && !audition)
        favouriteButton->setVisible(loaded && hasLibraryEntry);
    if (loaded && favouriteButton != nullptr)
        favouriteButton->setToggleState(false, juce::dontSendNotification);

    if (eqBypassButton != nullptr)
        dim(*eqBypassButton, loaded);
    for (auto* knob : {&eqFreqKnob, &eqGainKnob, &eqQKnob})
        dim(*knob, loaded);
    setCaptionColours(loaded);
    eqDisplay->setAlpha(loaded ? 1.0f : 0.35f);
    // In audition mode the graph stays inert and the handles hidden beneath the overlay.
    eqDisplay->setInterceptsMouseClicks(loaded && !audition, loaded && !audition);
    for (auto* handle : {trimHandleLeft.get(), trimHandleRight.get()})
        handle->setVisible(loaded && !audition);
    // The steps above look just at whether an IR is loaded and at audition mode. The EQ switch is
    // applied last, so a bypassed EQ ends up with dimmed knobs and hidden handles.
    if (loaded)
        updateEqBypassState();
    resized();
}

// Changes the name's colour five times, at 0, 150, 300, 450 and 600 ms. The last step is the
// normal caption colour, so the label ends as it began. The panel may be closed before then, hence
// the weak reference.
void Info::flashIrName()
{
    const juce::Colour steps[] = {juce::Colours::white, VAROStyle::lightText, juce::Colours::white,
                                  VAROStyle::lightText, captionColour};
    juce::WeakReference<Info> weak(this);
    for (int k = 0; k < static_cast<int>(std::size(steps)); ++k)
        juce::Timer::callAfterDelay(k * 150,
                                    [weak, colour = steps[k]]
                                    {
                                        if (auto* info = weak.get())
                                            info->filename.setColour(juce::Label::textColourId, colour);
                                    });
}

// The order of the calls counts. setInteractiveElementsEnabled() switches the controls as a group,
// updateFilename() then corrects them for the slot's content, and after both the favourite button
// is shown again for the audition view.
void Info::onAuditionChanged()
{
    const auto a = isAuditionOn();
    for (auto* c : {static_cast<juce::Component*>(auditionOverlay.get()),
                    static_cast<juce::Component*>(&auditionTitleLabel),
                    static_cast<juce::Component*>(&auditionNameLabel)})
        if (c != nullptr)
            c->setVisible(a);
    updateAuditionRevealButton();
    setInteractiveElementsEnabled(!a);
    updateFilename();
    if (a && favouriteButton != nullptr)
    {
        favouriteButton->setToggleState(false, juce::dontSendNotification);
        favouriteButton->setVisible(hasLibraryEntry);
    }
    // The audition overlay is on top and takes clicks, so the button has to be raised too if it is
    // to be seen and clicked.
    if (favouriteButton != nullptr)
        favouriteButton->setAlwaysOnTop(a);
    updateDragOverlayVisibility();
    resized();
    repaint();
}

void Info::updateAuditionRevealButton()
{
    auto& audition = state.getAuditionSlot();
    if (!isAuditionOn() || !audition.hasIr())
    {
        auditionRevealButton.setVisible(false);
        return;
    }
    if (!isIrVisibleInList)
    {
        auditionRevealButton.setVisible(true);
        return;
    }
    const auto path = audition.getInfo().getProperty(ImpulseState::FilepathId).toString();
    auditionRevealButton.setVisible(!isIrVisibleInList(ContentHash::hashPath(path)));
}

// Builds the menu without showing it. The commands run later, so the slot, the path, the content
// hash and the name are copied at this point: changing the selection while the menu is open does
// not redirect a command.
juce::PopupMenu Info::makeNameMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&contextLookAndFeel.get());
    const auto slot = currentSlot();
    const auto path = state.getSlot(slot).getInfo().getProperty(ImpulseState::FilepathId).toString();
    if (infoContentHash.isNotEmpty() || slotNameText.isNotEmpty())
    {
        if (hasLibraryEntry)
        {
            // The library file with the slot IR's content goes to the library and the IR list.
            menu.addItem("Show in Library",
                         state.onRevealFileInLibrary != nullptr && infoContentHash.isNotEmpty(), false,
                         [weak = juce::WeakReference<Info>(this), contentHash = infoContentHash, path,
                          name = slotNameText]
                         {
                             if (auto* info = weak.get())
                                 info->showSlotIrInLibrary(contentHash, path, name);
                         });
        }
        else
        {
            // juce::File expects an absolute path, so anything else becomes an empty File. That
            // does not exist as a file, and the menu item is disabled.
            const auto file =
                path.isNotEmpty() && juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
            menu.addItem("Reveal in Finder", file.existsAsFile(), false,
                         [weak = juce::WeakReference<Info>(this), file]
                         {
                             if (auto* info = weak.get(); info != nullptr && info->revealFile)
                                 info->revealFile(file);
                         });
        }
    }
    menu.addItem("Load external IR", [this, slot] { state.loadExternalIRInto(slot); });
    return menu;
}

// Finds the library copies of the slot's IR by content hash and reveals one of them. The answer
// may come after the panel has closed or the reveal callback was removed, so both are tested again
// in the reply.
void Info::showSlotIrInLibrary(const juce::String& contentHash, const juce::String& slotPath,
                               const juce::String& slotName)
{
    if (contentHash.isEmpty() || !state.onRevealFileInLibrary || !findLibraryEntries)
        return;
    findLibraryEntries(
        contentHash,
        [weak = juce::WeakReference<Info>(this), slotPath, slotName](std::vector<IREntry> entries)
        {
            auto* info = weak.get();
            if (info == nullptr || entries.empty() || !info->state.onRevealFileInLibrary)
                return;
            // The copy at the slot's own path, else one of the slot's name, else the first.
            const IREntry* chosen = nullptr;
            // The whole list is searched for the path before names are looked at, so a path match
            // in the last entry beats a name match in the first. The pointer stays valid because
            // entries is not changed before the lambda ends.
            for (const auto& entry : entries)
                if (slotPath.isNotEmpty() && entry.path == slotPath)
                {
                    chosen = &entry;
                    break;
                }
            if (chosen == nullptr && slotName.isNotEmpty())
                for (const auto& entry : entries)
                    if (entry.name == slotName)
                    {
                        chosen = &entry;
                        break;
                    }
            if (chosen == nullptr)
                chosen = &entries.front();
            if (chosen->path.isNotEmpty() && juce::File::isAbsolutePath(chosen->path))
                info->state.onRevealFileInLibrary(juce::File(chosen->path));
        });
}

void Info::showNameMenu(const juce::MouseEvent& e)
{
    auto* host = findParentComponentOfClass<UI::Common::ContextMenuHost>();
    if (host == nullptr)
        return;
    makeNameMenu().showMenuAsync(UI::Common::makeScaledPopupOptions(host->getContextMenuParent(), e));
}

// Takes over what is reported for the current IR. No entry clears both hashes, which also makes a
// click on the favourite button write nothing and the name menu offer the file instead of the
// library.
void Info::infoSnapshotChanged(std::optional<IREntry> entry)
{
    if (favouriteButton != nullptr)
        favouriteButton->setToggleState(entry.has_value() && entry->favourite, juce::dontSendNotification);
    infoContentHash = entry.has_value() ? entry->contentHash : juce::String();
    infoPathHash = entry.has_value() ? entry->pathHash : juce::String();
    hasLibraryEntry = entry.has_value();
    if (!isAuditionOn() && favouriteButton != nullptr)
        favouriteButton->setVisible(slotNameText.isNotEmpty() && hasLibraryEntry);
}

void Info::snapshotChanged(TarnelDigital::Snapshots::Snapshot)
{
    // May come on the host's thread during a state restore: refresh on the message thread.
    juce::Component::SafePointer<Info> safe(this);
    juce::MessageManager::callAsync(
        [safe]
        {
            if (safe != nullptr)
                safe->updateFilename();
        });
}

void Info::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // Comparing two ValueTrees tests for the same underlying node, so changes in subtrees and in
    // other trees are passed over.
    if (tree == slotInfoTree)
    {
        if (property == ImpulseState::SpectrumDataId || property == ImpulseState::FilepathHashId)
            updateSpectrumFromState();
        if (property == ImpulseState::NameId)
            updateFilename();
    }
    if (tree == auditionInfoTree && property == ImpulseState::NameId)
    {
        if (isAuditionOn())
            layoutAuditionNameRow();
        updateAuditionRevealButton();
    }
}

void Info::parameterChanged(const juce::String&, float)
{
    // Any thread (hosts automate on the audio thread): a flag for the timer, nothing else.
    autoAlignChanged = true;
}

void Info::timerCallback()
{
    // exchange() reads and clears the flag in one step, so a change that arrives during the
    // refresh sets it anew and is handled at the next tick.
    if (autoAlignChanged.exchange(false))
        refreshAutoAlignDisable();
}
