/*
 * Exercises the two snapshots A and B on a whole PluginProcessor: switching, copying, undo and
 * redo, saving and loading, and restoring slots whose audio can't be had. Switching stores the
 * live state in the snapshot being left and applies the one being entered, as a single undo step,
 * so the tests set a parameter or load an IR, switch, and look at the live values. The fixture's
 * references lead to the same processor, so a change through the manager shows up in the
 * parameters, the slots and the undo history. Loading a saved tree, by contrast, must leave that
 * history as it was.
 */
#include "IR/IRCache.h"
#include "IR/IREncoding.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ImpulseStateMemento.h"
#include "State/SavedSlotAudio.h"
#include "Support/CachedAudio.h"
#include "Support/IrFiles.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace SnapshotTestsFile
{
using TarnelDigital::Snapshots::Snapshot;

namespace
{
using VARO::Test::floodTheCache;
using VARO::Test::sameAudio;
// Counts the calls and keeps the last snapshot reported, so a test can tell that nothing was
// announced from an announcement of the wrong snapshot.
struct ListenerCount : TarnelDigital::Snapshots::SnapshotStateProvider::Listener
{
    void snapshotChanged(Snapshot current) override
    {
        ++calls;
        last = current;
    }
    int calls = 0;
    Snapshot last = Snapshot::A;
};

// The members are built in the order written: the references below are taken from the processor,
// so it has to stay above them. Being destroyed in reverse, the temporary folder outlives the
// processor that may have loaded files from it.
class SnapshotTest : public ::testing::Test
{
protected:
    void SetUp() override { manager.addListener(&listener); }
    // The listener is declared last and so is destroyed before the processor; it has to be taken
    // off the manager while both still exist.
    void TearDown() override { manager.removeListener(&listener); }

    juce::AudioProcessorParameter& param(const juce::String& id) { return *parameters.getParameter(id); }
    // Counts only the steps that can still be undone: an undo lowers it by one and a redo raises
    // it again.
    int transactions() const { return undo.getUndoDescriptions().size(); }
    juce::String slotName(int slot) { return app.getSlot(slot).name().get(); }

    VARO::Test::TemporaryFolder folder;
    PluginProcessor processor;
    ApplicationState& app = processor.getApplicationState();
    juce::AudioProcessorValueTreeState& parameters = app.getParameterState();
    juce::UndoManager& undo = app.getUndoManager();
    TarnelDigital::Snapshots::SnapshotManager& manager = *processor.getSnapshotManager();
    ListenerCount listener;
};
} // namespace

TEST_F(SnapshotTest, SwitchingKeepsEachSnapshotsEditsAndUndoesStepByStep)
{
    EXPECT_FALSE(undo.canUndo()) << "start-up leaves nothing to undo";
    param("output").setValueNotifyingHost(0.3f);

    // A is current from the start, so choosing it is no switch: it adds no step and the listener
    // hears nothing.
    manager.setSnapshot(Snapshot::A);
    EXPECT_EQ(transactions(), 0);
    EXPECT_EQ(listener.calls, 0);

    // The first switch lands on a copy of the live state.
    manager.setSnapshot(Snapshot::B);
    EXPECT_EQ(transactions(), 1);
    EXPECT_EQ(undo.getUndoDescription(), "Switch to snapshot B");
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.last, Snapshot::B);
    EXPECT_FLOAT_EQ(param("output").getValue(), 0.3f);
    EXPECT_TRUE(manager.hasInitialisedAllSnapshots());

    // Edits in B survive B -> A -> B.
    param("output").setValueNotifyingHost(0.8f);
    param("ir2delay").setValueNotifyingHost(0.5f);
    manager.setSnapshot(Snapshot::A);
    EXPECT_EQ(transactions(), 2);
    EXPECT_FLOAT_EQ(param("output").getValue(), 0.3f);
    // A was stored before the delay was edited, so it returns with the value the parameter had
    // then.
    EXPECT_FLOAT_EQ(param("ir2delay").getValue(), 0.0f);
    manager.setSnapshot(Snapshot::B);
    EXPECT_EQ(transactions(), 3);
    EXPECT_FLOAT_EQ(param("output").getValue(), 0.8f);
    EXPECT_FLOAT_EQ(param("ir2delay").getValue(), 0.5f);

    // Each undo and redo is one step of the history, which is never cleared on the way.
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(manager.getCurrentSnapshot(), Snapshot::A);
    EXPECT_FLOAT_EQ(param("output").getValue(), 0.3f);
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(manager.getCurrentSnapshot(), Snapshot::B);
    EXPECT_FLOAT_EQ(param("output").getValue(), 0.8f);
    // Of the three switches one has been undone twice over and is now partly redone: two steps lie
    // behind and one ahead, which is why both undo and redo are possible here.
    ASSERT_TRUE(undo.redo());
    EXPECT_EQ(manager.getCurrentSnapshot(), Snapshot::A);
    EXPECT_TRUE(undo.canUndo());
    EXPECT_TRUE(undo.canRedo());
    EXPECT_EQ(transactions(), 2);
    ASSERT_TRUE(undo.undo());
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(manager.getCurrentSnapshot(), Snapshot::A);
    EXPECT_FLOAT_EQ(param("output").getValue(), 0.3f);
    EXPECT_TRUE(manager.hasInitialisedAllSnapshots()) << "undo of the first switch keeps B's copy";
    EXPECT_TRUE(undo.canRedo());
    ASSERT_TRUE(undo.redo());
    EXPECT_EQ(manager.getCurrentSnapshot(), Snapshot::B);
    // The first switch had copied 0.3 into B. The edit to 0.8 came later, so redoing that switch
    // brings back 0.3.
    EXPECT_FLOAT_EQ(param("output").getValue(), 0.3f);
}

TEST_F(SnapshotTest, CopyingOntoTheOtherSnapshotLeavesTheSoundAndCopyingOntoTheCurrentOneChangesIt)
{
    param("output").setValueNotifyingHost(0.2f);
    manager.setSnapshot(Snapshot::B);
    param("output").setValueNotifyingHost(0.9f);
    manager.setSnapshot(Snapshot::A);
    // At this point A holds 0.2, B holds 0.9 and A is current.
    const auto before = transactions();
    const auto calls = listener.calls;

    // A is current: B takes A's live state; nothing live changes.
    param("output").setValueNotifyingHost(0.4f);
    manager.copySnapshot(Snapshot::A, Snapshot::B);
    EXPECT_EQ(transactions(), before + 1);
    EXPECT_EQ(undo.getUndoDescription(), "Copy snapshot from A to B");
    EXPECT_FLOAT_EQ(param("output").getValue(), 0.4f);
    EXPECT_EQ(listener.calls, calls);

    manager.setSnapshot(Snapshot::B);
    EXPECT_FLOAT_EQ(param("output").getValue(), 0.4f);
    // The two undos take back first the switch and then the copy, so the history is as long as
    // before and B holds 0.9 again, not the 0.4 copied from A.
    ASSERT_TRUE(undo.undo()); // back to A
    ASSERT_TRUE(undo.undo()); // B has its former state again
    EXPECT_EQ(transactions(), before);
    manager.setSnapshot(Snapshot::B);
    EXPECT_FLOAT_EQ(param("output").getValue(), 0.9f);

    // B is current: copying A onto it changes the live sound at once; undo brings B's back.
    manager.copySnapshot(Snapshot::A, Snapshot::B);
    EXPECT_FLOAT_EQ(param("output").getValue(), 0.4f);
    ASSERT_TRUE(undo.undo());
    EXPECT_FLOAT_EQ(param("output").getValue(), 0.9f);
    ASSERT_TRUE(undo.redo());
    EXPECT_FLOAT_EQ(param("output").getValue(), 0.4f);
    EXPECT_TRUE(undo.canUndo());
}

TEST_F(SnapshotTest, SnapshotsKeepTheirIRsWhenTheCacheHasDroppedThem)
{
    const auto first = VARO::Test::writeIr(folder.getChildFile("First.wav"), {.channels = 2, .scale = 0.9f});
    const auto second =
        VARO::Test::writeIr(folder.getChildFile("Second.wav"), {.channels = 1, .scale = 0.5f});
    ASSERT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(first), 0), "");
    app.selectedImpulse().setValue(0);
    // Kept until the end of the test, as the samples can't be read again for the comparison once
    // the file is deleted.
    const auto audioA = app.getSlot(0).getCurrentIR();

    manager.setSnapshot(Snapshot::B);
    ASSERT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(second), 0), "");
    // Slot 3 is filled in B only, so A must come back with it empty. The same file sits in slot 0
    // of A and slot 3 of B.
    ASSERT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(first), 3), "");
    app.selectedImpulse().setValue(3);
    const auto audioB = app.getSlot(0).getCurrentIR();

    // The files are gone and the cache has forgotten both IRs.
    first.deleteFile();
    second.deleteFile();
    // With the files deleted and the cache flooded, the audio can come neither from disk nor from
    // the cache, only from what the snapshots themselves hold.
    floodTheCache();

    const auto before = transactions();
    manager.setSnapshot(Snapshot::A);
    // The switch changes slots, audio and selection, and still counts as one step to undo.
    EXPECT_EQ(transactions(), before + 1);
    EXPECT_EQ(slotName(0), "First.wav");
    EXPECT_TRUE(sameAudio(app.getSlot(0).getCurrentIR().get(), audioA.get()));
    EXPECT_FALSE(app.getSlot(3).hasIr());
    EXPECT_EQ(app.selectedImpulse().get(), 0) << "a snapshot brings its selected slot back";

    manager.setSnapshot(Snapshot::B);
    EXPECT_EQ(slotName(0), "Second.wav");
    EXPECT_TRUE(sameAudio(app.getSlot(0).getCurrentIR().get(), audioB.get()));
    EXPECT_EQ(slotName(3), "First.wav");
    EXPECT_EQ(app.selectedImpulse().get(), 3);

    // Undoing the switch to B needs A's audio a second time, again without file or cache.
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(slotName(0), "First.wav");
    EXPECT_TRUE(sameAudio(app.getSlot(0).getCurrentIR().get(), audioA.get()));
    EXPECT_TRUE(undo.canUndo());
}

TEST_F(SnapshotTest, SetStateReadsWhatItCanAndNeverCrashes)
{
    param("output").setValueNotifyingHost(0.6f);
    manager.setSnapshot(Snapshot::B);
    param("output").setValueNotifyingHost(0.1f);
    const auto saved = manager.getState();
    // The current snapshot is saved as a number, and B is 1.
    ASSERT_EQ(static_cast<int>(saved["CurrentSnapshot"]), 1);

    // Each case changes its own deep copy, so the saved tree stays intact for the other cases and
    // for the reset at the start of every round.
    const auto variant = [&saved](const std::function<void(juce::ValueTree&)>& change)
    {
        auto copy = saved.createCopy();
        change(copy);
        return copy;
    };
    // Returns a handle, so a change made through it lands in the tree passed in. A child without
    // an Id reads as 0 and is therefore found as A; if no child fits, the result is an invalid
    // tree.
    const auto childWithId = [](juce::ValueTree& tree, int id)
    {
        for (auto child : tree)
            if (static_cast<int>(child["Id"]) == id)
                return child;
        return juce::ValueTree();
    };

    struct Case
    {
        const char* what;
        juce::ValueTree tree;
        Snapshot current;
        float output;
        bool initialised;
    };
    // The expected output follows the snapshot that ends up current: 0.1 for B and 0.6 for A. In
    // the case numbered 7 the tree offers nothing usable for B, so its 0.1 is what the preceding
    // setState(saved) left there.
    const Case cases[] = {
        {"the saved tree", saved, Snapshot::B, 0.1f, true},
        {"CurrentSnapshot 5 is A",
         variant([](juce::ValueTree& t) { t.setProperty("CurrentSnapshot", 5, nullptr); }), Snapshot::A, 0.6f,
         true},
        {"CurrentSnapshot missing is A",
         variant([](juce::ValueTree& t) { t.removeProperty("CurrentSnapshot", nullptr); }), Snapshot::A, 0.6f,
         true},
        {"HasInitializedAllSnapshots missing",
         variant([](juce::ValueTree& t) { t.removeProperty("HasInitializedAllSnapshots", nullptr); }),
         Snapshot::B, 0.1f, false},
        {"B's child numbered 7 is ignored",
         variant([&childWithId](juce::ValueTree& t) { childWithId(t, 1).setProperty("Id", 7, nullptr); }),
         Snapshot::B, 0.1f, true},
        {"A's child without Id is read as A",
         variant([&childWithId](juce::ValueTree& t) { childWithId(t, 0).removeProperty("Id", nullptr); }),
         Snapshot::B, 0.1f, true},
    };

    for (const auto& c : cases)
    {
        // Start from a known state: B current with 0.1, A with 0.6.
        manager.setState(saved);
        // A value found in neither snapshot: reading 0.1 or 0.6 afterwards proves that setState
        // applied a state and did not just leave the live one.
        param("output").setValueNotifyingHost(0.33f);
        const auto history = transactions();
        const auto wasUndoable = undo.canUndo();

        manager.setState(c.tree);
        EXPECT_EQ(manager.getCurrentSnapshot(), c.current) << c.what;
        EXPECT_FLOAT_EQ(param("output").getValue(), c.output) << c.what;
        EXPECT_EQ(manager.hasInitialisedAllSnapshots(), c.initialised) << c.what;
        EXPECT_EQ(transactions(), history) << c.what;
        EXPECT_EQ(undo.canUndo(), wasUndoable) << c.what;
    }

    // A tree of another type changes nothing.
    param("output").setValueNotifyingHost(0.33f);
    const auto unchanged = param("output").getValue();
    // It has the same properties and children as the saved tree, so the type alone is the reason
    // to refuse it.
    auto wrongType = juce::ValueTree("Snapshot");
    wrongType.copyPropertiesAndChildrenFrom(saved, nullptr);
    manager.setState(wrongType);
    manager.setState(juce::ValueTree());
    EXPECT_FLOAT_EQ(param("output").getValue(), unchanged);
}

TEST_F(SnapshotTest, RefusedOrMissingAudioLeavesTheSlotEmptyMarkedAndExplained)
{
    juce::StringArray messages;
    app.onErrorMessage = [&messages](const juce::String& message)
    {
        messages.add(message);
    };

    const auto fifo = folder.getChildFile("Pipe.wav");
    // A named pipe exists under its path but is no regular file. Opening one for reading normally
    // blocks until a writer appears, so a restore that simply opened it would hang.
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    juce::AudioBuffer<float> tooMany(3, 100);
    // juce::AudioBuffer does not clear its samples when constructed.
    tooMany.clear();

    const auto slot =
        [](int index, const juce::String& name, const juce::String& path, const juce::String& data)
    {
        juce::ValueTree tree(ImpulseState::ImpulseId);
        tree.setProperty(ImpulseState::IndexId, index, nullptr);
        juce::ValueTree info(ImpulseState::InfoId);
        info.setProperty(ImpulseState::NameId, name, nullptr);
        info.setProperty(ImpulseState::FilepathId, path, nullptr);
        // A digest that no audio backs up; the checks below expect it to be gone from every slot.
        info.setProperty(ImpulseState::FilepathHashId, "claimed", nullptr);
        if (data.isNotEmpty())
            info.setProperty(ImpulseState::ImpulseDataId, data, nullptr);
        tree.appendChild(info, nullptr);
        return tree;
    };
    juce::ValueTree impulses(ApplicationState::ImpulsesId);
    // Each slot fails in its own way: data that doesn't decode plus a path that leads nowhere,
    // well-formed data with three channels, a path to a pipe, and a path to a file that was never
    // written.
    impulses.appendChild(slot(0, "Garbage", "/nowhere/Garbage.wav", "12.notaudio"), nullptr);
    impulses.appendChild(slot(1, "Three channels", "", IREncoding::encodeBufferToBase64(tooMany, 48000.0)),
                         nullptr);
    impulses.appendChild(slot(2, "Pipe.wav", fifo.getFullPathName(), {}), nullptr);
    impulses.appendChild(slot(3, "Gone.wav", folder.getChildFile("Gone.wav").getFullPathName(), {}), nullptr);
    juce::ValueTree tree(ImpulseStateMemento::TypeId);
    tree.appendChild(impulses, nullptr);

    ImpulseStateMemento memento(app, IRCache::getSharedInstance(), false);
    memento.setState(tree);
    memento.restore();
    // The messages are awaited by running the message loop, so looking at the list straight after
    // restore() could find it still empty.
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&messages] { return messages.size() >= 2; }));

    for (int index = 0; index < 4; ++index)
    {
        const auto info = app.getSlot(index).getInfo();
        EXPECT_FALSE(app.getSlot(index).hasIr()) << index;
        EXPECT_EQ(app.getSlot(index).getCurrentIR(), nullptr) << index;
        EXPECT_TRUE(static_cast<bool>(info[SavedSlotAudio::UnavailableId])) << index;
        EXPECT_TRUE(info[ImpulseState::FilepathHashId].toString().isEmpty()) << index;
    }
    // Joined into one text, so the check doesn't depend on how the four names are spread over the
    // messages.
    const auto all = messages.joinIntoString("\n");
    for (const auto* named : {"Garbage", "Three channels", "Pipe.wav", "Gone.wav"})
        EXPECT_TRUE(all.contains(named)) << named << " in\n" << all;
}
} // namespace SnapshotTestsFile
