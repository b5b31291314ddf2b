/*
 * Times three stages in the life of a user preset folder: scanning it, reading its presets into a
 * bank, and loading presets into a live processor. A PresetFolder writes its presets to a
 * temporary directory before timing starts and deletes them when the benchmark returns. buildBank
 * turns such a folder into a bank, and the load benchmark gives that bank to a processor before
 * cycling through it.
 */
#include "IR/IREncoding.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "td_presets/PresetFiles.h"
#include "td_presets/PresetManager.h"

#include <benchmark/benchmark.h>

namespace PresetBenchmarksFile
{
// A user preset folder of 0, 50 or 500 presets, each carrying one embedded 1 s stereo IR (48 kHz):
// the folder scan into promises, the bank build (every promise read into a preset), and one load.
namespace
{
using namespace TarnelDigital::Presets;

struct PresetFolder
{
    explicit PresetFolder(int count)
    {
        folder = juce::File::createTempFile("preset-bench");
        folder.createDirectory();
        juce::AudioBuffer<float> ir(2, 48000);
        juce::Random random(7);
        // Noise within 0.5 of zero, under an envelope that falls by a factor of e every 5000
        // samples (about 104 ms at 48 kHz).
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < ir.getNumSamples(); ++i)
                ir.setSample(c, i, (random.nextFloat() - 0.5f) * std::exp(-0.0002f * static_cast<float>(i)));
        // Encoded once outside the loop, so all presets carry identical audio and differ only in
        // their names and paths.
        const auto data = IREncoding::encodeBufferToBase64(ir, 48000.0);

        for (int n = 0; n < count; ++n)
        {
            juce::ValueTree tree(IDs::Preset);
            tree.setProperty("Name", "Preset " + juce::String(n), nullptr);
            juce::ValueTree parameters("PARAMETERS");
            tree.appendChild(parameters, nullptr);
            juce::ValueTree impulseState("ImpulseState");
            juce::ValueTree impulses("IMPULSES");
            juce::ValueTree slot("IMPULSE");
            slot.setProperty("Index", 0, nullptr);
            juce::ValueTree info("INFO");
            info.setProperty("Name", "Cab " + juce::String(n) + ".wav", nullptr);
            info.setProperty("Filepath", "/nowhere/Cab " + juce::String(n) + ".wav", nullptr);
            info.setProperty("FilepathHash", "x", nullptr);
            info.setProperty("Data", data, nullptr);
            slot.appendChild(info, nullptr);
            impulses.appendChild(slot, nullptr);
            impulseState.appendChild(impulses, nullptr);
            tree.appendChild(impulseState, nullptr);
            PresetContainer preset;
            preset.setState(tree);
            savePresetFile(preset, folder, true);
        }
    }
    ~PresetFolder() { folder.deleteRecursively(); }
    juce::File folder;
};

std::unique_ptr<PresetBank> buildBank(const juce::File& folder)
{
    auto promises = getPromisesInFolder(folder);
    auto bank = std::make_unique<PresetBank>(IDs::BankNames::User);
    for (auto it = promises->begin(); !it.isAtEnd(); ++it)
    {
        PresetContainer loaded;
        // A preset that fails to load is skipped, so the bank can hold fewer presets than the
        // folder.
        if (std::get<PresetPromise*>(*it)->load(loaded).wasOk())
            bank->addPreset(loaded);
    }
    return bank;
}
} // namespace

static void BM_PresetFolderScan(benchmark::State& state)
{
    PresetFolder folder(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(getPromisesInFolder(folder.folder));
}
BENCHMARK(BM_PresetFolderScan)->Arg(0)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// buildBank scans the folder again in each iteration, so this time includes the scan, and also the
// freeing of the finished bank.
static void BM_PresetBankBuild(benchmark::State& state)
{
    PresetFolder folder(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(buildBank(folder.folder));
}
BENCHMARK(BM_PresetBankBuild)->Arg(0)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_PresetLoad(benchmark::State& state)
{
    PresetFolder folder(50);
    auto bank = buildBank(folder.folder);
    PluginProcessor processor;
    auto& manager = *processor.getPresetManager();
    auto& root = *processor.getRootPresetBank();
    // The root bank takes ownership and the local pointer is left empty, so the group is fetched
    // back by name.
    root.addSubgroup(std::move(bank));
    auto* user = root.findSubBankByName(IDs::BankNames::User);
    int index = 0;
    for (auto _ : state)
    {
        manager.loadPreset(*std::get<PresetContainer*>(user->getItem(index)));
        // With 50 items the index runs from 0 to 49 and returns to 0, so consecutive iterations
        // load different presets.
        index = (index + 1) % user->getNumItems();
    }
}
BENCHMARK(BM_PresetLoad)->Unit(benchmark::kMillisecond);
} // namespace PresetBenchmarksFile
