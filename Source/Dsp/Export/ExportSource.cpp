#include "Dsp/Export/ExportSource.h"

namespace
{
// The value and default through the base, where JUCE makes them public.
float valueOf(const juce::AudioProcessorParameter& parameter)
{
    return parameter.getValue();
}

float defaultOf(const juce::AudioProcessorParameter& parameter)
{
    return parameter.getDefaultValue();
}

void setValueOf(juce::AudioProcessorParameter& parameter, float normalised)
{
    parameter.setValue(normalised);
}

std::unique_ptr<juce::AudioParameterBool> copyOf(const juce::AudioParameterBool& original)
{
    auto copy = std::make_unique<juce::AudioParameterBool>(juce::ParameterID(original.getParameterID(), 1),
                                                           original.getName(64), defaultOf(original) >= 0.5f);
    setValueOf(*copy, valueOf(original));
    return copy;
}

std::unique_ptr<juce::AudioParameterFloat> copyOf(const juce::AudioParameterFloat& original)
{
    // The same range and default: stages compare the value with the default to skip themselves.
    const auto& range = original.getNormalisableRange();
    auto copy = std::make_unique<juce::AudioParameterFloat>(juce::ParameterID(original.getParameterID(), 1),
                                                            original.getName(64), range,
                                                            range.convertFrom0to1(defaultOf(original)));
    setValueOf(*copy, valueOf(original));
    return copy;
}
} // namespace

template <typename Parameter> Parameter* ExportSource::keepCopyOf(const Parameter* original)
{
    if (original == nullptr)
        return nullptr;
    auto copy = copyOf(*original);
    auto* pointer = copy.get();
    ownedParameters.push_back(std::move(copy));
    return pointer;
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
        const auto setup = index < slotSetups.size() && i < MultiEngine::numSlotEngines
                               ? slotSetups[index]
                               : SlotSetup{nullptr, false};

        auto enabled = std::make_unique<juce::AudioParameterBool>(juce::ParameterID("enabled", 1), "Enabled",
                                                                  setup.enabled);
        auto solo =
            std::make_unique<juce::AudioParameterBool>(juce::ParameterID("solo", 1), "Solo", setup.solo);
        parameters.enabled = enabled.get();
        parameters.solo = solo.get();
        source->ownedParameters.push_back(std::move(enabled));
        source->ownedParameters.push_back(std::move(solo));

        source->weights[index].store(setup.weight);
        parameters.blendWeight = &source->weights[index];

        if (setup.ir != nullptr)
            source->slots[index] = {setup.ir, "slot " + juce::String(i)};
    }
    return source;
}

bool ExportSource::isSlotEnabled(int engineIndex) const noexcept
{
    const auto* enabled = parameters[static_cast<std::size_t>(engineIndex)].enabled;
    return enabled != nullptr && enabled->get();
}
