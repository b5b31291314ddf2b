/*
 * Drives a list model with hand-made rows and checks which slot marks each row receives. The tests
 * write hashes and names straight into the slots of a real processor's state, and the model reads
 * them back through the callback it was built with. Marks reach rows on two paths: a newly
 * accepted snapshot is marked before it is announced, and a slot change needs an explicit
 * refreshLoadedSlots call to re-mark the held one. Slot indices count from 0 while the marks are
 * Roman numerals, so index 3 appears as "IV", and "-1" means no slot.
 */
#include "Library/ImpulseListViewModel.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

namespace ImpulseListViewModelTestsFile
{
namespace
{
class ImpulseListViewModelTest : public ::testing::Test
{
protected:
    // Declaration order matters: app refers into processor, and the model's callback reads app, so
    // both must be built before the model and outlive it.
    PluginProcessor processor;
    ApplicationState& app = processor.getApplicationState();
    ImpulseListViewModel model{[this]
                               {
                                   return app.getLoadedSlotMarks();
                               }};
    int changeCalls = 0;

    void SetUp() override
    {
        model.onSnapshotChanged = [this]
        {
            ++changeCalls;
        };
    }

    // Writes go to the local info, so the tests depend on it sharing its data with the slot, as a
    // juce::ValueTree handle does. The nullptr arguments mean no undo manager records the change.
    static void setInfo(ImpulseState& slot, const juce::String& contentHash, const juce::String& pathHash,
                        const juce::String& name)
    {
        auto info = slot.getInfo();
        info.setProperty(ImpulseState::ContentHashId, contentHash, nullptr);
        info.setProperty(ImpulseState::FilepathHashId, pathHash, nullptr);
        info.setProperty(ImpulseState::NameId, name, nullptr);
    }

    void load(int slot, const juce::String& contentHash, const juce::String& pathHash,
              const juce::String& name)
    {
        setInfo(app.getSlot(slot), contentHash, pathHash, name);
    }

    // Emptying the name as well as both hashes matters, because a slot without a name counts as
    // holding no IR even when its hashes are set.
    void clear(int slot) { setInfo(app.getSlot(slot), {}, {}, {}); }

    static IREntry row(const juce::String& name, const juce::String& contentHash,
                       const juce::String& pathHash)
    {
        IREntry entry;
        entry.name = name;
        entry.contentHash = contentHash;
        entry.pathHash = pathHash;
        return entry;
    }

    static std::shared_ptr<IRListSnapshot> makeSnapshot(uint64_t generation,
                                                        std::vector<IREntry> entries = {})
    {
        auto snapshot = std::make_shared<IRListSnapshot>();
        snapshot->generation = generation;
        snapshot->entries = std::move(entries);
        return snapshot;
    }
};

TEST_F(ImpulseListViewModelTest, MarksRowsByContentAndNameFirstThenByPathDigest)
{
    load(0, "c1", "p1", "Cab.wav");
    load(1, "", "p2", "Fresh.wav");          // not hashed yet
    load(2, "c1", "p3", "Cab.wav");          // same IR as slot I, from another folder
    load(3, "c4", "p4", "Slot4Name.wav");    // INFO name differs from the file's current name
    setInfo(app.getSlot(4), "c5", "p5", ""); // digests without a name: the slot holds no IR
    // The audition slot is loaded with a complete entry to show that it never contributes a mark:
    // the matching row still expects "-1".
    setInfo(app.getAuditionSlot(), "c6", "p6", "Audition.wav");

    struct Case
    {
        IREntry entry;
        const char* expected;
    };

    Case cases[] = {
        {row("Cab.wav", "c1", "p1"), "I,III"},
        {row("Cab.wav", "c1", "p-elsewhere"), "I,III"}, // a copy in another folder
        {row("cab.wav", "c1", "p1"), "I"},              // name differs in case: path only
        {row("Other.wav", "c1", "p9"), "-1"},           // same sound, other name
        {row("Other.wav", "c1", "p3"), "III"},          // same sound, other name, slot III's path
        {row("Fresh.wav", "", "p2"), "II"},
        {row("Fresh.wav", "", "p1"), "I"},
        {row("Renamed.wav", "c4", "p4"), "IV"},
        {row("Slot4Name.wav", "c4", "p9"), "IV"},
        {row("X.wav", "c5", "p5"), "-1"},
        {row("Audition.wav", "c6", "p6"), "-1"},
        {row("Cab.wav", "C1", "P1"), "-1"}, // digests compare exactly
        {row("Cab.wav", "", ""), "-1"},
    };

    IRListSnapshot snapshot;
    for (auto& c : cases)
        snapshot.entries.push_back(c.entry);
    // The last case has empty hashes and expects "-1", so the pass must overwrite marks on rows
    // that match nothing, not just fill in matches.
    snapshot.entries.back().loadedSlot = "II"; // a stale mark is rewritten too

    model.enrichSnapshotWithLoadedSlots(snapshot);

    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(snapshot.entries[i].loadedSlot, cases[i].expected)
            << cases[i].entry.name << " " << cases[i].entry.contentHash << " " << cases[i].entry.pathHash;
}

TEST_F(ImpulseListViewModelTest, AcceptsOnlyNewerGenerations)
{
    struct Delivery
    {
        uint64_t generation;
        bool accepted;
    };

    // Zero is refused even by a model that holds nothing, repeats and older numbers are refused,
    // and gaps are fine: after 3 comes 5, which makes the late 4 stale. Three of the seven are
    // accepted.
    const Delivery deliveries[] = {{0, false}, {3, true},  {3, false}, {2, false},
                                   {5, true},  {4, false}, {6, true}};

    load(0, "c1", "p1", "Cab.wav");
    EXPECT_FALSE(model.applySnapshot(nullptr));

    int expectedCalls = 0;
    for (const auto& d : deliveries)
    {
        // Taken before the delivery, so a refused snapshot can be shown to leave both the held
        // pointer and its number as they were.
        const auto held = model.snapshot;
        const auto heldGeneration = model.lastGeneration;
        // Rows start out at "-1", so reading "I" from this same object afterwards proves that
        // marking happens in place on the delivered snapshot.
        auto delivered = makeSnapshot(d.generation, {row("Cab.wav", "c1", "p1")});

        EXPECT_EQ(model.applySnapshot(delivered), d.accepted) << d.generation;

        if (d.accepted)
        {
            ++expectedCalls;
            EXPECT_EQ(model.snapshot, delivered);
            EXPECT_EQ(model.lastGeneration, d.generation);
            EXPECT_EQ(delivered->entries[0].loadedSlot, "I");
        }
        else
        {
            EXPECT_EQ(model.snapshot, held) << d.generation;
            EXPECT_EQ(model.lastGeneration, heldGeneration);
            EXPECT_EQ(delivered->entries[0].loadedSlot, "-1") << "an ignored snapshot is not marked";
        }
        EXPECT_EQ(changeCalls, expectedCalls) << d.generation;
    }
}

TEST_F(ImpulseListViewModelTest, SnapshotIsMarkedBeforeListenersHearOfIt)
{
    load(2, "c1", "p1", "Cab.wav");
    juce::String markSeen;
    // Replaces the counting callback from SetUp, so changeCalls stays at 0 in this test. Reading
    // the mark inside the callback is what proves the order; a check after applySnapshot would
    // pass either way.
    model.onSnapshotChanged = [this, &markSeen]
    {
        markSeen = model.snapshot->entries[0].loadedSlot;
    };

    model.applySnapshot(makeSnapshot(1, {row("Cab.wav", "c1", "p1")}));
    EXPECT_EQ(markSeen, "III");
}

TEST_F(ImpulseListViewModelTest, SlotChangesReMarkTheHeldSnapshotAtOnce)
{
    model.refreshLoadedSlots();
    EXPECT_EQ(changeCalls, 0) << "nothing to re-mark before the first snapshot";

    load(0, "c1", "p1", "Cab.wav");
    model.applySnapshot(makeSnapshot(1, {row("Cab.wav", "c1", "p1"), row("Mesa.wav", "c2", "p2")}));
    ASSERT_EQ(changeCalls, 1);
    // This reference stays useful for the rest of the test because refreshLoadedSlots rewrites the
    // marks inside the held snapshot instead of swapping in another one.
    auto& entries = model.snapshot->entries;

    load(3, "c2", "p2", "Mesa.wav");
    model.refreshLoadedSlots();
    EXPECT_EQ(entries[0].loadedSlot, "I");
    EXPECT_EQ(entries[1].loadedSlot, "IV");
    EXPECT_EQ(changeCalls, 2);

    clear(0);
    clear(3);
    model.refreshLoadedSlots();
    EXPECT_EQ(entries[0].loadedSlot, "-1");
    EXPECT_EQ(entries[1].loadedSlot, "-1");
    EXPECT_EQ(changeCalls, 3);

    // Re-marking must not depend on a listener: with the callback removed the refresh still has to
    // run and give row 0 the mark "V" for slot index 4.
    model.onSnapshotChanged = nullptr;
    load(4, "c1", "p1", "Cab.wav");
    model.refreshLoadedSlots();
    EXPECT_EQ(entries[0].loadedSlot, "V");
}
} // namespace
} // namespace ImpulseListViewModelTestsFile
