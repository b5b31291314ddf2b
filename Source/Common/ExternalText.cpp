/*
 * Copies the input sequence by sequence into a clean buffer and only then builds the string, so
 * the string class sees well-formed UTF-8 alone.
 */
#include "Common/ExternalText.h"

#include <cstring>
#include <string>

namespace ExternalText
{
namespace
{
// The length of the well-formed sequence at s (RFC 3629: no overlong forms, no surrogates, nothing
// past U+10FFFF), or 0.
size_t sequenceAt(const unsigned char* s, size_t left)
{
    const auto lead = s[0];
    if (lead < 0x80)
        return 1;
    const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    // Comparing with what is left before the loop keeps the reads of continuation bytes inside the
    // buffer.
    if (length == 0 || length > left)
        return 0;
    for (size_t i = 1; i < length; ++i)
        if ((s[i] & 0xC0) != 0x80)
            return 0;
    // The second byte settles what the lead cannot: E0 80 80 is overlong, ED A0 80 a surrogate, F4
    // 90 80 80 past U+10FFFF.
    if ((lead == 0xE0 && s[1] < 0xA0) || (lead == 0xED && s[1] >= 0xA0) || (lead == 0xF0 && s[1] < 0x90) ||
        (lead == 0xF4 && s[1] >= 0x90))
        return 0;
    return length;
}
} // namespace

juce::String fromUTF8(const char* text, size_t bytes)
{
    if (text == nullptr)
        return {};
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::string clean;
    clean.reserve(bytes);
    for (size_t i = 0; i < bytes && s[i] != 0;)
    {
        if (const auto length = sequenceAt(s + i, bytes - i); length > 0)
        {
            clean.append(text + i, length);
            i += length;
        }
        else
        {
            clean += "\xEF\xBF\xBD";
            // Moves on by one byte only, so a valid character after a broken lead survives: C3 41
            // gives U+FFFD, then "A".
            ++i;
        }
    }
    return juce::String::fromUTF8(clean.data(), static_cast<int>(clean.size()));
}

juce::String fromUTF8(const char* text)
{
    return text == nullptr ? juce::String() : fromUTF8(text, std::strlen(text));
}
} // namespace ExternalText
