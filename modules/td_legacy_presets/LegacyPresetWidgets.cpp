#include "td_legacy_presets/LegacyPresetWidgets.h"

#include <BinaryData.h>

namespace VaroStudio
{
const std::map<int, const char*> VaroTexts_en{};
}

namespace TD_Core
{
namespace LegacyWidgetsDetail
{
juce::Font legacyEmbeddedFont(const char* data, int size)
{
    if (auto face = juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size)))
        return juce::Font(face);
    return {};
}

std::unique_ptr<juce::Drawable> embeddedDrawable(const std::string& resourceName)
{
    int size = 0;
    if (const auto* data = BinaryData::getNamedResource(resourceName.c_str(), size);
        data != nullptr && size > 0)
        return juce::Drawable::createFromImageData(data, static_cast<size_t>(size));
    return nullptr;
}
} // namespace LegacyWidgetsDetail

PresetManager::Fonts::Fonts()
    : medium(LegacyWidgetsDetail::legacyEmbeddedFont(BinaryData::Montserrat_Medium_ttf,
                                                     BinaryData::Montserrat_Medium_ttfSize))
    , regular(LegacyWidgetsDetail::legacyEmbeddedFont(BinaryData::Montserrat_Regular_ttf,
                                                      BinaryData::Montserrat_Regular_ttfSize))
{
}

juce::String legacyHoverText(int textId)
{
    const auto found = VaroStudio::VaroTexts_en.find(textId);
    return found != VaroStudio::VaroTexts_en.end() && found->second != nullptr
               ? juce::String::fromUTF8(found->second)
               : juce::String();
}

// ---- SvgButton -----------------------------------------------------------------------------------

SvgButton::SvgButton(const juce::String& name, const std::string& svgBaseName)
    : juce::DrawableButton(name, juce::DrawableButton::ImageFitted)
    , FloatPrecisionPositioner(static_cast<juce::Component&>(*this))
{
    setName(name);
    for (const char* suffix : {"_svg", "_off_svg", "_hover_svg", "_on_svg"})
        images.push_back(LegacyWidgetsDetail::embeddedDrawable(svgBaseName + suffix));
    setClickingTogglesState(true);
    applyImages(false);
}

void SvgButton::applyImages(bool showOnAsNormal)
{
    auto* plain = image(0);
    auto* off = image(1) != nullptr ? image(1) : plain;
    auto* hover = image(2);
    auto* on = image(3);
    setImages(showOnAsNormal ? on : off, hover, on, nullptr, on, hover, on, on);
}

void SvgButton::mouseEnter(const juce::MouseEvent& event)
{
    if (descriptionLabel != nullptr)
    {
        descriptionLabel->setText(legacyHoverText(textId), juce::dontSendNotification);
        descriptionLabel->setVisible(true);
    }
    juce::DrawableButton::mouseEnter(event);
}

void SvgButton::mouseExit(const juce::MouseEvent& event)
{
    if (descriptionLabel != nullptr)
    {
        descriptionLabel->setText({}, juce::dontSendNotification);
        descriptionLabel->setVisible(false);
    }
    juce::DrawableButton::mouseExit(event);
}

void SvgButtonWithBlinking::startBlinking(int halfPeriods, int halfPeriodMs)
{
    blinkCountdown = juce::jmax(0, halfPeriods);
    if (blinkCountdown > 0)
        startTimer(juce::jmax(1, halfPeriodMs));
}

void SvgButtonWithBlinking::timerCallback()
{
    if (--blinkCountdown <= 0)
    {
        blinkCountdown = 0;
        stopTimer();
    }
    applyImages(blinkCountdown % 2 == 1);
}

// ---- ExpandedButtonOverlay -----------------------------------------------------------------------

ExpandedButtonOverlay::ExpandedButtonOverlay(juce::Component& targetComponent)
    : target(targetComponent)
{
    setName(target.getName());
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

juce::MouseEvent ExpandedButtonOverlay::forTarget(const juce::MouseEvent& event) const
{
    return event.getEventRelativeTo(&target);
}

void ExpandedButtonOverlay::mouseMove(const juce::MouseEvent& event)
{
    target.mouseMove(forTarget(event));
}
void ExpandedButtonOverlay::mouseEnter(const juce::MouseEvent& event)
{
    target.mouseEnter(forTarget(event));
}
void ExpandedButtonOverlay::mouseExit(const juce::MouseEvent& event)
{
    target.mouseExit(forTarget(event));
}
void ExpandedButtonOverlay::mouseDown(const juce::MouseEvent& event)
{
    target.mouseDown(forTarget(event));
}
void ExpandedButtonOverlay::mouseUp(const juce::MouseEvent& event)
{
    target.mouseUp(forTarget(event));
}

// ---- Text buttons ----------------------------------------------------------------------------------

PresetManagerPopupWindowButton::PresetManagerPopupWindowButton(const juce::String& text)
{
    setName(text);
}

void PresetManagerPopupWindowButton::paintButton(juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const auto area = floatDrawingArea(*this, *this);
    const auto h = area.getHeight();
    const bool enabled = isEnabled(); // false also when a parent is disabled
    const auto& palette = *popupColors;

    juce::Colour fill;
    if (!enabled)
        fill = highlighted
                   ? highlightColour.withMultipliedBrightness(0.3f).withAlpha(static_cast<juce::uint8>(0xb2))
                   : palette[12];
    else if (isMouseOver || isButtonDown)
        fill = highlighted ? palette[15] : palette[10];
    else
        fill = highlighted ? palette[16] : palette[11];
    g.setColour(fill);
    g.fillRoundedRectangle(area, 0.15f * h);

    g.setColour(highlighted ? (enabled ? palette[18] : palette[19]) : (enabled ? palette[13] : palette[14]));
    g.setFont(popupFonts->mediumFont.withHeight(0.45f * h));
    g.drawText(getName(), area, juce::Justification::centred, true);
}

PresetManagerDropdownButton::PresetManagerDropdownButton(const juce::String& name, const juce::String& text)
    : juce::TextButton(name)
    , displayText(text)
{
}

void PresetManagerDropdownButton::paintButton(juce::Graphics& g, bool isMouseOver, bool)
{
    const int e = static_cast<int>(0.07 * getHeight());
    const juce::Rectangle<int> area(-e, 0, juce::jmax(0, getWidth() + 2 * e), getHeight());
    getLookAndFeel().drawPopupMenuItem(g, area, false, true, isMouseOver, false, false, displayText, {},
                                       nullptr, nullptr);
}
} // namespace TD_Core
