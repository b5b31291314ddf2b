#pragma once

#include "halcyra_ui/SVGComponents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace VARO::PanelArt
{
// An embedded bitmap by its file name, decoded through the framework's image cache; a null image
// when there is none.
juce::Image image(const juce::String& fileName);

// An embedded SVG by its file name as an image component; null when there is none.
std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> svg(const juce::String& fileName);

// An SVG button of the embedded images "<stem>_off.svg", "<stem>_on.svg" and "<stem>_hover.svg"
// (or "<stem>=off.svg" and so on when the names use "="); null when the images are missing.
std::unique_ptr<Halcyra::SVGComponents::ButtonComponent>
button(const juce::String& name, const juce::String& stem, const juce::String& separator = "_");
// The product's own face (Montserrat, from the embedded files) at that height and style
// ("Regular", "Medium", "Bold", "Light"), whoever owns the process-wide default look-and-feel.
juce::Font font(float height, const juce::String& style = "Regular");
} // namespace VARO::PanelArt

// A panel of the main view drawn from its background bitmap, stretched over its bounds with high
// resampling quality. Panels whose views are still to come show their background and nothing else.
class ImagePanel : public juce::Component
{
public:
    explicit ImagePanel(const juce::String& backgroundFileName);

    void paint(juce::Graphics& g) override;

protected:
    juce::Image background;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ImagePanel)
};
