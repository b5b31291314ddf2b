/*
 * Shows the state of a juce::AudioDeviceManager as combo boxes and channel toggles and writes the
 * user's choices back to it. The manager holds the truth: the handlers take a fresh copy of its
 * setup, change their own part and hand it to applySetup, except for the device type, which goes
 * to the manager directly. The manager's change message, or a posted call after an error, then
 * runs rebuildControls, which refills the controls from what is in force. That rebuild also sets
 * channelRows, showTypeRow and showDeviceNote, on which both getNeededHeight and resized depend.
 */
#include "UI/Settings/AudioSettingsSection.h"

#include "UI/Common/PanelArt.h"
#include "UI/Common/VAROStyle.h"

namespace
{
constexpr int audioHeaderHeight = 30;
constexpr int audioRowHeight = 30;
constexpr int audioRowGap = 8;
constexpr int audioLabelWidth = 130;
constexpr int audioToggleHeight = 24;
constexpr int deviceNoteHeight = 24;

// Rounds to a whole number, so 44100.0 becomes "44100 Hz". The number must stay in front: the
// sample rate handler parses the chosen text back with getDoubleValue, which stops at the unit.
juce::String audioRateText(double rate)
{
    return juce::String(juce::roundToInt(rate)) + " Hz";
}

juce::String audioBufferText(int samples)
{
    return juce::String(samples) + " samples";
}

// Expects a cleared combo, since the ids start again at 1; a ComboBox keeps 0 for "nothing
// selected". setText selects the item with the same text, and a current value that is not in the
// list is still displayed, with no item selected.
void fillAudioCombo(juce::ComboBox& combo, const juce::StringArray& items, const juce::String& current)
{
    int id = 1;
    for (const auto& item : items)
        combo.addItem(item, id++);
    combo.setText(current, juce::dontSendNotification);
}
} // namespace

// The manager is held by reference and must outlive this section, whose destructor still calls it.
AudioSettingsSection::AudioSettingsSection(juce::AudioDeviceManager& manager)
    : deviceManager(manager)
{
    for (auto* row : {&typeRow, &inputRow, &outputRow, &sampleRateRow, &bufferSizeRow})
    {
        addAndMakeVisible(row->label);
        addAndMakeVisible(row->combo);
        styleCombo(row->combo);
    }
    styleLabel(typeRow.label, "Audio device type");
    styleLabel(inputRow.label, "Input");
    styleLabel(outputRow.label, "Output");
    styleLabel(sampleRateRow.label, "Sample rate");
    styleLabel(bufferSizeRow.label, "Buffer size");
    styleLabel(inputsHeader, "Inputs");
    styleLabel(outputsHeader, "Outputs");
    addAndMakeVisible(inputsHeader);
    addAndMakeVisible(outputsHeader);
    styleLabel(deviceNote, noDeviceText);
    deviceNote.setColour(juce::Label::textColourId, VAROStyle::PopupStyle::hintText);
    // Added without being made visible; rebuildControls shows it while no device is open.
    addChildComponent(deviceNote);

    deviceManager.addChangeListener(this);
    rebuildControls();
}

AudioSettingsSection::~AudioSettingsSection()
{
    deviceManager.removeChangeListener(this);
    inputToggles.clear();
    outputToggles.clear();
}

// The 212 is what resized takes in every state: 30 for the title, four rows of 30 + 8, and 30 for
// the channel headings. The type row adds another 30 + 8. With a type row, two channel rows and no
// note the result is 212 + 48 + 38 = 298. Keep it in step with resized, or the lowest toggles lose
// their space.
int AudioSettingsSection::getNeededHeight() const noexcept
{
    return 212 + audioToggleHeight * channelRows + (showTypeRow ? 38 : 0) +
           (showDeviceNote ? deviceNoteHeight : 0);
}

void AudioSettingsSection::styleLabel(juce::Label& label, const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
    label.setColour(juce::Label::textColourId, rowLabelColour);
    label.setFont(VARO::PanelArt::font(13.0f));
    label.setJustificationType(juce::Justification::centredLeft);
}

void AudioSettingsSection::styleCombo(juce::ComboBox& combo)
{
    combo.setColour(juce::ComboBox::backgroundColourId, comboBackground);
    combo.setColour(juce::ComboBox::textColourId, VAROStyle::PopupStyle::bodyText);
    combo.setColour(juce::ComboBox::outlineColourId, VAROStyle::PopupStyle::divider);
    combo.setColour(juce::ComboBox::arrowColourId, VAROStyle::PopupStyle::bodyText);
    combo.setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void AudioSettingsSection::styleChannelToggle(juce::ToggleButton& toggle)
{
    toggle.setColour(juce::ToggleButton::textColourId, rowLabelColour);
    toggle.setColour(juce::ToggleButton::tickColourId, VAROStyle::lightText);
    toggle.setColour(juce::ToggleButton::tickDisabledColourId, rowLabelColour);
    toggle.setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void AudioSettingsSection::changeListenerCallback(juce::ChangeBroadcaster*)
{
    rebuildControls();
}

void AudioSettingsSection::applySetup(const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    // The rebuild that follows shows what the manager took, and its error text while no device is
    // open. Posted, not run here: the control whose action this is may be rebuilt.
    lastDeviceError = deviceManager.setAudioDeviceSetup(setup, true);
    // An empty string means success. After an error the combos may still show the refused choice,
    // so a rebuild is posted to return them to the setup in force. The SafePointer turns it into a
    // no-op if the section is deleted first.
    if (lastDeviceError.isNotEmpty())
        juce::MessageManager::callAsync(
            [safe = juce::Component::SafePointer<AudioSettingsSection>(this)]
            {
                if (safe != nullptr)
                    safe->rebuildControls();
            });
}

// Combos and toggles are refilled without notification; otherwise refilling would run their
// handlers, set up the device again and lead to another rebuild.
void AudioSettingsSection::rebuildControls()
{
    const auto setup = deviceManager.getAudioDeviceSetup();

    const auto& types = deviceManager.getAvailableDeviceTypes();
    juce::AudioIODeviceType* currentType = nullptr;
    for (auto* type : types)
        if (type->getTypeName() == deviceManager.getCurrentAudioDeviceType())
            currentType = type;
    // If no type bears the manager's current name, the first one supplies the device lists, so the
    // combos are not left empty.
    if (currentType == nullptr && !types.isEmpty())
        currentType = types.getFirst();

    const bool oldShowTypeRow = showTypeRow;
    // With a single type there is nothing to choose, so the row disappears and resized gives its
    // space to the rows below.
    showTypeRow = types.size() > 1;
    typeRow.label.setVisible(showTypeRow);
    typeRow.combo.setVisible(showTypeRow);
    typeRow.combo.clear(juce::dontSendNotification);
    if (showTypeRow)
    {
        juce::StringArray names;
        for (auto* type : types)
            names.add(type->getTypeName());
        fillAudioCombo(typeRow.combo, names,
                       currentType != nullptr ? currentType->getTypeName() : juce::String());
    }
    typeRow.combo.onChange = [this]
    {
        deviceManager.setCurrentAudioDeviceType(typeRow.combo.getText(), true);
    };

    outputRow.combo.clear(juce::dontSendNotification);
    inputRow.combo.clear(juce::dontSendNotification);
    if (currentType != nullptr)
    {
        fillAudioCombo(outputRow.combo, currentType->getDeviceNames(false), setup.outputDeviceName);
        fillAudioCombo(inputRow.combo, currentType->getDeviceNames(true), setup.inputDeviceName);
    }
    outputRow.combo.onChange = [this]
    {
        auto changed = deviceManager.getAudioDeviceSetup();
        changed.outputDeviceName = outputRow.combo.getText();
        // The channel bits in the copied setup belong to the previous device and may not fit the
        // new one, so the manager picks its default channels. The input handler does the same.
        changed.useDefaultOutputChannels = true;
        applySetup(changed);
    };
    inputRow.combo.onChange = [this]
    {
        auto changed = deviceManager.getAudioDeviceSetup();
        changed.inputDeviceName = inputRow.combo.getText();
        changed.useDefaultInputChannels = true;
        applySetup(changed);
    };

    sampleRateRow.combo.clear(juce::dontSendNotification);
    bufferSizeRow.combo.clear(juce::dontSendNotification);
    // Rates and buffer sizes are asked of the open device; without one both combos stay empty.
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device != nullptr)
    {
        juce::StringArray rates, sizes;
        for (auto rate : device->getAvailableSampleRates())
            rates.add(audioRateText(rate));
        for (auto size : device->getAvailableBufferSizes())
            sizes.add(audioBufferText(size));
        fillAudioCombo(sampleRateRow.combo, rates, audioRateText(setup.sampleRate));
        fillAudioCombo(bufferSizeRow.combo, sizes, audioBufferText(setup.bufferSize));
    }
    sampleRateRow.combo.onChange = [this]
    {
        auto changed = deviceManager.getAudioDeviceSetup();
        changed.sampleRate = sampleRateRow.combo.getText().getDoubleValue();
        applySetup(changed);
    };
    bufferSizeRow.combo.onChange = [this]
    {
        auto changed = deviceManager.getAudioDeviceSetup();
        // getIntValue reads the leading digits, so "512 samples" gives 512.
        changed.bufferSize = bufferSizeRow.combo.getText().getIntValue();
        applySetup(changed);
    };

    // Taken before rebuildChannelMatrix overwrites it, so that a change in height can be detected
    // below.
    const int oldChannelRows = channelRows;
    rebuildChannelMatrix(device, setup);

    const bool oldShowDeviceNote = showDeviceNote;
    // An open device also clears the stored error, so that an old message does not return when the
    // device later goes away.
    showDeviceNote = device == nullptr;
    if (!showDeviceNote)
        lastDeviceError.clear();
    // JUCE's own texts run over several lines: the line shows them as one, the tooltip in full.
    const auto error = lastDeviceError.replaceCharacters("\r\n", "  ").trim();
    deviceNote.setText(error.isNotEmpty() ? error : noDeviceText, juce::dontSendNotification);
    deviceNote.setTooltip(error.isNotEmpty() ? lastDeviceError.trim() : juce::String());
    deviceNote.setVisible(showDeviceNote);

    if (channelRows != oldChannelRows && onLayoutChanged)
        onLayoutChanged();
    if ((showTypeRow != oldShowTypeRow || showDeviceNote != oldShowDeviceNote) && onLayoutChanged)
        onLayoutChanged();
    // Called directly because new toggles have no bounds yet, and an unchanged section size would
    // not trigger a layout.
    resized();
}

// Deletes the old toggles and makes one per channel name of the device. Without a device it leaves
// both lists empty and channelRows at 0.
void AudioSettingsSection::rebuildChannelMatrix(juce::AudioIODevice* device,
                                                const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    inputToggles.clear();
    outputToggles.clear();
    channelRows = 0;
    if (device == nullptr)
        return;

    for (const bool isInput : {true, false})
    {
        const auto names = isInput ? device->getInputChannelNames() : device->getOutputChannelNames();
        const auto& active = isInput ? setup.inputChannels : setup.outputChannels;
        auto& toggles = isInput ? inputToggles : outputToggles;
        for (int channel = 0; channel < names.size(); ++channel)
        {
            auto* toggle = toggles.add(new juce::ToggleButton(names[channel]));
            styleChannelToggle(*toggle);
            toggle->setToggleState(active[channel], juce::dontSendNotification);
            toggle->onClick = [this, toggle, channel, isInput]
            {
                auto changed = deviceManager.getAudioDeviceSetup();
                auto& bits = isInput ? changed.inputChannels : changed.outputChannels;
                // The button has already flipped when onClick runs, so its state is the wanted
                // one. The matching default flag must be off as well, or the manager would replace
                // these bits with its default channels.
                bits.setBit(channel, toggle->getToggleState());
                (isInput ? changed.useDefaultInputChannels : changed.useDefaultOutputChannels) = false;
                applySetup(changed);
            };
            addAndMakeVisible(*toggle);
        }
    }
    // Inputs and outputs stand side by side, so the longer list sets the height: 2 inputs and 8
    // outputs need 8 rows.
    channelRows = juce::jmax(inputToggles.size(), outputToggles.size());
}

void AudioSettingsSection::paint(juce::Graphics& g)
{
    g.setColour(VAROStyle::PopupStyle::divider);
    g.fillRect(0, 0, getWidth(), 1);
    g.setColour(VAROStyle::PopupStyle::sectionLabel);
    g.setFont(VARO::PanelArt::font(14.0f));
    // From 4 down 26 pixels ends at 30, the height resized reserves for the title.
    g.drawText("AUDIO", 0, 4, getWidth(), 26, juce::Justification::bottomLeft, true);
}

void AudioSettingsSection::resized()
{
    auto area = getLocalBounds();
    // Takes a strip off the top of what is left, at most the remaining height. In too small a
    // section the later controls therefore get empty bounds instead of overlapping the earlier
    // ones.
    const auto cut = [&area](int height)
    {
        return area.removeFromTop(juce::jmin(height, area.getHeight()));
    };
    const auto placeRow = [&](Row& row)
    {
        auto line = cut(audioRowHeight);
        row.label.setBounds(line.removeFromLeft(juce::jmin(audioLabelWidth, line.getWidth())));
        row.combo.setBounds(line);
        cut(audioRowGap);
    };

    cut(audioHeaderHeight);
    // The note and the type row take space only while shown, under the same flags that
    // getNeededHeight adds up.
    if (showDeviceNote)
        deviceNote.setBounds(cut(deviceNoteHeight));
    if (showTypeRow)
        placeRow(typeRow);
    for (auto* row : {&inputRow, &outputRow, &sampleRateRow, &bufferSizeRow})
        placeRow(*row);

    auto headers = cut(audioRowHeight);
    const int half = headers.getWidth() / 2;
    inputsHeader.setBounds(headers.removeFromLeft(half));
    outputsHeader.setBounds(headers);

    auto channels = cut(juce::jmin(area.getHeight(), audioToggleHeight * channelRows));
    const int columnWidth = getWidth() / 2;
    for (const bool isInput : {true, false})
    {
        // Each side works on its own copy of the area, so both columns start at the same top. At
        // an odd width such as 701 the left column gets 350 and the right 351, matching the
        // headings above.
        auto column = isInput ? channels.withWidth(columnWidth) : channels.withTrimmedLeft(columnWidth);
        for (auto* toggle : isInput ? inputToggles : outputToggles)
            toggle->setBounds(column.removeFromTop(juce::jmin(audioToggleHeight, column.getHeight())));
    }
}
