/*
 * Checks how the application's folders are worked out from the home folder, the text of
 * user-dirs.dirs, a machine-wide root and an environment variable. Tests that depend on a home set
 * up a FakeHome, fill it as the case needs and compare the answers with paths below it; the parser
 * is tested on plain strings. Several tests also check that asking for a folder does not create
 * it. The chooser test carries the answers on into ExportControl, whose proposed file starts in
 * the remembered export folder or else in the desktop folder.
 */
#include "Common/Directories.h"

#include "State/ExportControl.h"
#include "Support/FakeHome.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace DirectoriesTestsFile
{
namespace
{
TEST(DirectoriesTest, FoldersAreComputedFromTheCurrentHomeAndNeverCreated)
{
    // Has to stand before the table, because the table's initialisers already ask for the folders.
    const VARO::Test::FakeHome home;

    const struct
    {
        const char* name;
        juce::File actual;
        juce::String expectedBelowHome;
    } cases[] = {
        {"application data", Directories::getDefaultAppDir(), ".config/Tarnel Digital/VARO Studio"},
        // A home without a documents folder keeps its recordings below itself.
        {"recordings", Directories::getRecordingsDir(), "Tarnel Digital/_Riff ideas"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual.getFullPathName(), home.getChildFile(c.expectedBelowHome).getFullPathName());
        EXPECT_FALSE(c.actual.exists());
    }

    // A missing leaf does not prove that nothing was made, since a parent could have been created
    // on the way; so the upper folders are checked too.
    EXPECT_FALSE(home.getChildFile(".config/Tarnel Digital").exists());
    EXPECT_FALSE(home.getChildFile("Documents").exists());
    EXPECT_FALSE(home.getChildFile("Tarnel Digital").exists());
}

// Where each chooser starts and where takes go, over homes as they are found: a fresh one with
// neither Desktop nor Documents, the usual English folders, folders that user-dirs.dirs names in
// another language (or that it names but that are gone), and a remembered export folder that has
// since been removed. Every answer is a folder that exists, and none is created to be proposed.
TEST(DirectoriesTest, EachChooserStartsInAFolderThatExists)
{
    // One home and the three answers expected from it. The export folder equals the desktop answer
    // unless a remembered folder still exists, as in the "Exports" case.
    struct Case
    {
        const char* name;
        // Builds the home; returns the text of LastExportDirectory.
        std::function<juce::String(VARO::Test::FakeHome&, const juce::File& elsewhere)> makeHome;
        juce::String desktop;   // below home ("" for home itself), or "elsewhere"
        juce::String documents; // the same
        juce::String exportFolder;
    };
    const auto make = [](const juce::File& folder)
    {
        return folder.createDirectory().wasOk();
    };
    const std::vector<Case> cases{
        {"fresh home", [](auto&, const auto&) { return juce::String(); }, "", "", ""},
        {"usual folders",
         [&](auto& home, const auto&)
         {
             make(home.getChildFile("Desktop"));
             make(home.getChildFile("Documents"));
             return juce::String();
         },
         "Desktop", "Documents", "Desktop"},
        {"folders named in user-dirs.dirs",
         [&](auto& home, const auto&)
         {
             make(home.getChildFile("Schreibtisch"));
             make(home.getChildFile("Dokumente"));
             make(home.getChildFile("Desktop")); // not the one the system names
             // The comment line and the indented second key are there on purpose: the parser has
             // to skip the one and accept the other.
             home.writeUserDirs("# written by xdg-user-dirs-update\n"
                                "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                "  XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
             return juce::String();
         },
         "Schreibtisch", "Dokumente", "Schreibtisch"},
        {"named folders that are gone",
         [&](auto& home, const auto&)
         {
             // No folder named in the file exists, so each answer falls back on its own: documents
             // finds the usual English folder, while desktop, which lacks one, ends at home.
             make(home.getChildFile("Documents"));
             home.writeUserDirs(
                 "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
             return juce::String();
         },
         "", "Documents", ""},
        {"absolute, relative and disabled entries",
         [&](auto& home, const auto& elsewhere)
         {
             make(home.getChildFile("Desktop"));
             make(home.getChildFile("Documents"));
             // The entry "$HOME/" names home itself, which exists and so wins over the Documents
             // folder made above. The last line has a longer key that merely begins like the
             // documents key and must not count as a later assignment of it.
             home.writeUserDirs("XDG_DESKTOP_DIR=\"" + elsewhere.getFullPathName() +
                                "\"\nXDG_DOCUMENTS_DIR=\"$HOME/\"\nXDG_DOCUMENTS_DIRS=\"relative/Docs\"\n");
             return juce::String();
         },
         "elsewhere", "", "elsewhere"},
        {"remembered export folder removed",
         [&](auto& home, const auto&)
         {
             // The path is absolute and well formed but leads nowhere any more. With no Desktop
             // folder either, the proposal ends at home.
             const auto removed = home.getChildFile("Exports");
             make(removed);
             removed.deleteRecursively();
             return removed.getFullPathName();
         },
         "", "", ""},
        {"remembered export folder present",
         [&](auto& home, const auto&)
         {
             make(home.getChildFile("Desktop"));
             make(home.getChildFile("Exports"));
             return home.getChildFile("Exports").getFullPathName();
         },
         "Desktop", "", "Exports"},
        {"remembered export path not a folder",
         [&](auto& home, const auto&)
         {
             // The remembered text is a relative path, and home holds only a plain file called
             // Exports, so neither can serve as the folder.
             home.getChildFile("Exports").replaceWithText("a file");
             return juce::String("relative/Exports");
         },
         "", "", ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own home and its own outside folder, so folders made for one case
        // cannot satisfy the next.
        VARO::Test::FakeHome home;
        VARO::Test::TemporaryFolder elsewhere;
        const auto remembered = c.makeHome(home, elsewhere.get());
        // Turns a table entry into a folder: "elsewhere" is the outside folder, an empty text is
        // home, anything else lies below home.
        const auto expected = [&](const juce::String& where)
        {
            if (where == "elsewhere")
                return elsewhere.get();
            return where.isEmpty() ? home.get() : home.getChildFile(where);
        };
        // Taken after makeHome and before the first question, so the comparison at the end of the
        // loop covers just what the code under test did to the home.
        const auto before = home.get().findChildFiles(juce::File::findFilesAndDirectories, true, "*");

        EXPECT_EQ(Directories::getDesktopDir(), expected(c.desktop));
        EXPECT_EQ(Directories::getDocumentsDir(), expected(c.documents));
        EXPECT_EQ(Directories::getRecordingsDir(),
                  expected(c.documents).getChildFile("Tarnel Digital").getChildFile("_Riff ideas"));

        juce::ValueTree settings("SETTINGS");
        // When nothing is remembered the key is left out, as in settings that were never written,
        // and not stored as an empty text.
        if (remembered.isNotEmpty())
            settings.setProperty(ExportControl::LastExportDirectoryId, remembered, nullptr);
        ExportControl exportControl([settings] { return settings; }, [](const juce::String&) {},
                                    [](const juce::File&) {});
        EXPECT_EQ(exportControl.getProposedFile(), expected(c.exportFolder).getChildFile("IR Export.wav"));
        juce::File offered;
        // Stands in for the file dialog. It notes the proposal and drops the callback, so the
        // export stops at the choice and no file is written.
        exportControl.chooseFile = [&](const juce::File& proposed, std::function<void(const juce::File&)>)
        {
            offered = proposed;
        };
        ASSERT_TRUE(exportControl.exportWav({}));
        EXPECT_EQ(offered, exportControl.getProposedFile());
        EXPECT_TRUE(offered.getParentDirectory().isDirectory());
        EXPECT_FALSE(offered.exists());

        EXPECT_EQ(home.get().findChildFiles(juce::File::findFilesAndDirectories, true, "*"), before);
    }
}

// user-dirs.dirs as the shell reads it: the last assignment of the key counts, "$HOME" only at the
// start, quotes and escapes resolved; anything not an absolute path names nothing.
TEST(DirectoriesTest, UserDirsLinesNameOnlyAbsoluteFolders)
{
    // Only the path is used, so this folder need not exist.
    const juce::File home("/home/someone");
    // Each pair holds the file's text and the folder it names, where an empty text means none.
    // "$HOMEWORK/x" must not be read as "$HOME" followed by "WORK/x", an unclosed quote names
    // nothing, the second of two assignments gives "/b", and a carriage return at the end of a
    // line does not become part of the path.
    const std::vector<std::pair<juce::String, juce::String>> cases{
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", "/home/someone/Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"", "/home/someone/My \"Desk\""},
        {"XDG_DESKTOP_DIR=\"$HOME\"", "/home/someone"},
        {"XDG_DESKTOP_DIR=/srv/desk", "/srv/desk"},
        {"XDG_DESKTOP_DIR=\"$HOMEWORK/x\"", ""},
        {"XDG_DESKTOP_DIR=\"Desktop\"", ""},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop", ""},
        {"XDG_DESKTOP_DIR=\"\"", ""},
        {"# XDG_DESKTOP_DIR=\"/srv/desk\"", ""},
        {"XDG_DESKTOP_DIRS=\"/srv/desk\"", ""},
        {"XDG_DESKTOP_DIR=\"/a\"\nXDG_DESKTOP_DIR=\"/b\"", "/b"},
        {"XDG_DESKTOP_DIR=\"/a\"\r\nXDG_MUSIC_DIR=\"/m\"\r\n", "/a"},
    };
    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE(text);
        // A line that names nothing gives a default File, whose full path is the empty text used
        // in the table.
        const auto named = Directories::userDirFromConfig(text, "XDG_DESKTOP_DIR", home);
        EXPECT_EQ(named.getFullPathName(), expected);
    }
}

TEST(DirectoriesTest, DemoPackLiesBelowTheMachineWideProductFolder)
{
    VARO::Test::TemporaryFolder machineWide;

    // The argument replaces the machine-wide root, so this half of the test does not depend on
    // what is installed. The call without an argument further down shows the default root.
    const auto demoPack = Directories::getDemoPackDir(machineWide.get());
    EXPECT_EQ(
        demoPack.getFullPathName(),
        machineWide.getChildFile("Tarnel Digital/VARO Studio/Tarnel Digital Demo IR Pack").getFullPathName());
    EXPECT_FALSE(machineWide.getChildFile("Tarnel Digital").exists());

    const auto installed = Directories::getDemoPackDir();
    EXPECT_EQ(installed.getFullPathName(), "/opt/Tarnel Digital/VARO Studio/Tarnel Digital Demo IR Pack");
    // The pack is shared by the users of the machine, so it must lie outside the per-user
    // application folder.
    EXPECT_FALSE(installed.isAChildOf(Directories::getDefaultAppDir()));
}

// The pack an instance shows: the folder the environment names when that is an absolute path (the
// install script takes the same variable), else the machine-wide one.
TEST(DirectoriesTest, TheInstalledDemoPackFollowsTheInstallVariable)
{
    // A variable that was not set comes back as an empty text. Setting it to that at the end makes
    // no difference to the lookup, as the empty case in the table gives the same answer as the
    // unset one.
    const auto previous = juce::SystemStats::getEnvironmentVariable(Directories::demoPackVariable, {});
    const auto machineWide = Directories::getDemoPackDir().getFullPathName();
    // The tilde case matters because JUCE's own test for absolute paths accepts a leading "~" on
    // Linux; here it has to fall back to the machine-wide folder like any relative path.
    const std::vector<std::pair<const char*, juce::String>> cases{
        {"/srv/packs/Demo", "/srv/packs/Demo"},
        {"relative/Demo", machineWide},
        {"~/Demo", machineWide},
        {"", machineWide},
    };
    for (const auto& [value, expected] : cases)
    {
        SCOPED_TRACE(value);
        ::setenv(Directories::demoPackVariable, value, 1);
        // The answer changes from one round to the next, so the variable has to be read at each
        // call and not remembered from the first.
        EXPECT_EQ(Directories::getInstalledDemoPackDir().getFullPathName(), expected);
    }
    ::unsetenv(Directories::demoPackVariable);
    // Covers the variable being absent, which the table cannot express with its texts.
    EXPECT_EQ(Directories::getInstalledDemoPackDir().getFullPathName(), machineWide);
    ::setenv(Directories::demoPackVariable, previous.toRawUTF8(), 1);
}
} // namespace
} // namespace DirectoriesTestsFile
