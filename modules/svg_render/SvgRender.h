#pragma once

#include "svg_render/SvgRenderer.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace zr::SvgRender
{
// The 64-bit FNV-1a hash of SVG data, the content key under which rendered images are cached.
std::uint64_t contentKey(const void* data, std::size_t size) noexcept;

// Owns the renderer's options and one parsed tree. Moved, never copied. The tree is absent when the
// data did not parse; getParseError() then says why.
class RenderTree
{
public:
    RenderTree() = default;
    ~RenderTree();

    RenderTree(RenderTree&& other) noexcept;
    RenderTree& operator=(RenderTree&& other) noexcept;
    RenderTree(const RenderTree&) = delete;
    RenderTree& operator=(const RenderTree&) = delete;

    // Creates default options and parses the data with them. The data stays owned by the caller.
    // A failure is written to the debug log once per distinct content.
    static RenderTree parse(const void* data, std::size_t size);

    bool hasTree() const noexcept { return tree != nullptr; }
    const zr_svg_tree* getTree() const noexcept { return tree; }
    const zr_svg_options* getOptions() const noexcept { return options; }
    const juce::String& getParseError() const noexcept { return parseError; }

    // The SVG's own size, or (-1, -1) without a tree.
    juce::Point<double> getSize() const noexcept;

    // Renders the tree fitted into bounds with its aspect ratio kept; the image has the fitted size
    // (not the bounds' size) and the caller places it. Only for a holder whose tree is present.
    juce::Image render(juce::Rectangle<float> bounds, juce::Colour background) const;

private:
    zr_svg_options* options = nullptr;
    zr_svg_tree* tree = nullptr;
    juce::String parseError;

    void reset() noexcept;
};

// Renders a parsed tree into a new ARGB image of the target's size: the image starts as the
// background colour (every pixel replaced, never blended over uninitialised memory) and the drawing is
// composited over it. The tree must be present and the target at least 1 x 1.
juce::Image renderTree(const zr_svg_tree* tree, zr_svg_fit_mode fit, juce::Colour background,
                       juce::Rectangle<int>&& target);
} // namespace zr::SvgRender
