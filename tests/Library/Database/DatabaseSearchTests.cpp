/*
 * Checks what a library database returns for text typed into a search: first the function that
 * turns typed words into a full-text query, then searches on a small stored library. SetUp stores
 * one analysis row and a set of file rows whose names contain characters and words that mean
 * something to a query language. The table-driven tests pass terms to searchFullText and
 * searchByPath and compare the names found, sorted, with the expected ones. Errors reported by a
 * connection collect in the fixture's errors list, which tells a failed search from one that
 * matched nothing.
 */
#include "Library/Database/DatabaseTestSupport.h"

#include <algorithm>

namespace VARO::Test::DatabaseSearchTestsFile
{
namespace
{
// Sorting discards the order of the results but keeps duplicates, so a row returned twice still
// fails a comparison. Tests of ranking or order look at the unsorted result instead.
std::vector<juce::String> sortedNamesOf(const std::vector<IREntry>& entries)
{
    std::vector<juce::String> names;
    for (const auto& entry : entries)
        names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}

// JUCE takes a plain char literal as ASCII, so literals with umlauts, accents or Chinese
// characters have to go through fromUTF8.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}
} // namespace

// White space separates words, quotes inside a word are doubled, and each kept word is wrapped in
// quotes with a star behind it. In "57 AND" the operator thus becomes the ordinary prefix "AND"*.
// Digits count as content, so 57 stays, while "- ." and a lone dash vanish; a term with nothing
// left gives an empty string.
TEST(SanitizeFTSQueryTests, EveryWordBecomesAQuotedPrefixAndWordsWithoutLettersAreDropped)
{
    const std::pair<juce::String, juce::String> cases[] = {
        {"V30-Mix", "\"V30-Mix\"*"},
        {"57 AND", "\"57\"* \"AND\"*"},
        {"o\"brien", "\"o\"\"brien\"*"},
        {"- .", ""},
        {"", ""},
        {" \t\n ", ""},
        {"* ( ) : ^ {} ~ + \"", ""},
        {"  Mesa\tOR\nBogner  ", "\"Mesa\"* \"OR\"* \"Bogner\"*"},
        {"NOT v", "\"NOT\"* \"v\"*"},
        {"57.wav (SM57)", "\"57.wav\"* \"(SM57)\"*"},
        {"cab cab", "\"cab\"* \"cab\"*"},
        {utf8("Öhman – Ünal"), utf8("\"Öhman\"* \"Ünal\"*")},
        {utf8("Crème"), utf8("\"Crème\"*")},
        {utf8("中文"), utf8("\"中文\"*")},
    };
    for (const auto& [term, expected] : cases)
        EXPECT_EQ(sanitizeFTSQuery(term), expected) << term;
}

//==============================================================================
class DatabaseSearchTests : public DatabaseFixture
{
protected:
    void SetUp() override
    {
        database = openDatabase();

        // The analysis first, so that the file rows' full-text entries take its creator and collection.
        database->sqlppConnection.execute(
            "INSERT INTO analysis (contentHash, creator, collection, numChannels) VALUES (?1, ?2, ?3, 1)",
            "content-marshall", utf8("Öhman Audio"), utf8("Crème Brûlée Pack"));

        std::vector<IREntry> entries;
        // The names and folders hold quotes, AND, OR and a star for the full-text syntax, and
        // percent, underscore and backslash for LIKE patterns. 100XXCabs is the decoy for
        // 100%_Cabs: it would match too if the wildcards were live.
        for (const auto* path :
             {"/Lib/Cabs/V30-Mix 57.wav", "/Lib/Cabs/O'Brien Cab.wav", "/Lib/Cabs/Say \"Hello\" Cab.wav",
              "/Lib/Cabs/Rock AND Roll.wav", "/Lib/Cabs/Mesa OR Bogner.wav", "/Lib/Cabs/a*b star.wav",
              "/Lib/100%_Cabs/k.wav", "/Lib/100XXCabs/l.wav", "/Lib/back\\slash/n.wav"})
            entries.push_back(makeFileEntry(path));
        entries.push_back(makeFileEntry(utf8("/Lib/Cabs/Ünal 412.wav")));
        // Shares its digest with the analysis row above, which is how creator and collection words
        // come to find this file.
        entries.push_back(makeFileEntry("/Lib/Cabs/Marshall 1960 SM57.wav", "content-marshall"));

        // Never found: a folder and an invalid file whose names match.
        entries.push_back(makeFolderEntry("/Lib/Cabs/V30 Folder"));
        auto invalid = makeFileEntry("/Lib/Cabs/V30 broken.wav");
        invalid.isValidIR = false;
        entries.push_back(invalid);

        // A fatal failure in SetUp keeps gtest from running the test body, so no search runs on a
        // half-filled library.
        ASSERT_TRUE(database->insertFiles(entries).wasOk());
    }

    std::unique_ptr<FileBrowserDatabase> database;
};

TEST_F(DatabaseSearchTests, FullTextFindsWhatTheUserTypedWithoutQuerySyntaxLeakingThrough)
{
    const std::vector<juce::String> v30{"V30-Mix 57.wav"};
    const std::vector<juce::String> marshall{"Marshall 1960 SM57.wav"};
    struct Case
    {
        juce::String term;
        std::vector<juce::String> names; // sorted
    };
    // Live operators would change these results: with OR working, "Rock OR Mesa" would find two
    // files instead of none, since one name has Rock and another Mesa but no name has all three
    // words.
    const Case cases[] = {
        {"V30-Mix", v30},
        {"v30-mix", v30},
        {"57.wav", v30},
        {"V30", v30}, // not the folder, not the invalid file
        {"v3", v30},
        {"(V30)", v30},
        {"^V30", v30},
        {"V30-Mix 57", v30},
        {"O'Brien", {"O'Brien Cab.wav"}},
        {"o'bri", {"O'Brien Cab.wav"}},
        {"\"Hello\"", {"Say \"Hello\" Cab.wav"}},
        {"Cab*", {"O'Brien Cab.wav", "Say \"Hello\" Cab.wav"}},
        {"a*b", {"a*b star.wav"}},
        {"AND", {"Rock AND Roll.wav"}},
        {"Rock AND", {"Rock AND Roll.wav"}},
        {"Rock OR Mesa", {}}, // every word must match; OR is a word
        {"NOT Rock", {}},
        {"Mesa OR", {"Mesa OR Bogner.wav"}},
        {"Mesa NEAR(", {}},
        {"/Lib/Cabs", {}}, // paths are not indexed
        {"57", v30},       // a prefix of words: "SM57" does not begin with it
        {"sm5", marshall},
        {utf8("Ünal"), {utf8("Ünal 412.wav")}},
        {utf8("ünal 41"), {utf8("Ünal 412.wav")}},
        {utf8("Öhman"), marshall}, // creator
        {"ohman", marshall},
        {utf8("Crème"), marshall}, // collection
        {"creme brulee", marshall},
        {"Marshall creme", marshall}, // words may match in different columns
        {"*", {}},
        {"- .", {}},
        {"", {}},
        {" \t ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sortedNamesOf(database->searchFullText(c.term)), c.names) << c.term;
    // A rejected query would also return an empty list and pass the cases that expect no names;
    // the empty error list rules that out. The front element is read only when the check fails,
    // and then there is one.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(DatabaseSearchTests, FullTextPutsTheBestMatchFirstAndFollowsRenames)
{
    database->insertFile(makeFileEntry("/Lib/Long/Some Long Name With Many Words Greenback Extra Words.wav"));
    // Stored second but expected first, so plain insertion order would not pass.
    database->insertFile(makeFileEntry("/Lib/Short/Greenback.wav"));

    const auto found = database->searchFullText("greenback");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "Greenback.wav");

    // The full-text entry follows an upsert that renames the row.
    auto renamed = makeFileEntry("/Lib/Short/Greenback.wav");
    // The path and its hash stay the same, so the insert meets the existing row. Path and
    // normalizedPath still say Greenback; the drop from two matches to one therefore needs the old
    // name gone from the index and those two fields left out of it.
    renamed.name = "Vintage 30.wav";
    database->insertFile(renamed);
    EXPECT_EQ(database->searchFullText("greenback").size(), 1u);
    EXPECT_EQ(sortedNamesOf(database->searchFullText("vintage")),
              std::vector<juce::String>{"Vintage 30.wav"});
}

TEST_F(DatabaseSearchTests, PathSearchMatchesTheTermLiterally)
{
    struct Case
    {
        juce::String term;
        std::vector<juce::String> names; // sorted
    };
    // As a live pattern, "%" would match the whole library and "100%_" would also find l.wav under
    // 100XXCabs.
    const Case cases[] = {
        {"100%_", {"k.wav"}},
        {"%", {"k.wav"}},
        {"_", {"k.wav"}},
        {"100XX", {"l.wav"}},
        {"\\", {"n.wav"}},
        {"O'Brien", {"O'Brien Cab.wav"}},
        {"v30-mix", {"V30-Mix 57.wav"}}, // ASCII letters regardless of case
        {"V30", {"V30-Mix 57.wav"}},     // neither the folder nor the invalid file
        {"a*b", {"a*b star.wav"}},
        {"\"Hello\"", {"Say \"Hello\" Cab.wav"}},
        {utf8("Ünal"), {utf8("Ünal 412.wav")}},
        {"", {}},
        {" Cabs", {}}, // white space is part of the term
    };
    for (const auto& c : cases)
        EXPECT_EQ(sortedNamesOf(database->searchByPath(c.term)), c.names) << c.term;

    // Name order, plain bytes: upper case before lower case before non-ASCII.
    const auto cabs = database->searchByPath("/Lib/Cabs/");
    // Eight is the ten valid files with "/Lib/Cabs/"-style fixtures less those stored elsewhere:
    // V30-Mix, O'Brien, Say, Rock, Mesa, a*b, Ünal and Marshall. Marshall sorts before Mesa, and
    // the six upper-case names put a*b at index 6.
    ASSERT_EQ(cabs.size(), 8u);
    EXPECT_EQ(cabs.front().name, "Marshall 1960 SM57.wav");
    EXPECT_EQ(cabs[6].name, "a*b star.wav");
    EXPECT_EQ(cabs.back().name, utf8("Ünal 412.wav"));
    EXPECT_TRUE(errors.empty());
}

TEST_F(DatabaseSearchTests, SearchFailuresAreReportedNotPassedOffAsNoMatch)
{
    // A damaged index: the full-text table is gone under the prepared statement.
    ASSERT_TRUE(database->exec("DROP TABLE files_fts").wasOk());
    EXPECT_TRUE(database->searchFullText("V30").empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith("Search encountered a database error. | searchFullText: ")) << errors[0];

    // Starts the count afresh, so the single error expected below belongs to the second
    // connection.
    errors.clear();
    // No such file exists in the temporary folder, and a read-only open does not create one. This
    // connection bypasses openDatabase, so it needs its own error handler.
    FileBrowserDatabase closed(folder.getChildFile("missing.db").getFullPathName(), true);
    closed.onError = [this](const juce::String& title, const juce::String& detail)
    {
        errors.push_back(title + " | " + detail);
    };
    EXPECT_TRUE(closed.searchFullText("V30").empty());
    // Checked between the two calls because they differ here: the full-text search returns nothing
    // silently, the path search returns nothing and reports one error.
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(closed.searchByPath("V30").empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith("Search encountered a database error. | searchByPath: ")) << errors[0];
}
} // namespace VARO::Test::DatabaseSearchTestsFile
