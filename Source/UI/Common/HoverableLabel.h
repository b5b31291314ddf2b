#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A text label that shows its text in its own colour while the mouse is over it, reports hovering
// and secondary clicks to its owner, and can stand in for a linked component (a button's extended
// surface): hovering or clicking the label hovers or clicks that component.
class HoverableLabel : public juce::Label
{
public:
    using juce::Label::Label;
    ~HoverableLabel() override;

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    std::function<void(bool)> onHoverChanged;
    std::function<void(const juce::MouseEvent&)> onPopupMenuClick;
    juce::Colour hoverColour;                   // transparent until the owner sets it
    juce::Component* linkedComponent = nullptr; // not owned
    bool hovered = false;

private:
    void setHovered(bool shouldBeHovered);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HoverableLabel)
};
