/*
 * Checks how saved slot trees get back into live ones, from bare property updates up to snapshot
 * copies, restoreState and ImpulseStateMemento. The tests build or copy a tree, change one thing
 * in it, feed it back and compare the live slots. Updates are expected to happen in place:
 * children are matched by Index, none are added or removed, and handles taken before the call
 * still refer to the live data. The undo history is watched as closely as the values.
 */
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ImpulseStateMemento.h"
#include "Support/IrFiles.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace SnapshotHooksTestsFile
{
namespace
{
// Builds a slot with its Index on the slot itself and the given pairs on an Info child. The index
// is a juce::var so that a caller can pass a number or, as XML gives it, text.
juce::ValueTree slotTree(const juce::var& index,
                         std::initializer_list<std::pair<const char*, juce::var>> info)
{
    juce::ValueTree slot(ImpulseState::ImpulseId);
    slot.setProperty(ImpulseState::IndexId, index, nullptr);
    juce::ValueTree infoTree(ImpulseState::InfoId);
    for (const auto& [name, value] : info)
        infoTree.setProperty(name, value, nullptr);
    slot.appendChild(infoTree, nullptr);
    return slot;
}

} // namespace

TEST(TreeUpdates, MatchSlotsByIndexValueAndReplaceTheirProperties)
{
    juce::ValueTree live(ApplicationState::ImpulsesId);
    // Each slot carries an Extra property that the saved tree lacks, and the fourth child has no
    // Index, so no saved slot can match it.
    for (int i = 0; i < 3; ++i)
        live.appendChild(slotTree(i, {{"Name", "live " + juce::String(i)}, {"Extra", 1}}), nullptr);
    live.appendChild(juce::ValueTree("Unmatched"), nullptr);

    juce::ValueTree saved(ApplicationState::ImpulsesId);
    saved.setProperty(ApplicationState::SelectedImpulseId, 2, nullptr);
    saved.appendChild(slotTree("2", {{"Name", "saved two"}}), nullptr); // Index as text, as read from XML
    saved.appendChild(slotTree(7, {{"Name", "nowhere"}}), nullptr);

    juce::UndoManager undo;
    // Nothing begins another transaction during the call, so the single undo below takes back all
    // of its changes at once.
    updateExistingChildrenAndProperties(saved, live, &undo);
    EXPECT_EQ(live.getNumChildren(), 4) << "nothing added or removed";
    // A juce::ValueTree is a handle to shared data, so this one also shows the effect of the later
    // undo, as long as the Info tree is changed in place and not swapped for another.
    const auto two = live.getChild(2).getChildWithName(ImpulseState::InfoId);
    EXPECT_EQ(two["Name"].toString(), "saved two");
    EXPECT_FALSE(two.hasProperty("Extra")) << "the target takes exactly the source's properties";
    EXPECT_EQ(live.getChild(0).getChildWithName(ImpulseState::InfoId)["Name"].toString(), "live 0");
    EXPECT_EQ(static_cast<int>(live[ApplicationState::SelectedImpulseId]), 2);
    EXPECT_EQ(static_cast<int>(live.getChild(2)[ImpulseState::IndexId]), 2);

    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(two["Name"].toString(), "live 2");
    EXPECT_TRUE(two.hasProperty("Extra"));

    // An invalid source empties a valid target; an invalid target is left alone.
    auto target = live.getChild(1);
    updateExistingProperties({}, target, nullptr);
    EXPECT_EQ(target.getNumProperties(), 0);
    const auto savedBefore = saved.createCopy();
    juce::UndoManager untouched;
    updateExistingProperties(saved, {}, &untouched);
    EXPECT_TRUE(saved.isEquivalentTo(savedBefore)) << "the source is only read";
    EXPECT_FALSE(untouched.canUndo()) << "nothing was changed";
}

TEST(SnapshotHooks, SnapshotTreesRestoreStateAndListMarks)
{
    VARO::Test::TemporaryFolder folder;
    PluginProcessor processor;
    auto& app = processor.getApplicationState();
    auto& undo = app.getUndoManager();

    // Two copies in a row leave one IMPULSES and one PARAMETERS child.
    app.copySnapshot(ApplicationState::SnapshotA);
    app.copySnapshot(ApplicationState::SnapshotA);
    const auto a = app.getSnapshot(ApplicationState::SnapshotA);
    ASSERT_TRUE(a.isValid());
    EXPECT_EQ(a.getNumChildren(), 2);
    EXPECT_EQ(a.getChildWithName(ApplicationState::ImpulsesId).getNumChildren(), ImpulseState::numSlots);
    EXPECT_FALSE(app.getSnapshot("C").isValid());
    // A copy onto a letter with no snapshot makes none and changes nothing.
    const auto snapshotsBefore = app.getSnapshots().createCopy();
    const auto stepsBefore = undo.getUndoDescriptions().size();
    // The number of steps alone would miss a change that was added to the step already open, so
    // the actions in that step are counted as well.
    const auto actionsBefore = undo.getNumActionsInCurrentTransaction();
    app.copySnapshot("C");
    EXPECT_FALSE(app.getSnapshot("C").isValid());
    EXPECT_TRUE(app.getSnapshots().isEquivalentTo(snapshotsBefore));
    EXPECT_EQ(undo.getNumActionsInCurrentTransaction(), actionsBefore);
    EXPECT_EQ(undo.getUndoDescriptions().size(), stepsBefore);

    // restoreState applies the slots in place as one unnamed transaction.
    const auto ir = VARO::Test::writeIr(folder.getChildFile("Cab.wav"), {.length = 300, .scale = 0.5f});
    ASSERT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(ir), 1), "");
    juce::ValueTree saved(ApplicationState::stateID);
    // A deep copy, so the rename below leaves the live slot as it is until restoreState runs.
    auto impulses = app.getImpulses().createCopy();
    impulses.getChild(1)
        .getChildWithName(ImpulseState::InfoId)
        .setProperty(ImpulseState::NameId, "Renamed", nullptr);
    saved.appendChild(impulses, nullptr);
    // Emptied so that the one step counted at the end can only come from restoreState.
    undo.clearUndoHistory();
    // Comparing two juce::ValueTree handles with == asks whether they refer to the same object,
    // not whether their contents are equal; a slot rebuilt with identical properties would fail
    // the check.
    const auto liveSlot = app.getSlot(1).getState();
    app.restoreState(saved);
    EXPECT_EQ(app.getSlot(1).name().get(), "Renamed");
    EXPECT_EQ(app.getSlot(1).getState(), liveSlot) << "the live tree stays the same object";
    EXPECT_EQ(undo.getUndoDescriptions().size(), 1);

    // A switch marks the list with the slots as they now are, on the message thread.
    int redraws = 0;
    app.getImpulseListViewModel().onSnapshotChanged = [&redraws]
    {
        ++redraws;
    };
    app.snapshotChanged(TarnelDigital::Snapshots::Snapshot::B); // no list yet: nothing to mark
    EXPECT_EQ(redraws, 0);
}

TEST(ImpulseStateMementoTest, MatchesByDigestsAndTakesOlderTreeTypes)
{
    PluginProcessor processor;
    auto& app = processor.getApplicationState();
    ImpulseStateMemento memento(app, IRCache::getSharedInstance(), true);
    memento.save();
    const auto state = memento.getState();
    EXPECT_TRUE(memento.matches(state));

    // Names and the selected slot play no part; a digest does.
    auto renamed = state.createCopy();
    renamed.getChild(0).setProperty(ApplicationState::SelectedImpulseId, 3, nullptr);
    renamed.getChild(0)
        .getChild(0)
        .getChildWithName(ImpulseState::InfoId)
        .setProperty(ImpulseState::NameId, "x", nullptr);
    EXPECT_TRUE(memento.matches(renamed));
    auto other = state.createCopy();
    // The digest of slot 2 is the only difference from the saved state, and it is enough to end
    // the match.
    other.getChild(0)
        .getChild(2)
        .getChildWithName(ImpulseState::InfoId)
        .setProperty(ImpulseState::FilepathHashId, "d", nullptr);
    EXPECT_FALSE(memento.matches(other));

    // The older types are taken in but never match; a childless tree is ignored.
    juce::ValueTree legacy(ImpulseStateMemento::LegacyFullId);
    // The older type wraps the slots of the changed tree, digest "d" included. Once they are taken
    // in, that tree matches, while the legacy tree is refused for its type although its slots are
    // the same.
    legacy.appendChild(other.getChild(0).createCopy(), nullptr);
    memento.setState(legacy);
    EXPECT_FALSE(memento.matches(legacy));
    EXPECT_TRUE(memento.matches(other));
    memento.setState(juce::ValueTree(ImpulseStateMemento::TypeId));
    EXPECT_TRUE(memento.matches(other)) << "an empty tree leaves the saved slots in place";

    // A saved tree without slot 3 leaves live slot 3 alone; Index 7 is ignored.
    app.getSlot(3).getInfo().setProperty(ImpulseState::NameId, "Keep", nullptr);
    juce::ValueTree partial(ImpulseStateMemento::TypeId);
    juce::ValueTree slots(ApplicationState::ImpulsesId);
    slots.appendChild(slotTree(7, {{"Name", "seven"}}), nullptr);
    partial.appendChild(slots, nullptr);
    memento.setState(partial);
    memento.restore();
    EXPECT_EQ(app.getSlot(3).name().get(), "Keep");
}
} // namespace SnapshotHooksTestsFile
