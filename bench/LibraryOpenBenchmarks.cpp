// The leader's read-write open of a large library file, which checks the whole file for damage
// (PRAGMA quick_check) before it writes anything: 100 000 file rows, and the same with a stored
// analysis for every file (its blobs make the file about ten times as large). The check alone is
// measured beside the open.

#include "IR/ContentHash.h"
#include "Library/Database/FileBrowserDatabase.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace LibraryOpenBenchmarksFile
{
namespace
{
constexpr int libraryRows = 100000;

std::vector<IREntry> fileRows()
{
    const char* brands[] = {"Mesa", "Marshall", "Orange", "Vox", "Fender", "Engl", "Bogner", "Friedman"};
    std::vector<IREntry> entries;
    entries.reserve(libraryRows);
    for (int i = 0; i < libraryRows; ++i)
    {
        IREntry entry;
        entry.parentDir = "/home/user/IRs/" + juce::String(brands[i % 8]) + " Pack/V30/SM57";
        entry.name = juce::String(brands[i % 8]) + " V30 SM57 Cap " + juce::String(i % 97) + "in " +
                     juce::String(i) + ".wav";
        entry.path = entry.parentDir + "/" + entry.name;
        entry.pathHash = ContentHash::hashPath(entry.path);
        entry.contentHash = ContentHash::hashPath("content " + juce::String(i));
        entry.lastModified = 1700000000LL * 1000000LL + i;
        entry.fileSize = 96044 + i % 1000;
        entry.normalizedPath = "V30/SM57/" + entry.name;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A closed library file of 100 000 rows (with an analysis for each when asked), built once.
const juce::String& libraryFile(bool withAnalyses)
{
    struct Library
    {
        explicit Library(bool analyses)
            : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getNonexistentChildFile("varo-library-open-bench", "", false))
        {
            folder.createDirectory();
            path = folder.getChildFile(".ir_browser.db").getFullPathName();
            FileBrowserDatabase database(path, false);
            const auto rows = fileRows();
            if (database.insertFiles(rows).failed())
                std::abort();
            if (analyses)
            {
                const IRAnalysis::IRAnalysisData data{std::vector<float>(1200, -6.0f),
                                                      std::vector<float>(512, -3.0f)};
                ScopedTransaction transaction(database.getHandle());
                for (const auto& row : rows)
                    if (database
                            .insertAnalysis(row.contentHash, "Maker", "Pack", 48000.0, 24, 1, 2048, {}, &data)
                            .failed())
                        std::abort();
                if (transaction.commit().failed())
                    std::abort();
            }
            if (database.checkpointAndTruncateLog().failed())
                std::abort();
        }
        ~Library() { folder.deleteRecursively(); }

        juce::File folder;
        juce::String path;
    };
    static std::map<bool, std::unique_ptr<Library>> libraries;
    auto& library = libraries[withAnalyses];
    if (library == nullptr)
        library = std::make_unique<Library>(withAnalyses);
    return library->path;
}

void setCounters(benchmark::State& state, const juce::String& path)
{
    state.counters["rows"] = libraryRows;
    state.counters["fileMB"] = static_cast<double>(juce::File(path).getSize()) / 1.0e6;
}

// The open the leader makes when it takes the library over (the check included).
void BM_LeaderOpenOfLargeLibrary(benchmark::State& state)
{
    const auto& path = libraryFile(state.range(0) != 0);
    for (auto _ : state)
    {
        FileBrowserDatabase database(path, false);
        if (!database.isOpen())
            state.SkipWithError("the library did not open");
    }
    setCounters(state, path);
}
BENCHMARK(BM_LeaderOpenOfLargeLibrary)->ArgName("analyses")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The check alone, on a connection that is open already.
void BM_QuickCheckOfLargeLibrary(benchmark::State& state)
{
    const auto& path = libraryFile(state.range(0) != 0);
    FileBrowserDatabase database(path, true);
    for (auto _ : state)
    {
        sqlite3_stmt* check = nullptr;
        sqlite3_prepare_v2(database.getHandle(), "PRAGMA quick_check(1)", -1, &check, nullptr);
        if (sqlite3_step(check) != SQLITE_ROW ||
            juce::String(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) != "ok")
            state.SkipWithError("the check failed");
        sqlite3_finalize(check);
    }
    setCounters(state, path);
}
BENCHMARK(BM_QuickCheckOfLargeLibrary)->ArgName("analyses")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace
} // namespace LibraryOpenBenchmarksFile
