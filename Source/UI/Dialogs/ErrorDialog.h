#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Tells the user that something failed: a 360-wide box centred over the area it covers, with a
// header band holding the title, the message below it and one button. The box follows the message
// but never grows past the area it covers: a message too long for it wraps and scrolls. It reports
// a click on its button, or a release outside the box, through onClose; its owner removes it.
class ErrorDialog : public juce::Component
{
public:
    ErrorDialog(const juce::String& title, const juce::String& message, const juce::String& buttonText);
    ~ErrorDialog() override;

    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    std::function<void()> onClose;

    static constexpr int boxWidth = 360;
    static constexpr int messageWidth = 312;
    static constexpr int minimumMessageHeight = 50;
    // Space kept free above and below a box that would not fit.
    static constexpr int margin = 24;

    // The height the whole message needs (at least 50).
    int getMessageHeight() const noexcept { return messageHeight; }
    // The box over the current size, and the band the message is shown in.
    juce::Rectangle<int> getBox() const;
    juce::Rectangle<int> getMessageBand() const;
    // True when the message needs more room than the box gives it.
    bool messageScrolls() const;
    // The message as the box lays it out, messageWidth wide.
    static juce::TextLayout layoutMessage(const juce::String& message);

    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    const juce::String& getMessage() const noexcept { return message; }
    juce::Viewport& getMessageViewport() noexcept { return messageView; }

private:
    class MessageText;

    juce::String title;
    juce::String message;
    int messageHeight = minimumMessageHeight;
    juce::TextButton closeButton;
    juce::Viewport messageView;
    std::unique_ptr<MessageText> messageText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ErrorDialog)
};
