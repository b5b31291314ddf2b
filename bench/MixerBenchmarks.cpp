#include "State/ImpulseState.h"
#include "State/Mixer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace MixerBenchmarksFile
{
// One marker move with all five slots in the blend: the containment test, then the mean value weights.
static void BM_MixerUpdateMarkerFiveSlots(benchmark::State& state)
{
    std::vector<std::unique_ptr<ImpulseState>> slots;
    Mixer mixer;
    for (int i = 0; i < ImpulseState::numSlots; ++i)
    {
        slots.push_back(std::make_unique<ImpulseState>(juce::ValueTree(ImpulseState::ImpulseId), i, nullptr));
        mixer.activeSlots.push_back(slots.back().get());
    }

    const juce::Point<float> markers[] = {{0.3f, 0.4f}, {0.5f, 0.5f}, {0.62f, 0.71f}, {0.5f, 0.05f}};
    size_t next = 0;
    for (auto _ : state)
    {
        mixer.updateMarker(markers[next]);
        next = (next + 1) % std::size(markers);
        benchmark::DoNotOptimize(mixer.marker);
    }
}
BENCHMARK(BM_MixerUpdateMarkerFiveSlots);
} // namespace MixerBenchmarksFile
