/*
 * Drives the attachments that bind a knob or switch to a parameter, and checks the value, the undo
 * history and the selected slot after each gesture. The fixture builds a real processor and hands
 * its application state to the attachment factories, while Knob feeds synthetic mouse events
 * straight into slider handlers. Slot edits are expected to reselect their slot on undo and redo,
 * whereas global edits leave the selection alone. Button clicks and changes from another thread
 * arrive through the message loop, so those tests must run it before they look at a control.
 */
#include "Common/E2E.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/TestSupport.h"
#include "UI/Attachments/ParameterSliderAttachment.h"
#include "UI/Attachments/SlotAwareAttachments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace SlotAwareAttachmentsTestsFile
{
namespace
{
// Offsets are fractions of the travel, not of the value: 10 pixels is a tenth of the rotation,
// whatever the parameter's range or skew.
constexpr int dragExtentPixels = 100;
const juce::Point<float> pressPoint{30.0f, 30.0f};

// Builds an event whose press position is fixed at pressPoint, so the distance a slider sees is
// the position minus that point. The same component is both target and originator, and one time
// serves for press and event. The default time is enough for clicks and drags; only wheel events
// need distinct ones.
juce::MouseEvent mouseEvent(juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods,
                            juce::Time time = {})
{
    return juce::MouseEvent(
        juce::Desktop::getInstance().getMainMouseSource(), position, mods,
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
        juce::MouseInputSource::defaultTiltY, &target, &target, time, pressPoint, time, 1, false);
}

const juce::ModifierKeys leftButton{juce::ModifierKeys::leftButtonModifier};

// A knob as the inspector has them, driven by synthetic mouse events: a drag of dragExtentPixels
// to the right covers the whole range.
class Knob : public juce::Slider
{
public:
    // The style accepts horizontal movement, which moveBy relies on. The sensitivity ties full
    // travel to dragExtentPixels, and offsetBetween is only right while the two agree.
    Knob()
    {
        setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        setMouseDragSensitivity(dragExtentPixels);
        setBounds(0, 0, 60, 60);
    }

    void press(juce::ModifierKeys mods = leftButton) { mouseDown(mouseEvent(*this, pressPoint, mods)); }
    // The offset counts from the press point, not from the previous move: moveBy(12) followed by
    // moveBy(20) ends 20 pixels out, not 32. Calling it with the same offset twice therefore
    // repeats a position.
    void moveBy(float dx) { mouseDrag(mouseEvent(*this, pressPoint.translated(dx, 0.0f), leftButton)); }
    void release() { mouseUp(mouseEvent(*this, pressPoint, {})); }

    // One drag through the given horizontal offsets from the press point.
    void drag(std::initializer_list<float> offsets)
    {
        press();
        for (auto dx : offsets)
            moveBy(dx);
        release();
    }

    // The offset that moves the knob from one value to another.
    float offsetBetween(double from, double to)
    {
        // Works on proportions of the travel, so a skewed range comes out right. Going from 0.30
        // to 0.45 of the travel gives 15 pixels, and a move to a lower value gives a negative
        // offset.
        return static_cast<float>((valueToProportionOfLength(to) - valueToProportionOfLength(from)) *
                                  dragExtentPixels);
    }

    void wheelStep(int index)
    {
        juce::MouseWheelDetails wheel{};
        wheel.deltaY = 0.1f;
        // The slider ignores a wheel event with the same time as the one before.
        mouseWheelMove(mouseEvent(*this, pressPoint, {}, juce::Time(1000 + 100 * index)), wheel);
    }
};

// Each test gets a fresh processor and knob. Attachments are locals of the test body, so they are
// destroyed before the knob and the state they refer to.
class SlotAwareAttachmentsTest : public ::testing::Test
{
protected:
    // Leaves the history empty, so that anything recorded while the processor was being built
    // cannot distort the transaction counts.
    SlotAwareAttachmentsTest() { undoManager.clearUndoHistory(); }

    // Slots count from 0 here, while ids and undo names count from 1: slot 1 with the delay gives
    // a parameter named IR2 in the history. The pointer is dereferenced unchecked, so the id must
    // exist.
    juce::RangedAudioParameter& parameter(int slot, const juce::ParameterID& base)
    {
        return *app.getParameterState().getParameter(ParamIds::getParamId(slot, base));
    }
    juce::RangedAudioParameter& global(const juce::ParameterID& id)
    {
        return *app.getParameterState().getParameter(id.getParamID());
    }

    static float plain(const juce::RangedAudioParameter& p) { return p.convertFrom0to1(p.getValue()); }
    // Writes the way a host would, past the control and its attachment. Tests use it to set a
    // starting value that must not show up as an undoable edit.
    static void setPlain(juce::RangedAudioParameter& p, float value)
    {
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }

    int selectedSlot() const { return app.selectedImpulse().get(); }
    // Passes no undo manager, so a selection is not recorded. Otherwise a select between an edit
    // and its undo would be the step undone, and one before a redo would discard the redo.
    void select(int slot) { app.selectedImpulse().setValue(slot, nullptr); }

    // Counts the transactions that can still be undone; those already undone do not count.
    int numTransactions() const { return undoManager.getUndoDescriptions().size(); }

    // Declaration order matters here: the two references below are initialised from the processor,
    // so it has to come first.
    PluginProcessor processor;
    ApplicationState& app = processor.getApplicationState();
    juce::UndoManager& undoManager = app.getUndoManager();
    Knob knob;
};

TEST_F(SlotAwareAttachmentsTest, OneDragIsOneNamedTransactionThatUndoAndRedoReselectTheSlot)
{
    auto& delay = parameter(1, ParamIds::delay);
    setPlain(delay, 2.0f);
    select(1);
    auto attachment = createSlotSliderAttachment(app, knob, ParamIds::delay.getParamID(), 1);
    ASSERT_NE(attachment, nullptr);
    EXPECT_FLOAT_EQ(static_cast<float>(knob.getValue()), 2.0f);

    // The knob starts at 2.0, so this is the distance to 3.5. The drag goes halfway and then all
    // the way, which makes two value changes and hence the two actions expected in one
    // transaction.
    const auto target = knob.offsetBetween(2.0, 3.5);
    knob.drag({target * 0.5f, target});

    EXPECT_NEAR(plain(delay), 3.5f, 1.0e-5f);
    ASSERT_EQ(numTransactions(), 1);
    EXPECT_EQ(undoManager.getUndoDescription(), "Set IR2 Delay to 3.5");
    EXPECT_EQ(undoManager.getNumActionsInCurrentTransaction(), 2);

    // Moving to another slot first proves that undo itself brings slot 1 back. The same is done
    // with slot 3 before the redo.
    select(4);
    ASSERT_TRUE(undoManager.undo());
    EXPECT_EQ(selectedSlot(), 1);
    EXPECT_NEAR(plain(delay), 2.0f, 1.0e-5f);
    EXPECT_NEAR(knob.getValue(), 2.0, 1.0e-5);
    EXPECT_FALSE(undoManager.canUndo());

    select(3);
    ASSERT_TRUE(undoManager.redo());
    EXPECT_EQ(selectedSlot(), 1);
    EXPECT_NEAR(plain(delay), 3.5f, 1.0e-5f);
    EXPECT_NEAR(knob.getValue(), 3.5, 1.0e-5);
}

TEST_F(SlotAwareAttachmentsTest, DragRecordsOneActionPerDistinctValueAndUndoesToThePreDragValue)
{
    auto& delay = parameter(2, ParamIds::delay);
    setPlain(delay, 1.0f);
    auto attachment = createSlotSliderAttachment(app, knob, ParamIds::delay.getParamID(), 2);

    // Pressing without moving changes nothing; a repeated position adds nothing either.
    knob.press();
    knob.moveBy(5.0f);
    knob.moveBy(12.0f);
    knob.moveBy(12.0f);
    // Offsets 5, 12, 12 and 20 hold three distinct values, so three actions are expected rather
    // than four.
    knob.moveBy(20.0f);
    knob.release();

    EXPECT_GT(plain(delay), 1.0f);
    ASSERT_EQ(numTransactions(), 1);
    EXPECT_EQ(undoManager.getNumActionsInCurrentTransaction(), 3);
    const auto name = undoManager.getUndoDescription();
    EXPECT_TRUE(name.startsWith("Set IR3 Delay to ")) << name;
    // Takes the text after the last space, which is the number, and compares it loosely because
    // the name holds a rounded figure.
    EXPECT_NEAR(name.fromLastOccurrenceOf(" ", false, false).getDoubleValue(), plain(delay), 1.0e-4);

    ASSERT_TRUE(undoManager.undo());
    EXPECT_NEAR(plain(delay), 1.0f, 1.0e-5f);
    EXPECT_EQ(selectedSlot(), 2);
}

TEST_F(SlotAwareAttachmentsTest, EveryWheelStepIsATransactionOfItsOwn)
{
    auto& resonance = parameter(0, ParamIds::resonance);
    auto attachment = createSlotSliderAttachment(app, knob, ParamIds::resonance.getParamID(), 0);

    for (int step = 0; step < 3; ++step)
        knob.wheelStep(step);

    const auto afterWheel = plain(resonance);
    EXPECT_GT(afterWheel, 0.0f);
    // The list starts with the step that undo would take next, so names[0] belongs to the last
    // wheel step and carries the final value.
    const auto names = undoManager.getUndoDescriptions();
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names[0], "Set IR1 Resonance to " + juce::String(juce::roundToInt(afterWheel)));

    // Three undos are needed to get back to 0, which shows that the steps were not merged.
    for (int step = 0; step < 3; ++step)
        ASSERT_TRUE(undoManager.undo());
    EXPECT_EQ(plain(resonance), 0.0f);
    EXPECT_EQ(knob.getValue(), 0.0);
}

TEST_F(SlotAwareAttachmentsTest, DoubleClickAndAltClickResetToTheDefaultInOneTransaction)
{
    struct Case
    {
        const char* name;
        std::function<void(Knob&)> gesture;
    };
    const Case cases[] = {
        {"double-click",
         [](Knob& k)
         {
             k.mouseDoubleClick(mouseEvent(k, pressPoint, leftButton));
         }},
        {"alt-click",
         [](Knob& k)
         {
             k.press(juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier |
                                        juce::ModifierKeys::altModifier));
             k.release();
         }},
    };

    auto& gain = parameter(3, ParamIds::eqBand2Gain);
    auto attachment = createSlotSliderAttachment(app, knob, ParamIds::eqBand2Gain.getParamID(), 3);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        setPlain(gain, 7.5f);
        // Clearing per case lets both gestures expect exactly one transaction, independent of the
        // case before.
        undoManager.clearUndoHistory();

        c.gesture(knob);

        EXPECT_EQ(plain(gain), 0.0f);
        ASSERT_EQ(numTransactions(), 1);
        // One action means the value goes from 7.5 to 0 in a single change, so one undo restores
        // 7.5 exactly.
        EXPECT_EQ(undoManager.getNumActionsInCurrentTransaction(), 1);
        EXPECT_EQ(undoManager.getUndoDescription(), "Set IR4 EQ Band 2 Gain to 0");

        ASSERT_TRUE(undoManager.undo());
        EXPECT_EQ(plain(gain), 7.5f);
    }
}

TEST_F(SlotAwareAttachmentsTest, SwitchClicksNameTheirTransactionsAfterTheNewStateAndReselect)
{
    auto& phase = parameter(4, ParamIds::phase);
    juce::ToggleButton button;
    auto attachment = createSlotButtonAttachment(app, button, ParamIds::phase.getParamID(), 4);
    ASSERT_NE(attachment, nullptr);
    EXPECT_FALSE(button.getToggleState());

    // triggerClick only posts the click, so the state has not changed when it returns. The message
    // loop runs until the toggle state flips, and the result is false if it never does.
    auto click = [&]
    {
        const auto before = button.getToggleState();
        button.triggerClick();
        return VARO::Test::runMessageLoopUntil([&] { return button.getToggleState() != before; });
    };

    ASSERT_TRUE(click());
    EXPECT_EQ(phase.getValue(), 1.0f);
    EXPECT_EQ(undoManager.getUndoDescription(), "Set IR5 Polarity to 1");
    EXPECT_EQ(selectedSlot(), 4);

    ASSERT_TRUE(click());
    EXPECT_EQ(phase.getValue(), 0.0f);
    EXPECT_EQ(undoManager.getUndoDescription(), "Set IR5 Polarity to 0");
    EXPECT_EQ(numTransactions(), 2);

    // Undo takes back only the second click, so the switch returns to on, and slot 4 is selected
    // again although slot 0 was current.
    select(0);
    ASSERT_TRUE(undoManager.undo());
    EXPECT_EQ(selectedSlot(), 4);
    EXPECT_EQ(phase.getValue(), 1.0f);
    EXPECT_TRUE(button.getToggleState());
}

TEST_F(SlotAwareAttachmentsTest, SwitchClickRecordsEvenWhenTheValueStaysTheSame)
{
    juce::ToggleButton button;
    // The click now leaves the toggle state alone, so the wait below watches the undo history;
    // waiting for a state change would never succeed.
    button.setClickingTogglesState(false);
    auto attachment = createSlotButtonAttachment(app, button, ParamIds::eqEnabled.getParamID(), 0);
    ASSERT_TRUE(button.getToggleState()); // the EQ switch defaults to on

    button.triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return undoManager.canUndo(); }));
    EXPECT_EQ(undoManager.getUndoDescription(), "Set IR1 EQ Enabled to 1");
    EXPECT_EQ(parameter(0, ParamIds::eqEnabled).getValue(), 1.0f);
}

TEST_F(SlotAwareAttachmentsTest, ChangesFromElsewhereMoveTheControlsWithoutRecording)
{
    auto& delay = parameter(0, ParamIds::delay);
    auto& phase = parameter(0, ParamIds::phase);
    juce::ToggleButton button;
    auto sliderAttachment = createSlotSliderAttachment(app, knob, ParamIds::delay.getParamID(), 0);
    auto buttonAttachment = createSlotButtonAttachment(app, button, ParamIds::phase.getParamID(), 0);

    // On the message thread the controls follow at once.
    setPlain(delay, 4.0f);
    EXPECT_NEAR(knob.getValue(), 4.0, 1.0e-5);

    // From the host's thread they follow once the message loop runs.
    std::thread host(
        [&]
        {
            delay.setValueNotifyingHost(delay.convertTo0to1(6.0f));
            phase.setValueNotifyingHost(1.0f);
        });
    // After the join both parameters hold their new values, yet the controls still show the old
    // ones. Nothing may touch a component from the host's thread, so the checks before the loop
    // runs must see 4.0 and off.
    host.join();
    EXPECT_NEAR(knob.getValue(), 4.0, 1.0e-5);
    EXPECT_FALSE(button.getToggleState());

    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return std::abs(knob.getValue() - 6.0) < 1.0e-5 && button.getToggleState(); }));
    EXPECT_FALSE(undoManager.canUndo());
    EXPECT_EQ(selectedSlot(), 0);

    // An update still waiting when the attachment goes is dropped with it.
    std::thread([&] { delay.setValueNotifyingHost(delay.convertTo0to1(1.0f)); }).join();
    // Destroyed while the parameter is already at 1.0 and the knob still at 6.0. The knob must
    // stay there, since a late update would reach a control that is no longer bound.
    sliderAttachment.reset();
    // Nothing is posted for it, and its poll went with it: three of its turns pass without a change.
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_TRUE(VARO::Test::holdsFor([&] { return std::abs(knob.getValue() - 6.0) < 1.0e-5; },
                                     3 * ParameterFollower::pollIntervalMs));
    EXPECT_NEAR(knob.getValue(), 6.0, 1.0e-5);
}

TEST_F(SlotAwareAttachmentsTest, RebindingToAnotherSlotActsOnItButKeepsTheFirstTestId)
{
    auto attachment = createSlotSliderAttachment(app, knob, ParamIds::delay.getParamID(), 0);
    EXPECT_EQ(knob.getProperties()[VARO::E2E::testIdProperty].toString(), "ir1delay");
    EXPECT_EQ(knob.getComponentID(), "ir1delay");

    // Released before the new one is made: a plain assignment would build the second attachment
    // while the first was still bound to the knob.
    attachment.reset();
    attachment = createSlotSliderAttachment(app, knob, ParamIds::delay.getParamID(), 3);
    EXPECT_EQ(knob.getProperties()[VARO::E2E::testIdProperty].toString(), "ir1delay");
    EXPECT_EQ(knob.getComponentID(), "ir1delay");

    knob.drag({10.0f});
    // Slot 0 must not move, which shows that the first binding is really gone even though the knob
    // still carries its test id.
    EXPECT_EQ(plain(parameter(0, ParamIds::delay)), 0.0f);
    EXPECT_GT(plain(parameter(3, ParamIds::delay)), 0.0f);
    EXPECT_EQ(selectedSlot(), 3);
    EXPECT_TRUE(undoManager.getUndoDescription().startsWith("Set IR4 Delay to "));
}

// The slot factories return null for an id they cannot resolve, but the control is tagged before
// that, with the slot counted from 1: slot 1 gives "ir2nothing".
TEST_F(SlotAwareAttachmentsTest, UnknownBaseIdGivesNoAttachmentButATestId)
{
    juce::ToggleButton button;
    EXPECT_EQ(createSlotSliderAttachment(app, knob, "nothing", 1), nullptr);
    EXPECT_EQ(createSlotButtonAttachment(app, button, "nothing", 2), nullptr);
    EXPECT_EQ(knob.getComponentID(), "ir2nothing");
    EXPECT_EQ(button.getComponentID(), "ir3nothing");
}

TEST_F(SlotAwareAttachmentsTest, GlobalSliderNamesItsTransactionFromOldThenToNewAndUndoesInOneStep)
{
    auto& input = global(ParamIds::input);
    select(2);
    auto attachment = createGlobalSliderAttachment(app, knob, "input");
    ASSERT_TRUE(attachment->isBound());
    EXPECT_EQ(knob.getComponentID(), "input");

    // -24 to +12 dB over the full drag: +25 pixels from 0 dB is +9 dB.
    knob.press();
    knob.moveBy(10.0f);
    // During the drag the transaction carries a provisional name with the starting value. It
    // becomes "Set Input Gain to 9" on release, when the final value is known: 25 of 100 pixels
    // over a 36 dB range is 9 dB.
    EXPECT_EQ(undoManager.getCurrentTransactionName(), "Setting Input Gain from 0");
    knob.moveBy(25.0f);
    knob.release();

    EXPECT_FLOAT_EQ(plain(input), 9.0f);
    ASSERT_EQ(numTransactions(), 1);
    EXPECT_EQ(undoManager.getNumActionsInCurrentTransaction(), 2);
    EXPECT_EQ(undoManager.getUndoDescription(), "Set Input Gain to 9");

    select(0);
    ASSERT_TRUE(undoManager.undo());
    EXPECT_FALSE(undoManager.canUndo());
    EXPECT_EQ(plain(input), 0.0f);
    EXPECT_EQ(knob.getValue(), 0.0);
    EXPECT_EQ(selectedSlot(), 0); // a global edit selects no slot
}

// Unlike the slot factories, this one returns an object even for an unknown id, so callers have to
// ask isBound. The slider keeps its own range and still moves: 20 pixels take it from 3 towards 5,
// with nothing recorded.
TEST_F(SlotAwareAttachmentsTest, GlobalSliderWithUnknownIdBindsNothing)
{
    knob.setRange(0.0, 10.0);
    knob.setValue(3.0);
    auto attachment = createGlobalSliderAttachment(app, knob, "noSuchParameter");
    ASSERT_NE(attachment, nullptr);
    EXPECT_FALSE(attachment->isBound());
    EXPECT_EQ(knob.getComponentID(), "noSuchParameter");

    knob.drag({20.0f});
    EXPECT_NE(knob.getValue(), 3.0);
    EXPECT_FALSE(undoManager.canUndo());
}
} // namespace
} // namespace SlotAwareAttachmentsTestsFile
