#include "Library/Database/DatabaseTestSupport.h"
#include "Library/Database/LibraryRecovery.h"

#include <gmock/gmock.h>

namespace LibraryRecoveryTestsFile
{
using namespace VARO::Test;

namespace
{
class LibraryRecoveryTest : public DatabaseFixture
{
protected:
    void writeGarbage(const char* text)
    {
        ASSERT_TRUE(juce::File(databasePath()).replaceWithText(juce::String::repeatedString(text, 300)));
    }

    juce::String nameAt(juce::Time time) const
    {
        return LibraryRecovery::damagedName(databasePath(), time).fromLastOccurrenceOf("/", false, false);
    }
};
} // namespace

// Replaced again and again (in the same second too), the damaged copies get names of their own and
// only the newest three stay, each beside a sound library.
TEST_F(LibraryRecoveryTest, EachDamagedCopyKeepsANameOfItsOwnAndOnlyTheNewestThreeStay)
{
    const juce::Time first(2026, 11, 18, 15, 4, 5, 0, false);
    EXPECT_EQ(nameAt(first), ".ir_browser.db.damaged-20261218T150405Z");

    const juce::Time times[] = {first, first, first + juce::RelativeTime::seconds(1),
                                first + juce::RelativeTime::hours(1), first + juce::RelativeTime::days(1)};
    juce::StringArray keptNames;
    for (const auto& time : times)
    {
        writeGarbage("not a library ");
        const auto outcome = LibraryRecovery::replaceDamaged(databasePath(), time);
        ASSERT_TRUE(outcome.replaced) << outcome.problem;
        keptNames.add(outcome.keptAs.fromLastOccurrenceOf("/", false, false));
        auto sound = openDatabase();
        ASSERT_TRUE(sound->isOpen());
        EXPECT_FALSE(sound->wasFoundDamaged());
    }
    EXPECT_EQ(keptNames[0], ".ir_browser.db.damaged-20261218T150405Z");
    EXPECT_EQ(keptNames[1], ".ir_browser.db.damaged-20261218T150405Z-1");

    juce::StringArray left;
    for (const auto& path : LibraryRecovery::keptCopies(databasePath()))
        left.add(path.fromLastOccurrenceOf("/", false, false));
    EXPECT_EQ(left, (juce::StringArray{keptNames[2], keptNames[3], keptNames[4]}));
    EXPECT_FALSE(folder.getChildFile(".ir_browser.db.rebuilding").exists());
}

// Many replacements within one second: each copy is numbered above the others of that second, never
// given a name an older copy's removal freed, and the newest three stay ("-10" is newer than "-9").
TEST_F(LibraryRecoveryTest, CopiesOfOneSecondStayInTheOrderTheyWereMade)
{
    const juce::Time second(2026, 11, 18, 15, 4, 5, 0, false);
    juce::StringArray keptNames;
    for (int i = 0; i < 11; ++i)
    {
        writeGarbage("not a library ");
        const auto outcome = LibraryRecovery::replaceDamaged(databasePath(), second);
        ASSERT_TRUE(outcome.replaced) << outcome.problem;
        keptNames.add(outcome.keptAs.fromLastOccurrenceOf("/", false, false));
    }
    keptNames.removeDuplicates(false);
    ASSERT_EQ(keptNames.size(), 11);
    EXPECT_EQ(keptNames[10], ".ir_browser.db.damaged-20261218T150405Z-10");

    juce::StringArray left;
    for (const auto& path : LibraryRecovery::keptCopies(databasePath()))
        left.add(path.fromLastOccurrenceOf("/", false, false));
    EXPECT_EQ(left, (juce::StringArray{keptNames[8], keptNames[9], keptNames[10]}));
}

// What cannot be set aside is left where it is, whole.
TEST_F(LibraryRecoveryTest, AFileThatIsNotThereIsNotReplaced)
{
    const auto outcome = LibraryRecovery::replaceDamaged(databasePath(), juce::Time::getCurrentTime());
    EXPECT_FALSE(outcome.replaced);
    EXPECT_TRUE(outcome.keptAs.isEmpty());
    EXPECT_FALSE(juce::File(databasePath()).exists());
    EXPECT_TRUE(LibraryRecovery::keptCopies(databasePath()).isEmpty());
}
} // namespace LibraryRecoveryTestsFile
