#include "TD_core/TarnelEditorBase.h"

#include <cmath>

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
    aboutWindow.link.onClick = [safeThis = juce::Component::SafePointer<TarnelEditorBase>(this)]
    {
        if (safeThis != nullptr)
            safeThis->launcher->openWebAddress(aboutLinkAddress());
    };
    addChildComponent(aboutWindow);

    tooltipLookAndFeel.font = tooltipLookAndFeel.tdFonts->lightFont;
    tooltipLookAndFeel.textHeight = 12.0f;
    tooltipLabel.setLookAndFeel(&tooltipLookAndFeel);
    tooltipLabel.setJustificationType(juce::Justification::centred);

    abletonLive = hostIsAbletonLive();
    proTools = hostIsProTools();

    // Reading the maker's settings never writes them.
    if (auto* settings = SettingsManager::getInstance())
        setTooltipsShown(!settings->getBool(TOOLTIPS_OFF, false));

    juce::Desktop::getInstance().addGlobalMouseListener(this);
    juce::Logger::writeToLog("TarnelEditorBase::TarnelEditorBase");
}

TarnelEditorBase::~TarnelEditorBase()
{
    juce::Desktop::getInstance().removeGlobalMouseListener(this);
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

void TarnelEditorBase::setBaseLambdas()
{
    aboutWindow.onWindowOpen = [this]
    {
        showVeilForPopup(aboutOpen);
    };
    aboutWindow.onWindowClose = [this]
    {
        popupFlags &= ~aboutOpen;
        hideVeil();
    };
}

void TarnelEditorBase::setupTooltipLambdas() {}

void TarnelEditorBase::setTooltipsShown(bool shown)
{
    if (shown)
        addAndMakeVisible(tooltipLabel);
    else
        removeChildComponent(&tooltipLabel);
}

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
    const auto height = editorHeightForWidth(width, aspectRatio);
    if (width == getWidth() && height == getHeight())
        return false;

    {
        const juce::ScopedValueSetter<bool> guard(changingSize, true);
        setBounds(getX(), getY(), width, height);
    }
    resized();
    return true;
}

float TarnelEditorBase::basePopupWidth(float editorWidth, float margin, float minimumWidth, float fraction)
{
    const auto available = margin < 0.0f ? editorWidth : editorWidth * (1.0f - juce::jmin(1.0f, margin));
    if (available < minimumWidth)
        return available;
    return juce::jmax(fraction * editorWidth, minimumWidth);
}

void TarnelEditorBase::placeBasePopupComponents()
{
    if (!aboutWindow.isVisible())
        return;
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    const auto w = basePopupWidth(W, popupMargin, minimumPopupWidth, 0.69f);
    const auto h = 0.67f * H;
    aboutWindow.setBoundsFloat(W / 2.0f - w / 2.0f, H / 2.0f - h / 2.0f, w, h);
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

    if (proTools && !mouseLiesInsideEditor())
        closeAllPopupsAndMenus();

    const auto focusNow = editorHasKeyboardFocus();
    if (focusNow != hasKeyboardFocus)
    {
        hasKeyboardFocus = focusNow;
        if (!focusNow && !mouseLiesInsideEditor())
            closeAllPopupsAndMenus();
    }
}
