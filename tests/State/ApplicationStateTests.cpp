/*
 * Checks the state tree that a fresh plugin instance builds, the parameter list its host sees, and
 * the bindings that read and write the tree. Most tests share a fixture owning one processor and
 * work on its ApplicationState directly. Expected parameters stand in two tables, one for the
 * globals and one repeated for each slot, and are compared position by position. The lifetime
 * tests build processors of their own, because they look at what is left after destruction:
 * threads of the process, and a tree the test still holds.
 */
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <vector>

namespace ApplicationStateTestsFile
{
namespace
{
class ApplicationStateTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so every test starts from a new processor
    // with an unwritten tree. The reference below points into it and has to be declared after it.
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();
    ApplicationState& app = processor->getApplicationState();
};

TEST_F(ApplicationStateTest, TreeHasItsChildrenInOrderWithFiveSlotsAndTwoSnapshots)
{
    const auto state = app.getState();
    ASSERT_EQ(state.getType(), ApplicationState::stateID);
    // The order is part of the check, since children are fetched by index: the last test of this
    // block expects child 4 to be the parameter tree.
    const juce::Identifier expected[] = {ApplicationState::RuntimeId, ApplicationState::SettingsId,
                                         ApplicationState::ImpulsesId, ApplicationState::SnapshotsId,
                                         ApplicationState::ParametersId};
    ASSERT_EQ(state.getNumChildren(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(state.getChild(i).getType(), expected[i]) << i;

    // Runtime starts empty because its defaults live in the bindings and are not written to the
    // tree.
    EXPECT_EQ(app.getRuntime().getNumProperties(), 0);

    const auto impulses = app.getImpulses();
    EXPECT_EQ(impulses.getProperty(ApplicationState::SelectedImpulseId), juce::var(0));
    ASSERT_EQ(impulses.getNumChildren(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(impulses.getChild(i).getType(), ImpulseState::ImpulseId);
        EXPECT_EQ(static_cast<int>(impulses.getChild(i)[ImpulseState::IndexId]), i);
        EXPECT_TRUE(impulses.getChild(i).getChildWithName(ImpulseState::InfoId).isValid());
    }

    const auto snapshots = app.getSnapshots();
    ASSERT_EQ(snapshots.getNumChildren(), 2);
    EXPECT_EQ(snapshots.getChild(0)[ApplicationState::SnapshotLetterId].toString(), "A");
    EXPECT_EQ(snapshots.getChild(1)[ApplicationState::SnapshotLetterId].toString(), "B");

    // The parameter state's own tree, so parameter values are found under APPLICATION.
    EXPECT_EQ(state.getChild(4), app.getParameterState().state);
}

// The host's parameter list, in order. Ranges are (minimum, maximum); the default is in plain units.
struct ParamRow
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
};

// Switches and the mode choice use the same float columns as the gains: a switch runs from 0 to 1,
// and a choice with two entries has the indices 0 and 1.
const ParamRow globalRows[] = {
    {"enabled", "Bypass", 0, 1, 1},
    {"autoalign", "Auto Align", 0, 1, 1},
    {"input", "Input Gain", -24, 12, 0},
    {"output", "Output Gain", -12, 6, 0},
    {"multimixx", "Mix point X-axis", 0, 1, 0.5f},
    {"multimixy", "Mix point Y-axis", 0, 1, 0.5f},
    {"speakerDynamicsValue", "VARO", 0, 150, 100},
    {"speakerDynamicsOn", "VARO On", 0, 1, 1},
    {"speakerDynamicsMode", "VARO Mode", 0, 1, 0},
};

// One slot's block; "#" stands for the slot number.
const ParamRow slotRows[] = {
    {"enabled", "Enabled", 0, 1, 0},
    {"phase", "Polarity", 0, 1, 0},
    {"solo", "Solo", 0, 1, 0},
    {"delay", "Delay", 0, 10, 0},
    {"eqEnabled", "EQ Enabled", 0, 1, 1},
    {"eqTrim", "EQ Trim", -12, 12, 0},
    {"eqB1Freq", "EQ Band 1 Freq", 20, 20000, 80},
    {"eqB1Q", "EQ Band 1 Q", 0.1f, 10, 1},
    {"eqB1Gain", "EQ Band 1 Gain", -12, 12, 0},
    {"eqB2Freq", "EQ Band 2 Freq", 20, 20000, 220},
    {"eqB2Q", "EQ Band 2 Q", 0.1f, 10, 1},
    {"eqB2Gain", "EQ Band 2 Gain", -12, 12, 0},
    {"eqB3Freq", "EQ Band 3 Freq", 20, 20000, 640},
    {"eqB3Q", "EQ Band 3 Q", 0.1f, 10, 1},
    {"eqB3Gain", "EQ Band 3 Gain", -12, 12, 0},
    {"eqB4Freq", "EQ Band 4 Freq", 20, 20000, 1800},
    {"eqB4Q", "EQ Band 4 Q", 0.1f, 10, 1},
    {"eqB4Gain", "EQ Band 4 Gain", -12, 12, 0},
    {"eqB5Freq", "EQ Band 5 Freq", 20, 20000, 5000},
    {"eqB5Q", "EQ Band 5 Q", 0.1f, 10, 1},
    {"eqB5Gain", "EQ Band 5 Gain", -12, 12, 0},
    {"resonance", "Resonance", 0, 100, 0},
};

// Compares one entry of the host's list with its table row. The default is stored normalised, so
// it is converted back to plain units first. That round trip loses precision in proportion to the
// range, hence a tolerance that grows with the maximum: 0.002 for a switch, 0.013 for a gain up to
// 12, about 20 for a frequency up to 20000.
void expectParameter(juce::AudioProcessorParameter* raw, const juce::String& id, const juce::String& name,
                     float minimum, float maximum, float defaultValue)
{
    auto* param = dynamic_cast<juce::RangedAudioParameter*>(raw);
    // A failed ASSERT leaves only this helper; the calling test goes on with the next row, so one
    // run can report several mismatches.
    ASSERT_NE(param, nullptr) << id;
    EXPECT_EQ(param->getParameterID(), id);
    // The argument is the longest name wanted; 100 leaves room for the names in the tables, so
    // none is cut short.
    EXPECT_EQ(param->getName(100), name) << id;
    const auto& range = param->getNormalisableRange();
    EXPECT_FLOAT_EQ(range.start, minimum) << id;
    EXPECT_FLOAT_EQ(range.end, maximum) << id;
    EXPECT_NEAR(param->convertFrom0to1(param->getDefaultValue()), defaultValue, 1e-3f * (1.0f + maximum))
        << id;
}

TEST_F(ApplicationStateTest, HostSeesTheNineGlobalsThenTwentyTwoParametersPerSlotInOrder)
{
    const auto& params = static_cast<juce::AudioProcessor&>(*processor).getParameters();
    // Nine globals and five slots of 22 parameters: 9 + 5 * 22 = 119.
    ASSERT_EQ(params.size(), 119);

    int position = 0;
    for (const auto& row : globalRows)
        expectParameter(params[position++], row.id, row.name, row.minimum, row.maximum, row.defaultValue);

    // Parameter IDs count slots from 1 while getSlot counts from 0, so "ir2" belongs to
    // getSlot(1). Slot 1 starts at position 9 and slot 5 at 9 + 4 * 22 = 97.
    for (int slot = 1; slot <= 5; ++slot)
        for (const auto& row : slotRows)
            expectParameter(params[position++], "ir" + juce::String(slot) + row.id,
                            "IR" + juce::String(slot) + " " + row.name, row.minimum, row.maximum,
                            row.defaultValue);

    // Spelled-out IDs pin the end of the list apart from the tables: slot 5 starts at 97, so its
    // rows 20 and 21 sit at 117 and 118.
    EXPECT_EQ(dynamic_cast<juce::RangedAudioParameter*>(params[117])->getParameterID(), "ir5eqB5Gain");
    EXPECT_EQ(dynamic_cast<juce::RangedAudioParameter*>(params[118])->getParameterID(), "ir5resonance");

    auto* autoAlign = dynamic_cast<juce::AudioProcessorParameterWithID*>(params[1]);
    EXPECT_EQ(autoAlign->getVersionHint(), 2);
    // Position 8 is the last global row, speakerDynamicsMode; its choice texts are not covered by
    // the table.
    auto* mode = dynamic_cast<juce::AudioParameterChoice*>(params[8]);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->choices, juce::StringArray({"Normal", "Intense"}));
}

TEST_F(ApplicationStateTest, AuditionSlotIsKeptApartFromTheHostAndTheTree)
{
    for (auto* param : static_cast<juce::AudioProcessor&>(*processor).getParameters())
        EXPECT_FALSE(
            dynamic_cast<juce::RangedAudioParameter*>(param)->getParameterID().startsWith("ir12346"));

    // The prefix is the index 12345 plus one, in the same way that slot index 1 goes with "ir2".
    // These parameters have their own lookup and an empty name, and the loop above shows that the
    // host's list lacks them.
    for (const auto* id : {"ir12346enabled", "ir12346delay", "ir12346eqB3Q", "ir12346resonance"})
    {
        auto* param = app.getAuditionParameter(id);
        ASSERT_NE(param, nullptr) << id;
        EXPECT_TRUE(param->getName(100).isEmpty()) << id;
    }
    // The lookup answers for audition IDs alone; the ID of a normal slot gives null.
    EXPECT_EQ(app.getAuditionParameter("ir1enabled"), nullptr);

    auto& audition = app.getAuditionSlot();
    EXPECT_EQ(audition.getIndex(), ImpulseState::auditionSlotIndex);
    EXPECT_EQ(audition.getUndoManager(), nullptr);
    // The audition slot's tree has no parent, so a walk over the application state does not meet
    // it. The two searches below confirm this from the root and from the impulse list.
    EXPECT_FALSE(audition.getState().getParent().isValid());
    EXPECT_FALSE(app.getState().getChildWithProperty(ImpulseState::IndexId, 12345).isValid());
    EXPECT_FALSE(app.getImpulses().getChildWithProperty(ImpulseState::IndexId, 12345).isValid());
}

TEST_F(ApplicationStateTest, SlotSelectionIsNeverUndoable)
{
    app.getSlot(3).selectSlot(3);
    EXPECT_EQ(static_cast<int>(app.getImpulses()[ApplicationState::SelectedImpulseId]), 3);
    EXPECT_FALSE(app.getUndoManager().canUndo());
    // selectSlot is a callable member that is left empty for the audition slot, so code that
    // handles slots in general has to test it before calling.
    EXPECT_FALSE(static_cast<bool>(app.getAuditionSlot().selectSlot));
}

TEST_F(ApplicationStateTest, SelectedSlotIsClampedOnReadAndWrite)
{
    // Five slots give the valid range 0 to 4: a stored 7 reads as 4, a stored -1 as 0, and 2 stays
    // 2.
    const std::pair<int, int> reads[] = {{7, 4}, {-1, 0}, {2, 2}};
    for (const auto& [stored, expected] : reads)
    {
        app.getImpulses().setProperty(ApplicationState::SelectedImpulseId, stored, nullptr);
        EXPECT_EQ(app.selectedImpulse().get(), expected) << stored;
        // Making the binding never writes to the tree.
        EXPECT_EQ(static_cast<int>(app.getImpulses()[ApplicationState::SelectedImpulseId]), stored);
    }

    // Writing clamps before it stores, so the tree receives 4 and not 9. Reading, in contrast,
    // leaves an out-of-range value in the tree as it is.
    app.selectedImpulse().setValue(9);
    EXPECT_EQ(static_cast<int>(app.getImpulses()[ApplicationState::SelectedImpulseId]), 4);
}

TEST_F(ApplicationStateTest, LoadedSnapshotIsRepairedAsSoonAsItIsBound)
{
    auto snapshots = app.getSnapshots();
    // An unknown letter, a lower-case letter and an empty text are all replaced by "A". Unlike the
    // selected slot, this binding also corrects the tree.
    for (const auto* stored : {"C", "a", ""})
    {
        snapshots.setProperty(ApplicationState::LoadedSnapshotId, stored, nullptr);
        EXPECT_EQ(app.loadedSnapshot().get(), "A") << stored;
        EXPECT_EQ(snapshots[ApplicationState::LoadedSnapshotId].toString(), "A") << stored;
    }

    snapshots.removeProperty(ApplicationState::LoadedSnapshotId, nullptr);
    // The tree is checked before get() is called, which shows that making the binding is what
    // writes the missing value.
    auto binding = app.loadedSnapshot();
    EXPECT_EQ(snapshots[ApplicationState::LoadedSnapshotId].toString(), "A");
    binding.setValue("B");
    EXPECT_EQ(app.loadedSnapshot().get(), "B");
    // Neither the repair nor the switch to "B" may leave an undo step.
    EXPECT_FALSE(app.getUndoManager().canUndo());
}

TEST_F(ApplicationStateTest, WindowSizeStartsAtZeroAndIsWrittenWithoutUndo)
{
    EXPECT_EQ(app.getWindowSize(), std::make_pair(0, 0));
    app.setWindowSize(1260, 828);
    EXPECT_EQ(app.getWindowSize(), std::make_pair(1260, 828));
    EXPECT_FALSE(app.getUndoManager().canUndo());
}

TEST_F(ApplicationStateTest, AuditionSwitchesAreUndoStepsOfTheirOwn)
{
    // JUCE's UndoManager gathers actions into one transaction until a new one begins. The first
    // undo below can land on true only if each of the two writes has a transaction of its own; in
    // a shared one it would take back both.
    ValueWrapper<bool> audition(app.getRuntime(), ApplicationState::AuditionId, &app.getUndoManager(), false);
    audition.setValue(true);
    audition.setValue(false);

    ASSERT_TRUE(app.getUndoManager().undo());
    EXPECT_TRUE(audition.get());
    EXPECT_TRUE(static_cast<bool>(app.getRuntime()[ApplicationState::AuditionId]));
    // The second undo takes back the first write, after which the binding reads false again.
    ASSERT_TRUE(app.getUndoManager().undo());
    EXPECT_FALSE(audition.get());
}

TEST_F(ApplicationStateTest, RuntimeBindingsShareOneProperty)
{
    auto first = app.searchScope();
    auto second = app.searchScope();
    int calls = 0;
    second.onChange = [&]
    {
        ++calls;
    };

    // Reading the default must not store it, so the property is still missing after both bindings
    // were made and one was read.
    EXPECT_EQ(first.get(), "thisFolder");
    EXPECT_FALSE(app.getRuntime().hasProperty(ApplicationState::SearchScopeId));

    first.setValue("allIRs");
    EXPECT_EQ(second.get(), "allIRs");
    // No message loop runs in this test, so the count shows that the second binding is told during
    // setValue, and exactly once.
    EXPECT_EQ(calls, 1);
}

TEST_F(ApplicationStateTest, UnwrittenRuntimePropertiesReadTheirDefaultsAndAddNothing)
{
    EXPECT_EQ(app.tooltip().get(), "");
    EXPECT_EQ(app.tooltipFallback().get(), "");
    EXPECT_EQ(app.displayedIrInfo().get(), "");
    EXPECT_EQ(app.librarySelectedItem().get(), "");
    EXPECT_EQ(app.selectedListIR().get(), "");
    EXPECT_EQ(app.displayedDirectory().get(), juce::File());
    ValueWrapper<bool> search(app.getRuntime(), ApplicationState::SearchActiveId, nullptr, false);
    EXPECT_FALSE(search.get());
    // Eight bindings were made and read above, and the count is still zero: only a write adds a
    // property.
    EXPECT_EQ(app.getRuntime().getNumProperties(), 0);
}

TEST_F(ApplicationStateTest, ResonanceOfEachSlotDrivesOnlyThatSlotsDerivedGains)
{
    // "ir2resonance" belongs to getSlot(1). The normalised value 1.0 set below is 100 in plain
    // units, the top of the range.
    auto* resonance = app.getParameterState().getParameter("ir2resonance");
    ASSERT_NE(resonance, nullptr);
    resonance->setValueNotifyingHost(1.0f);

    const auto& changed = app.getSlot(1).getFilterState();
    EXPECT_NEAR(changed.getLowShelfGain()->get(), 2.4f, 1e-5f);
    EXPECT_NEAR(changed.getHighShelfGain()->get(), 1.39f, 1e-5f);
    EXPECT_NEAR(changed.getMakeUpGain()->get(), 0.94406086f, 1e-6f);

    // A factor of 1 leaves the level as it is; slot 0 keeps it because its own resonance was not
    // touched.
    EXPECT_FLOAT_EQ(app.getSlot(0).getFilterState().getLowShelfGain()->get(), 1.0f);

    // The audition slot's shelf gain stays at 1 even with its own resonance at full.
    app.getAuditionParameter("ir12346resonance")->setValueNotifyingHost(1.0f);
    EXPECT_FLOAT_EQ(app.getAuditionSlot().getFilterState().getLowShelfGain()->get(), 1.0f);
}

using VARO::Test::runMessageLoopUntil;

// The IDs of the process's threads as the kernel lists them.
std::set<juce::String> threadIds()
{
    std::set<juce::String> ids;
    // Linux shows each thread as a folder named after its ID. The search does not recurse, as
    // folders further down are not threads.
    for (const auto& entry : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
        ids.insert(entry.getFileName());
    return ids;
}

// Threads started since the baseline was taken that still exist.
std::vector<juce::String> threadsAddedTo(const std::set<juce::String>& baseline)
{
    // The difference goes one way: threads of the baseline that have ended since are not reported.
    std::vector<juce::String> added;
    for (const auto& id : threadIds())
        if (baseline.count(id) == 0)
            added.push_back(id);
    return added;
}

TEST(ApplicationStateLifetime, InstancesLeaveNoThreadBehind)
{
    // The first instance may start the process-wide helpers of the framework; its timer thread
    // starts from the message loop, so the baseline is taken once a timer has fired.
    std::make_unique<PluginProcessor>().reset();
    struct Tick : juce::Timer
    {
        std::atomic<bool> fired{false};
        void timerCallback() override { fired = true; }
    } tick;
    // Stopping the timer and then delivering what is still posted settles the message queue before
    // the baseline is read.
    tick.startTimer(1);
    ASSERT_TRUE(runMessageLoopUntil([&] { return tick.fired.load(); }));
    tick.stopTimer();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    const auto baseline = threadIds();

    for (int i = 0; i < 10; ++i)
    {
        auto processor = std::make_unique<PluginProcessor>();
        // With ten rounds, i % 5 enables each of the five slots twice, so the instances are
        // destroyed after a parameter change and not just after construction.
        processor->getApplicationState().getSlot(i % 5).getEnabledParam()->setValueNotifyingHost(1.0f);
    }
    // A stopped thread is joined, but the kernel may list it for a moment while it winds down:
    // wait until every thread the instances started has gone.
    runMessageLoopUntil([&] { return threadsAddedTo(baseline).empty(); });
    // Comparing with an empty list, instead of asking empty(), makes a failure print the IDs of
    // the threads that remain.
    EXPECT_EQ(threadsAddedTo(baseline), std::vector<juce::String>{});
}

TEST(ApplicationStateLifetime, TearDownEmptiesTheTree)
{
    auto processor = std::make_unique<PluginProcessor>();
    // A ValueTree is a handle to shared data, so this copy outlives the processor. It can be empty
    // afterwards only if the tear-down removed children and properties itself.
    auto tree = processor->getApplicationState().getState();
    // Gives the root a property for certain, so the property count below has something to show.
    tree.setProperty(ApplicationState::WindowWidthId, 900, nullptr);
    processor.reset();
    EXPECT_EQ(tree.getNumChildren(), 0);
    EXPECT_EQ(tree.getNumProperties(), 0);
}
} // namespace
} // namespace ApplicationStateTestsFile
