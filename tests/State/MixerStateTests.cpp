#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/MixerState.h"
#include "State/PentagramHelper.h"
#include "Support/EmptySlots.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace MixerStateTestsFile
{
namespace
{
class MixerStateTest : public ::testing::Test
{
protected:
    VARO::Test::EmptySlotsProcessor processor;
    ApplicationState& app = processor.getApplicationState();
    MixerState& mixer = app.getMixerState();
    juce::UndoManager& undo = app.getUndoManager();

    static float normalised(juce::AudioProcessorParameter* parameter) { return parameter->getValue(); }

    void enable(int slot, bool on = true)
    {
        app.getSlot(slot).getEnabledParam()->setValueNotifyingHost(on ? 1.0f : 0.0f);
    }

    // Switches a slot on the way the pentagon does it: marked, one named transaction.
    void switchFromPentagon(int slot)
    {
        auto& s = app.getSlot(slot);
        s.getInfo().setProperty(ImpulseState::NameId, "Cab " + juce::String(slot + 1) + ".wav", nullptr);
        mixer.centreOnNextActiveChange = true;
        s.toggleActive(true);
    }

    void drag(std::initializer_list<juce::Point<float>> points)
    {
        mixer.gestureActive = true;
        mixer.gestureStartX = normalised(mixer.xParameter);
        mixer.gestureStartY = normalised(mixer.yParameter);
        mixer.xParameter->beginChangeGesture();
        mixer.yParameter->beginChangeGesture();
        for (auto point : points)
            mixer.setMarker(point, {});
        mixer.xParameter->endChangeGesture();
        mixer.yParameter->endChangeGesture();
        mixer.endUndoGesture();
    }

    // Until the mixer has taken every change, from whatever thread, and what it posted has run.
    void settle()
    {
        ASSERT_TRUE(VARO::Test::runMessageLoopUntil([this] { return !mixer.isChangePending(); }));
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
        ASSERT_FALSE(mixer.isChangePending());
    }
};

TEST_F(MixerStateTest, EveryWeightStaysOneUntilSomethingChanges)
{
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(app.getSlot(i).normalisedBlendWeight.load(), 1.0f);
    EXPECT_TRUE(mixer.activeSlots.empty());
    EXPECT_EQ(mixer.getMarker(), juce::Point<float>(0.5f, 0.5f));
}

TEST_F(MixerStateTest, ActiveSetFollowsTheSlotSwitchesAndTheWeightsFollowTheMarker)
{
    for (int i = 0; i < 5; ++i)
        enable(i);
    ASSERT_EQ(mixer.activeSlots.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(app.getSlot(i).normalisedBlendWeight.load(), 0.2f, 1e-4f);

    mixer.xParameter->setValueNotifyingHost(0.3f);
    mixer.yParameter->setValueNotifyingHost(0.4f);
    const float expected[] = {0.0951f, 0.3191f, 0.3972f, 0.1168f, 0.0718f};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(app.getSlot(i).normalisedBlendWeight.load(), expected[i], 1e-4f) << i;

    // A marker set by the host changes the weights without entering the history.
    EXPECT_FALSE(undo.canUndo());

    enable(4, false);
    mixer.xParameter->setValueNotifyingHost(0.5f);
    mixer.yParameter->setValueNotifyingHost(0.5f);
    const float fourActive[] = {0.3618f, 0.1382f, 0.1382f, 0.3618f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(app.getSlot(i).normalisedBlendWeight.load(), fourActive[i], 1e-4f) << i;
    EXPECT_NEAR(app.getSlot(4).normalisedBlendWeight.load(), expected[4], 1e-4f); // keeps its last weight
}

TEST_F(MixerStateTest, SwitchingOnFromThePentagonRecentresOnlyForTheFirstAndSecondSlot)
{
    switchFromPentagon(0);
    settle();
    // The request moves onto the corner; the effective marker stays central with one slot.
    EXPECT_NEAR(mixer.xParameter->get(), 0.5f, 1e-4f);
    EXPECT_NEAR(mixer.yParameter->get(), 1.0f, 1e-4f);
    EXPECT_EQ(mixer.mixer.marker, juce::Point<float>(0.5f, 0.5f));

    switchFromPentagon(2);
    settle();
    EXPECT_NEAR(mixer.xParameter->get(), 0.3531f, 1e-4f);
    EXPECT_NEAR(mixer.yParameter->get(), 0.5477f, 1e-4f);

    const auto beforeThird = juce::Point<float>(mixer.xParameter->get(), mixer.yParameter->get());
    switchFromPentagon(4);
    settle();
    EXPECT_EQ(juce::Point<float>(mixer.xParameter->get(), mixer.yParameter->get()), beforeThird);
}

TEST_F(MixerStateTest, RecentringBelongsToTheSwitchTransaction)
{
    switchFromPentagon(0);
    settle();
    switchFromPentagon(1);
    settle();
    ASSERT_EQ(undo.getUndoDescription(), "Toggle slot 2");
    const auto centredX = mixer.xParameter->get();

    ASSERT_TRUE(undo.undo());
    settle();
    EXPECT_EQ(mixer.activeSlots.size(), 1u);
    EXPECT_NE(mixer.xParameter->get(), centredX);
    EXPECT_NEAR(mixer.xParameter->get(), 0.5f, 1e-4f); // back on slot 1's corner
}

TEST_F(MixerStateTest, SwitchesFromElsewhereLeaveTheMarkerAlone)
{
    enable(0);
    enable(2);
    settle();
    EXPECT_FLOAT_EQ(mixer.xParameter->get(), 0.5f);
    EXPECT_FLOAT_EQ(mixer.yParameter->get(), 0.5f);

    // The effective marker is the foot of the perpendicular from the request onto the segment
    // between the two corners, and each slot's weight is the share of the segment on the other
    // corner's side: 1 - t for the first corner and t for the second, t the foot's proportion.
    const auto expectClampedOntoTheSegment = [this](double x, double y)
    {
        SCOPED_TRACE(juce::String(x) + ", " + juce::String(y));
        const auto first = PentagramHelper::corners[0];
        const auto second = PentagramHelper::corners[2];
        const auto ax = static_cast<double>(first.x), ay = static_cast<double>(first.y);
        const auto dx = static_cast<double>(second.x) - ax, dy = static_cast<double>(second.y) - ay;
        const auto t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
        ASSERT_GT(t, 0.0);
        ASSERT_LT(t, 1.0);
        EXPECT_NEAR(mixer.mixer.marker.x, ax + t * dx, 2e-6);
        EXPECT_NEAR(mixer.mixer.marker.y, ay + t * dy, 2e-6);
        EXPECT_NEAR(app.getSlot(0).normalisedBlendWeight.load(), 1.0 - t, 2e-6);
        EXPECT_NEAR(app.getSlot(2).normalisedBlendWeight.load(), t, 2e-6);
    };
    expectClampedOntoTheSegment(0.5, 0.5);

    // A request nearer one corner weighs that corner's slot more.
    mixer.xParameter->setValueNotifyingHost(0.2f);
    mixer.yParameter->setValueNotifyingHost(0.8f);
    settle();
    expectClampedOntoTheSegment(0.2, 0.8);
}

TEST_F(MixerStateTest, OneDragIsOneMixerPositionStepAndAStillDragIsNone)
{
    for (int i = 0; i < 5; ++i)
        enable(i);
    undo.clearUndoHistory();

    drag({});
    EXPECT_FALSE(undo.canUndo());

    drag({{0.4f, 0.45f}, {0.35f, 0.4f}, {0.3f, 0.4f}});
    EXPECT_NEAR(mixer.xParameter->get(), 0.3f, 1e-5f);
    EXPECT_NEAR(mixer.yParameter->get(), 0.4f, 1e-5f);
    EXPECT_EQ(undo.getUndoDescription(), TransactionNames::mixerPosition);
    EXPECT_EQ(undo.getNumActionsInCurrentTransaction(), 2);

    ASSERT_TRUE(undo.undo());
    EXPECT_FLOAT_EQ(mixer.xParameter->get(), 0.5f);
    EXPECT_FLOAT_EQ(mixer.yParameter->get(), 0.5f);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_NEAR(app.getSlot(0).normalisedBlendWeight.load(), 0.2f, 1e-4f);

    ASSERT_TRUE(undo.redo());
    EXPECT_NEAR(mixer.xParameter->get(), 0.3f, 1e-5f);
    EXPECT_NEAR(app.getSlot(2).normalisedBlendWeight.load(), 0.3972f, 1e-4f);
}

TEST_F(MixerStateTest, FastMarkerMovesWriteOnlyTheLatestPointOnce)
{
    struct CountingListener : juce::AudioProcessorParameter::Listener
    {
        std::vector<float> values;
        void parameterValueChanged(int, float value) override { values.push_back(value); }
        void parameterGestureChanged(int, bool) override {}
    } listener;
    mixer.xParameter->addListener(&listener);

    mixer.setMarker({0.2f, 0.5f}, {});
    mixer.setMarker({0.7f, 0.5f}, {});
    EXPECT_TRUE(listener.values.empty());
    settle();
    ASSERT_EQ(listener.values.size(), 1u);
    EXPECT_NEAR(listener.values[0], 0.7f, 1e-6f);

    mixer.xParameter->removeListener(&listener);
    // Outside a gesture the write is recorded into the current transaction.
    EXPECT_TRUE(undo.canUndo());
}

TEST_F(MixerStateTest, CentringUsesTheMeanOfTheActiveCorners)
{
    mixer.centerMarkerToMiddle();
    EXPECT_EQ(mixer.getMarker(), juce::Point<float>(0.5f, 0.5f));

    for (int i = 0; i < 5; ++i)
        enable(i);
    mixer.centerMarkerToMiddle();
    EXPECT_NEAR(mixer.getMarker().x, 0.5f, 1e-6f);
    EXPECT_NEAR(mixer.getMarker().y, 0.5f, 1e-6f);
}

TEST_F(MixerStateTest, HostChangesFromAnotherThreadAreAppliedOnTheMessageThread)
{
    for (int i = 0; i < 3; ++i)
        enable(i);
    const auto weightBefore = app.getSlot(1).normalisedBlendWeight.load();

    std::thread host(
        [this]
        {
            mixer.xParameter->setValueNotifyingHost(0.1f);
            enable(3);
        });
    host.join();

    // Nothing ran on the host's thread.
    EXPECT_EQ(app.getSlot(1).normalisedBlendWeight.load(), weightBefore);
    EXPECT_EQ(mixer.activeSlots.size(), 3u);

    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([this] { return mixer.activeSlots.size() == 4; }));
    EXPECT_NE(app.getSlot(1).normalisedBlendWeight.load(), weightBefore);
    EXPECT_FALSE(undo.canUndo());
}

// Whatever a mixer or its instance left registered or posted would reach freed memory here: the
// sanitizer build of the tests reports any such call as a use after free.
TEST(MixerStateLifetime, InstancesComeAndGoCleanly)
{
    for (int i = 0; i < 10; ++i)
    {
        PluginProcessor processor;
        auto& app = processor.getApplicationState();
        app.getSlot(0).getEnabledParam()->setValueNotifyingHost(1.0f);
        app.getMixerState().setMarker({0.2f, 0.3f}, {});
    }
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());

    // A mixer that goes while the parameter state it listened to stays: changes of every parameter
    // it followed, made from the message thread and from a host's thread, must no longer reach it.
    PluginProcessor processor;
    auto& app = processor.getApplicationState();
    std::vector<juce::AudioProcessorParameter*> followed{app.getMixerState().xParameter,
                                                         app.getMixerState().yParameter};
    for (int slot = 0; slot < 5; ++slot)
        followed.push_back(app.getSlot(slot).getEnabledParam());

    auto mixer = std::make_unique<MixerState>(app.getSlots(), app.getParameterState(), &app.getUndoManager());
    mixer->setMarker({0.7f, 0.1f}, {});
    std::thread([&] { followed[0]->setValueNotifyingHost(0.25f); }).join();
    mixer.reset();

    for (auto* parameter : followed)
    {
        parameter->setValueNotifyingHost(1.0f - parameter->getValue());
        std::thread([parameter] { parameter->setValueNotifyingHost(1.0f - parameter->getValue()); }).join();
    }
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());

    // The instance's own mixer still follows them.
    followed[0]->setValueNotifyingHost(0.3f);
    EXPECT_EQ(app.getMixerState().getMarker().x, app.getMixerState().xParameter->get());
}
} // namespace

namespace
{
// Host automation on its own thread while the editor toggles slots: the audio-facing weights stay a
// valid blend and nothing is recorded from the host's side.
TEST(MixerStateThreads, HostAutomationWhileTheEditorTogglesSlots)
{
    PluginProcessor processor;
    auto& app = processor.getApplicationState();
    auto& mixer = app.getMixerState();
    for (int i = 0; i < 5; ++i)
        app.getSlot(i).getInfo().setProperty(ImpulseState::NameId, "Cab.wav", nullptr);

    std::atomic<bool> running{true};
    std::thread host(
        [&]
        {
            juce::Random random(7);
            auto* ir5 = app.getSlot(4).getEnabledParam();
            while (running.load())
            {
                mixer.xParameter->setValueNotifyingHost(random.nextFloat());
                mixer.yParameter->setValueNotifyingHost(random.nextFloat());
                ir5->setValueNotifyingHost(random.nextBool() ? 1.0f : 0.0f);
            }
        });

    for (int round = 0; round < 200; ++round)
    {
        app.getSlot(round % 4).toggleActive(round % 3 == 0);
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    }
    running.store(false);
    host.join();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !mixer.isChangePending(); }));
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());

    float sum = 0.0f;
    for (auto* slot : mixer.activeSlots)
    {
        const auto weight = slot->normalisedBlendWeight.load();
        EXPECT_TRUE(std::isfinite(weight));
        EXPECT_GE(weight, -1e-5f);
        sum += weight;
    }
    if (!mixer.activeSlots.empty())
        EXPECT_NEAR(sum, 1.0f, 1e-4f);
    // Only the editor's toggles are in the history.
    EXPECT_TRUE(app.getUndoManager().getUndoDescription().startsWith("Toggle slot"));
}
} // namespace
} // namespace MixerStateTestsFile
