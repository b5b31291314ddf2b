#include "Plugin/PluginProcessor.h"
#include "Realtime/RealtimeProbe.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/TestSupport.h"
#include "UI/Info/Info.h"
#include "UI/MainComponent.h"

#include <gtest/gtest.h>

#include <thread>

namespace InspectorRealtimeTestsFile
{
namespace
{
using VARO::Test::RealtimeCounts;

// Automates the selected slot's EQ, trim and "autoalign" on a thread of its own, as a host does on its
// audio thread, and counts what those calls did there.
RealtimeCounts automateOnAnotherThread(PluginProcessor& processor)
{
    auto& parameters = processor.getApplicationState().getParameterState();
    std::vector<juce::RangedAudioParameter*> automated;
    for (const auto* base :
         {&ParamIds::eqBand1Freq, &ParamIds::eqBand3Q, &ParamIds::eqBand5Gain, &ParamIds::eqTrim})
        automated.push_back(parameters.getParameter(ParamIds::getParamId(0, *base)));
    automated.push_back(parameters.getParameter(ParamIds::autoAlign.getParamID()));

    return VARO::Test::automateOnAHostThread(automated);
}
} // namespace

// With the inspector listening, automation of its parameters on the audio thread costs exactly what it
// costs without it (the framework's own parameter locks only): no allocation, no extra lock, no posted
// message. The inspector still follows, from the message thread.
TEST(InspectorRealtime, ItsParameterListenersDoNoMessageWorkOnTheAudioThread)
{
    PluginProcessor processor;
    const auto without = automateOnAnotherThread(processor);

    auto& info = processor.getMainComponent().getInspector();
    info.setSize(Info::designWidth, Info::designHeight);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    const auto with = automateOnAnotherThread(processor);

    EXPECT_EQ(with.allocations, without.allocations);
    EXPECT_EQ(with.deallocations, without.deallocations);
    EXPECT_EQ(with.locks, without.locks) << "a lock was taken or a message posted by a listener";
    EXPECT_EQ(with.tryLocks, without.tryLocks);
    EXPECT_EQ(with.waits, without.waits);
    EXPECT_EQ(with.writes, without.writes) << "a message was posted by a listener";

    // The last round left the EQ at 0.75: the graph's cache and curve follow through its timer.
    auto* gain = processor.getApplicationState().getParameterState().getParameter(
        ParamIds::getParamId(0, ParamIds::eqBand5Gain));
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return info.eqDisplay->getBand(4).gainDb == gain->convertFrom0to1(0.75f); }));
    EXPECT_TRUE(VARO::Test::runMessageLoopUntil([&] { return info.eqDisplay->getCurveDb().back() > 1.0f; }));
}
} // namespace InspectorRealtimeTestsFile
