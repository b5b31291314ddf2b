/*
 * Lets the user pick the device type, devices, channels, sample rate and buffer size of a
 * juce::AudioDeviceManager. The selector owns one panel for the current device type and replaces
 * it when that type changes; the panel creates, refills or drops its rows to suit the open device.
 * A choice travels from a control's onChange to updateConfig, or from a channel row to
 * flipEnablement, and on into setAudioDeviceSetup. The manager then broadcasts a change, and its
 * listeners read the new state back into the controls. Device selections made in code pass
 * dontSendNotification, so a refresh is not taken for a new choice.
 */
#include "TD_core/TDAudioDeviceSelector.h"

namespace
{
// Takes the font by value, so the shared font passed in keeps its own height.
juce::Font selectorFontAt(juce::Font font, float height)
{
    // Layout values may be zero before a real size is known; the floor of 0.1 keeps the font
    // height positive.
    font.setHeight(juce::jmax(0.1f, height));
    return font;
}

void setIntBounds(juce::Component* component, float x, float y, float w, float h)
{
    // Callers pass get() of controls that exist only for some devices, so null simply means there
    // is nothing to place.
    if (component != nullptr)
        component->setBounds(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                             static_cast<int>(h));
}

// Toggles one channel while holding the number of active channels between the two limits.
// Switching off is refused at the minimum; switching on at the maximum first drops another
// channel.
void flipBit(juce::BigInteger& channels, int index, int minNumber, int maxNumber)
{
    const auto numActive = channels.countNumberOfSetBits();
    if (channels[index])
    {
        // At the minimum the click has no effect and the channel stays on.
        if (numActive > minNumber)
            channels.setBit(index, false);
        return;
    }
    if (numActive >= maxNumber)
    {
        // The channel given up lies at the far end from a new low one, or is the lowest for a
        // higher one. With a maximum of 2 and channels 0 and 1 on, index 3 clears 0 and leaves 1
        // and 3; with 2 and 3 on, index 0 clears 3 and leaves 0 and 2.
        const auto firstActive = channels.findNextSetBit(0);
        channels.clearBit(index > firstActive ? firstActive : channels.getHighestBit());
    }
    channels.setBit(index, true);
}
} // namespace

//==============================================================================
TDListBox::TDListBox(const juce::String& name, juce::ListBoxModel* model)
    : juce::ListBox(name, model)
    , FloatPrecisionPositioner(static_cast<juce::Component&>(*this))
{
}

// Draws only the background; the rows are child components that the list box paints on top of it.
void TDListBox::paint(juce::Graphics& g)
{
    // Asks the model for its rows once, at the first paint. Later changes of the row count need
    // their own updateContent call, as ChannelSelectorListBox::refresh makes.
    if (!contentUpdated)
    {
        contentUpdated = true;
        updateContent();
    }
    g.fillAll(colours->menuBackground);
    const auto area = floatDrawingArea(*this, *this);
    g.setColour(colours->colour03);
    // The corner radius follows the width: a list 300 wide gets corners of 3.
    g.fillRoundedRectangle(area, 0.01f * area.getWidth());
}

//==============================================================================
SimpleDeviceManagerInputLevelMeter::SimpleDeviceManagerInputLevelMeter(juce::AudioDeviceManager& m)
    : manager(m)
    , inputLevelGetter(m.getInputLevelGetter())
{
    // Polls the level every 50 ms, about 20 times a second.
    startTimer(50);
}

SimpleDeviceManagerInputLevelMeter::~SimpleDeviceManagerInputLevelMeter() = default;

void SimpleDeviceManagerInputLevelMeter::timerCallback()
{
    // A hidden meter counts as silent, so it falls to zero once and then causes no more repaints.
    const float newLevel = isShowing() ? static_cast<float>(inputLevelGetter->getCurrentLevel()) : 0.0f;
    // Changes of 0.005 or less are ignored, which saves repaints while the signal is steady. The
    // stored level is left alone too, so slow drift adds up until it passes the threshold.
    if (std::abs(level - newLevel) > 0.005f)
    {
        level = newLevel;
        repaint();
    }
}

void SimpleDeviceManagerInputLevelMeter::paint(juce::Graphics& g)
{
    // Shows the cube root of the level, so quiet signals are still visible: 0.125 is drawn as 0.5
    // and 0.001 as 0.1. Zero is handled apart because its logarithm is minus infinity.
    const float shown = level > 0.0f ? std::exp(std::log(level) / 3.0f) : 0.0f;
    getLookAndFeel().drawLevelMeter(g, getWidth(), getHeight(), shown);
}

//==============================================================================
AudioDeviceSettingsPanel::ChannelSelectorListBox::ChannelSelectorListBox(
    const AudioDeviceSetupDetails& details, BoxType boxType, const juce::String& noItemsText)
    : TDListBox({}, nullptr)
    , setup(details)
    , type(boxType)
    , noItemsMessage(noItemsText)
{
    // The items are filled before the list becomes its own model, so the first row count the list
    // box asks for is already right.
    refresh();
    setModel(this);
    setOutlineThickness(1);
}

// Rebuilds the row texts from the current device's channel names. With no device open the list
// ends up empty. Which rows are ticked is not stored here; isActive reads that from the manager at
// paint time.
void AudioDeviceSettingsPanel::ChannelSelectorListBox::refresh()
{
    items.clear();
    if (auto* device = setup.manager->getCurrentAudioDevice())
    {
        const auto names =
            type == audioInputType ? device->getInputChannelNames() : device->getOutputChannelNames();
        if (setup.useStereoPairs)
        {
            // One row covers two neighbouring channels, so row r stands for channels 2r and 2r +
            // 1.
            for (int i = 0; i < names.size(); i += 2)
            {
                const auto first = names[i].trim();
                // With an odd number of channels the last one has no partner and gets a row under
                // its own name.
                if (i + 1 >= names.size())
                {
                    items.add(first);
                    continue;
                }
                auto second = names[i + 1].trim();
                auto firstWords = juce::StringArray::fromTokens(first, false);
                auto secondWords = juce::StringArray::fromTokens(second, false);
                int shared = 0;
                // Counts the leading words both names share, so they are shown once: "Input 1" and
                // "Input 2" share one word and become "Input 1 + 2". Stopping one word short of
                // the second name's end keeps at least its last word, so two channels both called
                // "Mic" give "Mic + Mic".
                while (shared < firstWords.size() && shared < secondWords.size() - 1 &&
                       firstWords[shared] == secondWords[shared])
                    ++shared;
                secondWords.removeRange(0, shared);
                items.add(first + " + " + secondWords.joinIntoString(" "));
            }
        }
        else
        {
            items = names;
        }
    }
    // The list box caches its row count, so it must be told after items changes; the repaint also
    // updates ticks when the count stays the same.
    updateContent();
    repaint();
}

int AudioDeviceSettingsPanel::ChannelSelectorListBox::getNumRows()
{
    return items.size();
}

// Reads the tick state straight from the manager's setup, so the list can't disagree with what is
// configured there.
bool AudioDeviceSettingsPanel::ChannelSelectorListBox::isActive(int row) const
{
    const auto config = setup.manager->getAudioDeviceSetup();
    const auto& bits = type == audioInputType ? config.inputChannels : config.outputChannels;
    // A pair counts as active when either channel is on: row 1 looks at bits 2 and 3. For an
    // unpaired last channel the second bit lies past the names and reads as false unless it was
    // set.
    if (setup.useStereoPairs)
        return bits[row * 2] || bits[row * 2 + 1];
    return bits[row];
}

void AudioDeviceSettingsPanel::ChannelSelectorListBox::paintListBoxItem(int row, juce::Graphics& g, int width,
                                                                        int height, bool)
{
    // JUCE may ask for rows beyond the last item to fill the visible area; those stay blank.
    if (!juce::isPositiveAndBelow(row, items.size()))
        return;
    const auto h = static_cast<float>(height);
    const auto rowHeight = static_cast<float>(getRowHeight());
    // The tick box is three quarters of the row high and ends at x = rowHeight. For a row of 30
    // the side is 22.5, placed at x 7.5 and y 3.75.
    const float side = 0.75f * h;
    getLookAndFeel().drawTickBox(g, *this, rowHeight - side, (h - side) / 2.0f, side, side, isActive(row),
                                 true, false, false);
    g.setFont(selectorFontAt(fonts->mediumFont, 0.5f * h));
    g.setColour(findColour(juce::ListBox::textColourId, true));
    // The text starts 0.3 of a box side after the tick box and takes the middle half of the row:
    // for a row of 30 that is x 36, y 7 and height 15 after truncation.
    g.drawText(items[row], static_cast<int>(rowHeight + 0.3f * side), static_cast<int>(0.25f * h),
               static_cast<int>(static_cast<float>(width) - side - rowHeight - 0.3f * side),
               static_cast<int>(0.5f * h), juce::Justification::centredLeft, true);
}

void AudioDeviceSettingsPanel::ChannelSelectorListBox::listBoxItemClicked(int row,
                                                                          const juce::MouseEvent& event)
{
    // A click anywhere selects the row, but only one in the leftmost square, where the tick box is
    // drawn, changes the channel. Ctrl or Command lets several inputs be active together.
    selectRow(row);
    if (event.x < getRowHeight())
        flipEnablement(row, event.mods.isCtrlDown() || event.mods.isCommandDown());
}

void AudioDeviceSettingsPanel::ChannelSelectorListBox::listBoxItemDoubleClicked(int row,
                                                                                const juce::MouseEvent&)
{
    flipEnablement(row, false);
}

void AudioDeviceSettingsPanel::ChannelSelectorListBox::returnKeyPressed(int row)
{
    flipEnablement(row, false);
}

// Applies a click, double click or return key to the channel setup. It edits the manager's current
// setup, hands it back to be opened, then rereads the rows. allowSeveral matters for inputs only;
// outputs go by their configured limits.
void AudioDeviceSettingsPanel::ChannelSelectorListBox::flipEnablement(int row, bool allowSeveral)
{
    if (!juce::isPositiveAndBelow(row, items.size()))
        return;
    auto config = setup.manager->getAudioDeviceSetup();
    if (type == audioInputType)
    {
        // While this flag is set the manager ignores the channel bits and opens the device's
        // default channels, so an explicit choice has to clear it.
        config.useDefaultInputChannels = false;
        const int maxInputs = allowSeveral ? setup.maxNumInputChannels : 1;
        if (!allowSeveral && !config.inputChannels[row])
        {
            // A plain click makes the clicked input the only active one.
            config.inputChannels.clear();
            config.inputChannels.setBit(row, true);
        }
        else
        {
            // Reached with the modifier held, or by a plain click on an input that is already on.
            // The latter can only switch it off, and only if more than the minimum are active.
            flipBit(config.inputChannels, row, setup.minNumInputChannels, maxInputs);
        }
    }
    else
    {
        config.useDefaultOutputChannels = false;
        flipBit(config.outputChannels, row, setup.minNumOutputChannels, setup.maxNumOutputChannels);
    }
    // Passing true marks the setup as the user's own choice, which the manager then includes in
    // the state it saves.
    setup.manager->setAudioDeviceSetup(config, true);
    refresh();
}

//==============================================================================
AudioDeviceSettingsPanel::AudioDeviceSettingsPanel(juce::AudioIODeviceType& t,
                                                   const AudioDeviceSetupDetails& details,
                                                   bool hideAdvancedOptionsWithButton)
    : type(t)
    , setup(details)
{
    if (hideAdvancedOptionsWithButton)
    {
        showAdvancedSettingsButton = std::make_unique<juce::TextButton>(TRANS("Show advanced settings..."));
        addAndMakeVisible(*showAdvancedSettingsButton);
        showAdvancedSettingsButton->setClickingTogglesState(true);
        showAdvancedSettingsButton->onClick = [this]
        {
            const auto shown = showAdvancedSettingsButton->getToggleState();
            showAdvancedSettingsButton->setButtonText((shown ? TRANS("Hide ") : TRANS("Show ")) +
                                                      TRANS("advanced settings..."));
        };
    }
    // JUCE requires a scan before a device type is asked for its device names, so this must come
    // before the first updateAllControls.
    type.scanForDevices();
    setup.manager->addChangeListener(this);
}

AudioDeviceSettingsPanel::~AudioDeviceSettingsPanel()
{
    // The manager keeps a raw pointer to its listeners, so the panel must leave the list before it
    // is destroyed.
    setup.manager->removeChangeListener(this);
}

// Creates a right-aligned row label and adds it as a child. The caller owns it; resetting the
// returned pointer also removes it from the panel.
std::unique_ptr<juce::Label> AudioDeviceSettingsPanel::makeLabel(const juce::String& text)
{
    auto label = std::make_unique<juce::Label>(juce::String(), text);
    label->setJustificationType(juce::Justification::centredRight);
    // A scale of 1 forbids squeezing the text horizontally to make it fit.
    label->setMinimumHorizontalScale(1.0f);
    addAndMakeVisible(*label);
    return label;
}

juce::String AudioDeviceSettingsPanel::getNoDeviceString() const
{
    return "<< " + TRANS("none") + " >>";
}

// Lays the rows out from the enclosing selector's layoutValues. Each row has a fixed slot, so a
// control that does not exist leaves a gap instead of moving the rows below it.
void AudioDeviceSettingsPanel::resized()
{
    auto* selector = findParentComponentOfClass<TDDeviceSelector>();
    // The sizes belong to the selector, so nothing can be placed until the panel has been added to
    // one.
    if (selector == nullptr)
        return;
    const auto& v = selector->layoutValues;
    const auto area = floatDrawingArea(*this, *this);
    const float fy = area.getY(), w = area.getWidth();
    // Controls take half the width, and a channel list is three rows high.
    const float c = 0.5f * w, l = 3.0f * v[0], t = v[1];

    // Running row tops. With a row height of 30, a row gap of 10 and a top of 0 they are 0, 40,
    // 80, 180, 280, 320 and 375; the steps of 100 follow the two channel lists, and the test row
    // gets a gap of 25.
    const float y1 = fy, y2 = y1 + v[0] + v[7], y3 = y2 + v[0] + v[7], y4 = y3 + l + v[7];
    const float y5 = y4 + l + v[7], y6 = y5 + v[0] + v[7], y7 = y6 + v[0] + 2.5f * v[7];
    const float b = 3.4f * 1.7f * t;

    setIntBounds(inputDeviceDropDown.get(), v[4], y1, c, v[0]);
    setIntBounds(outputDeviceDropDown.get(), v[4], y2, c, v[0]);
    for (auto [list, y] : {std::pair{inputChanList.get(), y3}, std::pair{outputChanList.get(), y4}})
    {
        if (list == nullptr)
            continue;
        list->setBoundsFloat(v[4], y, c, l);
        // The layout values start at 1 and may be fractions, so the row height is kept at one
        // pixel or more.
        list->setRowHeight(juce::jmax(1, static_cast<int>(v[0])));
        list->setOutlineThickness(static_cast<int>(0.007f * c));
    }
    setIntBounds(sampleRateDropDown.get(), v[4], y5, c, v[0]);
    setIntBounds(bufferSizeDropDown.get(), v[4], y6, c, v[0]);
    setIntBounds(testButton.get(), v[4], y7, b, 1.7f * t);
    setIntBounds(inputLevelMeter.get(), v[4] + b + 2.0f * (v[0] - t), y7 + 0.1f * t, b, 1.5f * t);

    const auto font = selectorFontAt(fonts->regularFont, t);
    const auto placeLabel = [&](juce::Label* label, float rowTop, bool alignTop)
    {
        if (label == nullptr)
            return;
        label->setFont(font);
        // Labels of single-line rows are centred on the control: row height 30 and text height 15
        // move the label down by 7.5. Labels of channel lists line up with the top of the list
        // instead.
        setIntBounds(label, v[5], alignTop ? rowTop : rowTop + (v[0] - t) / 2.0f, v[2], t);
    };
    placeLabel(inputDeviceLabel.get(), y1, false);
    placeLabel(outputDeviceLabel.get(), y2, false);
    placeLabel(inputChanLabel.get(), y3, true);
    placeLabel(outputChanLabel.get(), y4, true);
    placeLabel(sampleRateLabel.get(), y5, false);
    placeLabel(bufferSizeLabel.get(), y6, false);

    // Below the test row, for devices with a control panel of their own.
    const float extraY = y7 + 2.0f * t + v[7];
    setIntBounds(showUIButton.get(), v[4], extraY, b * 1.4f, 1.7f * t);
    setIntBounds(resetDeviceButton.get(), v[4] + b * 1.5f, extraY, b * 1.4f, 1.7f * t);
}

// Carries a change in one of the boxes over to the device manager. One kind of change is handled
// per call: a device flag wins over the sample rate, and the sample rate over the buffer size. A
// failure to open is reported in an asynchronous message box.
void AudioDeviceSettingsPanel::updateConfig(bool updateOutputDevice, bool updateInputDevice,
                                            bool updateSampleRate, bool updateBufferSize)
{
    auto config = setup.manager->getAudioDeviceSetup();
    juce::String error;

    if (updateOutputDevice || updateInputDevice)
    {
        // The "none" entry has the ID -1, and an empty name tells the manager to open no device on
        // that side. Both boxes are read whichever one changed, so the other device keeps its
        // shown choice.
        if (outputDeviceDropDown != nullptr)
            config.outputDeviceName =
                outputDeviceDropDown->getSelectedId() < 0 ? juce::String() : outputDeviceDropDown->getText();
        if (inputDeviceDropDown != nullptr)
            config.inputDeviceName =
                inputDeviceDropDown->getSelectedId() < 0 ? juce::String() : inputDeviceDropDown->getText();
        // Types that open input and output as one device offer a single box, the output one, so
        // its name serves for both sides.
        if (!type.hasSeparateInputsAndOutputs())
            config.inputDeviceName = config.outputDeviceName;

        // The input channels already chosen stay chosen when the input device changes.
        if (updateInputDevice)
            config.useDefaultInputChannels = false;
        else
            config.useDefaultOutputChannels = true;

        error = setup.manager->setAudioDeviceSetup(config, true);
        // Opening may fail or end with another device, so the boxes are set to what the manager
        // really has open.
        showCorrectDeviceName(inputDeviceDropDown.get(), true);
        showCorrectDeviceName(outputDeviceDropDown.get(), false);
        updateControlPanelButton();
        resized();
    }
    else if (updateSampleRate)
    {
        // Item IDs are the sample rates themselves, in Hz. An ID of 0 means no listed item is
        // selected, and the rate is left alone.
        if (sampleRateDropDown->getSelectedId() > 0)
        {
            config.sampleRate = sampleRateDropDown->getSelectedId();
            error = setup.manager->setAudioDeviceSetup(config, true);
        }
    }
    else if (updateBufferSize)
    {
        // As with the rate, the item ID is the value itself: the buffer size in samples.
        if (bufferSizeDropDown->getSelectedId() > 0)
        {
            config.bufferSize = bufferSizeDropDown->getSelectedId();
            error = setup.manager->setAudioDeviceSetup(config, true);
        }
    }

    if (error.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon,
                                               TRANS("Error when trying to open audio device!"), error);
}

// Selects the entry of the device now open, without triggering updateConfig. The box must have
// been filled by addNamesToDeviceBox, whose numbering this relies on.
void AudioDeviceSettingsPanel::showCorrectDeviceName(juce::ComboBox* box, bool isInput)
{
    if (box == nullptr)
        return;
    const auto index = type.getIndexOfDevice(setup.manager->getCurrentAudioDevice(), isInput);
    // Device index 0 has the ID 1, since a ComboBox reserves 0 for no selection; a negative index
    // selects the "none" entry, whose ID is -1.
    box->setSelectedId(index < 0 ? index : index + 1, juce::dontSendNotification);
    // The test tone needs an open output, so its button follows the output box alone.
    if (testButton != nullptr && !isInput)
        testButton->setEnabled(index >= 0);
}

// Refills a device box with IDs counted from 1 and "none" as -1. It leaves "none" selected, so
// callers follow it with showCorrectDeviceName.
void AudioDeviceSettingsPanel::addNamesToDeviceBox(juce::ComboBox& combo, bool isInputs)
{
    const auto names = type.getDeviceNames(isInputs);
    combo.clear(juce::dontSendNotification);
    for (int i = 0; i < names.size(); ++i)
        combo.addItem(names[i], i + 1);
    combo.addItem(getNoDeviceString(), -1);
    combo.setSelectedId(-1, juce::dontSendNotification);
}

// Drops the control panel button and creates it anew if the current device has such a panel, so
// nothing is carried over from a previous device.
void AudioDeviceSettingsPanel::updateControlPanelButton()
{
    auto* device = setup.manager->getCurrentAudioDevice();
    showUIButton.reset();
    if (device != nullptr && device->hasControlPanel())
    {
        showUIButton = std::make_unique<juce::TextButton>(TRANS("Control Panel"),
                                                          TRANS("Opens the device's own control panel"));
        addAndMakeVisible(*showUIButton);
        showUIButton->onClick = [this]
        {
            // The device is looked up at click time because the one that was open when the button
            // was made may be gone. If showControlPanel returns true, the device is closed and
            // reopened.
            if (auto* current = setup.manager->getCurrentAudioDevice();
                current != nullptr && current->showControlPanel())
            {
                setup.manager->closeAudioDevice();
                setup.manager->restartLastAudioDevice();
            }
        };
    }
    resized();
}

// Shows the reset button under the same condition as the control panel button, but keeps an
// existing one. Its handler refers to no particular device, so it stays valid when the device
// changes.
void AudioDeviceSettingsPanel::updateResetButton()
{
    if (auto* device = setup.manager->getCurrentAudioDevice(); device != nullptr && device->hasControlPanel())
    {
        if (resetDeviceButton == nullptr)
        {
            resetDeviceButton = std::make_unique<juce::TextButton>(
                TRANS("Reset Device"), TRANS("Resets the audio interface - sometimes needed after changing a "
                                             "device's properties in its custom control panel"));
            addAndMakeVisible(*resetDeviceButton);
            resetDeviceButton->onClick = [this]
            {
                setup.manager->closeAudioDevice();
                setup.manager->restartLastAudioDevice();
            };
            resized();
        }
        return;
    }
    resetDeviceButton.reset();
}

// Creates the output row on first need and refills it on every call, so newly listed devices
// appear. For a type with combined devices the row is created even without output channels, since
// it is then the only device box.
void AudioDeviceSettingsPanel::updateOutputsComboBox()
{
    if (setup.maxNumOutputChannels > 0 || !type.hasSeparateInputsAndOutputs())
    {
        if (outputDeviceDropDown == nullptr)
        {
            outputDeviceDropDown = std::make_unique<juce::ComboBox>();
            outputDeviceDropDown->onChange = [this]
            {
                updateConfig(true, false, false, false);
            };
            addAndMakeVisible(*outputDeviceDropDown);
            outputDeviceLabel =
                makeLabel(type.hasSeparateInputsAndOutputs() ? TRANS("Output:") : TRANS("Device:"));
            // The test button depends on output channels being allowed, not just on the row
            // existing; showCorrectDeviceName therefore checks it for null.
            if (setup.maxNumOutputChannels > 0)
            {
                testButton = std::make_unique<juce::TextButton>(TRANS("Test"), TRANS("Plays a test tone"));
                addAndMakeVisible(*testButton);
                testButton->onClick = [this]
                {
                    setup.manager->playTestSound();
                };
            }
        }
        addNamesToDeviceBox(*outputDeviceDropDown, false);
    }
    showCorrectDeviceName(outputDeviceDropDown.get(), false);
}

// Creates the input row and its level meter together on first need, then refills the box. Types
// with combined devices get no input row, as the output box selects the device for both sides.
void AudioDeviceSettingsPanel::updateInputsComboBox()
{
    if (setup.maxNumInputChannels > 0 && type.hasSeparateInputsAndOutputs())
    {
        if (inputDeviceDropDown == nullptr)
        {
            inputDeviceDropDown = std::make_unique<juce::ComboBox>();
            inputDeviceDropDown->onChange = [this]
            {
                updateConfig(false, true, false, false);
            };
            addAndMakeVisible(*inputDeviceDropDown);
            inputDeviceLabel = makeLabel(TRANS("Input:"));
            inputLevelMeter = std::make_unique<SimpleDeviceManagerInputLevelMeter>(*setup.manager);
            addAndMakeVisible(*inputLevelMeter);
        }
        addNamesToDeviceBox(*inputDeviceDropDown, true);
    }
    // Also runs when the row was never created; the callee returns at once on null.
    showCorrectDeviceName(inputDeviceDropDown.get(), true);
}

// Lists the rates the device offers and shows the current one. The device must not be null;
// updateAllControls calls this only while one is open.
void AudioDeviceSettingsPanel::updateSampleRateComboBox(juce::AudioIODevice* device)
{
    if (sampleRateDropDown == nullptr)
    {
        sampleRateDropDown = std::make_unique<juce::ComboBox>();
        addAndMakeVisible(*sampleRateDropDown);
        sampleRateLabel = makeLabel(TRANS("Sample rate:"));
    }
    else
    {
        sampleRateDropDown->clear();
        sampleRateDropDown->onChange = nullptr;
    }
    for (auto rate : device->getAvailableSampleRates())
    {
        const auto intRate = juce::roundToInt(rate);
        // The rounded rate doubles as the item ID, and a ComboBox does not accept 0 as an ID.
        if (intRate > 0)
            sampleRateDropDown->addItem(juce::String(intRate) + " Hz", intRate);
    }
    // setText selects the item with the same text, so the string must be built exactly as in the
    // loop above. A current rate missing from the list is still shown as plain text.
    sampleRateDropDown->setText(juce::String(juce::roundToInt(device->getCurrentSampleRate())) + " Hz",
                                juce::dontSendNotification);
    // Attached last, after the list is filled and the current rate is shown.
    sampleRateDropDown->onChange = [this]
    {
        updateConfig(false, false, true, false);
    };
}

// Lists the buffer sizes with their duration at the current sample rate. Like the rate list, it
// needs an open device.
void AudioDeviceSettingsPanel::updateBufferSizeComboBox(juce::AudioIODevice* device)
{
    if (bufferSizeDropDown == nullptr)
    {
        bufferSizeDropDown = std::make_unique<juce::ComboBox>();
        addAndMakeVisible(*bufferSizeDropDown);
        bufferSizeLabel = makeLabel(TRANS("Audio buffer size:"));
    }
    else
    {
        bufferSizeDropDown->clear();
        bufferSizeDropDown->onChange = nullptr;
    }
    auto rate = device->getCurrentSampleRate();
    // The rate divides below, so a device reporting none is treated as running at 48000 Hz. There
    // 512 samples read "512 samples (10.7 ms)".
    if (rate <= 0.0)
        rate = 48000.0;
    for (auto size : device->getAvailableBufferSizes())
        if (size > 0)
            bufferSizeDropDown->addItem(
                juce::String(size) + " samples (" + juce::String(size * 1000.0 / rate, 1) + " ms)", size);
    bufferSizeDropDown->setSelectedId(device->getCurrentBufferSizeSamples(), juce::dontSendNotification);
    bufferSizeDropDown->onChange = [this]
    {
        updateConfig(false, false, false, true);
    };
}

// Brings the panel in line with the manager: the device rows first, then the rows that depend on
// an open device, then the layout. Existing controls are reused where possible, so repeated calls
// are expected.
void AudioDeviceSettingsPanel::updateAllControls()
{
    updateOutputsComboBox();
    updateInputsComboBox();
    updateControlPanelButton();
    updateResetButton();

    if (auto* device = setup.manager->getCurrentAudioDevice())
    {
        // A channel list appears only when there is something to choose: a device with 2 outputs
        // gets none if at least 2 must be active, but gets one if the minimum is 1.
        if (setup.maxNumOutputChannels > 0 &&
            setup.minNumOutputChannels < device->getOutputChannelNames().size())
        {
            if (outputChanList == nullptr)
            {
                outputChanList =
                    std::make_unique<ChannelSelectorListBox>(setup, ChannelSelectorListBox::audioOutputType,
                                                             TRANS("(no audio output channels found)"));
                addAndMakeVisible(*outputChanList);
                outputChanLabel = makeLabel(TRANS("Output channels:"));
            }
            // Needed for a list that already existed, whose names may come from the previous
            // device.
            outputChanList->refresh();
        }
        else
        {
            outputChanLabel.reset();
            outputChanList.reset();
        }

        if (setup.maxNumInputChannels > 0 &&
            setup.minNumInputChannels < device->getInputChannelNames().size())
        {
            if (inputChanList == nullptr)
            {
                inputChanList = std::make_unique<ChannelSelectorListBox>(
                    setup, ChannelSelectorListBox::audioInputType, TRANS("(no audio input channels found)"));
                addAndMakeVisible(*inputChanList);
                inputChanLabel = makeLabel(TRANS("Input channels:"));
            }
            inputChanList->refresh();
        }
        else
        {
            inputChanLabel.reset();
            inputChanList.reset();
        }

        updateSampleRateComboBox(device);
        updateBufferSizeComboBox(device);
    }
    else
    {
        // Without a device there are no channels, rates or sizes to offer, so these rows go. The
        // device boxes stay and show "none", which leaves the user a way to open one.
        inputChanLabel.reset();
        outputChanLabel.reset();
        sampleRateLabel.reset();
        bufferSizeLabel.reset();
        inputChanList.reset();
        outputChanList.reset();
        sampleRateDropDown.reset();
        bufferSizeDropDown.reset();
        if (outputDeviceDropDown != nullptr)
            outputDeviceDropDown->setSelectedId(-1, juce::dontSendNotification);
        if (inputDeviceDropDown != nullptr)
            inputDeviceDropDown->setSelectedId(-1, juce::dontSendNotification);
    }

    // Lets children created above pick up the current look and feel before they are laid out.
    sendLookAndFeelChange();
    resized();
    // The panel's height follows its contents: the bottom of the lowest child plus 4 pixels. The
    // children must be placed first, hence resized before the measurement.
    int lowest = 0;
    for (auto* child : getChildren())
        lowest = juce::jmax(lowest, child->getBottom());
    setSize(getWidth(), lowest + 4);
}

void AudioDeviceSettingsPanel::changeListenerCallback(juce::ChangeBroadcaster*)
{
    updateAllControls();
}

//==============================================================================
TDDeviceSelector::TDDeviceSelector(juce::AudioDeviceManager& manager, int minInputs, int maxInputs,
                                   int minOutputs, int maxOutputs, bool, bool, bool stereoPairs,
                                   bool hideAdvanced)
    : deviceManager(manager)
    , minOutputChannels(minOutputs)
    , maxOutputChannels(maxOutputs)
    , minInputChannels(minInputs)
    , maxInputChannels(maxInputs)
    , showChannelsAsStereoPairs(stereoPairs)
    , hideAdvancedOptionsWithButton(hideAdvanced)
{
    // The type row is built once, here. With a single type there is nothing to choose, and the
    // later code treats the missing box as meaning the first type.
    const auto& types = deviceManager.getAvailableDeviceTypes();
    if (types.size() > 1)
    {
        deviceTypeDropDown = std::make_unique<juce::ComboBox>();
        for (int i = 0; i < types.size(); ++i)
            deviceTypeDropDown->addItem(types.getUnchecked(i)->getTypeName(), i + 1);
        addAndMakeVisible(*deviceTypeDropDown);
        deviceTypeDropDown->onChange = [this]
        {
            // Item IDs are the type's index plus 1. An ID of 0 gives index -1, for which the array
            // returns null, and the choice is ignored.
            if (auto* type = deviceManager.getAvailableDeviceTypes()[deviceTypeDropDown->getSelectedId() - 1])
            {
                // The old panel goes before the switch, so it neither listens to nor refers to a
                // type that is no longer current. updateAllControls then finds no panel and builds
                // one for the new type.
                audioDeviceSettingsComp.reset();
                deviceManager.setCurrentAudioDeviceType(type->getTypeName(), true);
                updateAllControls();
            }
        };
        deviceTypeDropDownLabel = std::make_unique<juce::Label>(juce::String(), TRANS("Audio device type:"));
        deviceTypeDropDownLabel->setJustificationType(juce::Justification::centredRight);
        addAndMakeVisible(*deviceTypeDropDownLabel);
    }
    deviceManager.addChangeListener(this);
    updateAllControls();
    startTimer(1000);
}

TDDeviceSelector::~TDDeviceSelector()
{
    deviceManager.removeChangeListener(this);
}

// Shows the current type and replaces the panel if the type has changed. With an unchanged type
// the panel is kept; its contents are refreshed by its own listener on the manager.
void TDDeviceSelector::updateAllControls()
{
    // Besides showing the name, setText selects the matching item, and the index computed further
    // down depends on that selection.
    if (deviceTypeDropDown != nullptr)
        deviceTypeDropDown->setText(deviceManager.getCurrentAudioDeviceType(), juce::dontSendNotification);

    if (audioDeviceSettingsComp == nullptr ||
        audioDeviceSettingsCompType != deviceManager.getCurrentAudioDeviceType())
    {
        audioDeviceSettingsCompType = deviceManager.getCurrentAudioDeviceType();
        audioDeviceSettingsComp.reset();

        const auto& types = deviceManager.getAvailableDeviceTypes();
        // Falls back to the first type when there is no type box or nothing is selected in it.
        const int index = deviceTypeDropDown != nullptr ? deviceTypeDropDown->getSelectedId() - 1 : 0;
        if (auto* type = types[juce::jmax(0, index)])
        {
            AudioDeviceSetupDetails details;
            details.manager = &deviceManager;
            details.minNumInputChannels = minInputChannels;
            details.maxNumInputChannels = maxInputChannels;
            details.minNumOutputChannels = minOutputChannels;
            details.maxNumOutputChannels = maxOutputChannels;
            details.useStereoPairs = showChannelsAsStereoPairs;
            audioDeviceSettingsComp =
                std::make_unique<AudioDeviceSettingsPanel>(*type, details, hideAdvancedOptionsWithButton);
            // The panel must be a child of this selector before its first update, because its
            // resized looks up the parent for the layout values.
            addAndMakeVisible(*audioDeviceSettingsComp);
            audioDeviceSettingsComp->updateAllControls();
        }
    }
    resized();
}

// Puts the type row on top, if there is one, and gives the rest to the panel. With a row height of
// 30, a type-row gap of 20 and an area 400 high, the panel starts 50 down and is 350 high.
void TDDeviceSelector::resized()
{
    const auto area = floatDrawingArea(*this, *this);
    const auto& v = layoutValues;
    float panelTop = area.getY();
    float panelHeight = area.getHeight();
    if (deviceTypeDropDown != nullptr)
    {
        setIntBounds(deviceTypeDropDown.get(), v[4], area.getY(), 0.309f * area.getWidth(), v[0]);
        deviceTypeDropDownLabel->setFont(selectorFontAt(fonts->mediumFont, v[1]));
        setIntBounds(deviceTypeDropDownLabel.get(), v[5], area.getY() + (v[0] - v[1]) / 2.0f, v[2], v[1]);
        panelTop = area.getY() + v[0] + v[3];
        panelHeight = area.getHeight() - v[0] - v[3];
    }
    if (audioDeviceSettingsComp != nullptr)
        audioDeviceSettingsComp->setBoundsFloat(area.getX(), panelTop, area.getWidth(), panelHeight);
}

void TDDeviceSelector::changeListenerCallback(juce::ChangeBroadcaster*)
{
    updateAllControls();
}

// Catches a changed device type even when no change message arrives, and lays the selector's own
// controls out again from layoutValues.
void TDDeviceSelector::timerCallback()
{
    updateAllControls();
}
