#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Asks the user to name a take that has just been recorded, or to discard it: a 380 x 200 card
// centred over the whole overlay, with a name editor (at most 128 characters, prefilled and
// selected so that typing replaces it), "Save" (enabled while the trimmed name is not empty; Return
// does the same) and "Don't save". A release outside the card calls onDismiss. The dialog only
// reports; its owner acts and removes it. Message thread only.
class SaveRecordingDialog : public juce::Component
{
public:
    explicit SaveRecordingDialog(const juce::String& defaultName);
    ~SaveRecordingDialog() override;

    std::function<void(const juce::String&)> onSave;
    std::function<void()> onDiscard;
    std::function<void()> onDismiss;

    static constexpr int cardWidth = 380;
    static constexpr int cardHeight = 200;
    static constexpr int maxNameLength = 128;

    juce::Rectangle<int> getCard() const noexcept;

    void mouseUp(const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getDiscardButton() noexcept { return discardButton; }

private:
    void focusName();
    void updateSaveEnablement();
    void commit();

    juce::TextEditor nameEditor;
    juce::TextButton saveButton{"Save"};
    juce::TextButton discardButton{"Don't save"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SaveRecordingDialog)
};
