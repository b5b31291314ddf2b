#include "Common/Directories.h"

namespace Directories
{
namespace
{
// The product folder below an application-data folder. macOS and Windows keep application data
// one level further down, in "Application Support"; Linux has no such level.
juce::File productFolderBelow(const juce::File& appDataBase)
{
#if JUCE_LINUX || JUCE_BSD
    const auto base = appDataBase;
#else
    const auto base = appDataBase.getChildFile("Application Support");
#endif
    return base.getChildFile("Tarnel Digital").getChildFile("VARO Studio");
}
} // namespace

juce::File getDefaultAppDir()
{
    return productFolderBelow(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory));
}

juce::File getDemoPackDir()
{
    return getDemoPackDir(juce::File::getSpecialLocation(juce::File::commonApplicationDataDirectory));
}

juce::File getDemoPackDir(const juce::File& machineWideAppDataDir)
{
    return productFolderBelow(machineWideAppDataDir).getChildFile("Tarnel Digital Demo IR Pack");
}

juce::File getInstalledDemoPackDir()
{
    const auto named = juce::SystemStats::getEnvironmentVariable(demoPackVariable, {});
    if (named.startsWithChar('/') && juce::File::isAbsolutePath(named))
        return juce::File(named);
    return getDemoPackDir();
}

juce::File getRecordingsDir()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
        .getChildFile("Tarnel Digital")
        .getChildFile("_Riff ideas");
}
} // namespace Directories
