#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace TarnelDigital::StateHandling
{
// A model that fills a juce::ComboBox it is connected to and hears its choices.
class ComboBoxModel : private juce::ComboBox::Listener
{
public:
    using ComboBoxRef = std::optional<std::reference_wrapper<juce::ComboBox>>;

    ~ComboBoxModel() override
    {
        if (comboBox)
            comboBox->get().removeListener(this);
    }

    virtual void comboBoxChanged(juce::ComboBox* box) override = 0;

    // Connects another combo box (or none), then refreshes.
    virtual void setComboBox(ComboBoxRef box)
    {
        if (comboBox)
            comboBox->get().removeListener(this);
        comboBox = box;
        if (comboBox)
        {
            comboBox->get().removeListener(this);
            comboBox->get().addListener(this);
        }
        refresh();
    }

    virtual ComboBoxRef getComboBox() const { return comboBox; }
    virtual void populateItems() = 0;

    virtual void clearItems()
    {
        if (comboBox)
            comboBox->get().clear(juce::dontSendNotification);
    }

    virtual void refresh()
    {
        clearItems();
        populateItems();
    }

protected:
    ComboBoxRef comboBox;
};
} // namespace TarnelDigital::StateHandling
