#pragma once

#include "UI/Common/PopupCard.h"
#include "UI/Settings/DevicePresets.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

class ApplicationState;

// The export dialog (420 x 348): the channel layout, sample rate, bit depth and length of the blended
// IR to write, set by hand or all at once from a target device's preset. It renders nothing itself:
// Export hands the four numbers to onExport, whose owner asks for the file and starts the renderer.
//
// Until the export it started has ended, the dialog stays and shows where it stands (the save chooser
// open, then the render's progress) with its options locked; it then asks its owner to close it
// through onClose. Failures reach the user through the application state's error message. A dialog
// opened while another export runs shows that export's progress and offers no Export until it ends.
class ExportDialog : public PopupCard, private juce::Timer
{
public:
    // Reads the embedded device table; a table that is missing or broken gives the built-in default.
    explicit ExportDialog(ApplicationState& state);
    // With the given device list instead of the embedded one (an empty list gives the built-in one).
    ExportDialog(ApplicationState& state, std::vector<DevicePreset> presets);
    ~ExportDialog() override;

    // Channel count (1 mono, 2 stereo), sample rate in Hz, bit depth, length in samples or -1 for the
    // renderer's own length. The owner may destroy the dialog from inside the call.
    std::function<void(int channels, int sampleRate, int bitDepth, int lengthInSamples)> onExport;

    // The device applied when nothing else is: channels from the loaded IRs, the host's rate, 24 bits,
    // the renderer's own length.
    static DevicePreset builtInDefault();

    // The rates and depths the lists offer; item id n stands for entry n - 1.
    static constexpr std::array<int, 6> sampleRates{44100, 48000, 88200, 96000, 176400, 192000};
    static constexpr std::array<int, 3> bitDepths{16, 24, 32};
    // The longest length that can be typed: 15 seconds.
    static constexpr int maximumSeconds = 15;

    // Applies preset index (from 0) of the device list; an index outside the list does nothing.
    void loadDevicePreset(int index);
    // Switches the length mode and the controls that show it.
    void setLengthMode(DevicePreset::LengthUnit mode);
    // Commits the typed length: limits it and remembers it.
    void sanitizeLengthValue();

    enum class Stage
    {
        // The options, with Export.
        options,
        // The save chooser is open.
        choosingFile,
        // The renderer is at work.
        rendering
    };
    Stage getStage() const noexcept { return stage; }

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // For tests and the screenshots.
    const std::vector<DevicePreset>& getDevicePresets() const noexcept { return devicePresets; }
    juce::ComboBox& getDeviceList() noexcept { return deviceList; }
    juce::ComboBox& getChannelList() noexcept { return channelList; }
    juce::ComboBox& getSampleRateList() noexcept { return sampleRateList; }
    juce::ComboBox& getBitDepthList() noexcept { return bitDepthList; }
    juce::ToggleButton& getAutoLengthToggle() noexcept { return autoLengthToggle; }
    juce::TextEditor& getLengthEditor() noexcept { return lengthEditor; }
    juce::ComboBox& getUnitList() noexcept { return unitList; }
    juce::TextButton& getExportButton() noexcept { return exportButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    int getExportSampleRate() const noexcept { return exportSampleRate; }
    DevicePreset::LengthUnit getLengthMode() const noexcept { return lengthMode; }
    // The progress the dialog shows (0 to 1; below 0 while the chooser is open).
    float getShownProgress() const noexcept;
    // Reads the export's stage and progress now instead of at the next tick.
    void refreshExportStage() { timerCallback(); }

private:
    class ProgressView;

    void build();
    void timerCallback() override;
    void showStage(Stage newStage);
    void exportClicked();
    void unitChanged();
    void markCustom();
    // Selects the listed rate nearest to the one asked for (48 kHz when there is none).
    void selectSampleRate(int rate);
    bool blendIsStereo() const;
    int selectedSampleRate() const;
    int selectedBitDepth() const;
    int rememberedLength() const;
    void styleLabel(juce::Label& label);

    ApplicationState& appState;
    std::vector<DevicePreset> devicePresets;

    juce::Label deviceLabel{{}, "Device Preset"};
    juce::ComboBox deviceList;
    juce::Label channelsLabel{{}, "Channels"};
    juce::ComboBox channelList;
    juce::Label sampleRateLabel{{}, "Sample Rate"};
    juce::ComboBox sampleRateList;
    juce::Label bitDepthLabel{{}, "Bit Depth"};
    juce::ComboBox bitDepthList;
    juce::Label lengthLabel{{}, "Length"};
    juce::ToggleButton autoLengthToggle{"Auto"};
    juce::TextEditor lengthEditor;
    juce::ComboBox unitList;
    juce::TextButton exportButton{"Export"};
    juce::TextButton cancelButton{"Cancel"};
    std::unique_ptr<ProgressView> progressView;

    bool applyingPreset = false;
    int exportSampleRate = 48000;
    DevicePreset::LengthUnit lengthMode = DevicePreset::LengthUnit::Auto;
    int lastSampleLength = 2048;
    int lastMsLength = 100;
    Stage stage = Stage::options;
    // Set once this dialog's own export request was taken: when the export has ended, it closes.
    bool awaitingOwnExport = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ExportDialog)
};
