/*
 * Tests the undoable actions that write one parameter, or the three of an equaliser band, and that
 * may first select the slot concerned. The fixture attaches one event log to three parameters, and
 * the same log supplies the slot selection callback, so a single list shows the order of
 * selections and writes. Actions are run either directly or through an undo manager, which takes
 * ownership of them.
 */
#include "State/ParameterActions.h"

#include <gtest/gtest.h>

namespace ParameterActionsTestsFile
{
namespace
{
// Records, in one list, every slot selection and every parameter write, so the order shows.
class EventLog : public juce::AudioProcessorParameter::Listener
{
public:
    void parameterValueChanged(int, float newValue) override
    {
        // The listener receives the 0 to 1 value. The test parameters have that same range, so the
        // logged number is also the plain value, with two decimals.
        events.add("set " + juce::String(newValue, 2));
    }
    // No expected list contains this entry, so an action that began or ended a gesture would fail
    // the comparison.
    void parameterGestureChanged(int, bool) override { events.add("gesture"); }

    // The callback keeps a pointer to this log, so the log must outlive every action that holds
    // it.
    std::function<void(int)> selector()
    {
        return [this](int slot)
        {
            events.add("select " + juce::String(slot));
        };
    }

    // Empties the log as it returns it, so each check sees only the events since the previous one.
    juce::StringArray take()
    {
        auto taken = events;
        events.clear();
        return taken;
    }

    juce::StringArray events;
};

juce::StringArray list(std::initializer_list<const char*> items)
{
    juce::StringArray result;
    for (auto* item : items)
        result.add(item);
    return result;
}

class ParameterActionsTest : public ::testing::Test
{
protected:
    ParameterActionsTest()
    {
        for (auto* p : {&a, &b, &c})
            p->addListener(&log);
    }
    // The log is destroyed before the parameters, as it is declared after them, so it has to be
    // detached here first.
    ~ParameterActionsTest() override
    {
        for (auto* p : {&a, &b, &c})
            p->removeListener(&log);
    }

    juce::AudioParameterFloat a{juce::ParameterID{"a", 1}, "A", {0.0f, 1.0f}, 0.0f};
    juce::AudioParameterFloat b{juce::ParameterID{"b", 1}, "B", {0.0f, 1.0f}, 0.0f};
    juce::AudioParameterFloat c{juce::ParameterID{"c", 1}, "C", {0.0f, 1.0f}, 0.0f};
    EventLog log;
    // Declared last and so destroyed first, along with the actions it holds, which point to the
    // parameters and the log.
    juce::UndoManager undoManager;
};

TEST_F(ParameterActionsTest, SetParamSelectsItsSlotBeforeEveryWrite)
{
    // The new value comes before the old one. The parameter really starts at 0, yet undo must give
    // 0.25: the action restores the value it was handed, not one it read when performed.
    SetParamAction action(&a, 0.75f, 0.25f, 2, log.selector());
    EXPECT_EQ(action.getSizeInUnits(), 1);

    EXPECT_TRUE(action.perform());
    EXPECT_EQ(a.get(), 0.75f);
    EXPECT_EQ(log.take(), list({"select 2", "set 0.75"}));

    EXPECT_TRUE(action.undo());
    EXPECT_EQ(a.get(), 0.25f);
    EXPECT_EQ(log.take(), list({"select 2", "set 0.25"}));
}

TEST_F(ParameterActionsTest, SetParamThroughTheUndoManagerReselectsOnUndoAndRedo)
{
    int selected = -1;
    auto select = [&](int slot)
    {
        selected = slot;
        log.selector()(slot);
    };

    undoManager.beginNewTransaction("Set A");
    undoManager.perform(new SetParamAction(&a, 1.0f, 0.0f, 3, select));
    EXPECT_EQ(selected, 3);
    EXPECT_EQ(a.get(), 1.0f);

    selected = 0; // the user moves on to another slot
    log.take();
    ASSERT_TRUE(undoManager.undo());
    EXPECT_EQ(selected, 3);
    EXPECT_EQ(a.get(), 0.0f);
    EXPECT_EQ(log.take(), list({"select 3", "set 0.00"}));

    selected = 1;
    ASSERT_TRUE(undoManager.redo());
    EXPECT_EQ(selected, 3);
    EXPECT_EQ(a.get(), 1.0f);
}

TEST_F(ParameterActionsTest, SetParamWithoutSlotOrSelectorOnlyWrites)
{
    // Slot -1 means that no slot is selected, even though a callback is present.
    SetParamAction noSlot(&a, 0.5f, 0.0f, -1, log.selector());
    EXPECT_TRUE(noSlot.perform());
    EXPECT_TRUE(noSlot.undo());
    EXPECT_EQ(log.take(), list({"set 0.50", "set 0.00"}));

    // The opposite case: a valid slot with an empty callback, which must not be called, since an
    // empty std::function throws.
    SetParamAction noSelector(&a, 0.5f, 0.0f, 4, {});
    EXPECT_TRUE(noSelector.perform());
    EXPECT_EQ(log.take(), list({"set 0.50"}));

    // Slot 0 is a slot like any other.
    SetParamAction firstSlot(&a, 0.25f, 0.5f, 0, log.selector());
    EXPECT_TRUE(firstSlot.perform());
    EXPECT_EQ(log.take(), list({"select 0", "set 0.25"}));
}

TEST_F(ParameterActionsTest, EqBandWritesAllThreeInOrderThenCallsOnChange)
{
    int changes = 0;
    // The three old values come first, then the three new ones. Undo writes in the same order as
    // perform, not in reverse, and also ends with the change callback.
    EQBandAction action(
        &a, &b, &c, 0.1f, 0.2f, 0.3f, 0.6f, 0.7f, 0.8f,
        [&]
        {
            ++changes;
            log.events.add("changed");
        },
        1, log.selector());
    EXPECT_EQ(action.getSizeInUnits(), 3);

    EXPECT_TRUE(action.perform());
    EXPECT_EQ(log.take(), list({"select 1", "set 0.60", "set 0.70", "set 0.80", "changed"}));
    EXPECT_FLOAT_EQ(b.get(), 0.7f);

    EXPECT_TRUE(action.undo());
    EXPECT_EQ(log.take(), list({"select 1", "set 0.10", "set 0.20", "set 0.30", "changed"}));
    EXPECT_FLOAT_EQ(c.get(), 0.3f);
    EXPECT_EQ(changes, 2);
}

TEST_F(ParameterActionsTest, EqBandSkipsNullParametersAndStillCallsOnChange)
{
    int changes = 0;
    // The 0.9 meant for the missing parameter is dropped, and the third value still goes to c.
    EQBandAction action(
        &a, nullptr, &c, 0.0f, 0.0f, 0.0f, 0.4f, 0.9f, 0.5f, [&] { ++changes; }, -1, log.selector());
    EXPECT_TRUE(action.perform());
    EXPECT_EQ(log.take(), list({"set 0.40", "set 0.50"}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(b.get(), 0.0f);

    // With nothing to write and no change callback, both directions still succeed and select the
    // slot.
    EQBandAction allNull(nullptr, nullptr, nullptr, 0, 0, 0, 1, 1, 1, {}, 2, log.selector());
    EXPECT_TRUE(allNull.perform());
    EXPECT_TRUE(allNull.undo());
    EXPECT_EQ(log.take(), list({"select 2", "select 2"}));
}

TEST_F(ParameterActionsTest, ActionsNeverCoalesce)
{
    // All four actions share one transaction, so one undo reverts them from last to first: a goes
    // from 0.5 to 1, 0, 0.5 and finally 0, and b from 0.5 to 1 and then 0.
    undoManager.beginNewTransaction();
    undoManager.perform(new SetParamAction(&a, 0.5f, 0.0f, -1, {}));
    undoManager.perform(new SetParamAction(&a, 0.6f, 0.5f, -1, {}));
    undoManager.perform(new EQBandAction(&a, &b, &c, 0, 0, 0, 1, 1, 1, {}, -1, {}));
    undoManager.perform(new EQBandAction(&a, &b, &c, 1, 1, 1, 0.5f, 0.5f, 0.5f, {}, -1, {}));
    EXPECT_EQ(undoManager.getNumActionsInCurrentTransaction(), 4);
    ASSERT_TRUE(undoManager.undo());
    EXPECT_EQ(a.get(), 0.0f);
    EXPECT_EQ(b.get(), 0.0f);
}
} // namespace
} // namespace ParameterActionsTestsFile
