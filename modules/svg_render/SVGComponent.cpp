/*
 * Draws an SVG tree through bitmaps made for the current size and display scale. resized looks in
 * the image cache, shows a quick render at physical size if it can, and queues a HighResRenderJob
 * for the supersampled one. The job renders on a pool thread and posts its bitmap to the message
 * thread, where deliver accepts it and paint fits it to the bounds. Component and jobs share an
 * AsyncSvgRenderState: its mutex admits one render of the tree at a time, and its generation
 * number tells a job that its request is out of date.
 */
#include "svg_render/SVGComponent.h"

#include "td_base/FloatCompare.h"

#include <cmath>

namespace zr
{
namespace
{
// Key 0 means the content cannot be cached: lookups miss and toCache stores nothing, so every
// request renders.
juce::Image fromCache(std::uint64_t key)
{
    if (key == 0)
        return {};
    return juce::ImageCache::getFromHashCode(static_cast<juce::int64>(key));
}

void toCache(const juce::Image& image, std::uint64_t key)
{
    if (key != 0 && image.isValid())
        juce::ImageCache::addImageToCache(image, static_cast<juce::int64>(key));
}

int ceilToInt(float value) noexcept
{
    return static_cast<int>(std::ceil(value));
}
} // namespace

// One supersampled render. It shares ownership of the render state, so the tree outlives a
// component deleted in the meantime, and it holds the component only weakly, resolving that
// reference on the message thread alone.
class SVGComponent::HighResRenderJob
{
public:
    HighResRenderJob(std::shared_ptr<AsyncSvgRenderState> stateToUse, juce::Rectangle<float> area,
                     float scale, std::uint64_t key, juce::WeakReference<SVGComponent> component,
                     int requestGeneration)
        : state(std::move(stateToUse))
        , targetArea(area)
        , renderScale(scale)
        , cacheKey(key)
        , owner(std::move(component))
        , generation(requestGeneration)
    {
    }

    void run(const td::JoinedPool::StopToken& stop)
    {
        if (stop.stopRequested() || state == nullptr || !state->renderTree.hasTree() ||
            state->generation.load() != generation)
            return;

        auto rendered = fromCache(cacheKey);
        if (rendered.isNull())
        {
            const std::scoped_lock lock(state->renderMutex);
            // Waiting for the mutex can take as long as another render, so the request may have
            // been stopped or replaced by now.
            if (stop.stopRequested() || state->generation.load() != generation)
                return;

            // Whoever held the mutex may have stored this very bitmap; a second lookup avoids
            // rendering it twice.
            rendered = fromCache(cacheKey);
            if (rendered.isNull())
            {
                rendered = state->renderTree.render(targetArea, juce::Colours::transparentBlack);
                toCache(rendered, cacheKey);
            }
        }

        if (stop.stopRequested())
            return;

        // The component is looked up inside the message, on the thread that also destroys it, so
        // it cannot vanish between the check and the call to deliver.
        juce::MessageManager::callAsync(
            [weak = owner, gen = generation, keepAlive = state, bitmap = std::move(rendered),
             scale = renderScale]
            {
                juce::ignoreUnused(keepAlive);
                if (auto* component = weak.get())
                    component->deliver(gen, bitmap, scale);
            });
    }

private:
    std::shared_ptr<AsyncSvgRenderState> state;
    juce::Rectangle<float> targetArea;
    float renderScale;
    std::uint64_t cacheKey;
    juce::WeakReference<SVGComponent> owner;
    int generation;
};

SVGComponent::SVGComponent(const void* data, std::size_t size)
    : SVGComponent(SvgRender::RenderTree::parse(data, size), SvgRender::contentKey(data, size))
{
}

SVGComponent::SVGComponent(SvgRender::RenderTree tree, std::uint64_t contentKey)
    : renderState(std::make_shared<AsyncSvgRenderState>(std::move(tree)))
    , svgHash(contentKey)
{
}

SVGComponent::~SVGComponent()
{
    // Queued jobs give up at their next generation check. Clearing the weak references makes
    // messages already posted find no component, and the reset below drops only this component's
    // share of the state.
    if (renderState != nullptr)
        ++renderState->generation;
    masterReference.clear();
    image = {};
    renderState.reset();
}

// Width and height have different multipliers because with a single one 200 x 100 and 100 x 200
// would share a key. Unsigned overflow simply wraps. Content key 0 stays 0, which keeps such
// images out of the cache.
std::uint64_t SVGComponent::cacheKey(std::uint64_t contentKey, int width, int height) noexcept
{
    if (contentKey == 0)
        return 0;
    const auto w = static_cast<std::uint64_t>(static_cast<std::uint32_t>(width));
    const auto h = static_cast<std::uint64_t>(static_cast<std::uint32_t>(height));
    return (w * 0x517cc1b727220a95ull) ^ (h * 0x6c62272e07bb0142ull) ^ contentKey;
}

void SVGComponent::setSupersampleFactor(float factor)
{
    if (VARO::approximatelyEqual(factor, supersampleFactor))
        return;

    supersampleFactor = factor;
    // Jobs started with the old factor must be outdated here, since resized is not called while
    // the component has no area.
    if (renderState != nullptr)
        ++renderState->generation;
    // With the bitmap gone, resized cannot take its early return and has to obtain a new one.
    image = {};
    imageScale = 0.0f;

    if (getWidth() > 0 && getHeight() > 0)
        resized();
    repaint();
}

// Physical pixels per component unit: a component scaled by 1.5 on a display of scale 2 gives 3.
// With no display found, the display part counts as 1.
float SVGComponent::getComponentScale() const
{
    float displayScale = 1.0f;
    const auto centre = getScreenBounds().getCentre();
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(centre))
        displayScale = static_cast<float>(display->scale);
    return juce::Component::getApproximateScaleFactorForComponent(this) * displayScale;
}

// For a 100 x 50 component at scale 2 with a supersample factor of 2, r is 4: the final bitmap is
// 400 x 200 and the quick one 200 x 100.
void SVGComponent::resized()
{
    if (renderState == nullptr)
        return;

    const float s = getComponentScale();
    const float r = supersampleFactor * s;
    const float width = static_cast<float>(getWidth());
    const float height = static_cast<float>(getHeight());
    const int W = ceilToInt(width * r);
    const int H = ceilToInt(height * r);

    if (image.isValid() && VARO::approximatelyEqual(imageScale, r) && image.getWidth() == W &&
        image.getHeight() == H)
        return;

    // Raised before the cache lookup, so that after a hit a late job for an earlier size cannot
    // replace the cached bitmap.
    const int generation = ++renderState->generation;

    if (W > 0 && H > 0)
    {
        if (auto cached = fromCache(cacheKey(svgHash, W, H)); cached.isValid())
        {
            image = cached;
            imageScale = r;
            repaint();
            return;
        }
    }

    // A bitmap at the physical size to show until the supersampled one arrives. The message thread
    // never waits for a render in progress: if a job holds the tree, the current bitmap stays.
    const int W1 = ceilToInt(width * s);
    const int H1 = ceilToInt(height * s);
    if (W1 > 0 && H1 > 0)
    {
        // With a supersample factor of 1 this equals the final key, so the job can pick up the
        // quick bitmap from the cache instead of rendering again.
        const auto quickKey = cacheKey(svgHash, W1, H1);
        auto quick = fromCache(quickKey);
        if (quick.isNull())
        {
            std::unique_lock lock(renderState->renderMutex, std::try_to_lock);
            if (lock.owns_lock() && renderState->renderTree.hasTree())
            {
                quick = renderState->renderTree.render({0.0f, 0.0f, width * s, height * s},
                                                       juce::Colours::transparentBlack);
                toCache(quick, quickKey);
            }
        }
        if (quick.isValid())
        {
            // The bitmap and its scale change together, because paint divides by imageScale to get
            // back to component units.
            image = quick;
            imageScale = s;
            repaint();
        }
    }

    if (W > 0 && H > 0 && renderState->renderTree.hasTree())
    {
        // The weak reference is made from this here, on the calling thread, while the component is
        // certain to exist.
        auto job = std::make_shared<HighResRenderJob>(
            renderState, juce::Rectangle<float>{0.0f, 0.0f, width * r, height * r}, r,
            cacheKey(svgHash, W, H), this, generation);
        renderPool->getPool().add([job](const td::JoinedPool::StopToken& stop) { job->run(stop); });
    }
}

void SVGComponent::deliver(int generation, juce::Image rendered, float renderScale)
{
    // If a resize raised the generation from 5 to 6 while the job ran, its result still carries 5
    // and is dropped.
    if (renderState == nullptr || renderState->generation.load() != generation)
        return;
    image = std::move(rendered);
    imageScale = renderScale;
    repaint();
}

void SVGComponent::paint(juce::Graphics& g)
{
    // Written as a negated comparison so that a NaN scale is refused as well as zero.
    if (image.isNull() || !(imageScale > 0.0f))
        return;

    // Dividing by the scale makes both bitmaps cover the same area: 400 pixels at scale 4 and 200
    // at scale 2 are both 100 units wide. A bitmap left from an earlier size is stretched or
    // shrunk to the new bounds in the meantime.
    const juce::Rectangle<float> imageArea(0.0f, 0.0f, static_cast<float>(image.getWidth()) / imageScale,
                                           static_cast<float>(image.getHeight()) / imageScale);
    const auto toBounds = placement.getTransformToFit(imageArea, getLocalBounds().toFloat());
    // Scaling to units has to come first, as toBounds was computed for an area in units, not
    // pixels.
    const auto transform = juce::AffineTransform::scale(1.0f / imageScale).followedBy(toBounds);

    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImageTransformed(image, transform);
}
} // namespace zr
