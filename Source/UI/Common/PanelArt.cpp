/*
 * Turns embedded files, looked up by name, into bitmaps, SVG components and fonts. A failed lookup
 * gives a null result, or for fonts a fallback face, so callers must test pointers and images
 * before use. ImagePanel does its lookup once, at construction, and only stretches the stored
 * bitmap when painting.
 */
#include "UI/Common/PanelArt.h"

#include "Common/EmbeddedResources.h"
#include "UI/Common/EmbeddedTypefaces.h"

namespace VARO::PanelArt
{
juce::Image image(const juce::String& fileName)
{
    const auto resource = EmbeddedResources::get(fileName);
    if (resource.data == nullptr || resource.size <= 0)
        return {};
    return juce::ImageCache::getFromMemory(resource.data, resource.size);
}

std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> svg(const juce::String& fileName)
{
    const auto resource = EmbeddedResources::get(fileName);
    if (resource.data == nullptr || resource.size <= 0)
        return nullptr;
    return std::make_unique<Halcyra::SVGComponents::StaticImageComponent>(resource.data, resource.size);
}

std::unique_ptr<Halcyra::SVGComponents::ButtonComponent>
button(const juce::String& name, const juce::String& stem, const juce::String& separator)
{
    const auto off = EmbeddedResources::get(stem + separator + "off.svg");
    const auto on = EmbeddedResources::get(stem + separator + "on.svg");
    const auto hover = EmbeddedResources::get(stem + separator + "hover.svg");
    if (off.data == nullptr || on.data == nullptr)
        return nullptr;
    auto made =
        std::make_unique<Halcyra::SVGComponents::ButtonComponent>(name, off.data, off.size, on.data, on.size);
    // The hover picture is optional, and the one file serves both hover setters. The button built
    // from them replaces the first one.
    if (hover.data != nullptr)
        made = std::make_unique<Halcyra::SVGComponents::ButtonComponent>(
            made->withHoverImage(hover.data, hover.size).withOnHoverImage(hover.data, hover.size));
    return made;
}
juce::Font font(float height, const juce::String& style)
{
    juce::SharedResourcePointer<VAROStyle::EmbeddedTypefaces> faces;
    // A style with no face falls back to JUCE's default font at the same height.
    if (auto face = faces->getStyle(style))
        return juce::Font(face).withHeight(height);
    return juce::Font(height);
}
} // namespace VARO::PanelArt

ImagePanel::ImagePanel(const juce::String& backgroundFileName)
    : background(VARO::PanelArt::image(backgroundFileName))
{
    // JUCE skips painting what lies behind an opaque component, so the flag is set only when the
    // bitmap exists and has no alpha channel.
    setOpaque(background.isValid() && !background.hasAlphaChannel());
}

void ImagePanel::paint(juce::Graphics& g)
{
    if (!background.isValid())
        return;
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImage(background, getLocalBounds().toFloat());
}
