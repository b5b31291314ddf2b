/*
 * Measures snapshot switching and whole-project save and restore. SnapshotProject writes ten noise
 * WAV files, loads five into the processor's starting snapshot, then selects B and loads the other
 * five, so a project begins its benchmark in B. The save benchmark times writing the state blob,
 * the restore benchmark reads one back, and the first-switch benchmark feeds one to a new
 * processor in each iteration.
 */
#include "IR/IRCache.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"

#include <benchmark/benchmark.h>

namespace SnapshotBenchmarksFile
{
// Five 1 s stereo IRs (48 kHz) in each of snapshots A and B: the cost of a switch and of the host's
// save and restore of the whole project, in which the IRs travel as base-64 text.
namespace
{
struct SnapshotProject
{
    SnapshotProject()
    {
        folder = juce::File::createTempFile("snapshot-bench");
        folder.createDirectory();
        auto& app = processor.getApplicationState();
        for (const auto* letter : {"A", "B"})
        {
            // The switch has to come before B's loads, or they would go into the same slots of the
            // same snapshot as the first five. The first pass makes no switch and relies on the
            // snapshot a new processor starts with.
            if (juce::String(letter) == "B")
                processor.getSnapshotManager()->setSnapshot(TarnelDigital::Snapshots::Snapshot::B);
            for (int slot = 0; slot < 5; ++slot)
            {
                juce::AudioBuffer<float> buffer(2, 48000);
                // Seeds are 0 to 4 in the first pass and 10 to 14 for B, so all ten IRs differ.
                juce::Random random(slot + (juce::String(letter) == "B" ? 10 : 0));
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample(
                            c, i, (random.nextFloat() - 0.5f) * std::exp(-0.0002f * static_cast<float>(i)));
                const auto file = folder.getChildFile(juce::String(letter) + juce::String(slot) + ".wav");
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatWriter> writer(
                    wav.createWriterFor(file.createOutputStream().release(), 48000.0, 2, 32, {}, 0));
                writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
                // Destroying the writer completes the WAV header and closes the file, which must
                // happen before the entry is loaded from that path.
                writer.reset();
                juce::ValueTree entry("ENTRY");
                entry.setProperty("Filepath", file.getFullPathName(), nullptr);
                app.loadImpulseEntry(entry, slot);
            }
        }
    }
    ~SnapshotProject() { folder.deleteRecursively(); }

    juce::File folder;
    PluginProcessor processor;
};
} // namespace

static void BM_SnapshotSwitch(benchmark::State& state)
{
    SnapshotProject project;
    auto& manager = *project.processor.getSnapshotManager();
    // The project was left in B, so starting with A makes the first iteration a real change of
    // snapshot.
    bool toA = true;
    for (auto _ : state)
    {
        manager.setSnapshot(toA ? TarnelDigital::Snapshots::Snapshot::A
                                : TarnelDigital::Snapshots::Snapshot::B);
        toA = !toA;
    }
}
BENCHMARK(BM_SnapshotSwitch)->Unit(benchmark::kMillisecond);

static void BM_SnapshotFirstSwitchAfterRestore(benchmark::State& state)
{
    SnapshotProject project;
    juce::MemoryBlock blob;
    project.processor.getStateInformation(blob);
    std::unique_ptr<PluginProcessor> fresh;
    for (auto _ : state)
    {
        state.PauseTiming();
        // The assignment also destroys the previous processor, which keeps its teardown out of the
        // timed part.
        fresh = std::make_unique<PluginProcessor>();
        fresh->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        state.ResumeTiming();
        fresh->getSnapshotManager()->setSnapshot(TarnelDigital::Snapshots::Snapshot::A);
    }
}
BENCHMARK(BM_SnapshotFirstSwitchAfterRestore)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_HostStateSaveWithSnapshots(benchmark::State& state)
{
    SnapshotProject project;
    juce::MemoryBlock blob;
    for (auto _ : state)
    {
        project.processor.getStateInformation(blob);
        benchmark::DoNotOptimize(blob.getData());
    }
    state.counters["blobMB"] = static_cast<double>(blob.getSize()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_HostStateSaveWithSnapshots)->Unit(benchmark::kMillisecond);

static void BM_HostStateRestoreWithSnapshots(benchmark::State& state)
{
    SnapshotProject project;
    juce::MemoryBlock blob;
    project.processor.getStateInformation(blob);
    PluginProcessor target;
    // One target is reused: the first restore meets a newly built processor, the later ones a
    // processor that has already taken the same blob.
    for (auto _ : state)
        target.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    state.counters["blobMB"] = static_cast<double>(blob.getSize()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_HostStateRestoreWithSnapshots)->Unit(benchmark::kMillisecond);
} // namespace SnapshotBenchmarksFile
