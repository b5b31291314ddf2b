#include "Journeys/JourneySupport.h"
#include "State/MixerState.h"
#include "Support/IrFiles.h"
#include "Support/SettingsFiles.h"
#include "UI/Header/Header.h"
#include "UI/Header/SnapshotButtons.h"
#include "UI/Info/Info.h"
#include "UI/Pentagram/MouseEvents.h"
#include "UI/Pentagram/PentagramHolder.h"

#include <gtest/gtest.h>

namespace ShapeAndCompareJourneyTestsFile
{
namespace
{
using TarnelDigital::Snapshots::Snapshot;
using VARO::Journeys::offlineSound;
using VARO::Journeys::SlotFiles;
using VARO::Journeys::Sound;
using VARO::Test::runMessageLoopUntil;

// What the journey compares at each step: the boost of slot I's third EQ band, the marker, and the
// snapshot in use.
struct Look
{
    float bandGainDb;
    juce::Point<float> marker;
    Snapshot snapshot;
};

// A person with two cabinets in slots I and III shapes slot I on the EQ graph, keeps that as snapshot
// A, tries a different blend in snapshot B, switches between the two, and undoes and redoes the
// switch; after every step the parameters show the step and the window's processor sounds like an
// offline render with those parameters.
TEST(ShapeAndCompareJourney, EqOnTheGraphSnapshotsAAndBUndoAndRedo)
{
    VARO::Test::forgetTheLibrary();
    VARO::Test::TemporaryFolder disk;
    const auto files = VARO::Journeys::writeTwoCabinets(disk.get());
    VARO::Test::writeSharedSettings({{"SetupCompleted", true}, {"DemoPack", "removed"}});

    VARO::Journeys::StandaloneApp app;
    auto& state = app.state();
    auto& view = app.view();
    app.hearTheSlotsAlone();
    for (int slot = 0; slot < ImpulseState::numSlots; ++slot)
    {
        state.clearImpulse(slot);
        if (files[static_cast<size_t>(slot)] != juce::File())
            ASSERT_EQ(state.loadImpulseEntry(VARO::Test::irEntryFor(files[static_cast<size_t>(slot)]), slot),
                      "");
    }
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    auto& undo = state.getUndoManager();
    undo.clearUndoHistory();
    auto* device = app.device();
    ASSERT_NE(device, nullptr);
    const auto rate = device->getCurrentSampleRate();
    const auto block = device->getCurrentBufferSizeSamples();
    auto& snapshots = *app.processor().getSnapshotManager();
    auto& mixer = state.getMixerState();
    auto& pentagram = view.getPentagramHolder().pentagram;
    auto& inspector = view.getInspector();
    auto& eq = *inspector.eqDisplay;

    const auto look = [&]
    {
        return Look{eq.getBand(2).gainDb, mixer.getMarker(), snapshots.getCurrentSnapshot()};
    };
    // The parameters show the expected look, and the processor sounds as they say.
    const auto follows = [&](const Look& expected, const char* step)
    {
        SCOPED_TRACE(step);
        EXPECT_TRUE(runMessageLoopUntil(
            [&]
            {
                const auto now = look();
                return now.snapshot == expected.snapshot &&
                       std::abs(now.bandGainDb - expected.bandGainDb) < 0.05f &&
                       now.marker.getDistanceFrom(expected.marker) < 1.0e-4f && !mixer.isChangePending();
            }))
            << "band gain " << look().bandGainDb << " marker " << look().marker.toString();
        const auto expectedSound = offlineSound(app.processor(), files, rate, block);
        EXPECT_TRUE(app.soundsLike(expectedSound, 1.0e-3))
            << "last distance " << app.lastDistance << ", loudness " << app.lastLoudness << " against "
            << app.expectedLoudness << ", best delay " << app.lastDelay << " leaves "
            << app.lastDelayedDistance;
        return expectedSound;
    };

    // 1. Slot I chosen on the pentagon; its third band's node dragged 9 dB up on the graph.
    app.click(*pentagram.slotComponents[0]);
    ASSERT_TRUE(runMessageLoopUntil([&] { return state.selectedImpulse().get() == 0 && eq.getSlot() == 0; }));
    ASSERT_TRUE(runMessageLoopUntil([&] { return eq.isShowing(); }));
    const auto flat = look();
    ASSERT_NEAR(flat.bandGainDb, 0.0f, 1.0e-3f);
    const auto flatSound = follows(flat, "flat");
    const auto node = eq.nodePosition(2);
    ASSERT_EQ(eq.findNodeAt(node), 2);
    app.drag(eq, node, eq, {node.x, eq.yForDb(9.0f)}, 8);
    ASSERT_TRUE(runMessageLoopUntil([&] { return std::abs(eq.getBand(2).gainDb - 9.0f) < 0.5f; }))
        << eq.getBand(2).gainDb;
    const Look shapedA{eq.getBand(2).gainDb, mixer.getMarker(), Snapshot::A};
    const auto shapedSound = follows(shapedA, "EQ boosted in A");
    EXPECT_GT(VARO::Journeys::distance(shapedSound, flatSound), 0.02) << "the boost is heard";
    app.screenshot("3-1-eq-boost-on-slot-1.png");

    // 2. A kept and copied to B; in B the marker goes towards slot III.
    auto& buttons = view.getHeader().getSnapshotButtons();
    app.click(buttons.getRightArrow());
    ASSERT_TRUE(runMessageLoopUntil([&] { return undo.getUndoDescription() == "Copy snapshot from A to B"; }))
        << undo.getUndoDescription();
    app.click(buttons.getButtonB());
    ASSERT_TRUE(runMessageLoopUntil([&] { return snapshots.getCurrentSnapshot() == Snapshot::B; }));
    follows({shapedA.bandGainDb, shapedA.marker, Snapshot::B}, "B as a copy of A");
    app.dragMarkerTo(app.cornerOf(2) + (app.markerPoint() - app.cornerOf(2)) * 0.25f);
    ASSERT_TRUE(runMessageLoopUntil([&] { return undo.getUndoDescription() == "Mixer position"; }));
    const Look blendB{shapedA.bandGainDb, mixer.getMarker(), Snapshot::B};
    ASSERT_GT(blendB.marker.getDistanceFrom(shapedA.marker), 0.05f);
    EXPECT_GT(state.getSlot(2).normalisedBlendWeight.load(), state.getSlot(0).normalisedBlendWeight.load());
    const auto soundB = follows(blendB, "B with slot III forward");
    app.screenshot("3-2-snapshot-b-new-blend.png");

    // 3. Back to A: A's blend and sound.
    app.click(buttons.getButtonA());
    const auto soundA = follows(shapedA, "switched to A");
    EXPECT_GT(VARO::Journeys::distance(soundA, soundB), 0.02) << "A and B sound different";
    EXPECT_EQ(undo.getUndoDescription(), "Switch to snapshot A");
    app.screenshot("3-3-snapshot-a-again.png");

    // 4. Undo (the header's button): B again; redo: A again.
    app.click(view.getHeader().getUndoButton());
    follows(blendB, "undo the switch");
    app.screenshot("3-4-undo-back-to-b.png");
    app.click(view.getHeader().getRedoButton());
    follows(shapedA, "redo the switch");
    app.screenshot("3-5-redo-to-a.png");

    // Undo twice more goes through B's blend back to B as a copy of A; the EQ stays as shaped.
    app.click(view.getHeader().getUndoButton());
    app.click(view.getHeader().getUndoButton());
    follows({shapedA.bandGainDb, shapedA.marker, Snapshot::B}, "undo the blend in B");
}
} // namespace
} // namespace ShapeAndCompareJourneyTestsFile
