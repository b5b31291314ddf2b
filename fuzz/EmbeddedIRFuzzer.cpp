// The embedded-IR decoder: saved IR text from project files, presets and snapshots. The first byte
// chooses whether the rest is taken as the text itself (any bytes) or as the audio image inside valid text.

#include "FuzzSupport.h"

#include "IR/IREncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VARO::Fuzz::initialiseProcess();

    if (size < 1)
        return 0;

    juce::String text;

    if ((data[0] & 1) == 0)
    {
        // Any bytes at all, invalid UTF-8 included: saved text is checked as UTF-8 on the way in
        // today, but the decoder must be safe on its own, whatever reaches it.
        if (size > 1)
            text =
                juce::String::fromUTF8(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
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
