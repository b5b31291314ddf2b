#pragma once

#include "td_base/JoinedPool.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace TarnelDigital::ImageResampler
{
// Keeps, for one component, a list of source images and the same images resampled once (Lanczos-3)
// to the component's exact pixel size. Resampling runs on one background thread shared by every
// resampler of the process, 500 ms after the component's last size change. Until the resampled
// images are ready, and on displays whose scale is not 1, drawImage paints the source image scaled by
// the graphics context.
//
// Every job works on its own copies of the source image handles and of the target size, builds its
// images into a list of its own and hands that list over on the message thread, where it is taken
// only if it still matches the resampler's latest request. A resize or the destructor withdraws only
// this resampler's jobs; a job still running when its resampler goes touches nothing of it.
//
// Message thread only.
class DeferredImageResampler : public juce::ComponentListener, private juce::Timer
{
public:
    // The process-wide resampling thread: one thread, shared through a SharedResourcePointer by
    // every resampler, from the first one's construction to the last one's destruction, when a
    // running job is asked to stop and the thread joined (a job notices within a few rows).
    class ImageResamplingThreadPool
    {
    public:
        static constexpr const char* threadName = "Image resampler";

        ImageResamplingThreadPool();
        ~ImageResamplingThreadPool();

        td::JoinedPool& getPool() noexcept { return pool; }

        // Withdraws the queued jobs of one resampler and asks its running job to stop, without
        // waiting for it.
        void removeJobsOf(std::uint64_t ownerId);

    private:
        td::JoinedPool pool{threadName, 1};

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ImageResamplingThreadPool)
    };

    class ResamplingJob;

    // The component must outlive the resampler. A first resample is requested by a posted call, so
    // the owner can add the source images and size the component first.
    DeferredImageResampler(juce::Component& componentToFollow, juce::Image mask);
    ~DeferredImageResampler() override;

    // Paints source image number index into the component's graphics context.
    void drawImage(juce::Graphics& g, int index);

    // The display the component is on, or null.
    const juce::Displays::Display* getComponentDisplay() const;

    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

    // Asks for a resample at the component's current size (nothing when it has no size, or is on no
    // display or a display whose scale is not 1).
    void handleResampling();

    // Whether a resize waits for its debounce to end before it asks for a resample.
    bool isResizePending() const noexcept { return isTimerRunning(); }

    // Whether the resampled images are complete and match the current size.
    bool isResamplingDone() const noexcept { return resamplingDone.load(); }
    int getNumResampledImages() const noexcept { return resampledImages.size(); }
    juce::Image getResampledImage(int index) const;

    // How many jobs this resampler has made, and how many of them are still queued or running.
    int getNumJobsMade() const noexcept { return jobsMade; }
    int getNumPendingJobs() const noexcept { return pendingJobs->load(); }

    // The images to be shown, indexed from 0. Subclasses and owners fill it right after construction.
    juce::OwnedArray<juce::Image> sourceImages;

    // Whether a display scale counts as 1: equal within double precision (non-finite scales exactly).
    // Only on such displays are resampled images made and drawn.
    static bool hasUnitScale(double scale) noexcept;

    // The fill behind the placeholder texts.
    static juce::Colour placeholderColour() { return juce::Colours::darkgrey.withAlpha(juce::uint8{0x4c}); }

private:
    void timerCallback() override;
    void takeResults(std::uint64_t requestGeneration, std::vector<juce::Image> results);
    void drawPlaceholder(juce::Graphics& g, const juce::String& text);

    juce::OwnedArray<juce::Image> resampledImages;
    juce::Image maskImage;
    std::atomic<bool> resamplingDone{false};
    juce::Component& component;
    juce::SharedResourcePointer<ImageResamplingThreadPool> threadPool;

    const std::uint64_t ownerId;
    std::uint64_t generation = 0; // bumped by every resize and every new job
    int jobsMade = 0;
    // Counted by the jobs themselves (up when made, down when deleted), so it outlives the resampler.
    std::shared_ptr<std::atomic<int>> pendingJobs = std::make_shared<std::atomic<int>>(0);

    JUCE_DECLARE_WEAK_REFERENCEABLE(DeferredImageResampler)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DeferredImageResampler)
};

// One job of one resampler: resizes its own copies of the source images to the size captured when
// it was made, and posts the list to the message thread. It looks for the stop request between the
// images, every few rows of a resize and of a mask.
class DeferredImageResampler::ResamplingJob
{
public:
    ResamplingJob(juce::WeakReference<DeferredImageResampler> owner, std::uint64_t ownerId,
                  std::uint64_t generation, std::vector<juce::Image> sources, juce::Image mask, int width,
                  int height, std::shared_ptr<std::atomic<int>> pendingCount);
    ~ResamplingJob();

    void run(const td::JoinedPool::StopToken& stop);

    std::uint64_t getOwnerId() const noexcept { return ownerId; }

private:
    juce::Image resampleOne(const juce::Image& source, const td::JoinedPool::StopToken& stop);

    juce::WeakReference<DeferredImageResampler> resampler; // dereferenced on the message thread only
    const std::uint64_t ownerId;
    const std::uint64_t generation;
    std::vector<juce::Image> sources;
    juce::Image mask;
    const int width;
    const int height;
    std::shared_ptr<std::atomic<int>> pending;
};
} // namespace TarnelDigital::ImageResampler
