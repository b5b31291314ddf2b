#pragma once

#include "td_state_handling/StateMemento.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace TarnelDigital::StateHandling
{
enum class FilterMode : std::int32_t
{
    None = 0,
    OptIn = 1, // a field stays only when its flag is present and true
    OptOut = 2 // a field is left out only when its flag is present and false
};

// A filter of tree fields driven by one boolean flag on each field's description.
template <typename Key, typename Field> class StateFilterable
{
public:
    StateFilterable(Key flagToUse, FilterMode modeToUse)
        : flag(std::move(flagToUse))
        , mode(modeToUse)
    {
    }
    virtual ~StateFilterable() = default;

    // True when the described field is to be left out.
    virtual bool shouldFilterField(const Field& field) const
    {
        switch (mode)
        {
            case FilterMode::OptOut:
                return field.isValid() && field.hasProperty(flag) && !static_cast<bool>(field[flag]);
            case FilterMode::OptIn:
                return !field.isValid() || field.getNumProperties() == 0 || !field.hasProperty(flag) ||
                       !static_cast<bool>(field[flag]);
            case FilterMode::None:
            default:
                return false;
        }
    }

    const Key& getFlag() const { return flag; }
    FilterMode getMode() const { return mode; }

protected:
    Key flag;
    FilterMode mode;
};

// The memento of the plug-in's parameters: the parameter state's tree without the parameters the
// filter leaves out. The filter reads the "Metadata" children (each with "id" and flags) of the
// metadata tree it is given; a parameter without such a child is always kept.
//
// Restoring writes each stored value into the live parameter tree (the parameters follow it), so it
// neither adds to nor clears any undo history; parameters the memento does not hold keep their values.
class ScopedParameterMemento : public StateMemento, public StateFilterable<juce::Identifier, juce::ValueTree>
{
public:
    // The metadata tree may be the parameter state's own tree when the "Metadata" children live there.
    ScopedParameterMemento(juce::AudioProcessorValueTreeState& parameters, juce::ValueTree metadata,
                           const juce::Identifier& flag, FilterMode mode);

    juce::ValueTree getState() override;
    void setState(const juce::ValueTree& tree) override;
    juce::Identifier getType() const override;
    void save() override;
    void restore() override;
    bool matches(const juce::ValueTree& tree) override;

private:
    juce::AudioProcessorValueTreeState& parameters;
    juce::ValueTree metadata;
    juce::ValueTree storedState;
};
} // namespace TarnelDigital::StateHandling
