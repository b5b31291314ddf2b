/*
 * Builds the two factories that capture the plugin's state, one for snapshots and one for presets.
 * Each call of a returned factory creates its parts, saves each one at once and adds it to a fresh
 * composite, so the result holds the state at the time of that call. The preset variant wraps its
 * parameter part so that a restore leaves the input parameter at its current value.
 */
#include "State/StateMementoFactories.h"

#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "td_state_handling/StateHandlingIds.h"

namespace StateMementoFactories
{
using namespace TarnelDigital::StateHandling;

namespace
{
template <typename Memento, typename... Args> std::unique_ptr<StateMemento> saved(Args&&... args)
{
    auto memento = std::make_unique<Memento>(std::forward<Args>(args)...);
    memento->save();
    return memento;
}
} // namespace

InputPreservingParameterMemento::InputPreservingParameterMemento(
    juce::AudioProcessorValueTreeState& parametersToUse, juce::ValueTree metadata,
    const juce::Identifier& flag, FilterMode mode, juce::String preservedId)
    : parameterMemento(parametersToUse, std::move(metadata), flag, mode)
    , preservedParameterId(std::move(preservedId))
    , parameters(parametersToUse)
{
}

// The live value is read before the inner restore, which may overwrite it, and is put back
// afterwards: live 0.7 and saved 0.2 end at 0.7.
void InputPreservingParameterMemento::restore()
{
    auto* preserved = parameters.getParameter(preservedParameterId);
    if (preserved == nullptr)
    {
        // Without a parameter of that ID there is nothing to keep, so the restore runs in full.
        parameterMemento.restore();
        return;
    }
    // This is the normalised value (0 to 1), the form setValueNotifyingHost takes, so no range
    // conversion is needed.
    const auto value = preserved->getValue();
    parameterMemento.restore();
    preserved->setValueNotifyingHost(value);
}

Factory createSnapshotFactory(juce::AudioProcessorValueTreeState& parameters,
                              ApplicationState& applicationState, std::shared_ptr<IRCache> cache,
                              PresetMetadataMemento::ManagerLookup presetManager)
{
    // The parameters and the application state are captured by reference and must outlive the
    // factory; the cache is held through a shared_ptr copy.
    return [&parameters, &applicationState, cache, presetManager]() -> std::unique_ptr<StateMemento>
    {
        auto composite = std::make_unique<CompositeStateMemento>(SnapshotTypeId);
        composite->addStateMemento(saved<ScopedParameterMemento>(
            parameters, parameters.state, juce::Identifier(IDs::FollowsSnapshots), FilterMode::OptOut));
        composite->addStateMemento(saved<ImpulseStateMemento>(applicationState, cache, true));
        // Only snapshots carry this part; the preset composite has none.
        composite->addStateMemento(saved<PresetMetadataMemento>(presetManager));
        return composite;
    };
}

Factory createPresetFactory(juce::AudioProcessorValueTreeState& parameters,
                            ApplicationState& applicationState, std::shared_ptr<IRCache> cache)
{
    return [&parameters, &applicationState, cache]() -> std::unique_ptr<StateMemento>
    {
        auto composite = std::make_unique<CompositeStateMemento>(PresetTypeId);
        // Selects by the presets' own flag, so a parameter can be treated differently here than in
        // snapshots.
        composite->addStateMemento(saved<InputPreservingParameterMemento>(
            parameters, parameters.state, juce::Identifier(IDs::FollowsPresets), FilterMode::OptOut,
            ParamIds::input.getParamID()));
        composite->addStateMemento(saved<ImpulseStateMemento>(applicationState, cache, false));
        return composite;
    };
}
} // namespace StateMementoFactories
