// Filling the library from a folder of IRs: files per second for the scan alone (walk, content
// digest, rows) and for the scan with enrichment (tags, properties, spectrum analysis), next to a
// tight loop on one thread that only decodes each file with the project's decoding layer and runs
// the spectrum analysis on it: the work-bound limit of enrichment.

#include "IR/SndfileAudioReader.h"
#include "Library/Database/FileBrowserDatabase.h"
#include "Library/FileBrowserService.h"
#include "Library/IRAnalysis.h"
#include "Library/MetadataReader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <unistd.h>

namespace LibraryScanBenchmarksFile
{
namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct IRFolder
{
    explicit IRFolder(int count)
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("varo-scan-bench", "", false))
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> length(0.2, 1.0);
        juce::WavAudioFormat wav;
        for (int i = 0; i < count; ++i)
        {
            const auto file =
                folder.getChildFile("Pack " + juce::String(i / 500) + "/IR " + juce::String(i) + ".wav");
            file.getParentDirectory().createDirectory();
            const int samples = static_cast<int>(length(random) * 48000.0);
            juce::AudioBuffer<float> buffer(1, samples);
            for (int s = 0; s < samples; ++s)
                buffer.setSample(0, s,
                                 std::exp(-static_cast<float>(s) / 2000.0f) *
                                     std::sin(static_cast<float>(s * (i % 17 + 3)) * 0.01f));
            auto stream = file.createOutputStream();
            std::unique_ptr<juce::AudioFormatWriter> writer(
                wav.createWriterFor(stream.get(), 48000.0, 1, 24, {}, 0));
            if (writer == nullptr)
                continue;
            stream.release();
            writer->writeFromAudioSampleBuffer(buffer, 0, samples);
            files.push_back(file);
        }
    }
    ~IRFolder() { folder.deleteRecursively(); }

    juce::File folder;
    std::vector<juce::File> files;
};

constexpr int benchFiles = 10000;

IRFolder& sharedFolder()
{
    static IRFolder folder(benchFiles);
    // The folder's pages are written back before anything is timed; otherwise the write-back runs
    // during the first round and slows whichever goes first.
    static const bool synced = []
    {
        ::sync();
        return true;
    }();
    (void)synced;
    return folder;
}

// Runs a leader on a fresh library with the folder as its root until the condition holds.
double timeLibrary(const juce::File& root, bool untilEnriched)
{
    const auto dbFile = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("varo-scan-bench-db", ".db", false);
    const auto dbPath = dbFile.getFullPathName();
    double seconds = 0.0;
    {
        FileBrowserDatabase create(dbPath, false);
        FileBrowserDatabase reader(dbPath, true);
        FileBrowserService service(dbPath, root.getParentDirectory());
        const auto start = Clock::now();
        service.start(48000.0, DuplicateVisibility::flagVariants);
        service.getBackend().enqueueCommand(AddRootCmd{root.getFullPathName()});
        const auto expected = static_cast<int>(sharedFolder().files.size());
        // The checks run on the cores the library works on: each pause is at least 19 times as
        // long as the check before it took, so that looking costs the library at most a twentieth
        // of one core (counting what still needs enrichment reads the whole table).
        int pauseMs = 20;
        while (true)
        {
            juce::Thread::sleep(pauseMs);
            const auto checkStart = Clock::now();
            auto counted =
                reader.sqlppConnection.prepare("SELECT COUNT(files.id) FROM files WHERE files.isDir = 0");
            const auto rows = counted.step() ? counted.intAt(0) : 0;
            const bool done =
                rows >= expected && (!untilEnriched || reader.countFilesNeedingEnrichment() == 0);
            if (done)
                break;
            pauseMs = std::max(20, static_cast<int>(19000.0 * secondsSince(checkStart)));
        }
        seconds = secondsSince(start);
    }
    juce::File(dbPath).deleteFile();
    juce::File(dbPath + "-wal").deleteFile();
    juce::File(dbPath + "-shm").deleteFile();
    return seconds;
}

// The decode-and-analyse loop alone, on the calling thread, over every file of the folder.
double timeDecodeAndAnalyse(const std::vector<juce::File>& files)
{
    const auto start = Clock::now();
    for (const auto& file : files)
    {
        juce::String reason;
        auto reader = SndfileAudioReader::openFile(file, {}, reason);
        if (reader == nullptr)
            continue;
        const int samples = static_cast<int>(reader->lengthInSamples);
        juce::AudioBuffer<float> buffer(1, samples);
        reader->read(&buffer, 0, samples, 0, true, false);
        benchmark::DoNotOptimize(IRAnalysis::generateBaseAnalysisFromMono(buffer.getReadPointer(0), samples,
                                                                          reader->sampleRate, {}));
    }
    return secondsSince(start);
}

struct Spread
{
    double median = 0, low = 0, high = 0;
};

Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// The machine's load changes over a run of several minutes, so the library and the loop take turns
// within each round (the first to go alternates) and the figures are the medians over the rounds;
// the ratio is taken per round, of a library run and the loop run next to it.
constexpr int rounds = 3;

void BM_LibraryScanAndEnrich(benchmark::State& state)
{
    auto& irs = sharedFolder();
    const auto count = static_cast<double>(irs.files.size());
    std::vector<double> scanRates, enrichRates, loopRates, ratios;
    // The first pass over the folder after writing it runs far slower than the ones after it,
    // whichever goes first: one untimed pass comes before the rounds.
    timeDecodeAndAnalyse(irs.files);
    for (auto _ : state)
    {
        for (int round = 0; round < rounds; ++round)
        {
            double enrichSeconds = 0, loopSeconds = 0;
            if (round % 2 == 0)
            {
                loopSeconds = timeDecodeAndAnalyse(irs.files);
                enrichSeconds = timeLibrary(irs.folder, true);
            }
            else
            {
                enrichSeconds = timeLibrary(irs.folder, true);
                loopSeconds = timeDecodeAndAnalyse(irs.files);
            }
            scanRates.push_back(count / timeLibrary(irs.folder, false));
            enrichRates.push_back(count / enrichSeconds);
            loopRates.push_back(count / loopSeconds);
            ratios.push_back(loopSeconds / enrichSeconds);
        }
    }
    const auto put = [&](const std::string& name, const std::vector<double>& values)
    {
        const auto spread = spreadOf(values);
        state.counters[name] = spread.median;
        state.counters[name + "_min"] = spread.low;
        state.counters[name + "_max"] = spread.high;
    };
    state.counters["files"] = count;
    put("scan_files_per_s", scanRates);
    put("scan_enrich_files_per_s", enrichRates);
    put("decode_analyse_loop_files_per_s", loopRates);
    put("enrich_vs_loop", ratios);
}
} // namespace

BENCHMARK(BM_LibraryScanAndEnrich)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace LibraryScanBenchmarksFile
