/*
 * Checks the tooltip table that the product loads and the reading and writing rules of the
 * LocalizationTree that holds it. The product tests load a new tree each and compare it with two
 * lists: the full set of ids, and a smaller set of rows whose wording is fixed. The tree tests use
 * small XML fixtures to settle what happens with duplicates, foreign elements, repeated reads and
 * a round trip. Texts are reached by tooltip id, then language, either through the nested maps or
 * through getDescription.
 */
#include "UI/Common/TooltipTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace TooltipTableTestsFile
{
using namespace TarnelDigital::Tooltips;

namespace
{
const juce::Identifier en{kEnglish};

// Gives each caller a table of its own, so no test depends on what another did to it.
LocalizationTree loadProductTable()
{
    LocalizationTree tree;
    VARO::TooltipTable::load(tree);
    return tree;
}

// Uses ADD_FAILURE because the fatal FAIL macro cannot be used in a function that returns a value.
// The failure is recorded and the function goes on to return null. Callers dereference the result
// at once, so fixture text must be well-formed XML.
std::unique_ptr<juce::XmlElement> xml(const char* text)
{
    auto element = juce::parseXML(juce::String::fromUTF8(text));
    if (element == nullptr)
        ADD_FAILURE() << "fixture does not parse: " << text;
    return element;
}

// Every id that the views' controls carry.
const char* const allTooltipIds[] = {
    "undo",
    "redo",
    "menu",
    "auditionMode",
    "loadNextPreset",
    "loadPreviousPreset",
    "presetName",
    "loadSnapshotA",
    "loadSnapshotB",
    "copyAToB",
    "copyBToA",
    "burgerSettings",
    "burgerGate",
    "burgerSeeProducts",
    "burgerManual",
    "burgerAbout",
    "burgerStore",
    "auditionShowInLibrary",
    "irEnabledButton",
    "irPolarityFlipButton",
    "irRemoveButton",
    "toggleFavourite",
    "chooseAnIR",
    "resonance",
    "delay",
    "eqFrequency",
    "eqGain",
    "eqQ",
    "eqTrim",
    "eqEnabled",
    "browseForIR",
    "irFileName",
    "irNameRightClick",
    "eqDisplay",
    "eqBand1",
    "eqBand2",
    "eqBand3",
    "eqBand4",
    "eqBand5",
    "enabledPlugin",
    "riffRecord",
    "riffRecordWriting",
    "openRecordingsFolder",
    "inputLevelMeter",
    "outputLevelMeter",
    "routingSelector",
    "varo",
    "varoOnOff",
    "varoMode",
    "varoNormalLabel",
    "varoIntenseLabel",
    "varoCalibrate",
    "pentagramSlot",
    "pentagramSolo",
    "pentagramPower",
    "pentagramExport",
    "pentagramAutoAlign",
    "pentagramMixerArea",
    "pentagramIrDragTarget",
    "nameSort",
    "searchSlotFilter",
    "searchFavFilter",
    "searchStoreButton",
    "searchRecentFilter",
    "searchToggle",
    "searchAllIRs",
    "searchThisFolder",
    "searchIcon",
    "searchClear",
    "searchEditor",
    "searchAuditionButton",
    "slotIndicator",
    "sampleRateBitDepth",
    "stereoIndicator",
    "brightness",
    "irInfoButton",
    "libraryHome",
    "libraryFolderLabel",
    "expandCollapseFolder",
    "libraryAddFolder",
    "removeFolder",
    "settingsClose",
    "settingsAddFolder",
    "settingsRescanLibrary",
    "settingsShowTooltips",
    "settingsHideDuplicates",
    "settingsHideDemoPack",
    "settingsIncludePathsInSearch",
    "aboutClose",
    "aboutWebLink",
    "storeClose",
    "setupBrowse",
    "setupSkip",
    "setupDontShowAgain",
    "confirmDialogConfirm",
    "confirmDialogCancel",
    "irInfoDisplayClose",
};

// The texts are UTF-8 bytes, with the dash in the band names written as escapes, so they must be
// decoded with fromUTF8 before they are compared.
struct QuotedRow
{
    const char* id;
    const char* displayName;
    const char* description;
};

// The rows whose texts are fixed word for word (the Command key of the Mac is Ctrl here).
const QuotedRow quotedRows[] = {
    {"undo", "Undo", "Undo the last action."},
    {"presetName", "Preset", "Click to select a preset from the list."},
    {"resonance", "Resonance", "Adjust the resonance amount for this IR slot. Double/alt+click to reset."},
    {"eqDisplay", "EQ Display",
     "Drag a node to adjust EQ frequency and gain. Ctrl+drag vertically to adjust Q. Double/alt+click to "
     "reset."},
    {"eqBand1", "EQ Band 1 \xe2\x80\x94 Low Shelf",
     "Drag to adjust EQ band 1 frequency and gain. Ctrl+drag for Q. Double/alt+click to reset."},
    {"eqBand2", "EQ Band 2 \xe2\x80\x94 Peak",
     "Drag to adjust EQ band 2 frequency and gain. Ctrl+drag for Q. Double/alt+click to reset."},
    {"eqBand3", "EQ Band 3 \xe2\x80\x94 Peak",
     "Drag to adjust EQ band 3 frequency and gain. Ctrl+drag for Q. Double/alt+click to reset."},
    {"eqBand4", "EQ Band 4 \xe2\x80\x94 Peak",
     "Drag to adjust EQ band 4 frequency and gain. Ctrl+drag for Q. Double/alt+click to reset."},
    {"eqBand5", "EQ Band 5 \xe2\x80\x94 High Shelf",
     "Drag to adjust EQ band 5 frequency and gain. Ctrl+drag for Q. Double/alt+click to reset."},
    {"riffRecord", "Record",
     "Record the plugin's audio. Click or press R to start; click or press R again to stop."},
    {"routingSelector", "Routing", "Switch between mono and stereo signal routing."},
    {"varo", "VARO", "Adjust the VARO intensity. Double/alt+click to reset."},
    {"varoCalibrate", "Calibrate", "Calibrate the VARO processing to the current signal level."},
    {"pentagramExport", "Export",
     "Export the entire IR mix to a single .WAV IR file. VARO processing is not exportable."},
    {"pentagramAutoAlign", "Auto Align",
     "Convert the IRs to minimum phase so they blend without cancelling. Delay and Polarity stay active."},
    {"stereoIndicator", "Stereo",
     "Stereo IR. When loaded with the plugin set to mono, only the left channel will be used."},
    {"burgerSeeProducts", "See Our Products", "Visit the Tarnel Digital product page."},
    {"searchEditor", "Search Field",
     "Type to search for IRs. Search returns results for both filenames and folder names."},
    {"settingsShowTooltips", "Show Tooltips", "Enable or disable these tooltips."},
    {"setupDontShowAgain", "Don't show again",
     "Check this box to ensure that the setup window is not shown again."},
};
} // namespace

// Exactness follows from counting: the list holds 97 distinct ids, the table holds 97 nodes, and
// each listed id is found, which leaves no room for an extra node. Adding a tooltip therefore
// means extending the list and raising both numbers; a duplicate in the list would break the
// argument.
TEST(TooltipTable, HoldsExactlyTheIdsOfTheViewsEachWithEnglishTexts)
{
    const auto tree = loadProductTable();
    ASSERT_EQ(std::size(allTooltipIds), 97u);
    EXPECT_EQ(tree.tooltips.size(), 97u);

    for (const auto* id : allTooltipIds)
    {
        const auto node = tree.tooltips.find(juce::Identifier(id));
        // Fatal, because the lines below dereference the iterator.
        ASSERT_NE(node, tree.tooltips.end()) << id;
        // A node carries its id besides being stored under it as the key, and the two must agree.
        EXPECT_EQ(node->second.id.toString(), id);
        // With exactly one entry, begin() is valid and is the entry that the English check below
        // is about.
        ASSERT_EQ(node->second.entries.size(), 1u) << id;
        const auto& entry = node->second.entries.begin()->second;
        EXPECT_EQ(entry.languageId, en) << id;
        // Language is stored on each text as well as on the entry, so it is checked at both
        // levels. Trimming makes a text of blanks alone count as missing.
        for (const auto* text : {&entry.displayName, &entry.description, &entry.accessibilityDescription})
        {
            EXPECT_TRUE(text->value.trim().isNotEmpty()) << id << " " << text->tagName.toString();
            EXPECT_EQ(text->languageId, en) << id;
            EXPECT_FALSE(text->value.contains("Cmd")) << id << ": Linux has no Command key";
        }
        // One or two sentences, ending as sentences do.
        EXPECT_TRUE(entry.description.value.endsWithChar('.')) << id;
        // Ties the lookup function to the stored text, so that the direct map access used here and
        // getDescription cannot drift apart.
        EXPECT_EQ(tree.getDescription(id, en), entry.description.value);
    }
    // The languages come back as display names, "English" and not "en", and once only although 97
    // nodes have an English entry.
    EXPECT_EQ(tree.getAvailableLanguages(), juce::StringArray("English"));
}

TEST(TooltipTable, QuotedRowsAreWordForWord)
{
    const auto tree = loadProductTable();
    for (const auto& row : quotedRows)
    {
        const auto node = tree.tooltips.find(juce::Identifier(row.id));
        ASSERT_NE(node, tree.tooltips.end()) << row.id;
        // at() throws when the language is missing, so a row without English texts fails the test
        // instead of adding an empty entry, which operator[] could not do on a const map anyway.
        const auto& entry = node->second.entries.at(en);
        EXPECT_EQ(entry.displayName.value, juce::String::fromUTF8(row.displayName)) << row.id;
        EXPECT_EQ(entry.description.value, juce::String::fromUTF8(row.description)) << row.id;
    }
    // The quoted rows have no column for the accessibility text, so one is checked here on its
    // own.
    EXPECT_EQ(tree.tooltips.at(juce::Identifier("undo")).entries.at(en).accessibilityDescription.value,
              "Button to undo the most recent action.");
}

// Covers the two ways a lookup can miss: an id that is not in the table, and a known id without
// the wanted language. The second returns an empty text and does not fall back to English.
TEST(TooltipTable, LookupOfAnUnknownIdOrLanguageIsEmpty)
{
    const auto tree = loadProductTable();
    EXPECT_TRUE(tree.getDescription("noSuchControl", en).isEmpty());
    EXPECT_TRUE(tree.getDescription("undo", juce::Identifier(kGerman)).isEmpty());
}

TEST(LocalizationTree, ReadingFollowsTheTableRules)
{
    LocalizationTree tree;
    // The fixture repeats things at three levels: tooltip "a" twice, the "en" entry of "c" twice,
    // and the description inside the "de" entry twice. The first two levels keep the first
    // occurrence, the innermost keeps the last.
    tree.deserialize(*xml(R"(<LocalizationTree>
        <Tooltip ID="a"><Entry LanguageID="en"><Description LanguageID="en" Value="first a"/></Entry></Tooltip>
        <Other ID="b"/>
        <Tooltip ID="a"><Entry LanguageID="en"><Description LanguageID="en" Value="second a"/></Entry></Tooltip>
        <Tooltip ID="c">
            <Entry LanguageID="en"><DisplayName LanguageID="en" Value="C"/></Entry>
            <Entry LanguageID="en"><Description LanguageID="en" Value="later entry"/></Entry>
            <Entry LanguageID="de"><Description LanguageID="de" Value="eins"/><Description LanguageID="de" Value="zwei"/></Entry>
        </Tooltip>
    </LocalizationTree>)"));

    // Three Tooltip elements share two ids, "a" and "c", and the Other element is not counted.
    EXPECT_EQ(tree.tooltips.size(), 2u);
    EXPECT_EQ(tree.getDescription("a", en), "first a");                  // first tooltip of one id counts
    // The first "en" entry of "c" has only a display name. The second is dropped whole, not merged
    // into it, so its description "later entry" is never found.
    EXPECT_TRUE(tree.getDescription("c", en).isEmpty());                 // first entry of a language counts
    EXPECT_EQ(tree.getDescription("c", juce::Identifier("de")), "zwei"); // a later text overwrites

    // A root of another name leaves the table as it was; a second table replaces it whole.
    tree.deserialize(*xml(R"(<Tooltips><Tooltip ID="x"/></Tooltips>)"));
    // Still "a" and "c": had the table been cleared first, or "x" been read, the size would be 0,
    // 1 or 3.
    EXPECT_EQ(tree.tooltips.size(), 2u);
    tree.deserialize(
        *xml(R"(<LocalizationTree><Tooltip ID="x"><Entry LanguageID="en"/></Tooltip></LocalizationTree>)"));
    // Down from two to one, so "a" and "c" are gone and the new table was not merged into the old.
    // Fatal, since the next lookup is meaningful only if "x" was read.
    ASSERT_EQ(tree.tooltips.size(), 1u);
    // An entry without a Description is accepted and reads as an empty text, just like an unknown
    // id.
    EXPECT_TRUE(tree.getDescription("x", en).isEmpty());
}

TEST(LocalizationTree, WritesBackWhatItRead)
{
    // A text node that has not read anything writes itself under the tag "Text"; the nodes of an
    // entry write their own tags, as checked at the end.
    TextNode fresh;
    EXPECT_EQ(fresh.serialize()->getTagName(), "Text");

    LocalizationTree tree;
    tree.deserialize(*xml(R"(<LocalizationTree><Tooltip ID="undo"><Entry LanguageID="en">
        <DisplayName LanguageID="en" Value="Undo"/>
        <Description LanguageID="en" Value="Undo &amp; more."/>
        <AccessibilityDescription LanguageID="en" Value="Button."/>
    </Entry></Tooltip></LocalizationTree>)"));

    // The result is an element tree that goes straight into the second table without becoming text
    // in between. The parser has already turned the escaped ampersand into a plain one, so that is
    // what must come back.
    const auto written = tree.serialize();
    LocalizationTree again;
    again.deserialize(*written);
    EXPECT_EQ(again.getDescription("undo", en), "Undo & more.");

    // Points into the tree owned by written, which must stay alive while the entry is inspected.
    const auto* entry = written->getChildByName("Tooltip")->getChildByName("Entry");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getStringAttribute("LanguageID"), "en");
    // The children are fetched by position, so the order in which the three texts are written is
    // fixed by this test along with their tags.
    EXPECT_EQ(entry->getChildElement(0)->getTagName(), "DisplayName");
    EXPECT_EQ(entry->getChildElement(1)->getTagName(), "Description");
    EXPECT_EQ(entry->getChildElement(2)->getTagName(), "AccessibilityDescription");
}
} // namespace TooltipTableTestsFile
