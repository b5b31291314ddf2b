/*
 * Checks the editor base class: its reaction to the processor's GUI state, popup and veil
 * handling, size limits, focus checks and the opening of links, together with the launcher that
 * starts other programs. TestProcessor exposes the state tree, and TestEditor counts the hooks the
 * base calls and answers its questions about mouse, focus and displays from plain fields.
 * RecordingLauncher notes the arguments and starts nothing. The geometry rules are static
 * functions and are tested without an editor. Clicks and window closes arrive through the message
 * loop, so it has to run before their effects are checked.
 */
#include "TD_core/TarnelEditorBase.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace TarnelEditorBaseTestsFile
{
namespace
{
class TestProcessor : public TarnelProcessorBase
{
public:
    // A default-built ValueTree is invalid and cannot hold properties, so the state needs a type
    // before an editor listens to it.
    TestProcessor() { guiState = juce::ValueTree("GUIState"); }

    void prepareToPlay(double, int) override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    // Returns the tree itself, so that a test's change is seen by the editor's listener.
    juce::ValueTree& tree() { return guiState; }
};

class RecordingLauncher : public DesktopLauncher
{
public:
    bool launch(const juce::StringArray& arguments) override
    {
        // The joined form gives one string for each launch, while calls keeps the arguments apart,
        // which the tests need to see where one ends and the next begins.
        launches.add(arguments.joinIntoString("\n"));
        calls.push_back(arguments);
        // Reports success, so callers take the path of a program that did start.
        return true;
    }

    juce::StringArray launches;
    std::vector<juce::StringArray> calls;
};

class TestEditor : public TarnelEditorBase
{
public:
    explicit TestEditor(TarnelProcessorBase& p)
        : TarnelEditorBase(p)
    {
        // Height divided by width, about 0.657; a width of 1260 gives a height of 828.
        aspectRatio = 828.0f / 1260.0f;
        setBaseLambdas();
    }

    void refreshSettingsContents() override
    {
        ++refreshes;
        if (refreshLog != nullptr)
            ++*refreshLog;
    }
    void placeComponents() override { ++layouts; }
    void hideBurgerDropDownMenu() override { ++menuCloses; }
    void hideExtraPopups() override { ++popupCloses; }
    void onPopupOpenOrClose(bool open) override { veilChanges.push_back(open); }
    bool mouseLiesInsideEditor() override { return mouseInside; }
    bool editorHasKeyboardFocus() override { return focused; }
    // A fixed display keeps the size limit independent of the machine. 90 % of its usable 2100 is
    // 1890, well above the heights these tests set.
    std::vector<DisplayArea> getDisplayAreas() override { return {{{0, 0, 3840, 2160}, {0, 0, 3840, 2100}}}; }

    void forceProTools(bool value) { proTools = value; }
    void closeAboutFlagOnly() { popupFlags &= ~aboutOpen; }

    int refreshes = 0;
    std::shared_ptr<int> refreshLog; // counts refreshes past the editor's life
    int layouts = 0;
    int menuCloses = 0;
    int popupCloses = 0;
    std::vector<bool> veilChanges;
    bool mouseInside = true;
    bool focused = false;
};

// Changes of "numInputChannels" refresh the settings contents, whatever is open; other properties
// and other trees do nothing.
TEST(TarnelEditorBase, GuiStateTreeTable)
{
    TestProcessor processor;
    TestEditor editor(processor);

    struct Case
    {
        juce::Identifier property;
        juce::var value;
        int refreshes;
    };
    // One editor goes through all the rows, so the last number is a running total: the first two
    // rows each add a refresh and the rest must leave it at 2.
    const Case cases[] = {{TarnelProcessorBase::numInputChannelsId, 1, 1},
                          {TarnelProcessorBase::numInputChannelsId, 2, 2},
                          {TarnelProcessorBase::numOutputChannelsId, 2, 2},
                          {TarnelProcessorBase::monoInputModeId, false, 2},
                          {"somethingElse", 5, 2}};
    for (const auto& c : cases)
    {
        processor.tree().setProperty(c.property, c.value, nullptr);
        EXPECT_EQ(editor.refreshes, c.refreshes) << c.property.toString();
    }

    // A child's property of the same name is another tree.
    juce::ValueTree child("Child");
    // ValueTree listeners also hear property changes in children, so the editor has to compare the
    // tree as well as the property name.
    processor.tree().appendChild(child, nullptr);
    child.setProperty(TarnelProcessorBase::numInputChannelsId, 4, nullptr);
    EXPECT_EQ(editor.refreshes, 2);
}

// A change after the editor has gone reaches nothing of it (ASan would see a call into the freed
// editor); the next editor hears each change once.
TEST(TarnelEditorBase, GuiStateListenerLeavesTheTreeWithTheEditor)
{
    TestProcessor processor;
    // Shared with the test, so the count can still be read once the editor that raised it is gone.
    const auto refreshLog = std::make_shared<int>(0);
    auto editor = std::make_unique<TestEditor>(processor);
    editor->refreshLog = refreshLog;
    processor.tree().setProperty(TarnelProcessorBase::numInputChannelsId, 1, nullptr);
    ASSERT_EQ(*refreshLog, 1) << "the editor hears the tree while it lives";
    editor.reset();

    // A ValueTree reports a property only when its value differs, so each step here sets a new
    // number.
    processor.tree().setProperty(TarnelProcessorBase::numInputChannelsId, 2, nullptr);
    EXPECT_EQ(*refreshLog, 1) << "the gone editor was still called";

    TestEditor next(processor);
    next.refreshLog = refreshLog;
    processor.tree().setProperty(TarnelProcessorBase::numInputChannelsId, 3, nullptr);
    EXPECT_EQ(next.refreshes, 1);
    // One refresh from the first editor and one from the second; a listener left behind would have
    // added more.
    EXPECT_EQ(*refreshLog, 2);
}

TEST(TarnelEditorBase, BasePopupWidthTable)
{
    struct Case
    {
        float editorWidth, expected;
    };
    // The width is the larger of 800 and 0.69 of the editor, but at most what the margin leaves.
    // At 700 the margin allows 0.9 x 700 = 630; at 889 it allows 800.1, so 800 holds; at 1260 the
    // share wins with 0.69 x 1260 = 869.4.
    for (const auto& c :
         {Case{700, 630}, Case{888, 799.2f}, Case{889, 800}, Case{1260, 869.4f}, Case{2520, 1738.8f}})
        EXPECT_NEAR(TarnelEditorBase::basePopupWidth(c.editorWidth, 0.1f, 800.0f, 0.69f), c.expected, 1e-2)
            << c.editorWidth;

    EXPECT_NEAR(TarnelEditorBase::basePopupWidth(700, -0.5f, 800.0f, 0.69f), 700, 1e-3); // negative margin
    // A margin above 1 counts as 1 and leaves no width, just as a negative one counts as 0 and
    // leaves the full 700.
    EXPECT_NEAR(TarnelEditorBase::basePopupWidth(700, 2.0f, 800.0f, 0.69f), 0, 1e-3);
    EXPECT_NEAR(TarnelEditorBase::basePopupWidth(1260, 0.1f, 800.0f, 0.75f), 945, 1e-2);
}

TEST(TarnelEditorBase, AboutWindowIsCentredAndItsVeilFollowsTheFlags)
{
    TestProcessor processor;
    TestEditor editor(processor);
    editor.setSize(1260, 828);

    editor.openAboutWindow();
    EXPECT_TRUE(editor.getAboutWindow().isVisible());
    EXPECT_TRUE(editor.getVeil().isVisible());
    EXPECT_EQ(editor.getPopupFlags(), TarnelEditorBase::aboutOpen);
    EXPECT_EQ(editor.getVeil().getBounds(), editor.getLocalBounds());
    // The component sits on whole pixels and keeps the remaining fraction in its float bounds.
    // Adding both gives the exact centre, half of 1260 and of 828.
    const auto bounds = editor.getAboutWindow().getBounds().toFloat();
    const auto exact = editor.getAboutWindow().getLocalBoundsFloat();
    EXPECT_NEAR(bounds.getX() + exact.getX() + exact.getWidth() / 2.0f, 630.0f, 1e-3);
    EXPECT_NEAR(bounds.getY() + exact.getY() + exact.getHeight() / 2.0f, 414.0f, 1e-3);
    EXPECT_NEAR(exact.getWidth(), 869.4f, 1e-3);
    EXPECT_NEAR(exact.getHeight(), 0.67f * 828.0f, 1e-3);
    // The hook is told once for the opening, not once for each step of it.
    EXPECT_EQ(editor.veilChanges, (std::vector<bool>{true}));

    // hideVeil leaves the veil up while a popup is still open.
    editor.hideVeil();
    EXPECT_TRUE(editor.getVeil().isVisible());

    // The click hides the window and its report comes later, so the loop runs until the veil has
    // gone as well.
    editor.getAboutWindow().getQuitButton()->triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !editor.getVeil().isVisible(); }));
    EXPECT_EQ(editor.getPopupFlags(), 0);
    EXPECT_FALSE(editor.getAboutWindow().isVisible());
    EXPECT_EQ(editor.veilChanges, (std::vector<bool>{true, false}));
}

TEST(TarnelEditorBase, DisplayChoiceAndCap)
{
    using D = TarnelEditorBase::DisplayArea;
    const std::vector<D> twoDisplays{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
                                     {{1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}}};
    const auto ratio = 828.0f / 1260.0f;

    // The display holding more of the editor wins; on equal parts the later one.
    EXPECT_EQ(TarnelEditorBase::chooseDisplay({1800, 0, 1260, 828}, twoDisplays), 1);
    EXPECT_EQ(TarnelEditorBase::chooseDisplay({1000, 0, 1260, 828}, twoDisplays), 0);
    // 100 pixels on each side is a tie, which goes to the later display. An editor that lies on
    // none ties at zero and goes the same way.
    EXPECT_EQ(TarnelEditorBase::chooseDisplay({1820, 0, 200, 100}, twoDisplays), 1);
    EXPECT_EQ(TarnelEditorBase::chooseDisplay({-5000, 0, 10, 10}, twoDisplays), 1);
    // Without displays there is no valid index, so callers have to allow for -1.
    EXPECT_EQ(TarnelEditorBase::chooseDisplay({0, 0, 10, 10}, {}), -1);

    struct Case
    {
        int width;
        juce::Rectangle<int> screen;
        bool live;
        int parentHeight;
        int expected;
    };
    // A height limit becomes a width by dividing by the ratio: 936 / 0.6571 = 1424 and 1260 /
    // 0.6571 = 1917. Live's view of 600 gives 913; a view of 900 would allow 1369, so 1260 stays.
    const Case cases[] = {
        {1260, {0, 0, 1260, 828}, false, 0, 1260},     // fits the first display
        {2520, {0, 0, 2520, 1656}, false, 0, 1424},    // 90 % of 1040 = 936 high
        {2000, {1900, 0, 2000, 1314}, false, 0, 1917}, // mostly on the second: 90 % of 1400
        {2000, {100, 0, 2000, 1314}, false, 0, 1424},  // mostly on the first
        {1260, {0, 0, 1260, 828}, true, 600, 913},     // Live's shorter view
        {1260, {0, 0, 1260, 828}, true, 900, 1260},    // Live's taller view
        {1260, {0, 0, 1260, 828}, false, 600, 1260},   // other hosts ignore the view
    };
    for (const auto& c : cases)
    {
        const auto height = TarnelEditorBase::editorHeightForWidth(c.width, ratio);
        const auto width = TarnelEditorBase::limitedEditorWidth(c.width, height, ratio, c.live,
                                                                c.parentHeight, c.screen, twoDisplays);
        EXPECT_EQ(width, c.expected) << c.width << " at " << c.screen.toString();
        const auto chosen = TarnelEditorBase::chooseDisplay(c.screen, twoDisplays);
        // Turning the limited width back into a height must not round it above the 90 % limit.
        EXPECT_LE(TarnelEditorBase::editorHeightForWidth(width, ratio),
                  juce::roundToInt(0.9 * twoDisplays[static_cast<size_t>(chosen)].userArea.getHeight()));
    }
    EXPECT_EQ(TarnelEditorBase::editorHeightForWidth(1260, ratio), 828);
}

// A size that needs no correction is never set again, and a correction lays the editor out once.
TEST(TarnelEditorBase, SizeIsSetOnlyOnARealChange)
{
    TestProcessor processor;
    TestEditor editor(processor);
    // 630 x 414 fits the ratio exactly, so the check that follows has nothing to correct and
    // returns false.
    editor.setSize(630, 414);
    EXPECT_EQ(editor.layouts, 1);
    EXPECT_FALSE(editor.limitEditorSize());
    EXPECT_EQ(editor.layouts, 1);

    // 631 x 414 is not a size of this aspect ratio: the height follows the width's rounding rule.
    editor.setSize(631, 414);
    EXPECT_EQ(editor.getHeight(), TarnelEditorBase::editorHeightForWidth(631, 828.0f / 1260.0f));
    // The count rises by one only, so the size that needed correcting was not laid out as well.
    EXPECT_EQ(editor.layouts, 2);
}

TEST(TarnelEditorBase, FocusCheckRunsEveryFifthCall)
{
    TestProcessor processor;
    TestEditor editor(processor);
    editor.setSize(630, 414);

    // Another host: losing the focus closes menus only while the mouse is outside.
    editor.focused = true;
    // Each group of five calls holds exactly one real check. This one records that the editor has
    // the focus, without which there would be nothing to lose.
    for (int i = 0; i < 5; ++i)
        editor.checkFocusCallbackForPopups();
    editor.focused = false;
    editor.mouseInside = true;
    for (int i = 0; i < 5; ++i)
        editor.checkFocusCallbackForPopups();
    EXPECT_EQ(editor.menuCloses, 0);

    // The focus has to be seen again first, so that the next check finds a fresh loss, this time
    // with the mouse outside.
    editor.focused = true;
    for (int i = 0; i < 5; ++i)
        editor.checkFocusCallbackForPopups();
    editor.focused = false;
    editor.mouseInside = false;
    // Four calls stay below the fifth that does the work, so nothing may close yet.
    for (int i = 0; i < 4; ++i)
        editor.checkFocusCallbackForPopups();
    EXPECT_EQ(editor.menuCloses, 0);
    editor.checkFocusCallbackForPopups();
    EXPECT_EQ(editor.menuCloses, 1);
    EXPECT_EQ(editor.popupCloses, 1);

    // Pro Tools: the mouse leaving is enough.
    editor.forceProTools(true);
    // The focus was already gone at the last check, so here it is the mouse position alone that
    // closes the menus.
    for (int i = 0; i < 5; ++i)
        editor.checkFocusCallbackForPopups();
    EXPECT_EQ(editor.menuCloses, 2);
    editor.mouseInside = true;
    for (int i = 0; i < 5; ++i)
        editor.checkFocusCallbackForPopups();
    EXPECT_EQ(editor.menuCloses, 2);
}

// The links reach the launcher as one argument each, blanks and all, and nothing else is opened.
TEST(TarnelEditorBase, LinksReachTheLauncherAsSingleArguments)
{
    VARO::Test::TemporaryFolder folder;
    TestProcessor processor;
    TestEditor editor(processor);
    RecordingLauncher launcher;
    editor.setLauncher(launcher);

    // Blanks, a semicolon, $( ) and quotes would all change the command if a shell parsed it. The
    // path must arrive as one unchanged argument.
    const auto manual = folder.getChildFile("A folder; with $(odd) 'names'/VARO Studio - User Manual.pdf");
    editor.setManualFile(manual);
    editor.openManual(); // not installed: nothing happens
    EXPECT_TRUE(launcher.calls.empty());

    ASSERT_TRUE(manual.create());
    editor.openManual();
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_EQ(launcher.calls[0], juce::StringArray(juce::String("xdg-open"), manual.getFullPathName()));

    // The folder exists, so a plain check for existence would open it; the manual has to be a
    // file.
    editor.setManualFile(folder.get()); // a folder is not opened
    editor.openManual();
    EXPECT_EQ(launcher.calls.size(), 1u);

    editor.goToProductsSite();
    ASSERT_EQ(launcher.calls.size(), 2u);
    ASSERT_EQ(launcher.calls[1].size(), 2);
    EXPECT_EQ(launcher.calls[1][0], "xdg-open");
    EXPECT_EQ(launcher.calls[1][1], "https://www.tarneldigital.com?utm_source=App&utm_medium=menu"
                                    "&utm_campaign=seeOurProducts&utm_id=VARO%20Studio");

    // The about link goes through the same launcher, but its click is posted, so the third call
    // shows up only after the loop has run.
    editor.getAboutWindow().link.triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return launcher.calls.size() == 3u; }));
    EXPECT_TRUE(launcher.calls[2][1].contains("utm_campaign=about"));
    EXPECT_TRUE(DesktopLauncher::isOpenableWebAddress(launcher.calls[2][1]));
}

TEST(DesktopLauncher, OpensOnlyWebAddresses)
{
    RecordingLauncher launcher;
    // Refused are other schemes, an address without a host, a host starting with a dash, which a
    // program could take for an option, and addresses with blanks or line breaks.
    for (const auto* refused : {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://example.com",
                                "https://", "http://-oProxyCommand=x", "https://a.com/\nrm -rf",
                                "https://a b.com", "smb://server/share", "--help"})
        EXPECT_FALSE(launcher.openWebAddress(refused)) << refused;
    EXPECT_TRUE(launcher.calls.empty());

    // The scheme is compared without regard to case and the address is passed on as written.
    // Characters such as ; and $( ) are allowed, since the address travels as a single argument.
    EXPECT_TRUE(launcher.openWebAddress("HTTPS://example.com/a?b=c;d=$(e)"));
    EXPECT_TRUE(launcher.openWebAddress("http://example.com"));
    ASSERT_EQ(launcher.calls.size(), 2u);
    EXPECT_EQ(launcher.calls[0], juce::StringArray({"xdg-open", "HTTPS://example.com/a?b=c;d=$(e)"}));
}

TEST(DesktopLauncher, ChildProcessesGetTheirArgumentsVerbatim)
{
    VARO::Test::TemporaryFolder folder;
    const auto out = folder.getChildFile("out.txt");
    // If a shell parsed this text again, the part after the semicolon would create the file
    // "pwned", whose absence is checked at the end.
    const auto tricky =
        juce::String("a b; touch ") + folder.getChildFile("pwned").getFullPathName() + " $(id)";

    ChildProcessLauncher launcher;
    // After the script, "sh" becomes $0, the text $1 and the output path $2. The quotes around $1
    // and $2 stop the shell from splitting them.
    ASSERT_TRUE(launcher.launch(
        {"/bin/sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", tricky, out.getFullPathName()}));
    // launch does not wait for the program to finish, so the test polls: first for a file with
    // some content, then for the complete text.
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return out.existsAsFile() && out.getSize() > 0; }));
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return out.loadFileAsString() == tricky; }));
    EXPECT_FALSE(folder.getChildFile("pwned").exists());
    EXPECT_FALSE(launcher.launch({}));
}

// A program that is not there is a launch that failed, so the caller can say so (a minimal system
// has no "xdg-open"): by name through PATH, by path, and a file that cannot be run.
TEST(DesktopLauncher, AProgramThatCannotBeStartedIsReportedAsNotStarted)
{
    VARO::Test::TemporaryFolder folder;
    const auto notExecutable = folder.getChildFile("opener");
    // Written as an ordinary file without execute permission, so it is found but cannot be run.
    ASSERT_TRUE(notExecutable.replaceWithText("#!/bin/sh\n"));

    ChildProcessLauncher launcher;
    EXPECT_FALSE(launcher.launch({"varo-no-such-program-anywhere", "x"}));
    EXPECT_FALSE(launcher.launch({folder.getChildFile("missing").getFullPathName()}));
    EXPECT_FALSE(launcher.launch({notExecutable.getFullPathName()}));
    // A name with a slash is taken as a path and is not searched for in PATH, so the system's own
    // sh does not match.
    EXPECT_FALSE(launcher.launch({"relative/sh"}));
    // The counterpart to the failures: a bare name that PATH does find counts as started.
    EXPECT_TRUE(launcher.launch({"true"}));
}

// Building an editor reads the maker's settings but never writes them.
TEST(TarnelEditorBase, BuildingAnEditorLeavesTheSettingsFileUntouched)
{
    const auto file = SettingsManager::defaultSettingsFile();

    // No file: none is made.
    SettingsManager::deleteInstance();
    file.deleteFile();
    {
        // The inner scope destroys the editor before the file is checked, so a write on the way
        // out would be noticed too.
        TestProcessor processor;
        TestEditor editor(processor);
        EXPECT_TRUE(editor.getTooltipLabel().getParentComponent() == &editor);
    }
    EXPECT_FALSE(file.exists());

    // The texts differ in header, blank lines and unrelated attributes, so a file that was read
    // and saved again would not stay the same. The last one is not XML at all.
    for (const juce::String text :
         {juce::String("<?xml version=\"1.0\"?>\n<VARO/>"),
          juce::String("<VARO dont-show-tooltips=\"0\" other=\"x\"/>\n\n"),
          juce::String("<VARO dont-show-tooltips=\"yes\"/>"), juce::String("garbage")})
    {
        SettingsManager::deleteInstance();
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText(text));
        juce::MemoryBlock before;
        ASSERT_TRUE(file.loadFileAsData(before));
        const auto modified = file.getLastModificationTime();
        {
            TestProcessor processor;
            TestEditor editor(processor);
            TestEditor second(processor);
            const auto tooltipsOff = text.contains("yes");
            // The tooltip label is a child of the editor only while tooltips are on. Just the
            // "yes" text turns them off; the unreadable one falls back to on.
            EXPECT_EQ(editor.getTooltipLabel().getParentComponent() == &editor, !tooltipsOff) << text;
        }
        juce::MemoryBlock after;
        ASSERT_TRUE(file.loadFileAsData(after));
        // Bytes are compared, not parsed values, so a change in formatting alone would fail.
        EXPECT_EQ(after, before) << text;
        EXPECT_EQ(file.getLastModificationTime(), modified);
    }
    // Removes the shared manager and the file, so later tests do not start from the last text.
    SettingsManager::deleteInstance();
    file.deleteFile();
}
} // namespace

namespace
{
// The base's own "Settings" entry opens its preferences window with the rows of a stereo processor,
// ticked from the GUI state; the input-mode row writes its choice back to that state.
TEST(TarnelEditorBase, PreferencesWindowFollowsTheProcessor)
{
    TestProcessor processor;
    // The input-mode row belongs to processors with more than one input channel, so the rest of
    // the test depends on this.
    ASSERT_GT(processor.getTotalNumInputChannels(), 1);
    TestEditor editor(processor);
    editor.setSize(1260, 828);

    editor.getBaseBurgerMenu().settingsButton.triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    // Masked, because the flags hold one bit for each kind of popup.
    EXPECT_EQ(editor.getPopupFlags() & TarnelEditorBase::preferencesOpen, TarnelEditorBase::preferencesOpen);
    EXPECT_TRUE(editor.getVeil().isVisible());
    auto& window = editor.getPreferencesWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(editor.getLocalBounds().contains(window.getBounds()));

    auto& contents = window.getPreferences().settings;
    ASSERT_NE(contents.getAudioSection(), nullptr);
    auto* row = dynamic_cast<TDToggleSettingComponent*>(contents.getAudioSection()->findItem("Input mode:"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isOn()); // no stored mode: mono

    processor.tree().setProperty(TarnelProcessorBase::monoInputModeId, false, nullptr);
    // A change of this property does not refresh the contents by itself, so the test asks for it.
    // The row must then follow the state and not its earlier tick.
    editor.refreshSettingsComponent(contents);
    EXPECT_FALSE(row->isOn());

    row->getOnBox().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    // The click has to reach the processor's state, not just the row's own boxes.
    EXPECT_TRUE(static_cast<bool>(processor.tree()[TarnelProcessorBase::monoInputModeId]));

    window.closeWindow();
    // The close is reported through a posted message, and that report is what clears the flag and
    // lets the veil go.
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(editor.getPopupFlags(), 0);
    EXPECT_FALSE(editor.getVeil().isVisible());
}
} // namespace
} // namespace TarnelEditorBaseTestsFile
