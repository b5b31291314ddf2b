/*
 * Checks how boolean settings are read from and written to an XML file, and how changes reach
 * registered callbacks. Most tests build a manager directly over a file in a temporary folder,
 * often after writing that file's text, then compare the values read and the text left on disk. A
 * manager that meets a file it cannot parse keeps answering with defaults and refuses every
 * change.
 */
#include "TD_core/SettingsManager.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace SettingsManagerTestsFile
{
namespace
{
class SettingsManagerTest : public ::testing::Test
{
protected:
    VARO::Test::TemporaryFolder folder;
    // Built from folder, so it must be declared after it. The parent folders do not exist yet,
    // which the first test relies on.
    juce::File file = folder.getChildFile("Tarnel Digital/VARO Studio/Settings.xml");

    // A failed ASSERT here leaves only this helper; the calling test goes on.
    void writeFile(const juce::String& text)
    {
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText(text));
    }
};

TEST_F(SettingsManagerTest, ReadingNeverCreatesTheFileAndTheFirstChangeDoes)
{
    SettingsManager settings(file);
    EXPECT_FALSE(settings.hasParseError());
    // Asking with both defaults shows that a missing key returns whatever the caller passed.
    EXPECT_FALSE(settings.getBool(TOOLTIPS_OFF, false));
    EXPECT_TRUE(settings.getBool(TOOLTIPS_OFF, true));
    EXPECT_FALSE(file.exists());
    EXPECT_FALSE(file.getParentDirectory().exists());

    EXPECT_TRUE(settings.setBool(TOOLTIPS_OFF, true));
    const auto text = file.loadFileAsString();
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_TRUE(text.contains("<VARO dont-show-tooltips=\"1\"/>")) << text;
    // Written through a temporary file next to it, which is gone afterwards.
    EXPECT_EQ(file.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);

    SettingsManager reread(file);
    EXPECT_TRUE(reread.getBool(TOOLTIPS_OFF, false));
}

TEST_F(SettingsManagerTest, ValuesReadTrueByTheirFirstCharacter)
{
    struct Case
    {
        const char* value;
        bool expected;
    };
    // Leading blanks are skipped, so " true" counts by its "t", and the case of the letter does
    // not matter. A "2" is false although it is a number other than zero.
    for (const auto& c : {Case{"1", true}, Case{"yes", true}, Case{" true", true}, Case{"Y", true},
                          Case{"0", false}, Case{"no", false}, Case{"", false}, Case{"2", false}})
    {
        writeFile(juce::String("<VARO dont-show-tooltips=\"") + c.value + "\"/>");
        SettingsManager settings(file);
        // The default passed is the opposite of the expected value, so falling back to it would
        // fail the test.
        EXPECT_EQ(settings.getBool(TOOLTIPS_OFF, !c.expected), c.expected) << c.value;
    }
}

// A file that is not a settings document is left exactly as it is, and reads give the defaults.
TEST_F(SettingsManagerTest, AnUnreadableFileIsNeverOverwritten)
{
    // Covers an empty file, plain text, a wrong root element, a document with its own entity, and
    // 100 nested elements that are never closed.
    for (const juce::String text :
         {juce::String(), juce::String("not xml"), juce::String("<Other dont-show-tooltips=\"1\"/>"),
          juce::String("<!DOCTYPE a [<!ENTITY e \"x\">]><VARO a=\"&e;\"/>"),
          juce::String("<VARO>") + juce::String::repeatedString("<a>", 100) + "</VARO>"})
    {
        writeFile(text);
        SettingsManager settings(file);
        EXPECT_TRUE(settings.hasParseError()) << text;
        EXPECT_TRUE(settings.getBool(TOOLTIPS_OFF, true));
        EXPECT_FALSE(settings.setBool(TOOLTIPS_OFF, false));
        EXPECT_EQ(file.loadFileAsString(), text);
    }
}

TEST_F(SettingsManagerTest, AFolderInPlaceOfTheFileIsAParseError)
{
    // Makes a folder at the very path where the settings file belongs.
    ASSERT_TRUE(file.createDirectory());
    SettingsManager settings(file);
    EXPECT_TRUE(settings.hasParseError());
    EXPECT_FALSE(settings.setBool(TOOLTIPS_OFF, true));
    EXPECT_TRUE(file.isDirectory());
}

TEST_F(SettingsManagerTest, ChangesCallTheKeysCallbacksInOrder)
{
    SettingsManager settings(file);
    SettingsManager::Listener first, second;
    std::vector<int> calls;
    // Callbacks are kept by listener and key together. The first listener registers for two keys,
    // so removing it later has to drop both entries.
    settings.addCallback(&first, TOOLTIPS_OFF, [&] { calls.push_back(1); });
    settings.addCallback(&second, TOOLTIPS_OFF, [&] { calls.push_back(2); });
    settings.addCallback(&first, VALUE_POPUPS_OFF, [&] { calls.push_back(3); });

    settings.setBool(TOOLTIPS_OFF, true);
    // Callbacks run in the order they were added, and the one for the other key stays silent.
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));

    settings.removeCallbacks(&first);
    calls.clear();
    settings.setBool(TOOLTIPS_OFF, false);
    // Its only callback belonged to the removed listener, so nothing is added to the calls.
    settings.setBool(VALUE_POPUPS_OFF, true);
    settings.setBool(REC_OGG_FORMAT, true); // no callbacks at all
    EXPECT_EQ(calls, (std::vector<int>{2}));
}

TEST(SettingsManagerInstance, LivesInTheApplicationDataFolderWithoutSupportLevel)
{
    // Only the parts of the path are compared, so this test does not depend on a settings file
    // being there.
    const auto file = SettingsManager::defaultSettingsFile();
    EXPECT_EQ(file.getFileName(), "Settings.xml");
    EXPECT_EQ(file.getParentDirectory().getFileName(), "VARO Studio");
    EXPECT_EQ(file.getParentDirectory().getParentDirectory().getFileName(), "Tarnel Digital");
    EXPECT_FALSE(file.getFullPathName().contains("Application Support"));
}
} // namespace
} // namespace SettingsManagerTestsFile
