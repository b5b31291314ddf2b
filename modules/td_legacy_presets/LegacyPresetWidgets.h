#pragma once

#include "TD_core/FloatPrecisionComponents.h"
#include "TD_core/PopupPalettes.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The product's hover texts of the older preset browser, by text id. Empty in this product.
namespace VaroStudio
{
extern const std::map<int, const char*> VaroTexts_en;
}

namespace TD_Core
{
namespace PresetManager
{
// The older browser's palette: popup background, close button pressed and under the mouse, name
// editor background and highlight, light text, the close button's cross.
struct Colors
{
    const juce::Colour& operator[](size_t index) const { return colours.at(index); }

    std::array<juce::Colour, 7> colours{juce::Colour(0xff28282cu), juce::Colour(0xff464646u),
                                        juce::Colour(0xff373737u), juce::Colour(0xff373737u),
                                        juce::Colour(0xff464646u), juce::Colour(0xffc8c8c8u),
                                        juce::Colour(0xff969696u)};
};

// Font 0 Montserrat Medium (the name editor), font 1 Montserrat Regular (the panel titles).
struct Fonts
{
    Fonts();
    const juce::Font& operator[](size_t index) const { return index == 0 ? medium : regular; }

    juce::Font medium;
    juce::Font regular;
};
} // namespace PresetManager

// The hover text of a text id, empty when the table has none.
juce::String legacyHoverText(int textId);

// A toggle button drawn from up to four embedded SVG images (<base>_svg, _off_svg, _hover_svg,
// _on_svg; a missing one stays empty), fitted to its exact float bounds.
class SvgButton : public juce::DrawableButton, public FloatPrecisionPositioner
{
public:
    SvgButton(const juce::String& name, const std::string& svgBaseName);

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override { juce::DrawableButton::mouseDown(event); }
    void mouseUp(const juce::MouseEvent& event) override { juce::DrawableButton::mouseUp(event); }
    juce::Rectangle<float> getImageBounds() const override { return getLocalBoundsFloat(); }

    juce::Label* descriptionLabel = nullptr;
    int textId = 0;
    // plain, off, hover, on
    std::vector<std::unique_ptr<juce::Drawable>> images;

protected:
    // Sets the eight images; the normal one is the on image when showOnAsNormal.
    void applyImages(bool showOnAsNormal);
    juce::Drawable* image(size_t index) const
    {
        return index < images.size() ? images[index].get() : nullptr;
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SvgButton)
};

// An SvgButton that can flash its on image: each timer tick counts the blink down and shows the on
// image in the off state while the count is odd.
class SvgButtonWithBlinking : public SvgButton, private juce::Timer
{
public:
    using SvgButton::SvgButton;
    ~SvgButtonWithBlinking() override { stopTimer(); }

    // Starts (or restarts) a blink of that many half-periods.
    void startBlinking(int halfPeriods, int halfPeriodMs);
    int getBlinkCountdown() const { return blinkCountdown; }
    bool isBlinking() const { return isTimerRunning(); }

    void timerCallback() override;

private:
    int blinkCountdown = 0;
};

// A transparent component over a button that hands it the mouse over a larger area.
class ExpandedButtonOverlay : public juce::Component
{
public:
    explicit ExpandedButtonOverlay(juce::Component& target);

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

private:
    juce::MouseEvent forTarget(const juce::MouseEvent& event) const;
    juce::Component& target;
};

// A rounded text button of the browser and its popups; its label is its component name.
class PresetManagerPopupWindowButton : public FloatPrecisionTextButton
{
public:
    explicit PresetManagerPopupWindowButton(const juce::String& text);

    void paintButton(juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    juce::SharedResourcePointer<PresetManager::Colors> colors;
    juce::SharedResourcePointer<PopupColors> popupColors;
    juce::SharedResourcePointer<PresetManager::Fonts> fonts;
    juce::SharedResourcePointer<PopupFonts> popupFonts;
    bool highlighted = false;
    juce::Colour highlightColour;
};

// A button drawn as one item of a popup menu (the browser's drop-down entries).
class PresetManagerDropdownButton : public juce::TextButton
{
public:
    explicit PresetManagerDropdownButton(const juce::String& name, const juce::String& text = {});

    void paintButton(juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    juce::SharedResourcePointer<PresetManager::Colors> colors;
    juce::SharedResourcePointer<PresetManager::Fonts> fonts;
    juce::String displayText;
};
} // namespace TD_Core
