#include "Support/ImageCompare.h"
#include "Support/TestSupport.h"
#include "TD_core/DeferredImageResampler.h"
#include "TD_core/LanczosResize.h"
#include "UI/Common/SingleImageResampler.h"
#include "td_base/JoinedPool.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <memory>
#include <thread>

namespace DeferredImageResamplerTestsFile
{
namespace
{
using TarnelDigital::ImageResampler::DeferredImageResampler;
using VARO::Test::samePixels;
using Pool = DeferredImageResampler::ImageResamplingThreadPool;
using VARO::Imaging::SingleImageResampler;

juce::Image noiseImage(int width, int height, int seed)
{
    juce::Random random(seed);
    juce::Image image(juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data.setPixelColour(x, y,
                                juce::Colour(static_cast<juce::uint32>(random.nextInt()) | 0xff000000u));
    return image;
}

// A view that draws one of its resampler's images, as the editor's views do.
struct ImageView : public juce::Component
{
    int index = 0;
    std::unique_ptr<DeferredImageResampler> resampler;

    void paint(juce::Graphics& g) override
    {
        if (resampler != nullptr)
            resampler->drawImage(g, index);
    }
};

std::unique_ptr<ImageView> viewWith(const juce::Image& image, int width, int height)
{
    auto view = std::make_unique<ImageView>();
    view->setSize(width, height);
    view->resampler = std::make_unique<SingleImageResampler>(*view, image);
    return view;
}

// Shows the resampled image: exactly the Lanczos resize of the source at the view's size.
void expectSharp(ImageView& view, const juce::Image& source)
{
    ASSERT_TRUE(view.resampler->isResamplingDone());
    ASSERT_EQ(view.resampler->getNumResampledImages(), 1);
    const auto resampled = view.resampler->getResampledImage(0);
    EXPECT_EQ(resampled.getBounds(), view.getLocalBounds());
    const auto expected =
        TarnelDigital::ImageResampler::lanczosResize(source, view.getWidth(), view.getHeight());
    EXPECT_TRUE(samePixels(resampled, expected));
    EXPECT_TRUE(samePixels(view.createComponentSnapshot(view.getLocalBounds()), expected));
}

bool jobRunning(Pool& pool)
{
    return pool.getPool().getNumRunning() > 0;
}

// Holds a resampling job inside its first read of the source image until the test opens it. The
// message thread is never held; a read that waits longer than a hang gives up and says so.
struct Gate
{
    juce::WaitableEvent open{true};
    std::atomic<bool> entered{false};
    std::atomic<bool> gaveUp{false};
    std::atomic<bool> passed{false}; // the held read has gone on
};

class GatedPixels : public juce::ImagePixelData
{
public:
    GatedPixels(juce::Image imageToWrap, std::shared_ptr<Gate> gateToUse)
        : juce::ImagePixelData(imageToWrap.getFormat(), imageToWrap.getWidth(), imageToWrap.getHeight())
        , image(std::move(imageToWrap))
        , gate(std::move(gateToUse))
    {
    }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        return image.getPixelData()->createLowLevelContext();
    }
    juce::ImagePixelData::Ptr clone() override { return new GatedPixels(image.createCopy(), gate); }
    std::unique_ptr<juce::ImageType> createType() const override
    {
        return std::make_unique<juce::SoftwareImageType>();
    }
    void initialiseBitmapData(juce::Image::BitmapData& data, int x, int y,
                              juce::Image::BitmapData::ReadWriteMode mode) override
    {
        if (!juce::MessageManager::existsAndIsCurrentThread() && !gate->entered.exchange(true))
        {
            if (!gate->open.wait(VARO::Test::hangTimeoutMs))
                gate->gaveUp = true;
            gate->passed = true;
        }
        image.getPixelData()->initialiseBitmapData(data, x, y, mode);
    }

private:
    juce::Image image;
    std::shared_ptr<Gate> gate;
};

// A component that counts its repaints: each one invalidates its cached image.
struct RepaintCounter : public juce::Component
{
    struct Counting : public juce::CachedComponentImage
    {
        int count = 0;
        void paint(juce::Graphics&) override {}
        bool invalidateAll() override { return ++count, true; }
        bool invalidate(const juce::Rectangle<int>&) override { return ++count, true; }
        void releaseResources() override {}
    };

    RepaintCounter()
    {
        setVisible(true);
        setCachedComponentImage(counting);
    }
    ~RepaintCounter() override
    {
        resampler.reset();
        setCachedComponentImage(nullptr);
    }
    int repaints() const { return counting->count; }

    Counting* counting = new Counting();
    std::unique_ptr<DeferredImageResampler> resampler;
};

class DeferredImageResamplerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        ASSERT_TRUE(VARO::Test::runMessageLoopUntil([this] { return pool->getPool().getNumJobs() == 0; }));
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    }

    juce::SharedResourcePointer<Pool> pool;
};

TEST_F(DeferredImageResamplerTest, FirstRequestIsPostedSoTheOwnerCanSizeTheComponentFirst)
{
    const auto source = noiseImage(90, 60, 1);
    ImageView view;
    view.setSize(45, 30);
    view.resampler = std::make_unique<SingleImageResampler>(view, source);
    EXPECT_EQ(view.resampler->getNumJobsMade(), 0); // not made at once: posted

    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return view.resampler->isResamplingDone(); }));
    EXPECT_EQ(view.resampler->getNumJobsMade(), 1);
    expectSharp(view, source);

    // Width 0 when the posted request runs: no job.
    ImageView empty;
    empty.resampler = std::make_unique<SingleImageResampler>(empty, source);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(empty.resampler->getNumJobsMade(), 0);
    EXPECT_FALSE(empty.resampler->isResamplingDone());
}

TEST_F(DeferredImageResamplerTest, ABurstOfResizesMakesOneJobAtTheLastSize)
{
    const auto source = noiseImage(120, 80, 2);
    auto view = viewWith(source, 0, 0);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    ASSERT_EQ(view->resampler->getNumJobsMade(), 0);

    for (int step = 1; step <= 6; ++step)
        view->setSize(20 + 7 * step, 15 + 3 * step);
    EXPECT_FALSE(view->resampler->isResamplingDone());

    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return view->resampler->isResamplingDone(); }));
    EXPECT_FALSE(view->resampler->isResizePending()); // nothing further follows
    EXPECT_EQ(view->resampler->getNumJobsMade(), 1);
    expectSharp(*view, source);

    // A later resize drops the old images at once and makes a new job.
    view->setSize(61, 41);
    EXPECT_FALSE(view->resampler->isResamplingDone());
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return view->resampler->isResamplingDone(); }));
    EXPECT_EQ(view->resampler->getNumJobsMade(), 2);
    expectSharp(*view, source);
}

TEST_F(DeferredImageResamplerTest, TwoViewsResizingAtOnceBothEndSharp)
{
    // The first view's job is long; the second view resizes while it is queued or running.
    const auto large = noiseImage(2400, 1600, 3);
    const auto small = noiseImage(80, 80, 4);
    auto first = viewWith(large, 0, 0);
    auto second = viewWith(small, 0, 0);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());

    first->setSize(1100, 733);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return first->resampler->getNumJobsMade() == 1; }));
    ASSERT_EQ(first->resampler->getNumPendingJobs(), 1);
    second->setSize(40, 40); // another view's resize leaves the first view's job alone

    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return second->resampler->isResamplingDone() && first->resampler->getNumPendingJobs() == 0; }));
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(first->resampler->getNumJobsMade(), 1);
    expectSharp(*first, large);
    expectSharp(*second, small);
}

TEST_F(DeferredImageResamplerTest, AResamplerDestroyedWhileItsJobRunsLeavesItAndIsNotWaitedFor)
{
    // The job is held inside its first read of the source until the test lets it go: a destructor
    // that waited for it could only return once the gate gave up.
    auto gate = std::make_shared<Gate>();
    auto view = viewWith(juce::Image(new GatedPixels(noiseImage(300, 200, 5), gate)), 0, 0);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());

    view->setSize(150, 100);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return gate->entered.load(); }));
    ASSERT_TRUE(jobRunning(*pool));

    // The resampler and its component go while the job runs: the job is asked to stop, not waited for.
    view.reset();
    EXPECT_FALSE(gate->gaveUp.load()) << "the destructor waited for the job";
    EXPECT_EQ(pool->getPool().getNumJobs(), 1) << "the job is left running";

    // Let go, the job sees the request and ends; nothing it could post reaches the destroyed view
    // (ASan watches).
    gate->open.signal();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return pool->getPool().getNumJobs() == 0; }));
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_FALSE(gate->gaveUp.load());
}

// The last resampler of the process goes while a job of the shared pool is held inside a read of
// its image (a step that cannot look for the stop request): the pool's teardown asks the job to
// stop and joins its thread, so the job goes on and leaves before the pool has gone. The read is let
// go once the teardown waits for it, or, were the teardown to give up after a time limit, once the
// pool has gone (the job would then run on in the freed pool, which AddressSanitizer reports).
TEST(ImageResamplingPool, TheLastResamplerGoingMidJobWaitsForTheJob)
{
    auto gate = std::make_shared<Gate>();
    const auto waitingBefore = td::JoinedPool::getTeardownsWaitingForJobs();
    std::atomic<bool> poolGone{false};
    std::thread opener(
        [&]
        {
            VARO::Test::waitUntil(
                [&] { return td::JoinedPool::getTeardownsWaitingForJobs() > waitingBefore || poolGone; });
            gate->open.signal();
        });
    {
        auto view = viewWith(juce::Image(new GatedPixels(noiseImage(300, 200, 7), gate)), 0, 0);
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
        view->setSize(150, 100);
        ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return gate->entered.load(); }));
        {
            juce::SharedResourcePointer<Pool> shared;
            ASSERT_EQ(shared.getReferenceCount(), 2) << "the view's resampler is the pool's only holder";
        }
        view.reset();
        EXPECT_TRUE(gate->passed.load()) << "the pool went while its job still ran";
    }
    poolGone = true;
    opener.join();
    EXPECT_FALSE(gate->gaveUp.load());
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
}

TEST_F(DeferredImageResamplerTest, AJobThatFinishesAfterItsResamplerWentDeliversNothing)
{
    // The job completes and posts its images; the resampler goes before the posted call runs. Its
    // component stays (a view that replaces its resampler), so a delivery would show as a repaint.
    const auto source = noiseImage(60, 60, 6);
    RepaintCounter view;
    view.setSize(30, 30);

    // First, what a delivery looks like: a resampler that lives takes the images and repaints.
    view.resampler = std::make_unique<SingleImageResampler>(view, source);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return view.resampler->isResamplingDone(); }));
    EXPECT_GT(view.repaints(), 0);

    // Now the resampler goes between the job's end and its hand-over.
    view.resampler = std::make_unique<SingleImageResampler>(view, source);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages()); // the first request: a job
    ASSERT_EQ(view.resampler->getNumJobsMade(), 1);
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return pool->getPool().getNumJobs() == 0; })); // posted
    view.resampler.reset();
    const auto repaintsBefore = view.repaints();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages()); // the hand-over runs here
    EXPECT_EQ(view.repaints(), repaintsBefore) << "the images reached the component";
}

TEST_F(DeferredImageResamplerTest, OneThreadPoolIsSharedWhileAnyResamplerLives)
{
    const auto before = pool.getReferenceCount();
    {
        ImageView a, b;
        SingleImageResampler first(a, {});
        SingleImageResampler second(b, {});
        EXPECT_EQ(pool.getReferenceCount(), before + 2);
    }
    EXPECT_EQ(pool.getReferenceCount(), before);
    EXPECT_EQ(pool->getPool().getNumThreads(), 1);
}

TEST_F(DeferredImageResamplerTest, DrawsPlaceholdersTheScaledSourceAndThenTheResampledImage)
{
    const auto placeholderAlpha = DeferredImageResampler::placeholderColour().getAlpha();
    EXPECT_EQ(DeferredImageResampler::placeholderColour().getARGB(), 0x4c555555u);

    // Two colour halves, so a stretched draw can be told from an unscaled one.
    juce::Image source(juce::Image::ARGB, 20, 10, false, juce::SoftwareImageType());
    source.clear({0, 0, 10, 10}, juce::Colours::red);
    source.clear({10, 0, 10, 10}, juce::Colours::blue);

    ImageView view;
    view.setSize(60, 20);
    view.resampler = std::make_unique<DeferredImageResampler>(view, juce::Image());
    view.resampler->sourceImages.add(new juce::Image(source));
    view.resampler->sourceImages.add(new juce::Image()); // a null image at index 1
    view.resampler->sourceImages.add(new juce::Image(source));

    const auto pixelAt = [&](int index, int x, int y)
    {
        view.index = index;
        return view.createComponentSnapshot(view.getLocalBounds()).getPixelAt(x, y);
    };

    // Before any resample: out-of-range indices show the placeholder, the source is stretched over
    // the whole component, a null source draws nothing.
    for (const auto index : {-1, 3})
        EXPECT_EQ(pixelAt(index, 1, 1).getAlpha(), placeholderAlpha) << index;
    EXPECT_EQ(pixelAt(0, 28, 10), juce::Colours::red);
    EXPECT_EQ(pixelAt(0, 31, 10), juce::Colours::blue);
    EXPECT_EQ(pixelAt(1, 30, 10).getAlpha(), 0);

    // After the resample: indices 0 and 2 draw their resampled images, index 1 says it failed.
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return view.resampler->isResamplingDone(); }));
    ASSERT_EQ(view.resampler->getNumResampledImages(), 3);
    EXPECT_TRUE(view.resampler->getResampledImage(1).isNull());
    for (const auto index : {0, 2})
    {
        view.index = index;
        EXPECT_TRUE(samePixels(view.createComponentSnapshot(view.getLocalBounds()),
                               view.resampler->getResampledImage(index)));
    }
    EXPECT_EQ(pixelAt(1, 1, 1).getAlpha(), placeholderAlpha);
    EXPECT_EQ(pixelAt(3, 1, 1).getAlpha(), placeholderAlpha);
}

TEST(DeferredImageResampler, OnlyAScaleOfOneWithinDoublePrecisionCountsAsOne)
{
    const std::pair<double, bool> rows[] = {
        {1.0, true},
        {1.0 + DBL_EPSILON, true},
        {1.0 - DBL_EPSILON, true},
        {1.0 + 4 * DBL_EPSILON, false},
        {1.25, false},
        {2.0, false},
        {0.0, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {std::numeric_limits<double>::infinity(), false},
    };
    for (const auto& [scale, unit] : rows)
        EXPECT_EQ(DeferredImageResampler::hasUnitScale(scale), unit) << scale;
}

TEST_F(DeferredImageResamplerTest, ANullImageGivesNoSourceAndThePlaceholder)
{
    auto view = viewWith({}, 40, 20);
    EXPECT_EQ(view->resampler->sourceImages.size(), 0);
    const auto snapshot = view->createComponentSnapshot(view->getLocalBounds());
    EXPECT_EQ(snapshot.getPixelAt(1, 1).getAlpha(), DeferredImageResampler::placeholderColour().getAlpha());
}

TEST_F(DeferredImageResamplerTest, AMaskKeepsOnlyThePixelsItCovers)
{
    const auto source = noiseImage(40, 40, 7);
    juce::Image mask(juce::Image::ARGB, 40, 40, true, juce::SoftwareImageType());
    mask.clear({0, 0, 20, 40}, juce::Colours::white);

    ImageView view;
    view.setSize(20, 20);
    view.resampler = std::make_unique<DeferredImageResampler>(view, mask);
    view.resampler->sourceImages.add(new juce::Image(source));
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return view.resampler->isResamplingDone(); }));

    const auto result = view.resampler->getResampledImage(0);
    const auto resized = TarnelDigital::ImageResampler::lanczosResize(source, 20, 20);
    ASSERT_EQ(result.getFormat(), juce::Image::ARGB);
    for (int y = 0; y < 20; ++y)
    {
        EXPECT_EQ(result.getPixelAt(5, y), resized.getPixelAt(5, y));
        EXPECT_EQ(result.getPixelAt(15, y).getARGB(), 0u);
    }
}
} // namespace
} // namespace DeferredImageResamplerTestsFile
