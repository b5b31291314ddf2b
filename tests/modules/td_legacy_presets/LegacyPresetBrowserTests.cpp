/*
 * Drives the preset browser against a manager and a preset folder on disk, and checks what reaches
 * the manager, the "gain" parameter, the files and the browser's own controls. A test usually
 * stores its presets first, then calls build(), then acts on the browser through its public
 * members. Ids 1 and 2 are the fixed entries for the default preset and the reset, and user
 * presets count from 3 in list order. Button clicks and some steps through the list take effect
 * only once the message loop has run, so those checks wait for a condition, while direct calls and
 * synchronous notifications are checked at once.
 */
#include "td_legacy_presets/LegacyPresetPopups.h"

#include "LegacyManagerFixture.h"

namespace LegacyPresetBrowserTestsFile
{
namespace
{
using TD_Core::PresetManagerComponent;
using TD_Core::StateAndPresetManager;

// The browser of the test's manager in a parent of 1000 x 600, placed at 1000 x 50, with every
// notification hook counting its calls.
class LegacyBrowserTest : public VARO::Test::LegacyManagerTest
{
protected:
    LegacyBrowserTest() { parent.setBounds(0, 0, 1000, 600); }

    ~LegacyBrowserTest() override
    {
        // The browser goes first, and the messages still queued are delivered while the parent and
        // the base fixture's manager exist. Left to the implicit member destruction, the browser
        // would die only after this body, with nothing delivering messages behind it.
        browser.reset();
        VARO::Test::deliverPostedMessages();
    }

    // Can be called again after browser.reset(). The rescan comes last, when the hooks are in
    // place and the browser is laid out, so that files a test wrote into the folder by hand are
    // listed too.
    void build(bool showUndoRedo = true)
    {
        browser = manager.createPresetManagerComponent(parent, showUndoRedo);
        // The parent only shows the browser; ownership stays with the unique_ptr.
        parent.addAndMakeVisible(*browser);
        browser->onSavePanelOpened = [this]
        {
            ++savePanelOpened;
        };
        browser->onSavePanelClosed = [this]
        {
            ++savePanelClosed;
        };
        browser->onDeletePanelOpened = [this]
        {
            ++deletePanelOpened;
        };
        browser->onDeletePanelClosed = [this]
        {
            ++deletePanelClosed;
        };
        browser->onPresetLoaded = [this]
        {
            ++presetsLoaded;
        };
        browser->setBoundsFloat(0.0f, 0.0f, 1000.0f, 50.0f);
        StateAndPresetManager::rescanPresetFolder(manager);
    }

    // Three user presets A, B and C (ids 3 to 5), gain 1, 2 and 3.
    void storeThree()
    {
        for (int i = 0; i < 3; ++i)
        {
            set("gain", static_cast<float>(i + 1));
            // A failed ASSERT leaves only this helper, not the test that called it. Gain is the id
            // less 2: i = 1 stores "B" with gain 2, which gets id 4.
            ASSERT_TRUE(
                manager.storePreset(juce::String::charToString(static_cast<juce::juce_wchar>('A' + i)))
                    .wasOk());
        }
    }

    juce::Component parent;
    std::unique_ptr<PresetManagerComponent> browser;
    // Running totals for the whole test, so a second panel closing is expected as 2, not 1.
    int savePanelOpened = 0, savePanelClosed = 0, deletePanelOpened = 0, deletePanelClosed = 0,
        presetsLoaded = 0;
};

// The entries form a ring of ids 1 to 5: forward from 5 gives 1, back from 1 gives 5. Each case
// names the starting entry, the direction, the way the manager is expected to be told and the id
// it ends on.
TEST_F(LegacyBrowserTest, StepsThroughTheEntriesThatExistAndWrapsAround)
{
    storeThree();
    build();
    ASSERT_EQ(manager.getPresetList(), juce::StringArray({"A", "B", "C"}));

    // The fixed entries are seen through the manager's load counters right after the call. A user
    // preset is seen through the current id, after waiting.
    enum class Then
    {
        defaultPreset,
        reset,
        select
    };
    struct Case
    {
        int from;
        bool forward;
        Then then;
        int selected;
    };
    for (const auto& c : {Case{5, true, Then::defaultPreset, 1}, Case{1, true, Then::reset, 2},
                          Case{3, false, Then::reset, 2}, Case{2, false, Then::defaultPreset, 1},
                          Case{1, false, Then::select, 5}, Case{3, true, Then::select, 4}})
    {
        // Moves the list without loading anything, so the manager still holds the id of the
        // previous case. The last case shows which of the two counts: the manager is at 5, the
        // list at 3, and the step leads to 4, not to 1.
        browser->presetList.setSelectedId(c.from, juce::dontSendNotification);
        // The counters keep growing over the cases, so each case compares with the values just
        // before its step.
        const auto defaults = manager.defaultLoads, resets = manager.resetLoads;
        browser->switchPreset(c.forward);
        if (c.then == Then::select)
        {
            ASSERT_TRUE(
                VARO::Test::runMessageLoopUntil([&] { return manager.currentPresetId == c.selected; }))
                << c.from;
            // For id 4 this expects gain 4 - 2 = 2 and, in the next check, the name at index 4 - 3
            // = 1, which is "B".
            EXPECT_FLOAT_EQ(value("gain"), static_cast<float>(c.selected - 2)) << c.from;
            EXPECT_EQ(manager.getDisplayPresetName(), manager.getPresetList()[c.selected - 3]);
        }
        else
        {
            EXPECT_EQ(manager.defaultLoads, defaults + (c.then == Then::defaultPreset ? 1 : 0)) << c.from;
            EXPECT_EQ(manager.resetLoads, resets + (c.then == Then::reset ? 1 : 0)) << c.from;
            EXPECT_EQ(manager.currentPresetId, c.selected) << c.from;
        }
    }

    // Arrow keys step too; with shift held they do nothing.
    browser->presetList.setSelectedId(2, juce::dontSendNotification);
    EXPECT_TRUE(browser->presetList.keyPressed(juce::KeyPress(juce::KeyPress::leftKey)));
    EXPECT_EQ(manager.currentPresetId, 1);
    // Taken after the first key press, which has itself loaded the default preset.
    const auto defaults = manager.defaultLoads;
    // Returning false marks the key as not used, so that it can go on to other components.
    EXPECT_FALSE(browser->presetList.keyPressed(
        juce::KeyPress(juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ(manager.defaultLoads, defaults);
}

// A modified preset is shown with a mark, a text that matches no entry, so the list has no
// selected id. The step must then start from the manager's current id.
TEST_F(LegacyBrowserTest, StepsFromAModifiedPresetStayWithinTheList)
{
    storeThree();
    build();
    struct Case
    {
        int currentId;
        juce::String shown;
        bool forward;
        // The first two are the calls to be added to the counters, 0 or 1. An expectSelected of 0
        // means that no user preset is to be loaded.
        int expectDefault, expectReset, expectSelected;
    };
    // From 5 forward the step wraps to the default preset, and from 3 back it reaches the reset
    // entry. The id -1 stands for a preset that is not in the list; going back from there leads to
    // the last entry, 5.
    for (const auto& c :
         {Case{4, "B*", true, 0, 0, 5}, Case{5, "C*", true, 1, 0, 0}, Case{3, "A*", false, 0, 1, 0},
          Case{-1, "Gone*", false, 0, 0, 5}, Case{1, "Default Preset*", true, 0, 1, 0},
          Case{2, "Reset Everything*", true, 0, 0, 3}})
    {
        manager.currentPresetId = c.currentId;
        browser->presetList.setText(c.shown, juce::dontSendNotification);
        // Checks the premise of the case: with an id still selected, the step would not depend on
        // currentPresetId.
        ASSERT_EQ(browser->presetList.getSelectedId(), 0) << c.shown;
        const auto defaults = manager.defaultLoads, resets = manager.resetLoads;
        browser->switchPreset(c.forward);
        if (c.expectSelected != 0)
        {
            ASSERT_TRUE(
                VARO::Test::runMessageLoopUntil([&] { return manager.currentPresetId == c.expectSelected; }))
                << c.shown;
        }
        EXPECT_EQ(manager.defaultLoads, defaults + c.expectDefault) << c.shown;
        EXPECT_EQ(manager.resetLoads, resets + c.expectReset) << c.shown;
        // Two fixed entries and three presets make 1 to 5 the valid ids, so the -1 of the "Gone*"
        // case must not survive its step.
        EXPECT_GE(manager.currentPresetId, 1) << c.shown;
        EXPECT_LE(manager.currentPresetId, 5) << c.shown;
    }
}

TEST_F(LegacyBrowserTest, WithoutUserPresetsTheListHoldsItsFixedEntriesAndStepsBetweenTwo)
{
    build(false);
    // The button exists even when it is not wanted; it is just never added to a parent.
    EXPECT_EQ(browser->undoButton.getParentComponent(), nullptr);
    const auto* menu = browser->presetList.getRootMenu();
    juce::StringArray texts;
    // With false the iterator stays on the top level; an entry that opens a sub-menu is marked
    // with ">" instead of being entered.
    for (juce::PopupMenu::MenuItemIterator it(*menu, false); it.next();)
        texts.add(it.getItem().text + (it.getItem().subMenu != nullptr ? ">" : ""));
    EXPECT_EQ(texts, juce::StringArray({"Default Preset", "Reset Everything", "---", "My Presets_category>",
                                        "---", "Save As", "Open Folder"}));
    EXPECT_EQ(browser->presetList.getText(), "DEFAULT");

    // Only ids 1 and 2 exist here, so forward from 2 wraps straight back to 1.
    browser->presetList.setSelectedId(1, juce::dontSendNotification);
    browser->switchPreset(true);
    EXPECT_EQ(manager.resetLoads, 1);
    browser->presetList.setSelectedId(2, juce::dontSendNotification);
    browser->switchPreset(true);
    EXPECT_EQ(manager.defaultLoads, 1);
    EXPECT_EQ(manager.currentPresetId, 1);
}

TEST_F(LegacyBrowserTest, ListsFolderPresetsInTheirSubMenusAndTicksTheSelection)
{
    storeThree();
    ASSERT_TRUE(presetFolder().getChildFile("Amps").createDirectory().wasOk());
    // The content is no valid preset, which does not matter because this test lists the file and
    // never loads it.
    ASSERT_TRUE(presetFolder().getChildFile("Amps").getChildFile("Stack.xml").replaceWithText("x"));
    build();
    EXPECT_EQ(StateAndPresetManager::shared().userPresetFolderNames, juce::StringArray({"Amps"}));

    // Everything below takes id 3 to be "Stack", so this is asserted first.
    ASSERT_EQ(browser->presetList.getItemText(browser->presetList.indexOfItemId(3)), "Stack");
    browser->presetList.setSelectedId(3, juce::dontSendNotification);
    browser->updatePresetMenuHighlighting();
    juce::StringArray ticked;
    // A std::function rather than auto, because the lambda calls itself by name. It notes an item
    // before entering its sub-menu, so the ticks come out from the outermost menu inwards.
    std::function<void(const juce::PopupMenu&)> collect = [&](const juce::PopupMenu& menu)
    {
        for (juce::PopupMenu::MenuItemIterator it(menu, false); it.next();)
        {
            if (it.getItem().isTicked)
                ticked.add(it.getItem().text);
            if (it.getItem().subMenu != nullptr)
                collect(*it.getItem().subMenu);
        }
    };
    collect(*browser->presetList.getRootMenu());
    EXPECT_EQ(ticked, juce::StringArray({"My Presets_category", "Amps_category", "Stack"}));
}

TEST_F(LegacyBrowserTest, SnapshotButtonsSwitchOnceAndTheCopyArrowBlinksTheOther)
{
    build();
    // The button of the live snapshot is on and disabled, and only the arrow that copies from the
    // live snapshot to the other one is visible.
    EXPECT_TRUE(browser->snapshotAButton.getToggleState());
    EXPECT_FALSE(browser->snapshotAButton.isEnabled());
    EXPECT_TRUE(browser->abCopyButton.isVisible());
    EXPECT_FALSE(browser->baCopyButton.isVisible());

    int switches = 0;
    browser->onSnapshotButtonClicked = [&]
    {
        ++switches;
    };
    set("gain", 9.0f);
    browser->snapshotBButton.triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !manager.currentSnapshotIsA; }));
    EXPECT_EQ(switches, 1);
    // The 9 was set while A was live and stays with A; B still has its starting value.
    EXPECT_FLOAT_EQ(value("gain"), 0.0f);
    EXPECT_TRUE(browser->snapshotAButton.isEnabled());
    EXPECT_FALSE(browser->snapshotBButton.isEnabled());
    EXPECT_TRUE(browser->baCopyButton.isVisible());
    EXPECT_FALSE(manager.isSwitchingSnapshot);

    // Copy B onto A: A blinks four half-periods and B stays live.
    set("gain", -4.0f);
    browser->baCopyButton.triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return browser->snapshotAButton.isBlinking(); }));
    EXPECT_FALSE(manager.currentSnapshotIsA);
    EXPECT_TRUE(manager.aSnapshotState.isEquivalentTo(manager.bSnapshotState));
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !browser->snapshotAButton.isBlinking(); }));
    EXPECT_EQ(browser->snapshotAButton.getBlinkCountdown(), 0);

    browser->snapshotAButton.triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return manager.currentSnapshotIsA; }));
    // Two, not three: the copy above did not count as a switch.
    EXPECT_EQ(switches, 2);
    // A was left at 9, so reading -4 proves that the copy replaced its state.
    EXPECT_FLOAT_EQ(value("gain"), -4.0f);

    // A browser built while B is live shows B on.
    manager.switchToSnapshot(TD_Core::SnapshotID::B);
    // Destroyed before the next one is built, since assigning over it would leave two browsers on
    // the manager for a moment.
    browser.reset();
    build();
    EXPECT_TRUE(browser->snapshotBButton.getToggleState());
    EXPECT_FALSE(browser->snapshotBButton.isEnabled());
    EXPECT_TRUE(browser->baCopyButton.isVisible());
}

TEST_F(LegacyBrowserTest, ListLoadsAreUndoableFromTheUndoButton)
{
    storeThree();
    build();
    set("gain", 0.0f);
    // The synchronous notification loads the preset within this call, so the value can be checked
    // without waiting.
    browser->presetList.setSelectedId(4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(value("gain"), 2.0f);
    EXPECT_EQ(presetsLoaded, 1);
    EXPECT_TRUE(browser->undoButton.isEnabled());

    browser->presetList.setSelectedId(5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(value("gain"), 3.0f);
    browser->undoButton.triggerClick();
    // Undoing the step from C to B brings back the id, the parameter value and the shown name
    // together.
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return manager.currentPresetId == 4; }));
    EXPECT_FLOAT_EQ(value("gain"), 2.0f);
    EXPECT_EQ(browser->presetList.getText(), "B");
    EXPECT_TRUE(browser->redoButton.isEnabled());
}

TEST_F(LegacyBrowserTest, SavePanelStoresUnderTheCleanedNameAndClosesOnce)
{
    build();
    manager.aSnapshotPresetName = "Lead";
    // Set by hand so that the browser shows the name with its modified mark, which the panel has
    // to leave out.
    manager.presetWasModified = manager.aSnapshotWasModified = true;
    browser->refreshName();
    browser->openSavePanel();
    auto* panel = dynamic_cast<PresetManagerComponent::SaveComponent*>(browser->savePanel.get());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->nameEditor.getText(), "Lead"); // without the modified mark
    EXPECT_EQ(savePanelOpened, 1);
    EXPECT_TRUE(browser->isSavePanelOpen);

    // An empty name keeps the panel open.
    panel->nameEditor.setText({});
    panel->save();
    EXPECT_TRUE(browser->isSavePanelOpen);
    // 35 characters at most.
    panel->nameEditor.insertTextAtCaret(juce::String::repeatedString("n", 50));
    // The text goes in at the caret because the editor's input limit applies there; setText does
    // not go through it.
    EXPECT_EQ(panel->nameEditor.getText().length(), 35);

    set("gain", 7.0f);
    // Each slash becomes an underscore and the dots between them stay, giving "Lead_.._Solo".
    panel->nameEditor.setText("Lead/../Solo");
    panel->saveButton.triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !browser->isSavePanelOpen; }));
    EXPECT_TRUE(presetFolder().getChildFile("Lead_.._Solo.xml").existsAsFile());
    EXPECT_EQ(manager.getDisplayPresetName(), "Lead_.._Solo");
    EXPECT_FALSE(manager.presetWasModified);
    EXPECT_EQ(savePanelClosed, 1);
    EXPECT_FALSE(browser->undoButton.isEnabled());
    // The panel is marked closed before it is destroyed, hence a second wait. After it, the panel
    // pointer must not be used, and the browser is the parent's only child.
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return browser->savePanel.get() == nullptr; }));
    EXPECT_EQ(parent.getNumChildComponents(), 1);

    // A name that cannot be stored leaves the panel open and says why.
    browser->openSavePanel();
    auto* second = dynamic_cast<PresetManagerComponent::SaveComponent*>(browser->savePanel.get());
    ASSERT_NE(second, nullptr);
    // Nothing but dots leaves no usable name once cleaned, so the store is refused.
    second->nameEditor.setText("...");
    second->save();
    EXPECT_TRUE(browser->isSavePanelOpen);
    EXPECT_NE(second->title.getText(), "Save preset");
    second->cancel();
    EXPECT_FALSE(browser->isSavePanelOpen);
    EXPECT_EQ(savePanelClosed, 2);
}

TEST_F(LegacyBrowserTest, DeletePanelDeletesThePresetItNames)
{
    storeThree();
    build();
    browser->presetList.setSelectedId(4, juce::sendNotificationSync);
    // Loading a user preset unmodified is what makes it deletable.
    ASSERT_TRUE(browser->deleteButton.isEnabled());
    browser->openDeletePanel();
    auto* panel = dynamic_cast<PresetManagerComponent::DeleteComponent*>(browser->deletePanel.get());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->presetName, "B");
    EXPECT_TRUE(panel->presetLabel.getText().contains("B"));
    panel->deleteButton.triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !browser->isDeletePanelOpen; }));
    EXPECT_FALSE(presetFolder().getChildFile("B.xml").exists());
    EXPECT_EQ(manager.getPresetList(), juce::StringArray({"A", "C"}));
    EXPECT_EQ(deletePanelClosed, 1);

    // With nothing to delete (a modified preset) the panel's DELETE does nothing and the panel
    // does not close as if it had.
    manager.presetWasModified = true;
    browser->openDeletePanel();
    auto* idle = dynamic_cast<PresetManagerComponent::DeleteComponent*>(browser->deletePanel.get());
    ASSERT_NE(idle, nullptr);
    EXPECT_FALSE(idle->deleteButton.isEnabled());
    // Called directly, because a click on the disabled button would not get as far as this method.
    idle->deletePreset();
    EXPECT_TRUE(browser->isDeletePanelOpen);
    EXPECT_EQ(manager.getPresetList().size(), 2);
    idle->cancel();
    EXPECT_EQ(deletePanelClosed, 2);
}

TEST_F(LegacyBrowserTest, SaveAsIntoThePresetFolderRescansAndMakesTheFileCurrent)
{
    storeThree();
    build();
    manager.aSnapshotPresetName = "Default Preset";
    manager.presetWasModified = manager.aSnapshotWasModified = true;
    // Switched on by hand, so that the check below can see the save switch it off.
    browser->undoButton.setEnabled(true);

    set("gain", 6.0f);
    // Stands in for the file dialog's answer. The Amps folder does not exist yet and is created by
    // the save.
    browser->saveAsChosen(presetFolder().getChildFile("Amps").getChildFile("Fresh.xml"));
    EXPECT_EQ(manager.getPresetList(), juce::StringArray({"A", "B", "C", "Fresh"}));
    // "Fresh" is at index 3 of the preset list, and 3 + 3 gives id 6.
    EXPECT_EQ(manager.currentPresetId, 6);
    EXPECT_EQ(manager.getDisplayPresetName(), "Fresh");
    EXPECT_EQ(browser->presetList.getText(), "Fresh");
    EXPECT_EQ(StateAndPresetManager::shared().userPresetNamesByFolders[0], juce::StringArray({"Fresh"}));
    EXPECT_FALSE(browser->undoButton.isEnabled());
    EXPECT_EQ(savePanelClosed, 1);

    // Over an existing preset: no new entry, no id.
    browser->saveAsChosen(presetFolder().getChildFile("A.xml"));
    EXPECT_EQ(manager.getPresetList().size(), 4);
    // The name is current but has no id, the same -1 from which the stepping test starts one of
    // its cases.
    EXPECT_EQ(manager.currentPresetId, -1);
    EXPECT_EQ(browser->presetList.getText(), "A");

    // Outside the preset folder: written, and nothing else changes.
    manager.presetWasModified = manager.aSnapshotWasModified = true;
    const auto outside = folder.getChildFile("Elsewhere").getChildFile("Out.xml");
    browser->saveAsChosen(outside);
    EXPECT_TRUE(outside.existsAsFile());
    EXPECT_EQ(manager.aSnapshotPresetName, "A");
    EXPECT_TRUE(manager.presetWasModified);
    EXPECT_EQ(manager.getPresetList().size(), 4);

    // No file chosen: nothing happens.
    browser->saveAsChosen({});
    EXPECT_EQ(manager.getPresetList().size(), 4);
}

TEST_F(LegacyBrowserTest, LaysItsControlsOutInItsFloatFrame)
{
    build();
    // A control has whole-pixel component bounds and keeps the fraction in its float bounds, so
    // its true centre is the sum of both. The same object is passed twice, once as each of its
    // base types.
    const auto centreX = [](const FloatPrecisionPositioner& item, const juce::Component& component)
    {
        return static_cast<float>(component.getX()) + item.getLocalBoundsFloat().getCentreX();
    };
    EXPECT_NEAR(browser->presetList.getLocalBoundsFloat().getWidth(), 389.47f, 0.01f);
    EXPECT_NEAR(browser->presetList.getLocalBoundsFloat().getHeight(), 40.0f, 0.01f);
    EXPECT_NEAR(centreX(browser->presetList, browser->presetList), 500.0f, 0.01f);
    EXPECT_NEAR(browser->previousPresetButton.getLocalBoundsFloat().getWidth(), 7.2f, 0.01f);
    // The arrows sit at 324.74 and 675.26, inside the list, which spans about 305.27 to 694.74.
    EXPECT_NEAR(centreX(browser->previousPresetButton, browser->previousPresetButton), 500.0f - 175.26f,
                0.01f);
    EXPECT_NEAR(centreX(browser->nextPresetButton, browser->nextPresetButton), 500.0f + 175.26f, 0.01f);
    EXPECT_NEAR(browser->snapshotAButton.getLocalBoundsFloat().getWidth(), 24.6f, 0.01f);
    EXPECT_NEAR(browser->snapshotAButton.getLocalBoundsFloat().getHeight(), 16.4f, 0.01f);
    EXPECT_NEAR(centreX(browser->snapshotAButton, browser->snapshotAButton), 16.05f, 0.01f);
    // The overlay reaches 10 pixels beyond the narrow arrow on each side, measured on the
    // whole-pixel bounds.
    EXPECT_EQ(browser->previousPresetOverlay.getBounds(),
              browser->previousPresetButton.getBounds().expanded(10));
}
} // namespace
} // namespace LegacyPresetBrowserTestsFile
