#pragma once

#include "UI/Common/PanelArt.h"

#include <functional>

class ApplicationState;

// The bar across the top of the main view (1260 x 53): the product logo on its background and the
// menu button that opens the burger menu. Its preset, snapshot, undo, audition and store controls
// come with their own views.
class Header : public ImagePanel
{
public:
    Header(ApplicationState& state, bool standalone);
    ~Header() override;

    void resized() override;

    // Called on every click of the menu button.
    std::function<void()> openMenuCallback;

    juce::Button& getMenuButton() noexcept { return *menuButton; }

    static constexpr int width = 1260;
    static constexpr int height = 53;
    inline static const juce::Rectangle<int> menuButtonBounds{1213, 7, 40, 40};

private:
    std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> menuButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Header)
};
