#include "Support/TestSupport.h"
#include "svg_render/SVGComponent.h"
#include "td_base/FloatCompare.h"
#include "td_base/JoinedPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace SVGComponentTestsFile
{
namespace
{
// A distinct document per test (the comment changes the content key), so tests never meet each
// other's bitmaps in the process-wide image cache.
std::string svgDocument(const std::string& tag, int width, int height, const char* fill = "#ff0000")
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\"><!-- " + tag + " --><rect width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) + "\" fill=\"" + fill + "\"/></svg>";
}

// Each test starts with no unused bitmaps in the image cache, so that a repeated run renders again.
class SVGComponent : public ::testing::Test
{
protected:
    void SetUp() override { juce::ImageCache::releaseUnusedImages(); }
};

// Waits until the shared render pool has run every render asked for so far and their results have
// reached the message thread. Call only while a component holds the pool.
void waitForEveryRender()
{
    juce::SharedResourcePointer<zr::SvgRenderPool> pool;
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return pool->getPool().getNumJobs() == 0; }));
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
}

bool showsScale(const zr::SVGComponent& component, float scale)
{
    return component.getImage().isValid() && VARO::approximatelyEqual(component.getImageScale(), scale);
}

TEST_F(SVGComponent, ShowsAPhysicalSizeBitmapAtOnceAndTheSupersampledOneWhenItArrives)
{
    const auto svg = svgDocument("quick-then-supersampled", 30, 20);
    zr::SVGComponent component(svg.data(), svg.size());
    EXPECT_TRUE(component.hasTree());
    EXPECT_FLOAT_EQ(component.getSupersampleFactor(), 2.0f);
    EXPECT_TRUE(component.getImage().isNull()); // nothing before the first layout

    component.setSize(30, 20);
    ASSERT_TRUE(showsScale(component, 1.0f));
    EXPECT_EQ(component.getImage().getBounds(), juce::Rectangle<int>(30, 20));

    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return showsScale(component, 2.0f); }));
    EXPECT_EQ(component.getImage().getBounds(), juce::Rectangle<int>(60, 40));
    EXPECT_EQ(component.getImage().getPixelAt(30, 20).getARGB(), 0xffff0000u);
}

TEST_F(SVGComponent, ASizeSeenBeforeComesFromTheCacheWithoutAJob)
{
    juce::SharedResourcePointer<zr::SvgRenderPool> pool;
    const auto svg = svgDocument("size-seen-before", 30, 20);
    zr::SVGComponent component(svg.data(), svg.size());

    component.setSize(30, 20);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return showsScale(component, 2.0f); }));
    const auto first = component.getImage(); // kept, so the cache cannot release it

    component.setSize(60, 40);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return component.getImage().getWidth() == 120; }));
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return pool->getPool().getNumJobs() == 0; }));

    component.setSize(30, 20);
    EXPECT_EQ(pool->getPool().getNumJobs(), 0);
    ASSERT_TRUE(showsScale(component, 2.0f));
    EXPECT_EQ(component.getImage().getPixelData(), first.getPixelData());
}

TEST_F(SVGComponent, ComponentsWithTheSameSvgShareOneCachedBitmap)
{
    const auto svg = svgDocument("shared", 24, 24);
    zr::SVGComponent first(svg.data(), svg.size());
    zr::SVGComponent second(svg.data(), svg.size());
    first.setSize(24, 24);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return showsScale(first, 2.0f); }));
    second.setSize(24, 24);
    ASSERT_TRUE(showsScale(second, 2.0f)); // at once, from the cache
    EXPECT_EQ(first.getImage().getPixelData(), second.getImage().getPixelData());
}

TEST_F(SVGComponent, WithoutAContentKeyItRendersButNeverUsesTheCache)
{
    const auto svg = svgDocument("no-key", 24, 24);
    zr::SVGComponent first(zr::SvgRender::RenderTree::parse(svg.data(), svg.size()), 0);
    zr::SVGComponent second(zr::SvgRender::RenderTree::parse(svg.data(), svg.size()), 0);
    EXPECT_EQ(zr::SVGComponent::cacheKey(0, 48, 48), 0u);

    first.setSize(24, 24);
    second.setSize(24, 24);
    ASSERT_TRUE(
        VARO::Test::runMessageLoopUntil([&] { return showsScale(first, 2.0f) && showsScale(second, 2.0f); }));
    EXPECT_NE(first.getImage().getPixelData(), second.getImage().getPixelData());
    EXPECT_EQ(first.getImage().getPixelAt(10, 10).getARGB(), 0xffff0000u);
}

TEST_F(SVGComponent, CacheKeyCombinesContentAndPixelSize)
{
    const std::uint64_t content = 0x0123456789abcdefull;
    EXPECT_EQ(zr::SVGComponent::cacheKey(content, 3, 5),
              (3ull * 0x517cc1b727220a95ull) ^ (5ull * 0x6c62272e07bb0142ull) ^ content);
    EXPECT_NE(zr::SVGComponent::cacheKey(content, 3, 5), zr::SVGComponent::cacheKey(content, 5, 3));
}

TEST_F(SVGComponent, SettingTheSameSupersampleFactorChangesNothing)
{
    const auto svg = svgDocument("same-factor", 20, 20);
    zr::SVGComponent component(svg.data(), svg.size());
    component.setSize(20, 20);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return showsScale(component, 2.0f); }));
    const auto* shown = component.getImage().getPixelData();

    component.setSupersampleFactor(2.0f * (1.0f + FLT_EPSILON / 2.0f));
    EXPECT_EQ(component.getImage().getPixelData(), shown);

    component.setSupersampleFactor(4.0f);
    EXPECT_TRUE(showsScale(component, 1.0f)); // the physical-size bitmap until the new one arrives
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return showsScale(component, 4.0f); }));
    EXPECT_EQ(component.getImage().getBounds(), juce::Rectangle<int>(80, 80));
}

TEST_F(SVGComponent, OvertakenAndOrphanedRendersNeverChangeWhatIsShown)
{
    const auto svg = svgDocument("overtaken", 40, 40);
    zr::SVGComponent component(svg.data(), svg.size());
    for (int size = 10; size <= 40; size += 3)
        component.setSize(size, size);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return showsScale(component, 2.0f); }));
    waitForEveryRender(); // the overtaken renders too
    EXPECT_EQ(component.getImage().getBounds(), juce::Rectangle<int>(80, 80));

    // Components destroyed with renders queued or results posted: the results find nobody.
    for (int i = 0; i < 20; ++i)
    {
        auto orphan = std::make_unique<zr::SVGComponent>(svg.data(), svg.size());
        orphan->setSize(100 + i, 100 + i);
    }
    waitForEveryRender();
    EXPECT_EQ(component.getImage().getBounds(), juce::Rectangle<int>(80, 80));
}

TEST_F(SVGComponent, AnSvgThatDoesNotParseDrawsNothing)
{
    const std::string junk = "<svg this is not";
    zr::SVGComponent component(junk.data(), junk.size());
    EXPECT_FALSE(component.hasTree());
    component.setSize(30, 30);
    waitForEveryRender();
    EXPECT_TRUE(component.getImage().isNull());

    const auto snapshot = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(snapshot.getPixelAt(x, y).getARGB(), 0u);
}

TEST_F(SVGComponent, DrawsCentredWithMarginsNeverStretched)
{
    const auto svg = svgDocument("centred", 20, 10);
    zr::SVGComponent component(svg.data(), svg.size());
    component.setSupersampleFactor(1.0f);
    component.setSize(40, 40);
    ASSERT_TRUE(showsScale(component, 1.0f));

    const auto snapshot = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(snapshot.getPixelAt(x, y).getARGB(), (y >= 10 && y < 30) ? 0xffff0000u : 0u)
                << "at " << x << ", " << y;
}
} // namespace

namespace
{
int renderThreadsAlive()
{
    int count = 0;
    for (const auto& task : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
        if (task.getChildFile("comm").loadFileAsString().trim() == zr::SvgRenderPool::threadName)
            ++count;
    return count;
}

class SvgRenderPool : public SVGComponent
{
};

TEST_F(SvgRenderPool, IsJoinedWhenTheLastComponentGoes)
{
    ASSERT_EQ(renderThreadsAlive(), 0);
    {
        std::vector<std::unique_ptr<zr::SVGComponent>> components;
        const auto svg = svgDocument("pool-lifetime", 200, 200);
        for (int i = 0; i < 12; ++i)
        {
            components.push_back(std::make_unique<zr::SVGComponent>(svg.data(), svg.size()));
            components.back()->setSize(100 + i, 100 + i);
        }
        ASSERT_TRUE(VARO::Test::runMessageLoopUntil([] { return renderThreadsAlive() > 0; }));
        EXPECT_LE(renderThreadsAlive(), zr::SvgRenderPool::threadCount());

        // Destroyed with renders still queued and results still posted.
        for (int i = 0; i < 12; ++i)
            components[static_cast<std::size_t>(i)]->setSize(300 + i, 300 + i);
    }
    // Joined: the kernel drops a joined thread's entry from /proc as it finishes exiting, which
    // on a loaded machine can be a moment after the join returned (the message loop stays still).
    EXPECT_TRUE(VARO::Test::waitUntil([] { return renderThreadsAlive() == 0; }));
    ASSERT_TRUE(VARO::Test::deliverPostedMessages()); // posted results find nobody
}

// The last component goes while a render of the pool is busy in a step that cannot look for the
// stop request (one renderer call): the pool's teardown asks it to stop and joins its thread, so the
// render leaves before the pool has gone. The step ends once the teardown waits for it, or, were the
// teardown to give up after a time limit, once the pool has gone (the render would then run on in
// the freed pool, which AddressSanitizer reports).
TEST_F(SvgRenderPool, TheLastComponentGoingMidRenderWaitsForTheRender)
{
    const auto waitingBefore = td::JoinedPool::getTeardownsWaitingForJobs();
    std::atomic<bool> held{false}, left{false}, poolGone{false};
    {
        const auto svg = svgDocument("pool-teardown", 50, 50);
        auto component = std::make_unique<zr::SVGComponent>(svg.data(), svg.size());
        {
            juce::SharedResourcePointer<zr::SvgRenderPool> pool;
            ASSERT_EQ(pool.getReferenceCount(), 2) << "the component is the pool's only holder";
            pool->getPool().add(
                [&](const td::JoinedPool::StopToken& stop)
                {
                    held = true;
                    while (
                        !(stop.stopRequested() &&
                          (td::JoinedPool::getTeardownsWaitingForJobs() > waitingBefore || poolGone.load())))
                        std::this_thread::yield();
                    left = true;
                });
        }
        ASSERT_TRUE(VARO::Test::waitUntil([&] { return held.load(); }));
        component.reset();
        EXPECT_TRUE(left.load()) << "the pool went while its render still ran";
    }
    poolGone = true;
    EXPECT_TRUE(VARO::Test::waitUntil([] { return renderThreadsAlive() == 0; }));
}
} // namespace
} // namespace SVGComponentTestsFile
