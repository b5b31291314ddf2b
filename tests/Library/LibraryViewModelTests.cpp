/*
 * Feeds numbered directory trees and pending folders to a view model and checks the root list it
 * shows. A folder just added appears at once as a scanning placeholder after the delivered roots,
 * and stays until an accepted tree lists exactly that path; the path is then handed over once
 * through takeCompletedRootPaths. Trees whose generation is not newer are ignored, and a newer
 * tree with the same content replaces the held one without an announcement. The fixture counts
 * announcements, so the tests can tell a silent update from a visible one.
 */
#include "Library/LibraryViewModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace LibraryViewModelTestsFile
{
namespace
{
// Takes the name from the text after the last slash, so "/irs/A/Sub" becomes "Sub". The child
// count is read before children is moved from.
DirNode root(const juce::String& path, std::vector<DirNode> children = {})
{
    DirNode node;
    node.name = path.fromLastOccurrenceOf("/", false, false);
    node.path = path;
    node.subfolderCount = static_cast<int>(children.size());
    node.children = std::move(children);
    return node;
}

std::shared_ptr<DirectorySnapshot> tree(uint64_t generation, std::vector<DirNode> roots, bool busy = false)
{
    auto snapshot = std::make_shared<DirectorySnapshot>();
    snapshot->generation = generation;
    snapshot->roots = std::move(roots);
    snapshot->busy = busy;
    return snapshot;
}

// Reduces nodes to their paths, so a comparison covers which roots are shown and in what order,
// but not their counts or flags.
std::vector<juce::String> pathsOf(const std::vector<DirNode>& nodes)
{
    std::vector<juce::String> paths;
    for (const auto& node : nodes)
        paths.push_back(node.path);
    return paths;
}

using Paths = std::vector<juce::String>;

class LibraryViewModelTest : public ::testing::Test
{
protected:
    LibraryViewModel model;
    int rootsChanged = 0;

    void SetUp() override
    {
        model.onRootsChanged = [this]
        {
            ++rootsChanged;
        };
    }
};

TEST_F(LibraryViewModelTest, PlaceholderIsShownBeforeAnyTree)
{
    // Compares addresses: with neither a tree nor a placeholder, getRoots returns a reference to
    // the shared empty list rather than a temporary.
    EXPECT_EQ(&model.getRoots(), &LibraryViewModel::emptyNodes);
    EXPECT_TRUE(model.getRoots().empty());

    model.addPendingRoot("/home/me/IRs/Cab Pack");
    EXPECT_EQ(rootsChanged, 1);

    ASSERT_EQ(model.getRoots().size(), 1u);
    const auto& placeholder = model.getRoots().front();
    EXPECT_EQ(placeholder.name, "Cab Pack");
    EXPECT_EQ(placeholder.path, "/home/me/IRs/Cab Pack");
    EXPECT_TRUE(placeholder.scanning);
    EXPECT_FALSE(placeholder.missing);
    EXPECT_EQ(placeholder.irCount + placeholder.subfolderCount, 0);
    EXPECT_TRUE(placeholder.children.empty());
}

TEST_F(LibraryViewModelTest, AcceptsOnlyNewerGenerations)
{
    struct Delivery
    {
        uint64_t generation;
        bool accepted;
    };

    // Generation 0 is refused from the start. After 7 is accepted, 5 is older and the second 7 is
    // not newer, so both are dropped; 8 then passes, making two announcements in total.
    const Delivery deliveries[] = {{0, false}, {7, true}, {5, false}, {7, false}, {8, true}};

    // A null snapshot is tolerated and passes without an announcement.
    EXPECT_NO_THROW(model.applySnapshot(nullptr));
    EXPECT_EQ(rootsChanged, 0);

    int expectedCalls = 0;
    for (const auto& d : deliveries)
    {
        // Keeps the previous tree for comparison, since a refused delivery must leave the very
        // same object in place.
        const auto held = model.snapshot;
        // Each delivery carries a different tree, so every accepted one must be announced.
        auto delivered = tree(d.generation, {root("/irs/gen" + juce::String(d.generation))});
        model.applySnapshot(delivered);

        expectedCalls += d.accepted ? 1 : 0;
        EXPECT_EQ(model.snapshot, d.accepted ? delivered : held) << d.generation;
        EXPECT_EQ(rootsChanged, expectedCalls) << d.generation;
    }
    EXPECT_EQ(model.lastGeneration, 8u);
}

TEST_F(LibraryViewModelTest, AnnouncesOnlyTreesThatDifferFromTheHeldOne)
{
    const auto roots = std::vector<DirNode>{root("/irs/A", {root("/irs/A/Sub")}), root("/irs/B")};
    // A separate deep copy, so the altered count two levels down is the sole difference from
    // roots.
    auto deeperChange = roots;
    deeperChange[0].children[0].irCount = 12;

    struct Delivery
    {
        std::vector<DirNode> roots;
        bool busy;
        bool announced;
    };

    // All seven carry a rising generation and are accepted, yet four are announced. Comparison is
    // against the tree held just before, not the first one: the second busy delivery is silent
    // because the model is already busy.
    const Delivery deliveries[] = {
        {roots, false, true},       // first tree
        {roots, false, false},      // renumbered only
        {roots, true, true},        // busy changed
        {roots, true, false},       //
        {deeperChange, true, true}, // a grandchild's count changed
        {{}, true, true},           // every root gone
        {{}, true, false},          //
    };

    uint64_t generation = 0;
    int expectedCalls = 0;
    for (const auto& d : deliveries)
    {
        model.applySnapshot(tree(++generation, d.roots, d.busy));
        expectedCalls += d.announced ? 1 : 0;
        EXPECT_EQ(rootsChanged, expectedCalls) << "delivery " << generation;
        // With no placeholder pending, getRoots hands out the snapshot's own list. The same
        // address after a silent delivery shows that the new tree was taken over even though
        // nobody was told.
        EXPECT_EQ(&model.getRoots(), &model.snapshot->roots);
    }
}

TEST_F(LibraryViewModelTest, ConfirmedPlaceholderGivesWayToTheDeliveredRoot)
{
    model.applySnapshot(tree(1, {root("/irs/Old")}));
    model.addPendingRoot("/irs/New");
    EXPECT_EQ(pathsOf(model.getRoots()), (Paths{"/irs/Old", "/irs/New"}));

    // A stale tree that already lists the folder confirms nothing.
    model.applySnapshot(tree(1, {root("/irs/Old"), root("/irs/New")}));
    EXPECT_EQ(model.pendingRoots.size(), 1u);

    // Generation 2 is newer than the held 1, so this tree confirms the folder. The placeholder
    // goes, the merged list is dropped, and the root now shown is the delivered one, which is not
    // scanning.
    model.applySnapshot(tree(2, {root("/irs/New", {root("/irs/New/Sub")}), root("/irs/Old")}));
    EXPECT_TRUE(model.pendingRoots.empty());
    EXPECT_TRUE(model.mergedRoots.empty());
    EXPECT_EQ(&model.getRoots(), &model.snapshot->roots);
    EXPECT_FALSE(model.getRoots().front().scanning);
    // Taking the paths also clears them, so a confirmed folder is reported once and the second
    // call comes back empty.
    EXPECT_EQ(model.takeCompletedRootPaths(), (Paths{"/irs/New"}));
    EXPECT_TRUE(model.takeCompletedRootPaths().empty());
}

TEST_F(LibraryViewModelTest, PlaceholdersFollowTheDeliveredRootsInTheOrderAdded)
{
    // The placeholder names are chosen so that sorting would show: "AAA First" is added after
    // "Second" and has to stay behind it.
    model.applySnapshot(tree(1, {root("/irs/Mesa"), root("/irs/Zeta")}));
    model.addPendingRoot("/irs/Second");
    model.addPendingRoot("/irs/AAA First");
    EXPECT_EQ(pathsOf(model.getRoots()), (Paths{"/irs/Mesa", "/irs/Zeta", "/irs/Second", "/irs/AAA First"}));

    // Only the first folder arrives; the others keep their place after the delivered roots.
    model.addPendingRoot("/irs/Third");
    model.applySnapshot(tree(2, {root("/irs/Mesa"), root("/irs/Second"), root("/irs/Zeta")}));
    EXPECT_EQ(pathsOf(model.getRoots()),
              (Paths{"/irs/Mesa", "/irs/Second", "/irs/Zeta", "/irs/AAA First", "/irs/Third"}));
    EXPECT_TRUE(model.getRoots()[3].scanning);
    // Taking "/irs/Second" here keeps it out of the next check, which expects just the two folders
    // confirmed by generation 3.
    EXPECT_EQ(model.takeCompletedRootPaths(), (Paths{"/irs/Second"}));

    // Two more arrive in one tree, listed there in another order: they are handed over in the order added.
    model.applySnapshot(tree(3, {root("/irs/Third"), root("/irs/AAA First")}));
    EXPECT_EQ(model.takeCompletedRootPaths(), (Paths{"/irs/AAA First", "/irs/Third"}));
    EXPECT_EQ(pathsOf(model.getRoots()), (Paths{"/irs/Third", "/irs/AAA First"}));
}

TEST_F(LibraryViewModelTest, PlaceholderPathsMatchOnlyExactly)
{
    model.addPendingRoot("/irs/New");
    // Three near misses for "/irs/New": other letter case, a subfolder of it, and a shorter path
    // that is its beginning. None may confirm the placeholder, which therefore stays last in the
    // list.
    model.applySnapshot(tree(1, {root("/irs/new"), root("/irs/New/Sub"), root("/irs/Ne")}));

    EXPECT_EQ(model.pendingRoots.size(), 1u);
    EXPECT_TRUE(model.takeCompletedRootPaths().empty());
    EXPECT_EQ(pathsOf(model.getRoots()), (Paths{"/irs/new", "/irs/New/Sub", "/irs/Ne", "/irs/New"}));
}

TEST_F(LibraryViewModelTest, EmptyTreeKeepsPlaceholdersInView)
{
    model.addPendingRoot("/irs/New");
    // An empty tree is still a valid, newer delivery. It confirms nothing, so the placeholder must
    // survive it.
    model.applySnapshot(tree(1, {}));

    EXPECT_EQ(pathsOf(model.getRoots()), (Paths{"/irs/New"}));
    EXPECT_TRUE(model.takeCompletedRootPaths().empty());
}

TEST_F(LibraryViewModelTest, AddingAKnownFolderChangesNothing)
{
    model.applySnapshot(tree(1, {root("/irs/Old")}));
    model.addPendingRoot("/irs/New");
    const auto callsBefore = rootsChanged;
    // auto without a reference makes a copy here. Binding to the returned reference could end up
    // comparing the list with itself and hide a change.
    const auto rootsBefore = model.getRoots();

    // One path is already a delivered root and the other already a placeholder; both lookups have
    // to stop a duplicate without announcing anything.
    model.addPendingRoot("/irs/Old");
    model.addPendingRoot("/irs/New");

    EXPECT_EQ(rootsChanged, callsBefore);
    EXPECT_EQ(model.pendingRoots.size(), 1u);
    EXPECT_EQ(model.getRoots(), rootsBefore);
}

TEST_F(LibraryViewModelTest, PlaceholderIsNamedAfterTheLastPathComponent)
{
    // A trailing slash is ignored for the name but kept in the path, so "/home/me/My Cabs/" shows
    // as "My Cabs". Text after a dot belongs to the folder name and is not cut off like a file
    // extension.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/me/IRs", "IRs"},
        {"/home/me/My Cabs/", "My Cabs"},
        {"/mnt/usb/V30.cabs", "V30.cabs"},
    };

    for (const auto& [path, name] : cases)
    {
        // A new model per case, as placeholders would otherwise pile up and front() would keep
        // returning the first.
        LibraryViewModel fresh;
        fresh.addPendingRoot(path);
        ASSERT_EQ(fresh.getRoots().size(), 1u);
        EXPECT_EQ(fresh.getRoots().front().name, name) << path;
        EXPECT_EQ(fresh.getRoots().front().path, path);
    }
}
} // namespace
} // namespace LibraryViewModelTestsFile
