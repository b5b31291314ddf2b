/*
 * Fills a source with parameter values of its own, either from a live set (copyParameters) or from
 * plain values (fromSlots). Both store single values through keepValue and blend weights in a
 * separate array, then point the engine parameters at them. Those pointers lead into this object,
 * so they hold only while the source lives.
 */
#include "Dsp/Export/ExportSource.h"

// Null stays null, so a reader still sees that the parameter is absent and uses its own fallback.
const std::atomic<float>* ExportSource::keepCopyOf(const std::atomic<float>* original)
{
    return original != nullptr ? keepValue(original->load()) : nullptr;
}

const std::atomic<float>* ExportSource::keepValue(float value)
{
    // Each value has its own allocation: when the vector grows only the owning pointers move, and
    // addresses handed out earlier stay valid.
    ownedValues.push_back(std::make_unique<std::atomic<float>>(value));
    return ownedValues.back().get();
}

void ExportSource::copyParameters(const MultiEngine::Parameters& live)
{
    for (std::size_t i = 0; i < live.size(); ++i)
    {
        const auto& from = live[i];
        auto& to = parameters[i];
        to.slot = from.slot;
        to.enabled = keepCopyOf(from.enabled);
        to.solo = keepCopyOf(from.solo);
        to.phase = keepCopyOf(from.phase);
        to.delay = keepCopyOf(from.delay);
        to.autoAlign = keepCopyOf(from.autoAlign);

        // Unlike the other parameters, a missing weight is replaced, by 1, so the copy's
        // blendWeight is not null.
        weights[i].store(from.blendWeight != nullptr ? from.blendWeight->load() : 1.0f);
        to.blendWeight = &weights[i];

        for (std::size_t band = 0; band < from.filters.bands.size(); ++band)
        {
            to.filters.bands[band].frequency = keepCopyOf(from.filters.bands[band].frequency);
            to.filters.bands[band].q = keepCopyOf(from.filters.bands[band].q);
            to.filters.bands[band].gain = keepCopyOf(from.filters.bands[band].gain);
        }
        to.filters.eqEnabled = keepCopyOf(from.filters.eqEnabled);
        to.filters.trim = keepCopyOf(from.filters.trim);
        to.filters.resonance = keepCopyOf(from.filters.resonance);
        to.filters.resonanceOff = from.filters.resonanceOff;
        to.filters.lowShelfGain = keepCopyOf(from.filters.lowShelfGain);
        to.filters.highShelfGain = keepCopyOf(from.filters.highShelfGain);
        to.filters.makeUpGain = keepCopyOf(from.filters.makeUpGain);
    }
}

std::shared_ptr<const ExportSource> ExportSource::fromSlots(const std::vector<SlotSetup>& slotSetups)
{
    auto source = std::make_shared<ExportSource>();
    for (int i = 0; i < MultiEngine::numEngines; ++i)
    {
        const auto index = static_cast<std::size_t>(i);
        auto& parameters = source->parameters[index];
        parameters.slot = i == MultiEngine::auditionEngineIndex ? SlotParameters::auditionSlot : i;
        // Engines beyond the given list, and the audition engine in any case, are switched off and
        // hold no IR: with two setups, engines 2 and up.
        const auto setup = index < slotSetups.size() && i < MultiEngine::numSlotEngines
                               ? slotSetups[index]
                               : SlotSetup{nullptr, false};

        parameters.enabled = source->keepValue(setup.enabled ? 1.0f : 0.0f);
        parameters.solo = source->keepValue(setup.solo ? 1.0f : 0.0f);

        source->weights[index].store(setup.weight);
        parameters.blendWeight = &source->weights[index];

        if (setup.ir != nullptr)
            source->slots[index] = {setup.ir, "slot " + juce::String(i)};
    }
    return source;
}

bool ExportSource::isSlotEnabled(int engineIndex) const noexcept
{
    // The index must be that of an engine; a negative one would turn into a huge array index.
    return Dsp::isOn(parameters[static_cast<std::size_t>(engineIndex)].enabled);
}
