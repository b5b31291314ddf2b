/*
 * Wraps the C renderer in C++ ownership and turns SVG data into JUCE images. Parsing yields a
 * holder with either a tree and its options or an error text. Rendering chooses the fit that keeps
 * the aspect ratio, rounds it to whole pixels, fills a new image with the background and has the
 * renderer draw over it. Only the record of reported failures is locked here: renders of one tree
 * take no lock, so callers must keep them from overlapping.
 */
#include "svg_render/SvgRender.h"

#include <cmath>
#include <mutex>
#include <unordered_set>

namespace zr::SvgRender
{
namespace
{
// Says why an SVG does not draw, once for each distinct content, so that a view rebuilt many times
// does not fill the log.
void logParseFailureOnce(std::uint64_t key, const juce::String& reason)
{
    static std::mutex mutex;
    static std::unordered_set<std::uint64_t> reported;
    {
        // Parses may run on several threads, and the set is shared by the whole process. The lock
        // covers just the lookup, so the log is written without it.
        const std::scoped_lock lock(mutex);
        if (!reported.insert(key).second)
            return;
    }
    // DBG expands to nothing in release builds, which would leave the parameter unused.
    juce::ignoreUnused(reason);
    DBG("SVG image not drawn: " << reason);
}

// Ties go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int roundHalfEven(float value) noexcept
{
    return static_cast<int>(std::nearbyint(value));
}
} // namespace

std::uint64_t contentKey(const void* data, std::size_t size) noexcept
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
    {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

RenderTree::~RenderTree()
{
    reset();
}

// Taking the pointers with exchange leaves the source null, so its destructor frees nothing that
// now belongs here.
RenderTree::RenderTree(RenderTree&& other) noexcept
    : options(std::exchange(other.options, nullptr))
    , tree(std::exchange(other.tree, nullptr))
    , parseError(std::move(other.parseError))
{
}

RenderTree& RenderTree::operator=(RenderTree&& other) noexcept
{
    // Without this test, assigning a holder to itself would destroy the tree it is meant to keep.
    if (this != &other)
    {
        reset();
        options = std::exchange(other.options, nullptr);
        tree = std::exchange(other.tree, nullptr);
        parseError = std::move(other.parseError);
    }
    return *this;
}

// Each pointer is nulled as it is handed over for destruction, so a second call finds nothing to
// free. The error text stays.
void RenderTree::reset() noexcept
{
    if (options != nullptr)
        zr_svg_options_destroy(std::exchange(options, nullptr));
    if (tree != nullptr)
        zr_svg_tree_destroy(std::exchange(tree, nullptr));
}

RenderTree RenderTree::parse(const void* data, std::size_t size)
{
    RenderTree holder;
    holder.options = zr_svg_options_create();

    char* message = nullptr;
    zr_svg_tree* parsed = nullptr;
    const int status =
        zr_svg_tree_parse_data(static_cast<const char*>(data), size, holder.options, &parsed, &message);

    if (status == zr_svg_ok && parsed != nullptr)
    {
        holder.tree = parsed;
    }
    else
    {
        if (parsed != nullptr)
            zr_svg_tree_destroy(parsed);
        holder.parseError =
            message != nullptr ? juce::String::fromUTF8(message) : juce::String("not an SVG document");
        // The options are of no use without a tree.
        zr_svg_options_destroy(std::exchange(holder.options, nullptr));
        // Null data has no bytes to hash, so such failures share the key 0 and are logged once
        // between them.
        logParseFailureOnce(data != nullptr ? contentKey(data, size) : 0, holder.parseError);
    }
    // The holder has its own copy of the text by now. On success the message is null, which the
    // call accepts.
    zr_svg_free_message(message);
    return holder;
}

juce::Point<double> RenderTree::getSize() const noexcept
{
    if (tree == nullptr)
        return {-1.0, -1.0};
    const auto size = zr_svg_tree_get_size(tree);
    return {size.width, size.height};
}

juce::Image RenderTree::render(juce::Rectangle<float> bounds, juce::Colour background) const
{
    jassert(tree != nullptr);
    const auto size = getSize();
    const auto aspect = static_cast<float>(size.x / size.y);

    zr_svg_fit_mode fit{};
    float fittedWidth = 0.0f, fittedHeight = 0.0f;
    // Bounds wider in proportion than the SVG are limited by their height, others by their width.
    // An SVG of 40 x 20 (aspect 2) in bounds of 90 x 30 (ratio 3) becomes 60 x 30; in 50 x 30 it
    // becomes 50 x 25.
    if (bounds.getWidth() / bounds.getHeight() > aspect)
    {
        fit = {zr_svg_fit_height, bounds.getHeight()};
        fittedWidth = aspect * bounds.getHeight();
        fittedHeight = bounds.getHeight();
    }
    else
    {
        fit = {zr_svg_fit_width, bounds.getWidth()};
        fittedWidth = bounds.getWidth();
        fittedHeight = bounds.getWidth() / aspect;
    }

    // The edges are rounded, not the lengths, so the size depends on the position: x 0.4 with a
    // fitted width of 10.2 runs from 0 to 11 and is 11 pixels wide, though 10.2 alone would round
    // to 10.
    const int left = roundHalfEven(bounds.getX());
    const int top = roundHalfEven(bounds.getY());
    const int width = roundHalfEven(bounds.getX() + fittedWidth) - left;
    const int height = roundHalfEven(bounds.getY() + fittedHeight) - top;
    return renderTree(tree, fit, background, {left, top, width, height});
}

juce::Image renderTree(const zr_svg_tree* tree, zr_svg_fit_mode fit, juce::Colour background,
                       juce::Rectangle<int>&& target)
{
    const int width = target.getWidth();
    const int height = target.getHeight();
    jassert(tree != nullptr && width >= 1 && height >= 1);
    // The assertion is gone in release builds, so a missing tree or an empty target gives a null
    // image there. Only the target's size matters; its position is not used.
    if (tree == nullptr || width < 1 || height < 1)
        return {};

    // Every pixel is written by the fill below, so the memory is not cleared first.
    juce::Image image(juce::Image::ARGB, width, height, false, juce::NativeImageType());
    juce::Image::BitmapData pixels(image, 0, 0, width, height, juce::Image::BitmapData::readWrite);

    // The renderer writes rows of exactly width x 4 bytes, which is what a software ARGB image has.
    jassert(pixels.pixelStride == 4 && pixels.lineStride == width * 4);

    // Replace, never blend: a translucent background over uninitialised memory would keep garbage.
    const auto premultiplied = background.getPixelARGB().getNativeARGB();
    for (int y = 0; y < height; ++y)
    {
        auto* row = reinterpret_cast<juce::uint32*>(pixels.getLinePointer(y));
        std::fill(row, row + width, premultiplied);
    }

    if (pixels.lineStride == width * 4)
    {
        zr_svg_render(tree, fit, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                      pixels.data);
    }
    else
    {
        // A stride with padding: render into a packed buffer and copy the rows over.
        juce::HeapBlock<juce::uint32> packed(static_cast<std::size_t>(width) *
                                             static_cast<std::size_t>(height));
        // The renderer composites over what it finds, and the packed buffer starts uninitialised,
        // so the background has to be copied in first.
        for (int y = 0; y < height; ++y)
            std::memcpy(packed + static_cast<std::size_t>(y) * width, pixels.getLinePointer(y),
                        static_cast<std::size_t>(width) * 4);
        zr_svg_render(tree, fit, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                      reinterpret_cast<std::uint8_t*>(packed.get()));
        for (int y = 0; y < height; ++y)
            std::memcpy(pixels.getLinePointer(y), packed + static_cast<std::size_t>(y) * width,
                        static_cast<std::size_t>(width) * 4);
    }
    return image;
}
} // namespace zr::SvgRender
