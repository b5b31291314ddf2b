/*
 * Supplies the default comparison of a memento with a tree, the memento that joins several others
 * into one, and a tree comparison that ignores order. The composite passes save(), restore(),
 * setState() and matches() on to its sub-mementos and pairs them with the children of a tree by
 * position, so the order of the addStateMemento() calls is part of the saved format.
 */
#include "td_state_handling/StateMemento.h"

namespace TarnelDigital::StateHandling
{
bool StateMemento::matches(const juce::ValueTree& tree)
{
    const auto state = getState();
    // For value trees, == asks whether both refer to the same node. Two invalid trees are equal
    // here as well.
    if (state == tree)
        return true;
    return state.isEquivalentTo(tree);
}

CompositeStateMemento::CompositeStateMemento(const juce::Identifier& typeToUse)
    : type(typeToUse)
{
}

void CompositeStateMemento::addStateMemento(std::unique_ptr<StateMemento> memento)
{
    mementos.push_back(std::move(memento));
}

StateMemento* CompositeStateMemento::getMemento(int index) const
{
    // The composite keeps ownership of the returned object. An index out of range gives null.
    return index >= 0 && index < getNumMementos() ? mementos[static_cast<size_t>(index)].get() : nullptr;
}

juce::ValueTree CompositeStateMemento::getState()
{
    juce::ValueTree tree(type);
    for (const auto& memento : mementos)
    {
        if (memento == nullptr)
            continue;
        const auto child = memento->getState();
        // A node can have only one parent, so a copy is appended and the sub-memento's own tree
        // stays where it is.
        if (child.isValid())
            tree.appendChild(child.createCopy(), nullptr);
    }
    return tree;
}

void CompositeStateMemento::setState(const juce::ValueTree& tree)
{
    if (!tree.isValid() || tree.getType() != type || mementos.empty() || tree.getNumChildren() == 0)
        return;

    const auto count = std::min(static_cast<size_t>(tree.getNumChildren()), mementos.size());
    for (size_t i = 0; i < count; ++i)
        if (mementos[i] != nullptr)
            mementos[i]->setState(tree.getChild(static_cast<int>(i)));
}

void CompositeStateMemento::save()
{
    for (const auto& memento : mementos)
        if (memento != nullptr)
            memento->save();
}

void CompositeStateMemento::restore()
{
    for (const auto& memento : mementos)
        if (memento != nullptr)
            memento->restore();
}

bool CompositeStateMemento::matches(const juce::ValueTree& tree)
{
    if (tree.getType() != type)
        return false;
    // Stricter than setState(): the counts must agree, so two children against three sub-mementos
    // is no match.
    if (static_cast<size_t>(tree.getNumChildren()) != mementos.size())
        return false;
    for (size_t i = 0; i < mementos.size(); ++i)
        if (mementos[i] == nullptr || !mementos[i]->matches(tree.getChild(static_cast<int>(i))))
            return false;
    return true;
}

bool compareValueTrees(const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (a.getType() != b.getType())
        return false;
    // Names are unique within a node, so with equal counts it is enough to look up each property
    // of a in b.
    if (a.getNumProperties() != b.getNumProperties())
        return false;
    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName(i);
        if (!b.hasProperty(name) || !(a[name] == b[name]))
            return false;
    }
    if (a.getNumChildren() != b.getNumChildren())
        return false;

    // Marks the children of b that already have a partner. If a holds X, X and b holds X, Y, the
    // second X finds the first child taken and Y different, and the trees differ.
    std::vector<bool> used(static_cast<size_t>(b.getNumChildren()), false);
    for (const auto& childOfA : a)
    {
        bool paired = false;
        for (int j = 0; j < b.getNumChildren(); ++j)
        {
            if (used[static_cast<size_t>(j)] || !compareValueTrees(childOfA, b.getChild(j)))
                continue;
            used[static_cast<size_t>(j)] = true;
            paired = true;
            break;
        }
        if (!paired)
            return false;
    }
    return true;
}
} // namespace TarnelDigital::StateHandling
