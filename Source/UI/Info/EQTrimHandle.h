#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The grip of a slot's EQ trim (-12 to +12 dB): a narrow strip beside the EQ graph that draws a double
// arrow at the trim's height on the graph's level scale. Drag it up or down (Shift: a fifth of the
// speed); double click or Alt-click resets it. Each drag or reset is one "EQ Trim" undo step that
// re-selects the slot. A drag starts from the parameter's value at the press, whatever level the
// owner last showed.
class EQTrimHandle : public juce::Component
{
public:
    inline static const juce::String transactionName{"EQ Trim"};
    static constexpr float glyphHalfHeight = 6.0f;
    static constexpr float hitMargin = 8.0f;

    EQTrimHandle(juce::AudioProcessorValueTreeState& parameters, juce::UndoManager& undoManager, int slot,
                 std::function<void(int)> selectSlot);
    ~EQTrimHandle() override;

    std::function<void(bool)> onHoverChanged;
    std::function<void(bool)> onDragStateChanged;

    int slotIndex;
    bool disabled = false;
    float trimLevel = 0.0f;

    float lineY() const;
    bool isOnHitBand(float y) const;
    bool isHovered() const noexcept { return hovered; }
    bool isDragging() const noexcept { return dragging; }
    void resetToDefault();

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

private:
    juce::RangedAudioParameter* findParameter() const;
    void setHovered(bool shouldBeHovered);

    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager& undoManager;
    std::function<void(int)> selectSlot;
    juce::Image defaultImage, hoverImage;
    bool hovered = false;
    bool dragging = false;
    float dragStartValue = 0.0f;
    float dragLevel = 0.0f;
    juce::Point<float> lastMousePosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EQTrimHandle)
};
