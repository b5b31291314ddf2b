/*
 * Keeps a list of components with layer numbers and turns it into the child order of the owner.
 * Registration adopts the component if needed, purges dead entries, stores the layer and calls
 * updateZOrder, which sorts a copy of the child list and raises each child in turn. A child given
 * to the owner directly is placed by its layer only at the next updateZOrder.
 */
#include "halcyra_ui/SortingLayerManager.h"

#include <algorithm>

namespace Halcyra
{
SortingLayerManager::SortingLayerManager(juce::Component& ownerComponent)
    : owner(ownerComponent)
{
}

void SortingLayerManager::addAndMakeVisible(juce::Component& component, int layer)
{
    component.setVisible(true);
    registerComponent(component, layer);
}

void SortingLayerManager::addChildComponent(juce::Component& component, int layer)
{
    registerComponent(component, layer);
}

void SortingLayerManager::registerComponent(juce::Component& component, int layer)
{
    if (component.getParentComponent() != &owner)
        owner.addChildComponent(component);

    dropDeletedEntries();
    auto found = std::find_if(layers.begin(), layers.end(),
                              [&component](const Entry& entry)
                              { return entry.component.getComponent() == &component; });
    // Registering again overwrites the layer, which keeps one entry per component; layerOf stops
    // at the first match.
    if (found != layers.end())
        found->layer = layer;
    else
        layers.push_back({&component, layer});

    updateZOrder();
}

void SortingLayerManager::dropDeletedEntries()
{
    layers.erase(std::remove_if(layers.begin(), layers.end(),
                                [](const Entry& entry) { return entry.component.getComponent() == nullptr; }),
                 layers.end());
}

int SortingLayerManager::layerOf(const juce::Component* component) const
{
    for (const auto& entry : layers)
        if (entry.component.getComponent() == component)
            return entry.layer;
    return defaultLayer;
}

void SortingLayerManager::updateZOrder()
{
    // The children are copied first because toFront reorders the owner's own list.
    std::vector<std::pair<juce::Component*, int>> stack;
    stack.reserve(static_cast<std::size_t>(owner.getNumChildComponents()));
    for (auto* child : owner.getChildren())
        stack.emplace_back(child, layerOf(child));

    std::stable_sort(stack.begin(), stack.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });

    // Raising from lowest to highest leaves the last one in front: a (100), b (50), c (100) become
    // b, a, c. Passing false keeps keyboard focus where it is.
    for (const auto& [child, layer] : stack)
        child->toFront(false);
}

std::optional<int> SortingLayerManager::getLayer(const juce::Component& component) const
{
    for (const auto& entry : layers)
        if (entry.component.getComponent() == &component)
            return entry.layer;
    return std::nullopt;
}

// Entries of deleted components remain until the next registration, so they are skipped here.
int SortingLayerManager::getNumRegistered() const
{
    return static_cast<int>(std::count_if(layers.begin(), layers.end(),
                                          [](const Entry& entry)
                                          { return entry.component.getComponent() != nullptr; }));
}
} // namespace Halcyra
