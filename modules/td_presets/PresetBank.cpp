/*
 * Keeps a tree of presets in which a bank owns its items and sub-banks and finds nodes at or below
 * it by id. The lookup holds plain pointers into that tree, so an operation that destroys or
 * replaces a node must also mend the lookup here and in the banks above. That travels by
 * notification: a parent listens to its sub-banks, updates its own lookup and then tells its own
 * listeners, up to the root. Menu ids and iteration share one order, a bank's items first and then
 * its sub-banks, depth first.
 */
#include "td_presets/PresetBank.h"

#include "td_state_handling/StateHandlingIds.h"

#include <stdexcept>

namespace TarnelDigital::Presets
{
namespace
{
TreeNode& nodeOf(const PresetBank::Item& item)
{
    return std::visit([](const auto& pointer) -> TreeNode& { return *pointer; }, item);
}

PresetBank::ItemRef refOf(const PresetBank::Item& item)
{
    return std::visit([](const auto& pointer) -> PresetBank::ItemRef { return pointer.get(); }, item);
}
} // namespace

PresetBank::PresetBank(const juce::String& bankName, std::vector<Item> initialItems)
    : TreeNode(bankName)
    , items(std::move(initialItems))
{
    // Even an empty bank needs this step: it enters the bank's own id, and it sets the parent of
    // the items handed in.
    rebuildLookup();
}

PresetBank::~PresetBank()
{
    for (auto& bank : subBanks)
        bank->removeListener(this);
    while (!subBanks.empty())
        subBanks.pop_back();
    while (!items.empty())
        items.pop_back();
}

void PresetBank::shareTreeLock(const std::shared_ptr<juce::CriticalSection>& lock)
{
    // The bank is not part of a tree yet: only its adopter can reach it.
    treeLock = lock;
    for (auto& bank : subBanks)
        bank->shareTreeLock(lock);
}

// The list is copied first, so a callback may add or remove listeners. One removed by an earlier
// callback in the same round is skipped by the contains test, and one added during the round is
// first called in the next.
template <typename Call> void PresetBank::notify(Call&& call)
{
    const juce::ScopedLock lock(*treeLock);
    // In order of registration (JUCE 7's ListenerList::call walks from the last).
    const auto registered = listeners.getListeners();
    for (auto* listener : registered)
        if (listeners.contains(listener))
            call(*listener);
}

void PresetBank::rebuildLookup()
{
    const juce::ScopedLock lock(*treeLock);
    lookupCache.clear();
    populateLookupCache(lookupCache);
}

// Fills the given map, which may belong to a bank higher up, with this bank and everything below
// it; the sub-banks' own maps are left as they are. Parents and preset paths are refreshed on the
// way.
void PresetBank::populateLookupCache(Lookup& cache)
{
    const juce::ScopedLock lock(*treeLock);
    cache[id] = this;
    for (auto& item : items)
    {
        auto& node = nodeOf(item);
        node.parent = this;
        if (auto* container = std::get_if<std::unique_ptr<PresetContainer>>(&item))
        {
            (*container)->path = getFullNamePath(**container);
            cache[node.id] = container->get();
        }
        else
        {
            cache[node.id] = std::get<std::unique_ptr<PresetPromise>>(item).get();
        }
    }
    for (auto& bank : subBanks)
    {
        // The parent must be set before going down, because the paths of the presets below are
        // built by following parent links upwards.
        bank->parent = this;
        bank->populateLookupCache(cache);
    }
}

// Items are written before sub-banks. The bank's own id is not written, so a sub-bank restored
// from this tree gets a new one.
juce::ValueTree PresetBank::getState()
{
    const juce::ScopedLock lock(*treeLock);
    juce::ValueTree tree(IDs::PresetBank);
    tree.setProperty(StateHandling::IDs::Name, name, nullptr);
    for (auto& item : items)
        tree.appendChild(std::visit([](auto& pointer) { return pointer->getState(); }, item), nullptr);
    for (auto& bank : subBanks)
        tree.appendChild(bank->getState(), nullptr);
    return tree;
}

void PresetBank::setState(const juce::ValueTree& tree)
{
    if (!tree.hasType(IDs::PresetBank))
        return;
    const juce::ScopedLock lock(*treeLock);
    name = tree[StateHandling::IDs::Name].toString();
    while (!items.empty())
        items.pop_back();
    for (auto& bank : subBanks)
        bank->removeListener(this);
    while (!subBanks.empty())
        subBanks.pop_back();

    for (const auto& child : tree)
    {
        if (child.hasType(IDs::PresetPromise))
        {
            auto promise = std::make_unique<PresetPromise>(juce::File());
            promise->setState(child);
            items.emplace_back(std::move(promise));
        }
        else if (child.hasType(IDs::PresetBank))
        {
            auto bank = std::make_unique<PresetBank>();
            // The child builds its whole subtree first, on its own lock. Sharing the tree lock
            // afterwards therefore reaches every bank below it.
            bank->setState(child);
            bank->shareTreeLock(treeLock);
            bank->addListener(this);
            subBanks.push_back(std::move(bank));
        }
        else
        {
            auto container = std::make_unique<PresetContainer>();
            container->setState(child);
            if (container->status.wasOk() && container->status.value.isEmpty())
                items.emplace_back(std::move(container));
        }
    }
    // Until this runs the lookup still points at the nodes destroyed above; the lock held since
    // then keeps other threads from seeing that.
    rebuildLookup();
}

template <typename Node> void PresetBank::addCopy(const Node& node)
{
    const juce::ScopedLock lock(*treeLock);

    // One id names one node: an item of this bank with the id is replaced in place, and an id that
    // another node below this bank already carries is refused.
    auto existing = std::find_if(items.begin(), items.end(),
                                 [&node](const Item& item) { return nodeOf(item).id == node.id; });
    if (existing == items.end() && lookupCache.count(node.id) > 0)
        return;

    // Copied before anything is replaced, since node may refer to the very item that is about to
    // go.
    auto copy = std::make_unique<Node>(node);
    copy->parent = this;
    if constexpr (std::is_same_v<Node, PresetContainer>)
        copy->path = getFullNamePath(*copy);
    lookupCache[copy->id] = copy.get();

    if (existing != items.end())
    {
        *existing = std::move(copy);
        // The id stays, but the node behind it is a new object, possibly of the other kind. A
        // contents change makes the banks above rebuild their lookups, which still point at the
        // old node.
        notify([this](PresetBankListener& listener) { listener.onBankContentsChanged(*this); });
        return;
    }

    const auto newId = copy->id;
    items.emplace_back(std::move(copy));
    notify([this, &newId](PresetBankListener& listener) { listener.onPresetAdded(*this, newId); });
}

void PresetBank::addPreset(const PresetContainer& preset)
{
    addCopy(preset);
}

void PresetBank::addPreset(const PresetPromise& promise)
{
    addCopy(promise);
}

void PresetBank::addPreset(const PresetContainer& preset, const juce::String& bankId)
{
    const juce::ScopedLock lock(*treeLock);
    if (bankId == id)
        return addCopy(preset);
    if (auto bank = findItem<PresetBank>(bankId))
        bank->get().addCopy(preset);
}

void PresetBank::addPreset(const PresetPromise& promise, const juce::String& bankId)
{
    const juce::ScopedLock lock(*treeLock);
    if (bankId == id)
        return addCopy(promise);
    if (auto bank = findItem<PresetBank>(bankId))
        bank->get().addCopy(promise);
}

// Unlike addPreset, a known id is skipped and not replaced. The lookup grows inside the loop, so
// repeats within the list count too: new ids a, b, a give two items. A list that is not empty
// leads to one notification, even if every entry was skipped.
void PresetBank::addPromises(const std::vector<PresetPromise>& promises)
{
    if (promises.empty())
        return;
    const juce::ScopedLock lock(*treeLock);
    for (const auto& promise : promises)
    {
        if (lookupCache.count(promise.id) > 0)
            continue;
        auto copy = std::make_unique<PresetPromise>(promise);
        copy->parent = this;
        lookupCache[copy->id] = copy.get();
        items.emplace_back(std::move(copy));
    }
    notify([this](PresetBankListener& listener) { listener.onBankContentsChanged(*this); });
}

void PresetBank::addSubgroup(std::unique_ptr<PresetBank> bank)
{
    if (bank == nullptr)
        return;
    const juce::ScopedLock lock(*treeLock);
    auto* added = bank.get();
    // The lock is swapped before the bank joins subBanks, so other threads that reach it through
    // the tree meet on the common lock.
    added->shareTreeLock(treeLock);
    added->parent = this;
    subBanks.push_back(std::move(bank));
    added->addListener(this);
    added->populateLookupCache(lookupCache);
    const auto addedId = added->id;
    notify([this, &addedId](PresetBankListener& listener) { listener.onSubBankAdded(*this, addedId); });
}

bool PresetBank::removePreset(const juce::String& idToRemove)
{
    const auto itemId = idToRemove; // the caller's text may live in the item removed
    const juce::ScopedLock lock(*treeLock);
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&itemId](const Item& item) { return nodeOf(item).id == itemId; });
    if (found != items.end())
    {
        items.erase(found);
        lookupCache.erase(itemId);
        notify([this, &itemId](PresetBankListener& listener) { listener.onPresetRemoved(*this, itemId); });
        return true;
    }
    // A sub-bank that finds the id notifies this bank as its listener, and onPresetRemoved then
    // drops the entry from this lookup.
    for (auto& bank : subBanks)
        if (bank->removePreset(itemId))
            return true;
    return false;
}

bool PresetBank::removeBank(const juce::String& idToRemove)
{
    const auto bankId = idToRemove; // the caller's text may live in the bank removed
    const juce::ScopedLock lock(*treeLock);
    const auto found = std::find_if(subBanks.begin(), subBanks.end(),
                                    [&bankId](const auto& bank) { return bank->id == bankId; });
    // The removed bank's own lookup lists it and everything below it, so it serves as the list of
    // keys to drop here. It has to be read before the erase, which destroys that bank.
    if (found != subBanks.end())
    {
        (*found)->removeListener(this);
        for (const auto& [key, entry] : (*found)->lookupCache)
            lookupCache.erase(key);
        subBanks.erase(found);
        notify([this, &bankId](PresetBankListener& listener) { listener.onSubBankRemoved(*this, bankId); });
        return true;
    }
    for (auto& bank : subBanks)
        if (bank->removeBank(bankId))
            return true;
    return false;
}

// Loads the promise into an existing preset without replacing the object: its address, id and
// flags stay, so pointers to it remain valid.
PresetResult PresetBank::updatePresetContainer(const juce::String& itemId, const PresetPromise& promise)
{
    const juce::ScopedLock lock(*treeLock);
    auto existing = findItem<PresetContainer>(itemId);
    if (!existing)
        return PresetResult::fail(IDs::GUIMessages::InvalidId);

    // Loading goes into a temporary, so a failed load leaves the existing preset untouched.
    PresetContainer loaded;
    if (const auto result = promise.load(loaded); !result.wasOk())
        return result;

    auto& container = existing->get();
    container.setState(loaded.getState());
    if (container.status.wasOk())
        notify([this](PresetBankListener& listener) { listener.onBankContentsChanged(*this); });
    return container.status;
}

PresetResult PresetBank::containsPromiseForPath(const juce::File& file) const
{
    const juce::ScopedLock lock(*treeLock);
    for (const auto& item : items)
        if (const auto* promise = std::get_if<std::unique_ptr<PresetPromise>>(&item))
            if ((*promise)->getFile() == file)
                return {juce::Result::ok(), (*promise)->id};
    for (const auto& bank : subBanks)
        if (auto result = bank->containsPromiseForPath(file); result.wasOk())
            return result;
    return PresetResult::fail(IDs::GUIMessages::NotFound);
}

void PresetBank::addListener(PresetBankListener* listener)
{
    if (listener == nullptr)
        return;
    const juce::ScopedLock lock(*treeLock);
    listeners.add(listener);
}

void PresetBank::removeListener(PresetBankListener* listener)
{
    const juce::ScopedLock lock(*treeLock);
    listeners.remove(listener);
}

// Menu ids are positions counted from firstId. With firstId 10, three items take 10 to 12 and the
// first sub-bank starts at 13; if that holds two presets in all, the next starts at 15. An id
// outside the range gives none.
std::optional<PresetBank::ItemRef> PresetBank::getPresetByMenuId(int menuId, int firstId) const
{
    const juce::ScopedLock lock(*treeLock);
    const auto count = static_cast<int>(items.size());
    if (menuId >= firstId && menuId < firstId + count)
        return refOf(items[static_cast<size_t>(menuId - firstId)]);
    auto next = firstId + count;
    for (const auto& bank : subBanks)
    {
        if (auto found = bank->getPresetByMenuId(menuId, next))
            return found;
        next += static_cast<int>(bank->getTotalPresetCount());
    }
    return std::nullopt;
}

// Inverse of getPresetByMenuId for loaded presets, so both must count alike. The preset is matched
// by address, so a copy is not found. As 0 means not found, firstId must be above 0.
int PresetBank::getMenuIdForPreset(const PresetContainer& preset, int firstId) const
{
    const juce::ScopedLock lock(*treeLock);
    for (size_t i = 0; i < items.size(); ++i)
        if (const auto* container = std::get_if<std::unique_ptr<PresetContainer>>(&items[i]))
            if (container->get() == &preset)
                return firstId + static_cast<int>(i);
    auto next = firstId + static_cast<int>(items.size());
    for (const auto& bank : subBanks)
    {
        if (const auto found = bank->getMenuIdForPreset(preset, next); found != 0)
            return found;
        next += static_cast<int>(bank->getTotalPresetCount());
    }
    return 0;
}

size_t PresetBank::getTotalPresetCount() const
{
    const juce::ScopedLock lock(*treeLock);
    auto total = items.size();
    for (const auto& bank : subBanks)
        total += bank->getTotalPresetCount();
    return total;
}

TreeNode* PresetBank::findItemByName(const juce::String& itemName) const
{
    const juce::ScopedLock lock(*treeLock);
    for (const auto& item : items)
        if (auto& node = nodeOf(item); node.name == itemName)
            return &node;
    return nullptr;
}

PresetBank* PresetBank::findSubBankByName(const juce::String& bankName) const
{
    const juce::ScopedLock lock(*treeLock);
    for (const auto& bank : subBanks)
        if (bank->name == bankName)
            return bank.get();
    return nullptr;
}

int PresetBank::getNumItems() const
{
    const juce::ScopedLock lock(*treeLock);
    return static_cast<int>(items.size());
}

int PresetBank::getNumSubBanks() const
{
    const juce::ScopedLock lock(*treeLock);
    return static_cast<int>(subBanks.size());
}

PresetBank* PresetBank::getSubBank(int index) const
{
    const juce::ScopedLock lock(*treeLock);
    return index >= 0 && index < getNumSubBanks() ? subBanks[static_cast<size_t>(index)].get() : nullptr;
}

// An index out of range throws std::out_of_range, also a negative one, which turns into a huge
// unsigned value.
PresetBank::ItemRef PresetBank::getItem(int index) const
{
    const juce::ScopedLock lock(*treeLock);
    return refOf(items.at(static_cast<size_t>(index)));
}

// Each step takes the tree lock on its own: where other threads may change the tree, a walk holds the
// tree lock from begin() to its end, or a removal shifts the items under it.
PresetBank::PresetIterator::PresetIterator(const PresetBank& root)
{
    stack.push_back({&root, 0, 0});
    atEnd = false;
    findNextValidPreset();
}

// Stays put if the current position has an item, otherwise moves to the next one. The stack holds
// the path from the root bank to the current one, each with its next positions, and a finished
// bank is popped. An empty stack means the end.
void PresetBank::PresetIterator::findNextValidPreset()
{
    while (!stack.empty())
    {
        auto& top = stack.back();
        if (top.itemIndex < top.bank->getNumItems())
            return;
        if (top.subBankIndex < top.bank->getNumSubBanks())
        {
            // The index is advanced before the push, because push_back may move the stack's
            // storage and leave top dangling.
            const auto* bank = top.bank->getSubBank(top.subBankIndex++);
            if (bank->getNumItems() > 0 || bank->getNumSubBanks() > 0)
                stack.push_back({bank, 0, 0});
            continue;
        }
        stack.pop_back();
    }
    atEnd = true;
}

PresetBank::ItemRef PresetBank::PresetIterator::operator*() const
{
    if (stack.empty())
        throw std::runtime_error("Iterator is at end or invalid");
    return stack.back().bank->getItem(stack.back().itemIndex);
}

PresetBank::PresetIterator& PresetBank::PresetIterator::operator++()
{
    if (!stack.empty())
    {
        ++stack.back().itemIndex;
        findNextValidPreset();
    }
    return *this;
}

PresetBank::PresetIterator PresetBank::begin() const
{
    const juce::ScopedLock lock(*treeLock);
    return PresetIterator(*this);
}

// Called by a sub-bank that already has the item in its own lookup, which is why it can be fetched
// from bank. Entries are typed, so the preset and promise kinds are tried in turn. Listeners are
// then given this bank, not the one that called.
void PresetBank::onPresetAdded(PresetBank& bank, const juce::String& itemId)
{
    {
        const juce::ScopedLock lock(*treeLock);
        if (auto container = bank.findItem<PresetContainer>(itemId))
            lookupCache[itemId] = &container->get();
        else if (auto promise = bank.findItem<PresetPromise>(itemId))
            lookupCache[itemId] = &promise->get();
    }
    notify([this, &itemId](PresetBankListener& listener) { listener.onPresetAdded(*this, itemId); });
}

// The node is already destroyed by now, so only its id is used.
void PresetBank::onPresetRemoved(PresetBank&, const juce::String& itemId)
{
    {
        const juce::ScopedLock lock(*treeLock);
        lookupCache.erase(itemId);
    }
    notify([this, &itemId](PresetBankListener& listener) { listener.onPresetRemoved(*this, itemId); });
}

void PresetBank::onSubBankAdded(PresetBank& bank, const juce::String& bankId)
{
    {
        const juce::ScopedLock lock(*treeLock);
        if (auto added = bank.findItem<PresetBank>(bankId))
            lookupCache[bankId] = &added->get();
    }
    notify([this, &bankId](PresetBankListener& listener) { listener.onSubBankAdded(*this, bankId); });
}

void PresetBank::onSubBankRemoved(PresetBank&, const juce::String& bankId)
{
    // Everything the removed bank held went with it: the lookup is rebuilt from what is left, so no
    // entry names a destroyed node.
    rebuildLookup();
    notify([this, &bankId](PresetBankListener& listener) { listener.onSubBankRemoved(*this, bankId); });
}

void PresetBank::onBankContentsChanged(PresetBank&)
{
    rebuildLookup();
    notify([this](PresetBankListener& listener) { listener.onBankContentsChanged(*this); });
}

// With a nameless start, /Factory/Bass splits into an empty token, Factory and Bass; Factory is
// sought among the sub-banks and Bass among the items. A longer path whose last token names only a
// sub-bank yields nothing.
std::optional<std::reference_wrapper<TreeNode>> findNodeByPath(const juce::String& path, TreeNode& start)
{
    if (path.isEmpty())
        return std::nullopt;
    juce::StringArray tokens;
    tokens.addTokens(path, "/", "");
    if (tokens.isEmpty() || tokens[0] != start.name)
        return std::nullopt;
    if (tokens.size() == 1)
        return std::ref(start);

    auto* current = &start;
    for (int i = 1; i < tokens.size(); ++i)
    {
        // Only start can fail this test, as later steps get here through findSubBankByName.
        auto* bank = dynamic_cast<PresetBank*>(current);
        if (bank == nullptr)
            return std::nullopt;
        const auto last = i == tokens.size() - 1;
        auto* found = last ? bank->findItemByName(tokens[i]) : bank->findSubBankByName(tokens[i]);
        if (found == nullptr)
            return std::nullopt;
        current = found;
    }
    return std::ref(*current);
}
} // namespace TarnelDigital::Presets
