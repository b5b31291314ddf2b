/*
 * Drives the preset manager of a real plugin processor through loads, undo and redo, saving and
 * restoring of state, and removals. The fixture puts two presets that differ in one parameter into
 * a bank, so a load can be followed in the parameter value, the current preset and the undo
 * history. Loading a preset of the bank makes it current, and the saved state names it by its path
 * in the bank tree. A path the tree does not hold is restored as a detached copy.
 */
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "Support/TestSupport.h"
#include "td_base/IRLimits.h"
#include "td_presets/PresetFiles.h"
#include "td_presets/PresetManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace PresetManagerTestsFile
{
using namespace TarnelDigital::Presets;

namespace
{
// Keeps copies of the name and id, so a test can look at them after the preset handed to the
// callback is gone.
struct LoadRecorder : PresetManager::Listener
{
    void onPresetLoaded(const PresetContainer& preset) override
    {
        names.add(preset.name);
        ids.add(preset.id);
    }
    juce::StringArray names, ids;
};

// The references are bound to objects of the processor, so it has to be declared before them. The
// recorder is destroyed before the processor, which is why TearDown takes it off the manager
// first.
class PresetManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager.addListener(&recorder);
        auto bank = std::make_unique<PresetBank>("Bank");
        // Taken before the bank is moved into the root; the pointer is good only as long as the
        // root keeps the bank.
        userBank = bank.get();
        root.addSubgroup(std::move(bank));
        // A preset captures the parameter value of the moment it is made, so the value is set
        // before each one: Low holds 0.2 and High 0.8. The live value ends at 0.5, which neither
        // holds, so either load visibly changes it.
        output().setValueNotifyingHost(0.2f);
        userBank->addPreset(made("Low"));
        output().setValueNotifyingHost(0.8f);
        userBank->addPreset(made("High"));
        output().setValueNotifyingHost(0.5f);
        // Starts each test with an empty history, so the descriptions and undo counts come from
        // its own steps.
        undo.clearUndoHistory();
    }
    void TearDown() override { manager.removeListener(&recorder); }

    juce::AudioProcessorParameter& output() { return *app.getParameterState().getParameter("output"); }
    PresetContainer made(const juce::String& name)
    {
        auto preset = manager.createPreset(name);
        return preset;
    }
    // Indices shift when an item is removed. std::get throws if the item at the index is a bank
    // and not a preset.
    PresetContainer& inBank(int index) { return *std::get<PresetContainer*>(userBank->getItem(index)); }
    juce::String current()
    {
        const auto preset = manager.getCurrentPreset();
        return preset ? preset->get().name : "none";
    }

    PluginProcessor processor;
    ApplicationState& app = processor.getApplicationState();
    juce::UndoManager& undo = app.getUndoManager();
    PresetManager& manager = *processor.getPresetManager();
    PresetBank& root = *processor.getRootPresetBank();
    PresetBank* userBank = nullptr;
    LoadRecorder recorder;
};
} // namespace

TEST_F(PresetManagerTest, LoadsAreUndoableStepsThatSwitchTheCurrentPreset)
{
    ASSERT_TRUE(manager.loadPreset(inBank(0)));
    EXPECT_EQ(undo.getUndoDescription(), "Load Preset: Low");
    EXPECT_FLOAT_EQ(output().getValue(), 0.2f);
    EXPECT_EQ(current(), "Low");
    EXPECT_EQ(&manager.getCurrentPreset()->get(), &inBank(0));
    ASSERT_EQ(recorder.ids.size(), 1);
    EXPECT_EQ(recorder.ids[0], inBank(0).id) << "the listener gets the step's copy, with the same id";

    ASSERT_TRUE(manager.loadPreset(inBank(1)));
    EXPECT_FLOAT_EQ(output().getValue(), 0.8f);
    EXPECT_EQ(current(), "High");

    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(current(), "Low");
    EXPECT_FLOAT_EQ(output().getValue(), 0.2f);
    ASSERT_TRUE(undo.redo());
    EXPECT_EQ(current(), "High");
    // The first undo goes from High back to Low, the second takes back the load of Low and returns
    // the output to the 0.5 from SetUp.
    ASSERT_TRUE(undo.undo());
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(current(), "Factory Default") << "back to the preset the instance started with";
    EXPECT_FLOAT_EQ(output().getValue(), 0.5f);
    EXPECT_TRUE(undo.canRedo()) << "undoing a load made with no current preset keeps the history";
    ASSERT_TRUE(undo.redo());
    EXPECT_EQ(current(), "Low");
    EXPECT_TRUE(undo.canUndo());

    // The preset state is written into the snapshot too: which preset is current.
    const auto state = manager.getState();
    EXPECT_EQ(state["Path"].toString(), "/Bank/Low");
}

TEST_F(PresetManagerTest, ALoadOutsideTheTreeStillLeavesAStepAndANonPresetChangesNothing)
{
    // The preset captures 0.8 and the live value then moves to 0.3, so the load must bring 0.8 and
    // its undo 0.3.
    output().setValueNotifyingHost(0.8f);
    auto loose = made("Loose");
    output().setValueNotifyingHost(0.3f);
    // Compared as a difference, so steps left by the parameter changes above do not matter.
    const auto before = undo.getUndoDescriptions().size();
    ASSERT_TRUE(manager.loadPreset(loose));
    EXPECT_FLOAT_EQ(output().getValue(), 0.8f);
    EXPECT_EQ(current(), "Factory Default") << "a preset outside the tree never becomes current";
    EXPECT_EQ(undo.getUndoDescriptions().size(), before + 1);
    ASSERT_TRUE(undo.undo());
    EXPECT_FLOAT_EQ(output().getValue(), 0.3f);

    // Two ways of not being a preset: a container that was never filled, and one whose tree has
    // another type. Both loads must be refused without a step or a parameter change.
    PresetContainer invalid;
    EXPECT_FALSE(manager.loadPreset(invalid));
    juce::ValueTree notAPreset("Bank");
    PresetContainer wrong;
    wrong.setState(notAPreset);
    EXPECT_FALSE(manager.loadPreset(wrong));
    EXPECT_FLOAT_EQ(output().getValue(), 0.3f);
    EXPECT_EQ(undo.getUndoDescriptions().size(), before);
}

TEST_F(PresetManagerTest, StateNamesTheCurrentPresetOrKeepsADetachedCopy)
{
    ASSERT_TRUE(manager.loadPreset(inBank(1)));
    const auto saved = manager.getState();
    recorder.names.clear();
    // Clears the current preset first, so that High below can only come from the restored state.
    manager.setState(juce::ValueTree(IDs::Metadata));
    EXPECT_EQ(current(), "none");
    manager.setState(saved);
    EXPECT_EQ(current(), "High");
    EXPECT_TRUE(recorder.names.isEmpty()) << "restoring which preset is current tells nobody";

    // A path the tree lacks: a detached copy that saves inside the user folder, whatever the path.
    VARO::Test::TemporaryFolder folder;
    const auto user = folder.getChildFile("Presets");
    for (const auto* path : {"/~/x/High", "/../../../tmp/x/High", "/User Presets/Sub/High"})
    {
        // A ValueTree is a handle to shared data; without the copy, setting the path would change
        // the saved state as well.
        auto hostile = saved.createCopy();
        hostile.setProperty("Path", path, nullptr);
        manager.setState(hostile);
        ASSERT_EQ(current(), "High") << path;
        auto& detached = manager.getCurrentPreset()->get();
        EXPECT_TRUE(detached.isDetached);
        EXPECT_EQ(manager.getState()["Path"].toString(), path);

        // The folder is derived from the detached preset's path but has to lie below the user
        // folder. For the third path, \"/User Presets/Sub/High\", the file ends up as
        // Sub/High.preset.
        const auto target = userFolderForPresetPath(user, detached.path);
        ASSERT_TRUE(createPresetFolder(target).wasOk());
        ASSERT_TRUE(savePresetFile(detached, target, true).wasOk()) << path;
        EXPECT_TRUE(target.getChildFile("High.preset").isAChildOf(user)) << path;
    }
    EXPECT_TRUE(user.getChildFile("Sub/High.preset").existsAsFile());
}

TEST_F(PresetManagerTest, RemovedPresetsAndBanksLeaveNoCurrentPreset)
{
    ASSERT_TRUE(manager.loadPreset(inBank(0)));
    ASSERT_TRUE(root.removePreset(inBank(0).id));
    EXPECT_EQ(current(), "none");

    // With Low gone, High has moved up to index 0, so the same call now loads the other preset.
    ASSERT_TRUE(manager.loadPreset(inBank(0)));
    EXPECT_EQ(current(), "High");
    ASSERT_TRUE(root.removeBank(userBank->id));
    EXPECT_EQ(current(), "none");
}

TEST_F(PresetManagerTest, HostThreadRestoresNeverDeadlockWithRemovals)
{
    ASSERT_TRUE(manager.loadPreset(inBank(0)));
    const auto saved = manager.getState();
    // Makes 202 items, which leaves 200 to remove while the other thread restores.
    for (int i = 0; i < 200; ++i)
        userBank->addPreset(made("Extra " + juce::String(i)));

    // Written by the host thread and read by the message loop's condition, hence atomic.
    std::atomic<bool> done{false};
    std::thread host(
        [&]
        {
            for (int i = 0; i < 2000; ++i)
            {
                manager.setState(saved);
                juce::ignoreUnused(manager.getState());
            }
            done = true;
        });

    // The message thread removes presets meanwhile, and runs the restores handed to it.
    const auto finished = VARO::Test::runMessageLoopUntil(
        [&]
        {
            // Takes one item off the end per call and stops at two, so Low and High stay and the
            // saved path can still be found. The visitor reads the id of whichever node type the
            // item holds.
            if (userBank->getNumItems() > 2)
                root.removePreset(std::visit([](auto* node) { return node->id; },
                                             userBank->getItem(userBank->getNumItems() - 1)));
            return done.load();
        });
    // Joined before the assertions, because a failing ASSERT returns at once and destroying a
    // joinable thread ends the program.
    host.join();
    ASSERT_TRUE(finished) << "a deadlock between the host's restore and the removals";
    ASSERT_TRUE(VARO::Test::deliverPostedMessages()); // the restores handed over last
    EXPECT_EQ(current(), "Low");
}

TEST_F(PresetManagerTest, TheCurrentPresetTravelsWithTheProject)
{
    ASSERT_TRUE(manager.loadPreset(inBank(1)));
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    EXPECT_TRUE(blob.toString().contains("<PresetMetadata Path=\"/Bank/High\""));

    // The other instance has no such preset in its tree: it keeps a detached copy, named as before.
    PluginProcessor other;
    other.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    const auto current = other.getPresetManager()->getCurrentPreset();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->get().name, "High");
    EXPECT_TRUE(current->get().isDetached);
    EXPECT_EQ(other.getPresetManager()->getState()["Path"].toString(), "/Bank/High");
    // Restoring a project must not leave a step that the user could undo.
    EXPECT_FALSE(other.getApplicationState().getUndoManager().canUndo());
}

TEST(PresetFileLimits, APresetWithFiveIRsAtTheLimitsFitsTheCap)
{
    // The cap has to hold the longest saved text for every slot plus 1 MiB (1 << 20 bytes) for the
    // rest of the file.
    EXPECT_GE(static_cast<std::int64_t>(PresetPromise::maxFileBytes()),
              IRLimits::numSlots * IRLimits::maxSavedTextBytes + (std::int64_t{1} << 20));
}
} // namespace PresetManagerTestsFile
