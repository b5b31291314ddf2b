/*
 * Runs the parts every editor of the maker shares: popups over a veil, a drop-down menu, settings
 * pages, the tooltip line and the editor's size limit. Opening a popup sets its flag and shows the
 * veil; closing it clears the flag, and the veil goes once no flag is left. Settings changes go
 * out through functions that write to the processor, and the refresh methods carry the processor's
 * state back into the rows. Each resize first corrects the size, then lays out the derived
 * editor's components and after them the base's own. The functions have to be set before a popup
 * is opened, as the opening methods call them unchecked.
 */
#include "TD_core/TarnelEditorBase.h"

#include "TD_core/TDAudioDeviceSelector.h"

#if JucePlugin_Build_Standalone
// The standalone window's header needs the audio utilities first.
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

#include <cmath>

// The tree is held by value because JUCE attaches listeners to one ValueTree object, not to the
// data it shares with other handles; a listener added to a temporary would vanish with it. The
// table is held by reference, so it must outlive this object, and entries added later are seen as
// well.
TarnelEditorBase::GuiStateListener::GuiStateListener(juce::ValueTree treeToListenTo,
                                                     FunctionMap& functionsToCall)
    : tree(std::move(treeToListenTo))
    , functions(functionsToCall)
{
    tree.addListener(this);
}

TarnelEditorBase::GuiStateListener::~GuiStateListener()
{
    tree.removeListener(this);
}

// A ValueTree also reports changes made in its child trees, so anything but the root is dropped
// first. A property without an entry, or with an empty function, is ignored.
void TarnelEditorBase::GuiStateListener::valueTreePropertyChanged(juce::ValueTree& changedTree,
                                                                  const juce::Identifier& id)
{
    if (changedTree != tree)
        return;
    if (auto entry = functions.find(id); entry != functions.end() && entry->second)
        entry->second(tree.getProperty(id));
}

TarnelEditorBase::TarnelEditorBase(TarnelProcessorBase& processor)
    : juce::AudioProcessorEditor(processor)
    , processorBase(processor)
{
    // The channel count decides which settings rows exist, and the rows decide the height of the
    // preferences window. The contents are therefore refreshed before the popups are placed.
    guiStateUpdateFunctions[TarnelProcessorBase::numInputChannelsId] = [this](const juce::var&)
    {
        refreshSettingsContents();
        placeBasePopupComponents();
    };
    guiStateListener =
        std::make_unique<GuiStateListener>(processorBase.getGuiState(), guiStateUpdateFunctions);

    veil.rounded = false;
    veil.fixedCornerSize = false;
    veil.cornerProportion = 0.0f;
    veil.cornerSize = 1.0f;
    veil.opacity = 0.8f;
    veil.callbackOnMouseDown = [] {
    };
    // Children are added hidden, and the veil goes first so that the windows added after it lie
    // above it.
    addChildComponent(veil);

#if defined(JucePlugin_VersionString)
    const juce::String version(JucePlugin_VersionString);
#else
    const juce::String version;
#endif
    aboutWindow.versionLine.setText(TDAboutWindow::makeVersionLineForThisSystem(version),
                                    juce::dontSendNotification);
    aboutWindow.noticeLine.setText("\xc2\xa9 " + juce::String(__DATE__).getLastCharacters(4) +
                                       " Tarnel Digital",
                                   juce::dontSendNotification);
    aboutWindow.link.displayedText = "tarneldigital.com";
    // The link may be clicked while the editor is being torn down, so the function holds a
    // SafePointer, which turns null when the editor is deleted.
    aboutWindow.link.onClick = [safeThis = juce::Component::SafePointer<TarnelEditorBase>(this)]
    {
        if (safeThis != nullptr)
            safeThis->launcher->openWebAddress(aboutLinkAddress());
    };
    addChildComponent(aboutWindow);
    addChildComponent(burgerMenu);
    addChildComponent(tabbedSettingsWindow);
    addChildComponent(preferencesWindow);

    tooltipLookAndFeel.font = tooltipLookAndFeel.tdFonts->lightFont;
    tooltipLookAndFeel.textHeight = 12.0f;
    // The label keeps only a pointer to this look-and-feel, which is why the destructor resets it.
    tooltipLabel.setLookAndFeel(&tooltipLookAndFeel);
    tooltipLabel.setJustificationType(juce::Justification::centred);

    abletonLive = hostIsAbletonLive();
    proTools = hostIsProTools();

    // Reading the maker's settings never writes them.
    if (auto* settings = SettingsManager::getInstance())
        setTooltipsShown(!settings->getBool(TOOLTIPS_OFF, false));

    // A global listener hears presses on components outside the editor too, which mouseDown needs
    // to close the menu. The Desktop keeps the raw pointer, so the destructor has to take it out
    // again.
    juce::Desktop::getInstance().addGlobalMouseListener(this);
    juce::Logger::writeToLog("TarnelEditorBase::TarnelEditorBase");
}

TarnelEditorBase::~TarnelEditorBase()
{
    // The replacement button is a child of the standalone window, not of this editor, so it has to
    // be detached here and the window's own button shown again. If the window has already gone,
    // the parent and the SafePointer are null and both steps are skipped.
    if (standaloneOptionsButton != nullptr)
    {
        if (auto* parent = standaloneOptionsButton->getParentComponent())
            parent->removeChildComponent(standaloneOptionsButton.get());
        if (hiddenStandaloneOptionsButton != nullptr)
            hiddenStandaloneOptionsButton->setVisible(true);
    }
    juce::Desktop::getInstance().removeGlobalMouseListener(this);
    // Asks for the settings without creating them, so that closing an editor late in shutdown does
    // not bring the singleton back to life.
    if (auto* settings = SettingsManager::getInstanceWithoutCreating())
        settings->removeCallbacks(this);
    tooltipLabel.setLookAndFeel(nullptr);
    juce::Logger::writeToLog("TarnelEditorBase::~TarnelEditorBase");
}

bool TarnelEditorBase::hostIsAbletonLive()
{
    static const bool live = juce::PluginHostType().isAbletonLive();
    return live;
}

bool TarnelEditorBase::hostIsProTools()
{
    static const bool proToolsHost = juce::PluginHostType().isProTools();
    return proToolsHost;
}

// Call this before any popup can open and before setupSettingsWindowLambdas, which copies two of
// the functions set here.
void TarnelEditorBase::setBaseLambdas()
{
    aboutWindow.onWindowOpen = [this]
    {
        showVeilForPopup(aboutOpen);
    };
    aboutWindow.onWindowClose = [this]
    {
        // The flag has to be cleared before hideVeil, which does nothing while a flag is set. With
        // the about window (32) and the preferences (4) both open the flags are 36; closing the
        // about window leaves 4, so the veil stays.
        popupFlags &= ~aboutOpen;
        hideVeil();
    };
    preferencesWindow.onWindowOpen = [this]
    {
        showVeilForPopup(preferencesOpen);
    };
    preferencesWindow.onWindowClose = [this]
    {
        popupFlags &= ~preferencesOpen;
        hideVeil();
    };

    burgerMenu.settingsButton.onClick = [this]
    {
        hideBurgerDropDownMenu();
        if (standalone)
            openStandaloneSettingsWindow();
        else
            openPreferencesWindow();
    };
    burgerMenu.seeProductsButton.onClick = [this]
    {
        hideBurgerDropDownMenu();
        goToProductsSite();
    };
    burgerMenu.userManualButton.onClick = [this]
    {
        hideBurgerDropDownMenu();
        openManual();
    };
    burgerMenu.aboutButton.onClick = [this]
    {
        hideBurgerDropDownMenu();
        openAboutWindow();
    };

    auto& preferences = preferencesWindow.getPreferences().settings;
    preferences.setMonoStatus = [this](bool mono)
    {
        auto guiState = processorBase.getGuiState();
        if (guiState.isValid())
            guiState.setProperty(TarnelProcessorBase::monoInputModeId, mono, nullptr);
        processorBase.refreshChannelConfig();
    };
    // The value sent to the host is normalised, so 1.0 selects the last choice.
    // refreshSettingsComponent reads index 1 as high, which agrees with this as long as the
    // parameter has exactly two choices.
    preferences.setUltraQualityStatus = [this](bool high)
    {
        if (auto* quality = processorBase.getDspQualityParameter())
            quality->setValueNotifyingHost(high ? 1.0f : 0.0f);
        else
            juce::Logger::writeToLog("Warning: dspQualityParam is nullptr");
    };
}

// The standalone page reuses the preferences page's functions by copying them as they are now. A
// function set on the preferences page after this call does not reach the standalone page by
// itself; setupTooltipLambdas therefore writes to both.
void TarnelEditorBase::setupSettingsWindowLambdas()
{
    tabbedSettingsWindow.onWindowOpen = [this]
    {
        showVeilForPopup(tabbedSettingsOpen);
    };
    tabbedSettingsWindow.onWindowClose = [this]
    {
        popupFlags &= ~tabbedSettingsOpen;
        hideVeil();
    };
    auto& preferences = preferencesWindow.getPreferences().settings;
    auto& tabbed = tabbedSettingsWindow.settings;
    tabbed.setMonoStatus = preferences.setMonoStatus;
    tabbed.setUltraQualityStatus = preferences.setUltraQualityStatus;
    tabbed.setTooltipsStatus = preferences.setTooltipsStatus;
}

void TarnelEditorBase::refreshSettingsContents()
{
    refreshSettingsComponent(standalone ? tabbedSettingsWindow.settings
                                        : preferencesWindow.getPreferences().settings);
}

// The section is updated before the stereo row is added, and the rows are ticked only after the
// layout is up to date. Mono counts as chosen when the state tree is invalid or lacks the
// property. Each row is looked up by its label text, so renaming a label without changing it here
// leaves that row unticked, with no error.
void TarnelEditorBase::refreshSettingsComponent(TDSettingsComponent& contents)
{
    contents.stereo = processorBase.getTotalNumInputChannels() > 1;
    contents.updateSection("Audio", contents.dspQuality || contents.stereo);
    if (contents.stereo)
        contents.addStereoOption();
    else
        contents.removeStereoOption();
    contents.resized();

    const auto guiState = processorBase.getGuiState();
    const bool mono =
        guiState.isValid()
            ? static_cast<bool>(guiState.getProperty(TarnelProcessorBase::monoInputModeId, true))
            : true;
    if (auto* audio = contents.getAudioSection())
    {
        if (auto* row = dynamic_cast<TDToggleSettingComponent*>(audio->findItem("Input mode:")))
            row->setChoice(mono);
        bool high = false;
        if (auto* quality = processorBase.getDspQualityParameter())
            high = quality->getIndex() == 1;
        else
            juce::Logger::writeToLog("Warning: dspQualityParam is nullptr");
        if (contents.dspQuality)
            if (auto* row = dynamic_cast<TDToggleSettingComponent*>(audio->findItem("DSP quality:")))
                row->setChoice(high);
    }
}

// The window is made visible before it is placed, since placeBasePopupComponents skips hidden
// windows. Setting the same veil flag twice, here and through onWindowOpen, has no further effect.
// The last call sizes the window in a standalone application too, where placeBasePopupComponents
// returns before it reaches the preferences.
void TarnelEditorBase::openPreferencesWindow()
{
    showVeilForPopup(preferencesOpen);
    refreshSettingsComponent(preferencesWindow.getPreferences().settings);
    onSettingsOpenExtra();
    preferencesWindow.setVisible(true);
    preferencesWindow.toFront(false);
    preferencesWindow.onWindowOpen();
    placeBasePopupComponents();
    updatePreferencesWindowBounds();
}

void TarnelEditorBase::openStandaloneSettingsWindow()
{
    showVeilForPopup(tabbedSettingsOpen);
    refreshSettingsComponent(tabbedSettingsWindow.settings);
    tabbedSettingsWindow.setVisible(true);
    tabbedSettingsWindow.onWindowOpen();
    tabbedSettingsWindow.toFront(false);
    placeBasePopupComponents();
}

// The height follows from the rows. In an editor 1000 wide with the default limits, w is 800 and
// the padding p is 20; one section with two items gives 40 + 2 * 41 + 70.4 = 192.4, and the left
// edge lands at 100. The height is not capped to the editor's, so many rows can reach beyond it.
void TarnelEditorBase::updatePreferencesWindowBounds()
{
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    const auto w = basePopupWidth(W, popupMargin, minimumPopupWidth, 0.6f);
    const float p = 0.025f * w;
    auto& contents = preferencesWindow.getPreferences().settings;
    float height = 2.0f * p;
    for (auto* section : contents.getSections())
        height += static_cast<float>(section->items.size()) * (0.045f * w + 5.0f) + 0.088f * w;
    preferencesWindow.contentHeightRatio = w > 0.0f ? height / w : 0.0f;
    preferencesWindow.setBoundsFloat(W / 2.0f - w / 2.0f, H / 2.0f - height / 2.0f, w, height);
}

juce::AudioDeviceManager* TarnelEditorBase::getStandaloneDeviceManager()
{
#if JucePlugin_Build_Standalone
    if (auto* holder = juce::StandalonePluginHolder::getInstance())
        return &holder->deviceManager;
#endif
    return nullptr;
}

// Meant to be called repeatedly: the editor may not be inside its window yet, and the device
// manager may not exist yet. Each part is tried again on the next call until it succeeds, and is
// then left alone.
void TarnelEditorBase::checkStandaloneSettingsSetup()
{
    if (!standalone)
        return;
    if (standaloneOptionsButton == nullptr)
        takeOverStandaloneOptionsButton();
    if (standaloneSettingsReady)
        return;
    auto* manager = getStandaloneDeviceManager();
    if (manager == nullptr)
        return;
    standaloneSettingsReady = true;

    auto* bus = processorBase.getBus(true, 0);
    auto* outputBus = processorBase.getBus(false, 0);
    // The bus channel counts are read once, when the panel is built; a missing bus counts as 0
    // channels.
    auto selector = std::make_unique<TDAudioDeviceSelectorComponent>(
        *manager, 0, bus != nullptr ? bus->getNumberOfChannels() : 0, 0,
        outputBus != nullptr ? outputBus->getNumberOfChannels() : 0, false, false, false, false);
    tabbedSettingsWindow.tabbed.inOut.setDeviceSelector(std::move(selector));
#if JucePlugin_Build_Standalone
    // referTo makes the toggle share the holder's value, so a change on either side shows on the
    // other without a callback.
    if (auto* holder = juce::StandalonePluginHolder::getInstance())
        tabbedSettingsWindow.tabbed.inOut.getMuteToggle().getToggleStateValue().referTo(
            holder->getMuteInputValue());
#endif
}

// The window offers no access to its button, so it is found by its type and its text. If none
// matches, nothing changes and the next check searches again.
void TarnelEditorBase::takeOverStandaloneOptionsButton()
{
#if JucePlugin_Build_Standalone
    auto* window = dynamic_cast<juce::StandaloneFilterWindow*>(getTopLevelComponent());
    if (window == nullptr)
        return;
    for (auto* child : window->getChildren())
    {
        auto* original = dynamic_cast<juce::TextButton*>(child);
        if (original == nullptr || original->getButtonText() != "Options")
            continue;

        standaloneOptionsButton = std::make_unique<juce::TextButton>("Options");
        standaloneOptionsButton->setTriggeredOnMouseDown(true);
        standaloneOptionsButton->setBounds(original->getBounds());
        standaloneOptionsButton->onClick = [safeThis = juce::Component::SafePointer<TarnelEditorBase>(this)]
        {
            if (safeThis == nullptr)
                return;
            juce::PopupMenu menu;
            menu.addItem("Audio Settings...",
                         [safeThis]
                         {
                             // The menu is asynchronous and can outlive the editor, hence the
                             // second check when an item is chosen.
                             if (safeThis != nullptr)
                                 safeThis->openStandaloneSettingsWindow();
                         });
            menu.addSeparator();
            menu.addItem("Save current state...",
                         []
                         {
                             if (auto* holder = juce::StandalonePluginHolder::getInstance())
                                 holder->askUserToSaveState();
                         });
            menu.addItem("Load a saved state...",
                         []
                         {
                             if (auto* holder = juce::StandalonePluginHolder::getInstance())
                                 holder->askUserToLoadState();
                         });
            menu.addSeparator();
            menu.addItem("Reset to default state",
                         [safeThis]
                         {
                             if (safeThis == nullptr)
                                 return;
                             // Resetting deletes the plug-in together with this editor, so nothing
                             // may touch the editor after this call.
                             if (auto* filterWindow = dynamic_cast<juce::StandaloneFilterWindow*>(
                                     safeThis->getTopLevelComponent()))
                                 filterWindow->resetToDefaultState();
                         });
            menu.showMenuAsync(
                juce::PopupMenu::Options().withTargetComponent(safeThis->standaloneOptionsButton.get()));
        };
        original->setVisible(false);
        hiddenStandaloneOptionsButton = original;
        // The qualified call goes past ResizableWindow's own version, which exists in debug builds
        // to catch children added beside the content component. The loop has to end right after
        // it, because the child list it walks has just changed.
        window->Component::addAndMakeVisible(*standaloneOptionsButton);
        return;
    }
#endif
}

juce::Component* TarnelEditorBase::getShownBurgerMenu()
{
    return burgerMenu.isVisible() ? &burgerMenu : nullptr;
}

void TarnelEditorBase::showBurgerDropDownMenu()
{
    if (burgerMenu.isVisible())
        return;
    burgerMenu.setVisible(true);
    burgerMenu.toFront(false);
    placeBurgerMenu();
}

void TarnelEditorBase::hideBurgerDropDownMenu()
{
    if (burgerMenu.isVisible())
        burgerMenu.setVisible(false);
}

// The width follows the editor's height but stays at 180 or more, unless 90 % of the editor is
// narrower. Without top anchoring, y is shifted so that the bottom edge stays where the unclamped
// menu would end. At 1000 x 500 with four buttons, w is 180 instead of 171.68 and h is 153, so y
// moves from 25 to about 17.9 and the bottom stays at about 170.9.
void TarnelEditorBase::placeBurgerMenu()
{
    if (!burgerMenu.isVisible())
        return;
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    const auto n = static_cast<float>(burgerMenu.getButtons().size());
    const float w = 0.9f * W < 180.0f ? 0.9f * W : juce::jmax(burgerWidthFactor * H, 180.0f);
    const float h = (n + 1.0f) * 0.17f * w * burgerItemFactor;
    float y = burgerTopFactor * H;
    if (!burgerAnchoredAtTop)
        y += (n + 1.0f) * 0.17f * burgerItemFactor * burgerWidthFactor * H - h;
    burgerMenu.setBoundsFloat(W - 0.01f * H - w, y, w, h);
}

void TarnelEditorBase::mouseDown(const juce::MouseEvent& event)
{
    auto* menu = getShownBurgerMenu();
    if (menu == nullptr)
        return;
    auto* pressed = event.originalComponent;
    // A press on the toggle is left to the toggle itself: closing the menu here would let its
    // click open the menu again.
    if (pressed != nullptr && (pressed == menu || menu->isParentOf(pressed) || isBurgerMenuToggle(pressed)))
        return;
    hideBurgerDropDownMenu();
}

void TarnelEditorBase::setupTooltipLambdas()
{
    const auto show = [this](bool shown)
    {
        setTooltipsShown(shown);
    };
    preferencesWindow.getPreferences().settings.setTooltipsStatus = show;
    tabbedSettingsWindow.settings.setTooltipsStatus = show;
}

// The label is taken out of the editor rather than hidden. Adding it again puts it in front of the
// other children, and repeating either call is harmless.
void TarnelEditorBase::setTooltipsShown(bool shown)
{
    if (shown)
        addAndMakeVisible(tooltipLabel);
    else
        removeChildComponent(&tooltipLabel);
}

// onPopupOpenOrClose runs only when the veil really appears, so a second popup does not report an
// opening again. The bounds are set here because resized only follows a veil that is visible.
void TarnelEditorBase::showVeilForPopup(int flag)
{
    popupFlags |= flag;
    if (!veil.isVisible())
    {
        veil.setBoundsFloat(0.0f, 0.0f, static_cast<float>(getWidth()), static_cast<float>(getHeight()));
        veil.setVisible(true);
        onPopupOpenOrClose(true);
    }
}

void TarnelEditorBase::hideVeil()
{
    if (popupFlags != 0 || !veil.isVisible())
        return;
    veil.setVisible(false);
    onPopupOpenOrClose(false);
}

void TarnelEditorBase::openAboutWindow()
{
    hideBurgerDropDownMenu();
    aboutWindow.setVisible(true);
    aboutWindow.toFront(false);
    aboutWindow.onWindowOpen();
    placeBasePopupComponents();
}

void TarnelEditorBase::setupTooltipColor()
{
    tooltipLabel.setColour(juce::Label::textColourId, juce::Colours::black);
}

void TarnelEditorBase::setupTooltipFontWestern()
{
    tooltipLookAndFeel.font = tooltipLookAndFeel.tdFonts->lightFont;
}

// All sizes follow u, a fiftieth of the height. At 1000 x 500, u is 10: the label is 700 wide and
// 60 high, starts at y 436 and leaves 4 pixels below it.
void TarnelEditorBase::placeTooltipComponents()
{
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    const auto u = 0.02f * H;
    tooltipLookAndFeel.textHeight = u;
    tooltipLabel.setBoundsFloat(0.15f * W, H - 6.4f * u, 0.7f * W, 6.0f * u);
}

void TarnelEditorBase::resized()
{
    // changingSize is set while limitEditorSize moves the editor; the nested call returns here,
    // and limitEditorSize runs the layout itself afterwards.
    if (getWidth() <= 0 || changingSize)
        return;
    // A size correction resizes the editor, and that resize lays it out at the corrected size.
    if (limitEditorSize())
        return;

    placeComponents();
    placePopupComponents();
    placeTooltipComponents();
    placeBasePopupComponents();
    placeBurgerMenu();
    if (veil.isVisible())
        veil.setBoundsFloat(0.0f, 0.0f, static_cast<float>(getWidth()), static_cast<float>(getHeight()));
}

int TarnelEditorBase::editorHeightForWidth(int width, float ratio) noexcept
{
    return juce::roundToInt(static_cast<double>(width) * static_cast<double>(ratio));
}

// The search starts from -1 and accepts equal areas, so an editor that touches no display still
// gets the last one; -1 comes back only for an empty list. Overlaps of 0, 300 and 300 choose index
// 2. The areas are multiplied in 64 bits so that large ones cannot overflow.
int TarnelEditorBase::chooseDisplay(juce::Rectangle<int> editorScreenBounds,
                                    const std::vector<DisplayArea>& displays)
{
    int chosen = -1;
    juce::int64 bestArea = -1;
    for (size_t i = 0; i < displays.size(); ++i)
    {
        const auto overlap = displays[i].totalArea.getIntersection(editorScreenBounds);
        const auto area = static_cast<juce::int64>(overlap.getWidth()) * overlap.getHeight();
        if (area >= bestArea)
        {
            bestArea = area;
            chosen = static_cast<int>(i);
        }
    }
    return chosen;
}

// A ratio that is zero, negative or NaN leaves the width alone. For width 1200, ratio 0.5 and a
// user area 600 high, the cap is 540, so the width becomes 1080. In Live with a parent 400 high,
// the width first drops to 800, which already fits. The small term added before rounding down
// keeps a quotient that falls just short of a whole number from losing a pixel.
int TarnelEditorBase::limitedEditorWidth(int width, int height, float ratio, bool live, int parentHeight,
                                         juce::Rectangle<int> editorScreenBounds,
                                         const std::vector<DisplayArea>& displays)
{
    if (!(ratio > 0.0f))
        return width;
    auto w = static_cast<double>(width);
    if (live && parentHeight > 0 && parentHeight < height)
        w = parentHeight / static_cast<double>(ratio);

    if (const auto index = chooseDisplay(editorScreenBounds, displays); index >= 0)
    {
        const auto cap = 0.9 * displays[static_cast<size_t>(index)].userArea.getHeight();
        if (cap > 0.0 && w * ratio > cap)
            w = cap / ratio;
    }
    // Whole pixels, never above the limits.
    return static_cast<int>(std::floor(w + 1.0e-6));
}

std::vector<TarnelEditorBase::DisplayArea> TarnelEditorBase::getDisplayAreas()
{
    std::vector<DisplayArea> displays;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        displays.push_back({display.totalArea, display.userArea});
    return displays;
}

bool TarnelEditorBase::limitEditorSize()
{
    const auto displays = getDisplayAreas();

    const auto* parent = getParentComponent();
    const auto width =
        limitedEditorWidth(getWidth(), getHeight(), aspectRatio, abletonLive,
                           parent != nullptr ? parent->getHeight() : 0, getScreenBounds(), displays);
    // The height comes from the same rounding rule the constrainer uses. Two differing rules could
    // disagree by a pixel and make each resize correct the other.
    const auto height = editorHeightForWidth(width, aspectRatio);
    if (width == getWidth() && height == getHeight())
        return false;

    {
        const juce::ScopedValueSetter<bool> guard(changingSize, true);
        setBounds(getX(), getY(), width, height);
    }
    // The guard has ended by now, so this call checks the corrected size once more and, when it
    // fits, does the layout.
    resized();
    return true;
}

// With a margin of 0.1, a minimum of 800 and a fraction of 0.6, an editor 800 wide gives 720 (the
// minimum does not fit), 1000 gives 800 and 2000 gives 1200. A negative margin counts as none, and
// one above 1 leaves no width.
float TarnelEditorBase::basePopupWidth(float editorWidth, float margin, float minimumWidth, float fraction)
{
    const auto available = margin < 0.0f ? editorWidth : editorWidth * (1.0f - juce::jmin(1.0f, margin));
    if (available < minimumWidth)
        return available;
    return juce::jmax(fraction * editorWidth, minimumWidth);
}

void TarnelEditorBase::placeBasePopupComponents()
{
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    if (aboutWindow.isVisible())
    {
        const auto w = basePopupWidth(W, popupMargin, minimumPopupWidth, 0.69f);
        const auto h = 0.67f * H;
        aboutWindow.setBoundsFloat(W / 2.0f - w / 2.0f, H / 2.0f - h / 2.0f, w, h);
    }
    if (standalone)
    {
        if (tabbedSettingsWindow.isVisible())
        {
            const auto w = basePopupWidth(W, popupMargin, minimumPopupWidth, 0.75f);
            const auto h = 0.72f * w;
            tabbedSettingsWindow.setBoundsFloat(W / 2.0f - w / 2.0f, H / 2.0f - h / 2.0f, w, h);
        }
        return;
    }
    if (preferencesWindow.isVisible())
        updatePreferencesWindowBounds();
}

void TarnelEditorBase::parameterChanged(const juce::String& parameterID, float)
{
    if (parameterID != TarnelProcessorBase::DspQualityParamId.getParamID())
        return;
    // May run on any thread: only post, and check the editor still exists when the call runs.
    juce::MessageManager::callAsync(
        [safeThis = juce::Component::SafePointer<TarnelEditorBase>(this)]
        {
            if (safeThis != nullptr)
                safeThis->refreshSettingsContents();
        });
}

juce::String TarnelEditorBase::productsSiteAddress()
{
    // The product name contains a space, which has to be escaped to be valid in a query.
    return juce::String(makerSite) + "?utm_source=App&utm_medium=menu&utm_campaign=seeOurProducts&utm_id=" +
           juce::URL::addEscapeChars(productName, true);
}

juce::String TarnelEditorBase::aboutLinkAddress()
{
    return juce::String(makerSite) + "?utm_source=App&utm_medium=app&utm_campaign=about&utm_id=" +
           juce::URL::addEscapeChars(productName, true);
}

void TarnelEditorBase::goToProductsSite()
{
    if (const auto address = productsSiteAddress(); address.isNotEmpty())
        launcher->openWebAddress(address);
}

juce::File TarnelEditorBase::defaultManualFile()
{
    return juce::File::getSpecialLocation(juce::File::commonApplicationDataDirectory)
        .getChildFile("Tarnel Digital")
        .getChildFile("VARO Studio")
        .getChildFile(manualFileName);
}

void TarnelEditorBase::openManual()
{
    if (manualFile.existsAsFile())
        launcher->openFile(manualFile);
}

bool TarnelEditorBase::mouseLiesInsideEditor()
{
    const auto position = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    return getScreenBounds().toFloat().contains(position);
}

bool TarnelEditorBase::editorHasKeyboardFocus()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && (focused == this || isParentOf(focused));
}

// Dismisses the JUCE popup menus of the whole process, not just this editor's. The about and
// settings windows stay open; a derived editor closes its own popups in hideExtraPopups.
void TarnelEditorBase::closeAllPopupsAndMenus()
{
    juce::PopupMenu::dismissAllActiveMenus();
    hideBurgerDropDownMenu();
    hideExtraPopups();
}

void TarnelEditorBase::checkFocusCallbackForPopups()
{
    if (++focusCheckCounter < 5)
        return;
    focusCheckCounter = 0;

    // In Pro Tools the mouse position alone decides, at every fifth call, whatever the focus does.
    if (proTools && !mouseLiesInsideEditor())
        closeAllPopupsAndMenus();

    const auto focusNow = editorHasKeyboardFocus();
    // Elsewhere only a change of focus counts. If the focus leaves while the mouse is still
    // inside, nothing closes, and moving the mouse out later does not close anything either until
    // the focus changes again.
    if (focusNow != hasKeyboardFocus)
    {
        hasKeyboardFocus = focusNow;
        if (!focusNow && !mouseLiesInsideEditor())
            closeAllPopupsAndMenus();
    }
}
