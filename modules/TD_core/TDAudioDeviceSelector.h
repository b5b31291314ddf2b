/*
 * Declares the audio device settings interface as three nested levels: a selector for the device
 * type, a panel for that type's devices and formats, and list boxes for its channels. The selector
 * packs its channel limits into an AudioDeviceSetupDetails, which the panel and the lists each
 * copy. All of them work on one juce::AudioDeviceManager that they do not own and that must
 * outlive them. Layout goes the other way: the panel finds its enclosing selector and reads the
 * row sizes from it.
 */
#pragma once

#include "TD_core/FloatPrecisionComponents.h"
#include "TD_core/TDSharedResources.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>

class TDDeviceSelector;

// What the audio device panel may offer.
struct AudioDeviceSetupDetails
{
    // Not owned. The null default is only a placeholder: the panel and the channel list use the
    // pointer in their constructors without a check.
    juce::AudioDeviceManager* manager = nullptr;
    // Limits on how many channels may be active at once, not on how many the device has. A maximum
    // of 0 removes the rows for that direction's channels.
    int minNumInputChannels = 0, maxNumInputChannels = 0;
    int minNumOutputChannels = 0, maxNumOutputChannels = 0;
    // When set, a channel list shows one row for two neighbouring channels.
    bool useStereoPairs = false;
};

// A list box of the kit: a dark rounded area without outline.
class TDListBox : public juce::ListBox, public FloatPrecisionPositioner
{
public:
    TDListBox(const juce::String& name, juce::ListBoxModel* model);

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics&) override {}

private:
    juce::SharedResourcePointer<TDColors> colours;
    // Becomes true at the first paint, which loads the rows from the model, and is never reset.
    bool contentUpdated = false;
};

// The device's input level as seven blocks.
class SimpleDeviceManagerInputLevelMeter : public FloatPrecisionComponent, private juce::Timer
{
public:
    explicit SimpleDeviceManagerInputLevelMeter(juce::AudioDeviceManager& manager);
    ~SimpleDeviceManagerInputLevelMeter() override;

    void paint(juce::Graphics& g) override;

private:
    void timerCallback() override;

    juce::AudioDeviceManager& manager;
    // Holding this reference is what keeps the manager measuring the input level, so it lives as
    // long as the meter.
    juce::AudioDeviceManager::LevelMeter::Ptr inputLevelGetter;
    // The level last drawn, kept linear; paint applies the curve.
    float level = 0.0f;
};

// The rows of one device type: devices, channels, sample rate, buffer size, test tone and level.
class AudioDeviceSettingsPanel : public FloatPrecisionComponent, private juce::ChangeListener
{
public:
    AudioDeviceSettingsPanel(juce::AudioIODeviceType& type, const AudioDeviceSetupDetails& details,
                             bool hideAdvancedOptionsWithButton);
    ~AudioDeviceSettingsPanel() override;

    void resized() override;
    // Safe to repeat, but it must have run once before the panel shows its rows, as the
    // constructor does not create them. It also sets the panel's height.
    void updateAllControls();

    // A channel list that is its own model. It keeps the row texts only; which channels are active
    // is read from the manager.
    class ChannelSelectorListBox : public TDListBox, private juce::ListBoxModel
    {
    public:
        enum BoxType
        {
            audioInputType = 0,
            audioOutputType = 1
        };

        ChannelSelectorListBox(const AudioDeviceSetupDetails& details, BoxType type,
                               const juce::String& noItemsText);

        // Call after the device or its channel setup has changed, since the row texts are not
        // updated by themselves.
        void refresh();
        int getNumRows() override;
        void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
        void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
        void listBoxItemDoubleClicked(int row, const juce::MouseEvent&) override;
        void returnKeyPressed(int row) override;
        void flipEnablement(int row, bool allowSeveral);

        const juce::StringArray& getItems() const noexcept { return items; }

    private:
        bool isActive(int row) const;

        AudioDeviceSetupDetails setup;
        BoxType type;
        juce::String noItemsMessage;
        juce::StringArray items;
        juce::SharedResourcePointer<TDFonts> fonts;
    };

    // These getters return null while the row does not exist, and a refresh may destroy the sample
    // rate, buffer size and channel controls, so fetch them anew instead of storing them.
    juce::ComboBox* getOutputDeviceBox() const noexcept { return outputDeviceDropDown.get(); }
    juce::ComboBox* getInputDeviceBox() const noexcept { return inputDeviceDropDown.get(); }
    juce::ComboBox* getSampleRateBox() const noexcept { return sampleRateDropDown.get(); }
    juce::ComboBox* getBufferSizeBox() const noexcept { return bufferSizeDropDown.get(); }
    ChannelSelectorListBox* getInputChannelList() const noexcept { return inputChanList.get(); }
    ChannelSelectorListBox* getOutputChannelList() const noexcept { return outputChanList.get(); }

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    // Set one flag per call, for the box that changed. The sample rate and buffer size cases use
    // their box without a null check.
    void updateConfig(bool updateOutputDevice, bool updateInputDevice, bool updateSampleRate,
                      bool updateBufferSize);
    void addNamesToDeviceBox(juce::ComboBox& combo, bool isInputs);
    juce::String getNoDeviceString() const;
    void updateControlPanelButton();
    void updateResetButton();
    void updateOutputsComboBox();
    void updateInputsComboBox();
    void updateSampleRateComboBox(juce::AudioIODevice* currentDevice);
    void updateBufferSizeComboBox(juce::AudioIODevice* currentDevice);
    void showCorrectDeviceName(juce::ComboBox* box, bool isInput);
    std::unique_ptr<juce::Label> makeLabel(const juce::String& text);

    // A reference into the manager's list of device types, so the panel must not outlive that
    // list.
    juce::AudioIODeviceType& type;
    AudioDeviceSetupDetails setup;

    // A null pointer means the row is not offered for this type or the open device. The panel owns
    // its controls, and resetting a pointer takes the control off the screen.
    std::unique_ptr<juce::ComboBox> outputDeviceDropDown, inputDeviceDropDown, sampleRateDropDown,
        bufferSizeDropDown;
    std::unique_ptr<juce::Label> outputDeviceLabel, inputDeviceLabel, sampleRateLabel, bufferSizeLabel,
        inputChanLabel, outputChanLabel;
    std::unique_ptr<juce::TextButton> testButton;
    std::unique_ptr<SimpleDeviceManagerInputLevelMeter> inputLevelMeter;
    std::unique_ptr<juce::TextButton> showUIButton, showAdvancedSettingsButton, resetDeviceButton;
    juce::SharedResourcePointer<TDFonts> fonts;
    std::unique_ptr<ChannelSelectorListBox> inputChanList, outputChanList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioDeviceSettingsPanel)
};

// The standalone application's audio device selector: the device type row (when there are two or
// more types) above the panel of the current type. Refreshes on every change of the device manager
// and once a second.
class TDDeviceSelector : public FloatPrecisionComponent, private juce::ChangeListener, private juce::Timer
{
public:
    // The two MIDI flags are accepted but have no effect. At least the channel limits should be
    // consistent, with each minimum no higher than its maximum.
    TDDeviceSelector(juce::AudioDeviceManager& manager, int minInputChannels, int maxInputChannels,
                     int minOutputChannels, int maxOutputChannels, bool showMidiInputs, bool showMidiOutput,
                     bool showChannelsAsStereoPairs, bool hideAdvancedOptionsWithButton);
    ~TDDeviceSelector() override;

    void resized() override;
    void updateAllControls();

    // Row height, text height, label width, type-row gap, controls x, labels x, unused, row gap.
    std::array<float, 8> layoutValues{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

    // Held by reference and used in the destructor to remove the listener, so the manager must
    // still exist then.
    juce::AudioDeviceManager& deviceManager;

    juce::ComboBox* getDeviceTypeBox() const noexcept { return deviceTypeDropDown.get(); }
    // May be null, and the panel is replaced when the device type changes, so the pointer should
    // not be kept.
    AudioDeviceSettingsPanel* getSettingsPanel() const noexcept { return audioDeviceSettingsComp.get(); }

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    juce::SharedResourcePointer<TDFonts> fonts;
    std::unique_ptr<juce::ComboBox> deviceTypeDropDown;
    std::unique_ptr<juce::Label> deviceTypeDropDownLabel;
    std::unique_ptr<AudioDeviceSettingsPanel> audioDeviceSettingsComp;
    // The type name the current panel was built for. A difference from the manager's current type
    // is the signal to rebuild the panel.
    juce::String audioDeviceSettingsCompType;
    int itemHeight = 24;
    int minOutputChannels, maxOutputChannels, minInputChannels, maxInputChannels;
    bool showChannelsAsStereoPairs, hideAdvancedOptionsWithButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TDDeviceSelector)
};

// Adds nothing of its own: it inherits the constructors and behaves as its base under another type
// name.
class TDAudioDeviceSelectorComponent : public TDDeviceSelector
{
public:
    using TDDeviceSelector::TDDeviceSelector;
};
