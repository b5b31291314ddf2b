#include "td_base/UntrustedXml.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

namespace UntrustedXml
{
namespace
{
Result refused(const juce::String& reason)
{
    return {nullptr, reason};
}

bool isContinuation(unsigned char c)
{
    return (c & 0xC0u) == 0x80u;
}

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One linear pass over the bytes: refuses declarations, checks nesting, finds the root element.
// Returns an empty string when the structure is acceptable.
juce::String checkStructure(std::string_view text, const juce::String& expectedRoot)
{
    size_t i = 0;
    int depth = 0;
    bool rootSeen = false;
    const auto n = text.size();

    const auto startsWith = [&](std::string_view prefix)
    {
        return text.substr(i, prefix.size()) == prefix;
    };
    const auto skipPast = [&](std::string_view terminator)
    {
        const auto found = text.find(terminator, i);
        if (found == std::string_view::npos)
            return false;
        i = found + terminator.size();
        return true;
    };

    while (i < n)
    {
        if (text[i] != '<')
        {
            if (depth == 0 && !isXmlSpace(text[i]))
                return "The document has text outside its root element.";
            ++i;
            continue;
        }

        if (startsWith("<?"))
        {
            // JUCE's parser loops for ever on a processing instruction followed by text inside an
            // element; our documents only ever start with an XML declaration.
            if (depth > 0)
                return "The document has a processing instruction inside an element.";
            if (!skipPast("?>"))
                return "The document ends inside a processing instruction.";
            continue;
        }
        if (startsWith("<!--"))
        {
            i += 4;
            if (!skipPast("-->"))
                return "The document ends inside a comment.";
            continue;
        }
        if (startsWith("<![CDATA["))
        {
            if (depth == 0)
                return "The document has text outside its root element.";
            i += 9;
            if (!skipPast("]]>"))
                return "The document ends inside a CDATA section.";
            continue;
        }
        if (startsWith("<!"))
            return "The document contains a declaration (<!DOCTYPE or <!ENTITY), which is not accepted.";

        if (startsWith("</"))
        {
            if (depth == 0)
                return "The document closes an element it never opened.";
            i += 2;
            if (!skipPast(">"))
                return "The document ends inside a tag.";
            --depth;
            continue;
        }

        ++i;
        const auto nameStart = i;
        while (i < n && !isXmlSpace(text[i]) && text[i] != '/' && text[i] != '>' && text[i] != '<')
            ++i;
        const auto name = text.substr(nameStart, i - nameStart);
        if (name.empty())
            return "The document has a malformed tag.";

        if (depth == 0)
        {
            if (rootSeen)
                return "The document has more than one root element.";
            rootSeen = true;

            // Wherever JUCE's parser meets a processing instruction followed by text inside an
            // element it loops for ever, and its idea of where markup stands can differ from this
            // scan's on broken tags. Our documents only start with an XML declaration, so the
            // bytes "<?" anywhere from the root on refuse the document.
            if (text.find("<?", nameStart) != std::string_view::npos)
                return "The document has a processing instruction inside an element.";
            if (juce::String::fromUTF8(name.data(), static_cast<int>(name.size())) != expectedRoot)
                return "The document's root element is not \"" + expectedRoot + "\".";
        }

        char quote = 0;
        bool closed = false;
        bool selfClosing = false;
        for (; i < n; ++i)
        {
            const auto c = text[i];
            if (quote != 0)
            {
                // '<' is not allowed in an attribute value; where it stands, JUCE's parser and
                // this scan would no longer agree on what is markup.
                if (c == '<')
                    return "The document has a malformed tag.";
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '<')
            {
                return "The document has a malformed tag.";
            }
            else if (c == '>')
            {
                selfClosing = text[i - 1] == '/';
                closed = true;
                ++i;
                break;
            }
        }
        if (!closed)
            return "The document ends inside a tag.";
        if (!selfClosing && ++depth > maxDepth)
            return "The document nests elements deeper than " + juce::String(maxDepth) + " levels.";
    }

    if (!rootSeen)
        return "The document has no root element.";
    if (depth != 0)
        return "The document ends before its elements are closed.";
    return {};
}
} // namespace

bool isValidUtf8(const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < numBytes)
    {
        const auto lead = bytes[i];
        if (lead == 0)
            return false;
        if (lead < 0x80u)
        {
            ++i;
            continue;
        }

        size_t length = 0;
        unsigned char low = 0x80u, high = 0xBFu; // allowed range of the second byte
        if (lead >= 0xC2u && lead <= 0xDFu)
            length = 2;
        else if (lead == 0xE0u)
            length = 3, low = 0xA0u;
        else if (lead == 0xEDu)
            length = 3, high = 0x9Fu;
        else if (lead >= 0xE1u && lead <= 0xEFu)
            length = 3;
        else if (lead == 0xF0u)
            length = 4, low = 0x90u;
        else if (lead == 0xF4u)
            length = 4, high = 0x8Fu;
        else if (lead >= 0xF1u && lead <= 0xF3u)
            length = 4;
        else
            return false;

        if (numBytes - i < length)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if (!isContinuation(bytes[i + k]))
                return false;
        i += length;
    }
    return true;
}

Result parse(const void* data, size_t numBytes, const juce::String& expectedRoot, size_t maxBytes)
{
    if (data == nullptr || numBytes == 0)
        return refused("The document is empty.");
    if (numBytes > maxBytes)
        return refused("The document is larger than " + juce::String(static_cast<juce::int64>(maxBytes)) +
                       " bytes.");
    if (numBytes > static_cast<size_t>(std::numeric_limits<int>::max()))
        return refused("The document is too large.");
    if (!isValidUtf8(data, numBytes))
        return refused("The document is not valid UTF-8 text.");

    std::string_view text(static_cast<const char*>(data), numBytes);
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    if (const auto problem = checkStructure(text, expectedRoot); problem.isNotEmpty())
        return refused(problem);

    juce::XmlDocument parser(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    auto document = parser.getDocumentElement();
    if (document == nullptr)
    {
        const auto reason = parser.getLastParseError();
        return refused(
            "The document is not well-formed XML" +
            (reason.isNotEmpty() ? ": " + reason.upToFirstOccurrenceOf("\n", false, false) : ".").trimEnd());
    }
    if (document->getTagName() != expectedRoot)
        return refused("The document's root element is not \"" + expectedRoot + "\".");
    return {std::move(document), {}};
}

Result parseFile(const juce::File& file, const juce::String& expectedRoot, size_t maxBytes)
{
    struct stat info
    {
    };
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return refused("The file \"" + file.getFileName() + "\" does not exist.");
    if (!S_ISREG(info.st_mode))
        return refused("\"" + file.getFileName() + "\" is not a regular file.");
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > maxBytes)
        return refused("The file \"" + file.getFileName() + "\" is larger than " +
                       juce::String(static_cast<juce::int64>(maxBytes)) + " bytes.");

    juce::FileInputStream stream(file);
    if (!stream.openedOk())
        return refused("The file \"" + file.getFileName() + "\" cannot be read.");

    // Read at most one byte past the cap, in case the file grew after the check above.
    juce::MemoryBlock bytes;
    const auto limit = static_cast<juce::int64>(std::min<size_t>(maxBytes, size_t(1) << 40)) + 1;
    juce::MemoryOutputStream out(bytes, false);
    out.writeFromInputStream(stream, limit);
    out.flush();
    return parse(bytes.getData(), bytes.getSize(), expectedRoot, maxBytes);
}

std::optional<double> parseNumber(juce::StringRef text)
{
    const auto trimmed = juce::String(text).trim();
    const auto* raw = trimmed.toRawUTF8();
    const auto length = std::strlen(raw);
    if (length == 0 || length > 64)
        return std::nullopt;

    // Only the plain decimal form: sign, digits, fraction, exponent.
    size_t i = 0;
    if (raw[i] == '+' || raw[i] == '-')
        ++i;
    const auto first = i;
    bool digits = false;
    while (i < length && raw[i] >= '0' && raw[i] <= '9')
        ++i, digits = true;
    if (i < length && raw[i] == '.')
    {
        ++i;
        while (i < length && raw[i] >= '0' && raw[i] <= '9')
            ++i, digits = true;
    }
    if (!digits)
        return std::nullopt;
    if (i < length && (raw[i] == 'e' || raw[i] == 'E'))
    {
        ++i;
        if (i < length && (raw[i] == '+' || raw[i] == '-'))
            ++i;
        bool exponentDigits = false;
        while (i < length && raw[i] >= '0' && raw[i] <= '9')
            ++i, exponentDigits = true;
        if (!exponentDigits)
            return std::nullopt;
    }
    if (i != length)
        return std::nullopt;

    double value = 0.0;
    const auto [end, error] = std::from_chars(raw + first, raw + length, value, std::chars_format::general);
    if (error != std::errc() || end != raw + length || !std::isfinite(value))
        return std::nullopt;
    return raw[0] == '-' ? -value : value;
}

std::optional<int> parseInteger(juce::StringRef text, int minimum, int maximum)
{
    const auto value = parseNumber(text);
    if (!value || *value != std::floor(*value) || *value < minimum || *value > maximum)
        return std::nullopt;
    return static_cast<int>(*value);
}
namespace
{
// The text of an attribute that JUCE's conversions would read as a number: a whole decimal
// number, or the "inf"/"nan" words its double reader accepts.
bool looksLikeANumber(const juce::String& text)
{
    // Long values (embedded audio, images) are told apart at their first letter, without copying.
    if (text.length() > 32 && !text.containsOnly("+-.0123456789eE \t\r\n"))
        return false;
    const auto trimmed = text.trim();
    const auto word = trimmed.trimCharactersAtStart("+-").toLowerCase();
    if (word == "inf" || word == "infinity" || word == "nan")
        return true;
    return trimmed.containsAnyOf("0123456789") && trimmed.containsOnly("+-.0123456789eE");
}

// The number at the start of a text made of number characters, as JUCE's readers take it: sign,
// digits, fraction, exponent (so "1.1.1", a version, reads as "1.1").
juce::String leadingNumber(const juce::String& text)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    const auto start = p;
    const auto digitsFrom = [&p]
    {
        auto any = false;
        while (p.isDigit())
            ++p, any = true;
        return any;
    };
    if (*p == '+' || *p == '-')
        ++p;
    auto digits = digitsFrom();
    if (*p == '.')
    {
        ++p;
        digits = digitsFrom() || digits;
    }
    if (!digits)
        return {};
    if (*p == 'e' || *p == 'E')
    {
        const auto beforeExponent = p;
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!digitsFrom())
            p = beforeExponent;
    }
    return juce::String(start, p);
}

// A number attribute that overflows, is not finite, or is a whole number beyond a 32-bit integer
// (JUCE's integer readers overflow on those). Text of number characters that is not one number
// (a version such as "1.1.1") counts by the number it starts with, which is what JUCE reads.
bool isUnreadableNumber(const juce::String& wholeText)
{
    if (!looksLikeANumber(wholeText))
        return false;
    auto text = wholeText;
    if (!parseNumber(text))
        if (const auto leading = leadingNumber(text); leading.isNotEmpty())
            text = leading;
    const auto value = parseNumber(text);
    if (!value)
        return true;
    if (!text.containsAnyOf(".eE"))
        return *value < static_cast<double>(std::numeric_limits<int>::min()) ||
               *value > static_cast<double>(std::numeric_limits<int>::max());
    return false;
}

} // namespace

int removeUnreadableValues(juce::XmlElement& element)
{
    int removed = 0;
    for (int i = element.getNumAttributes(); --i >= 0;)
    {
        const auto name = element.getAttributeName(i);
        if (name.startsWith("base64:") || isUnreadableNumber(element.getAttributeValue(i)))
        {
            element.removeAttribute(name);
            ++removed;
        }
    }

    for (auto* child = element.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (child->hasTagName("PARAM"))
        {
            const auto value = parseNumber(child->getStringAttribute("value"));
            if (child->hasAttribute("value") && (!value || std::abs(*value) > static_cast<double>(FLT_MAX)))
            {
                element.removeChildElement(child, true);
                ++removed;
                child = next;
                continue;
            }
        }
        removed += removeUnreadableValues(*child);
        child = next;
    }
    return removed;
}

int removeTextNodes(juce::XmlElement& element)
{
    int removed = 0;
    for (auto* child = element.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (child->isTextElement())
        {
            element.removeChildElement(child, true);
            ++removed;
        }
        else
        {
            removed += removeTextNodes(*child);
        }
        child = next;
    }
    return removed;
}

} // namespace UntrustedXml
