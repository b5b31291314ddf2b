#pragma once

#include "halcyra_ui/SVGComponents.h"
#include "td_snapshots/SnapshotManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class ApplicationState;

// Snapshot A and B as a radio pair with the copy arrow between them, which always points from the
// current snapshot to the other one. Follows every snapshot change the manager reports, from any
// source; a change reported on another thread (a host restore) reaches the buttons on the message
// thread.
class SnapshotButtons : public juce::Component,
                        private TarnelDigital::Snapshots::SnapshotStateProvider::Listener,
                        private juce::Timer
{
public:
    explicit SnapshotButtons(ApplicationState& state);
    ~SnapshotButtons() override;

    void resized() override;

    void updateCopyArrowDirection();

    juce::Button& getButtonA() noexcept { return *buttonA; }
    juce::Button& getButtonB() noexcept { return *buttonB; }
    juce::Button& getRightArrow() noexcept { return *rightArrow; }
    juce::Button& getLeftArrow() noexcept { return *leftArrow; }

    static constexpr int radioGroup = 191;

private:
    void snapshotChanged(TarnelDigital::Snapshots::Snapshot current) override;
    void timerCallback() override;
    void showSnapshot(TarnelDigital::Snapshots::Snapshot current);
    void copyToOther();

    TarnelDigital::Snapshots::SnapshotManager* manager;
    ApplicationState& state;
    std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> buttonA, buttonB, rightArrow, leftArrow;
    // A change reported off the message thread, picked up by the timer: -1 none, else the snapshot.
    std::atomic<int> pendingSnapshot{-1};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SnapshotButtons)
};
