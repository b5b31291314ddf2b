/*
 * Wraps the processor's long-lived main view in a resizable window and scales it with a transform.
 * The constructor wires callbacks into the view's header, picks the opening size and starts a
 * timer that polls two checks of the base class. From then on resized() is the centre: it derives
 * the scale from the width, places the popups and stores the size from which initialScale() later
 * opens a window. The destructor has to undo the wiring, because view and look-and-feel belong to
 * the processor and outlive the editor.
 */
#include "UI/PluginEditor.h"

#include "Common/E2E.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "UI/Common/DefaultLookAndFeel.h"
#include "UI/Header/EmptyAllAndReset.h"
#include "UI/MainComponent.h"
#include "td_presets/PresetFiles.h"

PluginEditor::PluginEditor(PluginProcessor& p)
    : TarnelEditorBase(p)
    , processor(p)
    , lookAndFeel(&p.getLookAndFeel())
    , mainView(&p.getMainComponent())
{
    setLookAndFeel(lookAndFeel);
    addAndMakeVisible(*mainView);
    // Behind the base's veil and windows.
    mainView->toBack();
    VARO::E2E::setTestId(*this, "editor");
    setOpaque(true);

    // The maker's frame: its windows are built and wired, never shown by this product.
    standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    preferencesWindow.getPreferences().settings.addShowTooltipSettingsOption();
    if (standalone)
        tabbedSettingsWindow.settings.addShowTooltipSettingsOption();
    setupTooltipColor();
    setupTooltipFontWestern();
    veil.callbackOnMouseDown = [this]
    {
        onVeilClickedExtra();
        // The visibility test keeps onWindowClose from running for windows that were not open.
        for (auto* window :
             std::initializer_list<TDPopupWindow*>{&aboutWindow, &tabbedSettingsWindow, &preferencesWindow})
            if (window->isVisible())
            {
                window->setVisible(false);
                window->onWindowClose();
            }
    };
    setBaseLambdas();
    setupTooltipLambdas();
    if (standalone)
        setupSettingsWindowLambdas();
    // The product shows its tooltips on its own line.
    setTooltipsShown(false);

    auto& state = processor.getApplicationState();
    burgerMenu.connect(state, *this);
    mainView->getHeader().openMenuCallback = [this]
    {
        if (burgerMenu.isVisible())
            hideBurgerDropDownMenu();
        else
            showBurgerDropDownMenu();
    };
    addChildComponent(burgerMenu);
    connectPresetMenu();

    setResizable(true, true);

    // Sizing.
    initialised = true;
    // Height over width, about 0.657; the constrainer below takes the inverse, about 1.522. Its
    // size limits come to 630 x 414 and 2520 x 1656.
    aspectRatio = static_cast<float>(designHeight) / static_cast<float>(designWidth);
    if (auto* constrainer = getConstrainer())
    {
        if (!standalone)
            constrainer->setFixedAspectRatio(static_cast<double>(designWidth) / designHeight);
        constrainer->setSizeLimits(designWidth / 2, designHeight / 2, designWidth * 2, designHeight * 2);
    }
    juce::Rectangle<int> userArea;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = display->userArea;
    // The saved size must be read before setBounds, since resized() overwrites it in the state.
    // With no primary display userArea stays empty and initialScale skips the fitting.
    scale = initialScale(state.getWindowSize(), userArea);
    const auto size = sizeForScale(scale);
    setBounds(getX(), getY(), size.x, size.y);

    startTimer(33);
}

PluginEditor::~PluginEditor()
{
    stopTimer();
    if (mainView != nullptr)
    {
        // These callbacks capture this editor, but the header lives on with the main view, so they
        // must not stay set.
        mainView->getHeader().openMenuCallback = nullptr;
        mainView->getHeader().getPresetMenu().onSaveAs = nullptr;
        mainView->getHeader().getPresetMenu().onEmptyAllAndReset = nullptr;
    }
    fileChooser.reset();
    // Only detached, not deleted: the processor hands the same view and look to the next editor.
    removeChildComponent(mainView);
    setLookAndFeel(nullptr);
}

juce::Point<int> PluginEditor::sizeForScale(double scaleToUse)
{
    // Scale 0.625 gives 787.5 x 517.5, which becomes 788 x 518.
    const auto round = [](double value)
    {
        return static_cast<int>(std::floor(value + 0.5));
    };
    return {round(scaleToUse * designWidth), round(scaleToUse * designHeight)};
}

double PluginEditor::initialScale(std::pair<int, int> savedSize, juce::Rectangle<int> userArea)
{
    double result = 1.0;
    // Only the saved width sets the scale; the height just has to be positive. With nothing saved
    // and a user area 1040 high, 828 exceeds 780, so the scale becomes 780 / 828, about 0.942.
    if (savedSize.first > 0 && savedSize.second > 0)
        result = static_cast<double>(savedSize.first) / designWidth;
    else if (userArea.getHeight() > 0 && designHeight * result > 0.75 * userArea.getHeight())
        result = 0.75 * userArea.getHeight() / designHeight;

    if (userArea.getWidth() > 0 && userArea.getHeight() > 0)
    {
        // Width is fitted first and the size recomputed, so the height test sees the reduced
        // window. A saved width of 2520 on a 1920 x 1040 area goes from scale 2 to about 1.524
        // (1920 x 1262), then to about 1.256 (1582 x 1040). The final clamp wins over the fit, so
        // a very small display still gets 0.5.
        auto size = sizeForScale(result);
        if (userArea.getWidth() < size.x)
        {
            result *= static_cast<double>(userArea.getWidth()) / size.x;
            size = sizeForScale(result);
        }
        if (userArea.getHeight() < size.y)
            result *= static_cast<double>(userArea.getHeight()) / size.y;
    }
    // Within the window's limits.
    return juce::jlimit(0.5, 2.0, result);
}

void PluginEditor::resized()
{
    // Layout waits until the constructor has set initialised, just before it chooses the size.
    if (!initialised)
        return;
    if (limitEditorSize())
        return;
    placeBasePopupComponents();
    placeBurgerMenu();
    if (getWidth() > 0)
    {
        // Width alone decides: 1890 pixels give 1.5. The main view is scaled by its transform, and
        // its own bounds are not touched here.
        scale = static_cast<double>(getWidth()) / designWidth;
        mainView->setTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
        processor.getApplicationState().setWindowSize(getWidth(), getHeight());
    }
    if (veil.isVisible())
        veil.setBoundsFloat(0.0f, 0.0f, static_cast<float>(getWidth()), static_cast<float>(getHeight()));
}

void PluginEditor::placeBurgerMenu()
{
    if (!burgerMenu.isVisible())
        return;
    // All measures follow the window height, with one row's height added to those of the items. At
    // 1260 x 828 with five items the panel is about 284 x 214, its left edge near 972 and its top
    // near 50.
    const auto W = static_cast<float>(getWidth()), H = static_cast<float>(getHeight());
    const auto n = static_cast<float>(burgerMenu.items.size());
    const float w = 0.34336f * H;
    const float h = (n + 1.0f) * 0.043f * H;
    burgerMenu.setBoundsFloat(W - 0.005f * H - w, 0.06f * H, w, h);
}

void PluginEditor::showBurgerDropDownMenu()
{
    if (burgerMenu.isVisible())
        return;
    // Must come before placeBurgerMenu(), which returns at once while the menu is hidden.
    burgerMenu.setVisible(true);
    burgerMenu.toFront(false);
    placeBurgerMenu();
}

void PluginEditor::hideBurgerDropDownMenu()
{
    if (burgerMenu.isVisible())
        burgerMenu.setVisible(false);
}

juce::Component* PluginEditor::getShownBurgerMenu()
{
    return burgerMenu.isVisible() ? &burgerMenu : nullptr;
}

bool PluginEditor::isBurgerMenuToggle(const juce::Component* component) const
{
    auto& button = mainView->getHeader().getMenuButton();
    // A component nested inside the button counts as the button too.
    return component == &button || button.isParentOf(component);
}

void PluginEditor::mouseDown(const juce::MouseEvent& event)
{
    TarnelEditorBase::mouseDown(event);
}

bool PluginEditor::keyPressed(const juce::KeyPress& key)
{
    // R (no modifier) starts and stops a take, where the footer has a recorder (standalone only).
    if (mainView == nullptr || key.getTextDescription().toLowerCase() != "r")
        return false;
    auto& footer = mainView->getFooter();
    // Returning false leaves the key unconsumed for other handlers; it is consumed only when a
    // recorder is there to toggle.
    if (footer.getRecorder() == nullptr)
        return false;
    footer.toggleRecording();
    return true;
}

void PluginEditor::paint(juce::Graphics& g)
{
    // The editor is declared opaque, so paint has to cover its whole area.
    g.fillAll(juce::Colours::black);
}

void PluginEditor::timerCallback()
{
    checkStandaloneSettingsSetup();
    checkFocusCallbackForPopups();
}

void PluginEditor::connectPresetMenu()
{
    auto& presetMenu = mainView->getHeader().getPresetMenu();
    if (auto* context = processor.getAppContext())
        presetMenu.connectToPresetSystem(*context);
    presetMenu.onSaveAs = [this](const juce::String& name, std::function<void(const juce::File&)> completion)
    {
        // The editor may be deleted before this message runs; the safe pointer then turns the
        // request into nothing, and completion is not called.
        juce::MessageManager::callAsync(
            [safe = juce::Component::SafePointer<PluginEditor>(this), name, completion]
            {
                if (auto* editor = safe.getComponent())
                    editor->showSavePresetDialog(name, completion);
            });
    };
    presetMenu.onEmptyAllAndReset = [this]
    {
        HeaderActions::emptyAllAndReset(processor);
    };
}

void PluginEditor::showSavePresetDialog(const juce::String& suggestedName,
                                        std::function<void(const juce::File&)> completion)
{
    juce::File folder;
    if (auto* context = processor.getAppContext(); context != nullptr && context->appName.isNotEmpty())
        folder = TarnelDigital::StateHandling::getAppSettingsFolder(context->appName)
                     .getChildFile(TarnelDigital::Presets::FileNames::presetFolderName);
    // Without a context or app name the folder stays an empty path, and nothing is created.
    if (folder.getFullPathName().isNotEmpty() && !folder.isDirectory())
        TarnelDigital::Presets::createPresetFolder(folder);

    const auto extension = "." + TarnelDigital::Presets::FileNames::presetFileExtension;
    const auto initial = folder.getChildFile(
        (suggestedName.isEmpty() ? juce::String("New Preset") : suggestedName) + extension);
    // Held in a member because the chooser must outlive this call while its dialog is open.
    fileChooser = std::make_unique<juce::FileChooser>("Save Preset", initial, "*" + extension, true);
    fileChooser->launchAsync(juce::FileBrowserComponent::saveMode |
                                 juce::FileBrowserComponent::canSelectFiles |
                                 juce::FileBrowserComponent::warnAboutOverwriting,
                             [completion](const juce::FileChooser& chooser)
                             {
                                 // Cancelling also ends up here, with an empty File, so completion
                                 // has to cope with that.
                                 if (completion)
                                     completion(chooser.getResult());
                             });
}
