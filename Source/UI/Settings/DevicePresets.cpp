/*
 * Turns the XML device table into a list of DevicePreset values. loadEmbedded fetches the embedded
 * bytes and hands them to parse, which builds one preset from each Preset element with the help of
 * the small text converters. Input that can't be used gives an empty list and no error, while a
 * missing attribute or an unknown word falls back to a default, so one odd value doesn't cost the
 * rest of the table.
 */
#include "UI/Settings/DevicePresets.h"

#include "Common/EmbeddedResources.h"
#include "td_base/UntrustedXml.h"

#include <limits>

namespace DevicePresets
{
namespace
{
DevicePreset::ChannelMode channelModeOf(const juce::String& text)
{
    if (text.equalsIgnoreCase("stereo"))
        return DevicePreset::ChannelMode::Stereo;
    if (text.equalsIgnoreCase("auto") || text.equalsIgnoreCase("followIO"))
        return DevicePreset::ChannelMode::Auto;
    // Mono also takes in every word not matched above, so a misspelt value still gives a usable
    // preset.
    return DevicePreset::ChannelMode::Mono;
}

DevicePreset::LengthUnit lengthUnitOf(const juce::String& text)
{
    if (text.equalsIgnoreCase("ms") || text.equalsIgnoreCase("milliseconds"))
        return DevicePreset::LengthUnit::Milliseconds;
    if (text.equalsIgnoreCase("auto"))
        return DevicePreset::LengthUnit::Auto;
    return DevicePreset::LengthUnit::Samples;
}

int integerAttribute(const juce::XmlElement& element, const char* name, int fallback)
{
    // An absent attribute gives the fallback, but one that is present without leading digits gives
    // 0.
    return element.hasAttribute(name) ? leadingInteger(element.getStringAttribute(name)) : fallback;
}
} // namespace

int leadingInteger(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (!p.isEmpty() && juce::CharacterFunctions::isWhitespace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = p.getAndAdvance() == '-';

    // One more than the largest int, so the digits of -2147483648 fit before the sign is applied.
    // Capping after each digit keeps value * 10 well inside 64 bits however long the number is.
    constexpr auto limit = static_cast<juce::int64>(std::numeric_limits<int>::max()) + 1;
    juce::int64 value = 0;
    while (!p.isEmpty() && juce::CharacterFunctions::isDigit(*p))
    {
        value = std::min(limit, value * 10 + (p.getAndAdvance() - '0'));
    }
    if (negative)
        value = -value;
    // Only a positive value can still be out of range here: 2147483648 becomes 2147483647.
    return static_cast<int>(juce::jlimit(static_cast<juce::int64>(std::numeric_limits<int>::min()),
                                         static_cast<juce::int64>(std::numeric_limits<int>::max()), value));
}

std::vector<DevicePreset> parse(const void* data, std::size_t numBytes)
{
    std::vector<DevicePreset> presets;
    if (data == nullptr || numBytes == 0)
        return presets;
    const auto parsed = UntrustedXml::parse(data, numBytes, "DevicePresets", maxDocumentBytes);
    if (parsed.document == nullptr)
        return presets;

    for (const auto* element : parsed.document->getChildIterator())
    {
        if (!element->getTagName().equalsIgnoreCase("Preset"))
            continue;
        DevicePreset preset;
        preset.name = element->getStringAttribute("name", "Unknown Device");
        preset.channels = channelModeOf(element->getStringAttribute("channels", "mono"));
        const auto rate = element->getStringAttribute("sampleRate", "48000");
        preset.sampleRate = rate.trim().equalsIgnoreCase("auto") ? 0 : leadingInteger(rate);
        preset.bitDepth = integerAttribute(*element, "bitDepth", 24);
        preset.lengthUnit = lengthUnitOf(element->getStringAttribute("lengthUnit", "samples"));
        preset.lengthValue = integerAttribute(*element, "lengthValue", 1024);
        presets.push_back(preset);
    }
    return presets;
}

std::vector<DevicePreset> loadEmbedded()
{
    const auto resource = VARO::EmbeddedResources::get("device-presets.xml");
    if (resource.data == nullptr || resource.size <= 0)
        return {};
    return parse(resource.data, static_cast<std::size_t>(resource.size));
}
} // namespace DevicePresets
