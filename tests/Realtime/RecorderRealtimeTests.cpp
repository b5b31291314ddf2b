#include "Plugin/PluginProcessor.h"
#include "Plugin/Recorder.h"
#include "Realtime/RealtimeProbe.h"
#include "Support/Takes.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace RecorderRealtimeTestsFile
{
namespace
{
using VARO::Test::RealtimeCounts;
using VARO::Test::RealtimeProbe;

// While a take runs, its writer writes the file and the message thread starts and stops
// takes: the audio thread only copies into the FIFO. Blocks of varying length, with takes started
// and stopped between them, through the processor as the standalone application drives it.
TEST(RecorderRealtime, RecordingAllocatesNothingLocksNothingAndTouchesNoFile)
{
    VARO::Test::TemporaryFolder folder;
    PluginProcessor processor;
    constexpr int blockSize = 256;
    processor.prepareToPlay(48000.0, blockSize);
    auto& recorder = processor.getRecorder();

    juce::String error;
    ASSERT_TRUE(recorder.start(folder.getChildFile("take 0.wav"), error)) << error;

    RealtimeCounts processing;
    std::atomic<int> blocksDone{0};
    std::atomic<bool> finished{false};
    std::thread audioThread(
        [&]
        {
            juce::AudioBuffer<float> storage(2, blockSize);
            juce::MidiBuffer midi;
            constexpr int lengths[] = {blockSize, 100, 1, 37, blockSize};
            double phase = 0.0;
            for (int block = 0; block < 600; ++block)
            {
                const auto length = lengths[block % 5];
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < length; ++i)
                        storage.setSample(channel, i, 0.5f * static_cast<float>(std::sin(phase + 0.03 * i)));
                phase += 0.03 * length;
                juce::AudioBuffer<float> view(storage.getArrayOfWritePointers(), 2, length);
                {
                    RealtimeProbe probe;
                    if (block % 11 == 5)
                        processor.processBlockBypassed(view, midi);
                    else
                        processor.processBlock(view, midi);
                    processing += probe.counts();
                }
                ++blocksDone;
                // Gives the message thread's starts and stops room to fall between blocks.
                std::this_thread::yield();
            }
            finished = true;
        });

    // Takes start and stop while the audio runs.
    int takes = 1;
    while (!finished)
    {
        const auto seen = blocksDone.load();
        VARO::Test::waitUntil([&] { return finished || blocksDone.load() > seen + 50; });
        const auto result = VARO::Test::finishTake(recorder);
        EXPECT_TRUE(result.file.existsAsFile());
        EXPECT_EQ(result.framesDropped, 0);
        ASSERT_TRUE(recorder.start(folder.getChildFile("take " + juce::String(takes++) + ".wav"), error))
            << error;
    }
    audioThread.join();
    VARO::Test::finishTake(recorder);

    EXPECT_GT(takes, 2);
    EXPECT_TRUE(VARO::Test::isRealtimeSafe(processing));
}
} // namespace
} // namespace RecorderRealtimeTestsFile
