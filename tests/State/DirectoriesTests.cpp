#include "Common/Directories.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace DirectoriesTestsFile
{
namespace
{
// Points HOME at another folder for the life of the object.
class ScopedHome
{
public:
    explicit ScopedHome(const juce::File& home)
        : previous(juce::SystemStats::getEnvironmentVariable("HOME", {}))
    {
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome() { ::setenv("HOME", previous.toRawUTF8(), 1); }

private:
    juce::String previous;
};

TEST(DirectoriesTest, FoldersAreComputedFromTheCurrentHomeAndNeverCreated)
{
    VARO::Test::TemporaryFolder home;
    const ScopedHome scopedHome(home.get());

    const struct
    {
        const char* name;
        juce::File actual;
        juce::String expectedBelowHome;
    } cases[] = {
        {"application data", Directories::getDefaultAppDir(), ".config/Tarnel Digital/VARO Studio"},
        {"recordings", Directories::getRecordingsDir(), "Documents/Tarnel Digital/_Riff ideas"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual.getFullPathName(), home.getChildFile(c.expectedBelowHome).getFullPathName());
        EXPECT_FALSE(c.actual.exists());
    }

    EXPECT_FALSE(home.getChildFile(".config/Tarnel Digital").exists());
    EXPECT_FALSE(home.getChildFile("Documents").exists());
}

TEST(DirectoriesTest, DemoPackLiesBelowTheMachineWideProductFolder)
{
    VARO::Test::TemporaryFolder machineWide;

    const auto demoPack = Directories::getDemoPackDir(machineWide.get());
    EXPECT_EQ(
        demoPack.getFullPathName(),
        machineWide.getChildFile("Tarnel Digital/VARO Studio/Tarnel Digital Demo IR Pack").getFullPathName());
    EXPECT_FALSE(machineWide.getChildFile("Tarnel Digital").exists());

    const auto installed = Directories::getDemoPackDir();
    EXPECT_EQ(installed.getFullPathName(), "/opt/Tarnel Digital/VARO Studio/Tarnel Digital Demo IR Pack");
    EXPECT_FALSE(installed.isAChildOf(Directories::getDefaultAppDir()));
}

// The pack an instance shows: the folder the environment names when that is an absolute path (the
// install script takes the same variable), else the machine-wide one.
TEST(DirectoriesTest, TheInstalledDemoPackFollowsTheInstallVariable)
{
    const auto previous = juce::SystemStats::getEnvironmentVariable(Directories::demoPackVariable, {});
    const auto machineWide = Directories::getDemoPackDir().getFullPathName();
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
        EXPECT_EQ(Directories::getInstalledDemoPackDir().getFullPathName(), expected);
    }
    ::unsetenv(Directories::demoPackVariable);
    EXPECT_EQ(Directories::getInstalledDemoPackDir().getFullPathName(), machineWide);
    ::setenv(Directories::demoPackVariable, previous.toRawUTF8(), 1);
}
} // namespace
} // namespace DirectoriesTestsFile
