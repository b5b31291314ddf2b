/*
 * Drives a preset menu model through a combo box, with a processor and preset files on disk behind
 * it. Each test builds a fixture that writes two user presets and attaches the model to the box.
 * It then picks menu ids as a user would and checks the box text, item states, files and reported
 * errors. Results that arrive by message show up only after the message loop has run, so the tests
 * wait before they compare. The preset folder and the preferences outlive a processor, so the
 * fixture clears both at each end.
 */
#include "Plugin/FactoryPresets.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParameterActions.h"
#include "Support/ErrorSubscriber.h"
#include "Support/TestSupport.h"
#include "td_presets/PresetMenuModel.h"

#include <gtest/gtest.h>

namespace PresetMenuTestsFile
{
using namespace TarnelDigital::Presets;
using Model = PresetMenuModel<VAROAppContext>;

namespace
{
using VARO::Test::ErrorSubscriber;

// Takes the place of the desktop launcher, so that no test opens a file manager. A refused launch
// is recorded as well, because the command is stored before the result is returned.
struct RecordingLauncher : DesktopLauncher
{
    bool launch(const juce::StringArray& programAndArguments) override
    {
        launched.add(programAndArguments.joinIntoString("|"));
        return succeed;
    }
    juce::StringArray launched;
    bool succeed = true;
};

// "id:text" for every item, "[title: ...]" for sub-menus, "-" marks a disabled item.
juce::String describe(const juce::PopupMenu& menu)
{
    juce::StringArray parts;
    // The iterator stays on one level by default. Sub-menus are reached by the recursion below,
    // which is what puts their items inside the brackets.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            parts.add("[" + item.text + ": " + describe(*item.subMenu) + "]");
        else
            parts.add(juce::String(item.itemID) + ":" + item.text + (item.isEnabled ? "" : "-"));
    }
    return parts.joinIntoString(" ");
}

// Builds the state on disk first and the objects under test second, since the processor must find
// the preset files when it starts. With the built-in presets this gives fixed ids that the tests
// rely on: 6 to 16 are factory presets, 17 is Top and 18 is Rock/Clean.
struct MenuFixture
{
    MenuFixture()
    {
        const auto folder = FactoryPresets::userPresetFolder();
        folder.deleteRecursively();
        {
            // User presets of the state an instance starts with; no favourites, no default.
            PluginProcessor author;
            // Setting an empty tree of the same type clears the preference, so a favourite or
            // default left from an earlier run cannot change the menu or the starting preset.
            for (auto* preference : {&author.getAppContext()->favouritePresetsPreference,
                                     &author.getAppContext()->defaultPresetPreference})
                preference->setState(juce::ValueTree(preference->getType()));
            writeUserPreset(author, folder, "Top");
            writeUserPreset(author, folder.getChildFile("Rock"), "Clean");
        }
        // A folder without presets must not appear as a sub-menu; the expected menu text has no
        // entry for it.
        folder.getChildFile("Empty").createDirectory();
        processor = std::make_unique<PluginProcessor>();
        errors = std::make_unique<ErrorSubscriber>(context().messageBus);
        model = std::make_unique<Model>(context());
        model->setLauncher(launcher);
        model->setComboBox(box);
    }
    ~MenuFixture()
    {
        // Must come before the resets, because the preferences belong to the processor's context.
        // A default left behind would make the next instance start on another preset.
        for (auto* preference : {&context().favouritePresetsPreference, &context().defaultPresetPreference})
            preference->setState(juce::ValueTree(preference->getType()));
        // The model and the subscriber were both built on the processor's context, so they go
        // before the processor.
        model.reset();
        errors.reset();
        processor.reset();
        FactoryPresets::userPresetFolder().deleteRecursively();
    }

    // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper, not the
    // calling test.
    static void writeUserPreset(PluginProcessor& author, const juce::File& folder, const juce::String& name)
    {
        auto preset = author.getPresetManager()->createPreset(name);
        ASSERT_TRUE(createPresetFolder(folder).wasOk());
        ASSERT_TRUE(savePresetFile(preset, folder).wasOk());
    }

    VAROAppContext& context() { return *processor->getAppContext(); }
    void choose(int id)
    {
        // Selecting without a notification and then calling the handler directly makes the choice
        // run once, before choose() returns.
        box.setSelectedId(id, juce::dontSendNotification);
        model->comboBoxChanged(&box);
    }
    // The box's text once it shows the expected one (or on a hang, whatever it shows).
    juce::String shows(const juce::String& expected)
    {
        // The name shows first; the menu's items are refreshed by the messages that follow it.
        VARO::Test::runMessageLoopUntil([&] { return box.getText() == expected; });
        VARO::Test::deliverPostedMessages();
        return box.getText();
    }
    // Meaningful only after shows(), which delivers the messages that refresh the items.
    bool enabled(int id) { return box.isItemEnabled(id); }
    void edit(float value)
    {
        auto* parameter = context().parameters.getParameter("output");
        // A transaction of its own lets one undo() take back this edit and leave the preset load
        // before it alone.
        context().undoManager.beginNewTransaction();
        context().undoManager.perform(
            new SetParamAction(parameter, value, parameter->getValue(), -1, nullptr));
    }
    PresetContainer& presetAt(int menuId)
    {
        // The lookup can also yield something other than a preset; std::get then throws instead of
        // returning a wrong reference.
        return *std::get<PresetContainer*>(
            *context().rootBank.getPresetByMenuId(menuId, MenuIds::firstPreset));
    }

    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<ErrorSubscriber> errors;
    RecordingLauncher launcher;
    juce::ComboBox box;
    std::unique_ptr<Model> model;
};
} // namespace

TEST(PresetMenuModelTest, ListsTheTreeWithIdsThenTheCommands)
{
    MenuFixture f;
    // Commands own ids 1 to 5 although they are listed last. Presets count up from 6 in tree order
    // and sub-menus use no number, so Top is 17 and Clean inside Rock is 18.
    EXPECT_EQ(
        describe(*f.box.getRootMenu()),
        "6:Factory Default [Factory: 7:Clean Guitar 1 8:Clean Guitar 2 9:Crunch Guitar 1 10:Crunch Guitar 2 "
        "11:Electric Bass 12:Lead Guitar 1 13:Lead Guitar 2 14:Rhythm Guitar 1 15:Rhythm Guitar 2 "
        "16:Solo Guitar] [User Presets: 17:Top [Rock: 18:Clean]] 1:Save- 2:Save As.. 3:Revert To Saved "
        "4:Set Current Preset As Default 5:Open User Preset Folder");
    EXPECT_EQ(f.shows("Factory Default"), "Factory Default");
    EXPECT_EQ(f.box.getSelectedId(), 6);
    EXPECT_EQ(f.box.getTextWhenNothingSelected(), "DefaultPreset");

    // Without "Set As Default" the other ids keep their numbers.
    f.model->showSetAsDefaultItem = false;
    f.model->refresh();
    EXPECT_TRUE(describe(*f.box.getRootMenu())
                    .endsWith("1:Save- 2:Save As.. 3:Revert To Saved 5:Open User Preset Folder"));
}

TEST(PresetMenuModelTest, EditsMarkThePresetAndRevertOrUndoClearTheMark)
{
    MenuFixture f;
    f.choose(17);
    EXPECT_EQ(f.shows("Top"), "Top");
    EXPECT_TRUE(f.enabled(MenuIds::save));
    EXPECT_FALSE(f.enabled(MenuIds::revert));

    f.edit(0.2f);
    EXPECT_EQ(f.shows("Top*"), "Top*");
    EXPECT_TRUE(f.enabled(MenuIds::revert));

    f.context().undoManager.undo();
    EXPECT_EQ(f.shows("Top"), "Top");
    EXPECT_FALSE(f.enabled(MenuIds::revert));

    f.edit(0.3f);
    EXPECT_EQ(f.shows("Top*"), "Top*");
    f.choose(MenuIds::revert);
    EXPECT_EQ(f.shows("Top"), "Top");
    // Choosing Revert put the command's own id into the box, so the model has to select the preset
    // again.
    EXPECT_EQ(f.box.getSelectedId(), 17);

    // A factory preset cannot be saved over.
    f.choose(9);
    EXPECT_EQ(f.shows("Crunch Guitar 1"), "Crunch Guitar 1");
    EXPECT_FALSE(f.enabled(MenuIds::save));
    EXPECT_EQ(f.errors->next(), "");
}

TEST(PresetMenuModelTest, FavouritesFollowThePreferenceAndReportWhatTheyCannotFind)
{
    struct Case
    {
        const char* value;
        const char* favourites; // the Favourites sub-menu, or "" for none
        const char* error;
    };
    // Paths are separated by "|" and blank entries are skipped silently. A missing path and a path
    // to a folder give different messages, joined by a newline in one error. Favourites reuse the
    // ids of the tree, and with no valid entry the sub-menu is left out.
    const Case cases[] = {
        {"/Factory/Solo Guitar| |  |/User Presets/Rock/Clean", "[Favourites: 16:Solo Guitar 18:Clean]", ""},
        {" | |", "", ""},
        {"/Factory/Gone|/Factory|/Factory/Clean Guitar 1", "[Favourites: 7:Clean Guitar 1]",
         "Favourite presets not found: /Factory/Gone\nInvalid preset types at paths: /Factory"},
        {"/User Presets/Rock", "", "Invalid preset types at paths: /User Presets/Rock"},
    };
    MenuFixture f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        juce::ValueTree value("FavouritePresets");
        value.setProperty("Value", c.value, nullptr);
        f.context().favouritePresetsPreference.setState(value);
        // Discards whatever setting the preference has reported, so the later check sees the error
        // from refresh().
        f.errors->next();
        f.model->refresh();
        const auto menu = describe(*f.box.getRootMenu());
        // Without a Favourites sub-menu the first cut already gives an empty string. Stopping at
        // the first "]" is enough because favourites hold no nested menus.
        const auto favourites =
            menu.fromFirstOccurrenceOf("[Favourites", true, false).upToFirstOccurrenceOf("]", true, false);
        EXPECT_EQ(favourites, c.favourites);
        EXPECT_EQ(f.errors->next(), c.error);
    }
}

TEST(PresetMenuModelTest, SetAsDefaultRewritesThePreferencesFile)
{
    MenuFixture f;
    f.choose(12);
    f.choose(MenuIds::setAsDefault);
    // The test runs no message loop of its own between the choice and this read, so the preference
    // is expected to be on disk already.
    const auto file = f.processor->getGlobalPreferences()->getSettingsFile();
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_TRUE(file.loadFileAsString().contains("/Factory/Lead Guitar 1"));
    EXPECT_TRUE(f.presetAt(12).isDefault);

    // A new instance starts with it.
    PluginProcessor next;
    EXPECT_EQ(next.getPresetManager()->getCurrentPreset()->get().name, "Lead Guitar 1");
    f.context().defaultPresetPreference.setState(juce::ValueTree(IDs::Default));
}

TEST(PresetMenuModelTest, SavingWritesTheRightFolderAndTheSavedPresetBecomesCurrent)
{
    MenuFixture f;
    const auto folder = FactoryPresets::userPresetFolder();

    // "Save" of a user preset writes into its own sub-folder.
    f.choose(18);
    f.edit(0.1f);
    EXPECT_EQ(f.shows("Clean*"), "Clean*");
    f.choose(MenuIds::save);
    EXPECT_EQ(f.errors->next(), "");
    EXPECT_EQ(f.shows("Clean"), "Clean") << "the watcher re-read the file";
    EXPECT_FALSE(folder.getChildFile("Clean.preset").exists());
    EXPECT_TRUE(folder.getChildFile("Rock/Clean.preset").existsAsFile());

    // "Save" with a factory preset asks for a name; OK with a new name writes at the top and the
    // new preset becomes current, undoably.
    juce::String answer = "My Lead";
    int prompts = 0;
    f.model->setNamePrompt(
        [&](std::function<void(bool, juce::String)> done)
        {
            ++prompts;
            // The answer arrives later, as from a dialog. The inner lambda copies the text at the
            // time of the prompt, while the outer one refers to the variable, so changing answer
            // affects the next prompt only.
            juce::MessageManager::callAsync([done, answer] { done(true, answer); });
        });
    f.choose(13);
    f.choose(MenuIds::save);
    // The prompt is requested inside choose(), so it can be counted at once; only its answer needs
    // the message loop.
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(VARO::Test::runMessageLoopUntil([&] { return f.box.getText() == "My Lead"; }))
        << f.box.getText();
    EXPECT_TRUE(folder.getChildFile("My Lead.preset").existsAsFile());
    EXPECT_EQ(f.context().undoManager.getUndoDescription(), "Load Preset: My Lead");

    // Blanks only: nothing written, the error reaches the subscriber, nothing is armed.
    answer = "   ";
    f.choose(MenuIds::saveAs);
    EXPECT_EQ(f.errors->next(), "Preset could not be saved. Preset name can not be empty.");
    // Checked after the error has arrived. Before that the answer would not have been delivered,
    // and the check would pass without a save being tried.
    EXPECT_FALSE(f.model->hasPendingPreset);
}

TEST(PresetMenuModelTest, FailuresAreReportedAndArmNoPendingLoad)
{
    MenuFixture f;
    const auto folder = FactoryPresets::userPresetFolder();

    // The folder cannot be made: a file stands where it should be.
    folder.deleteRecursively();
    folder.replaceWithText("not a folder");
    ASSERT_TRUE(f.model->savePreset("Nowhere", {}).failed());
    EXPECT_FALSE(f.model->hasPendingPreset);
    // This prompt answers at once, so the whole failed save happens within choose().
    f.model->setNamePrompt([](std::function<void(bool, juce::String)> done) { done(true, "Nowhere"); });
    f.choose(MenuIds::saveAs);
    EXPECT_TRUE(f.errors->next().startsWith("Path exists but is not a directory: "));

    // Opening the folder: a missing folder and a launch that fails are both reported.
    f.choose(MenuIds::openFolder);
    // The path still holds a plain file, so the failure is reported without reaching the launcher.
    EXPECT_EQ(f.errors->next(), "Opening preset folder failed, path: " + folder.getFullPathName());
    EXPECT_TRUE(f.launcher.launched.isEmpty());
    folder.deleteFile();
    folder.createDirectory();
    f.launcher.succeed = false;
    f.choose(MenuIds::openFolder);
    EXPECT_EQ(f.errors->next(), "Opening preset folder failed, path: " + folder.getFullPathName());
    f.launcher.succeed = true;
    f.choose(MenuIds::openFolder);
    EXPECT_EQ(f.errors->next(), "");
    // Two entries: the refused launch and the successful one. The attempt on the plain file left
    // none.
    EXPECT_EQ(f.launcher.launched.joinIntoString("\n"),
              "xdg-open|" + folder.getFullPathName() + "\nxdg-open|" + folder.getFullPathName());

    // An id that no longer names anything.
    f.choose(400);
    EXPECT_EQ(f.errors->next(), "NotFound");
}

TEST(PresetMenuModelTest, TheNamePromptFiltersItsFieldAndCancelWritesNothing)
{
    MenuFixture f;
    f.choose(MenuIds::saveAs);
    auto* window = f.model->getNamePromptWindow();
    ASSERT_NE(window, nullptr);
    auto* editor = window->getTextEditor(PresetNameTextBoxId);
    ASSERT_NE(editor, nullptr);
    editor->insertTextAtCaret("A<b>:c\"/\\|?*d");
    EXPECT_EQ(editor->getText(), "Abcd");

    // Zero means cancel. The modal callback comes by message, so the messages must be delivered
    // before the window is gone, and the old pointer must not be used afterwards.
    window->exitModalState(0);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(f.model->getNamePromptWindow(), nullptr);
    EXPECT_FALSE(FactoryPresets::userPresetFolder().getChildFile("Abcd.preset").exists());

    // OK saves what was typed; a model destroyed with its prompt open saves nothing.
    f.choose(MenuIds::saveAs);
    // The surrounding blanks are trimmed: "  Typed  " ends up as Typed.preset.
    f.model->getNamePromptWindow()->getTextEditor(PresetNameTextBoxId)->setText("  Typed  ");
    f.model->getNamePromptWindow()->exitModalState(1);
    EXPECT_TRUE(VARO::Test::runMessageLoopUntil(
        [] { return FactoryPresets::userPresetFolder().getChildFile("Typed.preset").existsAsFile(); }));

    f.choose(MenuIds::saveAs);
    f.model->getNamePromptWindow()->getTextEditor(PresetNameTextBoxId)->setText("Lost");
    f.model.reset();
    // Gives any callback still queued from the closed prompt the chance to run without its model
    // before the file is looked for.
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_FALSE(FactoryPresets::userPresetFolder().getChildFile("Lost.preset").exists());
}
} // namespace PresetMenuTestsFile
