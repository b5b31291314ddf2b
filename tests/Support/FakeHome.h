#pragma once

#include "Support/TestSupport.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace VARO::Test
{
// A home folder of its own for the life of the object: HOME and XDG_CONFIG_HOME point into a new
// temporary folder that holds nothing (no Desktop, no Documents, no user-dirs.dirs), as on a fresh
// Linux account. Both variables are restored afterwards.
class FakeHome
{
public:
    FakeHome()
        : previousHome(juce::SystemStats::getEnvironmentVariable("HOME", {}))
        , previousConfig(juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {}))
    {
        ::setenv("HOME", folder.get().getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_CONFIG_HOME", getConfigFolder().getFullPathName().toRawUTF8(), 1);
    }

    ~FakeHome()
    {
        ::setenv("HOME", previousHome.toRawUTF8(), 1);
        ::setenv("XDG_CONFIG_HOME", previousConfig.toRawUTF8(), 1);
    }

    const juce::File& get() const { return folder.get(); }
    juce::File getChildFile(const juce::String& relativePath) const
    {
        return folder.getChildFile(relativePath);
    }
    juce::File getConfigFolder() const { return folder.getChildFile(".config"); }

    // Writes user-dirs.dirs, as xdg-user-dirs-update would, with the given lines.
    bool writeUserDirs(const juce::String& lines) const
    {
        return getConfigFolder().createDirectory() &&
               getConfigFolder().getChildFile("user-dirs.dirs").replaceWithText(lines);
    }

private:
    TemporaryFolder folder;
    juce::String previousHome;
    juce::String previousConfig;

    JUCE_DECLARE_NON_COPYABLE(FakeHome)
};
} // namespace VARO::Test
