#pragma once

#include "State/ValueWrapper.h"
#include "halcyra_ui/SVGComponents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The small cells of an IR list row: where the IR is loaded, its favourite mark and its info
// button, and the hidden holder of the audition switch. They show the row they are given and report
// clicks; the table decides what a click does. Message thread only.

// A pentagon that shows whether the row's IR is loaded in a slot; a click selects such a slot (and
// steps through them when the IR is loaded in several).
class SlotIndicator : public juce::Component
{
public:
    SlotIndicator();
    ~SlotIndicator() override;

    void setLoadedSlot(const ValueWrapper<juce::String>& wrapper);
    void setSelectedSlot(const ValueWrapper<int>& wrapper);
    void setRowSelected(bool selected);
    void setAuditionMode(bool audition);
    void updateVisibility();

    // Which image shows: 0 none, 1 off, 2 on, 3 selected-off, 4 hover.
    enum class Shown
    {
        none,
        off,
        on,
        selectedOff,
        hover
    };
    Shown getShown() const;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void resized() override;

    std::function<void(int)> onSlotClicked;

private:
    bool hasLoadedSlot() const;

    ValueWrapper<juce::String> loadedSlot{juce::ValueTree(), "LoadedSlot", nullptr, juce::String()};
    ValueWrapper<int> selectedSlot{juce::ValueTree(), "Selected", nullptr, 0};
    bool rowSelected = false;
    bool hovered = false;
    bool auditionMode = false;
    int lastCycledSlot = 0;
    std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> offImage, onImage, selectedOffImage,
        hoverImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SlotIndicator)
};

// Two buttons (one for unselected rows, one for the selected row) of one cell, placed alike.
class TwinButtonCell : public juce::Component
{
public:
    void setSelected(bool selected);
    bool isShowingSelected() const noexcept { return showSelected; }
    juce::Button* getNormalButton() const noexcept { return normalButton.get(); }
    juce::Button* getSelectedButton() const noexcept { return selectedButton.get(); }
    juce::Button* getShownButton() const noexcept
    {
        return showSelected ? getSelectedButton() : getNormalButton();
    }

    void resized() override;

protected:
    void adopt(std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> normal,
               std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> selected,
               const juce::String& tooltip);

    std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> normalButton;
    std::unique_ptr<Halcyra::SVGComponents::ButtonComponent> selectedButton;
    bool showSelected = false;
};

// The favourite mark: a click flips the row's Favourite property at once and reports the new state.
class Favourite : public TwinButtonCell
{
public:
    Favourite();
    ~Favourite() override;

    // Both buttons follow (and write) this value: the row tree's Favourite property.
    void setFavouriteValue(const juce::Value& value);

    std::function<void(bool)> onFavouriteToggled;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Favourite)
};

// The info button; the table gives both buttons the same onClick.
class InfoButtonComp : public TwinButtonCell
{
public:
    InfoButtonComp();
    ~InfoButtonComp() override;

    void setOnClick(std::function<void()> handler);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InfoButtonComp)
};

// Holds the audition switch's state for the search panel; never shown.
class AuditionButton : public juce::Button
{
public:
    AuditionButton();
    void paintButton(juce::Graphics&, bool, bool) override {}
};
