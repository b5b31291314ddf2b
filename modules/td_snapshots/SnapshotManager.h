#pragma once

#include "td_snapshots/SnapshotIds.h"
#include "td_state_handling/StateMemento.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace TarnelDigital::Snapshots
{
enum class Snapshot : std::int32_t
{
    A = 0,
    B = 1
};

// "A", "B", or empty for any other value.
juce::String getSnapshotLetter(Snapshot snapshot);

struct SnapshotContainer
{
    Snapshot snapshot = Snapshot::A;
    juce::ValueTree state;
};

// The current snapshot and who wants to hear when it changes.
class SnapshotStateProvider
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void snapshotChanged(Snapshot current) = 0;
    };

    virtual ~SnapshotStateProvider() = default;

    Snapshot getCurrentSnapshot() const;
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

protected:
    void notifyListeners();

    juce::CriticalSection stateLock;
    Snapshot currentSnapshot = Snapshot::A;

private:
    juce::CriticalSection listenerLock;
    juce::ListenerList<Listener> listeners;
};

enum class UndoMode : std::int32_t
{
    SingleHistory = 0, // switches and copies are named transactions of the one undo manager
    PerSnapshot = 1,   // only with a MultiUndoManager
    Direct = 2         // performed at once, no undo
};

class SnapshotManager;

// An undo manager with one further history per snapshot. Only recognised by type here.
class MultiUndoManager : public juce::UndoManager, public SnapshotStateProvider::Listener
{
public:
    juce::UndoManager& getUndoManagerFor(Snapshot snapshot);
    void snapshotChanged(Snapshot) override {}

private:
    std::map<Snapshot, std::unique_ptr<juce::UndoManager>> managers;
};

// Snapshots A and B: one memento each, one of them current. Switching and copying are undoable
// steps; each reports success to the undo manager whenever it changed the live state, so that an
// undo never makes the undo manager drop its whole history. Its whole state reads and writes as one
// tree ("Snapshots": "CurrentSnapshot", "HasInitializedAllSnapshots", one "Snapshot" child per
// snapshot carrying "Id").
//
// Switches, copies, undo and redo run on the message thread. getState may run on any thread; the
// caller makes sure setState, which restores the live state, runs where the live state may change.
class SnapshotManager : public StateHandling::StateSerializable, public SnapshotStateProvider
{
public:
    using Factory = std::function<std::unique_ptr<StateHandling::StateMemento>()>;

    SnapshotManager(juce::UndoManager* undoManager, const Factory& factory, UndoMode mode = UndoMode::SingleHistory);
    ~SnapshotManager() override;

    juce::ValueTree getState() override;
    // A tree of another type changes nothing. A "CurrentSnapshot" naming no snapshot and a child
    // without "Id" are read as snapshot A.
    void setState(const juce::ValueTree& tree) override;
    juce::Identifier getType() const override { return IDs::Snapshots; }

    void setSnapshot(Snapshot target);
    void copySnapshot(Snapshot source, Snapshot target);

    // The switch itself (run by the switch action).
    void performSnapshotSwitch(const SnapshotContainer& container);
    // Gives a snapshot's memento a state (run by the copy action), restoring it when it is current.
    void performSnapshotCopy(const SnapshotContainer& container);

    SnapshotContainer createContainer(Snapshot snapshot);
    bool hasInitialisedAllSnapshots() const;

    // The memento of a snapshot, for callers that need more than its tree (saving its audio).
    StateHandling::StateMemento* getMemento(Snapshot snapshot) const;

    // Holds the manager's lock for as long as it lives (a caller reading several mementos at once).
    juce::ScopedLock lockState() const { return juce::ScopedLock(stateLock); }

private:
    bool hasInitializedAllSnapshots = false;
    std::map<Snapshot, std::unique_ptr<StateHandling::StateMemento>> snapshots;
    juce::UndoManager* undoManager = nullptr;
    UndoMode undoMode = UndoMode::SingleHistory;

    JUCE_DECLARE_NON_COPYABLE(SnapshotManager)
};

class SetSnapshotAction : public juce::UndoableAction
{
public:
    SetSnapshotAction(SnapshotManager& manager, SnapshotContainer from, SnapshotContainer to);
    bool perform() override;
    bool undo() override;

private:
    SnapshotManager& manager;
    SnapshotContainer from, to;
};

class CopySnapshotAction : public juce::UndoableAction
{
public:
    CopySnapshotAction(SnapshotManager& manager, SnapshotContainer from, SnapshotContainer to);
    bool perform() override;
    bool undo() override;

private:
    SnapshotManager& manager;
    SnapshotContainer from, to;
};
} // namespace TarnelDigital::Snapshots
