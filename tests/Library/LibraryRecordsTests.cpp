/*
 * Pins down the plain records passed between the library's parts: their default values, how they
 * copy and compare, and the position of each command type inside the BackendCommand variant.
 * Entries are compared through a tuple of their fields, whereas directory nodes are compared with
 * their own operator==, which has to reach down the whole subtree. The command numbers are checked
 * against a written-out table, so reordering the variant's alternatives fails a test.
 */
#include "Library/BackendCommands.h"
#include "Library/IRAnalysisData.h"
#include "Library/LibraryRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <type_traits>

namespace LibraryRecordsTestsFile
{
namespace
{
// Returns a tuple of references, not copies, so the entry must outlive the result; comparing two
// such tuples compares the values behind them. A field added to IREntry has to be added here too,
// or the comparisons will pass over it.
auto fieldsOf(const IREntry& e)
{
    return std::tie(e.id, e.name, e.path, e.pathHash, e.parentDir, e.contentHash, e.creator, e.collection,
                    e.sampleRate, e.bitDepth, e.numChannels, e.infoUrl, e.favourite, e.isDir, e.isValidIR,
                    e.lastModified, e.fileSize, e.normalizedPath, e.detectedSampleRate, e.detectedBitDepth,
                    e.loadedSlot, e.duplicateVariant, e.unavailable, e.hasAnalysis);
}

TEST(IREntryTest, DefaultEntryIsEmptyExceptLoadedSlotAndValidity)
{
    const IREntry entry;
    // Filled by position, so the values must follow the declaration order of IREntry. The two that
    // are not zero, empty or false are isValidIR and the "-1" of loadedSlot, which stands for no
    // slot.
    const IREntry expected{0,     "",    "",   "", "", "", "", "", 0.0,  0,     0,     "",
                           false, false, true, 0,  0,  "", "", "", "-1", false, false, false};

    EXPECT_EQ(entry.loadedSlot, "-1");
    EXPECT_TRUE(entry.isValidIR);
    EXPECT_TRUE(fieldsOf(entry) == fieldsOf(expected));
}

TEST(IREntryTest, CopyMatchesOriginalAndEditingItLeavesOriginalAlone)
{
    // Apart from isDir, the fields hold values that a default entry does not have, so a copy that
    // dropped one would compare unequal. Designated initialisers must keep the declaration order
    // of the struct.
    const IREntry original{.id = 42,
                           .name = "V30 SM57.wav",
                           .path = "/irs/V30 SM57.wav",
                           .pathHash = "p-hash",
                           .parentDir = "/irs",
                           .contentHash = "c-hash",
                           .creator = "Maker",
                           .collection = "Pack",
                           .sampleRate = 48000.0,
                           .bitDepth = 24,
                           .numChannels = 2,
                           .infoUrl = "https://example.com",
                           .favourite = true,
                           .isDir = false,
                           .isValidIR = false,
                           .lastModified = 1700000000,
                           .fileSize = 123456,
                           .normalizedPath = "/irs/v30 sm57",
                           .detectedSampleRate = "48k",
                           .detectedBitDepth = "24",
                           .loadedSlot = "I,III",
                           .duplicateVariant = true,
                           .unavailable = true,
                           .hasAnalysis = true};

    auto copy = original;
    EXPECT_TRUE(fieldsOf(copy) == fieldsOf(original));

    // With juce::String, << appends to the string in place. Copies of a juce::String may share
    // their text until one is changed, so this checks that the append does not reach the original.
    copy.name << " (copy)";
    copy.contentHash = "other";
    copy.loadedSlot = "-1";
    EXPECT_EQ(original.name, "V30 SM57.wav");
    EXPECT_EQ(original.contentHash, "c-hash");
    EXPECT_EQ(original.loadedSlot, "I,III");
}

TEST(LibrarySnapshotTest, NewSnapshotsAndNodesStartEmpty)
{
    const IRListSnapshot list;
    EXPECT_TRUE(list.entries.empty());
    EXPECT_EQ(list.totalFileCount, 0);
    EXPECT_FALSE(list.scanning);
    EXPECT_EQ(list.scanPhase + list.filesFound + list.filesScanned + list.filesEnriched + list.filesToEnrich,
              0);
    // The view model tests refuse generation 0, so a snapshot left at this default would be
    // ignored on delivery; a producer has to number it first.
    EXPECT_EQ(list.generation, 0u);

    const DirectorySnapshot tree;
    EXPECT_TRUE(tree.roots.empty());
    EXPECT_FALSE(tree.busy);
    EXPECT_EQ(tree.generation, 0u);

    const DirNode node;
    EXPECT_TRUE(node.name.isEmpty() && node.path.isEmpty());
    EXPECT_EQ(node.irCount + node.subfolderCount, 0);
    EXPECT_FALSE(node.scanning || node.missing);
    EXPECT_TRUE(node.children.empty());
}

// Gives irCount a fixed 3, so that setting it to 4 or 0 in the equality cases is a real change.
DirNode makeNode(const juce::String& name, const juce::String& path, std::vector<DirNode> children = {})
{
    DirNode node;
    node.name = name;
    node.path = path;
    node.irCount = 3;
    // Must run before the move below, which leaves children without its elements and would make
    // the count 0.
    node.subfolderCount = static_cast<int>(children.size());
    node.children = std::move(children);
    return node;
}

// Three levels deep, with two children under the root, so the cases can swap siblings and alter a
// grandchild as well as the root.
DirNode sampleTree()
{
    return makeNode("Cabs", "/irs/Cabs",
                    {makeNode("Marshall", "/irs/Cabs/Marshall", {makeNode("V30", "/irs/Cabs/Marshall/V30")}),
                     makeNode("Mesa", "/irs/Cabs/Mesa")});
}

TEST(DirNodeTest, EqualityComparesEveryFieldAndTheWholeSubtree)
{
    struct Case
    {
        const char* change;
        std::function<void(DirNode&)> apply;
        bool equal;
    };

    // A case changes one thing and leaves the rest out of step on purpose. Removing or adding a
    // child keeps subfolderCount at 2, so the inequality has to come from comparing the children
    // themselves; swapping them shows that sibling order counts too.
    const Case cases[] = {
        {"unchanged copy", [](DirNode&) {}, true},
        {"name", [](DirNode& n) { n.name = "Cabs2"; }, false},
        {"name letter case", [](DirNode& n) { n.name = "cabs"; }, false},
        {"path", [](DirNode& n) { n.path = "/irs/cabs"; }, false},
        {"irCount", [](DirNode& n) { n.irCount = 4; }, false},
        {"subfolderCount", [](DirNode& n) { n.subfolderCount = 7; }, false},
        {"scanning", [](DirNode& n) { n.scanning = true; }, false},
        {"missing", [](DirNode& n) { n.missing = true; }, false},
        {"child removed", [](DirNode& n) { n.children.pop_back(); }, false},
        {"child added", [](DirNode& n) { n.children.push_back(makeNode("Orange", "/irs/Cabs/Orange")); },
         false},
        {"children swapped", [](DirNode& n) { std::swap(n.children[0], n.children[1]); }, false},
        {"grandchild count", [](DirNode& n) { n.children[0].children[0].irCount = 0; }, false},
        {"grandchild missing", [](DirNode& n) { n.children[0].children[0].missing = true; }, false},
        {"grandchild name case", [](DirNode& n) { n.children[0].children[0].name = "v30"; }, false},
    };

    const auto original = sampleTree();
    for (const auto& c : cases)
    {
        // Children are held by value, so this copies the whole subtree and a change to a
        // grandchild does not leak into the original or the next case.
        auto changed = original;
        c.apply(changed);
        EXPECT_EQ(changed == original, c.equal) << c.change;
        EXPECT_EQ(original == changed, c.equal) << c.change;
        // Comparing lists of nodes relies on the same operator, element by element, so it must
        // give the same answer as comparing the nodes directly.
        EXPECT_EQ(std::vector<DirNode>{changed} == std::vector<DirNode>{original}, c.equal) << c.change;
    }
}

// Default-constructs the command, lets the variant pick the matching alternative and returns its
// zero-based position. A command type therefore needs a default constructor to be listed in the
// table.
template <typename Command> size_t commandNumber()
{
    return BackendCommand{Command{}}.index();
}

TEST(BackendCommandTest, EveryRecordKeepsItsCommandNumber)
{
    // Adding or removing an alternative stops the build here, a reminder to extend the table,
    // which runs from 0 to 23.
    static_assert(std::variant_size_v<BackendCommand> == 24);
    static_assert(std::is_empty_v<RefreshCmd>);

    // Numbers follow the order of the variant's alternatives, so a new one belongs at the end:
    // inserted before RefreshCmd, it would push that from 11 to 12 and shift all later ones as
    // well.
    const std::pair<size_t, size_t> numbers[] = {
        {commandNumber<AddRootCmd>(), 0},
        {commandNumber<RemoveRootCmd>(), 1},
        {commandNumber<SetViewPathCmd>(), 2},
        {commandNumber<SetSearchTermCmd>(), 3},
        {commandNumber<SetSearchScopeCmd>(), 4},
        {commandNumber<SetSearchActiveCmd>(), 5},
        {commandNumber<SetFilterCmd>(), 6},
        {commandNumber<SetSortOrderCmd>(), 7},
        {commandNumber<SetFavouriteCmd>(), 8},
        {commandNumber<RecordRecentlyUsedCmd>(), 9},
        {commandNumber<SetInfoIRCmd>(), 10},
        {commandNumber<RefreshCmd>(), 11},
        {commandNumber<FileAddedCmd>(), 12},
        {commandNumber<FileDeletedCmd>(), 13},
        {commandNumber<FileModifiedCmd>(), 14},
        {commandNumber<FileMovedCmd>(), 15},
        {commandNumber<SetVisiblePathHashesCmd>(), 16},
        {commandNumber<QueryAnalysisDataCmd>(), 17},
        {commandNumber<SetDawSampleRateCmd>(), 18},
        {commandNumber<SetDuplicateVisibilityCmd>(), 19},
        {commandNumber<SetHideDemoPackCmd>(), 20},
        {commandNumber<RelocateRootCmd>(), 21},
        {commandNumber<FindByContentHashCmd>(), 22},
        {commandNumber<ListRequestCmd>(), 23},
    };

    for (const auto& [actual, expected] : numbers)
        EXPECT_EQ(actual, expected);
}

} // namespace
} // namespace LibraryRecordsTestsFile
