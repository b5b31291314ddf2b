#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace TarnelDigital::StateHandling
{
// An object that writes its state to a value tree and reads it back from one.
class StateSerializable
{
public:
    virtual ~StateSerializable() = default;

    virtual juce::ValueTree getState() = 0;
    virtual void setState(const juce::ValueTree& state) = 0;
    // The type of the tree getState writes.
    virtual juce::Identifier getType() const = 0;
};
} // namespace TarnelDigital::StateHandling
