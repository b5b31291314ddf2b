#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A popup of the main view's overlay at its fixed size: the product's dialog card (header band with
// the title, divider, outline) or, when it has one, its own background artwork, and a close button
// in the top-right corner that calls onClose.
class PopupCard : public juce::Component
{
public:
    PopupCard(const juce::String& name, const juce::String& title, int width, int height,
              const juce::String& backgroundFileName = {});
    ~PopupCard() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    std::function<void()> onClose;

    juce::Button& getCloseButton() noexcept { return closeButton; }

protected:
    juce::String title;
    juce::Image background;
    juce::ImageButton closeButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PopupCard)
};
