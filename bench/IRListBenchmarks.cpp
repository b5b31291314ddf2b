#include "IR/ContentHash.h"
#include "Library/FileBrowserService.h"
#include "UI/Search/ImpulseList/ImpulseList.h"
#include "UI/Search/ListRows.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace IRListBenchmarksFile
{
// The IR list with 100 000 rows: laying out and painting one screen of rows (845 x 400, the size
// the search panel gives it) with the thumbnail cache cold and warm, and scrolling by one screen.
// The list never reads the database: rows come from a snapshot, thumbnails from the cache, and
// every request is a command to the worker (not started here), so nothing here waits on a query.
namespace
{
constexpr int listRowCount = 100000;

IRAnalysis::IRAnalysisData benchAnalysis(int seed)
{
    IRAnalysis::IRAnalysisData data;
    for (int i = 0; i < IRAnalysis::heatmapBandCount; ++i)
        data.heatmapBaseDb.push_back(-0.05f * static_cast<float>((i * (seed % 7 + 3)) % 1200));
    for (int i = 0; i < IRAnalysis::spectrumBandCount; ++i)
        data.spectrumBaseDb.push_back(-0.08f * static_cast<float>((i * (seed % 5 + 2)) % 512));
    return data;
}

struct ListBench
{
    ListBench()
    {
        IRListSnapshot snapshot;
        snapshot.entries.reserve(listRowCount);
        for (int i = 0; i < listRowCount; ++i)
        {
            IREntry entry;
            entry.path =
                "/Library/Brand " + juce::String(i % 50) + "/Cab " + juce::String(i) + " - V30 57 Cap.wav";
            entry.name = entry.path.fromLastOccurrenceOf("/", false, false);
            entry.pathHash = ContentHash::hashPath(entry.path);
            entry.contentHash = ContentHash::hashPath("content " + entry.path);
            entry.sampleRate = i % 2 == 0 ? 48000.0 : 44100.0;
            entry.bitDepth = 24;
            entry.numChannels = 1 + i % 2;
            snapshot.entries.push_back(entry);
        }
        rows = ListRows::makeRows(snapshot);
    }

    std::unique_ptr<ImpulseList> makeList()
    {
        auto list = std::make_unique<ImpulseList>(
            service, ValueWrapper<int>(impulses, "Selected", nullptr, 0),
            ValueWrapper<bool>(settings, "IncludePathsInSearch", nullptr, true));
        list->sendCommand = [](BackendCommand) {
        };
        list->getTable().setHeaderHeight(0);
        list->setBounds(0, 0, 845, 400);
        list->setRows(rows);
        return list;
    }

    // Fills the cache with the pictures of every row near the view, as the worker's answers would.
    void warm(ImpulseList& list)
    {
        list.tick();
        FileBrowserBackend::AnalysisMap answer;
        const auto first = list.getTable().getViewport()->getViewPositionY() / ImpulseList::rowHeight;
        for (int row = std::max(0, first - 5); row < std::min(listRowCount, first + 20); ++row)
            answer[list.getRow(row).getProperty("ContentHash").toString().toStdString()] = benchAnalysis(row);
        list.getThumbnailCache().analysisDataReady(answer);
    }

    static void paintScreen(ImpulseList& list, juce::Image& canvas)
    {
        juce::Graphics g(canvas);
        list.paintEntireComponent(g, true);
    }

    juce::TemporaryFile appFolder{juce::File::getSpecialLocation(juce::File::tempDirectory)};
    FileBrowserService service{{}, appFolder.getFile()};
    juce::ValueTree impulses{"IMPULSES"};
    juce::ValueTree settings{"SETTINGS"};
    juce::Array<juce::ValueTree> rows;
};

ListBench& listBench()
{
    static ListBench bench;
    return bench;
}

// A new list (cells created, cache empty) laid out and painted once.
void BM_IRListScreenCold(benchmark::State& state)
{
    auto& bench = listBench();
    juce::Image canvas(juce::Image::ARGB, 845, 400, true);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto list = bench.makeList();
        state.ResumeTiming();
        list->getTable().updateContent();
        ListBench::paintScreen(*list, canvas);
        benchmark::DoNotOptimize(canvas.getPixelAt(10, 10));
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_IRListScreenCold)->Unit(benchmark::kMillisecond);

// The same screen painted again with every thumbnail in the cache.
void BM_IRListScreenWarm(benchmark::State& state)
{
    auto& bench = listBench();
    auto list = bench.makeList();
    bench.warm(*list);
    list->getTable().updateContent();
    juce::Image canvas(juce::Image::ARGB, 845, 400, true);
    ListBench::paintScreen(*list, canvas);
    for (auto _ : state)
    {
        list->getTable().updateContent();
        ListBench::paintScreen(*list, canvas);
        benchmark::DoNotOptimize(canvas.getPixelAt(10, 10));
    }
}
BENCHMARK(BM_IRListScreenWarm)->Unit(benchmark::kMillisecond);

// Scrolling by one screen (rows rebound to the reused cells) and painting the new screen, the
// thumbnails of the new rows not yet delivered.
void BM_IRListScrollOneScreen(benchmark::State& state)
{
    auto& bench = listBench();
    auto list = bench.makeList();
    juce::Image canvas(juce::Image::ARGB, 845, 400, true);
    auto* viewport = list->getTable().getViewport();
    int top = 0;
    for (auto _ : state)
    {
        top = (top + 400) % (listRowCount * ImpulseList::rowHeight - 400);
        viewport->setViewPosition(0, top);
        list->tick();
        ListBench::paintScreen(*list, canvas);
        benchmark::DoNotOptimize(canvas.getPixelAt(10, 10));
    }
}
BENCHMARK(BM_IRListScrollOneScreen)->Unit(benchmark::kMillisecond);
} // namespace
} // namespace IRListBenchmarksFile
