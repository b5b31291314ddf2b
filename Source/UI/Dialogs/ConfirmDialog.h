#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Asks the user to confirm or cancel one action: a 360 x 170 box centred over the area it covers,
// with a title, a message of up to three lines and two buttons. It decides nothing: it reports the
// answer through its callbacks, and its owner removes it. A release outside the box cancels.
class ConfirmDialog : public juce::Component
{
public:
    ConfirmDialog(const juce::String& title, const juce::String& message, const juce::String& confirmText,
                  const juce::String& cancelText);
    ~ConfirmDialog() override;

    void mouseUp(const juce::MouseEvent& event) override;
    // Escape cancels.
    bool keyPressed(const juce::KeyPress& key) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    std::function<void()> onConfirm;
    std::function<void()> onCancel;

    static constexpr int boxWidth = 360;
    static constexpr int boxHeight = 170;
    juce::Rectangle<int> getBox() const;

    juce::TextButton& getConfirmButton() noexcept { return confirmButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

private:
    juce::String title;
    juce::String message;
    juce::TextButton confirmButton;
    juce::TextButton cancelButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ConfirmDialog)
};
