/*
 * Drives the slots of a real processor that starts with empty slots, covering toggling, undo,
 * reset and the parameter snapshot. A slot counts as filled once its info tree has a name, so the
 * tests set that property instead of loading audio. Changes go in through the slot, and the
 * results are read back from its parameters, the undo manager and the selected slot. The last test
 * builds ImpulseState directly on a bare tree, without a processor.
 */
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "Support/EmptySlots.h"

#include <gtest/gtest.h>

namespace ImpulseStateTestsFile
{
namespace
{
class ImpulseStateTest : public ::testing::Test
{
protected:
    VARO::Test::EmptySlotsProcessor processor;
    // Refers into the processor, so it must be declared after it.
    ApplicationState& app = processor.getApplicationState();

    static void giveIr(ImpulseState& slot, const juce::String& name = "V30 SM57.wav")
    {
        // The null undo manager keeps this setup out of the undo history, which several tests
        // expect to hold nothing but the toggle.
        slot.getInfo().setProperty(ImpulseState::NameId, name, nullptr);
    }

    static float value(juce::AudioProcessorParameter* param) { return param->getValue(); }
};

TEST_F(ImpulseStateTest, TogglingAnEmptySlotDoesNothing)
{
    auto& slot = app.getSlot(0);
    slot.toggleActive(true);
    EXPECT_EQ(value(slot.getEnabledParam()), 0.0f);
    EXPECT_FALSE(app.getUndoManager().canUndo());
}

TEST_F(ImpulseStateTest, TogglingFlipsAroundTheMiddleAsOneNamedUndoStep)
{
    // From 0.5 upwards the slot counts as on and goes to 0; below that, as with 0.49, it counts as
    // off and goes to 1.
    const std::pair<float, float> cases[] = {{0.5f, 0.0f}, {0.49f, 1.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
    auto& slot = app.getSlot(2);
    giveIr(slot);

    for (const auto& [before, after] : cases)
    {
        slot.getEnabledParam()->setValueNotifyingHost(before);
        // Clears the history so that the description read below can only come from this toggle.
        // Its text counts slots from one, so slot 2 reads as 3.
        app.getUndoManager().clearUndoHistory();

        slot.toggleActive(false);
        EXPECT_EQ(value(slot.getEnabledParam()), after) << before;
        EXPECT_EQ(app.getUndoManager().getUndoDescription(), "Toggle slot 3");
    }
}

TEST_F(ImpulseStateTest, UndoingAToggleReselectsTheSlotWhenAskedTo)
{
    auto& slot = app.getSlot(3);
    giveIr(slot);

    slot.toggleActive(true);
    EXPECT_EQ(app.selectedImpulse().get(), 3);
    EXPECT_EQ(value(slot.getEnabledParam()), 1.0f);

    // Moves the selection away first; otherwise it would still be 3 and the undo would prove
    // nothing.
    app.selectedImpulse().setValue(0);
    ASSERT_TRUE(app.getUndoManager().undo());
    EXPECT_EQ(value(slot.getEnabledParam()), 0.0f);
    EXPECT_EQ(app.selectedImpulse().get(), 3);

    app.selectedImpulse().setValue(0);
    // Without the flag, neither the toggle nor its undo may touch the selection, so it stays at 0.
    slot.toggleActive(false);
    ASSERT_TRUE(app.getUndoManager().undo());
    EXPECT_EQ(app.selectedImpulse().get(), 0);
}

TEST_F(ImpulseStateTest, TogglingTheAuditionSlotIsImmediateAndNotUndoable)
{
    auto& audition = app.getAuditionSlot();
    giveIr(audition);
    audition.toggleActive(true);
    EXPECT_EQ(value(audition.getEnabledParam()), 1.0f);
    EXPECT_FALSE(app.getUndoManager().canUndo());
}

TEST_F(ImpulseStateTest, ResetEmptiesTheSlotButKeepsItsArtwork)
{
    auto& slot = app.getSlot(1);
    // A ValueTree is a shared handle, so writes through this copy reach the slot, and the reads
    // after reset see what the slot holds.
    auto info = slot.getInfo();
    giveIr(slot);
    info.setProperty(ImpulseState::FilepathId, "/irs/a.wav", nullptr);
    info.setProperty(ImpulseState::FilepathHashId, "0123", nullptr);
    info.setProperty(ImpulseState::ContentHashId, "4567", nullptr);
    info.setProperty(ImpulseState::ImageId, "aW1hZ2U=", nullptr);
    info.setProperty(ImpulseState::SpectrumDataId, "c3BlYw==", nullptr);
    // 0.8 is normalised and differs from each default checked below, so a parameter that reset
    // skipped would show.
    for (auto* param : slot.getSlotParams())
        param->setValueNotifyingHost(0.8f);
    for (auto* param : slot.getFilterState().filterParams)
        param->setValueNotifyingHost(0.8f);

    slot.reset();

    EXPECT_FALSE(slot.hasIr());
    EXPECT_EQ(value(slot.getEnabledParam()), 0.0f);
    const float defaultFrequencies[] = {80.0f, 220.0f, 640.0f, 1800.0f, 5000.0f};
    for (int band = 0; band < 5; ++band)
    {
        const auto& b = slot.getFilterState().getBand(band);
        EXPECT_FLOAT_EQ(b.frequency->get(), defaultFrequencies[band]);
        EXPECT_FLOAT_EQ(b.q->get(), 1.0f);
        EXPECT_FLOAT_EQ(b.gain->get(), 0.0f);
    }
    // This gain is not part of filterParams, yet after reset it has to match resonance 0, which
    // means 1.
    EXPECT_FLOAT_EQ(slot.getFilterState().getLowShelfGain()->get(), 1.0f);
    // toString gives an empty text for a missing property as well as for an empty one, so both
    // pass here. The spectrum data must be gone altogether.
    EXPECT_EQ(info[ImpulseState::FilepathId].toString(), "");
    EXPECT_EQ(info[ImpulseState::FilepathHashId].toString(), "");
    EXPECT_EQ(info[ImpulseState::ContentHashId].toString(), "");
    EXPECT_FALSE(info.hasProperty(ImpulseState::SpectrumDataId));
    EXPECT_EQ(info[ImpulseState::ImageId].toString(), "aW1hZ2U=");
    EXPECT_FALSE(app.getUndoManager().canUndo());
}

TEST_F(ImpulseStateTest, ParameterSnapshotOfAFreshSlotHoldsTheTwentyTwoDefaults)
{
    auto& slot = app.getSlot(4);
    const auto values = slot.captureParamSnapshot();
    ASSERT_EQ(values.size(), 22u);

    // The four slot parameters at 0, then the EQ switch at 1 and the trim at 0.5, which is 0 dB in
    // the middle of its range.
    const float leading[] = {0, 0, 0, 0, 1, 0.5f};
    const float defaultFrequencies[] = {80.0f, 220.0f, 640.0f, 1800.0f, 5000.0f};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(values[i], leading[i]) << i;
    for (int band = 0; band < 5; ++band)
    {
        const auto& b = slot.getFilterState().getBand(band);
        // The bands follow the six leading values in threes, so band 4 takes 18 to 20 and the
        // resonance lands at 21, the last of 22.
        const auto at = 6 + static_cast<size_t>(band) * 3;
        EXPECT_FLOAT_EQ(values[at], b.frequency->convertTo0to1(defaultFrequencies[band]));
        EXPECT_NEAR(values[at + 1], 0.5f, 1e-6f); // Q 1 sits at mid-travel
        EXPECT_FLOAT_EQ(values[at + 2], 0.5f);
    }
    EXPECT_FLOAT_EQ(values[21], 0.0f);
}

TEST(ImpulseStateTree, AnExistingInfoChildIsLeftUntouchedAndAnInvalidTreeGetsNone)
{
    juce::ValueTree tree(ImpulseState::ImpulseId);
    juce::ValueTree info(ImpulseState::InfoId);
    info.setProperty(ImpulseState::NameId, "Kept.wav", nullptr);
    tree.appendChild(info, nullptr);

    ImpulseState slot(tree, 0, nullptr);
    EXPECT_EQ(tree.getNumChildren(), 1);
    EXPECT_EQ(slot.getInfo(), info);
    EXPECT_TRUE(slot.hasIr());
    EXPECT_EQ(slot.name().get(), "Kept.wav");

    // An invalid tree cannot hold an info child, so the slot must simply read as empty.
    ImpulseState unbound(juce::ValueTree(), 1, nullptr);
    EXPECT_FALSE(unbound.getInfo().isValid());
    EXPECT_FALSE(unbound.hasIr());
}
} // namespace
} // namespace ImpulseStateTestsFile
