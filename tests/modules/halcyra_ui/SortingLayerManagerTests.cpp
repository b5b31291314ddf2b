/*
 * Drives a layer manager through registrations, direct changes to its owner and deletions, and
 * compares the resulting child order with the expected one. Registering a child sorts the owner's
 * children by layer, and children on equal layers keep their relative order. A child the manager
 * was never told about sorts as layer 100, and a direct reorder lasts until the next sort.
 */
#include "halcyra_ui/SortingLayerManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace SortingLayerManagerTestsFile
{
namespace
{
// Member order matters: the children are destroyed first, then the manager, and last the owner it
// refers to.
struct Stack
{
    juce::Component owner;
    Halcyra::SortingLayerManager layers{owner};
    std::map<std::string, std::unique_ptr<juce::Component>> children;

    // Creates the child on first use and returns the same one afterwards, so a step can name a
    // child that an earlier step added.
    juce::Component& child(const std::string& name)
    {
        auto& slot = children[name];
        if (slot == nullptr)
        {
            slot = std::make_unique<juce::Component>();
            slot->setName(name);
        }
        return *slot;
    }

    // JUCE keeps children from back to front, so the last name is the one drawn on top.
    std::string backToFront() const
    {
        std::string order;
        for (auto* c : owner.getChildren())
            order += (order.empty() ? "" : " ") + c->getName().toStdString();
        return order;
    }
};

TEST(SortingLayerManager, StacksChildrenByLayerThroughRegistrationsAndReorders)
{
    struct Step
    {
        const char* what;
        std::function<void(Stack&)> run;
        const char* backToFront;
    };
    // Each step starts from the order the previous one left. Before G is added the order is E D F
    // B A C; sorting by 99, 100, 101, 200, 3000, 100 and G's 100 gives E D C G F B A, with D, C
    // and G kept in that order.
    const Step steps[] = {
        {"A on 3000", [](Stack& s) { s.layers.addAndMakeVisible(s.child("A"), 3000); }, "A"},
        {"B on 100 stays behind A", [](Stack& s) { s.layers.addAndMakeVisible(s.child("B"), 100); }, "B A"},
        {"C on 100 in front of B", [](Stack& s) { s.layers.addAndMakeVisible(s.child("C"), 100); }, "B C A"},
        {"D added directly goes in front", [](Stack& s) { s.owner.addAndMakeVisible(s.child("D")); },
         "B C A D"},
        {"E on 99: D counts as 100", [](Stack& s) { s.layers.addAndMakeVisible(s.child("E"), 99); },
         "E B C D A"},
        {"F on 101", [](Stack& s) { s.layers.addChildComponent(s.child("F"), 101); }, "E B C D F A"},
        {"B moved to 200", [](Stack& s) { s.layers.addAndMakeVisible(s.child("B"), 200); }, "E C D F B A"},
        {"C brought forward directly", [](Stack& s) { s.child("C").toFront(false); }, "E D F B A C"},
        {"G on 100: C back among its layer", [](Stack& s) { s.layers.addAndMakeVisible(s.child("G"), 100); },
         "E D C G F B A"},
        {"A moved to 0", [](Stack& s) { s.layers.addAndMakeVisible(s.child("A"), 0); }, "A E D C G F B"},
        {"D removed", [](Stack& s) { s.owner.removeChildComponent(&s.child("D")); }, "A E C G F B"},
        {"update without changes", [](Stack& s) { s.layers.updateZOrder(); }, "A E C G F B"},
    };

    Stack stack;
    for (const auto& step : steps)
    {
        step.run(stack);
        EXPECT_EQ(stack.backToFront(), step.backToFront) << step.what;
    }
    EXPECT_TRUE(stack.child("A").isVisible());
    EXPECT_FALSE(stack.child("F").isVisible()); // registered without being shown
    EXPECT_EQ(stack.layers.getLayer(stack.child("B")), 200);
    // D was sorted as if on layer 100, but that default is never reported as a registered layer.
    EXPECT_EQ(stack.layers.getLayer(stack.child("D")), std::nullopt);
}

TEST(SortingLayerManager, ADeletedChildsLayerIsNotTakenOverByANewComponentAtItsAddress)
{
    Stack stack;
    stack.layers.addAndMakeVisible(stack.child("W"), 200);

    // Raw storage lets two components live one after the other at the same address, which the heap
    // would not guarantee.
    alignas(juce::Component) unsigned char storage[sizeof(juce::Component)];
    auto* first = new (storage) juce::Component("X");
    stack.layers.addAndMakeVisible(*first, 5000);
    EXPECT_EQ(stack.backToFront(), "W X");
    first->~Component(); // leaves the owner as it goes

    auto* second = new (storage) juce::Component("Y");
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    stack.owner.addAndMakeVisible(*second);
    EXPECT_EQ(stack.layers.getLayer(*second), std::nullopt);

    // This registration triggers the sort that would use a stale entry: with Y still on 5000 the
    // order would be Z W Y.
    stack.layers.addAndMakeVisible(stack.child("Z"), 100);
    EXPECT_EQ(stack.backToFront(), "Y Z W"); // Y counts as layer 100, not 5000
    EXPECT_EQ(stack.layers.getNumRegistered(), 2);

    stack.layers.addAndMakeVisible(*second, 150);
    EXPECT_EQ(stack.backToFront(), "Z Y W");
    EXPECT_EQ(stack.layers.getLayer(*second), 150);

    // Objects built in raw storage are not destroyed automatically, so this one is taken out and
    // ended by hand while its owner and storage still exist.
    stack.owner.removeChildComponent(second);
    second->~Component();
}

TEST(SortingLayerManager, AnOwnerWithoutChildrenIsLeftAlone)
{
    juce::Component owner;
    Halcyra::SortingLayerManager layers(owner);
    // Sorting an empty child list must neither fail nor register anything.
    layers.updateZOrder();
    EXPECT_EQ(owner.getNumChildComponents(), 0);
    EXPECT_EQ(layers.getNumRegistered(), 0);
}
} // namespace
} // namespace SortingLayerManagerTestsFile
