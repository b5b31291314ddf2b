/*
 * Turns preset texts held in memory into read-only presets and gathers them in a bank.
 * getPresetBank filters the resources by file name and hands each match to readPreset, which
 * parses and checks it. A resource that fails a step is skipped, so one bad entry does not cost
 * the rest of the bank.
 */
#include "td_presets/BinaryAssetPresetLoader.h"

#include "td_base/UntrustedXml.h"
#include "td_presets/PresetPromise.h"

#include <cstring>

namespace TarnelDigital::Presets
{
BinaryAssetPresetLoader::BinaryAssetPresetLoader(std::vector<Resource> resourcesToUse)
    : resources(std::move(resourcesToUse))
{
}

std::optional<PresetContainer> BinaryAssetPresetLoader::readPreset(const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return std::nullopt;
    // The text ends at the first zero byte or at size, whichever comes first: size 10 with a zero
    // at index 6 gives length 6.
    const auto length = static_cast<int>(::strnlen(data, static_cast<size_t>(size)));
    if (length == 0)
        return std::nullopt;
    const auto parsed = UntrustedXml::parse(data, static_cast<size_t>(length), IDs::Preset.toString(),
                                            PresetPromise::maxFileBytes());
    if (parsed.document == nullptr)
        return std::nullopt;
    UntrustedXml::removeUnreadableValues(*parsed.document);
    const auto tree = juce::ValueTree::fromXml(*parsed.document);
    if (!tree.hasType(IDs::Preset))
        return std::nullopt;
    PresetContainer preset;
    preset.setState(tree);
    preset.isReadOnly = true;
    if (!preset.status.wasOk() || preset.status.value.isNotEmpty())
        return std::nullopt;
    return preset;
}

std::unique_ptr<PresetBank> BinaryAssetPresetLoader::getPresetBank(const juce::String& bankName,
                                                                   const juce::String& prefix) const
{
    auto bank = std::make_unique<PresetBank>(bankName);
    for (const auto& resource : resources)
    {
        if (resource.fileName.isEmpty() || !resource.fileName.startsWith(prefix))
            continue;
        if (auto preset = readPreset(resource.data, resource.size))
            bank->addPreset(*preset);
    }
    return bank;
}
} // namespace TarnelDigital::Presets
