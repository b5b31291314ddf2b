// The library service as the user feels it while typing a search: the time from a search command
// to the IR-list snapshot arriving on the message thread, at 50 000 and 100 000 files, next to the
// raw full-text statement on the same database. Reported as p50 and p95 counters (milliseconds).

#include "IR/ContentHash.h"
#include "Library/Database/FileBrowserDatabase.h"
#include "Library/FileBrowserService.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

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

void BM_SearchKeystrokeToSnapshot(benchmark::State& state)
{
    const int files = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));

    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("varo-service-bench", "", false);
    folder.createDirectory();
    const auto dbPath = folder.getChildFile(".ir_browser.db").getFullPathName();
    {
        FileBrowserDatabase writer(dbPath, false);
        if (writer.insertFiles(libraryRows(files)).failed())
        {
            state.SkipWithError("could not fill the library");
            return;
        }
    }

    std::vector<double> serviceMs, rawMs;
    {
        Latest latest;
        FileBrowserService service(dbPath, folder);
        service.addListener(&latest);
        service.leaderElectionRoleChanged(LeaderElection::Role::Follower);
        service.start(48000.0, DuplicateVisibility::flagVariants);
        service.getBackend().enqueueCommand(AddRootCmd{root});

        // The first publication (the whole library) arrives before anything is measured.
        while (latest.list == nullptr || static_cast<int>(latest.list->entries.size()) < files)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::yield();

        FileBrowserDatabase raw(dbPath, true);
        for (auto _ : state)
        {
            for (const auto& term : termsOfLength(kind))
            {
                const auto before = latest.list != nullptr ? latest.list->generation : 0;
                const auto start = Clock::now();
                service.setSearchTerm(term, false);
                while (latest.list == nullptr || latest.list->generation <= before)
                    if (!juce::dispatchNextMessageOnSystemQueue(true))
                        juce::Thread::yield();
                serviceMs.push_back(msSince(start));

                const auto rawStart = Clock::now();
                benchmark::DoNotOptimize(raw.searchFullText(term));
                rawMs.push_back(msSince(rawStart));

                // Clear the search so the next term is a change.
                const auto cleared = latest.list->generation;
                service.setSearchTerm({}, false);
                while (latest.list->generation <= cleared)
                    if (!juce::dispatchNextMessageOnSystemQueue(true))
                        juce::Thread::yield();
            }
        }
        service.removeListener(&latest);
    }
    folder.deleteRecursively();

    state.counters["service_p50_ms"] = percentile(serviceMs, 0.5);
    state.counters["service_p95_ms"] = percentile(serviceMs, 0.95);
    state.counters["rawFTS_p50_ms"] = percentile(rawMs, 0.5);
    state.counters["rawFTS_p95_ms"] = percentile(rawMs, 0.95);
}
} // namespace

// Arguments: files, term kind (1, 2, 3 letters; 0 whole words).
BENCHMARK(BM_SearchKeystrokeToSnapshot)
    ->ArgsProduct({{50000, 100000}, {1, 2, 3, 0}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
