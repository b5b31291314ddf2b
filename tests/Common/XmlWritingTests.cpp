#include "Common/XmlWriting.h"
#include "td_base/UntrustedXml.h"

#include <gtest/gtest.h>

#include <memory>

namespace XmlWritingTestsFile
{
namespace
{
std::unique_ptr<juce::XmlElement> parseTrusted(const juce::String& text)
{
    juce::XmlDocument document(text);
    auto parsed = document.getDocumentElement();
    EXPECT_NE(parsed, nullptr) << document.getLastParseError();
    return parsed;
}

juce::String juceSingleLine(const juce::XmlElement& element)
{
    return element.toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
}
} // namespace

// Documents without mixed content: what JUCE writes, byte for byte, so stored projects and their
// saved forms do not change.
TEST(XmlWriting, WritesWhatJuceWritesForDocumentsOfElementsOnly)
{
    const char* const documents[] = {
        "<Root/>",
        "<Root a=\"1\" b=\"\"/>",
        "<Root><Child x=\"quote &quot; amp &amp; lt &lt; gt &gt;\"/><Empty/></Root>",
        "<Root lines=\"one&#10;two&#13;\" tab=\"a&#9;b\"/>",
        "<Root name=\"Gr\xc3\xbc\xc3\x9f\xe2\x82\xac \xf0\x9f\x8e\xb8.wav\"/>",
        "<Root long=\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" "
        "second=\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\" third=\"c\"/>",
        "<A><B><C><D k=\"v\"/></C></B><B/></A>",
        "<Root>only text &amp; more</Root>",
    };
    for (const auto* text : documents)
    {
        SCOPED_TRACE(text);
        const auto element = parseTrusted(juce::CharPointer_UTF8(text));
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(XmlWriting::toSingleLine(*element), juceSingleLine(*element));
    }
}

// Trees JUCE's own single-line writer crashes on (an element after a text node, with and without
// attributes long enough to be wrapped) and other odd ones: written on one line, read back the same.
TEST(XmlWriting, WritesMixedContentOnOneLineAndReadsBackTheSameTree)
{
    const char* const documents[] = {
        "<PluginState><IMPULSES>2<IMPULSE Index=\"0\"><INFO Name=\"x\"/></IMPULSE></IMPULSES></PluginState>",
        "<Root>before<a/>between<b><c/></b>after</Root>",
        "<Root>t<a long=\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" "
        "b=\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\"><x>y<z/></x></"
        "a></Root>",
        "<Root>line one\nline two<a/>\r\n<b/></Root>",
        "<Root><![CDATA[<not an element>]]><a/></Root>",
    };
    for (const auto* text : documents)
    {
        SCOPED_TRACE(text);
        const auto element = parseTrusted(text);
        ASSERT_NE(element, nullptr);
        const auto written = XmlWriting::toSingleLine(*element);
        EXPECT_FALSE(written.containsChar('\n') && !juce::String(text).containsChar('\n'));
        const auto reread = parseTrusted(written);
        ASSERT_NE(reread, nullptr);
        EXPECT_TRUE(reread->isEquivalentTo(element.get(), false)) << written;
    }
}

TEST(XmlWriting, WritesTreesBuiltInCodeWhateverTheirShape)
{
    // A text child made in code and an element with an empty name (JUCE takes it as text).
    juce::XmlElement root("Root");
    root.addChildElement(juce::XmlElement::createTextElement("a < b"));
    root.createNewChildElement("Child")->setAttribute("v", 1.5);
    root.addChildElement(juce::XmlElement::createTextElement(""));
    EXPECT_EQ(XmlWriting::toSingleLine(root), "<Root>a &lt; b<Child v=\"1.5\"/></Root>");

    // Far deeper than any parser would let through: no recursion, so no stack to run out of.
    constexpr int depth = 200000;
    juce::XmlElement deep("D");
    auto* leaf = &deep;
    for (int i = 1; i < depth; ++i)
        leaf = leaf->createNewChildElement("D");
    const auto written = XmlWriting::toSingleLine(deep);
    EXPECT_EQ(written.length(), (depth - 1) * 7 + 4);
    EXPECT_TRUE(written.startsWith("<D><D>"));
    EXPECT_EQ(written.indexOf("<D/>"), (depth - 1) * 3); // the leaf, after every opening tag
    EXPECT_TRUE(written.endsWith("</D></D>"));

    // Deleting the chain recursively would overflow the stack as well: take it apart from the top.
    std::unique_ptr<juce::XmlElement> current(deep.getFirstChildElement());
    deep.removeChildElement(current.get(), false);
    while (current != nullptr)
    {
        auto* next = current->getFirstChildElement();
        if (next != nullptr)
            current->removeChildElement(next, false);
        current.reset(next);
    }
}

TEST(UntrustedXml, DropsTextBetweenElementsAndCountsWhatItDropped)
{
    auto element = parseTrusted("<Root>a<b>c<d/>e</b>f<g/></Root>");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(UntrustedXml::removeTextNodes(*element), 4);
    EXPECT_EQ(XmlWriting::toSingleLine(*element), "<Root><b><d/></b><g/></Root>");
}
} // namespace XmlWritingTestsFile
