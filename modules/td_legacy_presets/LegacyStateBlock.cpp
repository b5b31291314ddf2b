#include "td_legacy_presets/LegacyStateBlock.h"

#include "td_base/UntrustedXml.h"

namespace TD_Core::LegacyStateBlock
{
void write(const juce::XmlElement& state, juce::MemoryBlock& dest)
{
    dest.reset();
    {
        juce::MemoryOutputStream out(dest, false);
        out.writeInt(static_cast<int>(magicNumber));
        out.writeInt(0);
        state.writeTo(out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte(0);
    }
    const auto length = static_cast<juce::uint32>(dest.getSize() - 9);
    auto* header = static_cast<char*>(dest.getData());
    for (int i = 0; i < 4; ++i)
        header[4 + i] = static_cast<char>((length >> (8 * i)) & 0xffu);
}

ReadResult read(const void* data, size_t numBytes)
{
    constexpr size_t headerBytes = 8;
    if (data == nullptr || numBytes < headerBytes + 1)
        return {nullptr, "The state block is too short."};
    if (numBytes > maxBlockBytes)
        return {nullptr, "The state block is larger than " + juce::String(maxBlockBytes) + " bytes."};

    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != magicNumber)
        return {nullptr, "The data is not a state block."};
    const auto length = juce::ByteOrder::littleEndianInt(bytes + 4);
    if (static_cast<size_t>(length) != numBytes - headerBytes - 1 || bytes[numBytes - 1] != 0)
        return {nullptr, "The state block's length does not match its size."};

    auto parsed = UntrustedXml::parse(bytes + headerBytes, length, rootTag, maxBlockBytes);
    if (parsed.document == nullptr)
        return {nullptr, parsed.error};
    UntrustedXml::removeUnreadableValues(*parsed.document);
    UntrustedXml::removeTextNodes(*parsed.document);
    return {std::move(parsed.document), {}};
}
} // namespace TD_Core::LegacyStateBlock
