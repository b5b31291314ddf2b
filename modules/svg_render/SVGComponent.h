#pragma once

#include "svg_render/SvgRender.h"
#include "svg_render/SvgRenderPool.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace zr
{
// What a component shares with its background renders: the parsed tree, the lock every render of it
// holds, and a generation counter that makes overtaken requests stale.
struct AsyncSvgRenderState
{
    explicit AsyncSvgRenderState(SvgRender::RenderTree tree)
        : renderTree(std::move(tree))
    {
    }

    SvgRender::RenderTree renderTree;
    std::mutex renderMutex;
    std::atomic<int> generation{0};
};

// Shows one SVG image, sharp at every editor scale and display density. It renders supersampled on
// the shared render pool, shows a bitmap at the physical size meanwhile, and draws what it has scaled
// and centred in its bounds. Bitmaps are kept in juce::ImageCache under the content and pixel size.
class SVGComponent : public juce::Component
{
public:
    // From SVG data that outlives the component (an embedded resource).
    SVGComponent(const void* data, std::size_t size);
    // From an already parsed tree and its content key (0: do not use the image cache).
    SVGComponent(SvgRender::RenderTree tree, std::uint64_t contentKey);
    ~SVGComponent() override;

    void setSupersampleFactor(float factor);
    float getSupersampleFactor() const noexcept { return supersampleFactor; }

    void resized() override;
    void paint(juce::Graphics& g) override;

    // What is shown now, for views and tests.
    const juce::Image& getImage() const noexcept { return image; }
    float getImageScale() const noexcept { return imageScale; }
    std::uint64_t getContentKey() const noexcept { return svgHash; }
    bool hasTree() const noexcept { return renderState != nullptr && renderState->renderTree.hasTree(); }

    // The image-cache key of a bitmap of width x height pixels of this content; 0 for none.
    static std::uint64_t cacheKey(std::uint64_t contentKey, int width, int height) noexcept;

    // Physical pixels per component unit: the component's transforms times its display's scale.
    float getComponentScale() const;

    class HighResRenderJob;

private:
    std::shared_ptr<AsyncSvgRenderState> renderState;
    float supersampleFactor = 2.0f;
    std::uint64_t svgHash = 0;
    juce::Image image;
    float imageScale = 0.0f;
    juce::RectanglePlacement placement{juce::RectanglePlacement::centred};
    juce::SharedResourcePointer<SvgRenderPool> renderPool;

    void deliver(int generation, juce::Image rendered, float renderScale);

    JUCE_DECLARE_WEAK_REFERENCEABLE(SVGComponent)
    JUCE_DECLARE_NON_COPYABLE(SVGComponent)
};
} // namespace zr
