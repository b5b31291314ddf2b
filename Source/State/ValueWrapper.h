#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>

namespace ValueWrapperDetail
{
// How each bound value type is stored in a value tree, read back from it and compared.
template <typename T> struct Conversion;

template <> struct Conversion<juce::String>
{
    static juce::String fromVar(const juce::var& v) { return v.toString(); }
    static juce::var toVar(const juce::String& value) { return value; }
    static bool equal(const juce::String& a, const juce::String& b) { return a == b; }
};

template <> struct Conversion<bool>
{
    // Accepts every stored form: a boolean, a number, or text such as "1" or "true".
    static bool fromVar(const juce::var& v) { return static_cast<bool>(v); }
    static juce::var toVar(bool value) { return value; }
    static bool equal(bool a, bool b) { return a == b; }
};

template <> struct Conversion<int>
{
    static int fromVar(const juce::var& v) { return static_cast<int>(v); }
    static juce::var toVar(int value) { return value; }
    static bool equal(int a, int b) { return a == b; }
};

template <> struct Conversion<juce::File>
{
    // Stored as the full path. Text that is not an absolute path (a damaged or hand-edited
    // tree) reads as no file rather than as a path relative to the host's working folder.
    static juce::File fromVar(const juce::var& v)
    {
        const auto text = v.toString();
        return juce::File::isAbsolutePath(text) ? juce::File(text) : juce::File();
    }
    static juce::var toVar(const juce::File& value) { return value.getFullPathName(); }
    static bool equal(const juce::File& a, const juce::File& b) { return a == b; }
};
} // namespace ValueWrapperDetail

// A typed binding to one property of one value-tree node. Keeps a cached copy of the value that
// follows every change of the property (whoever makes it), optionally passes values through a
// constrainer, records its own writes in an undo manager when it has one, and calls onChange
// after every change of the property. Message thread only; the cache is not safe to read from
// other threads (use AtomicValueWrapper for that).
template <typename T> class ValueWrapper : public juce::ValueTree::Listener
{
public:
    using Constrainer = std::function<T(const T&)>;

    ValueWrapper(juce::ValueTree treeToUse, const juce::Identifier& propertyToUse,
                 juce::UndoManager* undoManagerToUse, const T& defaultValueToUse)
        : tree(std::move(treeToUse))
        , property(propertyToUse)
        , undoManager(undoManagerToUse)
        , defaultValue(defaultValueToUse)
        , cachedValue(defaultValueToUse)
    {
        cachedValue = getTypedValue();
        tree.addListener(this);
    }

    ValueWrapper(juce::ValueTree treeToUse, const juce::Identifier& propertyToUse,
                 juce::UndoManager* undoManagerToUse)
        : ValueWrapper(std::move(treeToUse), propertyToUse, undoManagerToUse, T())
    {
    }

    // Takes the other's constrainer but not its onChange, and listens on its own.
    ValueWrapper(const ValueWrapper& other)
        : constrainer(other.constrainer)
        , defaultValue(other.defaultValue)
        , cachedValue(other.cachedValue)
    {
        referToWithDefault(other.tree, other.property, other.undoManager, other.defaultValue);
    }

    // Use copyFrom, copyFromWithoutUndo or referToWithDefault to rebind an existing binding.
    ValueWrapper& operator=(const ValueWrapper&) = delete;

    ~ValueWrapper() override { tree.removeListener(this); }

    // Reads the property from the tree now; the default when the node lacks it or is invalid.
    T getTypedValue() const
    {
        if (tree.isValid() && tree.hasProperty(property))
        {
            auto value = Conversion::fromVar(tree.getProperty(property));
            return constrainer ? constrainer(value) : value;
        }

        return defaultValue;
    }

    // The cached value.
    T get() const { return cachedValue; }
    operator T() const { return cachedValue; }

    void setValue(const T& newValue, juce::UndoManager* undoManagerToUse)
    {
        const T value = constrainer ? constrainer(newValue) : newValue;

        if (Conversion::equal(cachedValue, value) && tree.hasProperty(property))
            return;

        cachedValue = value;

        if (undoManagerToUse != nullptr)
            undoManagerToUse->beginNewTransaction();

        if (tree.isValid())
            tree.setProperty(property, Conversion::toVar(value), undoManagerToUse);
    }

    void setValue(const T& newValue) { setValue(newValue, undoManager); }

    // Installs (or, with an empty function, clears) the constrainer and writes the current value
    // in its constrained form when that differs from what is stored or the property is missing.
    void setConstrainer(Constrainer newConstrainer)
    {
        installConstrainer(std::move(newConstrainer), undoManager);
    }

    void referToWithDefault(juce::ValueTree newTree, const juce::Identifier& newProperty,
                            juce::UndoManager* newUndoManager, const T& newDefaultValue)
    {
        tree.removeListener(this);

        tree = std::move(newTree);
        property = newProperty;
        undoManager = newUndoManager;
        defaultValue = constrainer ? constrainer(newDefaultValue) : newDefaultValue;
        cachedValue = getTypedValue();

        tree.addListener(this);
    }

    // Both keep this binding's own onChange. The constrainer is installed before rebinding, so a
    // normalising write it causes goes to the property bound before the copy.
    void copyFrom(const ValueWrapper& other)
    {
        installConstrainer(other.constrainer, undoManager);
        referToWithDefault(other.tree, other.property, other.undoManager, other.defaultValue);
    }

    void copyFromWithoutUndo(const ValueWrapper& other)
    {
        installConstrainer(other.constrainer, nullptr);
        referToWithDefault(other.tree, other.property, other.undoManager, other.defaultValue);
    }

    void valueTreePropertyChanged(juce::ValueTree& changedTree,
                                  const juce::Identifier& changedProperty) override
    {
        if (changedProperty != property || changedTree != tree)
            return;

        cachedValue = getTypedValue();

        if (onChange)
            onChange();
    }

    std::function<void()> onChange;

    // What the binding is bound to, for views that rebind only when it differs.
    const juce::ValueTree& getTree() const noexcept { return tree; }
    const juce::Identifier& getPropertyID() const noexcept { return property; }
    juce::UndoManager* getUndoManager() const noexcept { return undoManager; }
    const T& getDefaultValue() const noexcept { return defaultValue; }

private:
    using Conversion = ValueWrapperDetail::Conversion<T>;

    void installConstrainer(Constrainer newConstrainer, juce::UndoManager* undoManagerForWrite)
    {
        constrainer = std::move(newConstrainer);

        if (tree.isValid())
            setValue(cachedValue, undoManagerForWrite);
    }

    Constrainer constrainer;
    juce::ValueTree tree;
    juce::Identifier property;
    juce::UndoManager* undoManager = nullptr;
    T defaultValue;
    T cachedValue;
};

// A read-only binding whose copy of the value may be loaded lock-free from any thread (the audio
// thread included). The copy is stored by the listener on whichever thread changes the tree.
template <typename T> class AtomicValueWrapper : public juce::ValueTree::Listener
{
public:
    static_assert(std::atomic<T>::is_always_lock_free, "AtomicValueWrapper needs a lock-free atomic type");

    AtomicValueWrapper(juce::ValueTree treeToUse, const juce::Identifier& propertyToUse,
                       const T& defaultValueToUse)
        : tree(std::move(treeToUse))
        , property(propertyToUse)
        , value(defaultValueToUse)
        , defaultValue(defaultValueToUse)
    {
        value.store(readFromTree(), std::memory_order_relaxed);
        tree.addListener(this);
    }

    ~AtomicValueWrapper() override { tree.removeListener(this); }

    T load() const noexcept { return value.load(std::memory_order_relaxed); }
    T get() const noexcept { return load(); }
    operator T() const noexcept { return load(); }

    void valueTreePropertyChanged(juce::ValueTree& changedTree,
                                  const juce::Identifier& changedProperty) override
    {
        if (changedProperty == property && changedTree == tree)
            value.store(readFromTree(), std::memory_order_relaxed);
    }

private:
    T readFromTree() const
    {
        if (tree.isValid() && tree.hasProperty(property))
            return ValueWrapperDetail::Conversion<T>::fromVar(tree.getProperty(property));

        return defaultValue;
    }

    juce::ValueTree tree;
    juce::Identifier property;
    std::atomic<T> value;
    T defaultValue;

    JUCE_DECLARE_NON_COPYABLE(AtomicValueWrapper)
};
