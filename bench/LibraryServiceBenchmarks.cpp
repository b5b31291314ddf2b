// The library service as the user feels it while typing a search: the time from a search command
// to the IR-list snapshot arriving on the message thread, at 10 000 and 100 000 files, for terms of
// 1, 2 and 3 letters and whole words, with and without the path search, on a quiet library and
// while another connection writes rows all the time (another instance scanning), next to the raw
// full-text statement on the same database. Reported as p50 and p95 counters (milliseconds): the
// first list to arrive (service), the whole list when the first held only its first rows (whole),
// and the list without a search after the search is cleared (cleared); with the memory the worker's
// search index holds.

#include "IR/ContentHash.h"
#include "Library/Database/FileBrowserDatabase.h"
#include "Library/FileBrowserService.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace LibraryServiceBenchmarksFile
{
namespace
{
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char* const root = "/home/user/IRs";

std::vector<IREntry> libraryRows(int count)
{
    const char* brands[] = {"Mesa", "Marshall", "Orange",   "Vox",   "Fender",
                            "Engl", "Bogner",   "Friedman", "Diezel"};
    const char* speakers[] = {"V30",         "G12M",        "Greenback", "Creamback",
                              "Jensen P12Q", "Alnico Blue", "EVM12L"};
    const char* mics[] = {"SM57", "MD421", "R121", "U87", "e906", "M160"};
    const char* positions[] = {"Cap", "CapEdge", "Cone", "Edge", "Off-axis", "Room"};

    std::vector<IREntry> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const juce::String brand = brands[i % std::size(brands)];
        const juce::String speaker = speakers[(i / 9) % std::size(speakers)];
        IREntry entry;
        entry.parentDir = juce::String(root) + "/" + brand + " Pack/" + speaker;
        entry.name = brand + " " + speaker + " " + mics[(i / 63) % std::size(mics)] + " " +
                     positions[(i / 378) % std::size(positions)] + " " + juce::String(i) + ".wav";
        entry.path = entry.parentDir + "/" + entry.name;
        entry.pathHash = ContentHash::hashPath(entry.path);
        entry.contentHash = ContentHash::hashPath("content " + juce::String(i));
        entry.fileSize = 96044 + i % 1000;
        entry.normalizedPath = speaker + "/" + entry.name;
        rows.push_back(std::move(entry));
    }
    return rows;
}

struct Latest : FileBrowserService::Listener
{
    void irListSnapshotChanged(std::shared_ptr<IRListSnapshot> snapshot) override
    {
        list = std::move(snapshot);
    }
    void directorySnapshotChanged(std::shared_ptr<DirectorySnapshot>) override {}
    std::shared_ptr<IRListSnapshot> list;
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5))];
}

// Terms of one kind, as typed in turn.
std::vector<juce::String> termsOfLength(int kind)
{
    switch (kind)
    {
        case 1:
            return {"m", "g", "c", "v", "e", "r"};
        case 2:
            return {"ma", "gr", "ca", "vo", "ed", "ro"};
        case 3:
            return {"mar", "gre", "cap", "v30", "edg", "roo"};
        default:
            return {"Marshall", "Greenback", "Cone", "Creamback", "Room", "Orange"};
    }
}

// One library file per size, filled once and shared by every case of that size.
struct LibraryFiles
{
    ~LibraryFiles()
    {
        for (auto& [files, folder] : folders)
            folder.deleteRecursively();
    }

    juce::String pathFor(int files)
    {
        auto& folder = folders[files];
        if (folder == juce::File())
        {
            folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getNonexistentChildFile("varo-service-bench", "", false);
            folder.createDirectory();
            FileBrowserDatabase writer(folder.getChildFile(".ir_browser.db").getFullPathName(), false);
            if (writer.insertFiles(libraryRows(files)).failed())
                return {};
        }
        return folder.getChildFile(".ir_browser.db").getFullPathName();
    }

    std::map<int, juce::File> folders;
};

LibraryFiles& libraryFiles()
{
    static LibraryFiles files;
    return files;
}

// Another instance's scan: rows written in chunks of 256, one transaction each, about 1000 rows a
// second (a fast scan), outside this instance's root, until stopped; the rows are taken out again
// afterwards.
class ScanningWriter
{
public:
    explicit ScanningWriter(const juce::String& dbPath)
        : thread(
              [this, dbPath]
              {
                  FileBrowserDatabase writer(dbPath, false);
                  int next = 0;
                  while (!stopped.load())
                  {
                      std::vector<IREntry> chunk;
                      for (int i = 0; i < 256; ++i, ++next)
                      {
                          IREntry entry;
                          entry.parentDir = "/home/user/Incoming/Pack " + juce::String(next / 1000);
                          entry.name = "Take " + juce::String(next) + ".wav";
                          entry.path = entry.parentDir + "/" + entry.name;
                          entry.pathHash = ContentHash::hashPath(entry.path);
                          chunk.push_back(std::move(entry));
                      }
                      (void)writer.insertFiles(chunk);
                      ++chunks;
                      std::this_thread::sleep_for(std::chrono::milliseconds(250));
                  }
                  (void)writer.exec("DELETE FROM files WHERE path >= '/home/user/Incoming/' AND "
                                    "path < '/home/user/Incoming0'");
              })
    {
    }

    ~ScanningWriter()
    {
        stopped = true;
        thread.join();
    }

    std::atomic<int> chunks{0};

private:
    std::atomic<bool> stopped{false};
    std::thread thread;
};

// Waits for a list after the given generation; with whole, for one that holds every row (a long
// list goes out first with its first rows only).
void waitForGeneration(const Latest& latest, uint64_t after, bool whole = false)
{
    while (latest.list == nullptr || latest.list->generation <= after || (whole && !latest.list->complete))
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::yield();
}

void BM_SearchKeystrokeToSnapshot(benchmark::State& state)
{
    const int files = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const bool includePaths = state.range(2) != 0;
    const bool scanning = state.range(3) != 0;
    const bool useIndex = state.range(4) != 0;

    const auto dbPath = libraryFiles().pathFor(files);
    if (dbPath.isEmpty())
    {
        state.SkipWithError("could not fill the library");
        return;
    }
    const auto folder = juce::File(dbPath).getParentDirectory();

    std::vector<double> serviceMs, wholeMs, clearedMs, rawMs;
    double indexMegabytes = 0.0;
    int indexBuilds = 0, writerChunks = 0;
    {
        Latest latest;
        FileBrowserService service(dbPath, folder);
        service.getBackend().setSearchIndexEnabled(useIndex);
        service.addListener(&latest);
        service.leaderElectionRoleChanged(LeaderElection::Role::Follower);
        service.start(48000.0, DuplicateVisibility::flagVariants);
        service.getBackend().enqueueCommand(AddRootCmd{root});

        // The first publication (the whole library) arrives before anything is measured.
        while (latest.list == nullptr || static_cast<int>(latest.list->entries.size()) < files)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::yield();

        std::unique_ptr<ScanningWriter> writer;
        if (scanning)
            writer = std::make_unique<ScanningWriter>(dbPath);

        // The first search of a session is answered by the statements while the index is built:
        // one search before the timing, so that the figures are those of a session in use.
        if (useIndex)
        {
            const auto builds = service.getBackend().getSearchIndexBuilds();
            const auto shown = latest.list->generation;
            service.setSearchTerm("warm", includePaths);
            waitForGeneration(latest, shown, true);
            while (service.getBackend().getSearchIndexBuilds() == builds)
                if (!juce::dispatchNextMessageOnSystemQueue(true))
                    juce::Thread::yield();
            const auto searched = latest.list->generation;
            service.setSearchTerm({}, includePaths);
            waitForGeneration(latest, searched, true);
        }

        FileBrowserDatabase raw(dbPath, true);
        const auto buildsBefore = service.getBackend().getSearchIndexBuilds();
        for (auto _ : state)
        {
            for (const auto& term : termsOfLength(kind))
            {
                const auto before = latest.list != nullptr ? latest.list->generation : 0;
                const auto start = Clock::now();
                service.setSearchTerm(term, includePaths);
                waitForGeneration(latest, before);
                serviceMs.push_back(msSince(start));
                waitForGeneration(latest, before, true);
                wholeMs.push_back(msSince(start));

                const auto rawStart = Clock::now();
                benchmark::DoNotOptimize(raw.searchFullText(term));
                rawMs.push_back(msSince(rawStart));

                // Clear the search so the next term is a change.
                const auto cleared = latest.list->generation;
                const auto clearStart = Clock::now();
                service.setSearchTerm({}, includePaths);
                waitForGeneration(latest, cleared);
                clearedMs.push_back(msSince(clearStart));
                waitForGeneration(latest, cleared, true);
            }
        }
        indexBuilds = service.getBackend().getSearchIndexBuilds() - buildsBefore;
        if (writer != nullptr)
            writerChunks = writer->chunks.load();
        writer.reset();
        service.removeListener(&latest);
        service.getBackend().stop();
        indexMegabytes = static_cast<double>(service.getBackend().getSearchIndexBytes()) / (1024.0 * 1024.0);
    }

    state.counters["service_p50_ms"] = percentile(serviceMs, 0.5);
    state.counters["service_p95_ms"] = percentile(serviceMs, 0.95);
    state.counters["whole_p50_ms"] = percentile(wholeMs, 0.5);
    state.counters["whole_p95_ms"] = percentile(wholeMs, 0.95);
    state.counters["cleared_p50_ms"] = percentile(clearedMs, 0.5);
    state.counters["cleared_p95_ms"] = percentile(clearedMs, 0.95);
    state.counters["rawFTS_p50_ms"] = percentile(rawMs, 0.5);
    state.counters["rawFTS_p95_ms"] = percentile(rawMs, 0.95);
    state.counters["index_MB"] = indexMegabytes;
    state.counters["index_builds"] = indexBuilds;
    state.counters["writer_chunks"] = writerChunks;
}
} // namespace

// Arguments: files, term kind (1, 2, 3 letters; 0 whole words), path search, another connection
// writing meanwhile, the search index (1) or the statements alone (0, the road before the index).
BENCHMARK(BM_SearchKeystrokeToSnapshot)
    ->ArgsProduct({{10000, 100000}, {1, 2, 3, 0}, {0, 1}, {0, 1}, {1}})
    ->ArgsProduct({{10000, 100000}, {1, 0}, {0, 1}, {0}, {0}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
} // namespace LibraryServiceBenchmarksFile
