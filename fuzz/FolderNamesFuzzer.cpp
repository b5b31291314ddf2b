// Folder names and paths from outside the process: the saved root list of the shared settings
// file, the chosen folder's name and the folder in view as a project restores them, and folder
// names of downloaded packs, the remembered export folder, and a user-dirs.dirs text that names the
// desktop and documents folders. The input is three texts separated by NUL bytes. Any broken rule of
// the names and paths below is a fault.

#include "FuzzSupport.h"

#include "Common/Directories.h"
#include "Library/LibraryFolderNames.h"
#include "State/SharedSettings.h"
#include "td_base/UntrustedXml.h"

namespace
{
// Texts reach these functions as the product reads them: through the XML guard, which refuses
// anything but well-formed UTF-8. (JUCE's own check lets overlong sequences through, and its strings
// then write past their end: a finding of this target before the harness asked what the guard asks.)
juce::String part(const char* chars, size_t size)
{
    if (!UntrustedXml::isValidUtf8(chars, size))
        return {};
    return juce::String::fromUTF8(chars, static_cast<int>(size));
}

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VARO::Fuzz::initialiseProcess();

    const auto* chars = reinterpret_cast<const char*>(data);
    juce::StringArray texts;
    size_t start = 0;
    for (size_t i = 0; i <= size && texts.size() < 3; ++i)
        if (i == size || chars[i] == '\0')
        {
            texts.add(part(chars + start, i - start));
            start = i + 1;
        }
    while (texts.size() < 3)
        texts.add({});
    const auto& rootList = texts[0];
    const auto& selectedName = texts[1];
    const auto& shownPath = texts[2];

    const auto roots = SharedSettings::splitRootList(rootList);
    for (const auto& root : roots)
    {
        check(root.isNotEmpty() && !root.containsChar(';'));
        const bool saved = SharedSettings::isSavedRootPath(root);
        // A root taken at start-up is absolute, written out and never the file-system root.
        if (saved)
            check(root.startsWithChar('/') && root != "/" && !root.contains("/../") && !root.endsWith("/.."));
    }

    const auto path = LibraryFolderNames::extractPath(selectedName);
    if (selectedName.startsWith(LibraryFolderNames::rootPrefix))
        check(LibraryFolderNames::rootPrefix + path == selectedName);
    else if (selectedName.startsWith(LibraryFolderNames::itemPrefix))
        check(LibraryFolderNames::itemPrefix + path == selectedName);
    else
        check(path.isEmpty());

    for (const auto& root : roots)
    {
        const bool inside = LibraryFolderNames::isSameOrBelow(shownPath, root);
        // Below means at a separator: the text after the root is empty or starts with "/".
        if (inside)
            check(shownPath == root || shownPath.substring(root.length()).startsWithChar('/'));

        const juce::String moved{"/relocated"};
        const auto relocated = LibraryFolderNames::relocate(shownPath, root, moved);
        check(inside ? relocated == moved + shownPath.substring(root.length()) : relocated == shownPath);
        if (inside)
            check(LibraryFolderNames::isSameOrBelow(relocated, moved));

        const auto renamed = LibraryFolderNames::relocateName(selectedName, root, moved);
        if (renamed != selectedName)
            check(LibraryFolderNames::isSameOrBelow(LibraryFolderNames::extractPath(renamed), moved));
    }

    // A remembered folder (LastExportDirectory, a first root) is taken only as an existing folder
    // given by its full path; else the fallback.
    const juce::File fallback("/fallback");
    const auto startFolder = Directories::rememberedFolderOr(shownPath, fallback);
    check(startFolder == fallback || (shownPath.startsWithChar('/') && startFolder.isDirectory()));

    // What user-dirs.dirs names is an absolute folder or nothing.
    const juce::File home("/home/someone");
    for (const auto* key : {"XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR"})
    {
        const auto named = Directories::userDirFromConfig(rootList + "\n" + selectedName, key, home);
        check(named == juce::File() || named.getFullPathName().startsWithChar('/'));
    }
    return 0;
}
