#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A drawable button whose clickable area can be narrowed to a rectangle centred in the button. An
// empty hitArea (all zeros) leaves the whole button clickable. The owner sets the size it wants; the
// next resize centres it.
class OneShotButton : public juce::DrawableButton
{
public:
    using juce::DrawableButton::DrawableButton;
    ~OneShotButton() override;

    bool hitTest(int x, int y) override;
    void resized() override;

    juce::Rectangle<int> hitArea;

private:
    bool hasHitArea() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OneShotButton)
};
