/*
 * Pins down how ValueWrapper and AtomicValueWrapper keep a cached, typed value in step with one
 * property of a juce::ValueTree. Writes reach the tree either through a binding or directly, as
 * another writer would make them, and the tests then compare the tree, the cache and the number of
 * onChange calls. Undo behaviour is measured by counting transactions, since a binding with an
 * undo manager starts a new one for a write. The fixture supplies the tree and the undo history
 * that the bindings of a test share.
 */
#include "State/ValueWrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ValueWrapperTestsFile
{
namespace
{
const juce::Identifier nodeType{"NODE"};
const juce::Identifier prop{"Prop"};
const juce::Identifier otherProp{"Other"};

// Keeps only "A" and "B"; anything else becomes "A".
juce::String keepAOrB(const juce::String& value)
{
    return value == "A" || value == "B" ? value : juce::String("A");
}

// Undoes everything, counting the steps; the history is empty afterwards.
int countUndoSteps(juce::UndoManager& undoManager)
{
    int steps = 0;
    // One undo() reverts a whole transaction, so the count is of transactions and not of single
    // property writes.
    while (undoManager.canUndo() && undoManager.undo())
        ++steps;
    return steps;
}

// GoogleTest builds a new fixture for each test, so each starts with a node without properties and
// an empty history.
struct ValueWrapperTest : ::testing::Test
{
    juce::ValueTree tree{nodeType};
    juce::UndoManager undoManager;
};

TEST_F(ValueWrapperTest, MissingPropertyReadsDefaultAndRemovalResetsToDefault)
{
    ValueWrapper<juce::String> text(tree, prop, nullptr, "fallback");
    ValueWrapper<int> number(tree, otherProp, nullptr, 7);
    EXPECT_EQ(text.get(), "fallback");
    EXPECT_EQ(number.get(), 7);
    // Reading a default must not write it into the tree.
    EXPECT_FALSE(tree.hasProperty(prop));

    int calls = 0;
    text.onChange = [&]
    {
        ++calls;
    };
    tree.setProperty(prop, "stored", nullptr);
    EXPECT_EQ(text.get(), "stored");
    EXPECT_EQ(calls, 1);

    tree.removeProperty(prop, nullptr);
    EXPECT_EQ(text.get(), "fallback");
    EXPECT_EQ(static_cast<juce::String>(text), "fallback");
    EXPECT_EQ(calls, 2);
}

TEST_F(ValueWrapperTest, WritingTheDefaultCreatesAMissingProperty)
{
    ValueWrapper<bool> flag(tree, prop, nullptr, true);
    int calls = 0;
    flag.onChange = [&]
    {
        ++calls;
    };

    // The binding already reads true from its default, yet the write must go through: equality is
    // judged against a stored property, and here there is none.
    flag.setValue(true);

    ASSERT_TRUE(tree.hasProperty(prop));
    EXPECT_TRUE(static_cast<bool>(tree.getProperty(prop)));
    EXPECT_EQ(calls, 1);
}

TEST_F(ValueWrapperTest, EqualWriteChangesNothingAndBeginsNoTransaction)
{
    tree.setProperty(prop, "same", nullptr);
    ValueWrapper<juce::String> text(tree, prop, &undoManager);
    int calls = 0;
    text.onChange = [&]
    {
        ++calls;
    };

    // The equal writes sit between two writes of another property. Had either begun a transaction,
    // the second of those would fall into its own and the undo count would be 2.
    undoManager.beginNewTransaction();
    tree.setProperty(otherProp, 1, &undoManager);
    text.setValue("same");
    text.setValue("same", &undoManager);
    tree.setProperty(otherProp, 2, &undoManager);

    EXPECT_EQ(calls, 0);
    // Both writes of the other property landed in the one transaction begun before them.
    EXPECT_EQ(countUndoSteps(undoManager), 1);
    // The property did not exist before the transaction, so undoing it removes the property rather
    // than restoring 1.
    EXPECT_FALSE(tree.hasProperty(otherProp));
    EXPECT_EQ(tree.getProperty(prop).toString(), "same");
}

TEST_F(ValueWrapperTest, ConstrainerAppliesToOwnWritesAndToOtherWriters)
{
    ValueWrapper<juce::String> text(tree, prop, nullptr, "B");
    text.setConstrainer(keepAOrB);
    int calls = 0;
    text.onChange = [&]
    {
        ++calls;
    };

    // The constrainer runs before the value is stored, so the tree receives "A" and never "C".
    text.setValue("C");
    EXPECT_EQ(tree.getProperty(prop).toString(), "A");
    EXPECT_EQ(text.get(), "A");
    EXPECT_EQ(calls, 1);

    // Another writer stores an invalid value: the cache stays constrained, the callback still runs.
    tree.setProperty(prop, "C", nullptr);
    EXPECT_EQ(tree.getProperty(prop).toString(), "C");
    EXPECT_EQ(text.get(), "A");
    EXPECT_EQ(text.getTypedValue(), "A");
    EXPECT_EQ(calls, 2);
}

TEST_F(ValueWrapperTest, SetConstrainerNormalisesWhatIsStored)
{
    // Bound node without the property: created with the constrained current value.
    ValueWrapper<juce::String> missing(tree, prop, nullptr, "x");
    missing.setConstrainer(keepAOrB);
    EXPECT_EQ(tree.getProperty(prop).toString(), "A");
    EXPECT_EQ(missing.get(), "A");

    // A value read before the constrainer existed is written back in its constrained form.
    tree.setProperty(otherProp, "C", nullptr);
    // No constrainer is set yet, so the invalid "C" is cached as it stands.
    ValueWrapper<juce::String> readEarlier(tree, otherProp, &undoManager);
    EXPECT_EQ(readEarlier.get(), "C");
    readEarlier.setConstrainer(keepAOrB);
    EXPECT_EQ(tree.getProperty(otherProp).toString(), "A");
    // The normalising write went through the binding's undo manager as one step. Counting also
    // empties the history, which the canUndo check at the end relies on.
    EXPECT_EQ(countUndoSteps(undoManager), 1);

    // An unbound binding writes nothing anywhere and keeps its value.
    ValueWrapper<juce::String> unbound(juce::ValueTree(), prop, &undoManager, "x");
    unbound.setConstrainer(keepAOrB);
    EXPECT_EQ(unbound.get(), "x");
    EXPECT_FALSE(undoManager.canUndo());
}

TEST_F(ValueWrapperTest, DefaultIsNotConstrainedUntilRebinding)
{
    ValueWrapper<juce::String> text(juce::ValueTree(), prop, nullptr, "x");
    text.setConstrainer(keepAOrB);
    EXPECT_EQ(text.getTypedValue(), "x");

    int calls = 0;
    text.onChange = [&]
    {
        ++calls;
    };
    // Rebinding does constrain the default, "y" becoming "A", but only in the cache: no property
    // is created and no callback runs.
    text.referToWithDefault(tree, prop, nullptr, "y");
    EXPECT_EQ(text.get(), "A");
    EXPECT_FALSE(tree.hasProperty(prop));
    EXPECT_EQ(calls, 0);
}

TEST_F(ValueWrapperTest, BoolReadsEveryStoredForm)
{
    const struct
    {
        juce::var stored;
        bool expected;
    } cases[] = {
        {juce::var("1"), true},      {juce::var(1), true},      {juce::var(true), true},
        {juce::var("true"), true},   {juce::var(2.5), true},    {juce::var("0"), false},
        {juce::var(0), false},       {juce::var(false), false}, {juce::var(""), false},
        {juce::var("false"), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored.toString());
        tree.setProperty(prop, c.stored, nullptr);
        // The default is the opposite of the expected result, so a stored form that was not
        // recognised and fell back to the default would fail.
        ValueWrapper<bool> flag(tree, prop, nullptr, !c.expected);
        EXPECT_EQ(flag.get(), c.expected);
        AtomicValueWrapper<bool> atomicFlag(tree, prop, !c.expected);
        EXPECT_EQ(atomicFlag.load(), c.expected);
    }
}

TEST_F(ValueWrapperTest, FileIsStoredAsItsFullPath)
{
    // Only a path is built here; the folder need not exist.
    const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("some folder");
    ValueWrapper<juce::File> folder(tree, prop, nullptr);
    EXPECT_EQ(folder.get(), juce::File());

    folder.setValue(file);
    EXPECT_EQ(tree.getProperty(prop).toString(), file.getFullPathName());

    // A relative path is not resolved against a working directory but reads as an empty File.
    tree.setProperty(prop, "relative/path", nullptr);
    EXPECT_EQ(folder.get(), juce::File());
}

TEST_F(ValueWrapperTest, CopyListensOnItsOwnWithoutTheOriginalsCallback)
{
    // Held by pointer so that the original can be destroyed before the tree changes; the copy then
    // has to be registered as a listener itself.
    auto original = std::make_unique<ValueWrapper<juce::String>>(tree, prop, nullptr, "d");
    original->setConstrainer(keepAOrB);
    int originalCalls = 0;
    original->onChange = [&]
    {
        ++originalCalls;
    };

    ValueWrapper<juce::String> copy(*original);
    EXPECT_FALSE(copy.onChange);
    EXPECT_EQ(copy.get(), "A");
    original.reset();

    int copyCalls = 0;
    copy.onChange = [&]
    {
        ++copyCalls;
    };
    tree.setProperty(prop, "B", nullptr);
    EXPECT_EQ(copy.get(), "B");
    // "Z" ends up as "A", which shows that the constrainer was copied although onChange was not.
    copy.setValue("Z");
    EXPECT_EQ(tree.getProperty(prop).toString(), "A");
    EXPECT_EQ(copyCalls, 2);
    EXPECT_EQ(originalCalls, 0);
}

TEST_F(ValueWrapperTest, UndoThroughOneBindingUpdatesEveryBindingOfTheProperty)
{
    tree.setProperty(prop, 1, nullptr);
    ValueWrapper<int> withUndo(tree, prop, &undoManager, 0);
    ValueWrapper<int> plain(tree, prop, nullptr, 0);
    int withUndoCalls = 0, plainCalls = 0;
    withUndo.onChange = [&]
    {
        ++withUndoCalls;
    };
    plain.onChange = [&]
    {
        ++plainCalls;
    };

    // Each setValue starts its own transaction, so the undo below reverts 3 to 2 and not to 1.
    // Both bindings therefore see three changes: 1 to 2, 2 to 3, and 3 to 2.
    withUndo.setValue(2);
    withUndo.setValue(3);
    EXPECT_EQ(plain.get(), 3);

    ASSERT_TRUE(undoManager.undo());
    EXPECT_EQ(withUndo.get(), 2);
    EXPECT_EQ(plain.get(), 2);
    EXPECT_EQ(withUndoCalls, 3);
    EXPECT_EQ(plainCalls, 3);

    // A write through the binding without an undo manager is not recorded.
    plain.setValue(9);
    // The step left is the write from 1 to 2. Undoing it puts back the recorded old value 1, over
    // the unrecorded 9.
    ASSERT_TRUE(undoManager.undo());
    EXPECT_EQ(plain.get(), 1);
    EXPECT_FALSE(undoManager.canUndo());
}

// A ValueTree listener also hears changes in child nodes, so a binding must compare the node as
// well as the property name. The child's 0 differs from both defaults, 5 and true, so following it
// by mistake would show.
TEST_F(ValueWrapperTest, IgnoresTheSamePropertyOnADescendant)
{
    juce::ValueTree child{"CHILD"};
    tree.appendChild(child, nullptr);
    ValueWrapper<int> number(tree, prop, nullptr, 5);
    AtomicValueWrapper<bool> flag(tree, prop, true);
    int calls = 0;
    number.onChange = [&]
    {
        ++calls;
    };

    child.setProperty(prop, 0, nullptr);
    EXPECT_EQ(number.get(), 5);
    EXPECT_TRUE(flag.load());
    EXPECT_EQ(calls, 0);
}

TEST_F(ValueWrapperTest, UnboundBindingChangesOnlyItsCacheButStillBeginsATransaction)
{
    ValueWrapper<int> number(juce::ValueTree(), prop, &undoManager, 4);
    EXPECT_EQ(number.getTypedValue(), 4);

    undoManager.beginNewTransaction();
    tree.setProperty(otherProp, 1, &undoManager);
    // Unlike an equal write on a bound node, this begins a transaction, so the writes before and
    // after it undo as two steps.
    number.setValue(8);
    tree.setProperty(otherProp, 2, &undoManager);

    EXPECT_EQ(number.get(), 8);
    EXPECT_EQ(countUndoSteps(undoManager), 2);
}

TEST_F(ValueWrapperTest, RebindingFollowsOnlyTheNewNode)
{
    juce::ValueTree second{nodeType};
    second.setProperty(prop, "second", nullptr);
    ValueWrapper<juce::String> text(tree, prop, nullptr, "d");
    int calls = 0;
    text.onChange = [&]
    {
        ++calls;
    };

    // The value moves from "d" to "second" without a callback: onChange reports property changes,
    // not rebinding.
    text.referToWithDefault(second, prop, nullptr, "d");
    EXPECT_EQ(text.get(), "second");
    EXPECT_EQ(calls, 0);

    tree.setProperty(prop, "first", nullptr);
    EXPECT_EQ(text.get(), "second");
    EXPECT_EQ(calls, 0);
}

TEST_F(ValueWrapperTest, CopyFromNormalisesThePreviousPropertyThenRebinds)
{
    tree.setProperty(prop, "C", nullptr);
    tree.setProperty(otherProp, "B", nullptr);
    ValueWrapper<juce::String> source(tree, otherProp, nullptr);
    source.setConstrainer(keepAOrB);

    ValueWrapper<juce::String> target(tree, prop, &undoManager);
    int calls = 0;
    target.onChange = [&]
    {
        ++calls;
    };
    // The order matters: the source's constrainer first turns the old property's "C" into "A", and
    // only then does the target move to the other property and read "B". The target keeps its own
    // onChange.
    target.copyFrom(source);

    EXPECT_EQ(tree.getProperty(prop).toString(), "A");
    EXPECT_EQ(target.get(), "B");
    EXPECT_TRUE(target.onChange);
    // "Q" arriving as "A" in the other property proves that both the constrainer and the new
    // binding were taken over.
    target.setValue("Q");
    EXPECT_EQ(tree.getProperty(otherProp).toString(), "A");
    EXPECT_EQ(countUndoSteps(undoManager), 1); // only the normalising write; source has no undo manager
}

TEST_F(ValueWrapperTest, CopyFromWithoutUndoRecordsNoStep)
{
    tree.setProperty(prop, "C", nullptr);
    ValueWrapper<juce::String> source(tree, otherProp, nullptr, "B");
    // The other property is missing, so this creates it with "B".
    source.setConstrainer(keepAOrB);

    ValueWrapper<juce::String> target(tree, prop, &undoManager);
    // The old property is normalised as with copyFrom, but that write bypasses the target's undo
    // manager.
    target.copyFromWithoutUndo(source);

    EXPECT_EQ(tree.getProperty(prop).toString(), "A");
    EXPECT_EQ(target.get(), "B");
    EXPECT_FALSE(undoManager.canUndo());
}

TEST_F(ValueWrapperTest, AtomicBindingFollowsChangesAndFallsBackToDefault)
{
    AtomicValueWrapper<bool> flag(tree, prop, true);
    EXPECT_TRUE(flag.load());

    tree.setProperty(prop, false, nullptr);
    EXPECT_FALSE(flag.get());

    tree.removeProperty(prop, nullptr);
    EXPECT_TRUE(flag.load());

    // A write made on another thread is seen there and here without a lock.
    std::atomic<bool> seenOnWriter{true};
    std::thread writer(
        [&]
        {
            tree.setProperty(prop, "0", nullptr);
            seenOnWriter = flag.load();
        });
    // The main thread leaves the tree alone until the join, as the tree itself has no locking; the
    // join also keeps the captured locals alive for the writer.
    writer.join();
    EXPECT_FALSE(seenOnWriter.load());
    EXPECT_FALSE(flag.load());
}
} // namespace
} // namespace ValueWrapperTestsFile
