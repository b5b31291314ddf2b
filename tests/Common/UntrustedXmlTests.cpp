/*
 * Pins down which XML the parser accepts, which it refuses and with what reason, and does the same
 * for its file reader and number conversions. In-memory documents go through a helper that runs
 * the parse on a worker thread under a time limit, so an endless parse fails the run instead of
 * blocking it. Refusals are matched by a fragment of the error text, which shows that the intended
 * check fired. Limits are tested on both sides, with the deepest accepted nesting next to one
 * level more.
 */
#include "Support/TestSupport.h"
#include "td_base/UntrustedXml.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace UntrustedXmlTestsFile
{
namespace
{
// Far above the largest document here, about 1.4 MB, so the size cap cannot be what refuses a
// document meant to fail another check.
constexpr size_t generousCap = 8 * 1024 * 1024;

// Runs the parse on a thread of its own; a parse that has not finished after a minute is a hang and
// ends the test process instead of stalling the run.
UntrustedXml::Result parseWithinTimeLimit(const std::string& bytes, const juce::String& root, size_t cap)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    UntrustedXml::Result result;
    std::thread worker(
        [&]
        {
            // Parsing happens before the mutex is taken. If the worker held it during a hang, the
            // waiting thread could not get it back after the timeout and would never report the
            // failure.
            auto parsed = UntrustedXml::parse(bytes.data(), bytes.size(), root, cap);
            const std::lock_guard lock(mutex);
            result = std::move(parsed);
            done = true;
            finished.notify_one();
        });
    {
        std::unique_lock lock(mutex);
        // The predicate covers a worker that finishes before the wait begins, as well as spurious
        // wake-ups.
        if (!finished.wait_for(lock, std::chrono::seconds(60), [&] { return done; }))
        {
            ADD_FAILURE() << "The parse did not finish within a minute";
            // Returning is not possible while the worker runs: it refers to this function's locals
            // and the caller's bytes, and joining it would wait for the hang.
            std::abort();
        }
    }
    worker.join();
    return result;
}

std::string repeated(const std::string& piece, size_t count)
{
    std::string text;
    text.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// The root counts as the first level, so depth 3 gives a root with two nested children. The depth
// must be at least 1, since depth - 1 is converted to an unsigned count and 0 would become a huge
// one.
std::string nested(int depth)
{
    return "<Root>" + repeated("<a>", static_cast<size_t>(depth - 1)) +
           repeated("</a>", static_cast<size_t>(depth - 1)) + "</Root>";
}

// The cap comes last with a default so that just the size case has to set it. There, 200 spaces
// plus 13 bytes of tags make 213 bytes against a cap of 100.
struct HostileCase
{
    const char* name;
    std::string bytes;
    const char* reasonFragment;
    size_t cap = generousCap;
};

std::vector<HostileCase> hostileCases()
{
    // Each level multiplies by ten: a is 10 characters, b 100 and c 1000, so the root would expand
    // to 3000. The refusal must name the declaration.
    const std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE Root [<!ENTITY a \"aaaaaaaaaa\">"
                               "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;"
                               "&b;&b;&b;&b;&b;\">]><Root>&c;&c;&c;</Root>";
    // The inner elements are never closed, yet the expected reason is depth, so the limit has to
    // trigger while tags are still being opened.
    const std::string deep = "<Root>" + repeated("<a>", 466'000) + "</Root>";
    // Some documents are wrong in more than one way, and the fragment fixes which reason wins: the
    // cut UTF-8 sequence also leaves its root open but must be reported as UTF-8. The NUL case
    // passes its length, 6 + 1 + 7 = 14, because the string would otherwise end at the NUL.
    return {
        {"entity expansion", laughs, "declaration"},
        {"lower-case doctype", "<!doctype Root><Root/>", "declaration"},
        {"entity without doctype", "<Root><!ENTITY x \"y\"></Root>", "declaration"},
        {"deep nesting, 1.4 MB", deep, "deeper than"},
        {"one level too deep", nested(UntrustedXml::maxDepth + 1), "deeper than"},
        {"cut UTF-8 sequence", "<Root a=\"x\">\xE2\x82", "UTF-8"},
        {"overlong UTF-8", "<Root>\xC0\xAF</Root>", "UTF-8"},
        {"UTF-16 surrogate in UTF-8", "<Root>\xED\xA0\x80</Root>", "UTF-8"},
        {"code point past U+10FFFF", "<Root>\xF4\x90\x80\x80</Root>", "UTF-8"},
        {"NUL byte", std::string("<Root>\0</Root>", 14), "UTF-8"},
        {"wrong root", "<Other/>", "root element is not"},
        {"two roots", "<Root/><Root/>", "more than one root"},
        {"text after the root", "<Root/>junk", "outside its root"},
        {"no root", "<?xml version=\"1.0\"?><!-- nothing -->", "no root"},
        {"unterminated comment", "<Root><!-- </Root>", "inside a comment"},
        {"processing instruction before text inside an element", "<Root><?x?>a</Root>",
         "processing instruction inside"},
        {"processing instruction hidden behind a broken attribute", "<Root><a b\"<?x?>c\"/></Root>",
         "processing instruction inside"},
        {"'<' inside an attribute value", "<Root><a b=\"x<y\"/></Root>", "malformed tag"},
        {"unterminated tag", "<Root attr=\"a>", "inside a tag"},
        {"unclosed element", "<Root><a>", "before its elements are closed"},
        {"stray closing tag", "</Root>", "never opened"},
        {"larger than the cap", "<Root>" + std::string(200, ' ') + "</Root>", "larger than", 100},
        {"empty", "", "empty"},
        {"not XML after the pre-scan", "<Root b></Root>", "not well-formed"},
    };
}
} // namespace

TEST(UntrustedXml, RefusesEveryHostileDocumentWithAReason)
{
    for (const auto& hostile : hostileCases())
    {
        SCOPED_TRACE(hostile.name);
        const auto result = parseWithinTimeLimit(hostile.bytes, "Root", hostile.cap);
        EXPECT_EQ(result.document, nullptr);
        EXPECT_TRUE(result.error.contains(hostile.reasonFragment)) << result.error;
        EXPECT_FALSE(result.error.containsChar('\n'));
    }
}

TEST(UntrustedXml, AcceptsOrdinaryDocuments)
{
    const std::string bom = "\xEF\xBB\xBF";
    // Several of these resemble refused input: a doctype inside CDATA is plain text, "/>" inside
    // quotes does not end the tag, and a byte-order mark is not text outside the root.
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"header, comment and attributes",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- saved -->\n"
         "<Root a=\"1 &gt; 0\" b='x/>y'><Child/><Child>text</Child></Root>\n"},
        {"byte-order mark", bom + "<Root/>"},
        {"CDATA with markup inside", "<Root><![CDATA[<!DOCTYPE x><a><b>]]></Root>"},
        {"multi-byte text", "<Root name=\"Caf\xC3\xA9 \xF0\x9F\x8E\xB8\"/>"},
        {"deepest accepted nesting", nested(UntrustedXml::maxDepth)},
    };
    for (const auto& ordinary : cases)
    {
        SCOPED_TRACE(ordinary.name);
        const auto result = parseWithinTimeLimit(ordinary.bytes, "Root", generousCap);
        ASSERT_NE(result.document, nullptr) << result.error;
        EXPECT_TRUE(result.error.isEmpty());
        EXPECT_EQ(result.document->getTagName(), "Root");
    }

    const auto text = parseWithinTimeLimit("<Root name=\"Caf\xC3\xA9\"/>", "Root", generousCap);
    ASSERT_NE(text.document, nullptr);
    // Guards against the bytes being read as single-byte characters: C3 A9 must arrive as one
    // character, not two.
    EXPECT_EQ(text.document->getStringAttribute("name"), juce::String::fromUTF8("Caf\xC3\xA9"));
}

TEST(UntrustedXml, ParsesOnlyRegularFilesWithinTheCap)
{
    VARO::Test::TemporaryFolder folder;
    const auto good = folder.getChildFile("good.xml");
    ASSERT_TRUE(good.replaceWithText("<Root a=\"1\"/>"));
    const auto big = folder.getChildFile("big.xml");
    ASSERT_TRUE(big.replaceWithText("<Root>" + juce::String::repeatedString(" ", 4096) + "</Root>"));
    const auto fifo = folder.getChildFile("pipe.xml");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // Named like an XML file, so only its type can give it away.
    const auto subfolder = folder.getChildFile("folder.xml");
    ASSERT_TRUE(subfolder.createDirectory());

    const auto parsed = UntrustedXml::parseFile(good, "Root", 1024);
    ASSERT_NE(parsed.document, nullptr) << parsed.error;
    EXPECT_EQ(parsed.document->getStringAttribute("a"), "1");

    // A FIFO would block the reader forever if it were opened.
    for (const auto& [file, fragment] : {std::pair{big, "larger than"}, std::pair{fifo, "not a regular file"},
                                         std::pair{subfolder, "not a regular file"},
                                         std::pair{folder.getChildFile("missing.xml"), "not exist"}})
    {
        SCOPED_TRACE(file.getFileName());
        const auto result = UntrustedXml::parseFile(file, "Root", 1024);
        EXPECT_EQ(result.document, nullptr);
        EXPECT_TRUE(result.error.contains(fragment)) << result.error;
    }
}

TEST(UntrustedXml, ParsesNumbersWithoutOverflow)
{
    // The first exponent, 3089994030, does not even fit a 32-bit int. 1e-400 is below the smallest
    // double and must be refused, not turned into 0. Infinity, NaN and hexadecimal are forms that
    // strtod would take. The long row of nines is within a double's range but is refused all the
    // same.
    const struct
    {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"0", 0.0},
        {" -1.5 ", -1.5},
        {"+2e3", 2000.0},
        {"0.25E-1", 0.025},
        {".5", 0.5},
        {"1e3089994030", std::nullopt},
        {"-1e309", std::nullopt},
        {"1e-400", std::nullopt},
        {"inf", std::nullopt},
        {"-Infinity", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {"1.2.3", std::nullopt},
        {"12abc", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1e", std::nullopt},
        {"99999999999999999999999999999999999999999999999999999999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE(text);
        const auto value = UntrustedXml::parseNumber(text);
        // Stops before the dereference below if a number was expected but none came back.
        ASSERT_EQ(value.has_value(), expected.has_value());
        if (expected)
            EXPECT_DOUBLE_EQ(*value, *expected);
    }

    // Both bounds are inclusive and fractions are refused, not rounded. 2147483648 is one more
    // than the largest int, so the range must be checked before narrowing.
    EXPECT_EQ(UntrustedXml::parseInteger("4", 0, 4), 4);
    EXPECT_EQ(UntrustedXml::parseInteger("-0", 0, 4), 0);
    EXPECT_FALSE(UntrustedXml::parseInteger("5", 0, 4).has_value());
    EXPECT_FALSE(UntrustedXml::parseInteger("1.5", 0, 4).has_value());
    EXPECT_FALSE(UntrustedXml::parseInteger("2147483648", 0, std::numeric_limits<int>::max()).has_value());
}
} // namespace UntrustedXmlTestsFile
