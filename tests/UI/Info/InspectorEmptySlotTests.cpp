// The inspector's power switch of a slot with no IR only points at the missing IR: it switches
// nothing and leaves nothing to undo. Once the slot holds an IR, the same click is an undo step.
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/EmptySlots.h"
#include "Support/TestSupport.h"
#include "UI/Info/Info.h"

#include <gtest/gtest.h>

namespace InspectorEmptySlotTestsFile
{
namespace
{
TEST(InspectorOfAnEmptySlot, PowerClicksSwitchNothingAndRecordNothing)
{
    VARO::Test::EmptySlotsProcessor processor;
    auto& app = processor.getApplicationState();
    auto& undo = app.getUndoManager();
    auto& enabled = *app.getParameterState().getParameter(ParamIds::getParamId(0, ParamIds::enabled));
    Info info(app);
    info.setSize(Info::designWidth, Info::designHeight);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    ASSERT_EQ(info.filename.getText(), "Empty Slot");
    const auto before = enabled.getValue();

    for (int click = 0; click < 3; ++click)
    {
        info.powerButton->triggerClick();
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    }
    EXPECT_FALSE(undo.canUndo()) << undo.getUndoDescription();
    EXPECT_EQ(enabled.getValue(), before);
    EXPECT_EQ(info.powerButton->getToggleState(), before >= 0.5f);

    app.getSlot(0).getInfo().setProperty(ImpulseState::NameId, "Cab A.wav", nullptr);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    info.powerButton->triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return undo.canUndo(); }));
    EXPECT_NE(enabled.getValue(), before);
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(enabled.getValue(), before);
    EXPECT_FALSE(undo.canUndo());
}
} // namespace
} // namespace InspectorEmptySlotTestsFile
