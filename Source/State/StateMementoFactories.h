#pragma once

#include "IR/IRCache.h"
#include "State/ImpulseStateMemento.h"
#include "td_state_handling/ScopedParameterMemento.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class ApplicationState;

// What a snapshot and a preset hold. A snapshot: every parameter that follows snapshots, the five
// slots with the selected slot, and which preset was current. A preset: the parameters that follow
// presets (the bypass switch and the input gain stay as they are), and the five slots.
namespace StateMementoFactories
{
using Factory = std::function<std::unique_ptr<TarnelDigital::StateHandling::StateMemento>()>;

inline const juce::Identifier SnapshotTypeId{"Snapshot"};
inline const juce::Identifier PresetTypeId{"Preset"};

// The parameter memento of presets: restores everything it holds but one parameter, whose value
// survives the restore ("input").
class InputPreservingParameterMemento : public TarnelDigital::StateHandling::StateMemento
{
public:
    InputPreservingParameterMemento(juce::AudioProcessorValueTreeState& parameters, juce::ValueTree metadata,
                                    const juce::Identifier& flag,
                                    TarnelDigital::StateHandling::FilterMode mode,
                                    juce::String preservedParameterId);

    juce::ValueTree getState() override { return parameterMemento.getState(); }
    void setState(const juce::ValueTree& tree) override { parameterMemento.setState(tree); }
    juce::Identifier getType() const override { return parameterMemento.getType(); }
    void save() override { parameterMemento.save(); }
    void restore() override;
    bool matches(const juce::ValueTree& tree) override { return parameterMemento.matches(tree); }

private:
    TarnelDigital::StateHandling::ScopedParameterMemento parameterMemento;
    juce::String preservedParameterId;
    juce::AudioProcessorValueTreeState& parameters;
};

// The parameter metadata lives in the parameter state's own tree ("Metadata" children).
Factory createSnapshotFactory(juce::AudioProcessorValueTreeState& parameters,
                              ApplicationState& applicationState, std::shared_ptr<IRCache> cache,
                              PresetMetadataMemento::ManagerLookup presetManager);

Factory createPresetFactory(juce::AudioProcessorValueTreeState& parameters,
                            ApplicationState& applicationState, std::shared_ptr<IRCache> cache);
} // namespace StateMementoFactories
