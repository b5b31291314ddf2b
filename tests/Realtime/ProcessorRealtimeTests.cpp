/*
 * Drives the plug-in's processor on a thread that plays the host's audio thread and checks what a
 * RealtimeProbe counted there. The probe stands in a small scope around the calls under test, so
 * that filling buffers and the tests' own bookkeeping stay out of the figures. Its counts are
 * summed in plain RealtimeCounts objects, which the test reads only after joining the thread. Two
 * tests change routing or snapshots on the message thread meanwhile, and a third lets a
 * calibration run end with the message loop idle. The last test runs the probe against known
 * operations, since a zero count means something only if the probe can see them.
 */
#include "Dsp/Calibration/LevelCalibrationProcessor.h"
#include "Plugin/PluginProcessor.h"
#include "Realtime/RealtimeProbe.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore.h>
#include <semaphore>
#include <thread>
#include <unistd.h>

namespace ProcessorRealtimeTestsFile
{
namespace
{
using VARO::Test::RealtimeCounts;
using VARO::Test::RealtimeProbe;
using Set = juce::AudioChannelSet;

// The pointer itself is volatile: every store to it stays, and with it what it points at.
void* volatile sink = nullptr;

// The ID must exist in the parameter state, because the result is a reference taken from the
// looked-up pointer. A failed lookup is recorded with EXPECT since gtest's ASSERT macros work only
// in functions that return void.
juce::RangedAudioParameter& parameter(PluginProcessor& processor, const juce::ParameterID& id)
{
    auto* found = processor.getApplicationState().getParameterState().getParameter(id.getParamID());
    EXPECT_NE(found, nullptr);
    return *found;
}

// One bus layout to run the processor with. The name also becomes the suffix of the test's name,
// so it must be unique and made of letters and digits.
struct LayoutCase
{
    const char* name;
    Set in;
    Set out;
};

// GoogleTest finds this by argument-dependent lookup and prints the layout's name in a failure,
// where it would otherwise dump the struct's bytes.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProcessorRealtime : public ::testing::TestWithParam<LayoutCase>
{
};

// A few hundred blocks of varying length on a thread of the test's own, the way a host drives the
// plug-in: automation of "enabled", "input" and "output" between blocks (both host setters), host
// bypass now and then, and the routing switched on the message thread meanwhile.
TEST_P(ProcessorRealtime, ProcessingAllocatesNothingAndTakesNoLockAfterPrepare)
{
    PluginProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(GetParam().in);
    layout.outputBuses.add(GetParam().out);
    // The layout has to be accepted before prepareToPlay, which sets the processor up for the
    // channels it then has.
    ASSERT_TRUE(processor.setBusesLayout(layout));

    constexpr int blockSize = 256;
    processor.prepareToPlay(48000.0, blockSize);

    auto& enabled = parameter(processor, ParamIds::enabled);
    auto& input = parameter(processor, ParamIds::input);
    auto& output = parameter(processor, ParamIds::output);
    // JUCE processes in place, so the buffer needs room for the larger side: mono to stereo gives
    // max(1, 2) = 2 channels.
    const auto numChannels = std::max(GetParam().in.size(), GetParam().out.size());

    RealtimeCounts processing;
    RealtimeCounts automation;
    std::atomic<bool> finished{false};

    std::thread audioThread(
        [&]
        {
            juce::AudioBuffer<float> storage(numChannels, blockSize);
            juce::MidiBuffer midi;
            // Five lengths in rotation, with a single sample and an empty block among them. One
            // round is 256 + 100 + 1 + 0 + 37 = 394 samples, so the 400 blocks make 80 rounds or
            // 31520 samples, about 0.66 s at 48 kHz.
            constexpr int blockLengths[] = {blockSize, 100, 1, 0, 37};
            auto phase = 0.0;

            for (int block = 0; block < 400; ++block)
            {
                {
                    // Automation has a probe and a total of its own because notifying the host
                    // goes through the framework's parameter locks. Only its allocations and
                    // deallocations are checked at the end, while processing must show no locks
                    // either.
                    RealtimeProbe probe;
                    if (block % 10 == 0)
                        input.setValueNotifyingHost(input.convertTo0to1(block % 20 == 0 ? 6.0f : -12.0f));
                    // setValue changes the parameter without telling the host or listeners, the
                    // other way a value can arrive. Block 0 gets -3, block 15 gets 0, block 30
                    // gets -3 again.
                    if (block % 15 == 0)
                        output.setValue(output.convertTo0to1(block % 30 == 0 ? -3.0f : 0.0f));
                    // Switches off at blocks 0, 100, 200 and 300 and on again at 50, 150, 250 and
                    // 350, so half the run is played disabled and both transitions occur several
                    // times.
                    if (block % 50 == 0)
                        enabled.setValueNotifyingHost(block % 100 == 0 ? 0.0f : 1.0f);
                    automation += probe.counts();
                }

                const auto length = blockLengths[block % 5];
                // The buffer is refilled for each block because the previous call overwrote it in
                // place. This happens before the processing probe exists.
                for (int channel = 0; channel < numChannels; ++channel)
                    for (int i = 0; i < length; ++i)
                        storage.setSample(channel, i, 0.8f * static_cast<float>(std::sin(phase + 0.05 * i)));
                // Advancing by the block's real length keeps the sine continuous across blocks of
                // different lengths; an empty block leaves the phase where it was.
                phase += 0.05 * length;

                // Refers to the storage's channels without copying, so the processor sees a buffer
                // of exactly this block's length.
                juce::AudioBuffer<float> view(storage.getArrayOfWritePointers(), numChannels, length);
                {
                    RealtimeProbe probe;
                    // Nine and five share no factor, so bypass meets every block length in turn:
                    // blocks 4, 13, 22, 31 and 40 have 37, 0, 1, 100 and 256 samples.
                    if (block % 9 == 4)
                        processor.processBlockBypassed(view, midi);
                    else
                        processor.processBlock(view, midi);
                    processing += probe.counts();
                }
            }
            finished = true;
        });

    auto runtime = processor.getApplicationState().getRuntime();
    auto stereoRouting = true;
    // Runs on the message thread for as long as audio plays. The flag is flipped before it is
    // written, so the first write is false. Checks in here are EXPECTs: an early return would
    // destroy a std::thread that is still joinable, which terminates the program.
    while (!finished)
    {
        EXPECT_TRUE(VARO::Test::deliverPostedMessages());
        stereoRouting = !stereoRouting;
        runtime.setProperty(ApplicationState::RoutingIsStereoId, stereoRouting, nullptr);
    }
    // The join makes the audio thread's writes to the two plain totals visible here; reading them
    // earlier would be a data race.
    audioThread.join();

    EXPECT_EQ(processing.allocations, 0);
    EXPECT_EQ(processing.deallocations, 0);
    EXPECT_EQ(processing.locks, 0) << "a lock was taken or a message posted on the audio thread";
    EXPECT_TRUE(VARO::Test::isRealtimeSafe(processing));
    EXPECT_EQ(automation.allocations, 0);
    EXPECT_EQ(automation.deallocations, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ProcessorRealtime,
                         ::testing::Values(LayoutCase{"StereoToStereo", Set::stereo(), Set::stereo()},
                                           LayoutCase{"MonoToStereo", Set::mono(), Set::stereo()},
                                           LayoutCase{"MonoToMono", Set::mono(), Set::mono()}),
                         [](const auto& info) { return std::string(info.param.name); });

// Snapshot switches change parameters, slot settings and the selected slot on the message thread while
// the audio thread plays: nothing of a switch reaches the audio thread as an allocation, a lock or a
// message. Both snapshots hold the same IRs here (installing a new IR is the engine's business, tested
// with the slot mix); the five loaded slots convolve in every block, which allocates nothing either.
TEST(ProcessorRealtimeSnapshots, SwitchingSnapshotsWhilePlayingStaysRealtimeSafe)
{
    // Declared before the processor so that it is destroyed after it: the folder outlives
    // everything that was loaded from it.
    VARO::Test::TemporaryFolder folder;
    PluginProcessor processor;
    auto& app = processor.getApplicationState();
    auto& snapshots = *processor.getSnapshotManager();

    // Writes a decaying impulse response of 2400 samples (50 ms at 48 kHz) and loads it into the
    // slot. The ASSERTs leave only this lambda, not the test.
    const auto load = [&](const char* name, int slot, float scale)
    {
        juce::AudioBuffer<float> buffer(2, 2400);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample(c, i, scale * std::exp(-0.003f * static_cast<float>(i)));
        const auto file = folder.getChildFile(name);
        juce::WavAudioFormat wav;
        // The writer takes over the released stream and deletes it, so nothing else may close it.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(file.createOutputStream().release(), 48000.0, 2, 32, {}, 0));
        ASSERT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
        // Destroying the writer completes the WAV file and closes it, which must happen before the
        // file is read back on the next line.
        writer.reset();
        ASSERT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(file), slot), "");
    };
    // Slots 0 to 4 get peaks of 0.1 to 0.5, so no two files are alike. The temporary string behind
    // toRawUTF8 lives until the call returns.
    for (int slot = 0; slot < 5; ++slot)
        load(("A" + juce::String(slot) + ".wav").toRawUTF8(), slot, 0.1f * static_cast<float>(slot + 1));
    // The parameters and the selected slot are changed after B is chosen, so that going back to A
    // has differences to apply.
    snapshots.setSnapshot(TarnelDigital::Snapshots::Snapshot::B);
    auto& parameters = app.getParameterState();
    for (const auto* id : {"output", "input", "ir1delay", "ir2phase", "multimixx"})
        if (auto* parameter = parameters.getParameter(id))
            parameter->setValueNotifyingHost(0.2f);
    app.selectedImpulse().setValue(3);

    constexpr int blockSize = 256;
    processor.prepareToPlay(48000.0, blockSize);

    // Two totals: "quiet" for the blocks before any switch, "processing" for those played while
    // the message thread switches.
    RealtimeCounts quiet, processing;
    std::atomic<bool> installed{false}, started{false}, finished{false};
    std::atomic<int> switches{0};
    std::thread audioThread(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;
            // The IRs loaded before playing are installed first: an impulse a block is heard.
            installed = VARO::Test::playImpulsesUntilHeard(processor, buffer, midi);
            buffer.clear();
            for (int block = 0; block < 600; ++block)
            {
                RealtimeProbe probe;
                processor.processBlock(buffer, midi);
                quiet += probe.counts();
            }
            // Lets the message thread start switching, so the quiet total cannot include a switch.
            started = true;
            // At least 600 blocks, and on until the message thread has switched a few times.
            for (int block = 0; block < 600 || switches.load() < 8; ++block)
            {
                // The sample index runs on across blocks, which keeps the sine free of jumps at
                // block edges.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample(c, i,
                                         0.5f * std::sin(0.03f * static_cast<float>(block * blockSize + i)));
                RealtimeProbe probe;
                processor.processBlock(buffer, midi);
                processing += probe.counts();
                // The pause gives the message thread time to switch. The counts have already been
                // added by now, so this wait does not show up in them although the probe is still
                // alive.
                if (block % 20 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            finished = true;
        });

    // Waits by running the message loop, so that posted work is still delivered meanwhile. A
    // failure here must not return, as the audio thread has yet to be joined.
    EXPECT_TRUE(VARO::Test::runMessageLoopUntil([&] { return started.load(); }));
    EXPECT_TRUE(installed.load()) << "the IRs loaded before playing were never heard";
    int round = 0;
    while (!finished)
    {
        // B is current on entry, so the first round goes to A and every round is a real change.
        snapshots.setSnapshot(round % 2 == 0 ? TarnelDigital::Snapshots::Snapshot::A
                                             : TarnelDigital::Snapshots::Snapshot::B);
        // Rounds 3, 7, 11 and so on undo right after switching to B, so undo also runs against
        // playing audio.
        if (round % 4 == 3)
            app.getUndoManager().undo();
        // Publishes the number of finished rounds; the audio thread plays on until it reads at
        // least 8.
        switches = ++round;
        EXPECT_TRUE(VARO::Test::deliverPostedMessages());
    }
    audioThread.join();

    // More than three rounds means round 3 was reached, and with it at least one undo.
    EXPECT_GT(round, 3);
    EXPECT_EQ(quiet.allocations, 0);
    EXPECT_EQ(quiet.deallocations, 0);
    EXPECT_EQ(processing.allocations, 0);
    EXPECT_EQ(processing.deallocations, 0);
    EXPECT_EQ(processing.locks, 0) << "a lock was taken or a message posted on the audio thread";
    EXPECT_TRUE(VARO::Test::isRealtimeSafe(processing));
}

// A calibration run that fills its window on the audio thread ends there with atomics only: no
// message posted, no lock taken, nothing allocated; the recommendation follows on the message thread.
TEST(ProcessorRealtimeCalibration, ARunEndsOnTheAudioThreadWithoutALockOrAPostedMessage)
{
    PluginProcessor processor;
    auto& state = processor.getApplicationState();
    juce::AudioBuffer<float> impulse(1, 1);
    // A single sample of 1 is the identity for convolution, a known and cheap response that needs
    // no file.
    impulse.setSample(0, 0, 1.0f);
    const juce::String digest = "realtime calibration";
    // The same digest keys the cache entry, the slot's current IR and the slot's stored hash, so
    // that all three refer to one response.
    state.getSlot(0).setCurrentIR(processor.irCache->put(digest, std::move(impulse), 48000.0), digest);
    state.getSlot(0).getInfo().setProperty(ImpulseState::FilepathHashId, digest, nullptr);
    state.getSlot(0).getEnabledParam()->setValueNotifyingHost(1.0f);

    constexpr int blockSize = 512;
    processor.prepareToPlay(48000.0, blockSize);
    auto* calibration = processor.getLevelCalibration();
    ASSERT_NE(calibration, nullptr);
    calibration->startListening();

    RealtimeCounts processing;
    int blocks = 0;
    std::thread audioThread(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random(3);
            // The limit of 4000 blocks, about 43 s of audio at 48 kHz, makes a run that never ends
            // fail the checks below instead of hanging the test.
            for (; blocks < 4000 && calibration->isListening(); ++blocks)
            {
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample(channel, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
                RealtimeProbe probe;
                processor.processBlock(buffer, midi);
                processing += probe.counts();
            }
        });
    // Joined at once, without running the message loop: the Complete phase checked below was
    // therefore reached without the message thread's help.
    audioThread.join();

    EXPECT_FALSE(calibration->isListening());
    EXPECT_EQ(calibration->getPhase(), CalibrationPhase::Complete);
    EXPECT_EQ(processing.allocations, 0);
    EXPECT_EQ(processing.deallocations, 0);
    EXPECT_EQ(processing.locks, 0) << "a lock was taken or a message posted on the audio thread";
    EXPECT_TRUE(VARO::Test::isRealtimeSafe(processing));
    // Only now does the message loop run, and with it the part of the calibration that is left to
    // the message thread.
    EXPECT_TRUE(VARO::Test::runMessageLoopUntil([&] { return calibration->isCalibrationComplete(); }));
}

// The probe itself must see what it is there to see, or the tests that rely on it prove nothing.
TEST(RealtimeProbe, SeesAllocationsLocksWaitsWritesAndPostedMessages)
{
    // An operation and which kinds of event the probe should report for it, in the order
    // allocations, locks, try-locks, waits, writes.
    struct Case
    {
        const char* what;
        std::function<void()> action;
        std::optional<bool> allocates, locks, tries, waits, writes; // none: either
    };
    const auto devNull = juce::File("/dev/null");
    const Case cases[] = {
        {"new and delete",
         []
         {
             auto* number = new int(3);
             sink = number; // keeps the optimiser from eliding the pair
             delete number;
         },
         true, false, false, false, false},
        {"JUCE heap block (C allocation)",
         []
         {
             juce::HeapBlock<float> block(64);
             sink = block.get();
         },
         true, false, false, false, false},
        {"critical section",
         []
         {
             juce::CriticalSection section;
             const juce::ScopedLock lock(section);
         },
         false, true, false, false, false},
        {"std::mutex",
         []
         {
             std::mutex mutex;
             const std::lock_guard<std::mutex> lock(mutex);
         },
         false, true, false, false, false},
        {"try-lock",
         []
         {
             std::mutex mutex;
             if (mutex.try_lock())
                 mutex.unlock();
         },
         false, false, true, false, false},
        {"condition variable",
         []
         {
             std::mutex mutex;
             std::condition_variable condition;
             std::unique_lock<std::mutex> lock(mutex);
             // Nobody notifies, so this ends by timeout. The lock expected for this case comes
             // from the unique_lock above, the wait from this call.
             condition.wait_for(lock, std::chrono::microseconds(10));
         },
         false, true, false, true, false},
        {"POSIX semaphore",
         []
         {
             sem_t semaphore;
             // Starting at 1 lets sem_wait return without blocking; the case expects the call to
             // count as a wait all the same.
             sem_init(&semaphore, 0, 1);
             sem_wait(&semaphore);
             sem_destroy(&semaphore);
         },
         false, false, false, true, false},
        {"C++ semaphore (a futex wait)",
         []
         {
             // Starting at 0 forces the timed acquire to wait and fail. The other kinds are left
             // open, since they depend on how the standard library builds its semaphore.
             std::binary_semaphore semaphore(0);
             sink = &semaphore;
             EXPECT_FALSE(semaphore.try_acquire_for(std::chrono::milliseconds(1)));
         },
         std::nullopt, std::nullopt, std::nullopt, true, false},
        {"sleep", [] { std::this_thread::sleep_for(std::chrono::microseconds(10)); }, false, false, false,
         true, false},
        {"file write",
         [&devNull]
         {
             static const char byte = 0;
             const auto descriptor = ::open(devNull.getFullPathName().toRawUTF8(), O_WRONLY);
             EXPECT_EQ(::write(descriptor, &byte, 1), 1);
             ::close(descriptor);
         },
         false, false, false, false, true},
        {"posted message", [] { juce::MessageManager::callAsync([] {}); }, true, true, false, false, true},
    };

    for (const auto& c : cases)
    {
        // Lives outside the probe's scope, so the checks below, which may allocate for their
        // messages, run after the probe is gone.
        RealtimeCounts counts;
        {
            RealtimeProbe probe;
            c.action();
            counts = probe.counts();
        }
        // Compares only whether anything was seen, not how often: one lock or three both satisfy
        // an expected true.
        const auto expect = [&c](const char* kind, std::int64_t seen, std::optional<bool> expected)
        {
            if (expected.has_value())
                EXPECT_EQ(seen > 0, *expected) << c.what << ": " << kind << " " << seen;
        };
        expect("allocations", counts.allocations, c.allocates);
        expect("locks", counts.locks, c.locks);
        expect("trylocks", counts.tryLocks, c.tries);
        expect("waits", counts.waits, c.waits);
        expect("writes", counts.writes, c.writes);
    }
    // Delivers the callback that the last case posted, so that it does not linger in the queue for
    // a later test.
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
}
} // namespace
} // namespace ProcessorRealtimeTestsFile
