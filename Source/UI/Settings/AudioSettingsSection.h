#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The audio device block at the foot of the settings popup (standalone application only): device
// type (shown only when there is more than one), input and output device, sample rate, buffer size,
// and one toggle per input and output channel of the open device. Every change goes straight to the
// device manager as the user's chosen setup; the section keeps nothing itself and refills every
// control from the device manager whenever it reports a change, whoever made it (the Options
// window, another section). While no device is open, one line under the heading says so: the
// device's own error text when the section's last change got one, otherwise noDeviceText.
// Message thread only.
class AudioSettingsSection : public juce::Component, private juce::ChangeListener
{
public:
    explicit AudioSettingsSection(juce::AudioDeviceManager& deviceManager);
    ~AudioSettingsSection() override;

    // Called when the height the section needs has changed.
    std::function<void()> onLayoutChanged;

    struct Row
    {
        juce::Label label;
        juce::ComboBox combo;
    };

    // Refills every control from the device manager.
    void rebuildControls();

    // The height the section needs: 212 + 24 per channel row, 38 more with the type row, 24 more
    // while the no-device line shows.
    int getNeededHeight() const noexcept;
    bool isDeviceNoteShown() const noexcept { return showDeviceNote; }
    juce::Label& getDeviceNote() noexcept { return deviceNote; }

    static inline const juce::String noDeviceText{"No audio device could be opened."};
    bool isTypeRowShown() const noexcept { return showTypeRow; }
    int getChannelRows() const noexcept { return channelRows; }

    Row& getTypeRow() noexcept { return typeRow; }
    Row& getInputRow() noexcept { return inputRow; }
    Row& getOutputRow() noexcept { return outputRow; }
    Row& getSampleRateRow() noexcept { return sampleRateRow; }
    Row& getBufferSizeRow() noexcept { return bufferSizeRow; }
    const juce::OwnedArray<juce::ToggleButton>& getInputToggles() const noexcept { return inputToggles; }
    const juce::OwnedArray<juce::ToggleButton>& getOutputToggles() const noexcept { return outputToggles; }

    static inline const juce::Colour rowLabelColour{0xFF909AAAu};
    static inline const juce::Colour comboBackground{0xFF2A3040u};

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void rebuildChannelMatrix(juce::AudioIODevice* device,
                              const juce::AudioDeviceManager::AudioDeviceSetup& setup);
    void applySetup(const juce::AudioDeviceManager::AudioDeviceSetup& setup);
    static void styleLabel(juce::Label& label, const juce::String& text);
    static void styleCombo(juce::ComboBox& combo);
    static void styleChannelToggle(juce::ToggleButton& toggle);

    juce::AudioDeviceManager& deviceManager;
    Row typeRow, inputRow, outputRow, sampleRateRow, bufferSizeRow;
    bool showTypeRow = false;
    juce::Label inputsHeader, outputsHeader;
    juce::Label deviceNote;
    bool showDeviceNote = false;
    // What the device manager answered the section's last change with; empty once a device is open.
    juce::String lastDeviceError;
    juce::OwnedArray<juce::ToggleButton> inputToggles, outputToggles;
    int channelRows = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioSettingsSection)
};
