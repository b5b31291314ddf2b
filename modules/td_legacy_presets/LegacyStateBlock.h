#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// The binary form of the older manager's "STATE" element: the framework's binary XML block (the
// form juce::AudioProcessor::copyXmlToBinary writes). Preset files hold it, and so does the undo
// step of a preset load. A block read back is outside input: it is checked in full before JUCE's
// parser sees a byte of it.
namespace TD_Core::LegacyStateBlock
{
// "VC2!" in file order.
inline constexpr juce::uint32 magicNumber = 0x21324356;
// Largest block read: a parameter tree with its two snapshots takes a few tens of kilobytes.
inline constexpr size_t maxBlockBytes = 2 * 1024 * 1024;
inline constexpr const char* rootTag = "STATE";

// Replaces the contents of dest with the block: magic number, 32-bit little-endian length (the
// block's size minus 9), the element as one line of UTF-8 after the XML declaration, a zero byte.
void write(const juce::XmlElement& state, juce::MemoryBlock& dest);

struct ReadResult
{
    std::unique_ptr<juce::XmlElement> state; // null when refused
    juce::String error;                      // one line saying why, when refused
};

// Reads a block. Refused: anything shorter than the header, larger than maxBlockBytes, with another
// magic number, a length field that does not match the size, no closing zero byte, text the XML
// guard refuses or a root other than "STATE". Numbers that no reader further on could convert and
// text between elements are removed from what is returned.
ReadResult read(const void* data, size_t numBytes);
} // namespace TD_Core::LegacyStateBlock
