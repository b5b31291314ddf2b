/*
 * Times the library database's queue queries, analysis inserts, folder relocation and brief
 * favourite writes against one large temporary database. The first benchmark to call library()
 * builds that database, before its own timed loop starts, and the others reuse it over the same
 * open connection. Changes therefore carry over from one benchmark to the next: inserted analyses
 * and favourites stay in the file, while the relocation moves its folder back in each pass.
 */
#include "IR/ContentHash.h"
#include "Library/Database/FileBrowserDatabase.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace LibraryDatabaseUpdateBenchmarksFile
{
// The library database at the size of a large collection: 100 000 IR files in 100 folders, of which
// 99 000 are analysed and 1 000 wait for enrichment, plus one folder of 10 000 rows for relocation.
namespace
{
constexpr int libraryFiles = 100000;
// Used as a divisor of libraryFiles: 100000 / 1000 = 100, so every hundredth file waits. The count
// is exact only when the division leaves no remainder (3000 would give a step of 33 and 3031
// files), and a value above libraryFiles would make the step zero.
constexpr int waitingFiles = 1000;
constexpr int bigFolderRows = 10000;

class BenchLibrary
{
public:
    BenchLibrary()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("varo-db-bench", {}, false))
    {
        folder.createDirectory();
        database = std::make_unique<FileBrowserDatabase>(
            folder.getChildFile(".ir_browser.db").getFullPathName(), false);
        const auto& connection = database->sqlppConnection;
        const std::vector<float> heatmap(1200, -12.0f), spectrum(512, -6.0f);

        // One transaction spans all the inserts, so SQLite does not commit each of the 200 000 and
        // more rows on its own.
        connection.execute("BEGIN");
        auto file =
            connection.prepare("INSERT INTO files (path, pathHash, name, parentDir, contentHash, isDir,"
                               " normalizedPath) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        auto analysis =
            connection.prepare("INSERT INTO analysis (contentHash, creator, collection, heatmapBaseDb,"
                               " spectrumBaseDb) VALUES (?1, 'Maker', 'Pack', ?2, ?3)");
        // Name and parent folder are cut from the path at its last slash: "/Library/Pack 7/IR
        // 107.wav" gives "IR 107.wav" and "/Library/Pack 7". An empty digest marks a row without
        // content.
        auto addRow = [&](const juce::String& path, const juce::String& digest, bool isDir)
        {
            const auto name = path.fromLastOccurrenceOf("/", false, false);
            file.bindAll(path, ContentHash::hashPath(path), name,
                         path.upToLastOccurrenceOf("/", false, false), digest, isDir,
                         isDir ? juce::String() : name);
            // Replaces the empty digest just bound to ?5 with NULL.
            if (digest.isEmpty())
                file.bind(5, nullptr);
            file.run();
            // The statement must be reset before the next row can bind its values.
            file.reset();
        };

        for (int i = 0; i < libraryFiles; ++i)
        {
            const auto digest = "content-" + juce::String(i);
            addRow("/Library/Pack " + juce::String(i % 100) + "/IR " + juce::String(i) + ".wav",
                   i % (libraryFiles / waitingFiles) == 0 ? juce::String() : digest, false);
            // Stored for the waiting files too, so all 100 000 digests have an analysis, even
            // those no row in the Pack folders refers to.
            analysis.bindAll(digest, sqlpp_wrapper::FloatBlob{heatmap}, sqlpp_wrapper::FloatBlob{spectrum});
            analysis.run();
            analysis.reset();
        }

        addRow("/Library/Big", {}, true);
        // Digests start at content-1 and reuse analyses stored above: row 99 gets content-100,
        // whose analysis exists although file 100 itself waits. This needs bigFolderRows to stay
        // below libraryFiles.
        for (int i = 0; i < bigFolderRows; ++i)
            addRow("/Library/Big/Cab " + juce::String(i % 50) + "/IR " + juce::String(i) + ".wav",
                   "content-" + juce::String(i + 1), false);
        connection.execute("COMMIT");
    }

    ~BenchLibrary()
    {
        // Closes the connection before its file is deleted; left to member destruction, it would
        // close only after this body had run.
        database.reset();
        folder.deleteRecursively();
    }

    juce::File folder;
    std::unique_ptr<FileBrowserDatabase> database;
};

FileBrowserDatabase& library()
{
    static BenchLibrary instance;
    return *instance.database;
}
} // namespace

// The leader's batch: the first 50 waiting files by path, found among 110 000 rows.
static void BM_EnrichmentQueueFetch(benchmark::State& state)
{
    auto& database = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(database.queryFilesNeedingEnrichment(50));
}
BENCHMARK(BM_EnrichmentQueueFetch)->Unit(benchmark::kMillisecond);

static void BM_EnrichmentQueueCount(benchmark::State& state)
{
    auto& database = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(database.countFilesNeedingEnrichment());
}
BENCHMARK(BM_EnrichmentQueueCount)->Unit(benchmark::kMillisecond);

// Storing the analysis of a new content (1200 + 512 floats) beside 100 000 stored ones.
static void BM_AnalysisInsertNew(benchmark::State& state)
{
    auto& database = library();
    const IRAnalysis::IRAnalysisData data{std::vector<float>(1200, -3.0f), std::vector<float>(512, -6.0f)};
    // Static because the benchmark library may call this function several times with growing
    // iteration counts; restarting at 0 would meet digests already stored and measure the other
    // case.
    static int next = 0;
    for (auto _ : state)
    {
        const auto result = database.insertAnalysis("new-content-" + juce::String(next++), "Maker", "Pack",
                                                    48000.0, 24, 1, 4096, {}, &data);
        benchmark::DoNotOptimize(result.wasOk());
    }
}
BENCHMARK(BM_AnalysisInsertNew)->Unit(benchmark::kMicrosecond);

// The common case during a rescan: the content is analysed already and nothing is written.
static void BM_AnalysisInsertExisting(benchmark::State& state)
{
    auto& database = library();
    const IRAnalysis::IRAnalysisData data{std::vector<float>(1200, -3.0f), std::vector<float>(512, -6.0f)};
    int i = 0;
    for (auto _ : state)
    {
        // Cycles through content-1 to content-99999, all stored by the constructor; after 99 999
        // passes it starts again at content-1.
        const auto result = database.insertAnalysis("content-" + juce::String(1 + (i++ % (libraryFiles - 1))),
                                                    "Maker", "Pack", 48000.0, 24, 1, 4096, {}, &data);
        benchmark::DoNotOptimize(result.wasOk());
    }
}
BENCHMARK(BM_AnalysisInsertExisting)->Unit(benchmark::kMicrosecond);

// Moving a folder of 10 001 rows (and back) in one transaction each way.
static void BM_RelocateFolder10k(benchmark::State& state)
{
    auto& database = library();
    for (auto _ : state)
    {
        // The second move restores the paths the next pass starts from; it is not tried when the
        // first fails.
        if (database.updatePathPrefix("/Library/Big", "/Library/Moved").failed() ||
            database.updatePathPrefix("/Library/Moved", "/Library/Big").failed())
            state.SkipWithError("relocation failed");
    }
    // Two moves of 10 000 files plus the folder's own row: 20 002 items per pass.
    state.SetItemsProcessed(state.iterations() * 2 * (bigFolderRows + 1));
}
BENCHMARK(BM_RelocateFolder10k)->Unit(benchmark::kMillisecond);

// A follower's favourite mark on a brief connection: open, write, close. range(0) = 1 opens it as a
// brief writer (no schema step), 0 as a full read-write connection that runs the schema script.
static void BM_BriefFavouriteWrite(benchmark::State& state)
{
    auto& database = library();
    const auto path = database.getPath();
    int next = 0;
    for (auto _ : state)
    {
        // The connection lives for one pass, so its closing is timed too. The shared one stays
        // open throughout.
        auto brief = state.range(0) == 1 ? FileBrowserDatabase::openBriefWriter(path)
                                         : std::make_unique<FileBrowserDatabase>(path, false);
        if (!brief->isOpen() || brief->addFavourite("brief-" + juce::String(next++), "mark.wav").failed())
            state.SkipWithError("brief write failed");
    }
}
BENCHMARK(BM_BriefFavouriteWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace LibraryDatabaseUpdateBenchmarksFile
