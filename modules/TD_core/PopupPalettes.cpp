/*
 * Builds the popup fonts from font data compiled into the binary, once per PopupFonts object.
 */
#include "TD_core/PopupPalettes.h"

#include <BinaryData.h>

namespace
{
juce::Font embeddedFont(const char* data, int size)
{
    if (auto face = juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size)))
        return juce::Font(face);
    // Reached when no typeface could be made from the data: a default font stands in.
    return {};
}
} // namespace

PopupFonts::PopupFonts()
    : lightFont(embeddedFont(BinaryData::Montserrat_Light_ttf, BinaryData::Montserrat_Light_ttfSize))
    , mediumFont(embeddedFont(BinaryData::Montserrat_Medium_ttf, BinaryData::Montserrat_Medium_ttfSize))
{
}
