#include "Plugin/PluginProcessor.h"
#include "Realtime/RealtimeProbe.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/TestSupport.h"
#include "UI/MainComponent.h"

#include <gtest/gtest.h>

#include <thread>

namespace SpeakerPanelRealtimeTestsFile
{
namespace
{
using VARO::Test::RealtimeCounts;

// Automates the speaker stage's amount, switch and mode on a thread of its own, as a host does on
// its audio thread, and counts what those calls did there.
RealtimeCounts automateSpeakerOnAnotherThread(PluginProcessor& processor)
{
    auto& parameters = processor.getApplicationState().getParameterState();
    std::vector<juce::RangedAudioParameter*> automated;
    for (const auto* id :
         {&ParamIds::speakerDynamicsValue, &ParamIds::speakerDynamicsOn, &ParamIds::speakerDynamicsMode})
        automated.push_back(parameters.getParameter(id->getParamID()));

    return VARO::Test::automateOnAHostThread(automated);
}
} // namespace

// With the speaker panel bound to its parameters, automating them on the audio thread costs exactly
// what it costs without it: the panel's bindings only raise flags there, and its timer reads the
// processor's levels as plain atomics. The panel still follows, from the message thread.
TEST(SpeakerPanelRealtime, ItsBindingsDoNoMessageWorkOnTheAudioThread)
{
    PluginProcessor processor;
    const auto without = automateSpeakerOnAnotherThread(processor);

    auto& panel = processor.getMainComponent().getSpeakerPanel();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    const auto with = automateSpeakerOnAnotherThread(processor);

    EXPECT_EQ(with.allocations, without.allocations);
    EXPECT_EQ(with.deallocations, without.deallocations);
    EXPECT_EQ(with.locks, without.locks) << "a lock was taken or a message posted by a binding";
    EXPECT_EQ(with.tryLocks, without.tryLocks);
    EXPECT_EQ(with.waits, without.waits);
    EXPECT_EQ(with.writes, without.writes) << "a message was posted by a binding";

    // The last round left every parameter at 0.75.
    auto& amount = *processor.getApplicationState().getParameterState().getParameter(
        ParamIds::speakerDynamicsValue.getParamID());
    const auto expected = amount.convertFrom0to1(0.75f);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&]
        {
            panel.tick();
            return panel.getAmountKnob().getValue() == expected &&
                   panel.getNumberDisplay().getCurrentFrame() == static_cast<int>(expected) &&
                   panel.getPowerButton().getToggleState() && panel.getModeSwitch().getToggleState();
        }));
}
} // namespace SpeakerPanelRealtimeTestsFile
