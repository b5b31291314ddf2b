#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace Halcyra
{
// Keeps the direct children of one container stacked by layer number: higher layers in front, equal
// layers in registration order (the latest in front). Children without a layer count as layer 100.
// Owned by its container and used on the message thread only.
class SortingLayerManager
{
public:
    static constexpr int defaultLayer = 100;

    explicit SortingLayerManager(juce::Component& ownerComponent);

    // Makes the component visible, adds it to the owner (in front; a child stays where it is), records
    // its layer and re-stacks the owner's children.
    void addAndMakeVisible(juce::Component& component, int layer);
    // The same, leaving the component's visibility alone.
    void addChildComponent(juce::Component& component, int layer);

    // Re-stacks the owner's children by layer; children of equal layer keep their relative order.
    void updateZOrder();

    // The layer recorded for a live component, if any.
    std::optional<int> getLayer(const juce::Component& component) const;
    // How many live components have a recorded layer.
    int getNumRegistered() const;

private:
    struct Entry
    {
        juce::Component::SafePointer<juce::Component> component;
        int layer = defaultLayer;
    };

    juce::Component& owner;
    // Weak references, so a deleted child's entry can never be taken for a new component that happens
    // to be allocated at the same address; such entries are dropped at the next registration.
    std::vector<Entry> layers;

    void registerComponent(juce::Component& component, int layer);
    void dropDeletedEntries();
    int layerOf(const juce::Component* component) const;

    JUCE_DECLARE_NON_COPYABLE(SortingLayerManager)
};
} // namespace Halcyra
