/*
 * Implements the C interface on librsvg, which parses and draws, and cairo, which gives it a
 * surface over the caller's pixels. A parse accepts a document only once a positive, finite size
 * is known, so later scaling can divide by that size. The tree then holds the librsvg handle until
 * it is destroyed. Rendering turns the fit mode into a single scale factor and draws from the
 * top-left corner; it reports no status to the caller.
 */
#include "svg_render/SvgRenderer.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstring>
#include <limits>

// The options carry nothing yet: the renderer's defaults are used everywhere.
struct zr_svg_options
{
    int reserved = 0;
};

// Owns one reference to the handle. Width and height are finite and above zero, because a tree is
// created only after intrinsicSize has succeeded.
struct zr_svg_tree
{
    RsvgHandle* handle = nullptr;
    double width = 0.0;
    double height = 0.0;
};

namespace
{
// Allocated with g_malloc because zr_svg_free_message releases it with g_free; the two must stay a
// pair. The extra byte carries the terminator.
char* copyMessage(const char* text)
{
    const auto length = std::strlen(text);
    auto* copy = static_cast<char*>(g_malloc(length + 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

// The isfinite test turns away infinity, which a plain comparison with zero would let through.
bool usable(double value)
{
    return std::isfinite(value) && value > 0.0;
}

// The document's own size: its width and height attributes in pixels, else the viewBox's size.
bool intrinsicSize(RsvgHandle* handle, double& width, double& height)
{
    // Sizes such as percentages have no pixel value of their own, so the call fails for them and
    // the viewBox decides: a viewBox of "0 0 24 16" without width and height gives 24 x 16.
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && usable(width) && usable(height))
        return true;

    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength lengthW{}, lengthH{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &lengthW, &hasHeight, &lengthH, &hasViewBox,
                                         &viewBox);
    if (hasViewBox && usable(viewBox.width) && usable(viewBox.height))
    {
        width = viewBox.width;
        height = viewBox.height;
        return true;
    }
    return false;
}
} // namespace

extern "C"
{
    zr_svg_options* zr_svg_options_create(void)
    {
        return new zr_svg_options();
    }

    void zr_svg_options_destroy(zr_svg_options* options)
    {
        delete options;
    }

    int zr_svg_tree_parse_data(const char* data, size_t size, const zr_svg_options* options,
                               zr_svg_tree** tree, char** errorMessage)
    {
        // Both outputs are cleared before any check can fail, so a caller may test them after
        // every return.
        if (errorMessage != nullptr)
            *errorMessage = nullptr;
        if (tree == nullptr)
            return zr_svg_error_arguments;
        *tree = nullptr;

        auto fail = [errorMessage](int code, const char* text)
        {
            if (errorMessage != nullptr)
                *errorMessage = copyMessage(text);
            return code;
        };

        if (options == nullptr || data == nullptr)
            return fail(zr_svg_error_arguments, "no SVG data");
        if (size == 0)
            return fail(zr_svg_error_parse, "the SVG data is empty");
        // The stream takes a signed length, and GLib reads -1 as "terminated by a null byte", so a
        // size that does not fit must not reach the cast.
        if (size > static_cast<size_t>(std::numeric_limits<gssize>::max()))
            return fail(zr_svg_error_arguments, "the SVG data is too large");

        // Parsing from memory gives the document no base location, so it can load no other file;
        // the default flags keep librsvg's limits on nesting and element counts.
        GError* error = nullptr;
        // The stream borrows the bytes without copying them, so they must stay valid until the
        // synchronous parse below returns.
        auto* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), nullptr);
        auto* handle =
            rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
        g_object_unref(stream);

        if (handle == nullptr)
        {
            // The text belongs to the GError, so it is copied by fail before the error is freed.
            const int code =
                fail(zr_svg_error_parse, error != nullptr ? error->message : "not an SVG document");
            if (error != nullptr)
                g_error_free(error);
            return code;
        }

        double width = 0.0, height = 0.0;
        if (!intrinsicSize(handle, width, height))
        {
            // No tree owns the handle yet, so it has to be released here.
            g_object_unref(handle);
            return fail(zr_svg_error_size, "the SVG document has no usable width and height");
        }

        *tree = new zr_svg_tree{handle, width, height};
        return zr_svg_ok;
    }

    void zr_svg_free_message(char* message)
    {
        g_free(message);
    }

    zr_svg_size zr_svg_tree_get_size(const zr_svg_tree* tree)
    {
        if (tree == nullptr)
            return {0.0, 0.0};
        return {tree->width, tree->height};
    }

    void zr_svg_render(const zr_svg_tree* tree, zr_svg_fit_mode fit, uint32_t width, uint32_t height,
                       uint8_t* pixels)
    {
        // 32767 is the largest side cairo accepts for an image surface. On this and the other
        // early returns the buffer keeps what it held.
        if (tree == nullptr || pixels == nullptr || width == 0 || height == 0 || width > 32767 ||
            height > 32767)
            return;

        // One factor serves both axes, which keeps the aspect ratio: a 24 x 12 tree fitted to
        // width 48 gets scale 2 and a viewport of 48 x 24.
        double scale = 1.0;
        switch (fit.kind)
        {
            case zr_svg_fit_width:
                scale = fit.value / tree->width;
                break;
            case zr_svg_fit_height:
                scale = fit.value / tree->height;
                break;
            case zr_svg_fit_zoom:
                scale = fit.value;
                break;
            case zr_svg_fit_original:
            default:
                scale = 1.0;
                break;
        }
        if (!usable(scale))
            return;

        // The surface draws straight into the caller's memory and never owns it, so the pixels
        // must outlive the surface. The stride is fixed at width x 4, without padding.
        auto* surface =
            cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                static_cast<int>(height), static_cast<int>(width) * 4);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        {
            cairo_surface_destroy(surface);
            return;
        }

        auto* cr = cairo_create(surface);
        const RsvgRectangle viewport{0.0, 0.0, tree->width * scale, tree->height * scale};
        rsvg_handle_render_document(tree->handle, cr, &viewport, nullptr);
        cairo_destroy(cr);
        // Completes any pending drawing, so the pixels are final when the caller reads them.
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    }

    void zr_svg_tree_destroy(zr_svg_tree* tree)
    {
        if (tree == nullptr)
            return;
        g_object_unref(tree->handle);
        delete tree;
    }
}
