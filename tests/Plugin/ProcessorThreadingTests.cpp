// The processor as hosts with threads of their own drive it (JUCE's LV2 client always does; VST3
// until an editor attaches): the message thread keeps running its loop and timers while a host
// thread constructs, plays, saves, restores and destroys instances.
#include "IR/ContentHash.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "State/ParamIds.h"
#include "State/ValueWrapper.h"
#include "Support/IrFiles.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ProcessorThreadingTestsFile
{
namespace
{
// Generous: only catches a hang.
constexpr int hangTimeoutMs = 300000;

juce::MemoryBlock save(PluginProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

void restore(PluginProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

void setParameter(PluginProcessor& processor, const juce::ParameterID& id, float normalised)
{
    if (auto* parameter = processor.getApplicationState().getParameterState().getParameter(id.getParamID()))
        parameter->setValueNotifyingHost(normalised);
}

// Runs the body on a thread of its own while this (the message) thread keeps its loop running.
void onHostThread(const std::function<void()>& body)
{
    std::atomic<bool> done{false};
    std::thread host(
        [&]
        {
            body();
            done = true;
        });
    const auto finished = VARO::Test::runMessageLoopUntil([&] { return done.load(); }, hangTimeoutMs);
    // A host thread past the limit may still need the message thread (its instances are torn down
    // there): the loop keeps running until it ends, so that the failure is reported instead of the
    // join waiting for ever.
    while (!done.load())
        VARO::Test::runMessageLoopUntil([&] { return done.load(); }, hangTimeoutMs);
    host.join();
    ASSERT_TRUE(finished) << "the host thread hung";
}

// A project with IRs in three slots and in the audition slot, saved by an instance on the message
// thread.
class ProcessorOnAHostThread : public ::testing::Test
{
protected:
    ProcessorOnAHostThread()
    {
        PluginProcessor source;
        auto& state = source.getApplicationState();
        for (const auto slot : {0, 2, 4})
            EXPECT_EQ(state.loadImpulseEntry(VARO::Test::irEntryFor(VARO::Test::writeIr(
                                                 folder.getChildFile("Slot" + juce::String(slot) + ".wav"),
                                                 {.channels = slot == 2 ? 2 : 1,
                                                  .length = 2400,
                                                  .scale = 0.5f,
                                                  .decay = 0.004f,
                                                  .kind = VARO::Test::IrShape::Kind::decayingSine,
                                                  .sineStep = 0.3f})),
                                             slot),
                      "");
        EXPECT_EQ(state.loadAudition(VARO::Test::irEntryFor(VARO::Test::writeIr(
                      folder.getChildFile("Audition.wav"), {.channels = 1,
                                                            .length = 2400,
                                                            .scale = 0.25f,
                                                            .decay = 0.004f,
                                                            .kind = VARO::Test::IrShape::Kind::decayingSine,
                                                            .sineStep = 0.3f}))),
                  "");
        setParameter(source, ParamIds::autoAlign, 1.0f);
        project = save(source);
    }

    VARO::Test::TemporaryFolder folder;
    juce::MemoryBlock project;
};

// Records on which thread the instance's tree is emptied.
struct TearDownWitness : juce::ValueTree::Listener
{
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override
    {
        ++removals;
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++removalsOffTheMessageThread;
    }

    std::atomic<int> removals{0};
    std::atomic<int> removalsOffTheMessageThread{0};
};

TEST_F(ProcessorOnAHostThread, IsTornDownOnTheMessageThreadWhateverThreadDestroysIt)
{
    TearDownWitness witness;
    juce::ValueTree tree;
    onHostThread(
        [&]
        {
            auto processor = std::make_unique<PluginProcessor>();
            restore(*processor, project);
            juce::MessageManagerLock lock;
            tree = processor->getApplicationState().getState();
            tree.addListener(&witness);
            // The instance goes at the end of this block, on the host's thread, with no lock held.
        });

    // Build and destroy on the host thread in one go.
    std::unique_ptr<PluginProcessor> processor;
    onHostThread([&] { processor = std::make_unique<PluginProcessor>(); });
    {
        tree.removeListener(&witness);
        tree = processor->getApplicationState().getState();
        tree.addListener(&witness);
    }
    onHostThread([&] { processor.reset(); });

    EXPECT_GT(witness.removals.load(), 0);
    EXPECT_EQ(witness.removalsOffTheMessageThread.load(), 0);
    tree.removeListener(&witness);
}

TEST_F(ProcessorOnAHostThread, FiftyInstancesComeAndGoWithWorkInFlight)
{
    // Each instance restores IRs (spectra are computed in the background and posted back), has
    // automation arrive from the host's thread (flags picked up by message-thread timers), is saved
    // while that work is under way, and is destroyed before it settles.
    onHostThread(
        [&]
        {
            for (int round = 0; round < 50; ++round)
            {
                auto processor = std::make_unique<PluginProcessor>();
                processor->prepareToPlay(48000.0, 256);
                restore(*processor, project);

                juce::AudioBuffer<float> block(2, 256);
                juce::MidiBuffer midi;
                for (int i = 0; i < 4; ++i)
                {
                    for (int c = 0; c < 2; ++c)
                        for (int n = 0; n < block.getNumSamples(); ++n)
                            block.setSample(c, n, 0.1f * std::sin(0.05f * static_cast<float>(n + i * 256)));
                    processor->processBlock(block, midi);
                }

                setParameter(*processor, ParamIds::autoAlign, (round % 2) == 0 ? 0.0f : 1.0f);
                setParameter(*processor, ParamIds::multiMixX, 0.1f * static_cast<float>(round % 10));
                const auto saved = save(*processor);
                EXPECT_GT(saved.getSize(), 0u);
                if (round % 3 == 0)
                    restore(*processor, saved);
                processor->prepareToPlay(44100.0, 512);
            }
        });
}
// Runs the message loop until a save on a host thread holds the text: the message thread has published.
bool publishedOnHostThread(PluginProcessor& processor, const juce::String& text)
{
    return VARO::Test::runMessageLoopUntil(
        [&]
        {
            juce::String saved;
            std::thread host([&] { saved = save(processor).toString(); });
            host.join();
            return saved.contains(text);
        });
}

// Saving: a host thread serialises what the message thread published and reads no live tree.
TEST_F(ProcessorOnAHostThread, ASaveOnAHostThreadNeverSeesAHalfMadeChange)
{
    PluginProcessor processor;
    auto& state = processor.getApplicationState();
    state.setWindowSize(800, 500);
    ASSERT_TRUE(publishedOnHostThread(processor, "Width=\"800\" Height=\"500\""));

    // The message thread is halfway through a change (width set, height not yet) when the host
    // saves: the save holds either both old sizes or both new ones.
    juce::String savedMidway;
    ValueWrapper<int> width(state.getState(), ApplicationState::WindowWidthId, nullptr, 0);
    width.onChange = [&]
    {
        std::thread host([&] { savedMidway = save(processor).toString(); });
        host.join();
    };
    state.setWindowSize(1000, 700);
    width.onChange = nullptr;

    EXPECT_TRUE(savedMidway.contains("Width=\"800\" Height=\"500\"") ||
                savedMidway.contains("Width=\"1000\" Height=\"700\""))
        << savedMidway.fromFirstOccurrenceOf("<EditorSize", true, false)
               .upToFirstOccurrenceOf("/>", true, false);

    // Once the message thread has published the change, a host's save has it.
    juce::String savedLater;
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&]
        {
            std::thread host([&] { savedLater = save(processor).toString(); });
            host.join();
            return savedLater.contains("Width=\"1000\" Height=\"700\"");
        }));
}

TEST_F(ProcessorOnAHostThread, ASaveOnAHostThreadCarriesTheIRsAndCurrentParameterValues)
{
    PluginProcessor processor;
    restore(processor, project); // applied and published at once on the message thread
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());

    // Automation from the host's thread since the last publication is saved as it stands.
    juce::MemoryBlock saved;
    std::thread host(
        [&]
        {
            setParameter(processor, ParamIds::input, 0.25f);
            saved = save(processor);
        });
    host.join();

    PluginProcessor target;
    restore(target, saved);
    auto& targetState = target.getApplicationState();
    for (const auto slot : {0, 2, 4})
        EXPECT_NE(targetState.getSlot(slot).getCurrentIR(), nullptr) << slot;
    EXPECT_NE(targetState.getAuditionSlot().getCurrentIR(), nullptr);
    EXPECT_NEAR(targetState.getParameterState().getParameter(ParamIds::input.getParamID())->getValue(), 0.25f,
                1.0e-3f);
}

// Values the host's threads produce reach the tree on the message thread.
struct PropertyWitness : juce::ValueTree::Listener
{
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override
    {
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++changesOffTheMessageThread;
    }

    std::atomic<int> changesOffTheMessageThread{0};
};

TEST_F(ProcessorOnAHostThread, PreparingOnAHostThreadWritesRuntimeFlagsOnlyOnTheMessageThread)
{
    PluginProcessor processor;
    auto runtime = processor.getApplicationState().getRuntime();
    PropertyWitness witness;
    runtime.addListener(&witness);

    std::thread host(
        [&]
        {
            processor.setPlayConfigDetails(1, 2, 48000.0, 256);
            processor.prepareToPlay(48000.0, 256);
        });
    host.join();
    EXPECT_EQ(witness.changesOffTheMessageThread.load(), 0);

    EXPECT_TRUE(VARO::Test::runMessageLoopUntil(
        [&]
        {
            return runtime.hasProperty(ApplicationState::OutputIsStereoId) &&
                   static_cast<bool>(runtime[ApplicationState::OutputIsStereoId]) &&
                   !static_cast<bool>(runtime[ApplicationState::InstanceIsStereoId]);
        }));
    runtime.removeListener(&witness);
}

// Restoring: the host's call never waits for the message thread.
TEST_F(ProcessorOnAHostThread, ARestoreFromAThreadHoldingTheMessageManagerLockIsAppliedAtOnce)
{
    PluginProcessor processor;
    processor.getApplicationState().setWindowSize(640, 400);
    auto blob = save(processor);
    processor.getApplicationState().setWindowSize(0, 0);

    std::pair<int, int> sizeOnReturn;
    bool slotRestoredOnReturn = false;
    onHostThread(
        [&]
        {
            const juce::MessageManagerLock lock;
            ASSERT_TRUE(lock.lockWasGained());
            restore(processor, project);
            slotRestoredOnReturn = processor.getApplicationState().getSlot(2).hasIr();
            restore(processor, blob);
            sizeOnReturn = processor.getApplicationState().getWindowSize();
        });
    EXPECT_TRUE(slotRestoredOnReturn);
    EXPECT_EQ(sizeOnReturn, std::make_pair(640, 400));
}

// A restore from a host thread, into a fresh instance or into the one that saved it (changed since):
// the host's call returns without the message loop running, with the parameter values set; until the
// message thread has applied the rest, the trees keep what they had (the window size, snapshot A) and
// every save, on the host's thread or the message thread, returns the state about to be applied; the
// tree work then happens on the message thread only, snapshot B's and A's values included.
TEST_F(ProcessorOnAHostThread, ARestoreIsAppliedOnTheMessageThreadAndSavedAsPendingUntilThen)
{
    using TarnelDigital::Snapshots::Snapshot;
    PluginProcessor source;
    setParameter(source, ParamIds::output, 0.2f);
    source.getSnapshotManager()->setSnapshot(Snapshot::B);
    setParameter(source, ParamIds::output, 0.6f);
    source.getApplicationState().setWindowSize(1000, 657);
    setParameter(source, ParamIds::input, 0.75f);
    const auto restored = save(source).toString();
    const auto blob = juce::MemoryBlock(restored.toRawUTF8(), restored.getNumBytesAsUTF8());

    // The source itself, changed since it saved: another size and input, back on snapshot A.
    source.getSnapshotManager()->setSnapshot(Snapshot::A);
    source.getApplicationState().setWindowSize(300, 200);
    setParameter(source, ParamIds::input, 0.5f);
    ASSERT_TRUE(publishedOnHostThread(source, "Width=\"300\" Height=\"200\""));
    PluginProcessor fresh;

    for (auto* target : {&fresh, &source})
    {
        SCOPED_TRACE(target == &fresh ? "a fresh instance" : "the instance that saved it");
        auto& state = target->getApplicationState();
        const auto sizeBefore = state.getWindowSize();
        ASSERT_NE(sizeBefore, std::make_pair(1000, 657));
        ASSERT_EQ(target->getSnapshotManager()->getCurrentSnapshot(), Snapshot::A);
        auto& input = *state.getParameterState().getParameter(ParamIds::input.getParamID());

        std::atomic<int> changesOnTheMessageThread{0}, changesElsewhere{0};
        ValueWrapper<int> width(state.getState(), ApplicationState::WindowWidthId, nullptr, 0);
        width.onChange = [&]
        {
            ++(juce::MessageManager::existsAndIsCurrentThread() ? changesOnTheMessageThread
                                                                : changesElsewhere);
        };

        // The message loop does not run while the host restores and saves.
        juce::String savedOnHost;
        float inputOnReturn = 0.0f;
        std::thread host(
            [&]
            {
                restore(*target, blob);
                inputOnReturn = input.getValue();
                savedOnHost = save(*target).toString();
            });
        host.join();
        EXPECT_NEAR(inputOnReturn, 0.75f, 1.0e-3f);
        EXPECT_EQ(state.getWindowSize(), sizeBefore);
        EXPECT_EQ(target->getSnapshotManager()->getCurrentSnapshot(), Snapshot::A)
            << "applied only on the message thread";
        EXPECT_TRUE(savedOnHost.contains("Width=\"1000\" Height=\"657\""));
        EXPECT_TRUE(save(*target).toString().contains("Width=\"1000\" Height=\"657\""));

        ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
            [&]
            {
                return state.getWindowSize() == std::make_pair(1000, 657) &&
                       target->getSnapshotManager()->getCurrentSnapshot() == Snapshot::B;
            }));
        EXPECT_GT(changesOnTheMessageThread.load(), 0);
        EXPECT_EQ(changesElsewhere.load(), 0);
        EXPECT_TRUE(save(*target).toString().contains("Width=\"1000\" Height=\"657\""));
        EXPECT_NEAR(input.getValue(), 0.75f, 1.0e-3f);
        auto& output = *state.getParameterState().getParameter(ParamIds::output.getParamID());
        EXPECT_NEAR(output.getValue(), 0.6f, 1.0e-3f);
        target->getSnapshotManager()->setSnapshot(Snapshot::A);
        EXPECT_NEAR(output.getValue(), 0.2f, 1.0e-3f);
    }
}

TEST_F(ProcessorOnAHostThread, AutomationAfterARestoreOutlivesItsTreeWork)
{
    // A host restores (an LV2 host applies the bundle's default state this way) and then sets a
    // parameter before the message thread has done the restore's tree work: the value stays, and the
    // tree work never moves it, not even for a moment (the audio thread would play what it saw).
    PluginProcessor processor;
    setParameter(processor, ParamIds::enabled, 1.0f);
    setParameter(processor, ParamIds::input, 0.5f);
    const auto blob = save(processor);
    auto& parameters = processor.getApplicationState().getParameterState();
    auto& enabled = *parameters.getParameter(ParamIds::enabled.getParamID());
    auto& input = *parameters.getParameter(ParamIds::input.getParamID());

    std::thread host(
        [&]
        {
            restore(processor, blob);
            enabled.setValueNotifyingHost(0.0f);
            input.setValueNotifyingHost(0.25f);
        });
    host.join();
    ASSERT_NE(processor.getInstanceBoundary().getPending(), nullptr);

    struct Witness : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int index, float value) override { seen.push_back({index, value}); }
        void parameterGestureChanged(int, bool) override {}
        std::vector<std::pair<int, float>> seen;
    } witness;
    enabled.addListener(&witness);
    input.addListener(&witness);

    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return processor.getInstanceBoundary().getPending() == nullptr; }));
    enabled.removeListener(&witness);
    input.removeListener(&witness);

    EXPECT_EQ(enabled.getValue(), 0.0f);
    EXPECT_NEAR(input.getValue(), 0.25f, 1.0e-6f);
    for (const auto& [index, value] : witness.seen)
        ADD_FAILURE() << "parameter " << index << " moved to " << value << " during the restore's tree work";

    // The marks in front of the parameters stay as they were saved: they carry no value.
    int marks = 0;
    for (const auto& child : parameters.state)
        if (child.hasType("Metadata"))
        {
            ++marks;
            EXPECT_FALSE(child.hasProperty("value")) << child.toXmlString();
        }
    EXPECT_EQ(marks, 2);
}

TEST_F(ProcessorOnAHostThread, ASaveBeforeARestoresTreeWorkKeepsParametersSetSinceTheRestore)
{
    // A scripted host loads a preset, sets parameters and saves its session in one go, before the
    // message thread has done the restore's tree work: the save holds the restored IRs and the
    // parameters as they are now, not as the preset had them.
    PluginProcessor processor;
    juce::MemoryBlock saved;
    std::thread host(
        [&]
        {
            restore(processor, project);
            setParameter(processor, ParamIds::output, 0.8f);
            setParameter(processor, ParamIds::multiMixX, 0.3f);
            saved = save(processor);
        });
    host.join();
    ASSERT_NE(processor.getInstanceBoundary().getPending(), nullptr) << "the save came after the tree work";

    PluginProcessor target;
    restore(target, saved);
    auto& targetState = target.getApplicationState();
    for (const auto slot : {0, 2, 4})
        EXPECT_NE(targetState.getSlot(slot).getCurrentIR(), nullptr) << slot;
    auto& parameters = targetState.getParameterState();
    EXPECT_NEAR(parameters.getParameter(ParamIds::output.getParamID())->getValue(), 0.8f, 1.0e-3f);
    EXPECT_NEAR(parameters.getParameter(ParamIds::multiMixX.getParamID())->getValue(), 0.3f, 1.0e-3f);
}
} // namespace
} // namespace ProcessorThreadingTestsFile
