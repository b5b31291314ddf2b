/*
 * Checks the mementos that save, restore and compare state held in juce::ValueTree form. The first
 * part covers tree comparison and the composite, using fakes that record the calls reaching them.
 * The second part runs the parameter memento against a real AudioProcessorValueTreeState, with
 * metadata deciding which parameters it keeps. The usual path is save(), a change to the live
 * values, then restore() or matches(). ValueTree is a reference-counted handle, so the tests copy
 * a tree wherever they need independent state and share the handle wherever a change has to show.
 */
#include "Support/StubProcessor.h"
#include "td_state_handling/ScopedParameterMemento.h"
#include "td_state_handling/StateHandlingIds.h"
#include "td_state_handling/StateMemento.h"

#include <gtest/gtest.h>

namespace StateMementoTestsFile
{
using namespace TarnelDigital::StateHandling;

namespace
{
// A memento over one shared "live" tree, counting the calls that reach it.
struct FakeMemento : StateMemento
{
    // The tree passed in is a handle to the caller's node and not a copy, so restore() changes the
    // very tree that the test looks at.
    FakeMemento(juce::ValueTree liveTree, juce::Identifier typeToUse)
        : live(std::move(liveTree))
        , type(std::move(typeToUse))
    {
    }

    // Before save() or setState() the stored tree is invalid, and so is the copy returned here.
    juce::ValueTree getState() override { return stored.createCopy(); }
    void setState(const juce::ValueTree& tree) override
    {
        ++setCalls;
        stored = tree.createCopy();
    }
    juce::Identifier getType() const override { return type; }
    // Copies deeply, so later changes to the live tree do not reach the saved one.
    void save() override { stored = live.createCopy(); }
    void restore() override
    {
        ++restoreCalls;
        order.push_back(type.toString());
        // Copies the properties into the existing node. Assigning to live would only point this
        // handle elsewhere and leave the test's tree unchanged.
        live.copyPropertiesFrom(stored, nullptr);
    }
    bool matches(const juce::ValueTree& tree) override
    {
        ++matchCalls;
        // Only counts the call; the answer comes from the base class.
        return StateMemento::matches(tree);
    }

    juce::ValueTree live;
    juce::Identifier type;
    juce::ValueTree stored;
    int setCalls = 0, restoreCalls = 0, matchCalls = 0;
    // Shared by all fakes so that the order of restores across several of them can be seen. It
    // outlives a test, so it has to be cleared before the next one relies on it.
    inline static std::vector<juce::String> order;
};

// Builds a tree in one expression. A ValueTree node can have only one parent, so a child that
// already belongs to another tree has to be passed as a copy.
juce::ValueTree tree(const juce::String& type,
                     std::initializer_list<std::pair<const char*, juce::var>> properties,
                     std::initializer_list<juce::ValueTree> children = {})
{
    juce::ValueTree result(type);
    for (const auto& [name, value] : properties)
        result.setProperty(name, value, nullptr);
    for (const auto& child : children)
        result.appendChild(child, nullptr);
    return result;
}
} // namespace

TEST(CompareValueTrees, IgnoresOrderButPairsEachChildOnce)
{
    // Same type, different value, so a comparison of child types or counts alone could not tell
    // them apart.
    const auto x = tree("X", {{"v", 1}});
    const auto y = tree("X", {{"v", 2}});
    struct Case
    {
        const char* what;
        juce::ValueTree a, b;
        bool equal;
    };
    // In {x, x} against {x, y} each child on the left has an equal on the right, but the first x
    // uses up the only x there and the second is left with y. A check that does not use up its
    // matches would wrongly accept this.
    const Case cases[] = {
        {"properties and children reordered",
         tree("R", {{"a", 1}, {"b", "t"}}, {x.createCopy(), y.createCopy()}),
         tree("R", {{"b", "t"}, {"a", 1}}, {y.createCopy(), x.createCopy()}), true},
        {"{x, x} against {x, y}", tree("R", {}, {x.createCopy(), x.createCopy()}),
         tree("R", {}, {x.createCopy(), y.createCopy()}), false},
        {"{x, y} against {x, x}", tree("R", {}, {x.createCopy(), y.createCopy()}),
         tree("R", {}, {x.createCopy(), x.createCopy()}), false},
        {"only the type differs", tree("R", {{"a", 1}}), tree("S", {{"a", 1}}), false},
        {"a value differs", tree("R", {{"a", 1}}), tree("R", {{"a", 2}}), false},
        {"a property more", tree("R", {{"a", 1}}), tree("R", {{"a", 1}, {"b", 1}}), false},
        {"a child more", tree("R", {}, {x.createCopy()}), tree("R", {}, {x.createCopy(), x.createCopy()}),
         false},
        {"a difference deep down", tree("R", {}, {tree("C", {}, {tree("D", {{"z", 1}})})}),
         tree("R", {}, {tree("C", {}, {tree("D", {{"z", 3}})})}), false},
        {"two invalid trees", juce::ValueTree(), juce::ValueTree(), true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(compareValueTrees(c.a, c.b), c.equal) << c.what;
        // Also compared the other way round, since a check that looks from one side only can give
        // different answers for the two orders.
        EXPECT_EQ(compareValueTrees(c.b, c.a), c.equal) << c.what << " (swapped)";
    }
}

class CompositeMementoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order list is static and still holds the entries of earlier tests.
        FakeMemento::order.clear();
        auto a = std::make_unique<FakeMemento>(liveA, "A");
        auto b = std::make_unique<FakeMemento>(liveB, "B");
        // The composite takes ownership below; these raw pointers remain for looking inside the
        // fakes and are valid as long as the composite is.
        first = a.get();
        second = b.get();
        composite.addStateMemento(std::move(a));
        composite.addStateMemento(std::move(b));
        // Gives both fakes a stored tree, so the tests start from a complete snapshot with v = 1
        // and w = 2.
        composite.save();
    }

    juce::ValueTree liveA = tree("A", {{"v", 1}});
    juce::ValueTree liveB = tree("B", {{"w", 2}});
    CompositeStateMemento composite{"Snapshot"};
    FakeMemento* first = nullptr;
    FakeMemento* second = nullptr;
};

TEST_F(CompositeMementoTest, WritesOneChildPerSubMementoAndRestoresInOrder)
{
    const auto state = composite.getState();
    ASSERT_EQ(state.getNumChildren(), 2);
    EXPECT_TRUE(state.getChild(0).isEquivalentTo(liveA));
    EXPECT_TRUE(state.getChild(1).isEquivalentTo(liveB));
    EXPECT_TRUE(composite.matches(state));

    // Moves the live values away from the snapshot, so that finding 1 and 2 again proves that
    // restore() wrote them.
    liveA.setProperty("v", 5, nullptr);
    liveB.setProperty("w", 6, nullptr);
    composite.restore();
    EXPECT_EQ(static_cast<int>(liveA["v"]), 1);
    EXPECT_EQ(static_cast<int>(liveB["w"]), 2);
    EXPECT_EQ(FakeMemento::order, (std::vector<juce::String>{"A", "B"}));
}

TEST_F(CompositeMementoTest, SetStateIsPositionalAndIgnoresForeignTrees)
{
    // Three children for two sub-mementos: the third is ignored.
    composite.setState(tree("Snapshot", {}, {tree("A", {{"v", 7}}), tree("B", {{"w", 8}}), tree("C", {})}));
    EXPECT_EQ(static_cast<int>(first->stored["v"]), 7);
    EXPECT_EQ(static_cast<int>(second->stored["w"]), 8);

    // One child sets only the first.
    composite.setState(tree("Snapshot", {}, {tree("A", {{"v", 9}})}));
    EXPECT_EQ(static_cast<int>(first->stored["v"]), 9);
    // Still 8 from the call before: a sub-memento without a child at its position keeps what it
    // had.
    EXPECT_EQ(static_cast<int>(second->stored["w"]), 8);

    // The count is 3 here, two from the first call and one from the second. Another type, an
    // invalid tree and a snapshot without children must all leave it at 3.
    const auto calls = first->setCalls + second->setCalls;
    composite.setState(tree("Preset", {}, {tree("A", {{"v", 1}})}));
    composite.setState(juce::ValueTree());
    composite.setState(tree("Snapshot", {}));
    EXPECT_EQ(first->setCalls + second->setCalls, calls);
}

TEST_F(CompositeMementoTest, MatchesNeedsTheSameChildrenInTheSameOrder)
{
    const auto state = composite.getState();
    // The children already belong to the state tree, so copies are needed to build a second one.
    // Unlike compareValueTrees(), the composite compares by position, and B in the place of A is a
    // mismatch.
    auto reordered = tree("Snapshot", {}, {state.getChild(1).createCopy(), state.getChild(0).createCopy()});
    EXPECT_FALSE(composite.matches(reordered));

    // Three children or one against two sub-mementos must be refused before any sub-memento is
    // asked, so this sum may not change.
    const auto asked = first->matchCalls + second->matchCalls;
    auto oneMore = state.createCopy();
    oneMore.appendChild(tree("C", {}), nullptr);
    EXPECT_FALSE(composite.matches(oneMore));
    auto oneLess = state.createCopy();
    oneLess.removeChild(1, nullptr);
    EXPECT_FALSE(composite.matches(oneLess));
    EXPECT_EQ(first->matchCalls + second->matchCalls, asked) << "the count alone decides";
    EXPECT_FALSE(composite.matches(juce::ValueTree()));
}

TEST(CompositeMemento, EmptyOrWithAnInvalidSubStateFailsItsOwnMatch)
{
    CompositeStateMemento empty("Snapshot");
    EXPECT_EQ(empty.getState().getNumChildren(), 0);
    EXPECT_TRUE(empty.matches(juce::ValueTree("Snapshot")));
    EXPECT_FALSE(empty.matches(tree("Snapshot", {}, {tree("A", {})})));
    EXPECT_FALSE(empty.matches(juce::ValueTree("Preset")));
    // With no sub-memento to take it, the child is dropped and the state stays empty.
    empty.setState(tree("Snapshot", {}, {tree("A", {})}));
    EXPECT_EQ(empty.getState().getNumChildren(), 0);

    // A sub-memento with nothing saved contributes no child, so the tree no longer matches.
    CompositeStateMemento composite("Snapshot");
    composite.addStateMemento(std::make_unique<FakeMemento>(tree("A", {}), "A"));
    composite.addStateMemento(std::make_unique<FakeMemento>(tree("B", {}), "B"));
    // Saves only the second fake, so the first still returns an invalid tree. The state then has
    // one child for two sub-mementos. The cast is needed because save() is called on the fake
    // found behind the composite's interface.
    dynamic_cast<FakeMemento*>(composite.getMemento(1))->save();
    const auto state = composite.getState();
    EXPECT_EQ(state.getNumChildren(), 1);
    EXPECT_FALSE(composite.matches(state));
}

namespace
{
// A processor with three float parameters and the parameter state it needs.
struct ParameterFixture : VARO::Test::StubProcessor
{
    ParameterFixture()
        : parameters(*this, nullptr, "PARAMETERS", layout())
    {
    }

    // Static because it runs while the members are still being initialised. The three parameters
    // share a range of 0 to 10 in steps of 0.5 and start at 1.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout result;
        for (const auto* id : {"a", "b", "c"})
            result.add(std::make_unique<juce::AudioParameterFloat>(
                juce::ParameterID{id, 1}, id, juce::NormalisableRange<float>(0.0f, 10.0f, 0.5f), 1.0f));
        return result;
    }

    void set(const char* id, float value)
    {
        auto* parameter = parameters.getParameter(id);
        // The host-facing setter takes a normalised value, so 3.0 in a range of 0 to 10 is passed
        // as 0.3.
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }
    // The raw value is in the parameter's own units, so it compares directly with what set() was
    // given.
    float get(const char* id) { return parameters.getRawParameterValue(id)->load(); }

    juce::AudioProcessorValueTreeState parameters;
    juce::ValueTree metadata{"ParameterMetadata"};
};

// Builds one metadata entry. The optional separates three cases: flag true, flag false, and no
// flag property at all.
juce::ValueTree describe(const char* id, std::optional<bool> flag)
{
    juce::ValueTree field(IDs::ParameterMetadata);
    field.setProperty(IDs::APVTSParam, id, nullptr);
    if (flag)
        field.setProperty(IDs::FollowsSnapshots, *flag, nullptr);
    return field;
}

// Looks for a child that names the parameter, so it tells whether the memento kept it, whatever
// its value.
bool holds(const juce::ValueTree& state, const char* id)
{
    for (const auto& child : state)
        if (child[IDs::APVTSParam].toString() == id)
            return true;
    return false;
}
} // namespace

TEST(ScopedParameterMemento, FilterModeAndFlagDecideWhatIsKept)
{
    // "a" carries the flag true, "b" false, "c" a description without the flag; no parameter is
    // undescribed except in the last row.
    struct Row
    {
        FilterMode mode;
        bool keepsA, keepsB, keepsC;
    };
    // The modes differ in how they treat a missing flag: opt-out drops only an explicit false, so
    // "c" stays, while opt-in needs an explicit true from a described parameter, so "c" goes. The
    // value cast from 7 is expected to filter nothing, just like None.
    const Row rows[] = {
        {FilterMode::OptOut, true, false, true},
        {FilterMode::OptIn, true, false, false},
        {FilterMode::None, true, true, true},
        {static_cast<FilterMode>(7), true, true, true},
    };
    for (const auto& row : rows)
    {
        ParameterFixture fixture;
        fixture.metadata.appendChild(describe("a", true), nullptr);
        fixture.metadata.appendChild(describe("b", false), nullptr);
        fixture.metadata.appendChild(describe("c", std::nullopt), nullptr);
        // An entry for a parameter that does not exist must not disturb the filtering of the
        // others.
        fixture.metadata.appendChild(describe("nonexistent", false), nullptr);
        ScopedParameterMemento memento(fixture.parameters, fixture.metadata, IDs::FollowsSnapshots, row.mode);
        memento.save();
        const auto state = memento.getState();
        // A scoped enum cannot be streamed into the failure message, so its number is printed.
        const auto mode = static_cast<int>(row.mode);
        EXPECT_EQ(holds(state, "a"), row.keepsA) << "mode " << mode;
        EXPECT_EQ(holds(state, "b"), row.keepsB) << "mode " << mode;
        EXPECT_EQ(holds(state, "c"), row.keepsC) << "mode " << mode;
    }

    // Opt-in keeps a parameter that has no description at all.
    ParameterFixture fixture;
    // The new fixture's metadata is empty, so none of its parameters is described.
    ScopedParameterMemento optIn(fixture.parameters, fixture.metadata, IDs::FollowsSnapshots,
                                 FilterMode::OptIn);
    optIn.save();
    EXPECT_TRUE(holds(optIn.getState(), "a"));
}

TEST(ScopedParameterMemento, RestoresWhatItHoldsAndMatchesWithinTheRange)
{
    ParameterFixture fixture;
    // With opt-out, this entry leaves "b" out while "a" and "c", which have no entry, are kept.
    fixture.metadata.appendChild(describe("b", false), nullptr);
    ScopedParameterMemento memento(fixture.parameters, fixture.metadata, IDs::FollowsSnapshots,
                                   FilterMode::OptOut);
    EXPECT_FALSE(memento.getState().isValid());
    EXPECT_TRUE(memento.matches(juce::ValueTree("PARAMETERS")))
        << "nothing stored matches any tree of its type";

    fixture.set("a", 3.0f);
    fixture.set("b", 4.0f);
    fixture.set("c", 10.0f);
    memento.save();
    // Holds all three parameters, including b = 4, which the memento itself did not store.
    const auto saved = fixture.parameters.copyState();

    fixture.set("a", 8.0f);
    fixture.set("b", 9.0f);
    // "a" is now 8 against a stored 3. The change of "b" could not cause a mismatch, as the
    // memento does not hold it.
    EXPECT_FALSE(memento.matches(fixture.parameters.copyState()));
    memento.restore();
    EXPECT_FLOAT_EQ(fixture.get("a"), 3.0f);
    EXPECT_FLOAT_EQ(fixture.get("b"), 9.0f) << "left out by the filter, so untouched";
    EXPECT_TRUE(memento.matches(fixture.parameters.copyState()));
    EXPECT_TRUE(memento.matches(saved)) << "differs only in a parameter the filter left out";

    // A value within a float's rounding, or one the range clamps onto the stored value, matches; a
    // tree of another type does not.
    auto nearly = saved.createCopy();
    // Each child is a handle to a node inside the copy, so setting properties here changes the
    // copy and leaves the saved tree as it was.
    for (auto child : nearly)
    {
        if (child["id"].toString() == "a")
            child.setProperty("value", 3.0000001, nullptr);
        if (child["id"].toString() == "c")
            child.setProperty("value", 11.0, nullptr);
    }
    // As a float, 3.0000001 rounds to 3, and 11 is clamped to the range's upper end of 10, which
    // is the stored value of "c".
    EXPECT_TRUE(memento.matches(nearly));
    for (auto child : nearly)
        if (child["id"].toString() == "a")
            child.setProperty("value", 3.001, nullptr);
    // The step of 0.5 would snap 3.001 to 3, so a mismatch here shows that matching clamps to the
    // range but does not snap to its steps.
    EXPECT_FALSE(memento.matches(nearly));
    auto renamed = juce::ValueTree("OTHER");
    // Copies the contents but keeps the type OTHER, so the type is the only difference from a tree
    // that matches.
    renamed.copyPropertiesAndChildrenFrom(saved, nullptr);
    EXPECT_FALSE(memento.matches(renamed));
    auto lacking = saved.createCopy();
    lacking.removeChild(lacking.getChildWithProperty("id", "a"), nullptr);
    // The check is one-sided: a parameter the memento does not hold is ignored, but one it does
    // hold has to be present.
    EXPECT_FALSE(memento.matches(lacking));

    // A stored parameter the state lacks is ignored.
    auto foreign = memento.getState();
    juce::ValueTree extra("PARAM");
    extra.setProperty("id", "gone", nullptr);
    extra.setProperty("value", 1.0, nullptr);
    foreign.appendChild(extra, nullptr);
    memento.setState(foreign);
    // Has to pass over "gone", for which there is no parameter, and leave "a" at its stored value.
    memento.restore();
    EXPECT_FLOAT_EQ(fixture.get("a"), 3.0f);
}
} // namespace StateMementoTestsFile
