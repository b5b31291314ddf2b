#pragma once

#include "td_presets/PresetContainer.h"
#include "td_presets/PresetPromise.h"

#include <memory>
#include <unordered_map>
#include <variant>
#include <vector>

namespace TarnelDigital::Presets
{
class PresetBank;

// Everything that follows a bank; `bank` is always the bank whose listeners are called.
class PresetBankListener
{
public:
    virtual ~PresetBankListener() = default;
    virtual void onPresetAdded(PresetBank&, const juce::String&) {}
    virtual void onPresetRemoved(PresetBank&, const juce::String&) {}
    virtual void onSubBankAdded(PresetBank&, const juce::String&) {}
    virtual void onSubBankRemoved(PresetBank&, const juce::String&) {}
    virtual void onBankContentsChanged(PresetBank&) {}
};

// A named bank of presets: its items (loaded presets and promises) and sub-banks, in the order they
// were added, and a lookup by id of everything at or below it. Changes below reach the listeners of
// every bank above.
//
// Locking: all banks of one tree share one recursive lock, the tree lock, which guards their items,
// sub-banks, lookups and listener lists. A bank adopted as a sub-bank (addSubgroup, setState) takes
// its new parent's lock for itself and everything below it. Work that walks down the tree and
// notifications that travel up it therefore never wait for each other, on whatever threads they run.
// Listeners are called with the tree lock held: a listener's own locks come after the tree lock, so
// a listener must not call into the tree while it holds a lock of its own (the preset folder watcher
// takes its lock before the tree lock; the preset manager takes the tree lock before its own).
class PresetBank : public StateHandling::StateSerializable, public TreeNode, public PresetBankListener
{
public:
    using Item = std::variant<std::unique_ptr<PresetContainer>, std::unique_ptr<PresetPromise>>;
    using ItemRef = std::variant<PresetContainer*, PresetPromise*>;
    using LookupEntry = std::variant<PresetContainer*, PresetPromise*, PresetBank*>;
    using Lookup = std::unordered_map<juce::String, LookupEntry>;

    explicit PresetBank(const juce::String& name = {}, std::vector<Item> items = {});
    ~PresetBank() override;

    juce::ValueTree getState() override;
    void setState(const juce::ValueTree& tree) override;
    juce::Identifier getType() const override { return IDs::PresetBank; }

    template <typename Node>
    std::optional<std::reference_wrapper<Node>> findItem(const juce::String& id) const
    {
        const juce::ScopedLock lock(*treeLock);
        const auto found = lookupCache.find(id);
        if (found == lookupCache.end())
            return std::nullopt;
        if (auto* const* node = std::get_if<Node*>(&found->second))
            return std::ref(**node);
        return std::nullopt;
    }

    // A copy as the last item. An item of this bank with the same id is replaced in place; an id
    // already used by another node below this bank is refused.
    void addPreset(const PresetContainer& preset);
    void addPreset(const PresetPromise& promise);
    // The same into the bank with that id at or below this one (nothing when there is none).
    void addPreset(const PresetContainer& preset, const juce::String& bankId);
    void addPreset(const PresetPromise& promise, const juce::String& bankId);
    void addSubgroup(std::unique_ptr<PresetBank> bank);
    // Several promises at once, told as one change of contents (the folder scan).
    void addPromises(const std::vector<PresetPromise>& promises);

    bool removePreset(const juce::String& id);
    bool removeBank(const juce::String& id);
    PresetResult updatePresetContainer(const juce::String& id, const PresetPromise& promise);
    PresetResult containsPromiseForPath(const juce::File& file) const;

    void addListener(PresetBankListener* listener);
    void removeListener(PresetBankListener* listener);

    std::optional<ItemRef> getPresetByMenuId(int menuId, int firstId) const;
    int getMenuIdForPreset(const PresetContainer& preset, int firstId) const;
    size_t getTotalPresetCount() const;

    // Name look-ups for path resolution (first match in order), under the item lock.
    TreeNode* findItemByName(const juce::String& itemName) const;
    PresetBank* findSubBankByName(const juce::String& bankName) const;

    int getNumItems() const;
    int getNumSubBanks() const;
    PresetBank* getSubBank(int index) const;
    ItemRef getItem(int index) const;

    void populateLookupCache(Lookup& cache);

    // The lock of the whole tree this bank belongs to (see above). Whoever needs the tree to stay as
    // it is across several calls holds it, before any lock of its own.
    juce::CriticalSection& getTreeLock() const { return *treeLock; }

    // Walks every item at or below a bank, depth first. A walk spans many calls and keeps positions
    // between them: whoever walks while another thread may change the tree holds the tree lock for
    // the whole walk.
    class PresetIterator
    {
    public:
        PresetIterator() = default;
        explicit PresetIterator(const PresetBank& root);
        void findNextValidPreset();
        ItemRef operator*() const;
        PresetIterator& operator++();
        bool isAtEnd() const { return atEnd; }

    private:
        struct BankState
        {
            const PresetBank* bank = nullptr;
            int itemIndex = 0;
            int subBankIndex = 0;
        };
        std::vector<BankState> stack;
        bool atEnd = true;
    };
    PresetIterator begin() const;

    void onPresetAdded(PresetBank& bank, const juce::String& id) override;
    void onPresetRemoved(PresetBank& bank, const juce::String& id) override;
    void onSubBankAdded(PresetBank& bank, const juce::String& id) override;
    void onSubBankRemoved(PresetBank& bank, const juce::String& id) override;
    void onBankContentsChanged(PresetBank& bank) override;

private:
    template <typename Node> void addCopy(const Node& node);
    void rebuildLookup();
    template <typename Call> void notify(Call&& call);
    // Makes this bank and every bank below it use the given tree lock (when it is adopted).
    void shareTreeLock(const std::shared_ptr<juce::CriticalSection>& lock);

    std::vector<Item> items;
    std::vector<std::unique_ptr<PresetBank>> subBanks;
    Lookup lookupCache;
    juce::ListenerList<PresetBankListener> listeners;
    std::shared_ptr<juce::CriticalSection> treeLock = std::make_shared<juce::CriticalSection>();
};

// The node a path names, from start (the root bank): its first token is start's name, the tokens
// between name sub-banks and the last one an item.
std::optional<std::reference_wrapper<TreeNode>> findNodeByPath(const juce::String& path, TreeNode& start);
} // namespace TarnelDigital::Presets
