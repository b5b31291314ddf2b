#pragma once

#include "Dsp/MultiEngine.h"
#include "IR/IRCache.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class ApplicationState;

// What an export renders from, copied from the live state on the message thread: for the five slots
// and the audition slot, the IR each holds (the slot's own reference, the shared cache only as a
// fallback) and a private copy of every parameter its engine reads, plus the blend weights and the
// audition switch. The renderer's thread reads only this copy, never the live trees or parameters,
// so edits made during an export neither race it nor change its result.
class ExportSource
{
public:
    struct Slot
    {
        std::shared_ptr<const IRCache::CachedIR> ir;
        juce::String digest;
    };

    // Message thread.
    static std::shared_ptr<const ExportSource> capture(ApplicationState& state,
                                                       const std::shared_ptr<IRCache>& cache);

    // The engines' parameters, pointing at this object's copies; slots 0 to 4, then audition.
    const MultiEngine::Parameters& getParameters() const noexcept { return parameters; }
    // The IR of each engine (null for none), in engine order.
    const Slot& getSlot(int engineIndex) const { return slots[static_cast<std::size_t>(engineIndex)]; }
    bool isAuditionOn() const noexcept { return audition; }
    // Whether the engine's slot is switched on, as the copy holds it.
    bool isSlotEnabled(int engineIndex) const noexcept;

    ExportSource() = default;
    ExportSource(const ExportSource&) = delete;
    ExportSource& operator=(const ExportSource&) = delete;

    // For tests and tools: a source built from plain values (no state), with default parameters
    // except the given switches and weights.
    struct SlotSetup
    {
        std::shared_ptr<const IRCache::CachedIR> ir;
        bool enabled = true;
        bool solo = false;
        float weight = 1.0f;
    };
    static std::shared_ptr<const ExportSource> fromSlots(const std::vector<SlotSetup>& slotSetups);

private:
    const std::atomic<float>* keepCopyOf(const std::atomic<float>* original);
    const std::atomic<float>* keepValue(float value);
    void copyParameters(const MultiEngine::Parameters& live);

    MultiEngine::Parameters parameters{};
    std::array<Slot, MultiEngine::numEngines> slots{};
    std::array<std::atomic<float>, MultiEngine::numEngines> weights{};
    bool audition = false;
    std::vector<std::unique_ptr<std::atomic<float>>> ownedValues;
};
