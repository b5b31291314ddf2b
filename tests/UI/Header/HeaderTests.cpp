/*
 * Drives the header bar on top of a real processor and checks what its controls do to the
 * application state, the undo history, the snapshots and the presets. The fixture builds the
 * processor, then the header on that processor's state. A test clicks or calls a handler, lets the
 * message loop run where the effect is posted or timed, and reads the result back. Changes made
 * directly to the state must show up in the header too. The preset area reaches the preset system
 * only after connect(), and the user preset folder on disk is shared between tests.
 */
#include "Plugin/FactoryPresets.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "Support/ErrorSubscriber.h"
#include "Support/TestSupport.h"
#include "UI/Header/EmptyAllAndReset.h"
#include "UI/Header/Header.h"
#include "td_presets/PresetFiles.h"

#include <gtest/gtest.h>

using TarnelDigital::Snapshots::Snapshot;
namespace HeaderTestsFile
{
using namespace TarnelDigital::Presets;

namespace
{
using VARO::Test::ErrorSubscriber;

// Built anew for every test, so a test starts on snapshot A, with the preset "Factory Default" and
// an empty undo history.
class HeaderFixture : public ::testing::Test
{
protected:
    HeaderFixture()
    {
        // The folder outlives the process. A preset left in it by an earlier run could join the
        // stepping order, where the arrow test expects "Solo Guitar" to be the last, so it is
        // emptied before the processor exists.
        FactoryPresets::userPresetFolder().deleteRecursively();
        processor = std::make_unique<PluginProcessor>();
        header = std::make_unique<Header>(state(), false);
        header->setSize(Header::width, Header::height);
        header->setVisible(true);
    }

    ~HeaderFixture() override
    {
        // The header refers to state that lives in the processor, so it goes first. Both are reset
        // here because members are otherwise destroyed after this body, when the folder has
        // already been deleted under a live processor.
        header.reset();
        processor.reset();
        FactoryPresets::userPresetFolder().deleteRecursively();
    }

    ApplicationState& state() { return processor->getApplicationState(); }
    juce::UndoManager& undo() { return state().getUndoManager(); }
    TarnelDigital::Snapshots::SnapshotManager& snapshots() { return *processor->getSnapshotManager(); }
    HeaderPresetMenu& presets() { return header->getPresetMenu(); }

    // A click as the framework delivers it to a button (posted, then handled).
    static void click(juce::Button& button)
    {
        // triggerClick() only posts the click, so the button's handler runs while the messages are
        // delivered. Without the next line the checks after a click would see the old state. A
        // failed ASSERT there leaves this helper, not the test that called it.
        button.triggerClick();
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    }

    // The child of the header that takes a click at this point of the header, or null.
    juce::Component* clickTarget(int x, int y)
    {
        auto* hit = header->getComponentAt(x, y);
        // getComponentAt() returns the deepest component, which may lie inside a control, so climb
        // to the direct child of the header. A hit on the header itself climbs past it and ends as
        // null.
        while (hit != nullptr && hit->getParentComponent() != header.get())
            hit = hit->getParentComponent();
        return hit == header.get() ? nullptr : hit;
    }

    // A property that was not set yet reads as a void var, which converts to false.
    bool flag(const juce::Identifier& id) { return static_cast<bool>(state().getRuntime()[id]); }

    juce::String currentPreset()
    {
        const auto current = processor->getPresetManager()->getCurrentPreset();
        return current ? current->get().name : juce::String("none");
    }

    // What the preset area shows once its timer has read the expected name (or on a hang, whatever it
    // shows).
    juce::String shows(const juce::String& expected)
    {
        // The result of the wait is dropped: after a timeout the caller's EXPECT_EQ fails and
        // prints the name that was really shown.
        VARO::Test::runMessageLoopUntil([&] { return presets().getShownName() == expected; });
        return presets().getShownName();
    }

    // Kept out of the constructor so that a test can also look at the unconnected preset area. The
    // tests that load, step or save presets call it first.
    void connect() { presets().connectToPresetSystem(*processor->getAppContext()); }

    // Declared before the header, as members are destroyed in reverse order and the header must
    // not outlive the state it refers to.
    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<Header> header;
};

TEST_F(HeaderFixture, EveryControlSitsAtItsPlaceWhateverTheHeadersSize)
{
    // Run at the design size, after a resize and after a repeated layout. The expected bounds are
    // fixed pixels, so none of the three may scale or shift a control.
    const auto check = [this]
    {
        EXPECT_EQ(header->getSnapshotButtons().getBounds(), juce::Rectangle<int>(326, 7, 95, 40));
        EXPECT_EQ(presets().getBounds(), juce::Rectangle<int>(445, 8, 370, 37));
        EXPECT_EQ(header->getUndoButton().getBounds(), juce::Rectangle<int>(840, 7, 40, 40));
        EXPECT_EQ(header->getRedoButton().getBounds(), juce::Rectangle<int>(876, 7, 40, 40));
        EXPECT_EQ(header->getMenuButton().getBounds(), juce::Rectangle<int>(1213, 7, 40, 40));
        EXPECT_EQ(header->getAuditionLabel().getBounds(), juce::Rectangle<int>(967, 6, 130, 40));
        // The switch starts at 1089 while the label ends at 967 + 130 = 1097, so the two share a
        // strip 8 pixels wide.
        EXPECT_EQ(header->getAuditionSwitch().getBounds(), juce::Rectangle<int>(1089, 17, 31, 21));
        EXPECT_EQ(header->getStoreButton().getBounds(), juce::Rectangle<int>(1181, 7, 36, 39));
    };
    check();
    // At a width of 900 the menu button at x 1213 lies beyond the header's right edge, and even
    // then it has to keep its place.
    header->setSize(900, 80);
    check();
    // A second layout at an unchanged size shows that positions are set outright and do not build
    // up from the previous ones.
    header->resized();
    check();

    // Inside the groups.
    auto& snapshotButtons = header->getSnapshotButtons();
    // These bounds are relative to the group: button B at 60 sits at 326 + 60 = 386 in the header.
    // The arrow spans 31 to 66 and so overlaps the end of A at 35 and the start of B at 60.
    EXPECT_EQ(snapshotButtons.getButtonA().getBounds(), juce::Rectangle<int>(0, 3, 35, 35));
    EXPECT_EQ(snapshotButtons.getButtonB().getBounds(), juce::Rectangle<int>(60, 3, 35, 35));
    EXPECT_EQ(snapshotButtons.getRightArrow().getBounds(), juce::Rectangle<int>(31, 3, 35, 35));
    EXPECT_EQ(presets().getPreviousButton().getBounds(), juce::Rectangle<int>(1, -1, 40, 40));
    EXPECT_EQ(presets().getNextButton().getBounds(), juce::Rectangle<int>(329, -1, 40, 40));
    // The name area spans 30 to 340. It reaches under the previous button, which ends at 41, and
    // under the next button, which starts at 329.
    EXPECT_EQ(presets().getNameArea(), juce::Rectangle<int>(30, 0, 310, 37));

    for (auto* control : std::initializer_list<juce::Component*>{
             &header->getUndoButton(), &header->getRedoButton(), &header->getMenuButton(),
             &header->getAuditionSwitch(), &header->getStoreButton()})
        EXPECT_EQ(control->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor))
            << control->getName();
    EXPECT_EQ(header->getStoreButton().getProperties()["Tooltip"].toString(), "searchStoreButton");
    EXPECT_EQ(header->getAuditionSwitch().getProperties()["Tooltip"].toString(), "auditionMode");
}

// Redo overlaps undo at x 876 to 880 and the store button overlaps the menu button at 1213 to 1217:
// every point there belongs to exactly one of the two, split in the middle.
TEST_F(HeaderFixture, OverlappingControlsSplitTheirCommonStripOfClicks)
{
    // The rows are near the top, in the middle and at the bottom. The store button covers y 7 to
    // 45, so 45 is the last row that both overlapping pairs have in common.
    for (int y : {8, 27, 45})
    {
        SCOPED_TRACE(y);
        EXPECT_EQ(clickTarget(870, y), &header->getUndoButton());
        EXPECT_EQ(clickTarget(876, y), &header->getUndoButton());
        // The common strip is the four columns 876 to 879: undo keeps 876 and 877, redo gets 878
        // and 879.
        EXPECT_EQ(clickTarget(877, y), &header->getUndoButton());
        EXPECT_EQ(clickTarget(878, y), &header->getRedoButton());
        EXPECT_EQ(clickTarget(879, y), &header->getRedoButton());
        // 1212 lies left of the menu button and belongs to the store button alone. The shared
        // columns are 1213 to 1216, and the split falls between 1214 and 1215.
        EXPECT_EQ(clickTarget(1212, y), &header->getStoreButton());
        EXPECT_EQ(clickTarget(1214, y), &header->getStoreButton());
        EXPECT_EQ(clickTarget(1215, y), &header->getMenuButton());
        EXPECT_EQ(clickTarget(1216, y), &header->getMenuButton());
    }
    // The background and the logo take no clicks of their own.
    EXPECT_EQ(clickTarget(100, 27), nullptr);
}

// Two clicks on the switch leave two undo steps, on and then off. The test walks back through both
// and forward through one, and expects the flag, the switch and the caption to agree on the way.
TEST_F(HeaderFixture, UndoAndRedoFollowTheHistoryAndTheAuditionSwitchMakesUndoSteps)
{
    auto& undoButton = header->getUndoButton();
    auto& redoButton = header->getRedoButton();
    auto& auditionSwitch = header->getAuditionSwitch();
    auto& label = header->getAuditionLabel();
    EXPECT_FALSE(undoButton.isEnabled());
    // A component stores its alpha in 8 bits, so 0.5 comes back as 127/255 or 128/255, about 0.002
    // off. Full alpha survives exactly and is compared without this tolerance.
    EXPECT_NEAR(undoButton.getAlpha(), 0.5f, 0.005f);
    EXPECT_FALSE(redoButton.isEnabled());

    click(auditionSwitch);
    EXPECT_TRUE(flag(ApplicationState::AuditionId));
    EXPECT_TRUE(label.isActive());
    // Switching on shows frame 7 at once. The wait below then needs a later frame, which proves
    // that the animation moves and is not just a still image.
    EXPECT_EQ(label.getFrameIndex(), 7);
    EXPECT_FALSE(label.getOffImage().isVisible());
    EXPECT_TRUE(VARO::Test::runMessageLoopUntil([&] { return label.getFrameIndex() > 7; }))
        << "the glow runs";
    EXPECT_TRUE(undoButton.isEnabled());
    EXPECT_FLOAT_EQ(undoButton.getAlpha(), 1.0f);

    click(auditionSwitch);
    EXPECT_FALSE(flag(ApplicationState::AuditionId));
    EXPECT_FALSE(label.isActive());
    EXPECT_TRUE(label.getOffImage().isVisible());

    // Undo of the second switch turns it back on, through the flag alone.
    click(undoButton);
    EXPECT_TRUE(flag(ApplicationState::AuditionId));
    EXPECT_TRUE(auditionSwitch.getToggleState());
    EXPECT_TRUE(label.isActive());
    EXPECT_TRUE(redoButton.isEnabled());
    // This takes back the first step, the switching on. Nothing is left to undo, and redo then
    // brings that same step back.
    click(undoButton);
    EXPECT_FALSE(auditionSwitch.getToggleState());
    EXPECT_FALSE(undoButton.isEnabled());
    click(redoButton);
    EXPECT_TRUE(auditionSwitch.getToggleState());

    // The caption toggles the switch as if the switch had been clicked.
    label.onClick();
    // The redo left the switch on, so this first caption click turns it off and the second turns
    // it on again. No messages are delivered in between: the flag must change within the call.
    EXPECT_FALSE(flag(ApplicationState::AuditionId));
    EXPECT_FALSE(label.isActive());
    label.onClick();
    EXPECT_TRUE(flag(ApplicationState::AuditionId));

    // Any other source of the flag moves the switch and the caption.
    state().getRuntime().setProperty(ApplicationState::AuditionId, false, nullptr);
    // The property was set without an undo manager and no message was delivered, so the switch and
    // the caption have to follow the state's change directly, not a click.
    EXPECT_FALSE(auditionSwitch.getToggleState());
    EXPECT_FALSE(label.isActive());
}

// The visible arrow points away from the current snapshot: right (A to B) while A is current, left
// (B to A) while B is. The hidden one would copy over the snapshot in use.
TEST_F(HeaderFixture, SnapshotButtonsSwitchCopyAndFollowEveryChange)
{
    auto& buttons = header->getSnapshotButtons();
    EXPECT_TRUE(buttons.getButtonA().getToggleState());
    EXPECT_TRUE(buttons.getRightArrow().isVisible());
    EXPECT_FALSE(buttons.getLeftArrow().isVisible());
    EXPECT_EQ(buttons.getRightArrow().getProperties()["Tooltip"].toString(), "copyAToB");

    // A while A is current changes nothing.
    click(buttons.getButtonA());
    // Choosing the snapshot that is already current must not leave an empty step in the history.
    EXPECT_FALSE(undo().canUndo());

    // Opens the about page so that the switch has something to close. With no undo manager given,
    // this adds no step to the two that are undone below.
    state().getRuntime().setProperty(ApplicationState::ShowAboutPageId, true, nullptr);
    click(buttons.getButtonB());
    EXPECT_EQ(snapshots().getCurrentSnapshot(), Snapshot::B);
    EXPECT_TRUE(buttons.getButtonB().getToggleState());
    EXPECT_FALSE(buttons.getButtonA().getToggleState());
    EXPECT_TRUE(buttons.getLeftArrow().isVisible());
    EXPECT_FALSE(buttons.getRightArrow().isVisible());
    EXPECT_EQ(buttons.getLeftArrow().getProperties()["Tooltip"].toString(), "copyBToA");
    EXPECT_FALSE(flag(ApplicationState::ShowAboutPageId)) << "a snapshot switch closes the about page";
    EXPECT_EQ(undo().getUndoDescription(), "Switch to snapshot B");

    click(buttons.getLeftArrow());
    EXPECT_EQ(undo().getUndoDescription(), "Copy snapshot from B to A");

    // The first undo takes back the copy, the second the switch to B. Both go straight to the undo
    // manager, so the buttons must follow the snapshot itself and not their own clicks.
    undo().undo();
    undo().undo();
    EXPECT_EQ(snapshots().getCurrentSnapshot(), Snapshot::A);
    EXPECT_TRUE(buttons.getButtonA().getToggleState());
    EXPECT_TRUE(buttons.getRightArrow().isVisible());
}

TEST_F(HeaderFixture, TheStoreButtonOpensTheStoreAndPulsesWhileANotificationWaits)
{
    auto& store = header->getStoreButton();
    EXPECT_FALSE(header->isStorePulsing());
    state().getRuntime().setProperty(ApplicationState::StoreHasNotificationId, true, nullptr);
    EXPECT_TRUE(store.getToggleState());
    EXPECT_TRUE(header->isStorePulsing());
    EXPECT_NEAR(store.getAlpha(), 0.6f, 0.02f) << "a pulse starts dim";

    // Hovering holds it at full alpha; leaving starts a new pulse.
    const auto at = juce::Point<float>(10.0f, 10.0f);
    const auto now = juce::Time::getCurrentTime();
    // The event names the store button as its component but is handed to the header, whose
    // handlers decide about the pulse. Calling them directly needs no real pointer over the
    // window.
    const juce::MouseEvent over(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f,
                                0.0f, 0.0f, &store, &store, now, at, now, 0, false);
    header->mouseEnter(over);
    EXPECT_FALSE(header->isStorePulsing());
    EXPECT_FLOAT_EQ(store.getAlpha(), 1.0f);
    header->mouseExit(over);
    EXPECT_TRUE(header->isStorePulsing());

    // One click does two things: it opens the overlay and clears the waiting notification, and the
    // cleared notification ends the pulse and restores full alpha.
    click(store);
    EXPECT_TRUE(flag(ApplicationState::ShowStoreOverlayId));
    EXPECT_FALSE(flag(ApplicationState::StoreHasNotificationId));
    EXPECT_FALSE(store.getToggleState());
    EXPECT_FALSE(header->isStorePulsing());
    EXPECT_FLOAT_EQ(store.getAlpha(), 1.0f);

    state().getRuntime().setProperty(ApplicationState::StoreHasNotificationId, true, nullptr);
    // The overlay is still open from the first click, so this one closes it. The notification that
    // came in meanwhile stays for the next opening.
    click(store);
    EXPECT_FALSE(flag(ApplicationState::ShowStoreOverlayId));
    EXPECT_TRUE(flag(ApplicationState::StoreHasNotificationId)) << "closing the store dismisses nothing";
}

// Samples the curve at fixed points of its progress from 0 to 1, with no header and no timer. For
// the argument 5 it is still below 0.95 at 0.1 and has reached 0.99 by 463 / 2500, about 0.185.
TEST(HeaderPulse, TheCurveRisesHoldsAndFalls)
{
    using Pulse = Header::PulseAnimator;
    EXPECT_FLOAT_EQ(Pulse::curveValue(5, 0.0f), 0.0f);
    EXPECT_GE(Pulse::curveValue(5, 463.0f / 2500.0f), 0.99f);
    // The limit caps the value at 1, so this passes when the raw curve is at 1 or overshoots it.
    EXPECT_GE(juce::jlimit(0.0f, 1.0f, Pulse::curveValue(5, 0.5f)), 1.0f);
    EXPECT_LT(Pulse::curveValue(5, 0.1f), 0.95f);
    EXPECT_FLOAT_EQ(Pulse::curveValue(1, 0.25f), 0.5f);
    EXPECT_FLOAT_EQ(Pulse::curveValue(9, 0.3f), 0.0f);
}

TEST_F(HeaderFixture, ThePresetAreaShowsTheCurrentPresetAndItsMarker)
{
    EXPECT_EQ(shows("Factory Default"), "Factory Default") << "unconnected: the runtime tree's name";
    connect();
    EXPECT_EQ(shows("Factory Default"), "Factory Default");

    auto* output = state().getParameterState().getParameter("output");
    // Takes a normalised value from 0 to 1. It differs from what the preset holds, which brings up
    // the marker; going back to the default below removes it, so the marker reflects a comparison
    // and not a flag that stays set.
    output->setValueNotifyingHost(0.3f);
    EXPECT_EQ(shows("Factory Default *"), "Factory Default *");
    output->setValueNotifyingHost(output->getDefaultValue());
    EXPECT_EQ(shows("Factory Default"), "Factory Default");

    // The menu is the model's, then a separator and "Empty All And Reset".
    const auto menu = presets().buildMenu();
    juce::Array<int> ids;
    juce::String lastText;
    // The iterator is not asked to search submenus, so it visits the top level only, and lastText
    // ends up as the text of the bottom entry.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        ids.add(it.getItem().itemID);
        lastText = it.getItem().text;
    }
    EXPECT_EQ(ids.getLast(), HeaderPresetMenu::emptyAllAndResetId);
    EXPECT_EQ(lastText, "Empty All And Reset");
    EXPECT_TRUE(ids.contains(1) && ids.contains(2));

    // Passes a menu id as if the popup had returned it. Id 9 stands for "Crunch Guitar 1" here,
    // and loading it is an undo step of its own.
    presets().handleMenuResult(9);
    EXPECT_EQ(shows("Crunch Guitar 1"), "Crunch Guitar 1");
    EXPECT_EQ(undo().getUndoDescription(), "Load Preset: Crunch Guitar 1");
}

// The order stepped through begins with "Factory Default", "Clean Guitar 1" and "Clean Guitar 2"
// and ends with "Solo Guitar", until a preset is added behind it further down.
TEST_F(HeaderFixture, TheArrowsStepThroughEveryPresetAndWrapAround)
{
    connect();
    auto& next = presets().getNextButton();
    auto& previous = presets().getPreviousButton();
    EXPECT_EQ(next.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));

    click(next);
    EXPECT_EQ(currentPreset(), "Clean Guitar 1");
    click(next);
    EXPECT_EQ(currentPreset(), "Clean Guitar 2");
    click(previous);
    click(previous);
    EXPECT_EQ(currentPreset(), "Factory Default");
    click(previous);
    EXPECT_EQ(currentPreset(), "Solo Guitar") << "the first wraps to the last";
    click(next);
    EXPECT_EQ(currentPreset(), "Factory Default") << "the last wraps to the first";

    // A modified preset still steps from where it is.
    click(next);
    // Modifies "Clean Guitar 1". The next click must go on to "Clean Guitar 2" and not start again
    // from the first preset.
    state().getParameterState().getParameter("output")->setValueNotifyingHost(0.3f);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    click(next);
    EXPECT_EQ(currentPreset(), "Clean Guitar 2");

    // A preset file the tree only promises is read and loaded when stepped onto.
    auto& root = *processor->getRootPresetBank();
    // The new preset goes into the sub-bank at index 1, which puts it behind "Solo Guitar" and
    // makes it the one that stepping back from the first preset reaches.
    const auto userBankId = root.getSubBank(1)->id;
    auto author = processor->getPresetManager()->createPreset("Promised");
    VARO::Test::TemporaryFolder folder;
    ASSERT_TRUE(savePresetFile(author, folder.get()).wasOk());
    // The tree gets just the file's location. The file is read when the preset is stepped onto, so
    // the temporary folder has to exist until then.
    root.addPreset(PresetPromise(folder.getChildFile("Promised.preset")), userBankId);
    click(previous);
    click(previous);
    EXPECT_EQ(currentPreset(), "Factory Default");
    click(previous);
    EXPECT_EQ(currentPreset(), "Promised");
    // std::get throws if menu id 17 still stands for a promise, so this line also checks that
    // loading replaced the promise with a real preset.
    EXPECT_TRUE(
        root.findItem<PresetContainer>(std::get<PresetContainer*>(*root.getPresetByMenuId(17, 6))->id))
        << "it is a preset of the tree now";
    click(next);
    EXPECT_EQ(currentPreset(), "Factory Default");
}

TEST_F(HeaderFixture, SavingGoesThroughTheFileChooserAndReportsFailures)
{
    connect();
    ErrorSubscriber errors(processor->getMessageBus());
    juce::StringArray asked;
    std::function<void(const juce::File&)> pending;
    // Stands in for the file chooser: it notes the suggested name and keeps the completion, so the
    // test can play the user's choice later by calling it with a file.
    presets().onSaveAs = [&](const juce::String& name, std::function<void(const juce::File&)> completion)
    {
        asked.add(name);
        pending = std::move(completion);
    };

    // "Save" over a read-only preset asks for a new name instead.
    presets().handleMenuResult(MenuIds::save);
    ASSERT_EQ(asked, juce::StringArray({""}));

    // The chosen file names the preset, cleaned of what a preset name cannot hold.
    const auto folder = FactoryPresets::userPresetFolder();
    pending(folder.getChildFile("Lead:2?.preset"));
    // The file exists as soon as the completion returns. Loading comes later, when the preset has
    // appeared in the tree, and so the next check has to wait.
    EXPECT_TRUE(folder.getChildFile("Lead2.preset").existsAsFile());
    EXPECT_TRUE(VARO::Test::runMessageLoopUntil([&] { return currentPreset() == "Lead2"; }))
        << "the saved preset is loaded once the folder shows it";
    EXPECT_EQ(errors.next(), "");

    presets().handleMenuResult(MenuIds::saveAs);
    // "Save As" suggests the name of the current preset. An index beyond the end of a StringArray
    // gives an empty string, so a request that was not made fails here without a crash.
    EXPECT_EQ(asked[1], "Lead2");

    // Failures reach the error dialog and leave nothing to load later.
    EXPECT_TRUE(presets().saveToFile(folder.getChildFile("???.preset")).failed());
    EXPECT_EQ(errors.next(), "Preset could not be saved. Preset name can not be empty.");
    // A pending preset is one that waits to be loaded after saving. If the flag stayed set after a
    // failure, the load would go on waiting for a file that was not written.
    EXPECT_FALSE(presets().getModel()->hasPendingPreset);

    // A plain file cannot contain another file, so saving to a path below it has to fail.
    const auto blocker = folder.getChildFile("NotAFolder");
    blocker.replaceWithText("a file where the folder should be");
    EXPECT_TRUE(presets().saveToFile(blocker.getChildFile("Tone.preset")).failed());
    EXPECT_NE(errors.next(), "");
    EXPECT_FALSE(presets().getModel()->hasPendingPreset);

    // A cancelled dialog does nothing.
    EXPECT_TRUE(presets().saveToFile({}).wasOk());
    EXPECT_EQ(errors.next(), "");
}

TEST_F(HeaderFixture, EmptyAllAndResetLeavesNothingLoadedAndNothingToUndo)
{
    connect();
    presets().handleMenuResult(9);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    ASSERT_EQ(currentPreset(), "Crunch Guitar 1");
    // Moves the state away from the empty one in several ways, with the other snapshot, another
    // selected impulse and a changed parameter, so that the checks below can tell what the reset
    // touches.
    snapshots().setSnapshot(Snapshot::B);
    state().selectedImpulse().setValue(3, nullptr);
    state().getParameterState().getParameter("output")->setValueNotifyingHost(0.9f);

    bool asked = false;
    presets().onEmptyAllAndReset = [&]
    {
        asked = true;
        HeaderActions::emptyAllAndReset(*processor);
    };
    presets().handleMenuResult(HeaderPresetMenu::emptyAllAndResetId);
    ASSERT_TRUE(asked);

    for (int slot = 0; slot < ImpulseState::numSlots; ++slot)
        EXPECT_FALSE(state().getSlot(slot).hasIr()) << slot;
    for (auto* parameter : processor->getParameters())
        EXPECT_FLOAT_EQ(parameter->getValue(), parameter->getDefaultValue()) << parameter->getName(100);
    EXPECT_EQ(snapshots().getCurrentSnapshot(), Snapshot::A);
    // The selection is not part of the reset: it stays at 3 while the parameters return to their
    // defaults.
    EXPECT_EQ(state().selectedImpulse().get(), 3);
    // Checked before the switch below, because switching snapshots can itself be recorded as an
    // undo step.
    EXPECT_FALSE(undo().canUndo());
    snapshots().setSnapshot(Snapshot::B);
    EXPECT_FALSE(state().getSlot(0).hasIr()) << "snapshot B is the empty state too";
}

// Under Xvfb: the menu opens as a real popup, and a second click while it is open opens no other.
TEST_F(HeaderFixture, TheMenuOpensOnceAndClosesWithNoResult)
{
    connect();
    header->setVisible(true);
    header->addToDesktop(0);
    // A menu closes as soon as no window of the process has the focus: the header's window takes it,
    // whatever windows earlier tests of this process opened and closed.
    header->toFront(true);
    // Gaining the focus is up to the window system and takes time, so wait for it before opening a
    // menu.
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return header->isShowing() && juce::Process::isForegroundProcess(); }));

    // Every popup menu is a window of its own on the desktop.
    auto& desktop = juce::Desktop::getInstance();
    // Counted after the header's own window was added, so the one extra component expected below
    // can only be the menu.
    const auto windowsBefore = desktop.getNumComponents();
    presets().showMenu();
    // The menu counts as open from the call itself, while its window may appear later and is
    // waited for.
    EXPECT_TRUE(presets().isMenuOpen());
    ASSERT_TRUE(
        VARO::Test::runMessageLoopUntil([&] { return desktop.getNumComponents() == windowsBefore + 1; }));
    const auto at = juce::Point<float>(100.0f, 15.0f);
    const auto now = juce::Time::getCurrentTime();
    // The point (100, 15) lies inside the name area, which spans 30 to 340 and 0 to 37, so this
    // press is one that could open the menu.
    presets().mouseDown(juce::MouseEvent(desktop.getMainMouseSource(), at,
                                         juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                         &presets(), &presets(), now, at, now, 1, false));
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_TRUE(presets().isMenuOpen());
    EXPECT_EQ(desktop.getNumComponents(), windowsBefore + 1) << "the second click opened another menu";

    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus()) << "no menu was open";
    // Dismissing reports its result through the message loop, so the open state and the window
    // count are both waited for.
    EXPECT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !presets().isMenuOpen(); }));
    EXPECT_TRUE(VARO::Test::runMessageLoopUntil([&] { return desktop.getNumComponents() == windowsBefore; }));
    EXPECT_EQ(currentPreset(), "Factory Default") << "a dismissed menu chooses nothing";
    header->removeFromDesktop();
}
} // namespace
} // namespace HeaderTestsFile
