#include "td_presets/PresetManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace PresetManagerLockingTestsFile
{
using namespace TarnelDigital::Presets;

namespace
{
// A live state of one tree: save copies it, restore puts the copy back.
struct TreeMemento : TarnelDigital::StateHandling::StateMemento
{
    juce::ValueTree live{IDs::Preset};
    juce::ValueTree saved{IDs::Preset};

    juce::ValueTree getState() override { return saved; }
    void setState(const juce::ValueTree& tree) override { saved = tree.createCopy(); }
    juce::Identifier getType() const override { return IDs::Preset; }
    void save() override { saved = live.createCopy(); }
    void restore() override { live.copyPropertiesAndChildrenFrom(saved, nullptr); }
};
} // namespace

// The message thread loads presets and removes them from the tree while another thread creates
// presets from the current one and saves: the other thread never reads a preset the tree has
// removed, and the manager ends up with no current preset once its bank is gone. (The manager read
// the current preset under its own lock alone, so a removal freed it between the tree's change and
// the manager's notice; and it took the tree's locks under its own where the tree's notices take
// them the other way round. ThreadSanitizer reported both.)
TEST(PresetManagerLocking, ACreateOnAnotherThreadNeverReadsAPresetTheTreeRemoves)
{
    juce::UndoManager undo;
    PresetManager manager([] { return std::make_unique<TreeMemento>(); }, &undo);
    PresetBank root;
    auto bank = std::make_unique<PresetBank>("Bank");
    auto* user = bank.get();
    root.addSubgroup(std::move(bank));
    manager.setRootBank(root);
    constexpr int numPresets = 40;
    for (int i = 0; i < numPresets; ++i)
        user->addPreset(manager.createPreset("Preset " + juce::String(i)));
    const auto presetAt = [user](int index)
    {
        return std::get<PresetContainer*>(user->getItem(index));
    };

    std::atomic<bool> done{false};
    std::atomic<int> badPaths{0};
    std::thread other(
        [&]
        {
            while (!done.load())
            {
                // A preset made from the current one carries its place in the tree, or none.
                const auto made = manager.createPreset("Copy");
                if (made.path.isNotEmpty() && !made.path.startsWith("/Bank/Preset "))
                    ++badPaths;
                juce::ignoreUnused(manager.getState());
            }
        });
    while (user->getNumItems() > 1)
    {
        ASSERT_TRUE(manager.loadPreset(*presetAt(user->getNumItems() - 1)));
        EXPECT_EQ(manager.getCurrentPreset()->get().name, presetAt(user->getNumItems() - 1)->name);
        root.removePreset(presetAt(user->getNumItems() - 1)->id);
        EXPECT_FALSE(manager.getCurrentPreset().has_value());
    }
    done = true;
    other.join();

    EXPECT_EQ(badPaths.load(), 0);
    ASSERT_TRUE(manager.loadPreset(*presetAt(0)));
    ASSERT_TRUE(root.removeBank(user->id));
    EXPECT_FALSE(manager.getCurrentPreset().has_value());
    manager.setRootBank(std::nullopt);
}
} // namespace PresetManagerLockingTestsFile
