#pragma once

#include "td_state_handling/StateSerializable.h"

#include <memory>
#include <vector>

namespace TarnelDigital::StateHandling
{
// A saved state: captured from the live plug-in (save), written to and read from a tree
// (getState/setState), put back into the live plug-in (restore) and compared with a tree (matches).
// Restoring is not undoable by itself; callers wrap it in undoable actions.
class StateMemento : public StateSerializable
{
public:
    virtual void save() = 0;
    virtual void restore() = 0;
    // Whether the tree holds the same state: by default the same tree object, or an equivalent one
    // (same type, properties and children in the same order).
    virtual bool matches(const juce::ValueTree& tree);
};

// A memento made of ordered sub-mementos. Its tree has one child per sub-memento, in the order they
// were added; every operation runs on the sub-mementos in that order.
class CompositeStateMemento : public StateMemento
{
public:
    explicit CompositeStateMemento(const juce::Identifier& type);

    void addStateMemento(std::unique_ptr<StateMemento> memento);

    juce::ValueTree getState() override;
    // Gives child i to sub-memento i; a tree of another type, an invalid or childless tree changes
    // nothing. Extra children are ignored, extra sub-mementos keep their state.
    void setState(const juce::ValueTree& tree) override;
    juce::Identifier getType() const override { return type; }
    void save() override;
    void restore() override;
    bool matches(const juce::ValueTree& tree) override;

    int getNumMementos() const { return static_cast<int>(mementos.size()); }
    StateMemento* getMemento(int index) const;

private:
    juce::Identifier type;
    std::vector<std::unique_ptr<StateMemento>> mementos;
};

// Deep equality of two trees that ignores the order of properties and of children (each child of
// one tree pairs with exactly one child of the other).
bool compareValueTrees(const juce::ValueTree& a, const juce::ValueTree& b);
} // namespace TarnelDigital::StateHandling
