/*
 * Lets the user pick the format of an exported IR, hands the choice to onExport and then follows
 * the export until it ends. A device preset fills all the controls at once, and a later change by
 * hand turns the device list to "Custom". The length is kept separately for samples and
 * milliseconds, and lengthMode says which of them counts, or that the length is automatic. A 50 ms
 * timer polls the export control's stage, and showStage turns that stage into enabled, dimmed,
 * shown and hidden controls. The callbacks may destroy the dialog, so little or nothing is touched
 * after they return.
 */
#include "UI/Settings/ExportDialog.h"

#include "State/ApplicationState.h"
#include "UI/Common/PanelArt.h"
#include "UI/Common/VAROStyle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
const juce::Colour exportFieldBackground{0xFF222630u};
const juce::Colour exportFieldText{0xE6FFFFFFu};
const juce::Colour exportFieldOutline{0xFF3A4050u};
const juce::Colour exportFieldFocusOutline{0xFF3A5080u};
constexpr float exportDimmedAlpha = 0.35f;
constexpr int exportRowHeight = 28;
constexpr int exportStageTickMs = 50;

void styleExportList(juce::ComboBox& list)
{
    list.setColour(juce::ComboBox::backgroundColourId, exportFieldBackground);
    list.setColour(juce::ComboBox::textColourId, exportFieldText);
    list.setColour(juce::ComboBox::outlineColourId, exportFieldOutline);
    list.setColour(juce::ComboBox::focusedOutlineColourId, exportFieldFocusOutline);
    list.setColour(juce::ComboBox::arrowColourId, VAROStyle::PopupStyle::sectionLabel);
    list.setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void styleExportButton(juce::TextButton& button, juce::Colour colour, juce::Colour hover)
{
    button.setColour(juce::TextButton::buttonColourId, colour);
    button.setColour(juce::TextButton::buttonOnColourId, hover);
    button.setColour(juce::TextButton::textColourOffId, exportFieldText);
    button.setColour(juce::TextButton::textColourOnId, exportFieldText);
    button.setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

// Rounds to the nearest integer, a tie going to the even neighbour (5 ms at 44.1 kHz is 220).
int roundHalfToEven(double value)
{
    // nearbyint follows the current floating-point rounding mode, which is to the nearest even
    // value unless something has changed it.
    return static_cast<int>(std::nearbyint(value));
}
} // namespace

// The bar that shows how far the export has come, in the dialog's own field style. A negative value
// shows a sweeping band: the save chooser is open and nothing is rendered yet.
class ExportDialog::ProgressView : public juce::Component
{
public:
    // Clicks on the bar fall through to the card behind it.
    ProgressView() { setInterceptsMouseClicks(false, false); }

    // A skipped call leaves the stored progress at the last drawn value, so tiny steps add up and
    // are not lost: with steps of 0.00004 the third one differs by 0.00012 and repaints.
    void show(float newProgress, const juce::String& newText)
    {
        // A sweeping band moves on every call; a bar repaints only when it changed.
        if (newProgress >= 0.0f && std::abs(newProgress - progress) < 1.0e-4f && newText == text)
            return;
        progress = newProgress;
        text = newText;
        repaint();
    }

    float getProgress() const noexcept { return progress; }

    void paint(juce::Graphics& g) override
    {
        // Half a pixel in from the edge, so the one-pixel outline lies on whole pixels and isn't
        // cut off by the bounds.
        const auto area = getLocalBounds().toFloat().reduced(0.5f);
        constexpr float corner = 4.0f;
        g.setColour(exportFieldBackground);
        g.fillRoundedRectangle(area, corner);

        juce::Path shape;
        shape.addRoundedRectangle(area, corner);
        {
            // The fill is a plain rectangle, and the clip gives it the rounded corners. The scope
            // ends before the outline is drawn, because the clip would shave off the outline's
            // outer half.
            juce::Graphics::ScopedSaveState saved(g);
            g.reduceClipRegion(shape);
            auto filled = area;
            if (progress >= 0.0f)
                filled = area.withWidth(area.getWidth() * juce::jlimit(0.0f, 1.0f, progress));
            else
            {
                // A band a third of the width sweeping across.
                const auto phase = static_cast<float>(juce::Time::getMillisecondCounter() % 1400u) / 1400.0f;
                const auto width = area.getWidth() / 3.0f;
                // The band starts fully left of the bar and ends fully right of it, so the jump
                // back to the start is not seen. In a bar 300 wide the band is 100 wide and its
                // left edge runs from -100 to 300.
                filled = {area.getX() - width + phase * (area.getWidth() + width), area.getY(), width,
                          area.getHeight()};
            }
            g.setGradientFill(juce::ColourGradient(VAROStyle::PopupStyle::primaryButton, filled.getX(), 0.0f,
                                                   VAROStyle::PopupStyle::primaryButtonHover,
                                                   filled.getRight(), 0.0f, false));
            g.fillRect(filled);
        }
        g.setColour(exportFieldOutline);
        g.drawRoundedRectangle(area, corner, 1.0f);

        auto textArea = getLocalBounds().reduced(12, 0);
        g.setFont(VARO::PanelArt::font(13.0f));
        g.setColour(exportFieldText);
        if (progress >= 0.0f)
        {
            const auto percent =
                juce::String(juce::roundToInt(juce::jlimit(0.0f, 1.0f, progress) * 100.0f)) + " %";
            // Taking the percentage's 44 pixels off the text area first makes a long file name end
            // in an ellipsis and not run into the number.
            g.drawText(percent, textArea.removeFromRight(44), juce::Justification::centredRight, false);
        }
        g.drawText(text, textArea, juce::Justification::centredLeft, true);
    }

private:
    float progress = 0.0f;
    juce::String text;
};

//==============================================================================
ExportDialog::ExportDialog(ApplicationState& state)
    : ExportDialog(state, DevicePresets::loadEmbedded())
{
}

// The order of steps matters: the preset list must have an entry before build fills the device
// list, and the progress view must exist before loadDevicePreset, which reaches showStage through
// setLengthMode.
ExportDialog::ExportDialog(ApplicationState& state, std::vector<DevicePreset> presets)
    : PopupCard("ExportDialog", "Export IR", 420, 348)
    , appState(state)
    , devicePresets(std::move(presets))
    , progressView(std::make_unique<ProgressView>())
{
    // Without a table the dialog still offers one device, so every list starts with a selection.
    if (devicePresets.empty())
        devicePresets.push_back(builtInDefault());
    build();
    // Selecting works by item id, so this has to follow build, which adds the items.
    loadDevicePreset(0);
    setSize(420, 348);
    // The card was sized before the controls existed.
    resized();
    refreshExportStage();
    startTimer(exportStageTickMs);
}

ExportDialog::~ExportDialog()
{
    // No tick may reach the controls once they start to be destroyed.
    stopTimer();
}

// The rate of 0 and the two Auto values are settled by loadDevicePreset from the host's rate and
// the loaded IRs. lengthValue keeps its default because an automatic length doesn't use it.
DevicePreset ExportDialog::builtInDefault()
{
    DevicePreset preset;
    preset.name = "TD Default";
    preset.channels = DevicePreset::ChannelMode::Auto;
    preset.sampleRate = 0;
    preset.bitDepth = 24;
    preset.lengthUnit = DevicePreset::LengthUnit::Auto;
    return preset;
}

// Also adds the label to the card. Labels let clicks through, so a click on one reaches the card's
// mouseDown and commits a typed length.
void ExportDialog::styleLabel(juce::Label& label)
{
    label.setColour(juce::Label::textColourId, VAROStyle::PopupStyle::sectionLabel);
    label.setFont(VARO::PanelArt::font(13.0f));
    label.setJustificationType(juce::Justification::centredLeft);
    label.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(label);
}

// Creates the controls' contents and callbacks once. Item ids are the list index plus one, because
// a ComboBox uses id 0 for "nothing selected"; code that reads a selection subtracts the one
// again.
void ExportDialog::build()
{
    setWantsKeyboardFocus(true);

    styleLabel(deviceLabel);
    for (size_t i = 0; i < devicePresets.size(); ++i)
        deviceList.addItem(devicePresets[i].name, static_cast<int>(i) + 1);
    // Shown whenever the selected id is 0, which is how markCustom shows that the settings no
    // longer match a preset.
    deviceList.setTextWhenNothingSelected("Custom");
    styleExportList(deviceList);
    deviceList.onChange = [this]
    {
        // Id 0 means no device is selected, so there is no preset to load.
        if (const auto id = deviceList.getSelectedId(); id > 0)
            loadDevicePreset(id - 1);
    };
    addAndMakeVisible(deviceList);

    styleLabel(channelsLabel);
    channelList.addItem("Mono", 1);
    channelList.addItem("Stereo", 2);
    styleExportList(channelList);
    // Runs for the user's choices only: the dialog's own selections are made with
    // dontSendNotification.
    channelList.onChange = [this]
    {
        markCustom();
    };
    addAndMakeVisible(channelList);

    styleLabel(sampleRateLabel);
    for (size_t i = 0; i < sampleRates.size(); ++i)
        sampleRateList.addItem(juce::String(sampleRates[i] / 1000.0, 1) + " kHz", static_cast<int>(i) + 1);
    styleExportList(sampleRateList);
    sampleRateList.onChange = [this]
    {
        // The rate has to be stored first, because sanitizeLengthValue works out the largest
        // sample count from it. Going to a lower rate can therefore shorten a length given in
        // samples.
        exportSampleRate = selectedSampleRate();
        sanitizeLengthValue();
        markCustom();
    };
    addAndMakeVisible(sampleRateList);

    styleLabel(bitDepthLabel);
    for (size_t i = 0; i < bitDepths.size(); ++i)
        bitDepthList.addItem(juce::String(bitDepths[i]) + " bit", static_cast<int>(i) + 1);
    styleExportList(bitDepthList);
    bitDepthList.onChange = [this]
    {
        markCustom();
    };
    addAndMakeVisible(bitDepthList);

    styleLabel(lengthLabel);
    autoLengthToggle.setClickingTogglesState(true);
    autoLengthToggle.setColour(juce::ToggleButton::textColourId, VAROStyle::PopupStyle::bodyText);
    autoLengthToggle.setColour(juce::ToggleButton::tickColourId, juce::Colours::white);
    autoLengthToggle.setColour(juce::ToggleButton::tickDisabledColourId, exportFieldOutline);
    autoLengthToggle.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    autoLengthToggle.onClick = [this]
    {
        // Switching automatic length off returns to the unit still selected in the unit list,
        // which automatic mode leaves alone.
        if (autoLengthToggle.getToggleState())
            setLengthMode(DevicePreset::LengthUnit::Auto);
        else
            setLengthMode(unitList.getSelectedId() == 1 ? DevicePreset::LengthUnit::Samples
                                                        : DevicePreset::LengthUnit::Milliseconds);
        markCustom();
    };
    addAndMakeVisible(autoLengthToggle);

    lengthEditor.setJustification(juce::Justification::centredLeft);
    // Seven digits stop at 9999999, so typed text always fits an int.
    lengthEditor.setInputRestrictions(7, "0123456789");
    lengthEditor.setFont(VARO::PanelArt::font(14.0f));
    lengthEditor.setIndents(8, 0);
    lengthEditor.setColour(juce::TextEditor::backgroundColourId, exportFieldBackground);
    lengthEditor.setColour(juce::TextEditor::textColourId, exportFieldText);
    lengthEditor.setColour(juce::TextEditor::outlineColourId, exportFieldOutline);
    lengthEditor.setColour(juce::TextEditor::focusedOutlineColourId, exportFieldFocusOutline);
    // Typing isn't limited here, as the first digit of 4800 would at once be raised to the minimum
    // of 32. The limits wait until Return is pressed, the focus leaves or the export starts.
    lengthEditor.onTextChange = [this]
    {
        markCustom();
    };
    lengthEditor.onFocusLost = [this]
    {
        sanitizeLengthValue();
    };
    lengthEditor.onReturnKey = [this]
    {
        sanitizeLengthValue();
        // Moving the focus to the card ends the editing, which runs onFocusLost too; a second pass
        // over a limited value changes nothing.
        grabKeyboardFocus();
    };
    addAndMakeVisible(lengthEditor);

    unitList.addItem("Samples", 1);
    unitList.addItem("ms", 2);
    // A preset with automatic length doesn't touch this list, so it needs a selection of its own
    // from the start.
    unitList.setSelectedId(1, juce::dontSendNotification);
    styleExportList(unitList);
    unitList.onChange = [this]
    {
        unitChanged();
    };
    addAndMakeVisible(unitList);

    styleExportButton(exportButton, VAROStyle::PopupStyle::primaryButton,
                      VAROStyle::PopupStyle::primaryButtonHover);
    exportButton.onClick = [this]
    {
        exportClicked();
    };
    addAndMakeVisible(exportButton);

    styleExportButton(cancelButton, VAROStyle::PopupStyle::secondaryButton,
                      VAROStyle::PopupStyle::secondaryButtonHover);
    cancelButton.onClick = [this]
    {
        // The owner may destroy the dialog in this call, so nothing follows it.
        if (onClose)
            onClose();
    };
    addAndMakeVisible(cancelButton);

    // Added hidden; showStage makes it visible once an export is under way.
    addChildComponent(*progressView);
}

//==============================================================================
void ExportDialog::loadDevicePreset(int index)
{
    // An index outside the list leaves every control as it is.
    if (index < 0 || index >= static_cast<int>(devicePresets.size()))
        return;
    const auto preset = devicePresets[static_cast<size_t>(index)];
    // While this is set, markCustom does nothing, so filling the controls can't clear the device
    // selection made below. The old value comes back on every way out.
    const juce::ScopedValueSetter<bool> applying(applyingPreset, true);

    deviceList.setSelectedId(index + 1, juce::dontSendNotification);

    switch (preset.channels)
    {
        case DevicePreset::ChannelMode::Mono:
            channelList.setSelectedId(1, juce::dontSendNotification);
            break;
        case DevicePreset::ChannelMode::Stereo:
            channelList.setSelectedId(2, juce::dontSendNotification);
            break;
        case DevicePreset::ChannelMode::Auto:
            // Auto is settled here to a plain mono or stereo choice, so the list shows what will
            // be exported and the user can still change it.
            channelList.setSelectedId(blendIsStereo() ? 2 : 1, juce::dontSendNotification);
            break;
    }

    auto rate = preset.sampleRate;
    // A host that hasn't started may report 0 here, and selectSampleRate has its own answer for
    // that.
    if (rate < 1)
        rate = static_cast<int>(appState.getInstance().getAudioProcessor().getSampleRate());
    selectSampleRate(rate);

    const auto depth = std::find(bitDepths.begin(), bitDepths.end(), preset.bitDepth);
    // A depth the list does not hold falls back to 24 bits, so the list always has a selection.
    const auto depthIndex = depth != bitDepths.end() ? static_cast<int>(depth - bitDepths.begin()) : 1;
    bitDepthList.setSelectedId(depthIndex + 1, juce::dontSendNotification);

    // The value must be stored before setLengthMode, which fills the editor from it. The other
    // unit's value stays, so switching the unit later still finds it.
    if (preset.lengthUnit == DevicePreset::LengthUnit::Samples)
        lastSampleLength = preset.lengthValue;
    else if (preset.lengthUnit == DevicePreset::LengthUnit::Milliseconds)
        lastMsLength = preset.lengthValue;
    setLengthMode(preset.lengthUnit);
}

// Sets the list and exportSampleRate together, so that the length limits and the millisecond
// conversion use the rate shown.
void ExportDialog::selectSampleRate(int rate)
{
    // No usable rate (a host that has not started): 48 kHz. Otherwise the listed rate nearest to it,
    // the higher one on a tie.
    auto chosen = 1;
    if (rate > 0)
    {
        auto bestDistance = std::numeric_limits<juce::int64>::max();
        for (size_t i = 0; i < sampleRates.size(); ++i)
        {
            // The 64-bit difference can't overflow, however large the preset's rate is.
            const auto distance = std::abs(static_cast<juce::int64>(sampleRates[i]) - rate);
            // Accepting an equal distance lets the later entry win, which is the higher rate as
            // long as the list ascends. With 44100 and 48000 as neighbours, 46050 lies 1950 from
            // both and gives 48000.
            if (distance <= bestDistance)
            {
                bestDistance = distance;
                chosen = static_cast<int>(i);
            }
        }
    }
    sampleRateList.setSelectedId(chosen + 1, juce::dontSendNotification);
    exportSampleRate = sampleRates[static_cast<size_t>(chosen)];
}

// One stereo IR in an enabled slot is enough. Slots that are disabled, hold no IR digest or whose
// IR isn't found in either place don't count, so the answer is mono when nothing is loaded.
bool ExportDialog::blendIsStereo() const
{
    // What the export will render: the slot's own IR first, the cache only when the slot holds none,
    // looked at without changing the cache's eviction order.
    const auto cache = appState.getInstance().getIRCache();
    for (int i = 0; i < ImpulseState::numSlots; ++i)
    {
        const auto& slot = appState.getSlot(i);
        const auto* enabled = slot.getEnabledParam();
        if (enabled == nullptr || !enabled->get())
            continue;
        const auto digest = slot.getInfo()[ImpulseState::FilepathHashId].toString();
        // An empty digest means there is no IR to look up.
        if (digest.isEmpty())
            continue;
        auto ir = slot.getCurrentIRFor(digest);
        if (ir == nullptr && cache != nullptr)
            ir = cache->peek(digest);
        if (ir != nullptr && ir->buffer.getNumChannels() > 1)
            return true;
    }
    return false;
}

// lengthMode is set before showStage, which reads it to enable the length editor and unit list,
// and the unit is selected before rememberedLength, which reads the unit list. In automatic mode
// the editor is emptied, but both remembered values stay.
void ExportDialog::setLengthMode(DevicePreset::LengthUnit mode)
{
    lengthMode = mode;
    autoLengthToggle.setToggleState(mode == DevicePreset::LengthUnit::Auto, juce::dontSendNotification);
    if (mode == DevicePreset::LengthUnit::Samples)
        unitList.setSelectedId(1, juce::dontSendNotification);
    else if (mode == DevicePreset::LengthUnit::Milliseconds)
        unitList.setSelectedId(2, juce::dontSendNotification);
    // Passing the current stage again only refreshes which controls are enabled.
    showStage(stage);
    lengthEditor.setText(
        mode == DevicePreset::LengthUnit::Auto ? juce::String() : juce::String(rememberedLength()), false);
}

// Goes by the unit list and not by lengthMode, because the list still names a unit while the
// length is automatic.
int ExportDialog::rememberedLength() const
{
    return unitList.getSelectedId() == 1 ? lastSampleLength : lastMsLength;
}

// Brings the typed length into range and remembers it for its unit. Empty text or 0 brings back
// the remembered value. A positive one is held between 32 samples and maximumSeconds of audio at
// the export rate, or between 1 ms and maximumSeconds, so 16 samples become 32.
void ExportDialog::sanitizeLengthValue()
{
    if (lengthMode == DevicePreset::LengthUnit::Auto)
        return;
    const auto value = DevicePresets::leadingInteger(lengthEditor.getText());
    const bool samples = unitList.getSelectedId() == 1;
    if (value <= 0)
    {
        lengthEditor.setText(juce::String(rememberedLength()), false);
        return;
    }
    // The inner jmax keeps the upper limit from falling below 32, as jlimit needs its limits in
    // order.
    const auto limited = samples ? juce::jlimit(32, juce::jmax(32, maximumSeconds * exportSampleRate), value)
                                 : juce::jlimit(1, maximumSeconds * 1000, value);
    if (limited != value)
        lengthEditor.setText(juce::String(limited), false);
    (samples ? lastSampleLength : lastMsLength) = limited;
}

// On entry the list already shows the new unit while lengthMode still holds the old one, and that
// is how the typed number is filed under the right unit. After 2048 samples, choosing ms shows the
// last ms value, and going back shows 2048 again.
void ExportDialog::unitChanged()
{
    // Each unit keeps its own value: a length is never converted between them.
    const auto typed = DevicePresets::leadingInteger(lengthEditor.getText());
    if (typed > 0)
    {
        if (lengthMode == DevicePreset::LengthUnit::Samples)
            lastSampleLength = typed;
        else if (lengthMode == DevicePreset::LengthUnit::Milliseconds)
            lastMsLength = typed;
    }
    // An automatic length stays automatic; the new unit is then used when the toggle is switched
    // off.
    if (lengthMode != DevicePreset::LengthUnit::Auto)
    {
        lengthMode = unitList.getSelectedId() == 1 ? DevicePreset::LengthUnit::Samples
                                                   : DevicePreset::LengthUnit::Milliseconds;
        lengthEditor.setText(juce::String(rememberedLength()), false);
    }
    markCustom();
}

// Selecting id 0 without a notification shows "Custom" and doesn't run the device list's onChange.
void ExportDialog::markCustom()
{
    if (!applyingPreset)
        deviceList.setSelectedId(0, juce::dontSendNotification);
}

// Without a valid selection the last stored rate is used, so the index can't leave the array.
int ExportDialog::selectedSampleRate() const
{
    const auto id = sampleRateList.getSelectedId();
    return id >= 1 && id <= static_cast<int>(sampleRates.size()) ? sampleRates[static_cast<size_t>(id - 1)]
                                                                 : exportSampleRate;
}

int ExportDialog::selectedBitDepth() const
{
    const auto id = bitDepthList.getSelectedId();
    return id >= 1 && id <= static_cast<int>(bitDepths.size()) ? bitDepths[static_cast<size_t>(id - 1)] : 24;
}

// Collects the settings and passes them to onExport. The length is always handed over as a sample
// count, with -1 for automatic, so the receiver needs no unit.
void ExportDialog::exportClicked()
{
    // Only the options stage may start an export; while one is running, another request is
    // dropped.
    if (!onExport || stage != Stage::options)
        return;
    // Ensures that a length still being typed is limited before it is read below.
    sanitizeLengthValue();

    const auto channels = channelList.getSelectedId() == 2 ? 2 : 1;
    const auto rate = selectedSampleRate();
    const auto depth = selectedBitDepth();
    auto length = -1;
    if (lengthMode != DevicePreset::LengthUnit::Auto)
    {
        length = DevicePresets::leadingInteger(lengthEditor.getText());
        // Reached when the remembered value isn't positive either, as after a preset whose
        // lengthValue is 0: the editor then shows 0 and 2048 is used.
        if (length <= 0)
            length = 2048;
        // The multiplication is done in double, so it can't overflow an int. 20 ms at 48000 Hz
        // gives 960 samples.
        if (lengthMode == DevicePreset::LengthUnit::Milliseconds)
            length = roundHalfToEven(static_cast<double>(length) * exportSampleRate / 1000.0);
    }

    // onExport may destroy this dialog, and the safe pointer then turns null. Without this check
    // the lines after the call would write to freed memory.
    const juce::Component::SafePointer<ExportDialog> self(this);
    onExport(channels, rate, depth, length);
    if (self == nullptr)
        return;
    // The owner kept the dialog: it follows the export it asked for and closes when that has ended.
    awaitingOwnExport = true;
    refreshExportStage();
}

//==============================================================================
void ExportDialog::timerCallback()
{
    // Read once, so the whole tick works from the same stage.
    const auto exportStage = appState.getExportControl().getStage();
    // Only an export started from this dialog closes it. One started elsewhere is shown while it
    // runs, and the options return when it ends.
    if (awaitingOwnExport && exportStage == ExportControl::Stage::idle && onClose)
    {
        // Written, failed (the error is on its way) or the chooser was cancelled: nothing more to show.
        awaitingOwnExport = false;
        // The flag is cleared before the call and the method returns straight after it, because
        // the owner may destroy the dialog here.
        onClose();
        return;
    }
    // Without an onClose callback the wait still ends at idle, so a later export from elsewhere
    // isn't taken for this dialog's own.
    awaitingOwnExport = awaitingOwnExport && exportStage != ExportControl::Stage::idle;

    switch (exportStage)
    {
        case ExportControl::Stage::idle:
            showStage(Stage::options);
            break;
        case ExportControl::Stage::choosingFile:
            showStage(Stage::choosingFile);
            // The negative progress selects the sweeping band. Each 50 ms tick repaints it, which
            // gives 28 steps for one sweep of 1400 ms.
            progressView->show(-1.0f, "Choose where to save it");
            break;
        case ExportControl::Stage::rendering:
            showStage(Stage::rendering);
            progressView->show(appState.getExportControl().getProgress(),
                               appState.getExportControl().getFile().getFileName());
            break;
    }
}

// The last value the bar took over: negative while the file is being chosen, and otherwise up to
// 0.0001 away from the reported progress, because show drops smaller steps.
float ExportDialog::getShownProgress() const noexcept
{
    return progressView->getProgress();
}

// The one place that decides which controls are usable. It runs on each timer tick and from
// setLengthMode, so it must give the same result when repeated, and it redoes the layout only when
// the stage has changed.
void ExportDialog::showStage(Stage newStage)
{
    const auto changed = newStage != stage;
    stage = newStage;
    const auto open = stage == Stage::options;
    const auto fixedLength = lengthMode != DevicePreset::LengthUnit::Auto;

    const auto enable = [](juce::Component& control, bool enabled)
    {
        control.setEnabled(enabled);
        control.setAlpha(enabled ? 1.0f : exportDimmedAlpha);
    };
    enable(deviceList, open);
    enable(channelList, open);
    enable(sampleRateList, open);
    enable(bitDepthList, open);
    enable(autoLengthToggle, open);
    // An automatic length has no number or unit to edit, so these two need a fixed length as well
    // as the options stage.
    enable(lengthEditor, open && fixedLength);
    enable(unitList, open && fixedLength);

    exportButton.setVisible(open);
    progressView->setVisible(!open);
    cancelButton.setButtonText(open ? "Cancel" : "Close");
    // The second button changes places between the stages, and the progress bar gets its bounds
    // only outside the options stage.
    if (changed)
        resized();
}

//==============================================================================
void ExportDialog::mouseDown(const juce::MouseEvent&)
{
    // Takes the focus from the length editor, which commits what was typed.
    grabKeyboardFocus();
}

void ExportDialog::paint(juce::Graphics& g)
{
    PopupCard::paint(g);
}

// At 420 by 348 the content is 380 wide and the controls are 272 wide from x 128. Rows start at y
// 60 and follow every 40 pixels, so the fifth is at 220 and the length field at 260. The jmax and
// jmin calls keep the row sizes from going negative when the card is very small.
void ExportDialog::resized()
{
    PopupCard::resized();
    const auto width = getWidth();
    const auto height = getHeight();
    const auto contentWidth = juce::jmax(0, width - 40);
    const auto controlWidth = juce::jmax(0, contentWidth - 108);

    auto y = juce::jmin(height, 44) + 16;
    const std::pair<juce::Label*, juce::Component*> rows[] = {{&deviceLabel, &deviceList},
                                                              {&channelsLabel, &channelList},
                                                              {&sampleRateLabel, &sampleRateList},
                                                              {&bitDepthLabel, &bitDepthList},
                                                              {&lengthLabel, &autoLengthToggle}};
    for (const auto& [label, control] : rows)
    {
        label->setBounds(20, y, juce::jmin(100, contentWidth), exportRowHeight);
        const auto controlBounds = juce::Rectangle<int>(128, y, controlWidth, exportRowHeight);
        // The toggle gets at most 80 pixels, so a click on the empty rest of its row doesn't
        // switch it.
        control->setBounds(control == &autoLengthToggle
                               ? controlBounds.withWidth(juce::jmin(80, controlWidth))
                               : controlBounds);
        y += exportRowHeight + 12;
    }

    const auto unitWidth = juce::jmin(100, controlWidth);
    // The unit list sits at the right end and the editor fills what is left with a gap of 8: at
    // the usual size the editor spans 128 to 292 and the list 300 to 400.
    unitList.setBounds(128 + controlWidth - unitWidth, y, unitWidth, exportRowHeight);
    lengthEditor.setBounds(128, y, juce::jmax(0, controlWidth - unitWidth - 8), exportRowHeight);

    const auto buttonsY = height - 48;
    const auto right = width - 40;
    // At the usual width right is 380, so the export button spans 280 to 380 and the cancel button
    // 168 to 268, 12 pixels apart.
    exportButton.setBounds(right - 100, buttonsY, 100, 32);
    if (stage == Stage::options)
        cancelButton.setBounds(right - 212, buttonsY, 100, 32);
    else
    {
        // While the export runs: its progress across the row, and the button that closes the dialog.
        cancelButton.setBounds(right - 100, buttonsY, 100, 32);
        // Ends 12 pixels before the button: at the usual width the bar runs from 40 to 268 and the
        // button starts at 280.
        progressView->setBounds(40, buttonsY, juce::jmax(0, right - 112 - 40), 32);
    }
}
