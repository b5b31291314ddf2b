/*
 * Turns the embedded font and image data into objects the drawing code can use. Fonts are built
 * once per TDFonts instance, while images are decoded on request and then served from the
 * framework's image cache.
 */
#include "TD_core/TDSharedResources.h"

#include <BinaryData.h>

namespace
{
juce::Font fontFromData(const char* data, int size)
{
    // Data that yields no typeface falls back to a default font, so the TDFonts constructor
    // completes either way.
    if (auto face = juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size)))
        return juce::Font(face);
    return {};
}
} // namespace

TDFonts::TDFonts()
    : boldFont(fontFromData(BinaryData::Montserrat_Bold_ttf, BinaryData::Montserrat_Bold_ttfSize))
    , mediumFont(fontFromData(BinaryData::Montserrat_Medium_ttf, BinaryData::Montserrat_Medium_ttfSize))
    , regularFont(fontFromData(BinaryData::Montserrat_Regular_ttf, BinaryData::Montserrat_Regular_ttfSize))
    , lightFont(fontFromData(BinaryData::Montserrat_Light_ttf, BinaryData::Montserrat_Light_ttfSize))
    , lightFont2(fontFromData(BinaryData::Montserrat_Light_ttf, BinaryData::Montserrat_Light_ttfSize))
    , lightFont3(fontFromData(BinaryData::Montserrat_Light_ttf, BinaryData::Montserrat_Light_ttfSize))
{
}

juce::Image getTDImageFromAssets(const char* name)
{
    const juce::String assetName = name != nullptr ? juce::String::fromUTF8(name) : juce::String();
    // The image cache is shared by the whole process, so the suffix keeps these keys apart from
    // hashes of the bare names.
    const auto hash = (assetName + "@tarnel_tdcore_assets").hashCode64();

    // The cache may drop an image that nobody has used for a while; the next request then decodes
    // it again below.
    if (auto cached = juce::ImageCache::getFromHashCode(hash); cached.isValid())
        return cached;

    juce::Image image;
    if (assetName == "SettingsLogo")
        image = juce::ImageFileFormat::loadFrom(BinaryData::Settings_Logo_png,
                                                static_cast<size_t>(BinaryData::Settings_Logo_pngSize));
    else if (assetName == "MainMenu")
        image = juce::ImageFileFormat::loadFrom(BinaryData::MainMenu_Icon_png,
                                                static_cast<size_t>(BinaryData::MainMenu_Icon_pngSize));
    else if (assetName == "info")
        image = juce::ImageFileFormat::loadFrom(BinaryData::info_png,
                                                static_cast<size_t>(BinaryData::info_pngSize));

    // Only valid images are cached, so an unknown name runs through the comparisons again each
    // time.
    if (image.isValid())
        juce::ImageCache::addImageToCache(image, hash);
    return image;
}
