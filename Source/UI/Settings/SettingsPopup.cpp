/*
 * Shows and edits the library's folders and the general switches, and in the standalone
 * application also the input mute and the audio devices. The controls sit on a content panel
 * inside a viewport, so tall content scrolls. Whenever the folder rows or the audio section
 * change, updateSize must run first and layoutContent second, because the layout cuts controls to
 * the panel's new height. ContentPanel::paint draws titles and rules at the same offsets as
 * layoutContent, so the two must change together. Adding a folder hides the popup until the helper
 * has finished; removing one goes through a confirm dialog that is deleted later from the message
 * loop.
 */
#include "UI/Settings/SettingsPopup.h"

#include "Library/FileBrowserService.h"
#include "Library/LibraryFolderNames.h"
#include "State/ApplicationState.h"
#include "UI/Common/PanelArt.h"
#include "UI/Common/VAROStyle.h"
#include "UI/Dialogs/ConfirmDialog.h"
#include "UI/Footer/StandaloneAccess.h"
#include "UI/Settings/AudioSettingsSection.h"

namespace
{
// A folder lies inside another or is it: the framework's child-of test, or equal paths whatever
// their letter case.
bool isFolderSameOrInside(const juce::File& folder, const juce::File& other)
{
    return folder.isAChildOf(other) || folder.getFullPathName().equalsIgnoreCase(other.getFullPathName());
}

void styleSettingsButton(juce::Button& button, juce::Colour colour, const char* tooltip)
{
    button.setColour(juce::TextButton::buttonColourId, colour);
    button.setColour(juce::TextButton::textColourOffId, VAROStyle::lightText);
    button.setColour(juce::TextButton::textColourOnId, VAROStyle::lightText);
    // With a null tooltip the property stays unset, as for the mute button.
    if (tooltip != nullptr)
        button.getProperties().set("Tooltip", tooltip);
    button.setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void drawSectionTitle(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour(VAROStyle::PopupStyle::sectionLabel);
    g.setFont(VARO::PanelArt::font(14.0f));
    g.drawText(text, area, juce::Justification::bottomLeft, true);
}
} // namespace

// Without a standalone holder the result is empty, and the constructor then builds neither the
// mute button nor the audio section.
std::optional<juce::Value> SettingsPopup::findStandaloneInputMute(ApplicationState& state)
{
    if (const auto holder = StandaloneAccess::find(state.getInstance().getAudioProcessor()))
        return holder->inputMute;
    return std::nullopt;
}

namespace
{
juce::AudioDeviceManager* findStandaloneDeviceManager(ApplicationState& state)
{
    const auto holder = StandaloneAccess::find(state.getInstance().getAudioProcessor());
    return holder.has_value() ? holder->deviceManager : nullptr;
}
} // namespace

// Looks up the standalone objects and hands them on; the other constructor takes them directly and
// does all the building.
SettingsPopup::SettingsPopup(ApplicationState& state)
    : SettingsPopup(state, findStandaloneInputMute(state), findStandaloneDeviceManager(state))
{
}

SettingsPopup::SettingsPopup(ApplicationState& state, std::optional<juce::Value> inputMute,
                             juce::AudioDeviceManager* deviceManager)
    : PopupCard("SettingsPopup", "Settings", popupWidth, 407)
    , appState(state)
    , fileBrowserService(state.getFileBrowserService())
    , folderAddHelper(state)
    , showTooltips(state.getSettings(), ApplicationState::ShowTooltipId, nullptr, true)
    , hideDuplicates(state.getSettings(), ApplicationState::HideDuplicatesId, nullptr, true)
    , hideDemoPack(state.getSettings(), ApplicationState::HideDemoPackId, nullptr, false)
    , includePathsInSearch(state.getSettings(), ApplicationState::IncludePathsInSearchId, nullptr, true)
{
    // Needed for keyPressed to receive Escape.
    setWantsKeyboardFocus(true);
    closeButton.getProperties().set("Tooltip", "settingsClose");

    styleSettingsButton(addFolderButton, addButtonColour, "settingsAddFolder");
    addFolderButton.onClick = [this]
    {
        addFolder();
    };
    contentPanel.addAndMakeVisible(addFolderButton);

    styleSettingsButton(rescanLibraryButton, addButtonColour, "settingsRescanLibrary");
    rescanLibraryButton.onClick = [this]
    {
        fileBrowserService.getBackend().enqueueCommand(RefreshCmd{});
    };
    contentPanel.addAndMakeVisible(rescanLibraryButton);

    // setToggle gives each toggle an onClick. The one for the demo pack is replaced below, so
    // these calls must come before that assignment.
    setToggle(tooltipToggle, showTooltips);
    setToggle(hideDuplicatesToggle, hideDuplicates);
    setToggle(hideDemoPackToggle, hideDemoPack);
    setToggle(includePathsInSearchToggle, includePathsInSearch);
    tooltipToggle.getProperties().set("Tooltip", "settingsShowTooltips");
    hideDuplicatesToggle.getProperties().set("Tooltip", "settingsHideDuplicates");
    hideDemoPackToggle.getProperties().set("Tooltip", "settingsHideDemoPack");
    includePathsInSearchToggle.getProperties().set("Tooltip", "settingsIncludePathsInSearch");
    // The shared settings tell the library of the two library toggles, whichever instance changed
    // them; hiding the demo pack also leaves it if it is in view here.
    hideDemoPackToggle.onClick = [this]
    {
        // Leaving the pack happens only on a click here. A change made by another instance moves
        // the toggle without a notification, so this handler does not run for it.
        const bool hide = hideDemoPackToggle.getToggleState();
        hideDemoPack.setValue(hide, nullptr);
        hideDemoPackChanged(hide);
    };

    // False leaves ownership with this class: the viewport must not delete a member. The same
    // holds for the content panel below.
    pathViewport.setViewedComponent(&pathList, false);
    pathViewport.setScrollBarsShown(true, false);
    pathViewport.setScrollBarThickness(6);
    contentPanel.addAndMakeVisible(pathViewport);

    contentViewport.setViewedComponent(&contentPanel, false);
    contentViewport.setScrollBarsShown(true, false);
    contentViewport.setScrollBarThickness(8);
    addAndMakeVisible(contentViewport);

    // Runs before the mute button and the audio section exist, so its size and layout are
    // provisional and are computed again at the end.
    refreshPathList();

    if (inputMute.has_value())
    {
        muteButton = std::make_unique<juce::TextButton>("Mute Input");
        styleSettingsButton(*muteButton, addButtonColour, nullptr);
        muteButton->setColour(juce::TextButton::buttonOnColourId, muteOnColour);
        muteButton->setClickingTogglesState(true);
        // Ties the button's state to the shared mute value: a click writes the value, and a change
        // made elsewhere moves the button.
        muteButton->getToggleStateValue().referTo(*inputMute);
        contentPanel.addAndMakeVisible(*muteButton);
        // A second reference to the same value, kept so that the popup can listen to it and change
        // the button's text.
        muteValue.referTo(*inputMute);
        muteValue.addListener(this);
        // Attaching the listener reports nothing, so the first text is set by hand.
        updateMuteButtonAppearance();
    }
    // The standalone application's audio devices, below "Rescan Library".
    if (inputMute.has_value() && deviceManager != nullptr)
    {
        audioSection = std::make_unique<AudioSettingsSection>(*deviceManager);
        audioSection->onLayoutChanged = [this]
        {
            // The section's needed height has changed, so the panel must grow or shrink before its
            // controls are placed.
            updateSize();
            layoutContent();
        };
        contentPanel.addAndMakeVisible(*audioSection);
    }

    updateSize();
    layoutContent();
    resized(); // the size may not have changed since the card was built
}

SettingsPopup::~SettingsPopup()
{
    // Harmless when no listener was added, as in a plug-in.
    muteValue.removeListener(this);
    // Goes first, while the panel it sits in and the members its onLayoutChanged uses still exist.
    audioSection.reset();
    // These callbacks hold references to the toggles and must not fire once the members are being
    // destroyed.
    for (auto* setting : {&showTooltips, &hideDuplicates, &hideDemoPack, &includePathsInSearch})
        setting->onChange = nullptr;
}

// Couples a toggle and a setting in both directions. Both lambdas hold references, so toggle and
// setting must live as long as the callbacks stay installed. Updates coming from the setting are
// made without a notification, so they do not run onClick and write the value back.
void SettingsPopup::setToggle(juce::ToggleButton& toggle, ValueWrapper<bool>& setting)
{
    toggle.setToggleState(setting.get(), juce::dontSendNotification);
    toggle.setColour(juce::ToggleButton::textColourId, pathTextColour);
    toggle.setColour(juce::ToggleButton::tickColourId, VAROStyle::lightText);
    toggle.setColour(juce::ToggleButton::tickDisabledColourId, VAROStyle::PopupStyle::border);
    toggle.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    toggle.onClick = [&toggle, &setting]
    {
        setting.setValue(toggle.getToggleState(), nullptr);
    };
    // Follows the setting while the popup is open, also when another instance changes it.
    setting.onChange = [&toggle, &setting]
    {
        toggle.setToggleState(setting.get(), juce::dontSendNotification);
    };
    contentPanel.addAndMakeVisible(toggle);
}

// Clears the displayed folder and the library selection if they lie in the demo pack. Showing the
// pack again restores neither.
void SettingsPopup::hideDemoPackChanged(bool hide)
{
    if (!hide)
        return;
    const auto pack = appState.getDemoPackFolder();
    auto displayed = appState.displayedDirectory();
    if (displayed.get() != juce::File() && isFolderSameOrInside(displayed.get(), pack))
        displayed.setValue(juce::File(), nullptr);
    auto selection = appState.librarySelectedItem();
    const auto path = LibraryFolderNames::extractPath(selection.get());
    // The absolute-path test comes first because juce::File must not be built from a relative
    // path; a selection without such a path is kept.
    if (juce::File::isAbsolutePath(path) && isFolderSameOrInside(juce::File(path), pack))
        selection.setValue({}, nullptr);
}

void SettingsPopup::valueChanged(juce::Value&)
{
    updateMuteButtonAppearance();
}

void SettingsPopup::updateMuteButtonAppearance()
{
    if (muteButton == nullptr)
        return;
    // The text names what a click will do, not the present state: while the input is muted it
    // reads "Unmute Input".
    const auto text = static_cast<bool>(muteValue.getValue()) ? "Unmute Input" : "Mute Input";
    if (muteButton->getButtonText() != text)
        muteButton->setButtonText(text);
}

//==============================================================================
int SettingsPopup::foldersBottom() const noexcept
{
    // The y position just below the folder list, from which the lower controls are measured. At
    // most maxVisibleRows rows count, since more of them scroll. Without rows the 54 stands for
    // the 48 high empty box and a gap of 6.
    const int rows = pathRows.size();
    return foldersTop() + 42 + (rows > 0 ? rowPitch * juce::jmin(rows, maxVisibleRows) : 54);
}

void SettingsPopup::updateSize()
{
    const int rows = pathRows.size();
    // 274 covers everything around the list, and 328 is 274 plus the 54 of the empty box.
    const int folderPart = rows > 0 ? rowPitch * juce::jmin(rows, maxVisibleRows) + 274 : 328;
    // The tail is the audio section with its margins, or the plain bottom margin. The 8 added to
    // the needed height must match layoutContent.
    const int tail = audioSection != nullptr ? audioSection->getNeededHeight() + 8 + 46 : 30;
    // The mute section takes 88: title, button and the rule at 84. With no folders, a mute button
    // and no audio section this gives 328 + 30 + 88 = 446.
    const int height = folderPart + tail + (muteButton != nullptr ? 88 : 0);
    // Keeping the panel's position keeps the viewport's scroll offset.
    contentPanel.setBounds(contentPanel.getX(), contentPanel.getY(), contentWidth, height);
    // The 49 is the 45 above the viewport and the 4 below it, as in resized. Content of 700 gives
    // a popup of 560 + 49 = 609 and scrolls.
    setSize(popupWidth, juce::jlimit(160, 560, height) + 49);
}

void SettingsPopup::resized()
{
    PopupCard::resized();
    // The limits at 0 keep the bounds valid while the popup is smaller than its margins.
    contentViewport.setBounds(4, 45, juce::jmax(0, getWidth() - 8), juce::jmax(0, getHeight() - 49));
}

void SettingsPopup::layoutContent()
{
    const int width = contentPanel.getWidth();
    const int height = contentPanel.getHeight();
    const int span = juce::jmax(0, width - 40);
    // Each control keeps its place; its height is cut to what is left of the panel.
    const auto place = [height](juce::Component& c, int x, int y, int w, int h)
    {
        // In a panel 358 high, a control of height 30 placed at 340 keeps 18, and one placed at
        // 400 gets 0.
        c.setBounds(x, y, w, juce::jlimit(0, h, height - y));
    };

    const int y0 = foldersTop();
    if (muteButton != nullptr)
        place(*muteButton, 20, 42, juce::jmin(span, 140), 30);

    const int rows = pathRows.size();
    // With no rows the viewport is hidden, and the panel paints the empty box in its place.
    pathViewport.setVisible(rows > 0);
    if (rows > 0)
        place(pathViewport, 20, y0 + 42, span, rowPitch * juce::jmin(rows, maxVisibleRows));
    // All rows are placed, in the coordinates of pathList, and the viewport shows a part of them.
    // The 24 high button is centred on the 32 high label: 4 + 24 + 4.
    for (int i = 0; i < rows; ++i)
    {
        auto& row = *pathRows.getUnchecked(i);
        row.removeButton.setBounds(2, rowPitch * i + 4, 24, 24);
        row.label.setBounds(28, rowPitch * i, pathList.getWidth() - 28, 32);
    }

    // The toggles follow each other every 28 from b + 76 and end at b + 188, above the rule that
    // paint draws at b + 200.
    const int b = foldersBottom();
    place(addFolderButton, 20, b, juce::jmin(span, 140), 30);
    place(tooltipToggle, 20, b + 76, span, 28);
    place(hideDuplicatesToggle, 20, b + 104, span, 28);
    place(hideDemoPackToggle, 20, b + 132, span, 28);
    place(includePathsInSearchToggle, 20, b + 160, span, 28);
    place(rescanLibraryButton, 20, b + 216, juce::jmin(span, 130), 30);
    if (audioSection != nullptr)
        place(*audioSection, 20, b + 262, span, audioSection->getNeededHeight() + 8);
}

void SettingsPopup::paint(juce::Graphics& g)
{
    PopupCard::paint(g);
}

void SettingsPopup::ContentPanel::paint(juce::Graphics& g)
{
    const int width = getWidth();
    const int span = juce::jmax(0, width - 40);
    const int y0 = popup.foldersTop();
    const int b = popup.foldersBottom();

    if (popup.muteButton != nullptr)
    {
        drawSectionTitle(g, "FEEDBACK PROTECTION", {20, 6, span, 30});
        g.setColour(VAROStyle::PopupStyle::divider);
        g.fillRect(20, 84, span, 1);
    }
    drawSectionTitle(g, "IR FOLDERS", {20, y0 + 6, span, 30});

    if (popup.pathRows.isEmpty())
    {
        // Same top as the hidden list; its height of 48 is part of the 54 in foldersBottom.
        const juce::Rectangle<float> box(20.0f, static_cast<float>(y0 + 42), static_cast<float>(span), 48.0f);
        juce::Path outline;
        outline.addRoundedRectangle(box.reduced(0.5f), 6.0f);
        juce::Path dashed;
        const float dashes[] = {6.0f, 4.0f};
        // Dashes of 6 with gaps of 4. The result is an outline of the dashes themselves, so it is
        // filled and not stroked.
        juce::PathStrokeType(1.0f).createDashedStroke(dashed, outline, dashes, 2);
        g.setColour(emptyBorderColour);
        g.fillPath(dashed);
        g.setColour(emptyTextColour);
        g.setFont(VARO::PanelArt::font(14.0f));
        g.drawText("No folders added yet", box.toNearestInt(), juce::Justification::centred, true);
    }

    // Leaves room for the "Add" button, 140 plus a gap of 12. On a span narrower than that the
    // hint gets a width of 0.
    const int k = juce::jmin(span, 152);
    g.setColour(VAROStyle::PopupStyle::hintText);
    g.setFont(VARO::PanelArt::font(13.0f));
    g.drawFittedText(hintText, 20 + k, b, juce::jmax(0, span - k), 30, juce::Justification::centredLeft, 2);

    g.setColour(VAROStyle::PopupStyle::divider);
    g.fillRect(20, b + 42, span, 1);
    drawSectionTitle(g, "GENERAL", {20, b + 46, span, 30});
    g.setColour(VAROStyle::PopupStyle::divider);
    g.fillRect(20, b + 200, span, 1);
}

bool SettingsPopup::keyPressed(const juce::KeyPress& key)
{
    // Escape counts as handled even without an onClose; other keys are passed on.
    if (key == juce::KeyPress::escapeKey)
    {
        if (onClose)
            onClose();
        return true;
    }
    return false;
}

//==============================================================================
void SettingsPopup::refreshPathList()
{
    // Deletes every row together with its button, so this must not run from inside a row button's
    // click. removeFolder keeps to that by waiting for the confirm dialog.
    for (auto* row : pathRows)
    {
        pathList.removeChildComponent(&row->label);
        pathList.removeChildComponent(&row->removeButton);
    }
    pathRows.clear();

    const auto roots = appState.getLibraryRootDirs();
    for (int i = 0; i < roots.size(); ++i)
    {
        auto* row = pathRows.add(new PathRow());
        row->path = roots[i];
        // An entry that is not an absolute path cannot make a juce::File, so "/" stands in for the
        // folder and the entry itself serves as the name.
        const juce::File folder(juce::File::isAbsolutePath(roots[i]) ? roots[i] : juce::String("/"));
        const auto name = juce::File::isAbsolutePath(roots[i]) ? folder.getFileName() : roots[i];
        // Shows the last two parts of the path: "/Audio/IRs/Cabs" becomes "IRs/Cabs".
        row->label.setText(folder.getParentDirectory().getFileName() + "/" + name,
                           juce::dontSendNotification);
        row->label.setColour(juce::Label::textColourId, pathTextColour);
        row->label.setFont(VARO::PanelArt::font(13.0f));
        row->label.setTooltip(roots[i]);
        // Keeps long names from being squeezed; the tooltip has the full path.
        row->label.setMinimumHorizontalScale(1.0f);
        pathList.addAndMakeVisible(row->label);

        styleSettingsButton(row->removeButton, removeButtonColour, "removeFolder");
        row->removeButton.setColour(juce::TextButton::textColourOffId, removeButtonTextColour);
        // The index stays right because the rows are rebuilt as a whole, in the order of the
        // roots.
        row->removeButton.onClick = [this, i]
        {
            removeFolder(i);
        };
        pathList.addAndMakeVisible(row->removeButton);
    }

    // The full height of all rows, not only the visible ones, so that the viewport can scroll.
    pathList.setSize(contentWidth - 40, roots.isEmpty() ? 54 : rowPitch * roots.size());
    updateSize();
    layoutContent();
    // Comes after updateSize, since the new height moves the centre.
    centreInParent();
    contentPanel.repaint();
}

void SettingsPopup::centreInParent()
{
    if (auto* parent = getParentComponent())
        setTopLeftPosition(parent->getWidth() / 2 - getWidth() / 2,
                           parent->getHeight() / 2 - getHeight() / 2);
}

void SettingsPopup::addFolder()
{
    // A folder decision is still under way, and a second launch must not start on top of it.
    if (folderAddHelper.isDeciding())
        return;
    setVisible(false);
    // Each of the last two callbacks shows the popup again, or it would stay hidden. Only the
    // first rebuilds the folder list.
    folderAddHelper.launch(
        onShowComponent, onDialogClosed,
        [this]
        {
            setVisible(true);
            refreshPathList();
            // A component can take the keyboard only while it is really on screen, which a hidden
            // parent prevents.
            if (isShowing())
                grabKeyboardFocus();
        },
        [this]
        {
            setVisible(true);
            if (isShowing())
                grabKeyboardFocus();
        });
}

// Only asks; the removal itself happens in onConfirm. Without a parent there is nowhere to show
// the question, and nothing is removed.
void SettingsPopup::removeFolder(int index)
{
    if (!juce::isPositiveAndBelow(index, pathRows.size()))
        return;
    pendingRemoveIndex = index;
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    const auto path = pathRows.getUnchecked(index)->path;
    // "/Audio/IRs" gives "IRs"; a path without a slash is used whole.
    const auto name = path.fromLastOccurrenceOf("/", false, false);
    closeConfirmDialog();
    // Set again because closeConfirmDialog has just reset it to -1.
    pendingRemoveIndex = index;
    confirmDialog = std::make_unique<ConfirmDialog>(
        "Remove Folder", "Are you sure you want to remove \"" + name + "\" from your library?", "Confirm",
        "Cancel");
    confirmDialog->onConfirm = [this]
    {
        // Checked against the current rows, because the list may have been rebuilt while the
        // question was open.
        const int removing = pendingRemoveIndex;
        if (juce::isPositiveAndBelow(removing, pathRows.size()))
        {
            // A copy, since refreshPathList deletes the row that holds the path.
            const auto removedPath = pathRows.getUnchecked(removing)->path;
            // An entry that is not an absolute path gives an empty file. It is then taken out only
            // through removeRoot, and the displayed folder and selection stay as they are.
            const juce::File root(juce::File::isAbsolutePath(removedPath) ? removedPath : juce::String());
            if (root != juce::File())
                appState.removeLibraryRootDir(root);
            fileBrowserService.removeRoot(removedPath);

            // Whatever is displayed or selected inside the removed folder is cleared, as when the
            // demo pack is hidden.
            auto displayed = appState.displayedDirectory();
            if (root != juce::File() && displayed.get() != juce::File() &&
                isFolderSameOrInside(displayed.get(), root))
                displayed.setValue(juce::File(), nullptr);
            auto selection = appState.librarySelectedItem();
            const auto selected = LibraryFolderNames::extractPath(selection.get());
            if (root != juce::File() && juce::File::isAbsolutePath(selected) &&
                isFolderSameOrInside(juce::File(selected), root))
                selection.setValue({}, nullptr);
            refreshPathList();
        }
        closeConfirmDialog();
    };
    confirmDialog->onCancel = [this]
    {
        closeConfirmDialog();
    };

    if (onShowComponent)
    {
        // The owner places the dialog; otherwise it covers the whole parent of this popup.
        onShowComponent(confirmDialog.get());
    }
    else
    {
        parent->addAndMakeVisible(*confirmDialog);
        confirmDialog->setBounds(parent->getLocalBounds());
        confirmDialog->toFront(false);
    }
}

void SettingsPopup::closeConfirmDialog()
{
    pendingRemoveIndex = -1;
    if (confirmDialog == nullptr)
        return;
    // Deleted after the click that closed it has returned.
    retiredDialog = std::move(confirmDialog);
    // The dialog leaves the screen at once, although the object lives on until the message below
    // runs.
    if (auto* parent = retiredDialog->getParentComponent())
        parent->removeChildComponent(retiredDialog.get());
    if (onDialogClosed)
        onDialogClosed();
    // The popup may be gone by then. In that case its own destruction has already deleted the
    // retired dialog.
    juce::MessageManager::callAsync(
        [safeThis = juce::Component::SafePointer<SettingsPopup>(this)]
        {
            if (safeThis != nullptr)
                safeThis->retiredDialog.reset();
        });
}
