#include "Common/EmbeddedResources.h"
#include "svg_render/SVGComponent.h"
#include "svg_render/SvgRender.h"
#include "td_base/FloatCompare.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace SvgBenchmarksFile
{
// Rendering the editor's SVG images: the pentagon body alone, and every SVG component of one editor
// window, at an editor scale of 1x and 2x, rendered cold and served from the image cache.
namespace
{
struct WindowImage
{
    const char* file;
    int width;
    int height;
};

// The SVG images one editor window shows at once, at their sizes in the window: the pentagon with its
// five slots, mixer nodes and slot buttons, the inspector with its EQ screen, and the icon buttons.
const std::vector<WindowImage>& windowImages()
{
    static const std::vector<WindowImage> images = []
    {
        std::vector<WindowImage> list = {
            {"Pentagram.svg", 306, 305},
            {"Pentagram_Overlay.svg", 381, 380},
            {"EQ_BG.svg", 518, 264},
            {"EQ_Screen_Sheen.svg", 443, 130},
            {"EQ_MidLine.svg", 439, 2},
            {"Button_auto_align_off.svg", 46, 46},
            {"Button_export_off.svg", 34, 34},
            {"Button_power_on.svg", 35, 35},
            {"Button_clear_off.svg", 34, 34},
            {"Button_favorite_off.svg", 34, 34},
            {"Button_polarity_off.svg", 35, 35},
            {"Button_favorite_title_off.svg", 34, 34},
        };
        const char* slots[] = {"Slot_i=IR_on.svg", "Slot_ii=IR_on.svg", "Slot_iii=IR_on.svg",
                               "Slot_iv=IR_on.svg", "Slot_v=IR_on.svg"};
        for (const auto* slot : slots)
        {
            list.push_back({slot, 43, 43});
            list.push_back({"Mixer_node.svg", 23, 23});
            list.push_back({"Button_S_off.svg", 27, 27});
            list.push_back({"EQ_Node.svg", 18, 18});
        }
        return list;
    }();
    return images;
}

zr::SvgRender::RenderTree parseResource(const char* file)
{
    const auto resource = VARO::EmbeddedResources::get(file);
    return zr::SvgRender::RenderTree::parse(resource.data, static_cast<std::size_t>(resource.size));
}

void pumpMessagesUntil(const std::function<bool()>& done)
{
    while (!done())
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::yield();
}

// Cold: one renderer call per image at the window's pixel size for the scale, no cache involved.
void BM_PentagonBodyRenderCold(benchmark::State& state)
{
    const float scale = static_cast<float>(state.range(0));
    const auto tree = parseResource("Pentagram.svg");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            tree.render({0, 0, 306 * scale, 305 * scale}, juce::Colours::transparentBlack));
}
BENCHMARK(BM_PentagonBodyRenderCold)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_WindowSvgRenderCold(benchmark::State& state)
{
    const float scale = static_cast<float>(state.range(0));
    std::vector<std::pair<zr::SvgRender::RenderTree, juce::Rectangle<float>>> trees;
    for (const auto& image : windowImages())
        trees.emplace_back(parseResource(image.file),
                           juce::Rectangle<float>(image.width * scale, image.height * scale));
    for (auto _ : state)
        for (const auto& [tree, bounds] : trees)
            benchmark::DoNotOptimize(tree.render(bounds, juce::Colours::transparentBlack));
    state.counters["images"] = static_cast<double>(trees.size());
}
BENCHMARK(BM_WindowSvgRenderCold)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The components as a window uses them: an editor zoom of the scale on their parent, the default
// supersampling of 2, so the background renders are at twice the window's pixel size.
struct Window
{
    explicit Window(float scale)
    {
        content.setTransform(juce::AffineTransform::scale(scale));
        for (const auto& image : windowImages())
        {
            const auto resource = VARO::EmbeddedResources::get(image.file);
            components.push_back(
                std::make_unique<zr::SVGComponent>(resource.data, static_cast<std::size_t>(resource.size)));
            content.addAndMakeVisible(*components.back());
        }
        target = 2.0f * scale;
    }

    void layOut(int grow)
    {
        for (std::size_t i = 0; i < components.size(); ++i)
            components[i]->setSize(windowImages()[i].width + grow, windowImages()[i].height + grow);
    }

    bool allSupersampled() const
    {
        for (const auto& c : components)
            if (c->getImage().isNull() || !VARO::approximatelyEqual(c->getImageScale(), target))
                return false;
        return true;
    }

    juce::Component content;
    std::vector<std::unique_ptr<zr::SVGComponent>> components;
    float target = 2.0f;
};

// Cold: new components with an empty cache, until every supersampled bitmap has arrived (the quick
// physical-size bitmaps on this thread, the supersampled ones on the render pool).
void BM_WindowSvgComponentsCold(benchmark::State& state)
{
    const float scale = static_cast<float>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();
        {
            Window window(scale);
            window.layOut(0);
            pumpMessagesUntil([&] { return window.allSupersampled(); });
        }
        state.PauseTiming();
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowSvgComponentsCold)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the cache: both sizes were rendered before, so each layout takes its bitmaps from the image
// cache and queues no render (two layouts per iteration, each of every component).
void BM_WindowSvgComponentsFromCache(benchmark::State& state)
{
    const float scale = static_cast<float>(state.range(0));
    Window window(scale);
    std::vector<juce::Image> kept;
    for (int grow : {2, 0})
    {
        window.layOut(grow);
        pumpMessagesUntil([&] { return window.allSupersampled(); });
        for (const auto& c : window.components)
            kept.push_back(c->getImage());
    }
    juce::SharedResourcePointer<zr::SvgRenderPool> pool;
    for (auto _ : state)
    {
        window.layOut(2);
        window.layOut(0);
    }
    if (pool->getPool().getNumJobs() != 0 || !window.allSupersampled())
        state.SkipWithError("a layout missed the image cache");
    state.counters["images"] = static_cast<double>(window.components.size());
}
BENCHMARK(BM_WindowSvgComponentsFromCache)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_PentagonBodyFromCache(benchmark::State& state)
{
    const float scale = static_cast<float>(state.range(0));
    juce::Component content;
    content.setTransform(juce::AffineTransform::scale(scale));
    const auto resource = VARO::EmbeddedResources::get("Pentagram.svg");
    zr::SVGComponent body(resource.data, static_cast<std::size_t>(resource.size));
    content.addAndMakeVisible(body);
    std::vector<juce::Image> kept;
    for (int grow : {2, 0})
    {
        body.setSize(306 + grow, 305 + grow);
        pumpMessagesUntil([&] { return VARO::approximatelyEqual(body.getImageScale(), 2.0f * scale); });
        kept.push_back(body.getImage());
    }
    juce::SharedResourcePointer<zr::SvgRenderPool> pool;
    for (auto _ : state)
    {
        body.setSize(308, 307);
        body.setSize(306, 305);
    }
    if (pool->getPool().getNumJobs() != 0 || !VARO::approximatelyEqual(body.getImageScale(), 2.0f * scale))
        state.SkipWithError("a layout missed the image cache");
}
BENCHMARK(BM_PentagonBodyFromCache)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
} // namespace
} // namespace SvgBenchmarksFile
