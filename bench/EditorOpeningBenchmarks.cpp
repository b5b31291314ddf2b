#include "Plugin/PluginProcessor.h"
#include "UI/SpeakerDynamics/FilmStripFrames.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace juce
{
// JUCE's own step of its message loop (declared inside the framework only).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace EditorOpeningBenchmarksFile
{
namespace
{
// Dispatches the messages waiting on the message thread (JUCE's own loop call needs modal loops).
void dispatchWaitingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

// The process's resident memory, in MiB.
double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Runs the message loop until the film-strip frames have no set left to make.
void waitForSharpFrames()
{
    juce::SharedResourcePointer<VARO::Imaging::FilmStripFrames> frames;
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (frames->getNumPending() > 0 && juce::Time::getMillisecondCounter() < deadline)
    {
        dispatchWaitingMessages();
        juce::Thread::sleep(2);
    }
}

} // namespace

// From the editor's construction to its first complete paint, in which every control draws (the
// speaker panel's displays from their previews while their sharp frames are made in the
// background). The instance is made outside the timed part; the first iteration is the first
// editor of the process, later ones find the frames of the previous editor gone with it.
static void BM_EditorConstructionToEveryControlDrawn(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = std::make_unique<PluginProcessor>();
        processor->setupWizardDismissed = true;
        state.ResumeTiming();

        std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
        const auto image = editor->createComponentSnapshot(editor->getLocalBounds());
        benchmark::DoNotOptimize(image);

        state.PauseTiming();
        editor.reset();
        processor.reset();
        dispatchWaitingMessages();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorConstructionToEveryControlDrawn)->Unit(benchmark::kMillisecond)->Iterations(5);

// The resident memory that one and four open editors add (each with its instance), once every
// control has drawn and the displays' sharp frames are made; the instances alone are measured
// first and taken off.
static void BM_EditorMemory(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        const auto before = residentMiB();
        std::vector<std::unique_ptr<PluginProcessor>> instances;
        for (int i = 0; i < count; ++i)
            instances.push_back(std::make_unique<PluginProcessor>());
        const auto withInstances = residentMiB();

        std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors;
        for (auto& instance : instances)
        {
            instance->setupWizardDismissed = true;
            editors.emplace_back(instance->createEditorIfNeeded());
            benchmark::DoNotOptimize(
                editors.back()->createComponentSnapshot(editors.back()->getLocalBounds()));
        }
        const auto atFirstPaint = residentMiB();
        waitForSharpFrames();
        const auto settled = residentMiB();

        state.counters["instances_MiB"] = withInstances - before;
        state.counters["editors_first_paint_MiB"] = atFirstPaint - withInstances;
        state.counters["editors_settled_MiB"] = settled - withInstances;
        {
            juce::SharedResourcePointer<VARO::Imaging::FilmStripFrames> frames;
            state.counters["film_strip_frames_MiB"] =
                static_cast<double>(frames->bytesInUse()) / (1024.0 * 1024.0);
        }

        editors.clear();
        instances.clear();
    }
}
BENCHMARK(BM_EditorMemory)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace EditorOpeningBenchmarksFile
