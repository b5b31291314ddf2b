#pragma once

// The SVG renderer: a small C interface over librsvg and cairo. Everything the product draws from
// SVG goes through these few calls, and only zr::SvgRender calls the drawing function itself.
//
// Pixels are premultiplied ARGB in the platform's native 32-bit word, alpha in the top byte (cairo's
// ARGB32). On little-endian machines a pixel reads blue, green, red, alpha in memory, which is the
// layout of JUCE's ARGB images, so a JUCE image's pixels can be drawn into without conversion.
//
// A tree is not for concurrent use: two threads must never render the same tree at once. Different
// trees may be rendered on different threads at the same time.

#include <cstddef>
#include <cstdint>

extern "C"
{
    typedef struct zr_svg_options zr_svg_options;
    typedef struct zr_svg_tree zr_svg_tree;

    typedef enum zr_svg_fit_kind
    {
        zr_svg_fit_original = 0, // the SVG's own size, unscaled (value unused)
        zr_svg_fit_width = 1,    // value: target width in pixels, height follows the aspect ratio
        zr_svg_fit_height = 2,   // value: target height in pixels, width follows the aspect ratio
        zr_svg_fit_zoom = 3      // value: scale factor applied to the SVG's own size
    } zr_svg_fit_kind;

    typedef struct zr_svg_fit_mode
    {
        zr_svg_fit_kind kind;
        float value;
    } zr_svg_fit_mode;

    typedef struct zr_svg_size
    {
        double width;
        double height;
    } zr_svg_size;

    enum
    {
        zr_svg_ok = 0,
        zr_svg_error_arguments = 1, // no data, no options or no place for the tree
        zr_svg_error_parse = 2,     // the data is not an SVG document the renderer accepts
        zr_svg_error_size = 3       // the document parsed but has no usable width and height
    };

    // Options with the renderer's defaults. Never null.
    zr_svg_options* zr_svg_options_create(void);
    void zr_svg_options_destroy(zr_svg_options* options);

    // Parses an SVG document from data that stays owned by the caller (it need not be terminated).
    // On success returns zr_svg_ok and stores a new tree in *tree; otherwise stores null, returns one
    // of the error codes and, when errorMessage is not null, stores a message the caller must free
    // with zr_svg_free_message.
    int zr_svg_tree_parse_data(const char* data, size_t size, const zr_svg_options* options,
                               zr_svg_tree** tree, char** errorMessage);
    void zr_svg_free_message(char* message);

    // The SVG's own width and height in pixels (at 96 DPI when given in other units).
    zr_svg_size zr_svg_tree_get_size(const zr_svg_tree* tree);

    // Draws the tree, scaled by the fit mode, from the top-left corner of a buffer of width x height
    // pixels (rows of exactly width x 4 bytes), composited over what the buffer holds.
    void zr_svg_render(const zr_svg_tree* tree, zr_svg_fit_mode fit, uint32_t width, uint32_t height,
                       uint8_t* pixels);

    void zr_svg_tree_destroy(zr_svg_tree* tree);
}
