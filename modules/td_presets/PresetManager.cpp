#include "td_presets/PresetManager.h"

#include "td_base/MessageThread.h"
#include "td_state_handling/StateHandlingIds.h"

namespace TarnelDigital::Presets
{
PresetManager::TreeLockGuard::TreeLockGuard(const PresetManager& manager)
    : root(manager.rootBank.load())
{
    if (root != nullptr)
        root->getTreeLock().enter();
}

PresetManager::TreeLockGuard::~TreeLockGuard()
{
    if (root != nullptr)
        root->getTreeLock().exit();
}

PresetManager::PresetManager(const Factory& factory, juce::UndoManager* undoManagerToUse)
    : memento(factory != nullptr ? factory() : nullptr)
    , undoManager(undoManagerToUse)
{
    jassert(memento != nullptr && undoManager != nullptr);
}

PresetManager::~PresetManager()
{
    setRootBank(std::nullopt);
}

void PresetManager::setRootBank(std::optional<std::reference_wrapper<PresetBank>> bank)
{
    // Each tree's lock is taken on its own, never under presetLock.
    if (auto* previous = rootBank.load())
        previous->removeListener(this);
    rootBank = bank ? &bank->get() : nullptr;
    if (auto* root = rootBank.load())
        root->addListener(this);
    forgetCurrentIfGone();
}

void PresetManager::addListener(Listener* listener)
{
    if (listener == nullptr)
        return;
    const juce::ScopedLock lock(listenerLock);
    listeners.add(listener);
}

void PresetManager::removeListener(Listener* listener)
{
    const juce::ScopedLock lock(listenerLock);
    listeners.remove(listener);
}

PresetContainer PresetManager::createPreset(const juce::String& name) const
{
    const TreeLockGuard treeGuard(*this); // the current preset's path is read from the tree
    const juce::ScopedLock lock(presetLock);
    memento->save();
    PresetContainer preset(*memento);
    preset.name = name;
    preset.state.setProperty(StateHandling::IDs::Name, name, nullptr);
    if (currentPreset != nullptr)
    {
        preset.path = currentPreset->isDetached ? currentPreset->path : getFullNamePath(*currentPreset);
        preset.isDetached = currentPreset->isDetached;
    }
    return preset;
}

bool PresetManager::loadPreset(const PresetContainer& preset)
{
    const TreeLockGuard treeGuard(*this);
    const juce::ScopedLock lock(presetLock);
    // A preset that cannot be loaded changes nothing and leaves no step.
    if (!preset.state.isValid() || preset.state.getType() != memento->getType())
        return false;

    const auto name = "Load Preset: " + preset.name;
    undoManager->beginNewTransaction(name);
    auto action = std::make_unique<LoadPresetAction>(
        *this, preset, createPreset(currentPreset != nullptr ? currentPreset->name : juce::String()));
    return undoManager->perform(action.release(), name);
}

PresetContainer* PresetManager::resolveInTree(const PresetContainer& preset) const
{
    auto* root = rootBank.load();
    if (root == nullptr)
        return nullptr;
    if (auto byId = root->findItem<PresetContainer>(preset.id))
        return &byId->get();
    if (auto byPath = findNodeByPath(preset.path, *root))
        return dynamic_cast<PresetContainer*>(&byPath->get());
    return nullptr;
}

bool PresetManager::loadPresetInternal(PresetContainer& preset)
{
    const TreeLockGuard treeGuard(*this);
    const juce::ScopedLock lock(presetLock);
    const auto tree = preset.getState();
    if (!tree.isValid() || tree.getType() != memento->getType())
        return false;

    // The target is found before anything changes.
    auto* target = resolveInTree(preset);
    if (target == nullptr && storedPreset != nullptr && preset.isDetached &&
        storedPreset->path == preset.path)
        target = storedPreset.get();

    memento->setState(tree);
    memento->restore();

    if (target == nullptr)
    {
        // The live state is the preset's all the same: the step stays undoable.
        setCurrentPresetReference(std::nullopt);
        return true;
    }
    setCurrentPresetReference(*target);
    notifyLoaded(preset);
    return true;
}

void PresetManager::notifyLoaded(const PresetContainer& preset)
{
    const juce::ScopedLock lock(listenerLock);
    const auto registered = listeners.getListeners();
    for (auto* listener : registered)
        if (listeners.contains(listener))
            listener->onPresetLoaded(preset);
}

void PresetManager::setCurrentPresetReference(std::optional<std::reference_wrapper<PresetContainer>> preset)
{
    const TreeLockGuard treeGuard(*this); // the copy and the path are read from the tree
    const juce::ScopedLock lock(presetLock);
    currentPreset = preset ? &preset->get() : nullptr;
    currentPresetId = currentPreset != nullptr ? currentPreset->id : juce::String();

    // What getState writes, taken now: a host thread saving may then never reach into the tree,
    // whose nodes the message thread removes.
    currentForSaving.reset();
    if (currentPreset != nullptr)
    {
        currentForSaving = std::make_unique<PresetContainer>(*currentPreset);
        currentForSaving->parent = nullptr;
        currentPath = currentPreset->isDetached ? currentPreset->path : getFullNamePath(*currentPreset);
    }
}

std::optional<std::reference_wrapper<PresetContainer>> PresetManager::getCurrentPreset() const
{
    const juce::ScopedLock lock(presetLock);
    if (currentPreset == nullptr)
        return std::nullopt;
    return std::ref(*currentPreset);
}

juce::ValueTree PresetManager::getState()
{
    const juce::ScopedLock lock(presetLock);
    juce::ValueTree tree(IDs::Metadata);
    if (currentForSaving != nullptr)
    {
        tree.setProperty(IDs::Path, currentPath, nullptr);
        tree.appendChild(currentForSaving->getState(), nullptr);
    }
    return tree.createCopy();
}

void PresetManager::setState(const juce::ValueTree& tree)
{
    if (!tree.hasType(IDs::Metadata))
        return;

    // The tree is read and changed on the message thread; a host thread hands the restore over
    // instead of waiting for banks the message thread may hold.
    if (!td::isMessageThread())
    {
        juce::MessageManager::callAsync(
            [alive = std::weak_ptr<bool>(lifetime), this, copy = tree.createCopy()]
            {
                if (alive.lock() != nullptr)
                    setState(copy);
            });
        return;
    }

    const TreeLockGuard treeGuard(*this);
    const juce::ScopedLock lock(presetLock);
    setCurrentPresetReference(std::nullopt);
    auto* root = rootBank.load();
    const auto path = tree[IDs::Path].toString();
    if (root == nullptr || path.isEmpty())
        return;

    if (auto node = findNodeByPath(path, *root))
    {
        if (auto* found = dynamic_cast<PresetContainer*>(&node->get()))
            setCurrentPresetReference(*found);
        return;
    }

    juce::Logger::writeToLog("Preset with path: " + path + " not found. Restoring preset from stored value.");
    auto stored = std::make_unique<PresetContainer>();
    stored->setState(tree.getChild(0));
    stored->isDetached = true;
    stored->path = path;
    storedPreset = std::move(stored);
    setCurrentPresetReference(*storedPreset);
}

void PresetManager::forgetCurrentIfGone()
{
    const TreeLockGuard treeGuard(*this);
    const juce::ScopedLock lock(presetLock);
    if (currentPreset == nullptr || currentPreset == storedPreset.get())
        return;
    auto* root = rootBank.load();
    auto again = root != nullptr ? root->findItem<PresetContainer>(currentPresetId) : std::nullopt;
    if (again)
        setCurrentPresetReference(*again);
    else
        setCurrentPresetReference(std::nullopt);
}

void PresetManager::onPresetRemoved(PresetBank&, const juce::String& id)
{
    // Called by the tree with its lock held.
    const juce::ScopedLock lock(presetLock);
    if (id.isNotEmpty() && id == currentPresetId)
        setCurrentPresetReference(std::nullopt);
}

void PresetManager::onSubBankRemoved(PresetBank&, const juce::String&)
{
    forgetCurrentIfGone();
}

void PresetManager::onBankContentsChanged(PresetBank&)
{
    forgetCurrentIfGone();
}

LoadPresetAction::LoadPresetAction(PresetManager& managerToUse, PresetContainer presetToLoad,
                                   PresetContainer previous)
    : manager(managerToUse)
    , preset(std::move(presetToLoad))
    , previousPreset(std::move(previous))
{
}

bool LoadPresetAction::perform()
{
    return manager.loadPresetInternal(preset);
}

bool LoadPresetAction::undo()
{
    return manager.loadPresetInternal(previousPreset);
}
} // namespace TarnelDigital::Presets
