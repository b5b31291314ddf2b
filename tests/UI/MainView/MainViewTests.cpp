#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "Support/TestSupport.h"
#include "UI/Common/PopupCard.h"
#include "UI/Dialogs/ConfirmDialog.h"
#include "UI/Dialogs/ErrorDialog.h"
#include "UI/Footer/Footer.h"
#include "UI/Header/Header.h"
#include "UI/Header/SnapshotButtons.h"
#include "UI/MainComponent.h"
#include "UI/Pentagram/PentagramHolder.h"
#include "UI/PluginEditor.h"
#include "UI/Setup/SetupWizard.h"

#include <BinaryData.h>

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace MainViewTestsFile
{
namespace
{
void setRuntimeFlag(ApplicationState& state, const juce::Identifier& id, const juce::var& value)
{
    state.getRuntime().setProperty(id, value, nullptr);
}

// A fresh instance whose library is set up already, so no first-run wizard stands in the overlay.
struct MainViewFixture : public ::testing::Test
{
    MainViewFixture()
    {
        processor.setupWizardDismissed = true;
        view = &processor.getMainComponent();
    }

    PluginProcessor processor;
    ApplicationState& state = processor.getApplicationState();
    MainComponent* view = nullptr;
};

TEST_F(MainViewFixture, PanelsTakeTheirPlacesAndLayers)
{
    ASSERT_EQ(view->getBounds(), juce::Rectangle<int>(0, 0, 1260, 828));
    struct Case
    {
        juce::Component* panel;
        juce::Rectangle<int> bounds;
    };
    const Case cases[] = {
        {&view->getHeader(), {0, 0, 1260, 53}},           {&view->getFooter(), {0, 788, 1260, 40}},
        {&view->getSearch(), {397, 63, 853, 449}},        {&view->getPentagramHolder(), {10, 401, 381, 381}},
        {&view->getLibrary(), {10, 63, 381, 332}},        {&view->getInspector(), {397, 518, 518, 264}},
        {&view->getSpeakerPanel(), {921, 518, 329, 264}}, {view->getLinkLine(0), {1, 392, 430, 400}},
        {view->getLinkLine(4), {1, 392, 430, 400}},       {&view->getBypassVeil(), {0, 0, 1260, 788}},
        {&view->getOverlay(), {0, 0, 1260, 828}},         {&view->getTooltipLabel(), {406, 788, 500, 40}},
    };
    for (const auto& c : cases)
    {
        ASSERT_NE(c.panel, nullptr);
        EXPECT_EQ(c.panel->getBounds(), c.bounds) << c.panel->getName();
    }

    // Front to back: tooltip line, overlay, bypass veil, link lines, panels.
    const auto index = [this](juce::Component& c)
    {
        return view->getIndexOfChildComponent(&c);
    };
    EXPECT_GT(index(view->getTooltipLabel()), index(view->getOverlay()));
    EXPECT_GT(index(view->getOverlay()), index(view->getBypassVeil()));
    EXPECT_GT(index(view->getBypassVeil()), index(*view->getLinkLine(0)));
    EXPECT_GT(index(*view->getLinkLine(0)), index(view->getSpeakerPanel()));
    EXPECT_FALSE(view->getOverlay().isVisible());
    bool clicks = true, childClicks = true;
    view->getTooltipLabel().getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks);
}

TEST_F(MainViewFixture, OnlyTheSelectedSlotsLinkLineShowsOutsideAudition)
{
    auto selected = state.selectedImpulse();
    for (int slot = 0; slot < 5; ++slot)
    {
        selected.setValue(slot, nullptr);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(view->getLinkLine(i)->isVisible(), i == slot) << slot << " " << i;
    }
    selected.setValue(2, nullptr);
    setRuntimeFlag(state, ApplicationState::AuditionId, true);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(view->getLinkLine(i)->isVisible());
    setRuntimeFlag(state, ApplicationState::AuditionId, false);
    EXPECT_TRUE(view->getLinkLine(2)->isVisible());
}

// Popups stack: the front one decides what a click on the dark area does, closing it returns to the
// one below, and the overlay hides only when it holds none.
TEST_F(MainViewFixture, PopupsStackAndUnstack)
{
    auto& overlay = view->getOverlay();
    const auto clickDarkArea = [&overlay]
    {
        const auto position = juce::Point<float>(2.0f, 2.0f);
        const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), position, {}, 0.0f,
                                     0.0f, 0.0f, 0.0f, 0.0f, &overlay, &overlay, juce::Time::getCurrentTime(),
                                     position, juce::Time::getCurrentTime(), 1, false);
        overlay.mouseUp(event);
    };

    setRuntimeFlag(state, ApplicationState::ShowSettingsPopupId, true);
    ASSERT_EQ(view->getOverlayStack().size(), 1u);
    auto* settings = view->getOverlayStack()[0];
    EXPECT_EQ(settings->getName(), "SettingsPopup");
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(settings->getBounds(), juce::Rectangle<int>(390, 211, 480, 407)); // no library folder yet

    view->showErrorDialog("Error", "The file could not be read.");
    ASSERT_EQ(view->getOverlayStack().size(), 2u);
    juce::Component::SafePointer<juce::Component> error(view->getOverlayStack()[1]);
    EXPECT_EQ(error.getComponent(), view->getErrorDialog());
    EXPECT_EQ(error->getBounds(), overlay.getLocalBounds());
    EXPECT_GT(overlay.getIndexOfChildComponent(error), overlay.getIndexOfChildComponent(settings));

    // The dark area closes the error dialog only; it is deleted after the click has returned.
    clickDarkArea();
    EXPECT_NE(error.getComponent(), nullptr);
    EXPECT_EQ(error->getParentComponent(), nullptr);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(error.getComponent(), nullptr);
    EXPECT_EQ(view->getOverlayStack(), std::vector<juce::Component*>{settings});
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_TRUE(settings->isVisible());
    EXPECT_TRUE(static_cast<bool>(state.getRuntime()[ApplicationState::ShowSettingsPopupId]));

    // Now it closes the settings popup, through its flag, and the overlay goes.
    clickDarkArea();
    EXPECT_FALSE(static_cast<bool>(state.getRuntime()[ApplicationState::ShowSettingsPopupId]));
    EXPECT_TRUE(view->getOverlayStack().empty());
    EXPECT_FALSE(overlay.isVisible());

    // The flag set again shows the popup again.
    setRuntimeFlag(state, ApplicationState::ShowSettingsPopupId, true);
    EXPECT_EQ(view->getOverlayStack().size(), 1u);
    EXPECT_TRUE(overlay.isVisible());

    // A popup lower in the stack closed by its flag leaves the one in front.
    setRuntimeFlag(state, ApplicationState::ShowAboutPageId, true);
    ASSERT_EQ(view->getOverlayStack().size(), 2u);
    EXPECT_EQ(view->getOverlayStack()[1]->getBounds(), juce::Rectangle<int>(374, 205, 512, 418));
    setRuntimeFlag(state, ApplicationState::ShowSettingsPopupId, false);
    ASSERT_EQ(view->getOverlayStack().size(), 1u);
    EXPECT_EQ(view->getOverlayStack()[0]->getName(), "AboutPage");
    clickDarkArea();
    EXPECT_FALSE(static_cast<bool>(state.getRuntime()[ApplicationState::ShowAboutPageId]));
    EXPECT_FALSE(overlay.isVisible());

    // The store window takes 90 % of the height with its own proportions.
    setRuntimeFlag(state, ApplicationState::ShowStoreOverlayId, true);
    EXPECT_EQ(view->getOverlayStack()[0]->getBounds(), juce::Rectangle<int>(91, 42, 1079, 745));
    setRuntimeFlag(state, ApplicationState::ShowStoreOverlayId, false);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
}

// A popup closed from its own button is deleted after the click has returned (ASan watches).
TEST_F(MainViewFixture, PopupsCloseFromTheirOwnCallbacks)
{
    setRuntimeFlag(state, ApplicationState::ShowExportDialogId, true);
    view->showErrorDialog("Error", "first");
    view->showErrorDialog("Error", "second replaces the first");
    ASSERT_EQ(view->getOverlayStack().size(), 2u);

    view->getErrorDialog()->getCloseButton().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(view->getErrorDialog(), nullptr);
    ASSERT_EQ(view->getOverlayStack().size(), 1u);

    auto* exportDialog = dynamic_cast<PopupCard*>(view->getOverlayStack()[0]);
    ASSERT_NE(exportDialog, nullptr);
    EXPECT_EQ(exportDialog->getBounds(), juce::Rectangle<int>(420, 240, 420, 348));
    exportDialog->getCloseButton().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_FALSE(static_cast<bool>(state.getRuntime()[ApplicationState::ShowExportDialogId]));
    EXPECT_FALSE(view->getOverlay().isVisible());

    bool removed = false;
    view->showRemoveRootConfirmation("Cabs", [&removed] { removed = true; });
    auto* confirm = view->getConfirmDialog();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->getBox(), juce::Rectangle<int>(450, 329, 360, 170));
    EXPECT_EQ(confirm->getConfirmButton().getBounds(), juce::Rectangle<int>(514, 443, 110, 32));
    confirm->getConfirmButton().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_TRUE(removed);
    EXPECT_EQ(view->getConfirmDialog(), nullptr);
    EXPECT_FALSE(view->getOverlay().isVisible());
}

// Errors reach the error dialog from the state's callback and from the message bus.
TEST_F(MainViewFixture, ErrorsReachTheErrorDialog)
{
    ASSERT_TRUE(static_cast<bool>(state.onErrorMessage));
    state.onErrorMessage("Could not load \"cab.wav\": the file is empty.");
    ASSERT_NE(view->getErrorDialog(), nullptr);
    view->getErrorDialog()->getCloseButton().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    ASSERT_EQ(view->getErrorDialog(), nullptr);

    processor.getMessageBus().post(
        TarnelDigital::Messages::ErrorMessage{"The library database is locked.", {}},
        TarnelDigital::Messages::MessageBus::ThisInstance);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([this] { return view->getErrorDialog() != nullptr; }));
    EXPECT_TRUE(view->getOverlay().isVisible());
}

// The error box follows its message but never grows past the view: long messages scroll.
TEST(ErrorDialog, TheBoxStaysInsideTheArea)
{
    ErrorDialog shortOne("Error", "Short.", "OK");
    shortOne.setBounds(0, 0, 1260, 828);
    EXPECT_EQ(shortOne.getMessageHeight(), 50);
    EXPECT_EQ(shortOne.getBox(), juce::Rectangle<int>(450, 326, 360, 175));
    EXPECT_EQ(shortOne.getMessageBand(), juce::Rectangle<int>(474, 386, 312, 50));
    EXPECT_EQ(shortOne.getCloseButton().getBounds(), juce::Rectangle<int>(575, 453, 110, 32));
    EXPECT_FALSE(shortOne.messageScrolls());

    juce::String longText;
    for (int i = 0; i < 120; ++i)
        longText << "Line " << i << " of a very long report that goes on and on. ";
    for (const auto& area : {juce::Rectangle<int>(0, 0, 1260, 828), juce::Rectangle<int>(0, 0, 630, 414)})
    {
        ErrorDialog longOne("Error", longText, "OK");
        longOne.setBounds(area);
        const auto box = longOne.getBox();
        EXPECT_TRUE(area.reduced(0, ErrorDialog::margin - 1).contains(box)) << box.toString();
        EXPECT_TRUE(longOne.messageScrolls());
        auto& viewport = longOne.getMessageViewport();
        EXPECT_TRUE(box.contains(viewport.getBounds()));
        EXPECT_GT(viewport.getViewedComponent()->getHeight(), viewport.getHeight());
        EXPECT_TRUE(box.contains(longOne.getCloseButton().getBounds()));
    }
}

// A word wider than the box (a file's full path) is broken over lines that all stay inside the
// message band; ordinary words still wrap at their spaces only.
TEST(ErrorDialog, LongPathsStayInsideTheBox)
{
    const auto widest = [](const juce::TextLayout& layout)
    {
        float left = 0.0f, right = 0.0f;
        for (int i = 0; i < layout.getNumLines(); ++i)
        {
            const auto bounds = layout.getLine(i).getLineBoundsX();
            left = juce::jmin(left, bounds.getStart());
            right = juce::jmax(right, bounds.getEnd());
        }
        return juce::Range<float>(left, right);
    };
    const juce::String kept = "/home/guitarist/.config/Tarnel Digital/VARO "
                              "Studio/.ir_browser.db.damaged-20261219T061047Z";
    for (const auto& text :
         {"The damaged file has been kept as \"" + kept + "\".", juce::String("x").paddedRight('x', 200),
          juce::String::repeatedString("/a-very-long-folder-name", 8)})
    {
        SCOPED_TRACE(text.toStdString());
        const auto layout = ErrorDialog::layoutMessage(text);
        const auto extent = widest(layout);
        EXPECT_GE(extent.getStart(), 0.0f);
        EXPECT_LE(extent.getEnd(), static_cast<float>(ErrorDialog::messageWidth));
        EXPECT_GE(layout.getNumLines(), 2);
    }

    const auto plain = ErrorDialog::layoutMessage("A short message in plain words.");
    EXPECT_EQ(plain.getNumLines(), 1);
}

//==============================================================================
// Real windows: the tooltip line follows the mouse as the window's peer reports it.
// Moves the mouse over the target, through the window's peer, until the framework sees it there (a new
// window's position on the display server may settle a little after it is shown).
void moveMouseOver(juce::Component& window, juce::Component& target)
{
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto position = window.getLocalPoint(&target, target.getLocalBounds().getCentre()).toFloat();
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto reached = VARO::Test::runMessageLoopUntil(
        [&]
        {
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, {},
                                   juce::MouseInputSource::defaultPressure, 0.0f,
                                   juce::Time::currentTimeMillis());
            auto* under = mouse.getComponentUnderMouse();
            return under == &target || target.isParentOf(under);
        });
    ASSERT_TRUE(reached) << "the mouse never reached " << target.getName();
}

TEST_F(MainViewFixture, TheTooltipLineFollowsTheMouse)
{
    view->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    view->setVisible(true);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([this] { return view->isShowing(); }));
    moveMouseOver(*view, view->getSearch()); // the mouse enters the window
    // Values notify their listeners asynchronously: wait for the line to show the text.
    const auto lineShows = [this](const juce::String& expected)
    {
        VARO::Test::runMessageLoopUntil([&] { return view->getTooltipLabel().getText() == expected; });
        return view->getTooltipLabel().getText();
    };
    const juce::String menuText = "Open the menu with settings, the manual and more.";
    const juce::String status = "Calibrating: play your loudest part.";

    auto& menuButton = view->getHeader().getMenuButton();
    moveMouseOver(*view, menuButton);
    EXPECT_EQ(lineShows(menuText), menuText);

    moveMouseOver(*view, view->getSearch()); // over the list, which names no tooltip
    EXPECT_EQ(lineShows(""), "");

    // A pending calibration status shows when nothing else does.
    state.tooltipFallback().setValue(status, nullptr);
    EXPECT_EQ(lineShows(status), status);
    moveMouseOver(*view, menuButton);
    EXPECT_EQ(lineShows(menuText), menuText);

    // Switched off, the line stays empty whatever the mouse is over.
    state.getSettings().setProperty(ApplicationState::ShowTooltipId, false, nullptr);
    EXPECT_EQ(lineShows(""), "");
    moveMouseOver(*view, menuButton);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages()); // the controller's change of tooltip has arrived
    EXPECT_EQ(view->getTooltipLabel().getText(), "");
    moveMouseOver(*view, view->getSearch());
    state.getSettings().setProperty(ApplicationState::ShowTooltipId, true, nullptr);
    EXPECT_EQ(lineShows(status), status);

    view->removeFromDesktop();
}

// The editor shows the processor's main view scaled to its size and gives it back when it closes.
TEST(PluginEditorWindow, ScalesTheMainViewAndKeepsItAcrossWindows)
{
    PluginProcessor processor;
    processor.setupWizardDismissed = true;
    auto& state = processor.getApplicationState();
    auto* view = &processor.getMainComponent();
    {
        std::unique_ptr<PluginEditor> editor(static_cast<PluginEditor*>(processor.createEditor()));
        EXPECT_EQ(&editor->getMainView(), view);
        editor->setSize(630, 414);
        EXPECT_DOUBLE_EQ(editor->getScale(), 0.5);
        const auto search = editor->getLocalArea(&view->getSearch(), view->getSearch().getLocalBounds());
        EXPECT_EQ(search, juce::Rectangle<int>(198, 31, 427, 225)); // (397, 63, 853, 449) halved, outward
        EXPECT_EQ(state.getWindowSize(), (std::pair<int, int>{630, 414}));

        // Larger, within 90 % of the test display's height.
        editor->setSize(1386, 911);
        EXPECT_DOUBLE_EQ(editor->getScale(), 1.1);
        const auto header = editor->getLocalArea(&view->getHeader(), view->getHeader().getLocalBounds());
        EXPECT_EQ(header.getWidth(), 1386);
        EXPECT_NEAR(header.getHeight(), 53 * 1.1, 1.0);

        // The header's menu button opens the burger panel at the window's right edge.
        view->getHeader().getMenuButton().triggerClick();
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
        auto& menu = editor->getBurgerMenu();
        EXPECT_TRUE(menu.isVisible());
        EXPECT_NEAR(menu.getX() + menu.getWidth(), 1386 - 0.005 * 911, 2.0);
        EXPECT_NEAR(menu.getHeight(), 6 * 0.043 * 911, 2.0);

        setRuntimeFlag(state, ApplicationState::ShowAboutPageId, true);
    }
    // The view and its open popup outlive the window.
    EXPECT_EQ(view->getParentComponent(), nullptr);
    EXPECT_TRUE(view->getOverlay().isVisible());
    std::unique_ptr<PluginEditor> again(static_cast<PluginEditor*>(processor.createEditor()));
    EXPECT_EQ(&again->getMainView(), view);
    EXPECT_TRUE(view->getOverlay().isVisible());
    EXPECT_EQ(view->getOverlayStack().size(), 1u);
}

TEST(PluginEditorWindow, OpeningScaleRules)
{
    const juce::Rectangle<int> bigDisplay(0, 0, 3840, 2100), smallDisplay(0, 0, 1280, 700);
    EXPECT_DOUBLE_EQ(PluginEditor::initialScale({0, 0}, bigDisplay), 1.0);
    EXPECT_NEAR(PluginEditor::initialScale({0, 0}, smallDisplay), 0.75 * 700 / 828, 1e-9);
    EXPECT_EQ(PluginEditor::sizeForScale(PluginEditor::initialScale({0, 0}, smallDisplay)),
              juce::Point<int>(799, 525));
    EXPECT_DOUBLE_EQ(PluginEditor::initialScale({1890, 1242}, bigDisplay), 1.5);
    EXPECT_DOUBLE_EQ(PluginEditor::initialScale({1890, 500}, bigDisplay), 1.5); // the height is ignored
    // Too wide for the display: fitted into it.
    EXPECT_LE(PluginEditor::sizeForScale(PluginEditor::initialScale({1890, 1242}, smallDisplay)).x, 1280);
    EXPECT_LE(PluginEditor::sizeForScale(PluginEditor::initialScale({1890, 1242}, smallDisplay)).y, 700);
}

//==============================================================================
// Runs under its own 1280 x 700 screen (see cmake/Tests.cmake); skipped on other screens.
TEST(EditorWindowSmallScreen, OpensAtItsSizeAndKeepsItThroughCloseAndTheHostBlob)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr || display->userArea.getHeight() != 700)
        GTEST_SKIP() << "needs a 1280 x 700 screen";

    juce::MemoryBlock blob;
    {
        PluginProcessor processor;
        processor.setupWizardDismissed = true;
        std::unique_ptr<PluginEditor> editor(static_cast<PluginEditor*>(processor.createEditor()));
        editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        editor->setVisible(true);
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
        EXPECT_EQ(editor->getWidth(), 799);
        EXPECT_EQ(editor->getHeight(), 525);

        editor->setSize(900, 591);
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
        EXPECT_EQ(editor->getBounds().getWidth(), 900);
        editor.reset();

        editor.reset(static_cast<PluginEditor*>(processor.createEditor()));
        editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        editor->setVisible(true);
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
        EXPECT_EQ(editor->getWidth(), 900);
        EXPECT_EQ(editor->getHeight(), 591);
        editor.reset();

        processor.getStateInformation(blob);
    }
    EXPECT_TRUE(blob.toString().contains("<EditorSize Width=\"900\" Height=\"591\""));

    PluginProcessor restored;
    restored.setupWizardDismissed = true;
    restored.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&restored] { return restored.getApplicationState().getWindowSize().first == 900; }));
    std::unique_ptr<PluginEditor> editor(static_cast<PluginEditor*>(restored.createEditor()));
    editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    editor->setVisible(true);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(editor->getWidth(), 900);
    EXPECT_EQ(editor->getHeight(), 591);
}
} // namespace

namespace
{
// A first start without library folders shows the wizard, which a click on the dark area leaves up.
TEST(MainViewSetupWizard, ShowsOnceOnAFreshStart)
{
    PluginProcessor processor;
    auto& view = processor.getMainComponent();
    ASSERT_EQ(view.getOverlayStack().size(), 1u);
    auto* wizard = dynamic_cast<SetupWizard*>(view.getOverlayStack()[0]);
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->getBounds(), juce::Rectangle<int>(390, 284, 480, 260));

    const auto position = juce::Point<float>(2.0f, 2.0f);
    auto& overlay = view.getOverlay();
    overlay.mouseUp(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, {}, 0.0f,
                                     0.0f, 0.0f, 0.0f, 0.0f, &overlay, &overlay, juce::Time::getCurrentTime(),
                                     position, juce::Time::getCurrentTime(), 1, false));
    EXPECT_EQ(view.getOverlayStack().size(), 1u);

    wizard->getSkipButton().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_TRUE(view.getOverlayStack().empty());
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_TRUE(processor.setupWizardDismissed);
}

// The veil covers everything but the footer while the plug-in is switched off (from a host's thread:
// see the table below).
TEST_F(MainViewFixture, TheBypassVeilFollowsThePowerSwitch)
{
    auto* enabled = state.getParameterState().getParameter("enabled");
    ASSERT_NE(enabled, nullptr);
    EXPECT_FALSE(view->getBypassVeil().isVisible());

    enabled->setValueNotifyingHost(0.0f);
    EXPECT_TRUE(VARO::Test::runMessageLoopUntil([this] { return view->getBypassVeil().isVisible(); }));
    EXPECT_EQ(view->getBypassVeil().getBounds(), juce::Rectangle<int>(0, 0, 1260, 788));

    enabled->setValueNotifyingHost(0.5f); // counts as on
    EXPECT_TRUE(VARO::Test::runMessageLoopUntil([this] { return !view->getBypassVeil().isVisible(); }));
}

// What a host changes on a thread of its own (a parameter, the snapshot, its channel layout) reaches
// the views through the message thread only: right after the host's call nothing shown has changed and
// no tree of the instance has changed off the message thread; once the loop runs the view follows.
TEST_F(MainViewFixture, HostThreadChangesReachTheViewsOnlyThroughTheMessageThread)
{
    std::atomic<int> changesOffTheMessageThread{0};
    struct Witness : juce::ValueTree::Listener
    {
        explicit Witness(std::atomic<int>& c)
            : count(c)
        {
        }
        void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override
        {
            if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++count;
        }
        std::atomic<int>& count;
    } witness(changesOffTheMessageThread);
    auto runtime = state.getRuntime();
    runtime.addListener(&witness);

    auto& parameters = state.getParameterState();
    auto& snapshots = *processor.getSnapshotManager();
    auto& buttons = view->getHeader().getSnapshotButtons();
    auto& pentagram = view->getPentagramHolder().pentagram;
    auto& footer = view->getFooter();
    // Slot 4 holds an "IR" and is on; the host's layout is stereo to begin with.
    state.getSlot(3).getInfo().setProperty(ImpulseState::NameId, "Cab 4", nullptr);
    state.getSlot(3).getEnabledParam()->setValueNotifyingHost(1.0f);
    processor.setPlayConfigDetails(2, 2, 48000.0, 256);
    processor.prepareToPlay(48000.0, 256);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return footer.getRoutingSelector().isInteractive(); }));
    auto snapshotB = snapshots.getState();
    snapshotB.setProperty("CurrentSnapshot", 1, nullptr);

    struct Case
    {
        const char* change;
        std::function<void()> onTheHostsThread;
        std::function<bool()> shown;
        std::function<void()> thenAlso;
    };
    const Case cases[] = {
        {"the power switch shows the bypass veil",
         [&] { parameters.getParameter("enabled")->setValueNotifyingHost(0.0f); },
         [&] { return view->getBypassVeil().isVisible(); },
         [&]
         {
             EXPECT_EQ(view->getBypassVeil().getBounds(), juce::Rectangle<int>(0, 0, 1260, 788));
         }},
        {"a snapshot switch turns the header's buttons",
         [&]
         {
             snapshots.setState(snapshotB);
             EXPECT_EQ(snapshots.getCurrentSnapshot(), TarnelDigital::Snapshots::Snapshot::B);
         },
         [&] { return buttons.getButtonB().getToggleState(); },
         [&]
         {
             EXPECT_FALSE(buttons.getButtonA().getToggleState());
             EXPECT_TRUE(buttons.getLeftArrow().isVisible());
         }},
        {"a slot's solo lights its button in the pentagon",
         [&] { state.getSlot(3).getSoloParam()->setValueNotifyingHost(1.0f); },
         [&] { return pentagram.soloButtons[3]->getToggleState(); },
         [] {
         }},
        {"a mono input greys the routing selector",
         [&]
         {
             processor.setPlayConfigDetails(1, 2, 48000.0, 256);
             processor.prepareToPlay(48000.0, 256);
         },
         [&] { return !footer.getRoutingSelector().isInteractive(); },
         [&]
         {
             EXPECT_EQ(footer.getRoutingSelector().getLook(), RoutingSelector::Look::monoGreyed);
             EXPECT_TRUE(footer.getOutputMeter().stereo);
             EXPECT_FALSE(footer.getInputMeter().stereo);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.change);
        ASSERT_FALSE(c.shown());
        std::thread(c.onTheHostsThread).join();
        EXPECT_FALSE(c.shown()) << "a component changed on the host's thread";
        EXPECT_EQ(changesOffTheMessageThread.load(), 0);
        EXPECT_TRUE(VARO::Test::runMessageLoopUntil(c.shown));
        c.thenAlso();
        EXPECT_EQ(changesOffTheMessageThread.load(), 0);
    }
    runtime.removeListener(&witness);
}
} // namespace

namespace
{
// Every description of the embedded tooltip table, as the line would show it.
juce::StringArray everyTooltipText()
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource("tooltips_xml", size);
    juce::StringArray texts;
    if (data == nullptr)
        return texts;
    const auto table = juce::parseXML(juce::String::fromUTF8(data, size));
    if (table == nullptr)
        return texts;
    for (const auto* tooltip : table->getChildWithTagNameIterator("Tooltip"))
        for (const auto* entry : tooltip->getChildWithTagNameIterator("Entry"))
            if (const auto* description = entry->getChildByName("Description"))
                texts.addIfNotAlreadyThere(description->getStringAttribute("Value"));
    texts.removeEmptyStrings();
    return texts;
}

// The rows of the line's rendering that hold any ink, from the first to the last (in pixels).
int inkedRowSpan(const juce::Image& image)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    int first = -1, last = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (pixels.getPixelColour(x, y).getAlpha() > 40)
            {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

// The tooltip line is one line: every text of the table fits it, drawn with the line's own font
// in its own width, at the editor's default size and at its smallest (half the design size). A text
// that wraps puts a second row of glyphs under the first, so its ink stands well over one font
// height tall.
TEST(MainViewTooltipLine, EveryTextOfTheTableFitsOnOneLineAtTheSmallestAndDefaultSizes)
{
    PluginProcessor processor;
    processor.setupWizardDismissed = true;
    auto& view = processor.getMainComponent();
    auto& line = view.getTooltipLabel();
    ASSERT_EQ(line.getBounds(), juce::Rectangle<int>(406, 828 - 40, 500, 40));
    const auto texts = everyTooltipText();
    ASSERT_GT(texts.size(), 80);

    auto tooltip = processor.getApplicationState().tooltip();
    int tooTall = 0;
    // Shows the text on the line and checks it is drawn readable on one row; returns its font height.
    const auto showOnOneLine = [&](const juce::String& text)
    {
        tooltip.setValue(text, nullptr);
        EXPECT_TRUE(VARO::Test::runMessageLoopUntil([&] { return line.getText() == text; }));
        // The label reads the text through its value at once but takes it (and fits its font to it)
        // on the value's notification, which is posted.
        EXPECT_TRUE(VARO::Test::deliverPostedMessages());
        const auto fontHeight = line.getLookAndFeel().getLabelFont(line).getHeight();
        EXPECT_GE(fontHeight, 10.0f) << "too small to read";
        for (const float scale : {1.0f, 0.5f})
        {
            const auto image = line.createComponentSnapshot(line.getLocalBounds(), true, scale);
            const auto span = static_cast<float>(inkedRowSpan(image)) / scale;
            EXPECT_GT(span, 0.0f) << "nothing drawn at scale " << scale;
            if (span > 1.4f * fontHeight)
            {
                ADD_FAILURE() << "two lines at scale " << scale << ": ink " << span << " high, font "
                              << fontHeight;
                ++tooTall;
            }
        }
        return fontHeight;
    };
    for (const auto& text : texts)
    {
        SCOPED_TRACE(text);
        showOnOneLine(text);
    }
    EXPECT_EQ(tooTall, 0);

    // A text a fifth wider than the line at its usual height (none of the table's is now) is drawn
    // smaller, still on one line.
    const auto usualHeight = showOnOneLine("Short");
    const auto usualFont = line.getLookAndFeel().getLabelFont(line).withHeight(usualHeight);
    const auto room = static_cast<float>(
        line.getLookAndFeel().getLabelBorderSize(line).subtractedFrom(line.getLocalBounds()).getWidth());
    const auto words = juce::StringArray::fromTokens(texts.joinIntoString(" "), " ", "");
    juce::String wide;
    for (int i = 0; i < words.size() && usualFont.getStringWidthFloat(wide) < 1.2f * room; ++i)
        wide << (wide.isEmpty() ? "" : " ") << words[i];
    ASSERT_GT(usualFont.getStringWidthFloat(wide), 1.15f * room);
    SCOPED_TRACE(wide);
    EXPECT_LT(showOnOneLine(wide), usualHeight) << "drawn at its usual height";
    EXPECT_EQ(tooTall, 0);
}

// A library database error that came while no editor was open shows when the main view is built.
TEST(MainViewErrors, AnEarlierDatabaseErrorShowsWhenTheViewIsBuilt)
{
    PluginProcessor processor;
    processor.setupWizardDismissed = true;
    processor.getApplicationState().databaseErrorOccurred("The library database could not be opened.");
    auto& view = processor.getMainComponent();
    // The stored error is posted once the view has set its handler.
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return view.getErrorDialog() != nullptr; }));
    EXPECT_TRUE(view.getOverlay().isVisible());
}
} // namespace
} // namespace MainViewTestsFile
