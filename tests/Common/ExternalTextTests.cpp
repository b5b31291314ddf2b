#include "Common/ExternalText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ExternalTextTestsFile
{
// Text from outside (file names, SQLite's messages quoting a damaged file) may hold any bytes. Each
// case is read from a buffer of exactly its bytes and its nul, so that a read past the end shows
// under AddressSanitizer: JUCE's own reading of such text ran past the end on a stray continuation
// byte.
TEST(ExternalText, BytesOutsideWellFormedSequencesBecomeReplacementCharacters)
{
    const juce::String bad = juce::String::charToString(juce::juce_wchar(0xFFFD));
    struct Case
    {
        const char* name;
        std::vector<char> bytes;
        juce::String expected;
    } cases[] = {
        {"plain", {'c', 'a', 'b'}, "cab"},
        {"well formed",
         {'V', '3', '0', ' ', '\xc3', '\xa9', '\xe2', '\x82', '\xac'},
         juce::String::fromUTF8("V30 \xc3\xa9\xe2\x82\xac")},
        {"a stray continuation byte", {'a', '\x80', 'b'}, "a" + bad + "b"},
        {"a lead byte at the end", {'a', '\xe2'}, "a" + bad},
        {"a lead byte without its continuation", {'\xc3', 'x'}, bad + "x"},
        {"an overlong form", {'\xc0', '\xaf'}, bad + bad},
        {"a surrogate", {'\xed', '\xa0', '\x80'}, bad + bad + bad},
        {"past U+10FFFF", {'\xf4', '\x90', '\x80', '\x80'}, bad + bad + bad + bad},
        {"bytes that are never UTF-8", {'\xff', '\xfe', 'z'}, bad + bad + "z"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<char> terminated(c.bytes);
        terminated.push_back(0);
        EXPECT_EQ(ExternalText::fromUTF8(terminated.data()), c.expected);
        EXPECT_EQ(ExternalText::fromUTF8(c.bytes.data(), c.bytes.size()), c.expected);
    }

    // The text ends at its first nul, whatever the length says; no text is no text.
    EXPECT_EQ(ExternalText::fromUTF8("ab\0cd", 5), "ab");
    EXPECT_EQ(ExternalText::fromUTF8(nullptr), juce::String());
}
} // namespace ExternalTextTestsFile
