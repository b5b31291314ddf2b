// The library database at the size of a large IR collection (100 000 files): storing a scan's rows
// against what raw sqlite3 achieves on the same schema, reading the whole IR list, and the latency
// of the full-text search as the user types the first letters of a word.

#include "IR/ContentHash.h"
#include "Library/Database/FileBrowserDatabase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace LibraryDatabaseBenchmarksFile
{
namespace
{
constexpr int libraryRows = 100000;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Names as a cabinet IR library has them: pack, speaker, microphone, position, distance.
std::vector<IREntry> syntheticEntries(int count)
{
    const char* brands[] = {"Mesa",     "Marshall", "Orange", "Vox",     "Fender", "Engl",   "Bogner",
                            "Friedman", "Diezel",   "Hiwatt", "Soldano", "Peavey", "Randall"};
    const char* speakers[] = {"V30",         "G12M",        "G12H",   "Greenback", "Creamback",
                              "Jensen P12Q", "Alnico Blue", "EVM12L", "G12T-75",   "Celestion 65"};
    const char* mics[] = {"SM57", "MD421", "R121", "U87", "e906", "M160", "SM7B", "C414"};
    const char* positions[] = {"Cap", "CapEdge", "Cone", "Edge", "Off-axis", "Room", "Back"};

    std::vector<IREntry> entries;
    entries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const juce::String brand = brands[i % std::size(brands)];
        const juce::String speaker = speakers[(i / 13) % std::size(speakers)];
        const juce::String mic = mics[(i / 130) % std::size(mics)];
        const juce::String position = positions[(i / 1040) % std::size(positions)];

        IREntry entry;
        entry.parentDir = "/home/user/IRs/" + brand + " Pack/" + speaker + "/" + mic;
        entry.name = brand + " " + speaker + " " + mic + " " + position + " " + juce::String(i % 97) + "in " +
                     juce::String(i) + ".wav";
        entry.path = entry.parentDir + "/" + entry.name;
        entry.pathHash = ContentHash::hashPath(entry.path);
        entry.contentHash = ContentHash::hashPath("content " + juce::String(i));
        entry.lastModified = 1700000000LL * 1000000LL + i;
        entry.fileSize = 96044 + i % 1000;
        entry.normalizedPath = speaker + "/" + mic + "/" + entry.name;
        entry.detectedSampleRate = (i % 3 == 0) ? "48k" : "";
        entry.detectedBitDepth = (i % 5 == 0) ? "24bit" : "";
        entries.push_back(std::move(entry));
    }
    return entries;
}

const std::vector<IREntry>& sharedEntries()
{
    static const auto entries = syntheticEntries(libraryRows);
    return entries;
}

// A fresh folder for database files, removed with the object.
struct ScratchFolder
{
    ScratchFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("varo-library-bench", "", false))
    {
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::String freshDatabasePath(const juce::String& name) const
    {
        auto file = folder.getChildFile(name);
        file.deleteFile();
        return file.getFullPathName();
    }

    juce::File folder;
};

// The baseline: the same rows into the same schema (triggers and full-text index included) on the
// same kind of connection, with insertFiles' own statement prepared once and bound by hand in one
// transaction.
bool rawInsert(sqlite3* db, const std::vector<IREntry>& entries)
{
    sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, FileBrowserDatabase::fileUpsertSql().c_str(), -1, &insert, nullptr);
    bool ok = insert != nullptr;
    for (const auto& e : entries)
    {
        sqlite3_reset(insert);
        sqlite3_bind_text(insert, 1, e.path.toRawUTF8(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, e.pathHash.toRawUTF8(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, e.name.toRawUTF8(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, e.parentDir.toRawUTF8(), -1, SQLITE_STATIC);
        if (e.contentHash.isEmpty())
            sqlite3_bind_null(insert, 5);
        else
            sqlite3_bind_text(insert, 5, e.contentHash.toRawUTF8(), -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 6, e.isDir ? 1 : 0);
        sqlite3_bind_int(insert, 7, e.isValidIR ? 1 : 0);
        sqlite3_bind_int64(insert, 8, e.lastModified);
        sqlite3_bind_int64(insert, 9, e.fileSize);
        sqlite3_bind_text(insert, 10, e.normalizedPath.toRawUTF8(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 11, e.detectedSampleRate.toRawUTF8(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 12, e.detectedBitDepth.toRawUTF8(), -1, SQLITE_STATIC);
        ok = sqlite3_step(insert) == SQLITE_DONE && ok;
    }
    sqlite3_finalize(insert);
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

// A library of 100 000 rows, built once for the read benchmarks.
FileBrowserDatabase& populatedLibrary()
{
    struct Library
    {
        Library()
            : database(scratch.freshDatabasePath(".ir_browser.db"), false)
        {
            if (database.insertFiles(sharedEntries()).failed())
                std::abort();
        }
        ScratchFolder scratch;
        FileBrowserDatabase database;
    };
    static Library library;
    return library.database;
}
} // namespace

// 100 000 rows of a scan: insertFiles against the raw baseline, timed side by side in every
// iteration. speedVsRaw is raw time / insertFiles time (1 = as fast as raw; goal: at least 0.5).
static void BM_LibraryDatabase_InsertFilesVsRaw100k(benchmark::State& state)
{
    const auto& entries = sharedEntries();
    ScratchFolder scratch;
    double rawTotal = 0.0;
    double insertFilesTotal = 0.0;
    int iterations = 0;

    for (auto _ : state)
    {
        // The two take turns going first, so that neither always meets the other's dirty pages
        // being written back.
        double rawSeconds = 0.0, oursSeconds = 0.0;
        const auto runRaw = [&]
        {
            FileBrowserDatabase raw(scratch.freshDatabasePath("raw.db"), false);
            const auto start = Clock::now();
            if (!rawInsert(raw.getHandle(), entries))
                state.SkipWithError("raw insert failed");
            rawSeconds = secondsSince(start);
        };
        const auto runOurs = [&]
        {
            FileBrowserDatabase ours(scratch.freshDatabasePath("ours.db"), false);
            const auto start = Clock::now();
            if (ours.insertFiles(entries).failed())
                state.SkipWithError("insertFiles failed");
            oursSeconds = secondsSince(start);
        };
        if (iterations % 2 == 0)
        {
            runRaw();
            runOurs();
        }
        else
        {
            runOurs();
            runRaw();
        }

        state.SetIterationTime(oursSeconds);
        rawTotal += rawSeconds;
        insertFilesTotal += oursSeconds;
        ++iterations;
    }

    state.counters["raw_ms"] = 1000.0 * rawTotal / iterations;
    state.counters["insertFiles_ms"] = 1000.0 * insertFilesTotal / iterations;
    state.counters["speedVsRaw"] = rawTotal / insertFilesTotal;
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(entries.size()) * iterations, benchmark::Counter::kIsRate);
    state.SetLabel("speedVsRaw = raw time / insertFiles time (goal >= 0.5)");
}
BENCHMARK(BM_LibraryDatabase_InsertFilesVsRaw100k)
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Upserting the same 100 000 rows again (every row takes the update path).
static void BM_LibraryDatabase_InsertFilesUpdate100k(benchmark::State& state)
{
    auto& database = populatedLibrary();
    for (auto _ : state)
        if (database.insertFiles(sharedEntries()).failed())
            state.SkipWithError("insertFiles failed");
    state.counters["rows"] = libraryRows;
}
BENCHMARK(BM_LibraryDatabase_InsertFilesUpdate100k)->Iterations(2)->Unit(benchmark::kMillisecond);

// The whole IR list, as the list builder reads it when no folder is in view.
static void BM_LibraryDatabase_QueryAllIRFiles100k(benchmark::State& state)
{
    auto& database = populatedLibrary();
    size_t rows = 0;
    for (auto _ : state)
    {
        auto entries = database.queryAllIRFiles();
        rows = entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_LibraryDatabase_QueryAllIRFiles100k)->Unit(benchmark::kMillisecond);

// Full-text search for a common prefix of 1, 2 or 3 letters (state.range(0)): 200 searches over a
// set of prefixes, with the median and 95th percentile of one search as counters.
static void BM_LibraryDatabase_SearchPrefix(benchmark::State& state)
{
    static const std::vector<std::vector<juce::String>> prefixes{
        {"m", "v", "g", "c", "s", "e", "r", "o", "b", "f"},
        {"me", "v3", "gr", "ca", "sm", "ed", "ro", "ma", "bo", "fe"},
        {"mes", "v30", "gre", "cap", "sm5", "edg", "roo", "mar", "bog", "fen"},
    };
    const auto& terms = prefixes[static_cast<size_t>(state.range(0) - 1)];
    auto& database = populatedLibrary();
    constexpr int searches = 200;

    std::vector<double> millis;
    double rows = 0.0;
    for (auto _ : state)
    {
        const auto batchStart = Clock::now();
        for (int i = 0; i < searches; ++i)
        {
            const auto start = Clock::now();
            const auto found = database.searchFullText(terms[static_cast<size_t>(i) % terms.size()]);
            millis.push_back(1000.0 * secondsSince(start));
            rows += static_cast<double>(found.size());
        }
        state.SetIterationTime(secondsSince(batchStart));
    }

    std::sort(millis.begin(), millis.end());
    const auto percentile = [&](double p)
    {
        return millis[std::min(millis.size() - 1,
                               static_cast<size_t>(p * static_cast<double>(millis.size())))];
    };
    state.counters["p50_ms"] = percentile(0.50);
    state.counters["p95_ms"] = percentile(0.95);
    state.counters["rows_per_search"] = rows / static_cast<double>(millis.size());
}
BENCHMARK(BM_LibraryDatabase_SearchPrefix)
    ->DenseRange(1, 3)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
} // namespace LibraryDatabaseBenchmarksFile
