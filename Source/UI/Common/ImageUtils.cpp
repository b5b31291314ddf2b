/*
 * Looks up embedded data by file name and turns it into images: decoded directly, cut into film
 * strip frames, or rendered from SVG. Missing data or failed decoding comes back as a null image
 * or an empty array, so callers test the result instead of catching errors.
 */
#include "UI/Common/ImageUtils.h"

#include "Common/EmbeddedResources.h"
#include "svg_render/SvgRender.h"

namespace ImageUtils
{
juce::Image loadImageResource(const juce::String& fileName)
{
    const auto resource = VARO::EmbeddedResources::get(fileName);
    if (resource.data == nullptr || resource.size <= 0)
        return {};
    return juce::ImageFileFormat::loadFrom(resource.data, static_cast<size_t>(resource.size));
}

juce::int64 frameCacheKey(const juce::String& fileName, int frameIndex)
{
    // The frame height is not part of the key, so a strip has to be loaded with one height as long
    // as its frames are cached.
    return (fileName + juce::String(frameIndex)).hashCode64();
}

juce::Array<juce::Image> loadStrippedResourceCached(const juce::String& fileName, int frameHeight)
{
    const auto resource = VARO::EmbeddedResources::get(fileName);
    if (resource.data == nullptr || resource.size <= 0 || frameHeight <= 0)
        return {};

    const auto strip = juce::ImageCache::getFromMemory(resource.data, resource.size);
    if (!strip.isValid())
        return {};

    // Whole frames count, a remainder is left out: a height of 1000 with frames of 170 gives 5 and
    // leaves 150 rows unused.
    const auto frameCount = strip.getHeight() / frameHeight;
    if (frameCount <= 0)
        return {};

    // Frame 0 stands for the whole strip: if the cache lacks it, every frame is cut and filed
    // again. The loop below still checks each frame, since the cache can drop them one by one.
    if (!juce::ImageCache::getFromHashCode(frameCacheKey(fileName, 0)).isValid())
        for (int k = 0; k < frameCount; ++k)
            juce::ImageCache::addImageToCache(
                strip.getClippedImage({0, k * frameHeight, strip.getWidth(), frameHeight}),
                frameCacheKey(fileName, k));

    juce::Array<juce::Image> frames;
    frames.ensureStorageAllocated(frameCount);
    for (int k = 0; k < frameCount; ++k)
    {
        auto frame = juce::ImageCache::getFromHashCode(frameCacheKey(fileName, k));
        // A later frame dropped by the cache on its own: cut it again.
        if (!frame.isValid())
        {
            frame = strip.getClippedImage({0, k * frameHeight, strip.getWidth(), frameHeight});
            juce::ImageCache::addImageToCache(frame, frameCacheKey(fileName, k));
        }
        frames.add(frame);
    }
    return frames;
}
juce::Image renderSvgResourceAtTwice(const char* fileName)
{
    const auto resource = VARO::EmbeddedResources::get(fileName);
    if (resource.data == nullptr || resource.size <= 0)
        return {};
    const auto tree =
        zr::SvgRender::RenderTree::parse(resource.data, static_cast<std::size_t>(resource.size));
    if (!tree.hasTree())
        return {};
    const auto size = tree.getSize();
    // This factor has to match the zoom passed to renderTree, or the drawing would be cropped or
    // leave an empty margin. A width of 15.3 gives 31 pixels.
    const auto width = juce::roundToInt(size.x * 2.0), height = juce::roundToInt(size.y * 2.0);
    if (width < 1 || height < 1)
        return {};
    return zr::SvgRender::renderTree(tree.getTree(), {zr_svg_fit_zoom, 2.0f}, juce::Colours::transparentBlack,
                                     {0, 0, width, height});
}
} // namespace ImageUtils
