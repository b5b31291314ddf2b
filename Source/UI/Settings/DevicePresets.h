#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

// One target device of the export dialog: the channel layout, rate, depth and length that the device
// expects of an IR file.
struct DevicePreset
{
    enum class ChannelMode
    {
        Mono = 0,
        Stereo = 1,
        // Stereo when an enabled slot holds a stereo IR, else mono.
        Auto = 2
    };

    enum class LengthUnit
    {
        Samples = 0,
        Milliseconds = 1,
        // The renderer's own length.
        Auto = 2
    };

    juce::String name = "Unknown Device";
    ChannelMode channels = ChannelMode::Mono;
    // Hz; 0 or less stands for the host's current rate.
    int sampleRate = 48000;
    int bitDepth = 24;
    LengthUnit lengthUnit = LengthUnit::Samples;
    // Counted in lengthUnit; unused for LengthUnit::Auto.
    int lengthValue = 1024;

    bool operator==(const DevicePreset& other) const = default;
};

// The device table "device-presets.xml": root DevicePresets, one Preset element per device with the
// attributes name, channels, sampleRate, bitDepth, lengthUnit and lengthValue. Values are stored as
// written; the dialog decides what it can apply.
namespace DevicePresets
{
// Documents larger than this are refused.
inline constexpr std::size_t maxDocumentBytes = 64 * 1024;

// The presets of a document, in document order. A document that is refused by the XML guard (wrong
// root, too large, declarations, not UTF-8) or does not parse gives an empty list.
std::vector<DevicePreset> parse(const void* data, std::size_t numBytes);

// The presets of the embedded table (empty when the resource is missing or broken).
std::vector<DevicePreset> loadEmbedded();

// A leading decimal integer as the C library reads one: blanks skipped, an optional sign, digits up
// to the first other character; 0 without digits. Values beyond 32 bits are held at the nearer limit.
int leadingInteger(const juce::String& text);
} // namespace DevicePresets
