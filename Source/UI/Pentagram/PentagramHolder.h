#pragma once

#include "UI/Attachments/SlotAwareAttachments.h"
#include "State/ValueWrapper.h"
#include "UI/Common/ContextPopupLookAndFeel.h"
#include "UI/Common/IRDragAndDropTarget.h"
#include "UI/Common/PanelArt.h"
#include "UI/Pentagram/MouseEvents.h"
#include "UI/Pentagram/SlotComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

class ApplicationState;
class MixerState;

// The pentagon whose corners are the five slots: slot, solo and power buttons on each corner, the
// blend marker inside with the lines between the active corners, Export and Auto Align, drop targets
// while IRs are dragged, and an overlay in audition mode. Keeps no model: it shows the application
// state and sends every edit to it. Slot parameters may change on any thread; their listener only
// raises a flag that the view's message-thread timer picks up.
class Pentagram : public juce::Component,
                  public juce::ChangeListener,
                  public juce::AudioProcessorParameter::Listener,
                  public juce::FileDragAndDropTarget,
                  private juce::Timer
{
public:
    static constexpr float designWidth = 381.0f;
    static constexpr float designHeight = 380.0f;
    static constexpr float markerRadiusDesign = 11.5f;
    static const juce::Rectangle<float> mixerAreaDesign;

    explicit Pentagram(ApplicationState& state);
    ~Pentagram() override;

    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    void updateSlotStates();
    void updateButtonStates();
    void updateMarkerPosition();
    void setInteractiveElementsVisible(bool visible);

    class MixerLines : public juce::Component
    {
    public:
        explicit MixerLines(Pentagram& owner);
        void paint(juce::Graphics& g) override;
        // The closed outline through the active corners in slot order (empty below two).
        juce::Path makePath() const;

    private:
        Pentagram& owner;
    };

    class IRTarget : public juce::Component, public IRDragAndDropTarget
    {
    public:
        IRTarget(ApplicationState& state, int slot);
        void resized() override;
        void itemDragEnter(const SourceDetails& details) override;
        void itemDragExit(const SourceDetails& details) override;
        void setDragOver(bool over) override;

    private:
        std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> idle, highlight;
    };

    // Public for the IR list (blink after a load) and for tests.
    juce::OwnedArray<SlotComponent> slotComponents;
    juce::OwnedArray<Halcyra::SVGComponents::ButtonComponent> soloButtons;
    juce::OwnedArray<Halcyra::SVGComponents::ButtonComponent> powerButtons;
    juce::OwnedArray<Halcyra::SVGComponents::StaticImageComponent> soloDisabledImages;
    std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> exportButton, autoAlignButton;
    std::unique_ptr<MouseEvents> mouseEvents;
    std::unique_ptr<MixerLines> mixerLines;
    juce::OwnedArray<IRTarget> irTargets;
    std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> auditionOverlay;
    juce::Label bypassedLabel, auditionHintLabel;
    std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> marker, markerHover;

    juce::Rectangle<float> getMixerArea() const noexcept { return mixerArea; }
    float getScale() const;
    int activeCount() const;

private:
    void timerCallback() override;
    void refreshFromParameters();
    void showDropTargets(bool fileDragFromOutside);
    void updateDropTargetVisibility();
    IRTarget* targetAt(juce::Point<int> position) const;
    void onSolo(int slot);
    void onPower(int slot);
    void onSlotDoubleClick(int slot);
    void showSlotMenu(int slot, const juce::MouseEvent& e);
    void onMarkerHover(bool hovered);
    float parameterValue(int slot, bool solo) const;

    ApplicationState& state;
    MixerState& mixerState;
    std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> background;
    std::unique_ptr<SlotAwareButtonAttachment> autoAlignAttachment;
    juce::Rectangle<float> pentagonBounds;
    bool markerHovered = false;
    bool externalFileDrag = false;
    ValueWrapper<bool> audition;
    ValueWrapper<bool> fileDragActive;
    ValueWrapper<int> selectedImpulse;
    juce::Rectangle<float> mixerArea;
    std::vector<juce::AudioParameterBool*> listenedParameters;
    std::atomic<bool> parametersChanged{false};
    UI::Common::SharedContextPopupLookAndFeel contextLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Pentagram)
};

// The mixer panel (381 x 381): its background with the pentagon filling it.
class PentagramHolder : public ImagePanel
{
public:
    explicit PentagramHolder(ApplicationState& state);
    ~PentagramHolder() override;

    void resized() override;

    Pentagram pentagram;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PentagramHolder)
};
