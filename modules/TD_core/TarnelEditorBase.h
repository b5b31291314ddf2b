#pragma once

#include "TD_core/DesktopLauncher.h"
#include "TD_core/SettingsManager.h"
#include "TD_core/TDAboutWindow.h"
#include "TD_core/TDBurgerDropDownMenu.h"
#include "TD_core/TDPreferencesWindow.h"
#include "TD_core/TDTabbedSettingsWindow.h"
#include "TD_core/TarnelProcessorBase.h"
#include "TD_core/TooltipLookAndFeel.h"
#include "TD_core/VellisBackgroundVeil.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <vector>

// The maker's base of a plug-in editor: the veil behind its open popups, its about window, the
// tooltip line, a listener on the processor's GUI-state tree, the limit that keeps the editor on its
// display, the centring of its popups, the periodic check that closes popups when the editor loses
// the mouse or the keyboard focus, and the links to the maker's site and the user manual. A concrete
// editor derives from it, sets its aspect ratio and overrides the hooks it needs.
class TarnelEditorBase : public juce::AudioProcessorEditor,
                         public SettingsManager::Listener,
                         public juce::AudioProcessorValueTreeState::Listener
{
public:
    // Popup flags.
    static constexpr int tabbedSettingsOpen = 2;
    static constexpr int preferencesOpen = 4;
    static constexpr int aboutOpen = 32;

    static constexpr const char* productName = "VARO Studio";
    static constexpr const char* makerSite = "https://www.tarneldigital.com";
    static constexpr const char* manualFileName = "VARO Studio - User Manual.pdf";

    // Dispatches property changes of one tree to a table of functions.
    class GuiStateListener : public juce::ValueTree::Listener
    {
    public:
        using FunctionMap = std::map<juce::Identifier, std::function<void(const juce::var&)>>;

        GuiStateListener(juce::ValueTree treeToListenTo, FunctionMap& functionsToCall);
        ~GuiStateListener() override;

        void valueTreePropertyChanged(juce::ValueTree& changedTree, const juce::Identifier& id) override;

    private:
        juce::ValueTree tree;
        FunctionMap& functions;

        JUCE_DECLARE_NON_COPYABLE(GuiStateListener)
    };

    // One display as the editor sees it: its whole area and the part free of panels and docks.
    struct DisplayArea
    {
        juce::Rectangle<int> totalArea;
        juce::Rectangle<int> userArea;
    };

    explicit TarnelEditorBase(TarnelProcessorBase& processor);
    ~TarnelEditorBase() override;

    // --- Hooks (defaults do nothing unless said otherwise) ---
    virtual float getButtonCenterY() { return 0.946f * static_cast<float>(getHeight()); }
    void parameterChanged(const juce::String& parameterID, float newValue) override;
    virtual void refreshUI() {}
    virtual void placeBurgerMenu();
    virtual void connectComponents() {}
    virtual void setLambdas() {}
    virtual void onPopupOpenOrClose(bool /*open*/) {}
    virtual void onVeilClickedExtra() {}
    virtual void addAlwaysVisibleComponents() {}
    virtual void addHiddenComponents() {}
    virtual void addAlwaysVisibleComponentsOnTop() {}
    virtual void addPopupComponents() {}
    virtual void placeComponents() {}
    virtual void placePopupComponents() {}
    virtual void getUIState() {}
    virtual void openStandaloneSettings() {}
    virtual void hideVeil();
    virtual void showBurgerDropDownMenu();
    virtual void hideBurgerDropDownMenu();
    virtual void onSettingsOpenExtra() {}
    virtual void goToProductsSite();
    virtual void setBitmapSizeAndOffset() {}
    virtual void setupTooltipColor();
    virtual void setupTooltipFontWestern();
    virtual void placeTooltipComponents();
    virtual void hideExtraPopups() {}
    // Brings the current settings contents in line with the processor; called when the processor's
    // channel counts change.
    virtual void refreshSettingsContents();

    // The drop-down menu that is shown now and the component that toggles it: a press on either
    // leaves the menu open, any other press in the process closes it.
    virtual juce::Component* getShownBurgerMenu();
    virtual bool isBurgerMenuToggle(const juce::Component*) const { return false; }
    void mouseDown(const juce::MouseEvent& event) override;

    bool keyPressed(const juce::KeyPress&) override { return false; }
    void resized() override;

    // --- Operations ---
    void setBaseLambdas();
    void setupSettingsWindowLambdas();
    void setupTooltipLambdas();

    // Ticks the rows of a settings contents from the processor: the "Audio" section and its
    // "Input mode:" row exist exactly for a stereo processor. Reports and stores nothing.
    void refreshSettingsComponent(TDSettingsComponent& contents);
    // Sizes the preferences window to its contents, centred in the editor.
    void updatePreferencesWindowBounds();
    void openPreferencesWindow();
    void openStandaloneSettingsWindow();
    // From the timer of a standalone application's editor: builds the audio device page once.
    void checkStandaloneSettingsSetup();

    // Opens the about window above the veil.
    void openAboutWindow();

    // Shows or removes the tooltip line.
    void setTooltipsShown(bool shown);

    // Caps the editor to 90 % of its display's height, keeping the aspect ratio, and narrows it to a
    // shorter host view in Ableton Live. True when it changed the size (the resize it caused has then
    // laid the editor out).
    bool limitEditorSize();

    // Centres whichever of the base's popups is open.
    void placeBasePopupComponents();

    // Opens the user manual when it is installed.
    void openManual();

    // To be called from the derived editor's timer: every fifth call closes open menus and popups
    // when the mouse has left the editor (Pro Tools), or when the keyboard focus has left the editor
    // while the mouse is outside it (every host).
    void checkFocusCallbackForPopups();

    // --- Pure rules, shared with the derived editor ---
    // The one rounding rule for the editor's height at a width; the derived editor's constrainer
    // must size through it too.
    static int editorHeightForWidth(int width, float aspectRatio) noexcept;

    // The display holding the largest part of the editor (the later one on equal parts); -1 when
    // there is none.
    static int chooseDisplay(juce::Rectangle<int> editorScreenBounds,
                             const std::vector<DisplayArea>& displays);

    // The editor width after the limits: parentHeight <= 0 when there is no parent.
    static int limitedEditorWidth(int width, int height, float ratio, bool live, int parentHeight,
                                  juce::Rectangle<int> editorScreenBounds,
                                  const std::vector<DisplayArea>& displays);

    // The width of a base popup in an editor of the given width.
    static float basePopupWidth(float editorWidth, float popupMargin, float minimumWidth,
                                float widthFraction);

    // The products-site address with its query.
    static juce::String productsSiteAddress();
    // The about window's link address with its query.
    static juce::String aboutLinkAddress();

    // Where the manual is looked for (the common application data folder by default).
    void setManualFile(const juce::File& file) { manualFile = file; }
    juce::File getManualFile() const { return manualFile; }
    static juce::File defaultManualFile();

    // The launcher the links go through (a child-process launcher by default).
    void setLauncher(DesktopLauncher& launcherToUse) { launcher = &launcherToUse; }

    int getPopupFlags() const noexcept { return popupFlags; }
    VellisBackgroundVeil& getVeil() noexcept { return veil; }
    TDAboutWindow& getAboutWindow() noexcept { return aboutWindow; }
    TDBurgerDropDownMenu& getBaseBurgerMenu() noexcept { return burgerMenu; }
    TDPreferencesWindow& getPreferencesWindow() noexcept { return preferencesWindow; }
    TDTabbedSettingsWindow& getTabbedSettingsWindow() noexcept { return tabbedSettingsWindow; }
    bool isStandalone() const noexcept { return standalone; }
    VellisCentredLabel& getTooltipLabel() noexcept { return tooltipLabel; }

protected:
    // The displays the editor may stand on.
    virtual std::vector<DisplayArea> getDisplayAreas();
    // True when the mouse lies inside the editor's area.
    virtual bool mouseLiesInsideEditor();
    // True when the editor or one of its children has the keyboard focus.
    virtual bool editorHasKeyboardFocus();
    // The audio device manager of the standalone application holding this editor, if any.
    virtual juce::AudioDeviceManager* getStandaloneDeviceManager();
    // The host's type, asked once per process.
    static bool hostIsAbletonLive();
    static bool hostIsProTools();

    void showVeilForPopup(int flag);
    void closeAllPopupsAndMenus();

    TarnelProcessorBase& processorBase;
    bool standalone = false;
    bool abletonLive = false;
    bool proTools = false;
    float aspectRatio = 0.5f;

    GuiStateListener::FunctionMap guiStateUpdateFunctions;
    std::unique_ptr<GuiStateListener> guiStateListener;

    VellisBackgroundVeil veil;
    TDBurgerDropDownMenu burgerMenu{false, false};
    TDAboutWindow aboutWindow;
    TDTabbedSettingsWindow tabbedSettingsWindow;
    TDPreferencesWindow preferencesWindow{false};
    TooltipLookAndFeel tooltipLookAndFeel;
    VellisCentredLabel tooltipLabel{"tooltip_label", {}};

    float burgerWidthFactor = 0.34336f;
    float burgerItemFactor = 1.0f;
    float burgerTopFactor = 0.05f;
    bool burgerAnchoredAtTop = false;

    bool hasKeyboardFocus = false;
    int popupFlags = 0;
    float minimumPopupWidth = 800.0f;
    float popupMargin = 0.1f;
    int focusCheckCounter = 0;

private:
    juce::File manualFile = defaultManualFile();
    // Shared by the editors, so children that outlive one editor are still collected.
    juce::SharedResourcePointer<ChildProcessLauncher> defaultLauncher;
    DesktopLauncher* launcher = &defaultLauncher.get();
    bool changingSize = false;
    bool standaloneSettingsReady = false;
    // Stands in for the standalone window's own options button, whose audio settings dialog is
    // replaced by the maker's settings window.
    std::unique_ptr<juce::TextButton> standaloneOptionsButton;
    juce::Component::SafePointer<juce::Component> hiddenStandaloneOptionsButton;

    void takeOverStandaloneOptionsButton();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TarnelEditorBase)
};
