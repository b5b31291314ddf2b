#include "td_presets/PresetFiles.h"

#include "td_base/FileReplacement.h"
#include "td_base/UntrustedXml.h"

#include <set>
#include <sys/stat.h>

namespace TarnelDigital::Presets
{
namespace
{
bool isAllowedCharacter(juce::juce_wchar c)
{
    if (c >= 0x80)
        return c > 0x9f && c != 0x2028 && c != 0x2029 && c != 0xfeff; // no C1 controls or separators
    return juce::CharacterFunctions::isLetterOrDigit(c) ||
           juce::String(" -_.,()[]{}&'+#!@$%=~^").containsChar(c);
}

juce::String cleanFileStem(const juce::String& name)
{
    juce::String cleaned;
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 0x20 || c == 0x7f)
            continue;
        cleaned += isAllowedCharacter(c) ? juce::String::charToString(c) : juce::String("_");
    }
    cleaned = cleaned.trim();
    while (cleaned.startsWithChar('.'))
        cleaned = cleaned.substring(1);
    while (cleaned.endsWithChar('.'))
        cleaned = cleaned.dropLastCharacters(1);

    // Cut at a character boundary to the byte cap.
    while (static_cast<int>(cleaned.getNumBytesAsUTF8()) > maxFileStemBytes)
        cleaned = cleaned.dropLastCharacters(1);
    return cleaned.trimEnd();
}

juce::String textOf(PresetContainer& preset)
{
    const auto xml = preset.getState().createXml();
    if (xml == nullptr)
        return {};
    // JUCE's default form: declaration and a blank line, two-blank indents, attribute lists wrapped at
    // 60 characters, CR LF line ends; the last line ends too.
    auto text = xml->toString(juce::XmlElement::TextFormat());
    if (!text.endsWith("\r\n"))
        text << "\r\n";
    return text;
}
} // namespace

juce::String presetFileNameFor(const juce::String& presetName)
{
    const auto stem = cleanFileStem(presetName);
    return stem.isEmpty() ? juce::String() : stem + "." + FileNames::presetFileExtension;
}

juce::Result createPresetFolder(const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty())
        return juce::Result::fail("Path exists but is not a directory: ");
    if (folder.exists())
        return folder.isDirectory()
                   ? juce::Result::ok()
                   : juce::Result::fail("Path exists but is not a directory: " + folder.getFullPathName());

    const auto parent = folder.getParentDirectory();
    if (parent != folder && !parent.exists())
        if (const auto result = createPresetFolder(parent); result.failed())
            return result;
    if (parent.exists() && !parent.isDirectory())
        return juce::Result::fail("Parent path exists but is not a directory: " + parent.getFullPathName());

    if (!folder.createDirectory().wasOk() && !folder.isDirectory())
        return juce::Result::fail("Failed to create directory: " + folder.getFullPathName());
    return juce::Result::ok();
}

juce::Result savePresetFile(PresetContainer& preset, const juce::File& folder, bool replaceOtherPreset)
{
    if (folder.getFullPathName().isEmpty() || !folder.isDirectory())
        return juce::Result::fail("Preset folder does not exist or is not a directory: " +
                                  folder.getFullPathName());

    const auto fileName = presetFileNameFor(preset.name);
    if (fileName.isEmpty())
        return juce::Result::fail("The preset name \"" + preset.name + "\" leaves no usable file name.");

    const auto file = folder.getChildFile(fileName);
    if (file.exists() && !replaceOtherPreset)
    {
        if (!file.existsAsFile())
            return juce::Result::fail("Something other than a preset file is in the way: " +
                                      file.getFullPathName());
        const auto existing =
            UntrustedXml::parseFile(file, IDs::Preset.toString(), PresetPromise::maxFileBytes());
        const auto existingName =
            existing.document != nullptr ? existing.document->getStringAttribute("Name") : juce::String();
        // The same preset: its name as saved, or as reading it back cleaned it.
        const auto same = existingName == preset.name ||
                          existingName.removeCharacters(FileNames::invalidChars) == preset.name;
        if (!same)
            return juce::Result::fail(
                "Another preset is saved as " + file.getFullPathName() +
                (existingName.isNotEmpty() ? " (\"" + existingName + "\")" : juce::String()) + ".");
    }

    if (const auto written = FileReplacement::replaceFileAtomically(file, textOf(preset)); written.failed())
        return juce::Result::fail("Failed to write preset data to file: " + file.getFullPathName());
    return juce::Result::ok();
}

namespace
{
std::unique_ptr<PresetBank> scanFolder(const juce::File& folder, std::set<std::pair<dev_t, ino_t>>& visited,
                                       int depth)
{
    struct stat info
    {
    };
    if (folder.getFullPathName().isEmpty() || ::stat(folder.getFullPathName().toRawUTF8(), &info) != 0 ||
        !S_ISDIR(info.st_mode) || depth > maxScanDepth || !visited.insert({info.st_dev, info.st_ino}).second)
        return std::make_unique<PresetBank>();

    auto bank = std::make_unique<PresetBank>(folder.getFileName());
    for (const auto& sub : folder.findChildFiles(juce::File::findDirectories, false, "*"))
    {
        auto subBank = scanFolder(sub, visited, depth + 1);
        if (subBank->getNumItems() > 0 || subBank->getNumSubBanks() > 0)
            bank->addSubgroup(std::move(subBank));
    }

    std::vector<PresetPromise> promises;
    for (const auto& file :
         folder.findChildFiles(juce::File::findFiles, false, "*." + FileNames::presetFileExtension))
        if (file.existsAsFile())
            promises.emplace_back(file);
    bank->addPromises(promises);
    return bank;
}
} // namespace

std::unique_ptr<PresetBank> getPromisesInFolder(const juce::File& folder)
{
    std::set<std::pair<dev_t, ino_t>> visited;
    return scanFolder(folder, visited, 0);
}

juce::String findOrCreateBankPath(PresetBank& bank, const juce::StringArray& names)
{
    auto* current = &bank;
    for (const auto& name : names)
    {
        if (name.isEmpty())
            continue;
        if (auto* existing = current->findSubBankByName(name))
        {
            current = existing;
            continue;
        }
        auto created = std::make_unique<PresetBank>(name);
        auto* added = created.get();
        current->addSubgroup(std::move(created));
        current = added;
    }
    return current->id;
}

juce::File userFolderForPresetPath(const juce::File& userFolder, const juce::String& presetPath)
{
    juce::StringArray tokens;
    tokens.addTokens(presetPath, "/", "");
    // The root bank's empty name, then (usually) the user bank, then folders, then the preset's name.
    if (!tokens.isEmpty() && tokens[0].isEmpty())
        tokens.remove(0);
    if (!tokens.isEmpty() && tokens[0] == IDs::BankNames::User)
        tokens.remove(0);
    if (!tokens.isEmpty())
        tokens.remove(tokens.size() - 1);

    auto folder = userFolder;
    for (const auto& token : tokens)
    {
        if (token.isEmpty() || token == "." || token == ".." || token.startsWithChar('~'))
            return userFolder;
        const auto cleaned = cleanFileStem(token);
        if (cleaned.isEmpty() || cleaned != token)
            return userFolder;
        folder = folder.getChildFile(cleaned);
    }
    return folder == userFolder || folder.isAChildOf(userFolder) ? folder : userFolder;
}
} // namespace TarnelDigital::Presets
