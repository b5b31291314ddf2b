#include "UI/Common/ValueLabelBinding.h"

#include <memory>

namespace UI::Common
{
void bindValueLabelToSlider(juce::Slider& slider, juce::Label& label, juce::String name)
{
    // The slider starts a drag on every mouse press and ends it on the release, so the flag is set
    // exactly while a button is held on it. It also holds when the press comes from a touch or a
    // synthetic event that the desktop's mouse sources never saw.
    auto held = std::make_shared<bool>(false);

    slider.onDragStart = [&slider, &label, held]
    {
        *held = true;
        label.setText(slider.getTextFromValue(slider.getValue()), juce::dontSendNotification);
    };

    slider.onValueChange = [&slider, &label, held]
    {
        if (*held || slider.isMouseButtonDown())
            label.setText(slider.getTextFromValue(slider.getValue()), juce::dontSendNotification);
    };

    slider.onDragEnd = [&label, held, name = std::move(name)]
    {
        *held = false;
        label.setText(name, juce::dontSendNotification);
    };
}
} // namespace UI::Common
