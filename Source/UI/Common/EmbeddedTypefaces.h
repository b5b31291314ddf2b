#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace VAROStyle
{
// The five Montserrat faces made from the embedded font files, in the order the look-and-feel
// registers them: Regular, Medium, Bold, Light, Italic. Shared by everything that holds one through
// juce::SharedResourcePointer<EmbeddedTypefaces>, and released with its last holder, so no typeface
// outlives the editors that use it. A face whose file is missing or unreadable is left out.
class EmbeddedTypefaces
{
public:
    EmbeddedTypefaces();

    static constexpr const char* familyName = "Montserrat";

    // The embedded font files, in registration order.
    static constexpr std::array<const char*, 5> fileNames{"Montserrat_Regular.ttf", "Montserrat_Medium.ttf",
                                                          "Montserrat_Bold.ttf", "Montserrat_Light.ttf",
                                                          "Montserrat-Italic.ttf"};

    const juce::Array<juce::Typeface::Ptr>& getAll() const noexcept { return typefaces; }

    // The face of that style ("Regular", "Medium", "Bold", "Light", "Italic"), or null.
    juce::Typeface::Ptr getStyle(const juce::String& style) const;

private:
    juce::Array<juce::Typeface::Ptr> typefaces;

    JUCE_DECLARE_NON_COPYABLE(EmbeddedTypefaces)
};
} // namespace VAROStyle
