#pragma once

#include "State/ValueWrapper.h"
#include "UI/Common/FolderAddHelper.h"
#include "UI/Common/PopupCard.h"

#include <functional>
#include <memory>
#include <optional>

class ApplicationState;
class AudioSettingsSection;
class ConfirmDialog;
namespace juce
{
class AudioDeviceManager;
}
class FileBrowserService;

// The settings popup (480 wide, its height following its content): a scrolling content panel with
//   - FEEDBACK PROTECTION: "Mute Input", in the standalone application only;
//   - IR FOLDERS: one row per library root with a remove button, "Add IR Folder" and a hint;
//   - GENERAL: the shared toggles (Show Tooltips, Hide Duplicate IRs, Hide Demo Pack, Include Paths
//     in Search) and "Rescan Library";
//   - AUDIO: the device section of the standalone application's device manager (standalone only).
// The toggles write the shared settings at once and follow them while the popup is open, whichever
// instance changes them. The popup shows its own dialogs (the scan dialog of an added folder, the
// confirmation of a removal) through onShowComponent and reports their end through onDialogClosed;
// the owner sets both before the popup is used. Message thread only.
class SettingsPopup : public PopupCard, private juce::Value::Listener
{
public:
    // inputMute: the standalone application's input-mute value (true mutes the input) and
    // deviceManager its audio device manager; none in the plug-in. By default both are taken from the
    // standalone wrapper when the program runs as one.
    explicit SettingsPopup(ApplicationState& state);
    SettingsPopup(ApplicationState& state, std::optional<juce::Value> inputMute,
                  juce::AudioDeviceManager* deviceManager = nullptr);
    ~SettingsPopup() override;

    // The standalone application's input-mute value, when the program is one and its holder exists.
    static std::optional<juce::Value> findStandaloneInputMute(ApplicationState& state);

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

    std::function<void(juce::Component*)> onShowComponent;
    std::function<void()> onDialogClosed;

    // Rebuilds the folder rows from the state's library roots, resizes the popup and centres it in
    // its parent.
    void refreshPathList();
    // The remove button of row index: asks for confirmation before the folder leaves the library.
    void removeFolder(int index);
    // Places the content panel's children.
    void layoutContent();

    static constexpr int popupWidth = 480;
    static constexpr int contentWidth = 464;
    static constexpr int rowPitch = 38;
    static constexpr int maxVisibleRows = 6;

    // Colours of this popup.
    static inline const juce::Colour addButtonColour{0xFF2A3040u};
    static inline const juce::Colour muteOnColour{0xFF8B2020u};
    static inline const juce::Colour pathTextColour{0xFF909AAAu};
    static inline const juce::Colour removeButtonColour{0xFF664444u};
    static inline const juce::Colour removeButtonTextColour{0xFFCC8888u};
    static inline const juce::Colour emptyTextColour{0xFF606878u};
    static inline const juce::Colour emptyBorderColour{0xFF383E4Au};

    struct PathRow
    {
        juce::String path;
        juce::Label label;
        juce::TextButton removeButton{"x"};
    };

    // Read access for the owner and tests.
    juce::TextButton& getAddFolderButton() noexcept { return addFolderButton; }
    juce::TextButton& getRescanLibraryButton() noexcept { return rescanLibraryButton; }
    juce::ToggleButton& getTooltipToggle() noexcept { return tooltipToggle; }
    juce::ToggleButton& getHideDuplicatesToggle() noexcept { return hideDuplicatesToggle; }
    juce::ToggleButton& getHideDemoPackToggle() noexcept { return hideDemoPackToggle; }
    juce::ToggleButton& getIncludePathsInSearchToggle() noexcept { return includePathsInSearchToggle; }
    juce::TextButton* getMuteButton() noexcept { return muteButton.get(); }
    AudioSettingsSection* getAudioSection() noexcept { return audioSection.get(); }
    const juce::OwnedArray<PathRow>& getPathRows() const noexcept { return pathRows; }
    juce::Viewport& getPathViewport() noexcept { return pathViewport; }
    juce::Viewport& getContentViewport() noexcept { return contentViewport; }
    juce::Component& getContentPanel() noexcept { return contentPanel; }
    ConfirmDialog* getConfirmDialog() const noexcept { return confirmDialog.get(); }
    FolderAddHelper& getFolderAddHelper() noexcept { return folderAddHelper; }

    // The hint below the folder list.
    static inline const juce::String hintText{"We recommend choosing folders\nthat contain only IR files."};

private:
    class ContentPanel : public juce::Component
    {
    public:
        explicit ContentPanel(SettingsPopup& owner)
            : popup(owner)
        {
        }
        void paint(juce::Graphics& g) override;
        void resized() override { popup.layoutContent(); }

    private:
        SettingsPopup& popup;
    };

    void valueChanged(juce::Value&) override;
    void updateMuteButtonAppearance();
    void updateSize();
    void centreInParent();
    void addFolder();
    void closeConfirmDialog();
    void setToggle(juce::ToggleButton& toggle, ValueWrapper<bool>& setting);
    void hideDemoPackChanged(bool hide);
    int foldersTop() const noexcept { return muteButton != nullptr ? 88 : 0; }
    // The y below the folder list area, in content-panel coordinates.
    int foldersBottom() const noexcept;

    ApplicationState& appState;
    FileBrowserService& fileBrowserService;
    FolderAddHelper folderAddHelper;
    juce::TextButton addFolderButton{"Add IR Folder"};
    juce::TextButton rescanLibraryButton{"Rescan Library"};
    juce::Component pathList;
    juce::Viewport pathViewport;
    juce::OwnedArray<PathRow> pathRows;
    std::unique_ptr<ConfirmDialog> confirmDialog;
    std::unique_ptr<ConfirmDialog> retiredDialog;
    int pendingRemoveIndex = -1;
    ValueWrapper<bool> showTooltips, hideDuplicates, hideDemoPack, includePathsInSearch;
    juce::ToggleButton tooltipToggle{"Show Tooltips"};
    juce::ToggleButton hideDuplicatesToggle{"Hide Duplicate IRs"};
    juce::ToggleButton hideDemoPackToggle{"Hide Demo Pack"};
    juce::ToggleButton includePathsInSearchToggle{"Include Paths in Search"};
    std::unique_ptr<juce::TextButton> muteButton;
    juce::Value muteValue;
    std::unique_ptr<AudioSettingsSection> audioSection;
    ContentPanel contentPanel{*this};
    juce::Viewport contentViewport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsPopup)
};
