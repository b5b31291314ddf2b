/*
 * Keeps resized copies of a component's images up to date and paints the best one available. A
 * size change restarts a timer; when it fires, handleResampling queues a job holding copies of the
 * image handles, the job resizes them on the pool's thread, and takeResults installs the list back
 * on the message thread. The generation number links these steps: a list is accepted only if
 * nothing has raised the number since its job was made. Until then drawImage stretches the source
 * image.
 */
#include "TD_core/DeferredImageResampler.h"

#include "TD_core/LanczosResize.h"

#include <cfloat>
#include <cmath>

namespace TarnelDigital::ImageResampler
{
namespace
{
constexpr int debounceMs = 500;
// A mask is applied in runs of this many rows, the stop request looked at between them.
constexpr int maskRowsPerCheck = 16;

// Owner ids are never reused, so a job can never be mistaken for a later resampler's at the same
// address.
std::uint64_t nextOwnerId() noexcept
{
    // The first id handed out is 1.
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}
} // namespace

//==============================================================================
DeferredImageResampler::ImageResamplingThreadPool::ImageResamplingThreadPool() = default;

// The pool's destructor asks a running job to stop and joins the thread, without a time limit.
DeferredImageResampler::ImageResamplingThreadPool::~ImageResamplingThreadPool() = default;

void DeferredImageResampler::ImageResamplingThreadPool::removeJobsOf(std::uint64_t ownerId)
{
    pool.cancel(ownerId);
}

//==============================================================================
DeferredImageResampler::ResamplingJob::ResamplingJob(juce::WeakReference<DeferredImageResampler> owner,
                                                     std::uint64_t owningId, std::uint64_t requestGeneration,
                                                     std::vector<juce::Image> sourceCopies,
                                                     juce::Image maskCopy, int targetWidth, int targetHeight,
                                                     std::shared_ptr<std::atomic<int>> pendingCount)
    : resampler(std::move(owner))
    , ownerId(owningId)
    , generation(requestGeneration)
    , sources(std::move(sourceCopies))
    , mask(std::move(maskCopy))
    , width(targetWidth)
    , height(targetHeight)
    , pending(std::move(pendingCount))
{
    // Counted on construction, so a job still waiting in the queue already counts as pending.
    ++*pending;
}

DeferredImageResampler::ResamplingJob::~ResamplingJob()
{
    // Runs when the last holder lets go of the job, so finished, stopped and withdrawn jobs are
    // each counted down once.
    --*pending;
}

// Resizes one image and, if there is a mask, cuts it to the mask's shape. A null result means
// either a failure or a stop; run() tells them apart by asking for the stop request again.
juce::Image DeferredImageResampler::ResamplingJob::resampleOne(const juce::Image& source,
                                                               const td::JoinedPool::StopToken& stop)
{
    auto resized = lanczosResize(source, width, height, stop.asPredicate());
    if (!resized.isValid() || !mask.isValid())
        return resized;

    // Low quality picks the nearest mask pixel, so no blended values appear along the mask's edge.
    const auto scaledMask = mask.rescaled(width, height, juce::Graphics::lowResamplingQuality);
    // Starts out cleared, so pixels the mask leaves out stay transparent. It is ARGB even when the
    // resized image has no alpha channel.
    juce::Image masked(juce::Image::ARGB, resized.getWidth(), resized.getHeight(), true,
                       juce::SoftwareImageType());
    const juce::Image::BitmapData in(resized, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData maskData(scaledMask, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out(masked, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        if (y % maskRowsPerCheck == 0 && stop.stopRequested())
            return {};
        // The mask is a yes or no test: alpha 1 and alpha 255 both copy the pixel unchanged.
        for (int x = 0; x < width; ++x)
            if (maskData.getPixelColour(x, y).getAlpha() != 0)
                out.setPixelColour(x, y, in.getPixelColour(x, y));
    }
    return masked;
}

void DeferredImageResampler::ResamplingJob::run(const td::JoinedPool::StopToken& stop)
{
    std::vector<juce::Image> results;
    results.reserve(sources.size());
    for (const auto& source : sources)
    {
        if (stop.stopRequested())
            return;

        if (width > 0 && height > 0 && source.isValid())
        {
            auto result = resampleOne(source, stop);
            // With a stop request the whole list is dropped. Without one, the null image is kept
            // as a failed entry.
            if (!result.isValid() && stop.stopRequested())
                return;
            results.push_back(std::move(result));
        }
        else
        {
            // An empty image holds the place, so result i still belongs to source i.
            results.emplace_back();
        }
    }

    if (stop.stopRequested())
        return;

    // Handed over on the message thread; the weak reference is only looked at there.
    auto handOver = std::make_shared<std::vector<juce::Image>>(std::move(results));
    // A stop that comes after the last check is still handled: the destructor nulls the weak
    // reference, and a resize raises the generation. The shared_ptr lets the lambda, whose
    // captures are const, move the list out.
    juce::MessageManager::callAsync(
        [owner = resampler, requestGeneration = generation, handOver]
        {
            if (auto* target = owner.get())
                target->takeResults(requestGeneration, std::move(*handOver));
        });
}

//==============================================================================
DeferredImageResampler::DeferredImageResampler(juce::Component& componentToFollow, juce::Image mask)
    : maskImage(std::move(mask))
    , component(componentToFollow)
    , ownerId(nextOwnerId())
{
    component.addComponentListener(this);

    juce::MessageManager::callAsync(
        [weak = juce::WeakReference<DeferredImageResampler>(this)]
        {
            // Null if the resampler was destroyed before the posted call arrived.
            if (auto* resampler = weak.get())
                resampler->handleResampling();
        });
}

DeferredImageResampler::~DeferredImageResampler()
{
    stopTimer();
    // A running job is asked to stop and left to finish on its own: it holds only its own copies.
    threadPool->removeJobsOf(ownerId);
    component.removeComponentListener(this);
    // Nulls the weak references in posted calls and running jobs, so a list that arrives later is
    // dropped.
    masterReference.clear();
}

juce::Image DeferredImageResampler::getResampledImage(int index) const
{
    // OwnedArray answers an index out of range with null, which becomes a null image here.
    if (auto* image = resampledImages[index])
        return *image;
    return {};
}

void DeferredImageResampler::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    if (!wasResized)
        return;

    // The resized list has the old size now, so drawImage goes back to the sources. Raising the
    // generation also refuses a list that is already posted and can no longer be withdrawn.
    resamplingDone = false;
    ++generation;
    threadPool->removeJobsOf(ownerId);
    // Restarts a running countdown: resizes at 0, 200 and 400 ms lead to one request at about 900
    // ms.
    startTimer(debounceMs);
}

void DeferredImageResampler::timerCallback()
{
    // A juce::Timer repeats until stopped; this makes it fire once per countdown.
    stopTimer();
    handleResampling();
}

bool DeferredImageResampler::hasUnitScale(double scale) noexcept
{
    if (!std::isfinite(scale))
        return scale == 1.0;
    const auto difference = std::abs(scale - 1.0);
    // A scale of 1.25 differs by 0.25 and fails; 1 plus one DBL_EPSILON still passes.
    return difference <= DBL_MIN || difference <= DBL_EPSILON * std::max(1.0, std::abs(scale));
}

void DeferredImageResampler::handleResampling()
{
    const auto width = component.getWidth();
    const auto height = component.getHeight();
    if (width < 1 || height < 1)
        return;

    const auto* display = getComponentDisplay();
    if (display == nullptr || !hasUnitScale(display->scale))
        return;

    // Copying a juce::Image copies a handle to shared pixels, so this is cheap, and the job keeps
    // the pixels alive if sourceImages changes meanwhile.
    std::vector<juce::Image> copies;
    copies.reserve(static_cast<size_t>(sourceImages.size()));
    for (auto* image : sourceImages)
        copies.push_back(image != nullptr ? *image : juce::Image());

    // The number must go up before the job captures it. An earlier job is not withdrawn here; it
    // may still finish, but its list then fails the check in takeResults.
    resamplingDone = false;
    ++generation;
    ++jobsMade;
    auto job = std::make_shared<ResamplingJob>(this, ownerId, generation, std::move(copies), maskImage, width,
                                               height, pendingJobs);
    // The callable shares ownership of the job, and the owner id is what removeJobsOf later
    // cancels by.
    threadPool->getPool().add([job](const td::JoinedPool::StopToken& stop) { job->run(stop); }, ownerId);
}

void DeferredImageResampler::takeResults(std::uint64_t requestGeneration, std::vector<juce::Image> results)
{
    // A resize or a newer request since the job was made: its images no longer fit.
    if (requestGeneration != generation)
        return;

    resampledImages.clear();
    // A failed image is added as an invalid Image, not as a null pointer; drawImage treats both
    // alike.
    for (auto& image : results)
        resampledImages.add(new juce::Image(std::move(image)));
    resamplingDone = true;
    component.repaint();
}

// Tries the component's centre, its whole rectangle, its parent monitor area and then the centre
// of its top-level window. The result points into JUCE's own display list, so callers use it at
// once and do not keep it.
const juce::Displays::Display* DeferredImageResampler::getComponentDisplay() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (displays.displays.isEmpty())
    {
        juce::Logger::writeToLog("DeferredImageResampler: Failed to detect display!");
        return nullptr;
    }

    if (component.isShowing())
    {
        const auto screenBounds = component.getScreenBounds();
        if (screenBounds.getWidth() > 0)
        {
            if (auto* display = displays.getDisplayForPoint(screenBounds.getCentre()))
                return display;
            if (auto* display = displays.getDisplayForRect(screenBounds))
                return display;
        }
    }

    const auto monitorArea = component.getParentMonitorArea();
    if (monitorArea.getWidth() > 0 && monitorArea.getHeight() > 0)
        if (auto* display = displays.getDisplayForRect(monitorArea))
            return display;

    auto* topLevel = component.getTopLevelComponent();
    if (topLevel != nullptr && topLevel->isVisible())
    {
        const auto topBounds = topLevel->getScreenBounds();
        if (topBounds.getWidth() > 0)
            if (auto* display = displays.getDisplayForPoint(topBounds.getCentre()))
                return display;
    }

    juce::Logger::writeToLog("DeferredImageResampler: Failed to detect display!");
    return nullptr;
}

void DeferredImageResampler::drawPlaceholder(juce::Graphics& g, const juce::String& text)
{
    g.fillAll(placeholderColour());
    g.setColour(juce::Colours::white);
    g.drawText(text, juce::Rectangle<int>(0, 0, component.getWidth(), component.getHeight()),
               juce::Justification::centred, true);
}

void DeferredImageResampler::drawImage(juce::Graphics& g, int index)
{
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);

    if (index < 0 || index >= sourceImages.size())
    {
        drawPlaceholder(g, "Invalid Image Index");
        return;
    }

    const auto* display = getComponentDisplay();
    if (display != nullptr && resamplingDone.load() && hasUnitScale(display->scale))
    {
        // The image already has the component's size, so it is drawn unscaled. A source added
        // after the job was made has no entry and shows the failure text too.
        if (auto* resampled = resampledImages[index]; resampled != nullptr && resampled->isValid())
            g.drawImageAt(*resampled, 0, 0, false);
        else
            drawPlaceholder(g, "Resampling Failed");
        return;
    }

    const auto* source = sourceImages[index];
    if (source == nullptr || !source->isValid())
        return;

    const juce::Rectangle<float> target(0.0f, 0.0f, static_cast<float>(component.getWidth()),
                                        static_cast<float>(component.getHeight()));
    if (g.getClipBounds().isEmpty())
        return;

    // Each axis is scaled on its own, so the image fills the component without keeping its
    // proportions: 200 x 100 in a 100 x 100 component gives 0.5 and 1.
    const auto transform =
        juce::AffineTransform::scale(target.getWidth() / static_cast<float>(source->getWidth()),
                                     target.getHeight() / static_cast<float>(source->getHeight()))
            .translated(target.getX(), target.getY());
    g.drawImageTransformed(*source, transform, false);
}
} // namespace TarnelDigital::ImageResampler
