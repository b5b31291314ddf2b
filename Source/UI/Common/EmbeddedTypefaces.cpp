/*
 * Builds the typefaces once from embedded font data and then finds them by comparing style names.
 */
#include "UI/Common/EmbeddedTypefaces.h"

#include "Common/EmbeddedResources.h"

namespace VAROStyle
{
EmbeddedTypefaces::EmbeddedTypefaces()
{
    for (const auto* fileName : fileNames)
    {
        const auto resource = VARO::EmbeddedResources::get(fileName);
        // A skipped file moves later faces forward, so positions in typefaces need not match those
        // in fileNames.
        if (resource.data == nullptr || resource.size <= 0)
            continue;

        if (auto face =
                juce::Typeface::createSystemTypefaceFor(resource.data, static_cast<size_t>(resource.size)))
            typefaces.add(face);
    }
}

juce::Typeface::Ptr EmbeddedTypefaces::getStyle(const juce::String& style) const
{
    for (const auto& face : typefaces)
        if (face->getStyle() == style)
            return face;
    return nullptr;
}
} // namespace VAROStyle
