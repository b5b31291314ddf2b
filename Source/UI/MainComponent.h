#pragma once

#include "State/ValueWrapper.h"
#include "TD_core/DesktopLauncher.h"
#include "TD_core/MessageBus.h"
#include "UI/Common/BypassVeil.h"
#include "UI/Common/ContextPopupLookAndFeel.h"
#include "UI/Common/SingleImageResampler.h"
#include "UI/Footer/Footer.h"
#include "UI/Header/Header.h"
#include "UI/Info/Info.h"
#include "UI/LibrarySection/LibrarySection.h"
#include "UI/Pentagram/PentagramHolder.h"
#include "UI/Search/Search.h"
#include "UI/SpeakerDynamics/SpeakerDynamics.h"
#include "halcyra_ui/SortingLayerManager.h"
#include "td_tooltips/LocalizationTree.h"
#include "td_tooltips/TooltipController.h"

#include <array>
#include <memory>
#include <vector>

class ApplicationState;
class PluginProcessor;
class AboutPage;
class StoreOverlay;
class SettingsPopup;
class ExportDialog;
class SetupWizard;
class IrInfoDisplay;
class ErrorDialog;
class ConfirmDialog;
class RecordingTakeFlow;

// Takes the processor's meter peaks and clip flags since the last reading (each is reset as it is
// read), as the footer shows them.
Footer::MeterData takeMeterReading(PluginProcessor& processor);

// The root view of the editor: a fixed 1260 x 828 surface that lays out every panel, stacks them in
// layers, shows popups and dialogs in a darkened overlay when flags of the runtime tree change or
// when asked, and shows the tooltip line. The processor owns it, so panels and open popups outlive
// the editor windows that show it.
//
// Popups stack in the overlay: the one shown last is in front and decides what a click on the dark
// area does; closing it returns to the one below; the overlay hides when it holds none. A popup is
// removed at once and deleted by a posted call, after the callback that closed it has returned.
class MainComponent : public juce::Component,
                      public juce::DragAndDropContainer,
                      public UI::Common::ContextMenuHost,
                      private juce::Value::Listener,
                      private TarnelDigital::Messages::MessageListener<TarnelDigital::Messages::ErrorMessage>
{
public:
    juce::Component& getContextMenuParent() override { return *this; }

    static constexpr int designWidth = 1260;
    static constexpr int designHeight = 828;

    MainComponent(ApplicationState& state, PluginProcessor& processor);
    ~MainComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    void showErrorDialog(const juce::String& title, const juce::String& message);
    void showRemoveRootConfirmation(const juce::String& folderName, std::function<void()> action);
    // Standalone only: asks for the name of a finished take (the footer calls it when a take stops).
    void showSaveRecordingDialog(const juce::File& take);
    RecordingTakeFlow* getRecordingTakeFlow() const noexcept { return recordingTakes.get(); }

    // The darkened host of popups and dialogs.
    class OverlayComponent : public juce::Component
    {
    public:
        void paint(juce::Graphics& g) override;
        void mouseUp(const juce::MouseEvent& event) override;

        // Runs the action of the popup in front.
        std::function<void()> onBackgroundClick;
    };

    // Read access for the editor window and tests.
    Header& getHeader() noexcept { return header; }
    Footer& getFooter() noexcept { return footer; }
    LibrarySection& getLibrary() noexcept { return library; }
    Search& getSearch() noexcept { return search; }
    PentagramHolder& getPentagramHolder() noexcept { return pentagramHolder; }
    Info& getInspector() noexcept { return inspector; }
    SpeakerDynamics& getSpeakerPanel() noexcept { return speakerPanel; }
    BypassVeil& getBypassVeil() noexcept { return bypassVeil; }
    OverlayComponent& getOverlay() noexcept { return overlay; }
    juce::Label& getTooltipLabel() noexcept { return tooltipLabel; }
    Halcyra::SVGComponents::StaticImageComponent* getLinkLine(int slot) const;
    // The popups the overlay holds, from the bottom to the front.
    std::vector<juce::Component*> getOverlayStack() const;
    ErrorDialog* getErrorDialog() const noexcept { return errorDialog.get(); }
    StoreOverlay* getStoreOverlay() const noexcept { return storeOverlay.get(); }
    ConfirmDialog* getConfirmDialog() const noexcept { return confirmDialog.get(); }
    ExportDialog* getExportDialog() const noexcept { return exportDialog.get(); }
    SettingsPopup* getSettingsPopup() const noexcept { return settingsPopup.get(); }
    SetupWizard* getSetupWizard() const noexcept { return setupWizard.get(); }

    void recomputeTooltipText();

private:
    struct OverlayEntry
    {
        juce::Component::SafePointer<juce::Component> popup;
        std::function<void()> onBackgroundClick;
    };

    enum class Placement
    {
        centred,
        fill,
        store
    };

    void valueChanged(juce::Value&) override;
    void handleMessage(const TarnelDigital::Messages::ErrorMessage& message) override;
    void dragOperationStarted(const juce::DragAndDropTarget::SourceDetails&) override;
    void dragOperationEnded(const juce::DragAndDropTarget::SourceDetails&) override;

    void applyLinkLineRule();
    void pushPopup(juce::Component& popup, std::function<void()> onBackgroundClick, Placement placement);
    void placePopup(juce::Component& popup, Placement placement);
    void removePopup(juce::Component* popup);
    // Shows a dialog that a popup (or the library panel) owns, centred in front of everything.
    void showDialogOfPopup(juce::Component* dialog, juce::Component::SafePointer<juce::Component>& slot);
    template <typename PopupType> void retire(std::unique_ptr<PopupType>& popup);
    void clearRetired();

    void showAboutPage(bool show);
    void showStoreOverlay(bool show);
    void showSettingsPopup(bool show);
    void showExportDialog(bool show);
    void showIrInfo(bool show);
    void showSetupWizard();
    void closeErrorDialog();
    void closeConfirmDialog();

    ApplicationState& appState;
    PluginProcessor& processor;
    juce::Image background;
    std::unique_ptr<VARO::Imaging::SingleImageResampler> backgroundResampler;

    Header header;
    Footer footer;
    LibrarySection library;
    ValueWrapper<bool> showAboutPageFlag;
    ValueWrapper<bool> showStoreOverlayFlag;
    ValueWrapper<bool> showSettingsPopupFlag;
    ValueWrapper<bool> showExportDialogFlag;
    ValueWrapper<juce::String> displayedInfo;
    Search search;
    PentagramHolder pentagramHolder;
    Info inspector;
    SpeakerDynamics speakerPanel;
    std::array<std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent>, 5> linkLines;
    ValueWrapper<int> selectedSlot;
    ValueWrapper<bool> audition;
    OverlayComponent overlay;
    BypassVeil bypassVeil;

    std::unique_ptr<AboutPage> aboutPage;
    std::unique_ptr<StoreOverlay> storeOverlay;
    // Opens the store page's links in the desktop's browser.
    juce::SharedResourcePointer<ChildProcessLauncher> storeLauncher;
    std::unique_ptr<SettingsPopup> settingsPopup;
    std::unique_ptr<ExportDialog> exportDialog;
    std::unique_ptr<SetupWizard> setupWizard;
    std::unique_ptr<IrInfoDisplay> irInfoDisplay;
    std::unique_ptr<ErrorDialog> errorDialog;
    std::unique_ptr<ConfirmDialog> confirmDialog;
    juce::Component::SafePointer<juce::Component> libraryPopup;
    juce::Component::SafePointer<juce::Component> settingsDialog;
    juce::Component::SafePointer<juce::Component> wizardDialog;
    std::vector<OverlayEntry> overlayStack;
    std::vector<std::shared_ptr<juce::Component>> retired;

    std::unique_ptr<Halcyra::SortingLayerManager> layers;
    TarnelDigital::Tooltips::LocalizationTree tooltipTable;
    std::unique_ptr<TarnelDigital::Tooltips::TooltipController> tooltipController;
    ValueWrapper<bool> tooltipSwitch;
    ValueWrapper<juce::String> tooltipFallback;
    juce::Label tooltipLabel;
    ValueWrapper<bool> dragActive;
    // Standalone only: the input-mute value (the tooltip line is empty while it is on) and the takes.
    juce::Value inputMute;
    std::unique_ptr<RecordingTakeFlow> recordingTakes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};
