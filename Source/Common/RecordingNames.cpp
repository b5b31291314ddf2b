#include "Common/RecordingNames.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace RecordingNames
{
namespace
{
bool isControlInTakeName(juce::juce_wchar c) noexcept
{
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029;
}

// Renames without replacing: false with errno EEXIST when the target exists.
bool renameTakeWithoutReplacing(const juce::File& from, const juce::File& to)
{
    const auto* source = from.getFullPathName().toRawUTF8();
    const auto* target = to.getFullPathName().toRawUTF8();
    if (::renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: a hard link also refuses an existing target.
    if (::link(source, target) != 0)
        return false;
    if (::unlink(source) != 0)
    {
        const auto saved = errno;
        ::unlink(target);
        errno = saved;
        return false;
    }
    return true;
}
} // namespace

juce::String provisionalStem(juce::Time time)
{
    return provisionalPrefix + time.formatted(timeFormat);
}

juce::String proposedName(juce::Time time)
{
    return defaultNamePrefix + time.formatted(timeFormat);
}

juce::String keptStem(const juce::String& typedName)
{
    auto name = typedName.trim();
    if (name.endsWithIgnoreCase(extension))
        name = name.dropLastCharacters(static_cast<int>(std::strlen(extension)));

    juce::String cleaned;
    for (auto c : juce::File::createLegalFileName(name))
        if (!isControlInTakeName(c))
            cleaned += c;

    // No hidden files, no "." or "..".
    int start = 0;
    while (start < cleaned.length() &&
           (cleaned[start] == '.' || juce::CharacterFunctions::isWhitespace(cleaned[start])))
        ++start;
    cleaned = cleaned.substring(start);

    // Whole characters only, within the byte budget.
    while (cleaned.getNumBytesAsUTF8() > static_cast<size_t>(maxStemBytes))
        cleaned = cleaned.dropLastCharacters(1);

    // Nothing that ends in a dot or blank (also where the cut above ended).
    while (cleaned.isNotEmpty() && (cleaned.getLastCharacter() == '.' ||
                                    juce::CharacterFunctions::isWhitespace(cleaned.getLastCharacter())))
        cleaned = cleaned.dropLastCharacters(1);
    return cleaned;
}

juce::File candidate(const juce::File& folder, const juce::String& stem, int attempt)
{
    // Joined by hand: getChildFile reads a name beginning with "~" as a home folder elsewhere.
    const auto name = attempt <= 1 ? stem + extension : stem + " (" + juce::String(attempt) + ")" + extension;
    return juce::File(folder.getFullPathName() + juce::File::getSeparatorString() + name);
}

juce::File firstFreeCandidate(const juce::File& folder, const juce::String& stem, int maxAttempts)
{
    for (int attempt = 1; attempt <= maxAttempts; ++attempt)
        if (const auto file = candidate(folder, stem, attempt); !file.exists())
            return file;
    return {};
}

juce::File keepTake(const juce::File& take, const juce::String& typedName, int maxAttempts)
{
    const auto stem = keptStem(typedName);
    if (stem.isEmpty() || !take.existsAsFile())
        return {};
    const auto folder = take.getParentDirectory();
    for (int attempt = 1; attempt <= maxAttempts; ++attempt)
    {
        const auto target = candidate(folder, stem, attempt);
        if (target.getParentDirectory() != folder)
            return {};
        if (target == take)
            return take; // already under that name
        if (target.exists())
            continue;
        if (renameTakeWithoutReplacing(take, target))
            return target;
        if (errno != EEXIST)
            return {};
    }
    return {};
}
} // namespace RecordingNames
