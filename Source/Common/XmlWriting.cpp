/*
 * Serialises an XML tree to a string without adding line breaks or indentation. The walk is depth
 * first with an explicit stack: starting an element writes its opening tag and pushes it if it has
 * children, and the main loop writes the closing tag once no child is left. Text and attribute
 * values pass through the same escaping, while tag and attribute names are written as they stand.
 */
#include "Common/XmlWriting.h"

#include <vector>

namespace XmlWriting
{
namespace
{
// The characters JUCE writes as themselves; everything else becomes an entity, as JUCE does, so that
// documents written here and by JUCE compare equal byte for byte.
bool isPlain(juce::juce_wchar c) noexcept
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c)
    {
        case ' ':
        case '.':
        case ',':
        case ';':
        case ':':
        case '-':
        case '(':
        case ')':
        case '_':
        case '+':
        case '=':
        case '?':
        case '!':
        case '$':
        case '#':
        case '@':
        case '[':
        case ']':
        case '/':
        case '|':
        case '*':
        case '%':
        case '~':
        case '{':
        case '}':
        case '\'':
        case '\\':
            return true;
        default:
            return false;
    }
}

// Line breaks are the one difference between the two uses. An XML parser turns a raw line break in
// an attribute value into a space, so there it becomes &#10; or &#13;, while in text it is written
// as it is.
void writeEscaped(juce::MemoryOutputStream& out, const juce::String& text, bool isAttribute)
{
    for (auto t = text.getCharPointer();;)
    {
        const auto c = t.getAndAdvance();
        if (c == 0)
            return;
        if (isPlain(c))
        {
            // One byte is enough, since the plain characters are all ASCII.
            out.writeByte(static_cast<char>(c));
            continue;
        }
        switch (c)
        {
            case '&':
                out << "&amp;";
                break;
            case '"':
                out << "&quot;";
                break;
            case '>':
                out << "&gt;";
                break;
            case '<':
                out << "&lt;";
                break;
            case '\n':
            case '\r':
                if (!isAttribute)
                {
                    out.writeByte(static_cast<char>(c));
                    break;
                }
                out << "&#" << static_cast<int>(c) << ';';
                break;
            default:
                // The decimal code point, so é (U+00E9) becomes &#233; and the escaped text stays
                // ASCII.
                out << "&#" << static_cast<int>(c) << ';';
                break;
        }
    }
}

void writeOpeningTag(juce::MemoryOutputStream& out, const juce::XmlElement& element)
{
    out.writeByte('<');
    out << element.getTagName();
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        out.writeByte(' ');
        out << element.getAttributeName(i);
        out.write("=\"", 2);
        writeEscaped(out, element.getAttributeValue(i), true);
        out.writeByte('"');
    }
}
} // namespace

// For an element a holding the text x and an empty element b, start writes <a> and pushes a. The
// loop then writes x, then <b/>, finds no further child, writes </a> and pops a, which ends it.
juce::String toSingleLine(const juce::XmlElement& root)
{
    juce::MemoryOutputStream out(2048);

    // Each open element and the child to write next; an element is closed once its children are done.
    struct Open
    {
        const juce::XmlElement* element;
        const juce::XmlElement* next;
    };
    std::vector<Open> open;

    const auto start = [&](const juce::XmlElement& element)
    {
        // Text nodes have no tag and no children, so they never go on the stack.
        if (element.isTextElement())
        {
            writeEscaped(out, element.getText(), false);
            return;
        }
        writeOpeningTag(out, element);
        if (auto* first = element.getFirstChildElement())
        {
            out.writeByte('>');
            open.push_back({&element, first});
        }
        else
        {
            out.write("/>", 2);
        }
    };

    // A root without children leaves the stack empty, and the loop is skipped.
    start(root);
    while (!open.empty())
    {
        auto& top = open.back();
        if (top.next == nullptr)
        {
            out.write("</", 2);
            out << top.element->getTagName();
            out.writeByte('>');
            open.pop_back();
            continue;
        }
        const auto* child = top.next;
        // Advanced before the child starts, so that the loop resumes at the sibling once the
        // child's subtree is closed.
        top.next = child->getNextElement();
        start(*child); // may grow the stack: `top` is not used after this
    }

    return out.toUTF8();
}
} // namespace XmlWriting
