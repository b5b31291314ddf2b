#pragma once

#include "State/ValueWrapper.h"
#include "UI/Common/PanelArt.h"
#include "UI/Header/AuditionLabel.h"
#include "UI/Header/HeaderPresetMenu.h"
#include "UI/Header/SnapshotButtons.h"

#include <functional>
#include <memory>

class ApplicationState;

// The bar across the top of the main view (1260 x 53): the product logo (part of the background),
// snapshots A and B with the copy arrow, the preset name with its arrows and menu, undo and redo,
// the audition caption and switch, the store button (pulsing while a store notification waits) and
// the menu button that opens the burger menu.
class Header : public ImagePanel, private juce::ChangeListener
{
public:
    Header(ApplicationState& state, bool standalone);
    ~Header() override;

    void resized() override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;

    // Called on every click of the menu button.
    std::function<void()> openMenuCallback;

    // Brings the store button's dot and pulse in line with the notification flag and the hover.
    void updateStoreNotificationGlow();

    juce::Button& getMenuButton() noexcept { return *menuButton; }
    juce::Button& getUndoButton() noexcept { return *undoButton; }
    juce::Button& getRedoButton() noexcept { return *redoButton; }
    juce::Button& getStoreButton() noexcept { return *storeButton; }
    juce::Button& getAuditionSwitch() noexcept { return *auditionSwitch; }
    AuditionLabel& getAuditionLabel() noexcept { return auditionLabel; }
    SnapshotButtons& getSnapshotButtons() noexcept { return snapshotButtons; }
    HeaderPresetMenu& getPresetMenu() noexcept { return presetMenu; }
    bool isStorePulsing() const noexcept { return pulse.running; }

    static constexpr int width = 1260;
    static constexpr int height = 53;
    inline static const juce::Rectangle<int> menuButtonBounds{1213, 7, 40, 40};

    // Animates a component's alpha between two values with one of a few easing curves.
    struct PulseAnimator : juce::Timer
    {
        juce::Component* target = nullptr;
        bool running = false;
        float minimumAlpha = 0.6f;
        float maximumAlpha = 1.0f;
        int periodMs = 2500;
        int curve = 5;
        juce::uint32 startTime = 0;

        void updateAlphaFromPhase();
        static float curveValue(int curve, float phase);
        void timerCallback() override { updateAlphaFromPhase(); }
    };

private:
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    HeaderPresetMenu presetMenu;
    ApplicationState& state;
    juce::UndoManager* undoManager;
    SnapshotButtons snapshotButtons;
    std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> undoButton, redoButton, menuButton;
    AuditionLabel auditionLabel;
    std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> auditionSwitch, storeButton;
    PulseAnimator pulse;
    bool storeHovered = false;
    ValueWrapper<bool> storeOverlay, storeNotification, audition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Header)
};
