#include "Common/Directories.h"
#include "Library/Database/FileBrowserDatabase.h"
#include "Library/LibraryFolderNames.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/SharedSettings.h"
#include "Support/IrFiles.h"
#include "Support/SettingsFiles.h"
#include "Support/TestSupport.h"
#include "UI/Common/FolderAddHelper.h"
#include "UI/Dialogs/ConfirmDialog.h"
#include "UI/MainComponent.h"
#include "UI/Settings/SettingsPopup.h"
#include "UI/Setup/SetupWizard.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace LibrarySettingsTestsFile
{
using VARO::Test::runMessageLoopUntil;

namespace
{
juce::File appDir()
{
    return Directories::getDefaultAppDir();
}

using VARO::Test::forgetTheLibrary;

void writeSettings(const juce::StringArray& roots, bool setupCompleted = false)
{
    juce::ValueTree settings(SharedSettings::settingsType);
    settings.setProperty(SharedSettings::rootsKey, roots.joinIntoString(";"), nullptr);
    settings.setProperty(SharedSettings::setupCompletedKey, setupCompleted, nullptr);
    appDir().createDirectory();
    ASSERT_TRUE(SharedSettings::writeFile(settings, appDir().getChildFile(SharedSettings::fileName)));
}

juce::ValueTree settingsOnDisk()
{
    return SharedSettings::readFile(appDir().getChildFile(SharedSettings::fileName)).tree;
}

void writeIrs(const juce::File& folder, const juce::StringArray& relativePaths)
{
    for (const auto& path : relativePaths)
    {
        folder.getChildFile(path).getParentDirectory().createDirectory();
        VARO::Test::writeIr(folder.getChildFile(path));
    }
}

bool makeLink(const juce::File& link, const juce::File& target)
{
    link.getParentDirectory().createDirectory();
    return ::symlink(target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

// The IR files the library database holds below a root.
int libraryRowsUnder(const juce::File& root)
{
    FileBrowserDatabase db(appDir().getChildFile(".ir_browser.db").getFullPathName(), true);
    int files = 0;
    for (const auto& entry : db.queryAllEntriesUnderRoot(root.getFullPathName()))
        files += entry.isDir ? 0 : 1;
    return files;
}

const DirNode* rootNode(ApplicationState& state, const juce::File& folder)
{
    for (const auto& node : state.getLibraryViewModel().getRoots())
        if (node.path == folder.getFullPathName())
            return &node;
    return nullptr;
}

void clickDarkArea(MainComponent& view)
{
    auto& overlay = view.getOverlay();
    const auto position = juce::Point<float>(2.0f, 2.0f);
    overlay.mouseUp(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, {}, 0.0f,
                                     0.0f, 0.0f, 0.0f, 0.0f, &overlay, &overlay, juce::Time::getCurrentTime(),
                                     position, juce::Time::getCurrentTime(), 1, false));
}

// Real instances (library database, worker, shared settings) in the test's home, with folders of
// IR files in a temporary folder.
class LibrarySettingsTest : public ::testing::Test
{
protected:
    LibrarySettingsTest() { forgetTheLibrary(); }
    ~LibrarySettingsTest() override
    {
        processors.clear();
        forgetTheLibrary();
    }

    PluginProcessor& startInstance(bool wizardDismissed = true)
    {
        processors.push_back(std::make_unique<PluginProcessor>());
        processors.back()->setupWizardDismissed = wizardDismissed;
        return *processors.back();
    }

    static SettingsPopup& openSettings(PluginProcessor& processor)
    {
        processor.getApplicationState().getRuntime().setProperty(ApplicationState::ShowSettingsPopupId, true,
                                                                 nullptr);
        return *processor.getMainComponent().getSettingsPopup();
    }

    // The chooser answers with this folder (an invalid file: the user cancelled).
    static void answerChooserWith(FolderAddHelper& helper, const juce::File& folder)
    {
        helper.chooseFolder = [folder](const juce::File&, std::function<void(const juce::File&)> onChosen)
        {
            onChosen(folder);
        };
    }

    static FolderScanDialog* frontScanDialog(MainComponent& view)
    {
        const auto stack = view.getOverlayStack();
        return stack.empty() ? nullptr : dynamic_cast<FolderScanDialog*>(stack.back());
    }

    VARO::Test::TemporaryFolder folders;
    const juce::File pack = Directories::getInstalledDemoPackDir();
    std::vector<std::unique_ptr<PluginProcessor>> processors;
};

// Added from the settings popup: the scan dialog's count equals the files the library holds below
// the new root once it has scanned it, the popup comes back with the new row, and the tree, the
// selection and the IR list turn to the folder at once.
TEST_F(LibrarySettingsTest, AnAddedFolderIsCountedAsTheLibraryListsIt)
{
    const auto folder = folders.getChildFile("My Cabs");
    writeIrs(folder, {"4x12/V30 57.wav", "4x12/V30 121.wav", "2x12/Greenback.wav", "Room.wav",
                      ".hidden/skipped.wav", "__MACOSX/._Room.wav", "notes/readme.wav.txt"});
    ASSERT_TRUE(makeLink(folder.getChildFile("4x12/loop"), folder));
    ASSERT_TRUE(makeLink(folder.getChildFile("Room link.wav"), folder.getChildFile("Room.wav")));

    auto& processor = startInstance();
    auto& state = processor.getApplicationState();
    auto& view = processor.getMainComponent();
    auto& popup = openSettings(processor);
    EXPECT_TRUE(popup.getPathRows().isEmpty());
    answerChooserWith(popup.getFolderAddHelper(), folder);

    popup.getAddFolderButton().triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return frontScanDialog(view) != nullptr; }));
    auto* dialog = frontScanDialog(view);
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(dialog->getBounds(), juce::Rectangle<int>(440, 319, 380, 190));
    ASSERT_TRUE(runMessageLoopUntil([&] { return dialog->getState() == FolderScanDialog::State::results; }));
    const int counted = dialog->getResultCount();
    EXPECT_EQ(counted, 5);

    dialog->getConfirmButton().triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return popup.getPathRows().size() == 1; }));
    EXPECT_EQ(frontScanDialog(view), nullptr);
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(view.getOverlayStack().back(), &popup);
    EXPECT_EQ(popup.getPathRows()[0]->label.getText(), folders.get().getFileName() + "/My Cabs");
    EXPECT_EQ(state.getLibraryRootDirs(), juce::StringArray(folder.getFullPathName()));
    EXPECT_EQ(state.librarySelectedItem().get(), LibraryFolderNames::rootPrefix + folder.getFullPathName());
    EXPECT_EQ(state.displayedDirectory().get(), folder);
    EXPECT_TRUE(settingsOnDisk()[SharedSettings::rootsKey].toString().contains(folder.getFullPathName()));

    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            const auto* node = rootNode(state, folder);
            return node != nullptr && !node->scanning;
        }));
    EXPECT_EQ(libraryRowsUnder(folder), counted);
}

// Folders the library holds already, in any way, are refused with a reason, and a refusal ends like a
// cancel: the library service is never asked to add one root twice. A folder that only holds a
// link cycle is counted and added.
TEST_F(LibrarySettingsTest, FoldersTheLibraryHoldsAlreadyAreRefused)
{
    const auto root = folders.getChildFile("Cabs");
    writeIrs(root, {"V30/a.wav", "G12/b.wav"});
    writeIrs(pack, {"Demo Cab.wav", "Room/Demo Room.wav"});
    writeIrs(folders.getChildFile("Cabs2"), {"c.wav"});
    writeIrs(folders.getChildFile("Cycle"), {"d.wav"});
    ASSERT_TRUE(makeLink(folders.getChildFile("Cycle/again"), folders.getChildFile("Cycle")));
    ASSERT_TRUE(makeLink(folders.getChildFile("Shortcut to Cabs"), root));
    ASSERT_TRUE(makeLink(folders.getChildFile("Shortcut to V30"), root.getChildFile("V30")));
    writeSettings({root.getFullPathName()}, true);

    struct Case
    {
        juce::File folder;
        const char* title; // empty: accepted
    };
    const Case cases[] = {
        {root, "Already in Your Library"},
        {root.getChildFile("V30"), "Already in Your Library"},
        {folders.get(), "Folder Not Added"}, // contains the root
        {pack, "Already in Your Library"},
        {pack.getChildFile("Room"), "Already in Your Library"},
        {pack.getParentDirectory(), "Folder Not Added"}, // contains the demo pack
        {folders.getChildFile("Shortcut to Cabs"), "Already in Your Library"},
        {folders.getChildFile("Shortcut to V30"), "Already in Your Library"},
        {juce::File("/"), "Folder Not Added"},
        {folders.getChildFile("Cabs2"), ""}, // beside the root, its name only begins alike
        {folders.getChildFile("Cycle"), ""},
    };

    auto& processor = startInstance();
    auto& state = processor.getApplicationState();
    auto& view = processor.getMainComponent();
    auto& popup = openSettings(processor);
    auto& helper = popup.getFolderAddHelper();
    for (const auto& c : cases)
    {
        const auto rootsBefore = state.getLibraryRootDirs();
        answerChooserWith(helper, c.folder);
        int added = 0, cancelled = 0, closed = 0;
        helper.launch([&view](juce::Component* dialog) { view.getOverlay().addAndMakeVisible(dialog); },
                      [&] { ++closed; }, [&] { ++added; }, [&] { ++cancelled; });
        auto* dialog = helper.getScanDialog();
        ASSERT_NE(dialog, nullptr) << c.folder.getFullPathName();
        if (juce::String(c.title).isNotEmpty())
        {
            EXPECT_EQ(dialog->getState(), FolderScanDialog::State::refused) << c.folder.getFullPathName();
            EXPECT_EQ(dialog->getTitleText(), c.title) << c.folder.getFullPathName();
            dialog->getConfirmButton().triggerClick();
            dialog->getCancelButton().triggerClick();
            ASSERT_TRUE(runMessageLoopUntil([&] { return closed == 1; }));
            EXPECT_EQ(cancelled, 1);
            EXPECT_EQ(added, 0);
            EXPECT_EQ(state.getLibraryRootDirs(), rootsBefore);
            continue;
        }
        ASSERT_TRUE(
            runMessageLoopUntil([&] { return dialog->getState() == FolderScanDialog::State::results; }));
        EXPECT_EQ(dialog->getResultCount(), 1) << c.folder.getFullPathName();
        // A second click before the dialog has gone adds nothing more.
        dialog->getConfirmButton().triggerClick();
        dialog->getConfirmButton().triggerClick();
        ASSERT_TRUE(runMessageLoopUntil([&] { return closed == 1; }));
        EXPECT_EQ(added, 1);
        EXPECT_EQ(cancelled, 0);
        EXPECT_EQ(state.getLibraryRootDirs().size(), rootsBefore.size() + 1);
        EXPECT_EQ(state.getLibraryRootDirs().strings.getLast(), c.folder.getFullPathName());

        // The same folder again is now refused.
        EXPECT_TRUE(FolderAddHelper::checkFolder(c.folder.getFullPathName(), state.getLibraryRootDirs(), pack)
                        .refused());
    }
    EXPECT_TRUE(view.getOverlayStack().size() == 1);
}

// The flow's end: a cancelled chooser only reports the cancel; while a scan dialog is up, a click on
// the dark area cancels it (the popup comes back) and the add button cannot start a second flow;
// destroying the owner while a completion is posted calls nothing.
TEST_F(LibrarySettingsTest, TheFlowEndsOnceWhateverTheUserDoes)
{
    const auto folder = folders.getChildFile("Cabs");
    writeIrs(folder, {"a.wav"});
    auto& processor = startInstance();
    auto& state = processor.getApplicationState();
    auto& view = processor.getMainComponent();
    auto& popup = openSettings(processor);
    auto& helper = popup.getFolderAddHelper();

    EXPECT_EQ(helper.getStartFolder(), Directories::getDocumentsDir());
    EXPECT_TRUE(helper.getStartFolder().isDirectory());
    answerChooserWith(helper, {});
    popup.getAddFolderButton().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(view.getOverlayStack().size(), 1u);

    answerChooserWith(helper, folder);
    popup.getAddFolderButton().triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return frontScanDialog(view) != nullptr; }));
    juce::Component::SafePointer<juce::Component> dialog(frontScanDialog(view));
    int chooserCalls = 0;
    helper.chooseFolder = [&](const juce::File&, std::function<void(const juce::File&)>)
    {
        ++chooserCalls;
    };
    popup.getAddFolderButton().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(chooserCalls, 0);

    clickDarkArea(view);
    ASSERT_TRUE(runMessageLoopUntil([&] { return dialog == nullptr; }));
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(view.getOverlayStack(), std::vector<juce::Component*>{&popup});
    EXPECT_TRUE(state.getLibraryRootDirs().isEmpty());
    EXPECT_TRUE(static_cast<bool>(state.getRuntime()[ApplicationState::ShowSettingsPopupId]));

    // An owner gone while its completion is posted: nothing is called.
    auto owned = std::make_unique<FolderAddHelper>(state);
    answerChooserWith(*owned, folder);
    bool called = false;
    owned->launch([](juce::Component*) {}, [&] { called = true; }, [&] { called = true; },
                  [&] { called = true; });
    ASSERT_NE(owned->getScanDialog(), nullptr);
    owned->getScanDialog()->dismiss();
    owned.reset();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_FALSE(called);

    // Without a show callback the flow ends at once.
    FolderAddHelper unshown(state);
    answerChooserWith(unshown, folder);
    int cancelled = 0;
    unshown.launch({}, {}, {}, [&] { ++cancelled; });
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(unshown.getScanDialog(), nullptr);
}

// Each toggle writes its shared key at once, into the tree and the settings file, and an open popup
// follows a change that another instance makes.
TEST_F(LibrarySettingsTest, TogglesWriteTheSharedKeysAndFollowOtherInstances)
{
    auto& first = startInstance();
    auto& second = startInstance();
    auto& popup = openSettings(first);

    struct Case
    {
        juce::ToggleButton& toggle;
        juce::Identifier key;
        bool byDefault;
    };
    const Case cases[] = {
        {popup.getTooltipToggle(), ApplicationState::ShowTooltipId, true},
        {popup.getHideDuplicatesToggle(), ApplicationState::HideDuplicatesId, true},
        {popup.getHideDemoPackToggle(), ApplicationState::HideDemoPackId, false},
        {popup.getIncludePathsInSearchToggle(), ApplicationState::IncludePathsInSearchId, true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.toggle.getToggleState(), c.byDefault) << c.key.toString();
        EXPECT_FALSE(first.getApplicationState().getSettings().hasProperty(c.key)) << c.key.toString();
        EXPECT_EQ(c.toggle.getProperties()["Tooltip"].toString().startsWith("settings"), true);
    }
    for (const auto& c : cases)
    {
        c.toggle.triggerClick();
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
        EXPECT_EQ(static_cast<bool>(first.getApplicationState().getSettings()[c.key]), !c.byDefault);
        ASSERT_TRUE(settingsOnDisk().hasProperty(c.key)) << c.key.toString();
        EXPECT_EQ(static_cast<bool>(settingsOnDisk()[c.key]), !c.byDefault) << c.key.toString();
        ASSERT_TRUE(runMessageLoopUntil(
            [&]
            { return static_cast<bool>(second.getApplicationState().getSettings()[c.key]) == !c.byDefault; }))
            << c.key.toString();

        second.getApplicationState().getSettings().setProperty(c.key, c.byDefault, nullptr);
        ASSERT_TRUE(runMessageLoopUntil([&] { return c.toggle.getToggleState() == c.byDefault; }))
            << c.key.toString();
    }
}

// Hiding the demo pack leaves it if it is in view; removing a folder from the list asks first, then
// removes its rows from the library and the list, and resets a view inside it.
TEST_F(LibrarySettingsTest, HidingThePackAndRemovingAFolderLeaveThemIfInView)
{
    const auto rootA = folders.getChildFile("IRs/A");
    const auto rootB = folders.getChildFile("IRs/AB");
    writeIrs(rootA, {"Sub/a.wav", "b.wav"});
    writeIrs(rootB, {"c.wav"});
    writeIrs(pack, {"Room/Demo Room.wav"});
    writeSettings({rootA.getFullPathName(), rootB.getFullPathName()}, true);

    auto& processor = startInstance();
    auto& state = processor.getApplicationState();
    auto& view = processor.getMainComponent();
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            const auto* node = rootNode(state, rootA);
            return node != nullptr && !node->scanning && libraryRowsUnder(rootA) == 2;
        }));

    auto& popup = openSettings(processor);
    state.setDisplayedDirectory(pack.getChildFile("Room"));
    state.librarySelectedItem().setValue(LibraryFolderNames::rootPrefix + pack.getFullPathName());
    popup.getHideDemoPackToggle().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(state.displayedDirectory().get(), juce::File());
    EXPECT_EQ(state.librarySelectedItem().get(), juce::String());

    ASSERT_EQ(popup.getPathRows().size(), 2);
    EXPECT_EQ(popup.getPathRows()[0]->label.getText(), "IRs/A");
    EXPECT_EQ(popup.getPathRows()[1]->label.getText(), "IRs/AB");
    EXPECT_EQ(popup.getPathRows()[0]->label.getTooltip(), rootA.getFullPathName());

    state.setDisplayedDirectory(rootA.getChildFile("Sub"));
    state.librarySelectedItem().setValue(LibraryFolderNames::itemPrefix +
                                         rootA.getChildFile("Sub").getFullPathName());

    // Cancel, then the dark area around the box: nothing changes.
    for (int round = 0; round < 2; ++round)
    {
        popup.getPathRows()[0]->removeButton.triggerClick();
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
        auto* confirm = popup.getConfirmDialog();
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(view.getOverlayStack().back(), confirm);
        EXPECT_EQ(confirm->getBounds(), view.getOverlay().getLocalBounds());
        if (round == 0)
            confirm->getCancelButton().triggerClick();
        else
            confirm->mouseUp(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {2.0f, 2.0f},
                                              {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, confirm, confirm,
                                              juce::Time::getCurrentTime(), {2.0f, 2.0f},
                                              juce::Time::getCurrentTime(), 1, false));
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
        EXPECT_EQ(popup.getConfirmDialog(), nullptr);
        EXPECT_EQ(view.getOverlayStack().back(), &popup);
        EXPECT_EQ(state.getLibraryRootDirs().size(), 2);
    }

    popup.getPathRows()[0]->removeButton.triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    popup.getConfirmDialog()->getConfirmButton().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(state.getLibraryRootDirs(), juce::StringArray(rootB.getFullPathName()));
    ASSERT_EQ(popup.getPathRows().size(), 1);
    EXPECT_EQ(popup.getPathRows()[0]->label.getText(), "IRs/AB");
    EXPECT_EQ(state.displayedDirectory().get(), juce::File());
    EXPECT_EQ(state.librarySelectedItem().get(), juce::String());
    EXPECT_EQ(view.getOverlayStack(), std::vector<juce::Component*>{&popup});
    EXPECT_EQ(popup.getHeight(), 391);
    ASSERT_TRUE(runMessageLoopUntil([&] { return libraryRowsUnder(rootA) == 0; }));
    EXPECT_EQ(libraryRowsUnder(rootB), 1);
}

// The popup's size follows its rows up to six; the standalone mute button adds its section and
// mutes and unmutes the input it is given.
TEST_F(LibrarySettingsTest, ThePopupGrowsWithItsRowsAndMutesTheStandaloneInput)
{
    juce::StringArray roots;
    for (int i = 0; i < 7; ++i)
    {
        const auto folder = folders.getChildFile("Root " + juce::String(i));
        folder.createDirectory();
        roots.add(folder.getFullPathName());
    }
    auto& processor = startInstance();
    auto& state = processor.getApplicationState();

    struct Case
    {
        int rows;
        int height;
        int viewportHeight;
    };
    for (const auto& c : {Case{0, 407, 0}, Case{1, 391, 38}, Case{6, 581, 228}, Case{7, 581, 228}})
    {
        for (const auto& root : state.getLibraryRootDirs())
            state.removeLibraryRootDir(juce::File(root));
        for (int i = 0; i < c.rows; ++i)
            state.addLibraryRootDir(juce::File(roots[i]));
        SettingsPopup popup(state, std::nullopt);
        EXPECT_EQ(popup.getPathRows().size(), c.rows);
        EXPECT_EQ(popup.getHeight(), c.height) << c.rows;
        EXPECT_EQ(popup.getWidth(), 480);
        EXPECT_EQ(popup.getContentViewport().getBounds(), juce::Rectangle<int>(4, 45, 472, c.height - 49));
        EXPECT_EQ(popup.getContentPanel().getWidth(), 464);
        EXPECT_EQ(popup.getPathViewport().isVisible(), c.rows > 0);
        if (c.rows > 0)
            EXPECT_EQ(popup.getPathViewport().getHeight(), c.viewportHeight);
        EXPECT_EQ(popup.getAddFolderButton().getY(), 42 + (c.rows > 0 ? c.viewportHeight : 54));
        EXPECT_EQ(popup.getMuteButton(), nullptr);
    }

    juce::Value muted(true);
    SettingsPopup standalone(state, muted);
    ASSERT_NE(standalone.getMuteButton(), nullptr);
    EXPECT_EQ(standalone.getMuteButton()->getButtonText(), "Unmute Input");
    EXPECT_EQ(standalone.getContentPanel().getHeight(), 38 * 6 + 274 + 30 + 88);
    EXPECT_EQ(standalone.getHeight(), 609);
    standalone.getMuteButton()->triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_FALSE(static_cast<bool>(muted.getValue()));
    EXPECT_EQ(standalone.getMuteButton()->getButtonText(), "Mute Input");
    muted = true;
    ASSERT_TRUE(VARO::Test::deliverPostedMessages()); // values tell their listeners asynchronously
    EXPECT_EQ(standalone.getMuteButton()->getButtonText(), "Unmute Input");
}

//==============================================================================
// The wizard shows on a first start only: Skip alone brings it back in the next instance, Skip with
// "Don't show again" and an added folder are remembered in the shared settings; with a root already
// there setup is marked complete instead.
TEST_F(LibrarySettingsTest, TheWizardShowsOnAFirstStartOnly)
{
    const auto wizardOf = [](PluginProcessor& processor)
    {
        return processor.getMainComponent().getSetupWizard();
    };

    auto* wizard = wizardOf(startInstance(false));
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->getBounds(), juce::Rectangle<int>(390, 284, 480, 260));
    EXPECT_EQ(wizard->getBrowseButton().getBounds(), juce::Rectangle<int>(71, 194, 160, 40));
    EXPECT_EQ(wizard->getSkipButton().getBounds(), juce::Rectangle<int>(249, 194, 160, 40));
    EXPECT_EQ(wizard->getDontShowAgainToggle().getBounds(), juce::Rectangle<int>(163, 162, 170, 20));
    clickDarkArea(processors.back()->getMainComponent());
    EXPECT_EQ(wizardOf(*processors.back()), wizard);
    wizard->getSkipButton().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(wizardOf(*processors.back()), nullptr);
    EXPECT_FALSE(processors.back()->getMainComponent().getOverlay().isVisible());
    EXPECT_FALSE(static_cast<bool>(settingsOnDisk()[SharedSettings::setupCompletedKey]));

    wizard = wizardOf(startInstance(false));
    ASSERT_NE(wizard, nullptr);
    wizard->getDontShowAgainToggle().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_TRUE(wizard->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))); // Escape skips
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_TRUE(static_cast<bool>(settingsOnDisk()[SharedSettings::setupCompletedKey]));
    EXPECT_EQ(wizardOf(startInstance(false)), nullptr);

    // Roots but no record of setup: recorded, no wizard.
    processors.clear();
    forgetTheLibrary();
    const auto folder = folders.getChildFile("Cabs");
    writeIrs(folder, {"a.wav"});
    writeSettings({folder.getFullPathName()}, false);
    EXPECT_EQ(wizardOf(startInstance(false)), nullptr);
    EXPECT_TRUE(static_cast<bool>(settingsOnDisk()[SharedSettings::setupCompletedKey]));
}

// Browse: a cancelled chooser or scan brings the wizard back as it was (the dark area cancels the
// scan dialog); an added folder completes setup and closes the wizard.
TEST_F(LibrarySettingsTest, TheWizardsBrowseAddsTheFirstFolder)
{
    const auto folder = folders.getChildFile("Cabs");
    writeIrs(folder, {"a.wav", "b.wav"});
    auto& processor = startInstance(false);
    auto& state = processor.getApplicationState();
    auto& view = processor.getMainComponent();
    auto* wizard = view.getSetupWizard();
    ASSERT_NE(wizard, nullptr);
    auto& helper = wizard->getFolderAddHelper();

    wizard->getDontShowAgainToggle().triggerClick();
    answerChooserWith(helper, {});
    wizard->getBrowseButton().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_TRUE(wizard->getDontShowAgainToggle().getToggleState());

    answerChooserWith(helper, folder);
    wizard->getBrowseButton().triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return frontScanDialog(view) != nullptr; }));
    EXPECT_FALSE(wizard->isVisible());
    clickDarkArea(view);
    ASSERT_TRUE(runMessageLoopUntil([&] { return frontScanDialog(view) == nullptr; }));
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_FALSE(static_cast<bool>(state.getSettings()[ApplicationState::SetupCompletedId]));
    clickDarkArea(view); // the wizard's own dark area still does nothing
    EXPECT_EQ(view.getSetupWizard(), wizard);

    wizard->getBrowseButton().triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return frontScanDialog(view) != nullptr; }));
    auto* dialog = frontScanDialog(view);
    ASSERT_TRUE(runMessageLoopUntil([&] { return dialog->getState() == FolderScanDialog::State::results; }));
    EXPECT_EQ(dialog->getResultCount(), 2);
    dialog->getConfirmButton().triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return view.getSetupWizard() == nullptr; }));
    EXPECT_TRUE(static_cast<bool>(state.getSettings()[ApplicationState::SetupCompletedId]));
    EXPECT_EQ(state.getLibraryRootDirs(), juce::StringArray(folder.getFullPathName()));
    EXPECT_FALSE(view.getOverlay().isVisible());
    EXPECT_TRUE(processor.setupWizardDismissed);
}

//==============================================================================
// In a real window: each dialog opens in front of the popup it came from, closes with its buttons
// (above) and with Escape, and the one below takes over again.
void pressEscape(juce::Component& window)
{
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
}

TEST_F(LibrarySettingsTest, DialogsStackAndCloseWithEscapeInAWindow)
{
    const auto folder = folders.getChildFile("Cabs");
    writeIrs(folder, {"a.wav"});
    writeSettings({folder.getFullPathName()}, true);
    auto& processor = startInstance();
    auto& state = processor.getApplicationState();
    auto& view = processor.getMainComponent();
    view.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    view.setVisible(true);
    // The dialogs below take the focus as they open, which they get only while the window has the
    // display server's: asked for until it has.
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            if (!view.isShowing())
                return false;
            if (!view.getPeer()->isFocused())
                view.toFront(true);
            return view.getPeer()->isFocused();
        }));
    const auto flag = [&state](const juce::Identifier& id)
    {
        return static_cast<bool>(state.getRuntime()[id]);
    };

    state.getRuntime().setProperty(ApplicationState::ShowAboutPageId, true, nullptr);
    auto& popup = openSettings(processor);
    ASSERT_EQ(view.getOverlayStack().size(), 2u);
    EXPECT_EQ(view.getOverlayStack()[1], &popup);
    EXPECT_GT(view.getOverlay().getIndexOfChildComponent(&popup),
              view.getOverlay().getIndexOfChildComponent(view.getOverlayStack()[0]));

    // The scan dialog in front of the popup; Escape cancels it and the popup returns.
    const auto other = folders.getChildFile("More");
    writeIrs(other, {"b.wav"});
    answerChooserWith(popup.getFolderAddHelper(), other);
    popup.getAddFolderButton().triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return frontScanDialog(view) != nullptr; }));
    EXPECT_EQ(view.getOverlayStack().size(), 3u);
    pressEscape(view);
    ASSERT_TRUE(runMessageLoopUntil([&] { return frontScanDialog(view) == nullptr && popup.isVisible(); }));
    EXPECT_EQ(state.getLibraryRootDirs().size(), 1);

    // The removal's confirmation in front of the popup; Escape cancels it.
    popup.getPathRows()[0]->removeButton.triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    ASSERT_NE(popup.getConfirmDialog(), nullptr);
    EXPECT_EQ(view.getOverlayStack().back(), popup.getConfirmDialog());
    pressEscape(view);
    EXPECT_EQ(popup.getConfirmDialog(), nullptr);
    EXPECT_EQ(state.getLibraryRootDirs().size(), 1);
    EXPECT_EQ(view.getOverlayStack().back(), &popup);

    // Escape closes the popup; the about page below stays.
    pressEscape(view);
    EXPECT_FALSE(flag(ApplicationState::ShowSettingsPopupId));
    EXPECT_TRUE(flag(ApplicationState::ShowAboutPageId));
    EXPECT_EQ(view.getOverlayStack().size(), 1u);
    state.getRuntime().setProperty(ApplicationState::ShowAboutPageId, false, nullptr);
    EXPECT_FALSE(view.getOverlay().isVisible());
    view.removeFromDesktop();
}

TEST_F(LibrarySettingsTest, TheWizardSkipsWithEscapeInAWindow)
{
    auto& processor = startInstance(false);
    auto& view = processor.getMainComponent();
    view.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    view.setVisible(true);
    ASSERT_TRUE(runMessageLoopUntil([&] { return view.isShowing(); }));
    auto* wizard = view.getSetupWizard();
    ASSERT_NE(wizard, nullptr);
    // It was shown before the view had a window, so it takes the focus now: only once the window has
    // the display server's, asked again until then.
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            wizard->grabKeyboardFocus();
            return wizard->hasKeyboardFocus(true);
        }));
    pressEscape(view);
    EXPECT_EQ(view.getSetupWizard(), nullptr);
    EXPECT_FALSE(view.getOverlay().isVisible());
    EXPECT_FALSE(
        static_cast<bool>(processor.getApplicationState().getSettings()[ApplicationState::SetupCompletedId]));
    view.removeFromDesktop();
}
} // namespace
} // namespace LibrarySettingsTestsFile
