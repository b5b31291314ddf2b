#include "Common/Directories.h"

#include <sys/stat.h>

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

// The user-dirs.dirs text of the current user, or nothing. Only a regular file of sane size is read
// (a FIFO put there would block the message thread).
juce::String readUserDirsConfig()
{
    constexpr juce::int64 maximumBytes = 64 * 1024;
    const auto configHome = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    const auto folder =
        configHome.startsWithChar('/')
            ? juce::File(configHome)
            : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config");
    const auto file = folder.getChildFile("user-dirs.dirs");
    struct stat info
    {
    };
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > maximumBytes)
        return {};
    return file.loadFileAsString();
}

// The folder the system names for a key, when it exists; else the usual folder below home, when it
// exists; else home. JUCE's own look-up ignores XDG_CONFIG_HOME and proposes the usual folder even
// where there is none.
juce::File namedUserFolder([[maybe_unused]] const char* key, [[maybe_unused]] const char* usualName,
                           [[maybe_unused]] juce::File::SpecialLocationType location)
{
    const auto home = getHomeDir();
#if JUCE_LINUX || JUCE_BSD
    if (const auto named = userDirFromConfig(readUserDirsConfig(), key, home); named.isDirectory())
        return named;
    if (const auto usual = home.getChildFile(usualName); usual.isDirectory())
        return usual;
#else
    if (const auto special = juce::File::getSpecialLocation(location); special.isDirectory())
        return special;
#endif
    return home;
}

// The text of a quoted or bare value of user-dirs.dirs, with its backslash escapes resolved.
juce::String unquotedValue(const juce::String& value)
{
    if (!value.startsWithChar('"'))
        return value;
    juce::String result;
    for (auto p = value.getCharPointer() + 1; !p.isEmpty(); ++p)
    {
        auto c = *p;
        if (c == '"')
            return result;
        if (c == '\\')
        {
            if ((p + 1).isEmpty())
                break;
            c = *++p;
        }
        result << juce::String::charToString(c);
    }
    return {}; // no closing quote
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

juce::File getHomeDir()
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    return home.isDirectory() ? home : juce::File("/");
}

juce::File getDesktopDir()
{
    return namedUserFolder("XDG_DESKTOP_DIR", "Desktop", juce::File::userDesktopDirectory);
}

juce::File getDocumentsDir()
{
    return namedUserFolder("XDG_DOCUMENTS_DIR", "Documents", juce::File::userDocumentsDirectory);
}

juce::File userDirFromConfig(const juce::String& configText, const juce::String& key, const juce::File& home)
{
    juce::File named;
    for (const auto& rawLine : juce::StringArray::fromLines(configText))
    {
        const auto line = rawLine.trim();
        if (line.startsWithChar('#') || !line.containsChar('='))
            continue;
        if (line.upToFirstOccurrenceOf("=", false, false).trim() != key)
            continue;
        auto value = unquotedValue(line.fromFirstOccurrenceOf("=", false, false).trim());
        if (value == "$HOME" || value.startsWith("$HOME/"))
            value = home.getFullPathName() + value.substring(5);
        if (!value.startsWithChar('/') || !juce::File::isAbsolutePath(value))
        {
            named = juce::File();
            continue;
        }
        named = juce::File(value);
    }
    return named;
}

juce::File rememberedFolderOr(const juce::String& rememberedPath, const juce::File& fallback)
{
    if (rememberedPath.startsWithChar('/') && juce::File::isAbsolutePath(rememberedPath))
        if (const juce::File remembered(rememberedPath); remembered.isDirectory())
            return remembered;
    return fallback;
}

juce::File getRecordingsDir()
{
    return getDocumentsDir().getChildFile("Tarnel Digital").getChildFile("_Riff ideas");
}
} // namespace Directories
