/*
 * Shortens names for display and reads numbers from text, without shared state; each function
 * returns a new value and leaves its argument untouched.
 */
#include "UI/Common/IRNameUtils.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace IRNameUtils
{
juce::String stripAudioExtension(const juce::String& name)
{
    static constexpr std::array<const char*, 6> extensions{".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg"};

    // Returning at the first match removes one extension: "a.wav.wav" becomes "a.wav".
    for (const auto* extension : extensions)
        if (name.endsWithIgnoreCase(extension))
            return name.dropLastCharacters(static_cast<int>(std::char_traits<char>::length(extension)));

    return name;
}

std::pair<juce::String, bool> middleTruncate(const juce::String& text, const juce::Font& font, int maxWidth)
{
    const auto widthOf = [&font](const juce::String& s)
    {
        return static_cast<int>(std::ceil(font.getStringWidthFloat(s)));
    };

    if (maxWidth <= 0)
        return {{}, true};

    if (widthOf(text) <= maxWidth)
        return {text, false};

    const juce::String ellipsis = juce::String::charToString(static_cast<juce::juce_wchar>(0x2026));
    const auto length = text.length();
    if (widthOf(ellipsis) >= maxWidth || length <= 1)
        return {ellipsis, true};

    // Tries the longest result first and measures each, so the first that fits keeps the most
    // characters. The head gets the odd one: "abcdefgh" with keep 5 gives "abc…gh".
    for (auto keep = length - 1; keep >= 1; --keep)
    {
        const auto head = (keep + 1) / 2;
        const auto tail = keep - head;
        const auto candidate = text.substring(0, head) + ellipsis + text.substring(length - tail);
        if (widthOf(candidate) <= maxWidth)
            return {candidate, true};
    }

    return {ellipsis, true};
}

int leadingInteger(const juce::String& text)
{
    auto t = text.trimStart();
    bool negative = false;
    if (t.startsWithChar('-') || t.startsWithChar('+'))
    {
        negative = t[0] == '-';
        t = t.substring(1);
    }
    juce::int64 value = 0;
    for (auto c : t)
    {
        if (!juce::CharacterFunctions::isDigit(c))
            break;
        // Capping at every digit keeps the next value * 10 + 9 far inside 64 bits however long the
        // number is, and the result fits an int. "-12 dB" gives -12; "- 5" gives 0, as a blank
        // after the sign ends the reading.
        value = std::min<juce::int64>(value * 10 + (c - '0'), 1'000'000'000);
    }
    return static_cast<int>(negative ? -value : value);
}
} // namespace IRNameUtils
