#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TarnelDigital::Tooltips
{
// Follows the mouse over a component and everything nested in it, and publishes which tooltip id
// the control under the mouse carries (its property "Tooltip"), or that control's own tooltip text
// when it carries none, and the language the texts are to be shown in. It draws nothing: its owner
// listens to the values and shows the text.
class TooltipController : public juce::MouseListener,
                          public juce::ValueTree::Listener,
                          public juce::Value::Listener
{
public:
    // The language preference tree is shared, not copied: changing its "Value" changes the language.
    TooltipController(juce::Component& owner, juce::ValueTree languagePreference);
    ~TooltipController() override;

    // Sets languageId and languageIndex from the preference's value.
    void updateLanguageId();

    juce::Value tooltipId{juce::var(juce::String())};
    juce::Value fallbackText;
    juce::Value languageId{juce::var(juce::String())};
    juce::Value languageIndex; // 1-based position of the value among the allowed values; 0 if absent

private:
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueChanged(juce::Value& value) override;

    juce::ValueTree languagePreference;
    juce::Component& owner;

    JUCE_DECLARE_NON_COPYABLE(TooltipController)
};

// The language preference the editor builds: "TooltipLanguage", value "English", English the only
// allowed value. It lives in memory only.
juce::ValueTree makeTooltipLanguagePreference();
} // namespace TarnelDigital::Tooltips
