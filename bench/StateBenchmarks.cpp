#include <benchmark/benchmark.h>
#include <juce_data_structures/juce_data_structures.h>

namespace StateBenchmarksFile
{
// Reading a property of the state tree, the cost every binding pays on a change notification.
static void BM_ValueTreePropertyRead(benchmark::State& state)
{
    juce::ValueTree tree("RUNTIME");
    tree.setProperty("Search", "V30", nullptr);
    const juce::Identifier property("Search");
    for (auto _ : state)
        benchmark::DoNotOptimize(tree.getProperty(property));
}
BENCHMARK(BM_ValueTreePropertyRead);
} // namespace StateBenchmarksFile
