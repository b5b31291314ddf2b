/*
 * Keeps two radio buttons and a copy arrow in step with the snapshot manager. Clicks only ask the
 * manager to switch or copy; the manager's change reports drive the display through showSnapshot.
 * Reports on the message thread are shown at once, while those from other threads leave an atomic
 * mark for the timer to collect. Without a manager the buttons show A, and clicks change nothing
 * in the snapshots.
 */
#include "UI/Header/SnapshotButtons.h"

#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ValueWrapper.h"
#include "UI/Common/PanelArt.h"

using TarnelDigital::Snapshots::Snapshot;

namespace
{
constexpr int pollIntervalMs = 30;
constexpr int flashCount = 4;
constexpr int flashPeriodMs = 166;
} // namespace

SnapshotButtons::SnapshotButtons(ApplicationState& stateToUse)
    : manager(stateToUse.getInstance().getSnapshotManager())
    , state(stateToUse)
{
    buttonA = VARO::PanelArt::button("AButton", "Button_A");
    buttonB = VARO::PanelArt::button("BButton", "Button_B");
    rightArrow = VARO::PanelArt::button("CopyRightButton", "Button_copy_right");
    leftArrow = VARO::PanelArt::button("CopyLeftButton", "Button_copy_left");
    jassert(buttonA != nullptr && buttonB != nullptr && rightArrow != nullptr && leftArrow != nullptr);

    // The arrows are added before the letters, so the letters lie in front and take the clicks
    // where the bounds overlap by a few pixels.
    for (auto* arrow : {rightArrow.get(), leftArrow.get()})
    {
        addAndMakeVisible(*arrow);
        arrow->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        arrow->onClick = [this]
        {
            copyToOther();
        };
    }

    const std::pair<Halcyra::SVGComponents::ButtonComponent*, Snapshot> letters[] = {
        {buttonA.get(), Snapshot::A}, {buttonB.get(), Snapshot::B}};
    for (const auto& [button, snapshot] : letters)
    {
        addAndMakeVisible(*button);
        button->setClickingTogglesState(true);
        button->setRadioGroupId(radioGroup, juce::dontSendNotification);
        button->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        button->getProperties().set("Tooltip", snapshot == Snapshot::A ? "loadSnapshotA" : "loadSnapshotB");
        button->onClick = [this, target = snapshot]
        {
            if (manager != nullptr)
                manager->setSnapshot(target);
        };
    }

    // The state is set without notification, as in showSnapshot, so that showing a snapshot
    // doesn't fire onClick and switch to it again.
    const auto current = manager != nullptr ? manager->getCurrentSnapshot() : Snapshot::A;
    buttonA->setToggleState(current == Snapshot::A, juce::dontSendNotification);
    buttonB->setToggleState(current != Snapshot::A, juce::dontSendNotification);
    if (manager != nullptr)
        manager->addListener(this);
    updateCopyArrowDirection();
    startTimer(pollIntervalMs);
}

SnapshotButtons::~SnapshotButtons()
{
    stopTimer();
    // The manager holds this object as a listener, so it must be removed before the buttons are
    // destroyed.
    if (manager != nullptr)
        manager->removeListener(this);
}

void SnapshotButtons::resized()
{
    buttonA->setBounds(0, 3, 35, 35);
    buttonB->setBounds(60, 3, 35, 35);
    // Both arrows share one place, since only one of them is visible at a time.
    rightArrow->setBounds(31, 3, 35, 35);
    leftArrow->setBounds(31, 3, 35, 35);
}

void SnapshotButtons::updateCopyArrowDirection()
{
    const auto current = manager != nullptr ? manager->getCurrentSnapshot() : Snapshot::A;
    const auto onA = current == Snapshot::A;
    rightArrow->setVisible(onA);
    leftArrow->setVisible(!onA);
    if (onA)
        rightArrow->getProperties().set("Tooltip", "copyAToB");
    else
        leftArrow->getProperties().set("Tooltip", "copyBToA");
}

void SnapshotButtons::snapshotChanged(Snapshot current)
{
    // A host restore switches snapshots on the host's thread: that only leaves a mark, and the
    // buttons change on the message thread, from the timer, which then reads the latest.
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        pendingSnapshot.store(static_cast<int>(current));
        return;
    }
    // Drops an older mark, so the timer doesn't show again what this newer report already covers.
    pendingSnapshot.store(-1);
    showSnapshot(current);
}

void SnapshotButtons::timerCallback()
{
    // Reads and clears the mark in one step: a report arriving just after it stays for the next
    // tick. The value -1 means none, so snapshot values must not be negative.
    const auto pending = pendingSnapshot.exchange(-1);
    if (pending < 0)
        return;
    showSnapshot(manager != nullptr ? manager->getCurrentSnapshot() : static_cast<Snapshot>(pending));
}

void SnapshotButtons::showSnapshot(Snapshot current)
{
    buttonA->setToggleState(current == Snapshot::A, juce::dontSendNotification);
    buttonB->setToggleState(current != Snapshot::A, juce::dontSendNotification);
    updateCopyArrowDirection();
    // A snapshot change also closes the about page, and the flag is written only when it is set.
    ValueWrapper<bool> aboutPage(state.getRuntime(), ApplicationState::ShowAboutPageId, nullptr, false);
    if (aboutPage.get())
        aboutPage.setValue(false);
}

void SnapshotButtons::copyToOther()
{
    if (manager == nullptr)
        return;
    if (manager->getCurrentSnapshot() == Snapshot::B)
    {
        manager->copySnapshot(Snapshot::B, Snapshot::A);
        // The letter that flashes is the one copied into, not the current one.
        buttonA->flash(flashCount, flashPeriodMs);
    }
    else
    {
        manager->copySnapshot(Snapshot::A, Snapshot::B);
        buttonB->flash(flashCount, flashPeriodMs);
    }
}
