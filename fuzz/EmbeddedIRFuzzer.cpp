// The embedded-IR decoder: saved IR text from project files, presets and snapshots. The first byte
// chooses whether the rest is taken as the text itself or as the audio image inside valid text.

#include "FuzzSupport.h"

#include "IR/IREncoding.h"
#include "td_base/UntrustedXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VARO::Fuzz::initialiseProcess();

    if (size < 1)
        return 0;

    juce::String text;

    if ((data[0] & 1) == 0)
    {
        // Saved text reaches the decoder as an attribute of a parsed document, so it is valid UTF-8.
        const auto* chars = reinterpret_cast<const char*>(data + 1);
        if (!UntrustedXml::isValidUtf8(chars, size - 1))
            return 0;
        text = juce::String::fromUTF8(chars, static_cast<int>(size - 1));
    }
    else
        text = juce::MemoryBlock(data + 1, size - 1).toBase64Encoding();

    juce::AudioBuffer<float> buffer;
    double rate = 0.0;

    if (IREncoding::decodeBase64ToBuffer(text, buffer, rate).wasOk())
    {
        if (buffer.getNumChannels() < 1 || buffer.getNumChannels() > IRLimits::maxChannels ||
            !(rate >= IRLimits::minSampleRate && rate <= IRLimits::maxSampleRate) ||
            buffer.getNumSamples() > IRLimits::maxLengthSeconds * rate)
            __builtin_trap(); // accepted audio outside the limits
    }

    return 0;
}
