/*
 * Keeps two stored states, A and B, of which one is current and mirrors the live state. A switch
 * or copy first captures both sides into containers, wraps them in an action, and performs it
 * directly or through an undo manager, depending on the undo mode; the action then calls back into
 * the manager to apply a container. stateLock guards the stored states and is taken before
 * listenerLock. Both are re-entrant, which the nested calls on one thread rely on.
 */
#include "td_snapshots/SnapshotManager.h"

#include "td_state_handling/StateHandlingIds.h"

namespace TarnelDigital::Snapshots
{
namespace
{
const juce::Identifier snapshotsId{IDs::Snapshots};
const juce::Identifier snapshotId{IDs::Snapshot};
const juce::Identifier currentSnapshotId{IDs::CurrentSnapshot};
const juce::Identifier initialisedId{IDs::HasInitializedAllSnapshots};
const juce::Identifier numberId{StateHandling::IDs::Id};

// The snapshot a stored number names; anything but 0 and 1 is read as A.
Snapshot snapshotFromNumber(const juce::var& value)
{
    return static_cast<int>(value) == static_cast<int>(Snapshot::B) ? Snapshot::B : Snapshot::A;
}
} // namespace

juce::String getSnapshotLetter(Snapshot snapshot)
{
    switch (snapshot)
    {
    case Snapshot::A:
        return "A";
    case Snapshot::B:
        return "B";
    default:
        return {};
    }
}

Snapshot SnapshotStateProvider::getCurrentSnapshot() const
{
    const juce::ScopedLock lock(stateLock);
    return currentSnapshot;
}

void SnapshotStateProvider::addListener(Listener* listener)
{
    if (listener == nullptr)
        return;
    const juce::ScopedLock lock(listenerLock);
    listeners.add(listener);
}

void SnapshotStateProvider::removeListener(Listener* listener)
{
    const juce::ScopedLock lock(listenerLock);
    listeners.remove(listener);
}

// The callers hold stateLock, so the current snapshot cannot change while it is read and
// announced.
void SnapshotStateProvider::notifyListeners()
{
    const juce::ScopedLock lock(listenerLock);
    const auto current = currentSnapshot;
    // In order of registration (JUCE 7's ListenerList::call walks from the last).
    const auto registered = listeners.getListeners();
    // Walks a copy of the list, so a listener may add or remove others during its call. The
    // membership test skips one that an earlier listener has just removed.
    for (auto* listener : registered)
        if (listeners.contains(listener))
            listener->snapshotChanged(current);
}

juce::UndoManager& MultiUndoManager::getUndoManagerFor(Snapshot snapshot)
{
    // The lookup inserts an empty entry for a new snapshot, and its history is created on first
    // use.
    auto& manager = managers[snapshot];
    if (manager == nullptr)
        manager = std::make_unique<juce::UndoManager>();
    return *manager;
}

SnapshotManager::SnapshotManager(juce::UndoManager* undoManagerToUse, const Factory& factory, UndoMode mode)
    : undoManager(undoManagerToUse),
      undoMode(mode)
{
    // Each snapshot needs a memento of its own. Without a factory both stay null, and a switch
    // then changes only the current letter.
    const juce::ScopedLock lock(stateLock);
    snapshots[Snapshot::A] = factory != nullptr ? factory() : nullptr;
    snapshots[Snapshot::B] = factory != nullptr ? factory() : nullptr;
    currentSnapshot = Snapshot::A;
}

SnapshotManager::~SnapshotManager() = default;

// Callers hold stateLock. The result may be null and still belongs to the map.
StateHandling::StateMemento* SnapshotManager::getMemento(Snapshot snapshot) const
{
    const auto found = snapshots.find(snapshot);
    return found != snapshots.end() ? found->second.get() : nullptr;
}

bool SnapshotManager::hasInitialisedAllSnapshots() const
{
    const juce::ScopedLock lock(stateLock);
    return hasInitializedAllSnapshots;
}

// Only the current snapshot is refreshed from the live state. Saving the other one here would
// overwrite its stored sound with the one now playing.
SnapshotContainer SnapshotManager::createContainer(Snapshot snapshot)
{
    const juce::ScopedLock lock(stateLock);
    SnapshotContainer container;
    container.snapshot = snapshot;
    if (auto* memento = getMemento(snapshot))
    {
        if (snapshot == currentSnapshot)
            memento->save();
        container.state = memento->getState();
    }
    return container;
}

void SnapshotManager::setSnapshot(Snapshot target)
{
    if (target == getCurrentSnapshot())
        return;

    const juce::ScopedLock lock(stateLock);
    if (!hasInitializedAllSnapshots)
    {
        // The other snapshot starts as the live state, so the first switch lands on the same sound.
        CopySnapshotAction initialCopy(*this, createContainer(currentSnapshot), createContainer(target));
        // Performed directly, so this first fill is not an undo step. The target is not current
        // yet, so only its stored state changes and the live state stays as it is.
        initialCopy.perform();
        hasInitializedAllSnapshots = true;
    }

    // Built after the first fill, so on the first switch from A to B the target container already
    // holds A's live state.
    auto action =
        std::make_unique<SetSnapshotAction>(*this, createContainer(currentSnapshot), createContainer(target));

    if (undoMode == UndoMode::Direct)
    {
        action->perform();
        return;
    }
    if (undoManager == nullptr)
        return;
    // In this mode a switch is applied but recorded in no history, and only when the manager is a
    // MultiUndoManager; otherwise nothing happens.
    if (undoMode == UndoMode::PerSnapshot)
    {
        if (dynamic_cast<MultiUndoManager*>(undoManager) != nullptr)
            action->perform();
        return;
    }

    const auto name = "Switch to snapshot " + getSnapshotLetter(target);
    // A new transaction keeps the switch from merging with earlier edits into one undo step. The
    // undo manager takes ownership of the released action.
    undoManager->beginNewTransaction(name);
    undoManager->perform(action.release(), name);
}

void SnapshotManager::copySnapshot(Snapshot source, Snapshot target)
{
    if (source == target)
        return;

    const juce::ScopedLock lock(stateLock);
    // The target's container keeps its state from before the copy, which is what undo puts back.
    auto action = std::make_unique<CopySnapshotAction>(*this, createContainer(source), createContainer(target));
    // A copy counts as the first fill. Otherwise, after copying A to B and editing A, the first
    // switch to B would replace the copy with the edited A.
    hasInitializedAllSnapshots = true;

    if (undoMode == UndoMode::Direct)
    {
        action->perform();
        return;
    }
    if (undoManager == nullptr)
        return;

    auto* chosen = undoManager;
    if (undoMode == UndoMode::PerSnapshot)
    {
        auto* multi = dynamic_cast<MultiUndoManager*>(undoManager);
        if (multi == nullptr)
            return;
        // The copy is recorded with the snapshot it changes, which is the target.
        chosen = &multi->getUndoManagerFor(target);
    }

    const auto name =
        "Copy snapshot from " + getSnapshotLetter(source) + " to " + getSnapshotLetter(target);
    chosen->beginNewTransaction(name);
    chosen->perform(action.release(), name);
}

// Does nothing when the snapshot is already current. Listeners are told last, when the live state
// and the current letter both belong to the new snapshot.
void SnapshotManager::performSnapshotSwitch(const SnapshotContainer& container)
{
    const juce::ScopedLock lock(stateLock);
    if (container.snapshot == currentSnapshot)
        return;
    if (auto* memento = getMemento(container.snapshot))
    {
        memento->setState(container.state);
        memento->restore();
    }
    currentSnapshot = container.snapshot;
    notifyListeners();
}

void SnapshotManager::performSnapshotCopy(const SnapshotContainer& container)
{
    const juce::ScopedLock lock(stateLock);
    auto* memento = getMemento(container.snapshot);
    if (memento == nullptr)
        return;
    memento->setState(container.state);
    // A copy onto the snapshot that is not current must not be heard, so only the current one is
    // restored to the live state.
    if (container.snapshot == currentSnapshot)
        memento->restore();
}

juce::ValueTree SnapshotManager::getState()
{
    const juce::ScopedLock lock(stateLock);
    juce::ValueTree tree(snapshotsId);
    tree.setProperty(currentSnapshotId, static_cast<int>(currentSnapshot), nullptr);
    tree.setProperty(initialisedId, hasInitializedAllSnapshots, nullptr);

    // The current memento may lag behind the live state, so it is brought up to date before it is
    // written.
    if (auto* current = getMemento(currentSnapshot))
        current->save();

    // B before A, as this product always wrote them; readers go by "Id".
    for (const auto snapshot : {Snapshot::B, Snapshot::A})
    {
        auto* memento = getMemento(snapshot);
        if (memento == nullptr)
            continue;
        // A value tree can have only one parent, so a copy is attached; the number is then also
        // written to the copy and not to the memento's own tree.
        auto child = memento->getState().createCopy();
        if (!child.isValid())
            continue;
        child.setProperty(numberId, static_cast<int>(snapshot), nullptr);
        tree.appendChild(child, nullptr);
    }
    return tree;
}

void SnapshotManager::setState(const juce::ValueTree& tree)
{
    if (!tree.isValid() || !tree.hasType(snapshotsId))
        return;

    const juce::ScopedLock lock(stateLock);
    for (const auto& child : tree)
    {
        if (!child.hasType(snapshotId))
            continue;
        // A child without a number is read as 0, and other unknown numbers are skipped. If two
        // children carry the same number, the later one wins.
        const auto number = static_cast<int>(child.getProperty(numberId, 0));
        if (number != static_cast<int>(Snapshot::A) && number != static_cast<int>(Snapshot::B))
            continue;
        if (auto* memento = getMemento(static_cast<Snapshot>(number)))
            memento->setState(child);
    }

    const auto restored = snapshotFromNumber(tree.getProperty(currentSnapshotId, 0));
    hasInitializedAllSnapshots = static_cast<bool>(tree.getProperty(initialisedId, false));

    const auto previous = currentSnapshot;
    currentSnapshot = restored;
    // Restored even when the letter stays the same, because the stored state under it may have
    // changed. Listeners hear only of a changed letter.
    if (auto* memento = getMemento(restored))
        memento->restore();
    if (previous != restored)
        notifyListeners();
}

SetSnapshotAction::SetSnapshotAction(SnapshotManager& managerToUse, SnapshotContainer fromState,
                                     SnapshotContainer toState)
    : manager(managerToUse),
      from(std::move(fromState)),
      to(std::move(toState))
{
}

// Perform and undo take the same path with different containers, so redo applies the state
// captured when the action was built.
bool SetSnapshotAction::perform()
{
    manager.performSnapshotSwitch(to);
    return true;
}

bool SetSnapshotAction::undo()
{
    manager.performSnapshotSwitch(from);
    return true;
}

CopySnapshotAction::CopySnapshotAction(SnapshotManager& managerToUse, SnapshotContainer fromState,
                                       SnapshotContainer toState)
    : manager(managerToUse),
      from(std::move(fromState)),
      to(std::move(toState))
{
}

// Both directions write to the target. Copying A to B puts A's captured state into B, and undo
// puts B's earlier state back; A is never written.
bool CopySnapshotAction::perform()
{
    manager.performSnapshotCopy({to.snapshot, from.state});
    return true;
}

bool CopySnapshotAction::undo()
{
    manager.performSnapshotCopy({to.snapshot, to.state});
    return true;
}
} // namespace TarnelDigital::Snapshots
