#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "State/MixerState.h"
#include "State/ParamIds.h"
#include "State/PentagramHelper.h"
#include "Support/EmptySlots.h"
#include "Support/IrFiles.h"
#include "Support/SyntheticMouse.h"
#include "Support/TestSupport.h"
#include "UI/Pentagram/PentagramHolder.h"

#include <gtest/gtest.h>

namespace PentagramTestsFile
{
namespace
{
using juce::ModifierKeys;

using VARO::Test::eventOn;

const ModifierKeys left(ModifierKeys::leftButtonModifier);
const ModifierKeys shiftLeft(ModifierKeys::leftButtonModifier | ModifierKeys::shiftModifier);
const ModifierKeys altLeft(ModifierKeys::leftButtonModifier | ModifierKeys::altModifier);

juce::String dragDescription(std::initializer_list<juce::File> files)
{
    juce::ValueTree dragged(IRPropertyIds::DraggedImpulsesId);
    for (const auto& file : files)
    {
        auto entry = VARO::Test::irEntryFor(file);
        entry.setProperty(IRPropertyIds::NameId, file.getFileNameWithoutExtension(), nullptr);
        dragged.appendChild(entry, nullptr);
    }
    return dragged.toXmlString();
}

class PentagramFixture : public ::testing::Test
{
protected:
    PentagramFixture() { view.setSize(381, 381); }

    VARO::Test::EmptySlotsProcessor processor;
    ApplicationState& app = processor.getApplicationState();
    MixerState& mixer = app.getMixerState();
    juce::UndoManager& undo = app.getUndoManager();
    Pentagram view{app};

    // Gives the slot a name (so it holds an "IR" for the views) and switches it on or off.
    void fill(int slot, bool on = true)
    {
        app.getSlot(slot).getInfo().setProperty(ImpulseState::NameId, "Cab " + juce::String(slot + 1),
                                                nullptr);
        app.getSlot(slot).getEnabledParam()->setValueNotifyingHost(on ? 1.0f : 0.0f);
    }
    // Until the mixer has taken every change, from whatever thread, and what was posted has run.
    void settle()
    {
        ASSERT_TRUE(VARO::Test::runMessageLoopUntil([this] { return !mixer.isChangePending(); }));
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    }

    juce::Point<float> params() const { return {mixer.xParameter->get(), mixer.yParameter->get()}; }

    // The marker's centre in the marker area's coordinates.
    juce::Point<float> markerOnArea() const
    {
        const auto s = view.getScale();
        const auto r = Pentagram::markerRadiusDesign * s;
        const auto area = view.getMixerArea();
        return MarkerMapping::toScreen(mixer.mixer.marker, MarkerMapping::pentagonBounds(),
                                       {r, r, area.getWidth(), area.getHeight()});
    }

    void press(juce::Point<float> at, ModifierKeys mods = left, int clicks = 1)
    {
        view.mouseEvents->mouseDown(eventOn(*view.mouseEvents, at, mods, clicks));
    }
    void dragTo(juce::Point<float> at, ModifierKeys mods = left)
    {
        view.mouseEvents->mouseDrag(eventOn(*view.mouseEvents, at, mods));
    }
    void release(juce::Point<float> at, ModifierKeys mods = left, int clicks = 1)
    {
        view.mouseEvents->mouseUp(eventOn(*view.mouseEvents, at, mods, clicks));
    }

    // Counts the transactions on the undo stack by undoing them all and redoing them again.
    int countTransactions()
    {
        int n = 0;
        while (undo.canUndo() && undo.undo())
            ++n;
        for (int i = 0; i < n; ++i)
            undo.redo();
        return n;
    }

    void fillAll()
    {
        for (int i = 0; i < 5; ++i)
            fill(i);
        settle();
        undo.clearUndoHistory();
    }
};
} // namespace

TEST(PentagonGeometry, TheMappingTheLinesAndTheLayoutAgreeWithTheDesign)
{
    const auto b = MarkerMapping::pentagonBounds();
    EXPECT_NEAR(b.getX(), 0.0245f, 1e-4f);
    EXPECT_NEAR(b.getY(), 0.0955f, 1e-4f);
    EXPECT_NEAR(b.getWidth(), 0.9511f, 1e-4f);
    EXPECT_NEAR(b.getHeight(), 0.9045f, 1e-4f);

    // Each corner of the pentagon lands within about a pixel of the design's line corner for its slot
    // (the design's line table is rounded by hand; the lines are drawn through this mapping, so they
    // meet the marker's corners exactly).
    std::vector<juce::Point<float>> corners;
    PentagramHelper::getRelativePentagram(corners);
    const juce::Point<float> lineCorners[] = {
        {188.5f, 68.22f}, {311.27f, 158.11f}, {265.23f, 306.09f}, {111.77f, 304.99f}, {65.73f, 158.11f}};
    for (size_t k = 0; k < 5; ++k)
    {
        const auto p = MarkerMapping::toScreen(corners[k], b, Pentagram::mixerAreaDesign);
        EXPECT_NEAR(p.x, lineCorners[k].x, 1.2f) << "corner " << k;
        EXPECT_NEAR(p.y, lineCorners[k].y, 1.2f) << "corner " << k;
        const auto back = MarkerMapping::fromScreen(p, b, Pentagram::mixerAreaDesign);
        EXPECT_NEAR(back.x, corners[k].x, 1e-5f);
        EXPECT_NEAR(back.y, corners[k].y, 1e-5f);
    }
}

TEST_F(PentagramFixture, LaysOutEveryControlAtItsDesignPlace)
{
    EXPECT_EQ(view.slotComponents[0]->getBounds(), juce::Rectangle<int>(168, 9, 43, 43));
    EXPECT_EQ(view.slotComponents[1]->getBounds().getCentre(), juce::Point<int>(354, 142));
    EXPECT_EQ(view.soloButtons[2]->getBounds().getCentre(), juce::Point<int>(334, 350));
    EXPECT_EQ(view.powerButtons[3]->getBounds(), juce::Rectangle<int>(29, 333, 35, 35));
    EXPECT_EQ(view.mouseEvents->getBounds(), juce::Rectangle<int>(54, 57, 269, 261));
    for (auto* target : view.irTargets)
    {
        EXPECT_EQ(target->getWidth(), 120);
        EXPECT_TRUE(view.getLocalBounds().contains(target->getBounds())) << target->getBounds().toString();
        EXPECT_TRUE(target->getBounds().contains(view.slotComponents[target->getSlot()]->getBounds()));
    }

    // With the panel at half size every value scales.
    view.setSize(190, 190);
    EXPECT_EQ(view.slotComponents[0]->getWidth(), 21);
    EXPECT_NEAR(view.getMixerArea().getWidth(), 245.54f * 0.5f, 0.6f);
}

TEST_F(PentagramFixture, TheLinesJoinTheActiveCornersThroughTheMarkerMapping)
{
    fill(0);
    settle();
    EXPECT_TRUE(view.mixerLines->makePath().isEmpty());
    EXPECT_FALSE(view.marker->isVisible());

    fill(2);
    settle();
    const auto path = view.mixerLines->makePath();
    const auto bounds = path.getBounds();
    std::vector<juce::Point<float>> corners;
    PentagramHelper::getRelativePentagram(corners);
    const auto b = MarkerMapping::pentagonBounds();
    const auto first = MarkerMapping::toScreen(corners[0], b, view.getMixerArea());
    const auto third = MarkerMapping::toScreen(corners[2], b, view.getMixerArea());
    EXPECT_FLOAT_EQ(bounds.getX(), first.x);
    EXPECT_FLOAT_EQ(bounds.getY(), first.y);
    EXPECT_FLOAT_EQ(bounds.getRight(), third.x);
    EXPECT_FLOAT_EQ(bounds.getBottom(), third.y);
    // The marker, clamped onto that one segment, sits on the line.
    juce::Point<float> unusedPoint;
    const auto m = MarkerMapping::toScreen(mixer.mixer.marker, b, view.getMixerArea());
    EXPECT_NEAR(juce::Line<float>(first, third).getDistanceFromPoint(m, unusedPoint), 0.0f, 0.01f);
    EXPECT_TRUE(view.marker->isVisible());
}

TEST_F(PentagramFixture, TheMarkerAreaTakesNoClicksBelowTwoActiveSlotsOrInAuditionFromTheStart)
{
    // Built with no slot active: no clicks before any refresh.
    EXPECT_FALSE(view.mouseEvents->isInteractive());
    bool clicks = true, childClicks = true;
    view.mouseEvents->getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks);
    const auto before = params();
    press({130.0f, 130.0f});
    release({130.0f, 130.0f});
    settle();
    EXPECT_EQ(params(), before);

    fill(0);
    fill(1);
    settle();
    EXPECT_TRUE(view.mouseEvents->isInteractive());

    app.getRuntime().setProperty(ApplicationState::AuditionId, true, nullptr);
    EXPECT_FALSE(view.mouseEvents->isInteractive());
    {
        Pentagram second(app);
        EXPECT_FALSE(second.mouseEvents->isInteractive()) << "built while audition is on";
    }
    app.getRuntime().setProperty(ApplicationState::AuditionId, false, nullptr);
    EXPECT_TRUE(view.mouseEvents->isInteractive());
}

TEST_F(PentagramFixture, ADragMovesTheMarkerByThePointersMotionAndIsOneUndoStep)
{
    fillAll();
    const auto start = params();
    const auto m0 = markerOnArea();
    ASSERT_TRUE(view.mouseEvents->isOnMarker(m0));

    press(m0);
    dragTo(m0 + juce::Point<float>(10.0f, 0.0f));
    dragTo(m0 + juce::Point<float>(20.0f, 5.0f));
    release(m0 + juce::Point<float>(20.0f, 5.0f));
    settle();

    const auto b = MarkerMapping::pentagonBounds();
    const auto a = view.getMixerArea();
    EXPECT_NEAR(params().x, start.x - b.getWidth() * 20.0f / a.getWidth(), 1e-4f);
    EXPECT_NEAR(params().y, start.y - b.getHeight() * 5.0f / a.getHeight(), 1e-4f);
    EXPECT_NEAR(params().x, mixer.mixer.marker.x, 1e-5f) << "the stored point is the one shown";
    EXPECT_NEAR(params().y, mixer.mixer.marker.y, 1e-5f);
    EXPECT_EQ(undo.getUndoDescription(), TransactionNames::mixerPosition);
    EXPECT_EQ(countTransactions(), 1);
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(params(), start);

    // Shift: a fifth of the speed.
    undo.clearUndoHistory();
    const auto m1 = markerOnArea();
    press(m1, shiftLeft);
    dragTo(m1 + juce::Point<float>(-25.0f, 0.0f), shiftLeft);
    release(m1 + juce::Point<float>(-25.0f, 0.0f), shiftLeft);
    settle();
    EXPECT_NEAR(params().x, start.x + b.getWidth() * 5.0f / a.getWidth(), 1e-4f);
    EXPECT_EQ(countTransactions(), 1);
}

TEST_F(PentagramFixture, APressAwayFromTheMarkerJumpsThereAndAStillPressRecordsNothing)
{
    fillAll();
    const auto m0 = markerOnArea();
    press(m0);
    release(m0);
    settle();
    EXPECT_FALSE(undo.canUndo());

    const auto target = m0 + juce::Point<float>(-40.0f, 30.0f);
    press(target);
    EXPECT_TRUE(view.mouseEvents->isDragging());
    release(target);
    settle();
    const auto r = view.getScale() * Pentagram::markerRadiusDesign;
    const auto expected =
        MarkerMapping::fromScreen(target, MarkerMapping::pentagonBounds(),
                                  {r, r, view.getMixerArea().getWidth(), view.getMixerArea().getHeight()});
    EXPECT_NEAR(params().x, expected.x, 1e-4f);
    EXPECT_NEAR(params().y, expected.y, 1e-4f);
    EXPECT_EQ(countTransactions(), 1);

    // Far outside the pentagon the marker stays on its outline, and that is what is stored.
    press({2.0f, 2.0f});
    release({2.0f, 2.0f});
    settle();
    EXPECT_NEAR(params().x, mixer.mixer.marker.x, 1e-5f);
    EXPECT_NEAR(params().y, mixer.mixer.marker.y, 1e-5f);
    EXPECT_EQ(countTransactions(), 2);
}

TEST_F(PentagramFixture, DoubleClickAndAltClickOnTheMarkerCentreItInOneStep)
{
    fillAll();
    mixer.setMarker({0.3f, 0.4f});
    settle();
    undo.clearUndoHistory();

    // Alt-click away from the marker: nothing.
    press(markerOnArea() + juce::Point<float>(40.0f, 0.0f), altLeft);
    settle();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_NEAR(params().x, 0.3f, 1e-5f);

    // A double click as the framework delivers it: down, up, down (2), up (2), double click.
    const auto m = markerOnArea();
    press(m);
    release(m);
    press(m, left, 2);
    release(m, left, 2);
    view.mouseEvents->mouseDoubleClick(eventOn(*view.mouseEvents, m, left, 2));
    settle();
    EXPECT_NEAR(params().x, 0.5f, 1e-4f);
    EXPECT_NEAR(params().y, 0.5f, 1e-4f);
    EXPECT_EQ(countTransactions(), 1);
    EXPECT_EQ(undo.getUndoDescription(), TransactionNames::mixerPosition);
    ASSERT_TRUE(undo.undo());
    EXPECT_NEAR(params().x, 0.3f, 1e-5f);

    // Alt-click on the marker: the same single step.
    undo.clearUndoHistory();
    press(markerOnArea(), altLeft);
    settle();
    EXPECT_NEAR(params().x, 0.5f, 1e-4f);
    EXPECT_EQ(countTransactions(), 1);
    EXPECT_FALSE(view.mouseEvents->isDragging());
}

// The wheel dials in the selected slot: up moves straight towards its corner, down back towards the
// even blend, each stopping at its end; a burst of wheel events is one gesture and one undo step.
TEST_F(PentagramFixture, TheWheelMovesTowardsTheSelectedSlotOrTheEvenBlendInOneStepPerBurst)
{
    fillAll();
    app.selectedImpulse().setValue(2, nullptr);
    const auto corner = PentagramHelper::corners[2];
    const auto centre = mixer.mixer.marker;
    ASSERT_NEAR(centre.x, 0.5f, 1e-4f);
    const auto start = params();
    const auto notch = 50.0f / 256.0f; // one notch of a Linux mouse wheel
    const auto step = MouseEvents::wheelStepPerDelta * notch;
    const auto wheel = [this](float deltaY, ModifierKeys mods = {}, bool reversed = false)
    {
        juce::MouseWheelDetails details{0.0f, deltaY, reversed, false, false};
        const auto at = view.mouseEvents->getLocalBounds().getCentre().toFloat();
        view.mouseEvents->mouseWheelMove(eventOn(*view.mouseEvents, at, mods), details);
    };
    const auto distanceTo = [this](juce::Point<float> p)
    {
        return mixer.mixer.marker.getDistanceFrom(p);
    };

    // The burst's clock: time passes only when the test moves it. Its reads are counted: the burst's
    // timer reads it when it wakes.
    double nowMs = 1000.0;
    int clockReads = 0;
    view.mouseEvents->clock = [&nowMs, &clockReads]
    {
        ++clockReads;
        return nowMs;
    };

    const auto before = distanceTo(corner);
    wheel(notch);
    nowMs += MouseEvents::wheelBurstMs - 1.0;
    wheel(notch);
    nowMs += MouseEvents::wheelBurstMs - 1.0;
    wheel(notch);
    EXPECT_NEAR(distanceTo(corner), before - 3.0f * step, 1e-4f);
    // Straight towards the corner: still on the line from the start.
    juce::Point<float> unused;
    EXPECT_NEAR(juce::Line<float>(centre, corner).getDistanceFromPoint(mixer.mixer.marker, unused), 0.0f,
                1e-5f);
    EXPECT_TRUE(view.mouseEvents->isWheelBurstOpen());
    EXPECT_TRUE(mixer.gestureActive);
    settle();
    EXPECT_TRUE(view.mouseEvents->isWheelBurstOpen()) << "the burst lasts through short pauses";
    // Its timer wakes while the clock stands still since the last notch: the pause is shorter than the
    // burst's, so the burst stays open.
    const auto readsBefore = clockReads;
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return clockReads > readsBefore || !view.mouseEvents->isWheelBurstOpen(); }));
    EXPECT_TRUE(view.mouseEvents->isWheelBurstOpen()) << "the burst ended on its timer, not on its pause";
    EXPECT_NEAR(params().x, mixer.mixer.marker.x, 1e-5f) << "parameters follow during the burst";

    // The burst closes after its pause: one "Mixer position" step, undone in one go.
    nowMs += MouseEvents::wheelBurstMs;
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([this] { return !view.mouseEvents->isWheelBurstOpen(); }));
    EXPECT_FALSE(mixer.gestureActive);
    EXPECT_EQ(countTransactions(), 1);
    EXPECT_EQ(undo.getUndoDescription(), TransactionNames::mixerPosition);
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(params(), start);
    ASSERT_TRUE(undo.redo());
    undo.clearUndoHistory();

    // Rolling on stops at the corner; Shift rolls a fifth as far; down returns and stops at the
    // even blend; a reversed (natural-scrolling) wheel goes the other way.
    for (int i = 0; i < 40; ++i)
        wheel(notch);
    EXPECT_NEAR(distanceTo(corner), 0.0f, 1e-5f);
    wheel(-notch, ModifierKeys(ModifierKeys::shiftModifier));
    EXPECT_NEAR(distanceTo(corner), step / 5.0f, 1e-5f);
    wheel(notch, {}, true);
    EXPECT_NEAR(distanceTo(corner), step / 5.0f + step, 1e-5f);
    for (int i = 0; i < 40; ++i)
        wheel(-notch);
    EXPECT_NEAR(distanceTo(centre), 0.0f, 1e-5f);
    view.mouseEvents->endWheelBurst();
    settle();
    EXPECT_EQ(countTransactions(), 1) << "one burst, one step, wherever it went";
    EXPECT_NEAR(params().x, centre.x, 1e-5f);
    undo.clearUndoHistory();

    // A press during a burst closes it first: the burst and the press are a step each.
    wheel(notch);
    press(markerOnArea() + juce::Point<float>(-30.0f, 10.0f));
    EXPECT_FALSE(view.mouseEvents->isWheelBurstOpen());
    release(markerOnArea());
    settle();
    EXPECT_EQ(countTransactions(), 2);
    undo.clearUndoHistory();

    // Up does nothing while the selected slot is off; down still returns to the even blend of the
    // four active slots. In audition the wheel does nothing at all.
    fill(2, false);
    settle();
    undo.clearUndoHistory();
    const auto held = mixer.mixer.marker;
    wheel(notch);
    EXPECT_EQ(mixer.mixer.marker, held);
    EXPECT_FALSE(view.mouseEvents->isWheelBurstOpen());
    app.getRuntime().setProperty(ApplicationState::AuditionId, true, nullptr);
    wheel(-notch);
    EXPECT_EQ(mixer.mixer.marker, held);
    app.getRuntime().setProperty(ApplicationState::AuditionId, false, nullptr);
    wheel(-notch);
    EXPECT_NE(mixer.mixer.marker, held);
    // Switching the area off mid-burst closes it at once.
    view.mouseEvents->setInteractive(false);
    EXPECT_FALSE(view.mouseEvents->isWheelBurstOpen());
    EXPECT_FALSE(mixer.gestureActive);
    settle();
    EXPECT_EQ(countTransactions(), 1);
}

TEST_F(PentagramFixture, AWriteOutsideADragIsAStepOfItsOwn)
{
    fillAll();
    view.soloButtons[0]->setToggleState(true, juce::dontSendNotification);
    view.soloButtons[0]->onClick();
    ASSERT_EQ(undo.getUndoDescription(), "Toggle solo 1");

    mixer.setMarker({0.3f, 0.4f});
    settle();
    EXPECT_EQ(undo.getUndoDescription(), TransactionNames::mixerPosition);
    ASSERT_TRUE(undo.undo());
    EXPECT_NEAR(params().x, 0.5f, 1e-5f);
    EXPECT_GE(app.getSlot(0).getSoloParam()->get(), true) << "the solo is a step of its own";

    // With two active slots the stored point is the constrained one.
    fill(1, false);
    fill(3, false);
    fill(4, false);
    settle();
    mixer.setMarker({0.95f, 0.95f});
    settle();
    EXPECT_NEAR(params().x, mixer.mixer.marker.x, 1e-5f);
    EXPECT_NEAR(params().y, mixer.mixer.marker.y, 1e-5f);
}

TEST_F(PentagramFixture, SetInteractiveFalseEndsADragAtOnce)
{
    fillAll();
    const auto m = markerOnArea();
    press(m);
    dragTo(m + juce::Point<float>(15.0f, 0.0f));
    view.mouseEvents->setInteractive(false);
    EXPECT_FALSE(view.mouseEvents->isDragging());
    EXPECT_FALSE(mixer.gestureActive);
    settle();
    EXPECT_EQ(countTransactions(), 1);
}

TEST_F(PentagramFixture, TheHoverReportFollowsThePointerEvenWhileBlocked)
{
    fillAll();
    std::vector<bool> reports;
    view.mouseEvents->onMarkerHoverChanged = [&](bool h)
    {
        reports.push_back(h);
    };
    app.getRuntime().setProperty(ApplicationState::AuditionId, true, nullptr);
    view.mouseEvents->mouseMove(eventOn(*view.mouseEvents, markerOnArea(), {}));
    view.mouseEvents->mouseMove(
        eventOn(*view.mouseEvents, markerOnArea() + juce::Point<float>(50.0f, 0.0f), {}));
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

TEST(SlotButton, ShowsTheImageItsFlagsAsk)
{
    std::array<std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent>, SlotComponent::numImages>
        images;
    for (int k = 0; k < SlotComponent::numImages; ++k)
        images[static_cast<size_t>(k)] = VARO::PanelArt::svg("Slot_iii=no_IR.svg");
    SlotComponent slot(2, std::move(images));
    slot.updateVisibleState();

    struct Case
    {
        bool hasIr, selected, active, audition;
        int shown;
    };
    const Case cases[] = {
        {false, false, true, true, SlotComponent::noIr},
        {false, true, false, false, SlotComponent::noIrSelected},
        {true, false, true, true, SlotComponent::irOn},
        {true, false, false, true, SlotComponent::irOff},
        {true, true, false, true, SlotComponent::auditionImage},
        {true, true, true, false, SlotComponent::irOnSelected},
        {true, true, false, false, SlotComponent::irOffSelected},
        {true, false, false, false, SlotComponent::irOff},
    };
    for (const auto& c : cases)
    {
        slot.setHasIr(c.hasIr);
        slot.setSelected(c.selected);
        slot.setActive(c.active);
        slot.setAuditionMode(c.audition);
        EXPECT_EQ(slot.getShownImage(), c.shown) << c.hasIr << c.selected << c.active << c.audition;
    }
}

TEST(SlotButton, ClicksDoubleClicksAndMenuClicks)
{
    // Every alpha the slot takes, as it takes it: its blink timer may run more than once between two
    // looks of the test.
    struct WatchedSlot : SlotComponent
    {
        WatchedSlot()
            : SlotComponent(0, {})
        {
        }
        void alphaChanged() override
        {
            alphas.push_back(getAlpha());
            SlotComponent::alphaChanged();
        }
        std::vector<float> alphas;
    } slot;
    int clicks = 0, doubles = 0, menus = 0;
    slot.onClick = [&]
    {
        ++clicks;
    };
    slot.onDoubleClick = [&]
    {
        ++doubles;
    };
    slot.onPopupMenu = [&](const juce::MouseEvent&)
    {
        ++menus;
    };

    slot.mouseUp(eventOn(slot, {5, 5}, left));
    slot.mouseUp(eventOn(slot, {5, 5}, left, 2));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(doubles, 1);
    slot.mouseUp(eventOn(slot, {5, 5}, ModifierKeys(ModifierKeys::rightButtonModifier)));
    slot.mouseUp(
        eventOn(slot, {5, 5}, ModifierKeys(ModifierKeys::leftButtonModifier | ModifierKeys::ctrlModifier)));
    EXPECT_EQ(menus, 2);
    EXPECT_EQ(clicks, 1);

    juce::Component parent;
    parent.addAndMakeVisible(slot);
    parent.setEnabled(false);
    slot.mouseUp(eventOn(slot, {5, 5}, left));
    EXPECT_EQ(clicks, 1);
    parent.removeChildComponent(&slot);

    slot.alphas.clear();
    slot.blink();
    EXPECT_TRUE(slot.isBlinking());
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !slot.isBlinking(); }));
    EXPECT_EQ(slot.alphas, (std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f}))
        << "three blinks: gone, then back";
    EXPECT_EQ(slot.getAlpha(), 1.0f);
}

TEST_F(PentagramFixture, SlotSoloAndPowerButtonsMakeTheirUndoSteps)
{
    fill(1);
    fill(2);
    settle();
    undo.clearUndoHistory();
    auto selected = app.selectedImpulse();

    // Click on slot III selects it; nothing to undo.
    view.slotComponents[2]->mouseUp(eventOn(*view.slotComponents[2], {5, 5}, left));
    EXPECT_EQ(selected.getTypedValue(), 2);
    EXPECT_FALSE(undo.canUndo());

    // Solo III: one transaction of ir3solo; undo leaves the selection alone.
    ASSERT_TRUE(view.soloButtons[2]->isEnabled());
    view.soloButtons[2]->triggerClick();
    settle();
    EXPECT_EQ(undo.getUndoDescription(), "Toggle solo 3");
    EXPECT_TRUE(app.getSlot(2).getSoloParam()->get());
    selected.setValue(0, nullptr);
    ASSERT_TRUE(undo.undo());
    settle();
    EXPECT_FALSE(app.getSlot(2).getSoloParam()->get());
    // The button follows its parameter on the follower's timer, not through a posted message.
    EXPECT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !view.soloButtons[2]->getToggleState(); }));
    EXPECT_EQ(selected.getTypedValue(), 0);

    // Double click on slot II: selects, then switches it; undo re-selects slot II.
    view.slotComponents[1]->mouseUp(eventOn(*view.slotComponents[1], {5, 5}, left));
    view.slotComponents[1]->mouseUp(eventOn(*view.slotComponents[1], {5, 5}, left, 2));
    EXPECT_EQ(undo.getUndoDescription(), "Toggle slot 2");
    EXPECT_FALSE(app.getSlot(1).getEnabledParam()->get());
    selected.setValue(4, nullptr);
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(selected.getTypedValue(), 1);

    // The power button: the same step, without re-selection.
    selected.setValue(4, nullptr);
    view.powerButtons[2]->triggerClick();
    settle();
    EXPECT_EQ(undo.getUndoDescription(), "Toggle slot 3");
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(selected.getTypedValue(), 4);

    // Solo of a slot without IR is disabled and shows its disabled image; Export follows the
    // active count.
    settle();
    EXPECT_FALSE(view.soloButtons[0]->isEnabled());
    EXPECT_TRUE(view.soloDisabledImages[0]->isVisible());
    EXPECT_TRUE(view.exportButton->isEnabled());
    fill(1, false);
    fill(2, false);
    settle();
    EXPECT_FALSE(view.exportButton->isEnabled());
}

// A double click or power click on an empty slot switches nothing and leaves no request behind: a
// later switch made elsewhere (a preset, the host) keeps its marker.
TEST_F(PentagramFixture, ClicksOnAnEmptySlotLeaveTheNextSwitchsMarkerAlone)
{
    fill(0);
    app.getSlot(1).getInfo().setProperty(ImpulseState::NameId, "Cab 2", nullptr);
    settle();
    mixer.xParameter->setValueNotifyingHost(0.2f);
    mixer.yParameter->setValueNotifyingHost(0.3f);
    settle();
    const auto before = params();

    view.slotComponents[3]->mouseUp(eventOn(*view.slotComponents[3], {5, 5}, left, 2));
    view.powerButtons[4]->triggerClick();
    settle();

    app.getSlot(1).getEnabledParam()->setValueNotifyingHost(1.0f);
    settle();
    EXPECT_EQ(params(), before);
}

TEST_F(PentagramFixture, AuditionAndDragModesSwapTheControls)
{
    fill(0);
    fill(1);
    settle();
    auto runtime = app.getRuntime();

    runtime.setProperty(ApplicationState::AuditionId, true, nullptr);
    EXPECT_TRUE(view.auditionOverlay->isVisible());
    EXPECT_TRUE(view.bypassedLabel.isVisible());
    EXPECT_EQ(view.auditionHintLabel.getText(), "Select an IR from the list to audition it.");
    EXPECT_FALSE(view.slotComponents[0]->isVisible());
    EXPECT_FALSE(view.marker->isVisible());
    EXPECT_TRUE(view.autoAlignButton->isVisible());
    EXPECT_EQ(view.getIndexOfChildComponent(&view.auditionHintLabel), view.getNumChildComponents() - 1);
    runtime.setProperty(ApplicationState::AuditionId, false, nullptr);
    EXPECT_TRUE(view.slotComponents[0]->isVisible());
    EXPECT_TRUE(view.marker->isVisible());
    EXPECT_FALSE(view.auditionOverlay->isVisible());

    runtime.setProperty(ApplicationState::FileDragActiveId, true, nullptr);
    for (auto* target : view.irTargets)
        EXPECT_TRUE(target->isVisible());
    EXPECT_FALSE(view.powerButtons[0]->isVisible());
    EXPECT_FALSE(view.mouseEvents->isVisible());
    runtime.setProperty(ApplicationState::FileDragActiveId, false, nullptr);
    for (auto* target : view.irTargets)
        EXPECT_FALSE(target->isVisible());
    EXPECT_TRUE(view.powerButtons[0]->isVisible());
    EXPECT_TRUE(view.mouseEvents->isInteractive());
}

TEST_F(PentagramFixture, DropTargetsLoadOneRowIntoTheirSlotAndSelectIt)
{
    VARO::Test::TemporaryFolder folder;
    const auto a =
        VARO::Test::writeIr(folder.getChildFile("Room A.wav"), {.scale = 0.5f, .decay = 0.02f, .bits = 24});
    const auto b =
        VARO::Test::writeIr(folder.getChildFile("Room B.wav"), {.scale = 0.5f, .decay = 0.02f, .bits = 24});
    auto& target = *view.irTargets[2];
    juce::Component source;

    const juce::DragAndDropTarget::SourceDetails one(dragDescription({a}), &source, {});
    const juce::DragAndDropTarget::SourceDetails two(dragDescription({a, b}), &source, {});
    const juce::DragAndDropTarget::SourceDetails text(juce::String("not xml"), &source, {});
    EXPECT_TRUE(target.isInterestedInDragSource(one));
    EXPECT_FALSE(target.isInterestedInDragSource(two));
    EXPECT_FALSE(target.isInterestedInDragSource(text));
    app.getRuntime().setProperty(ApplicationState::AuditionId, true, nullptr);
    EXPECT_FALSE(target.isInterestedInDragSource(one));
    app.getRuntime().setProperty(ApplicationState::AuditionId, false, nullptr);

    undo.clearUndoHistory();
    target.itemDragEnter(one);
    EXPECT_TRUE(target.isDragOver());
    target.itemDropped(one);
    EXPECT_FALSE(target.isDragOver());
    EXPECT_TRUE(app.getSlot(2).hasIr());
    EXPECT_EQ(app.selectedImpulse().getTypedValue(), 2);
    EXPECT_EQ(countTransactions(), 1);
}

TEST_F(PentagramFixture, AFileDraggedFromTheDesktopLoadsIntoTheSlotUnderThePointer)
{
    VARO::Test::TemporaryFolder folder;
    const auto good =
        VARO::Test::writeIr(folder.getChildFile("Desk Cab.wav"), {.scale = 0.5f, .decay = 0.02f, .bits = 24});
    const auto bad = folder.getChildFile("Broken.wav");
    bad.replaceWithText("this is not audio");
    juce::StringArray errors;
    app.onErrorMessage = [&](const juce::String& message)
    {
        errors.add(message);
    };

    EXPECT_FALSE(
        view.isInterestedInFileDrag(juce::StringArray{good.getFullPathName(), bad.getFullPathName()}));
    EXPECT_FALSE(
        view.isInterestedInFileDrag(juce::StringArray{folder.getChildFile("notes.txt").getFullPathName()}));
    const juce::StringArray files{good.getFullPathName()};
    ASSERT_TRUE(view.isInterestedInFileDrag(files));

    const auto centre = view.slotComponents[3]->getBounds().getCentre();
    view.fileDragEnter(files, centre.x, centre.y);
    EXPECT_TRUE(view.irTargets[3]->isVisible());
    EXPECT_TRUE(view.irTargets[3]->isDragOver());
    EXPECT_FALSE(view.irTargets[0]->isDragOver());
    view.filesDropped(files, centre.x, centre.y);
    EXPECT_TRUE(app.getSlot(3).hasIr());
    EXPECT_EQ(app.getSlot(3).getInfo()[ImpulseState::NameId].toString(), "Desk Cab.wav");
    EXPECT_EQ(app.selectedImpulse().getTypedValue(), 3);
    EXPECT_FALSE(view.irTargets[3]->isVisible());
    EXPECT_TRUE(view.slotComponents[3]->isVisible());

    // An unreadable file: the slot stays empty, the user hears why.
    const auto at = view.slotComponents[0]->getBounds().getCentre();
    const juce::StringArray badFiles{bad.getFullPathName()};
    view.fileDragEnter(badFiles, at.x, at.y);
    view.filesDropped(badFiles, at.x, at.y);
    EXPECT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !errors.isEmpty(); }));
    EXPECT_TRUE(errors[0].startsWith("Broken")) << errors[0];
    EXPECT_FALSE(app.getSlot(0).hasIr());
    app.onErrorMessage = nullptr;
}
} // namespace PentagramTestsFile
