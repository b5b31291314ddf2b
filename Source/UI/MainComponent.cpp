/*
 * Builds the editor's root view and wires its panels to the runtime tree, the message bus and, in
 * the standalone application, the recorder. Popups mostly follow state: a flag changes, its
 * onChange calls a show method, and that retires the old popup and pushes a new one onto the
 * overlay stack. Closing takes the same path backwards, by clearing the flag. Error and
 * confirmation dialogs have no flag and are opened and closed directly. Tooltip inputs all lead to
 * one recomputation, which writes a single property that the label displays.
 */
#include "UI/MainComponent.h"

#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "UI/About/AboutPage.h"
#include "UI/Common/FolderScanDialog.h"
#include "UI/Common/PanelArt.h"
#include "UI/Common/TooltipTable.h"
#include "UI/Common/VAROStyle.h"
#include "UI/Dialogs/ConfirmDialog.h"
#include "UI/Dialogs/ErrorDialog.h"
#include "UI/Footer/StandaloneAccess.h"
#include "UI/Info/IrInfoDisplay.h"
#include "UI/Settings/ExportDialog.h"
#include "UI/Settings/RecordingTakeFlow.h"
#include "UI/Settings/SettingsPopup.h"
#include "UI/Setup/SetupWizard.h"
#include "UI/Store/StoreOverlay.h"

namespace
{
void setFlag(ValueWrapper<bool>& flag, bool value)
{
    flag.setValue(value, nullptr);
}

// The tooltip line's font height; a text too wide for the line at it is drawn smaller.
constexpr float tooltipFontHeight = 15.0f;

// Keeps the label's text on one line: at the usual height when it fits the label's width, otherwise
// at the height that makes it fit (with a little room for the glyphs' own edges). The label draws
// whatever does not fit its width over as many lines as its height holds.
void fitOnOneLine(juce::Label& label)
{
    // Starts again from the usual height, so a label that was shrunk for a long text grows back
    // for a short one. The font has to be set before the measurement below, which asks the look
    // and feel for the label's font.
    const auto usual = label.getFont().withHeight(tooltipFontHeight);
    label.setFont(usual);
    auto& lookAndFeel = label.getLookAndFeel();
    const auto width = static_cast<float>(
        lookAndFeel.getLabelBorderSize(label).subtractedFrom(label.getLocalBounds()).getWidth());
    const auto textWidth = lookAndFeel.getLabelFont(label).getStringWidthFloat(label.getText().trim());
    // With 490 pixels inside the border and a text 600 wide, the height becomes 15 * 0.97 * 490 /
    // 600, about 11.9. A label without bounds yet has no positive width and keeps the usual
    // height, which avoids a zero or negative font size.
    if (width > 0.0f && textWidth > width)
        label.setFont(usual.withHeight(tooltipFontHeight * 0.97f * width / textWidth));
}
} // namespace

void MainComponent::OverlayComponent::paint(juce::Graphics& g)
{
    // Alpha 0x99 is 153 of 255, so the panels stay visible through 60 percent black.
    g.fillAll(juce::Colour(0x99000000u));
}

void MainComponent::OverlayComponent::mouseUp(const juce::MouseEvent& event)
{
    // Only a click that originated on the overlay itself counts; one that began on a popup must
    // not dismiss it. An empty action, as the setup wizard uses, makes the dark area inert.
    if (event.originalComponent == this && onBackgroundClick)
    {
        // The action may change what is in front: run a copy.
        const auto action = onBackgroundClick;
        // removePopup and pushPopup assign onBackgroundClick while this runs, which would destroy
        // the function being executed if the member were called directly.
        action();
    }
}

// Each exchange fetches the value and resets it in one step, so a peak written between a separate
// read and reset cannot get lost. The six exchanges are independent, so a reading is not one
// common instant. Reading consumes the values: a second caller would take peaks away from the
// footer.
Footer::MeterData takeMeterReading(PluginProcessor& processor)
{
    Footer::MeterData data;
    data.inputLeft = processor.inputPeakLeft.exchange(0.0f);
    data.inputRight = processor.inputPeakRight.exchange(0.0f);
    data.outputLeft = processor.outputPeakLeft.exchange(0.0f);
    data.outputRight = processor.outputPeakRight.exchange(0.0f);
    data.inputClipped = processor.inputClipped.exchange(false);
    data.outputClipped = processor.outputClipped.exchange(false);
    return data;
}

// The order of the body matters: the layers and callbacks come first, then the size, then the
// tooltip controller, and the flags left on are replayed only once their onChange handlers exist.
MainComponent::MainComponent(ApplicationState& state, PluginProcessor& processorToUse)
    : appState(state)
    , processor(processorToUse)
    , background(VARO::PanelArt::image("background_main.jpg"))
    , header(state, processorToUse.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    , footer(state)
    , library(state)
    , showAboutPageFlag(state.getRuntime(), ApplicationState::ShowAboutPageId, nullptr, false)
    , showStoreOverlayFlag(state.getRuntime(), ApplicationState::ShowStoreOverlayId, nullptr, false)
    , showSettingsPopupFlag(state.getRuntime(), ApplicationState::ShowSettingsPopupId, nullptr, false)
    , showExportDialogFlag(state.getRuntime(), ApplicationState::ShowExportDialogId, nullptr, false)
    , displayedInfo(state.displayedIrInfo())
    , search(state)
    , pentagramHolder(state)
    , inspector(state)
    , speakerPanel(state, SpeakerPanelSource::of(processorToUse))
    , selectedSlot(state.selectedImpulse())
    , audition(state.getRuntime(), ApplicationState::AuditionId, &state.getUndoManager(), false)
    , bypassVeil(state)
    , tooltipSwitch(state.getSettings(), ApplicationState::ShowTooltipId, nullptr, true)
    , tooltipFallback(state.tooltipFallback())
    , dragActive(state.getRuntime(), ApplicationState::FileDragActiveId, nullptr, false)
{
    setName("MainComponent");
    const char* lineFiles[] = {"link_line_I.svg", "link_line_II.svg", "link_line_III.svg", "link_line_IV.svg",
                               "link_line_V.svg"};
    // An entry may stay null, so every use of linkLines tests it first.
    for (size_t i = 0; i < linkLines.size(); ++i)
        linkLines[i] = VARO::PanelArt::svg(lineFiles[i]);

    // The layer numbers set the stacking: panels at 100, link lines at 101, the veil at 102, the
    // overlay at 3000. The tooltip line at 3001 lies above the overlay, so it stays readable while
    // a popup darkens the rest.
    layers = std::make_unique<Halcyra::SortingLayerManager>(*this);
    for (auto* panel : std::initializer_list<juce::Component*>{&header, &footer, &search, &pentagramHolder,
                                                               &library, &inspector, &speakerPanel})
        layers->addAndMakeVisible(*panel, 100);
    for (auto& line : linkLines)
        if (line != nullptr)
        {
            layers->addAndMakeVisible(*line, 101);
            // The lines' bounds overlap the pentagram, the inspector and others, so clicks have to
            // pass through to the panels beneath.
            line->setInterceptsMouseClicks(false, false);
        }

    selectedSlot.onChange = [this]
    {
        applyLinkLineRule();
    };
    audition.onChange = [this]
    {
        applyLinkLineRule();
    };
    // onChange reports later changes only; this call sets the visibility for the state found at
    // construction.
    applyLinkLineRule();

    layers->addChildComponent(bypassVeil, 102);
    overlay.setName("Overlay");
    // Added hidden; pushPopup shows it with the first popup and removePopup hides it after the
    // last.
    layers->addChildComponent(overlay, 3000);

    tooltipLabel.setJustificationType(juce::Justification::centred);
    tooltipLabel.setColour(juce::Label::textColourId, VAROStyle::lightText);
    tooltipLabel.setInterceptsMouseClicks(false, false);
    tooltipLabel.onTextChange = [this]
    {
        fitOnOneLine(tooltipLabel);
    };
    // The label shares the TooltipId property, so recomputeTooltipText writes only the property.
    // The new text reaches the label through this value and triggers onTextChange, which refits
    // the font.
    tooltipLabel.getTextValue().referTo(
        state.getRuntime().getPropertyAsValue(ApplicationState::TooltipId, nullptr));
    layers->addAndMakeVisible(tooltipLabel, 3001);

    // hidePopup below receives no pointer, so libraryPopup remembers which component was shown. It
    // is a SafePointer and becomes null if the library deletes the popup first.
    library.showPopup = [this](juce::Component* popup)
    {
        showDialogOfPopup(popup, libraryPopup);
    };
    library.hidePopup = [this]
    {
        removePopup(libraryPopup.getComponent());
    };
    library.confirmRootRemoval = [this](const juce::String& folderName, std::function<void()> onConfirm)
    {
        showRemoveRootConfirmation(folderName, std::move(onConfirm));
    };
    // The IR list reveals an IR's folder in the tree and flashes the chosen row; the inspector's
    // "Show in Library" for the auditioned IR goes through the list.
    search.onRevealLibraryItem = [this](const juce::String& uniqueName)
    {
        library.getLibrary().revealItem(uniqueName);
    };
    search.onFlashLibraryItem = [this]
    {
        library.getLibrary().flashSelectedItem();
    };
    search.onListUpdated = [this]
    {
        inspector.updateAuditionRevealButton();
    };
    inspector.onRevealInLibrary = [this](juce::File folder, juce::String pathHash)
    {
        search.revealInLibrary(folder, pathHash);
    };
    inspector.isIrVisibleInList = [this](const juce::String& pathHash)
    {
        return search.isIrVisibleInList(pathHash);
    };

    // Runs resized(), so linkLines must be filled by now to receive their bounds. It must also
    // precede any pushPopup, because placePopup computes from this component's size.
    setSize(designWidth, designHeight);
    backgroundResampler = std::make_unique<VARO::Imaging::SingleImageResampler>(*this, background);

    // Tooltip line.
    VARO::TooltipTable::load(tooltipTable);
    tooltipController = std::make_unique<TarnelDigital::Tooltips::TooltipController>(
        *this, TarnelDigital::Tooltips::makeTooltipLanguagePreference());
    // Both values report to valueChanged. The controller has to exist before the first
    // recomputation, which reads its values without a null test.
    tooltipController->tooltipId.addListener(this);
    tooltipController->fallbackText.addListener(this);
    tooltipSwitch.onChange = [this]
    {
        recomputeTooltipText();
    };
    tooltipFallback.onChange = [this]
    {
        recomputeTooltipText();
    };
    // Called by hand so that the tooltip property is written once even if nothing changes
    // afterwards.
    tooltipSwitch.onChange();

    // The popups' close actions below only set the flag to false; this handler then runs and
    // retires the popup. Flag and popup therefore stay in step whichever side starts the change.
    showAboutPageFlag.onChange = [this]
    {
        showAboutPage(showAboutPageFlag.get());
    };
    showStoreOverlayFlag.onChange = [this]
    {
        showStoreOverlay(showStoreOverlayFlag.get());
    };
    showSettingsPopupFlag.onChange = [this]
    {
        showSettingsPopup(showSettingsPopupFlag.get());
    };
    showExportDialogFlag.onChange = [this]
    {
        showExportDialog(showExportDialogFlag.get());
    };
    displayedInfo.onChange = [this]
    {
        showIrInfo(displayedInfo.get().isNotEmpty());
    };

    // Also shows a library database error that came before any editor was open.
    appState.setErrorMessageHandler(
        [safeThis = juce::Component::SafePointer<MainComponent>(this)](const juce::String& text)
        {
            // A call that arrives after this component is gone finds a null pointer and does
            // nothing.
            if (safeThis != nullptr)
                safeThis->showErrorDialog("Error", text);
        });
    processor.getMessageBus().getListenersFor<TarnelDigital::Messages::ErrorMessage>().add(this);

    footer.meterSource = [this]
    {
        return takeMeterReading(processor);
    };
    // Started after meterSource is set. An interval of 16 ms gives about 60 readings a second.
    footer.meterPoller.startTimer(16);

    // The standalone application: its input mute empties the tooltip line (the footer's pill stands
    // there then), and the footer records takes that the save-recording dialog names.
    if (const auto holder = StandaloneAccess::find(processor))
    {
        // In a plugin host this never runs, and inputMute stays an empty value that converts to
        // false, so it does not blank the tooltip line.
        inputMute.referTo(holder->inputMute);
        inputMute.addListener(this);
        // The mute may already be on when the view is built, and adding a listener does not report
        // the current value.
        recomputeTooltipText();
        footer.attachRecorder(&processor.getRecorder());
        // The flow gets functions for pushing a dialog, removing it and reporting an error, so its
        // dialogs join the same stack as the other popups.
        recordingTakes = std::make_unique<RecordingTakeFlow>(
            footer,
            RecordingTakeFlow::Host{[this](juce::Component& dialog, std::function<void()> onBackgroundClick)
                                    { pushPopup(dialog, std::move(onBackgroundClick), Placement::fill); },
                                    [this](juce::Component* dialog) { removePopup(dialog); },
                                    [this](const juce::String& title, const juce::String& message)
                                    {
                                        showErrorDialog(title, message);
                                    }});
    }

    // Popups whose flags were left on (a restored state) show at once.
    for (auto* flag :
         {&showAboutPageFlag, &showStoreOverlayFlag, &showSettingsPopupFlag, &showExportDialogFlag})
        if (flag->get())
            flag->onChange();
    // This popup is driven by text rather than a flag: any non-empty value means it is open.
    if (displayedInfo.get().isNotEmpty())
        displayedInfo.onChange();

    // Last, so the wizard lies in front of popups that were restored just above.
    showSetupWizard();
}

// Disconnects what could call back into this object while its members are still whole. The
// recording flow goes first because its callbacks use the overlay and its stack. Removing the
// inputMute listener does nothing where none was added.
MainComponent::~MainComponent()
{
    inputMute.removeListener(this);
    recordingTakes.reset();
    appState.setErrorMessageHandler(nullptr);
    processor.getMessageBus().getListenersFor<TarnelDigital::Messages::ErrorMessage>().remove(this);
    tooltipController->tooltipId.removeListener(this);
    tooltipController->fallbackText.removeListener(this);
    footer.meterPoller.stopTimer();
    overlayStack.clear();
    overlay.removeAllChildren();
    // Calls posted by retire may still be pending. They will find this component gone, so the
    // waiting popups are deleted here.
    retired.clear();
}

void MainComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    // Drawn from a copy resampled in the background for the display's pixel size.
    if (background.isValid() && backgroundResampler != nullptr)
        backgroundResampler->drawImage(g, 0);
}

void MainComponent::resized()
{
    // The panels have fixed positions for the design size, with gaps of 6 and side margins of 10.
    // For example, the inspector ends at 397 + 518 = 915, the speaker panel starts at 921 and ends
    // at 1250. Both reach down to 782, as the pentagram does. Changing one size means adjusting
    // its neighbours.
    const int w = getWidth(), h = getHeight();
    header.setBounds(0, 0, w, Header::height);
    footer.setBounds(0, h - Footer::height, w, Footer::height);
    search.setBounds(397, 63, 853, 449);
    pentagramHolder.setBounds(10, 401, 381, 381);
    library.setBounds(10, 63, 381, 332);
    inspector.setBounds(397, 518, 518, 264);
    speakerPanel.setBounds(921, 518, 329, 264);
    for (auto& line : linkLines)
        if (line != nullptr)
            line->setBounds(1, 392, 430, 400);
    // Ends above the footer, which stays uncovered.
    bypassVeil.setBounds(0, 0, w, juce::jmax(0, h - Footer::height));
    overlay.setBounds(0, 0, w, h);
    tooltipLabel.setBounds(406, h - Footer::height, 500, Footer::height);
    // The fitted height depends on the label's width, which has just been set.
    fitOnOneLine(tooltipLabel);
    // The null test is needed because a deleted popup and an absent error dialog would otherwise
    // compare as equal.
    for (const auto& entry : overlayStack)
        if (auto* popup = entry.popup.getComponent(); popup != nullptr && popup == errorDialog.get())
            popup->setBounds(overlay.getLocalBounds());
}

// Slots 0 to 4 are valid; -1 or 5 gives null. A valid slot also gives null if its drawing is
// absent, so callers must test the result.
Halcyra::SVGComponents::StaticImageComponent* MainComponent::getLinkLine(int slot) const
{
    return juce::isPositiveAndBelow(slot, 5) ? linkLines[static_cast<size_t>(slot)].get() : nullptr;
}

// At most one line shows. With slot 2 selected and no audition, only linkLines[2] is visible;
// during an audition, or with a selection outside 0 to 4, none is.
void MainComponent::applyLinkLineRule()
{
    const int selected = selectedSlot.get();
    const bool auditioning = audition.get();
    for (size_t i = 0; i < linkLines.size(); ++i)
        if (linkLines[i] != nullptr)
            linkLines[i]->setVisible(!auditioning && selected == static_cast<int>(i));
}

//==============================================================================
std::vector<juce::Component*> MainComponent::getOverlayStack() const
{
    // Entries whose popup was deleted by its owner are skipped, so the result can be shorter than
    // overlayStack.
    std::vector<juce::Component*> popups;
    for (const auto& entry : overlayStack)
        if (entry.popup != nullptr)
            popups.push_back(entry.popup.getComponent());
    return popups;
}

void MainComponent::placePopup(juce::Component& popup, Placement placement)
{
    const int w = getWidth(), h = getHeight();
    switch (placement)
    {
        case Placement::fill:
            popup.setBounds(overlay.getLocalBounds());
            break;
        case Placement::store:
        {
            // At 1260 x 828 the height is 745. The width is the smaller of 1134 and 1.4492754 *
            // 745, cut to 1079, and the popup lands at (91, 42). The ratio holds until a narrow
            // view makes the 0.9 width limit the smaller one.
            const auto height = static_cast<int>(0.9f * static_cast<float>(h));
            const auto width = juce::jmin(static_cast<int>(0.9f * static_cast<float>(w)),
                                          static_cast<int>(1.4492754f * static_cast<float>(height)));
            popup.setBounds(w / 2 - width / 2, h / 2 - height / 2, width, height);
            break;
        }
        case Placement::centred:
            // Keeps the popup's own size, so a centred popup must have its size before it is
            // pushed.
            popup.setTopLeftPosition(w / 2 - popup.getWidth() / 2, h / 2 - popup.getHeight() / 2);
            break;
    }
}

// The overlay does not take ownership: the caller keeps the popup alive. Pushing one that is
// already in the stack moves it to the front instead of listing it twice, and entries of deleted
// popups are dropped on the way.
void MainComponent::pushPopup(juce::Component& popup, std::function<void()> onBackgroundClick,
                              Placement placement)
{
    overlayStack.erase(std::remove_if(overlayStack.begin(), overlayStack.end(),
                                      [&popup](const OverlayEntry& entry) {
                                          return entry.popup == nullptr ||
                                                 entry.popup.getComponent() == &popup;
                                      }),
                       overlayStack.end());
    overlayStack.push_back({&popup, std::move(onBackgroundClick)});
    overlay.addAndMakeVisible(popup);
    popup.toFront(false);
    placePopup(popup, placement);
    overlay.onBackgroundClick = overlayStack.back().onBackgroundClick;
    // Comes before the focus request, since a popup inside a hidden overlay is not showing and
    // would be passed over.
    overlay.setVisible(true);
    // Escape reaches the popup in front.
    if (popup.getWantsKeyboardFocus() && popup.isShowing())
        popup.grabKeyboardFocus();
}

// The dialog stays owned by whoever passed it in; slot only remembers it for the later close
// callback. A ConfirmDialog is stretched over the whole overlay, other kinds are centred at their
// own size.
void MainComponent::showDialogOfPopup(juce::Component* dialog,
                                      juce::Component::SafePointer<juce::Component>& slot)
{
    if (dialog == nullptr)
        return;
    slot = dialog;
    // A click on the dark area cancels the dialog as its own cancel button does, so its flow ends
    // (and the popup that started it returns) before anything else can start another one.
    pushPopup(
        *dialog,
        [this, safeDialog = juce::Component::SafePointer<juce::Component>(dialog)]
        {
            // If the dialog has been deleted meanwhile, the cast gives null and
            // removePopup(nullptr) just clears its dead entry.
            if (auto* scanDialog = dynamic_cast<FolderScanDialog*>(safeDialog.getComponent()))
                scanDialog->dismiss();
            else
                removePopup(safeDialog.getComponent());
        },
        dynamic_cast<ConfirmDialog*>(dialog) != nullptr ? Placement::fill : Placement::centred);
}

// Takes a popup out from any place in the stack without deleting it. Null is allowed and only
// drops dead entries, which is what happens when an owner deleted its dialog before reporting it
// closed.
void MainComponent::removePopup(juce::Component* popup)
{
    overlayStack.erase(std::remove_if(overlayStack.begin(), overlayStack.end(),
                                      [popup](const OverlayEntry& entry) {
                                          return entry.popup == nullptr ||
                                                 entry.popup.getComponent() == popup;
                                      }),
                       overlayStack.end());
    // Guards against a component that was never shown here or has since moved to another parent.
    if (popup != nullptr && popup->getParentComponent() == &overlay)
        overlay.removeChildComponent(popup);

    // Back to the popup below, or no overlay at all.
    if (overlayStack.empty())
    {
        overlay.onBackgroundClick = nullptr;
        overlay.setVisible(false);
        return;
    }
    // The click action must always belong to the front entry; otherwise a click would try to close
    // the popup just removed.
    overlay.onBackgroundClick = overlayStack.back().onBackgroundClick;
    if (auto* below = overlayStack.back().popup.getComponent())
    {
        below->setVisible(true);
        // Removing the front popup takes the keyboard focus with it, so the one below needs it
        // back to receive Escape.
        if (below->getWantsKeyboardFocus() && below->isShowing())
            below->grabKeyboardFocus();
    }
}

// Leaves the pointer null at once, so a show method can create the successor straight away. Close
// callbacks are stored inside the popup itself; deleting it here would destroy the function that
// is still running.
template <typename PopupType> void MainComponent::retire(std::unique_ptr<PopupType>& popup)
{
    if (popup == nullptr)
        return;
    removePopup(popup.get());
    // Deleted by a posted call, after whatever callback closed it has returned.
    retired.push_back(std::shared_ptr<juce::Component>(popup.release()));
    juce::MessageManager::callAsync(
        [safeThis = juce::Component::SafePointer<MainComponent>(this)]
        {
            if (safeThis != nullptr)
                safeThis->clearRetired();
        });
}

// Frees everything waiting, not just one popup. If two are retired in one callback, two calls are
// posted: the first deletes both and the second finds an empty list.
void MainComponent::clearRetired()
{
    retired.clear();
}

//==============================================================================
void MainComponent::showAboutPage(bool show)
{
    // Retiring comes first even when show is true, so a repeated request replaces the popup
    // instead of adding a second. The other show methods follow the same pattern.
    retire(aboutPage);
    if (!show)
        return;
    aboutPage = std::make_unique<AboutPage>(appState);
    pushPopup(
        *aboutPage, [this] { setFlag(showAboutPageFlag, false); }, Placement::centred);
}

void MainComponent::showStoreOverlay(bool show)
{
    retire(storeOverlay);
    if (!show)
        return;
    appState.retryStoreFetch();
    storeOverlay = std::make_unique<StoreOverlay>(appState.getLibraryFolderNames(),
                                                  appState.getStoreCatalogue().getAddresses());
    storeOverlay->onClose = [this]
    {
        setFlag(showStoreOverlayFlag, false);
    };
    storeOverlay->onOpenAddress = [this](const juce::String& address)
    {
        // http and https only, started with an argument list.
        storeLauncher->openWebAddress(address);
    };
    // The property may have been set before this overlay existed, so it is read once here rather
    // than waited for.
    if (static_cast<bool>(
            appState.getRuntime().getProperty(ApplicationState::StoreVersionUnsupportedId, false)))
        storeOverlay->showErrorMessage(StoreOverlay::updateMessage());
    pushPopup(
        *storeOverlay, [this] { setFlag(showStoreOverlayFlag, false); }, Placement::store);
}

void MainComponent::showSettingsPopup(bool show)
{
    retire(settingsPopup);
    if (!show)
        return;
    settingsPopup = std::make_unique<SettingsPopup>(appState);
    settingsPopup->onClose = [this]
    {
        setFlag(showSettingsPopupFlag, false);
    };
    // Dialogs of the settings popup stack above it. When one closes, removePopup makes the
    // settings popup the front again.
    settingsPopup->onShowComponent = [this](juce::Component* dialog)
    {
        showDialogOfPopup(dialog, settingsDialog);
    };
    settingsPopup->onDialogClosed = [this]
    {
        removePopup(settingsDialog.getComponent());
    };
    pushPopup(
        *settingsPopup, [this] { setFlag(showSettingsPopupFlag, false); }, Placement::centred);
}

void MainComponent::showExportDialog(bool show)
{
    retire(exportDialog);
    if (!show)
        return;
    exportDialog = std::make_unique<ExportDialog>(appState);
    exportDialog->onClose = [this]
    {
        setFlag(showExportDialogFlag, false);
    };
    // The dialog stays while the chooser is open and the file renders, showing the progress, and asks
    // to be closed when the export has ended. A refused request (one is still running) closes it now;
    // the message says why.
    exportDialog->onExport = [this](int channels, int sampleRate, int bitDepth, int lengthInSamples)
    {
        ExportSettings settings;
        settings.numChannels = channels;
        settings.sampleRate = sampleRate;
        settings.bitDepth = bitDepth;
        settings.lengthInSamples = lengthInSamples;
        // A fixed fade the dialog does not pass in: 1 ms is 48 samples at 48000 Hz.
        settings.fadeOutMs = 1.0;
        if (!appState.getExportControl().exportWav(settings))
            setFlag(showExportDialogFlag, false);
    };
    pushPopup(
        *exportDialog, [this] { setFlag(showExportDialogFlag, false); }, Placement::centred);
}

// The text in displayedInfo both opens the popup and selects its content. Changing it from one IR
// to another rebuilds the display, and the close actions empty it, which leads back here with show
// false.
void MainComponent::showIrInfo(bool show)
{
    retire(irInfoDisplay);
    if (!show)
        return;
    irInfoDisplay = std::make_unique<IrInfoDisplay>(appState);
    irInfoDisplay->fill(IrInfoSource::read(displayedInfo.get()));
    irInfoDisplay->onClose = [this]
    {
        displayedInfo.setValue({}, nullptr);
    };
    pushPopup(
        *irInfoDisplay, [this] { displayedInfo.setValue({}, nullptr); }, Placement::centred);
}

// Shows the wizard only if setup is neither completed nor dismissed and the library has no root
// folder. Existing folders count as a finished setup and are recorded as such without showing
// anything.
void MainComponent::showSetupWizard()
{
    if (static_cast<bool>(appState.getSettings().getProperty(ApplicationState::SetupCompletedId, false)) ||
        processor.setupWizardDismissed)
        return;
    if (!appState.getLibraryRootDirs().isEmpty())
    {
        appState.markSetupCompleted();
        return;
    }
    setupWizard = std::make_unique<SetupWizard>(appState);
    setupWizard->onClose = [this]
    {
        // Kept on the processor rather than here, so another view built for the same processor
        // does not bring the wizard back.
        processor.setupWizardDismissed = true;
        retire(setupWizard);
    };
    setupWizard->onShowComponent = [this](juce::Component* dialog)
    {
        showDialogOfPopup(dialog, wizardDialog);
    };
    setupWizard->onDialogClosed = [this]
    {
        removePopup(wizardDialog.getComponent());
    };
    // A click on the dark area does nothing while the wizard is shown.
    pushPopup(*setupWizard, nullptr, Placement::centred);
}

// One error at a time: a newer message replaces the dialog that is open. This is also the end
// point for bus messages, the state's error handler and the recording flow.
void MainComponent::showErrorDialog(const juce::String& title, const juce::String& message)
{
    retire(errorDialog);
    errorDialog = std::make_unique<ErrorDialog>(title, message, "OK");
    errorDialog->onClose = [this]
    {
        closeErrorDialog();
    };
    pushPopup(
        *errorDialog, [this] { closeErrorDialog(); }, Placement::fill);
}

void MainComponent::closeErrorDialog()
{
    retire(errorDialog);
}

void MainComponent::showRemoveRootConfirmation(const juce::String& folderName, std::function<void()> action)
{
    retire(confirmDialog);
    confirmDialog = std::make_unique<ConfirmDialog>(
        "Remove Folder", "Are you sure you want to remove \"" + folderName + "\" from your library?",
        "Confirm", "Cancel");
    confirmDialog->onConfirm = [this, action = std::move(action)]
    {
        // An empty action is allowed and the dialog then simply closes. The captured action lives
        // in the dialog, which stays allocated until the posted deletion, so closing from inside
        // this callback does not invalidate it.
        if (action)
            action();
        closeConfirmDialog();
    };
    confirmDialog->onCancel = [this]
    {
        closeConfirmDialog();
    };
    pushPopup(
        *confirmDialog, [this] { closeConfirmDialog(); }, Placement::fill);
}

void MainComponent::showSaveRecordingDialog(const juce::File& take)
{
    // The flow is created only in the standalone application; elsewhere the call has no effect.
    if (recordingTakes != nullptr)
        recordingTakes->show(take);
}

void MainComponent::closeConfirmDialog()
{
    retire(confirmDialog);
}

void MainComponent::handleMessage(const TarnelDigital::Messages::ErrorMessage& message)
{
    showErrorDialog("Error", message.message);
}

//==============================================================================
void MainComponent::valueChanged(juce::Value&)
{
    // Serves the tooltip id, the fallback text and the input mute. The recomputation reads all of
    // them afresh, so it does not matter which one changed.
    recomputeTooltipText();
}

// Picks the text by priority. Tooltips switched off or a muted input give an empty line. Otherwise
// a tooltip id is looked up in the table, and without an id the controller's fallback text comes
// before the state's own fallback.
void MainComponent::recomputeTooltipText()
{
    juce::String text;
    if (tooltipSwitch.get() && !static_cast<bool>(inputMute.getValue()))
    {
        const auto id = tooltipController->tooltipId.toString();
        const auto fallback = tooltipFallback.get();
        // This one id prefers the state's fallback text over its table entry; with an empty
        // fallback it is looked up like any other.
        if (id == "varoCalibrate" && fallback.isNotEmpty())
            text = fallback;
        else if (id.isNotEmpty())
        {
            // Without a language the text stays empty; the fallbacks are not used while an id is
            // set.
            const auto language = tooltipController->languageId.toString();
            if (language.isNotEmpty())
                text = tooltipTable.getDescription(juce::Identifier(id), juce::Identifier(language));
        }
        else
        {
            const auto client = tooltipController->fallbackText.toString();
            text = client.isNotEmpty() ? client : fallback;
        }
    }
    auto tooltip = appState.tooltip();
    // Unchanged text is not written again, which spares needless notifications. The property test
    // covers the first run, where an empty text could equal the wrapper's value although the tree
    // does not hold the property yet.
    if (tooltip.get() != text || !appState.getRuntime().hasProperty(ApplicationState::TooltipId))
        tooltip.setValue(text, nullptr);
}

void MainComponent::dragOperationStarted(const juce::DragAndDropTarget::SourceDetails&)
{
    // Publishes the drag in the runtime tree, so other parts can react without knowing this
    // container; the end of the drag clears it.
    dragActive.setValue(true, nullptr);
}

void MainComponent::dragOperationEnded(const juce::DragAndDropTarget::SourceDetails&)
{
    dragActive.setValue(false, nullptr);
}
