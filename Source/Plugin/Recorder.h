#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

// Records the processor's output into a 16-bit WAV file (the standalone application's takes).
//
// The audio thread only copies each block into a lock-free FIFO (no allocation, lock, wait or file
// access); the recorder's own thread ("Recording Thread") drains the FIFO into the file. A block
// that finds the FIFO full is dropped and counted, never waited for; a write that fails (a full
// disk) stops the file there and is remembered. Either shows in the take's result.
//
// Everything but pushBlock belongs to the message thread (or one controlling thread).
class Recorder
{
public:
    // What a finished take holds.
    struct TakeResult
    {
        juce::File file;
        juce::int64 framesWritten = 0;
        juce::int64 framesDropped = 0; // blocks that found the FIFO full
        bool writeFailed = false;      // the file stopped early (a full disk)
        bool repairFailed = false;     // and could not be cut to a valid WAV: left as the disk had it
        bool formatChanged = false;    // the device changed rate or channels: the take ends there
        double sampleRate = 0.0;

        bool isComplete() const noexcept { return framesDropped == 0 && !writeFailed && !formatChanged; }
    };

    // The drain thread starts with the first take (a plug-in that never records runs none);
    // drainOnItsOwnThread false leaves the FIFO to stop() alone (tests use it to fill the FIFO).
    explicit Recorder(bool drainOnItsOwnThread = true);
    // Finishes a take that is still running, so its file is a readable WAV with the samples so far.
    ~Recorder();

    // The format of the next take: the rate and channel count of the output (one or more), and room in
    // the FIFO for fifoSeconds of it (at least a few blocks). While a take runs nothing is
    // reallocated; a different rate or channel count ends the take's recording (formatChanged).
    void prepare(double sampleRate, int numChannels, int maxBlockSize, double fifoSeconds = 2.0);

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }

    // Audio thread: copies numSamples of the block's channels into the FIFO while a take runs.
    void pushBlock(const juce::AudioBuffer<float>& block, int numSamples) noexcept;

    // Starts a take into file, which must not exist yet (it is never overwritten). False with a reason
    // when the file cannot be written or nothing is prepared; no file is left behind then.
    bool start(const juce::File& file, juce::String& error);

    // Withdraws the take from the audio thread, writes what is left in the FIFO and closes the file.
    // A take whose writes failed is then cut to the whole frames that reached the disk; when that
    // repair fails, the file is left as it is (repairFailed), never counted as holding no frames.
    // A result with an empty file when no take ran.
    TakeResult stop();

    bool isRecording() const noexcept { return recording.load(); }
    // True once the running take can go no further (its file failed, or the device changed format):
    // the owner should stop it and report.
    bool hasStalled() const noexcept { return writeFailed.load() || formatChanged.load(); }
    juce::int64 getDroppedFrames() const noexcept { return droppedFrames.load(); }

    static constexpr int bitsPerSample = 16;

    // The file calls that repair a take cut by a full disk (see stop()). Tests put their own in place
    // to make one of them fail as a full or troubled disk can; an empty one is the system's call.
    struct RepairCalls
    {
        std::function<int(const char* path, int flags)> open;
        std::function<long(int fd, const void* bytes, std::size_t size, juce::int64 offset)> pwrite;
        std::function<int(int fd, juce::int64 length)> ftruncate;
    };
    void setRepairCalls(RepairCalls calls);

private:
    class DrainThread;

    // Writes what the FIFO holds; caller holds writerLock.
    void drainLocked();

    double sampleRate = 0.0;
    int numChannels = 1;
    juce::AudioBuffer<float> fifoBuffer;
    juce::AbstractFifo fifo{1};

    // The audio thread copies only while recording is set; blocksInFlight tells stop() when a copy
    // that saw it set has finished.
    std::atomic<bool> recording{false};
    std::atomic<int> blocksInFlight{0};
    std::atomic<juce::int64> droppedFrames{0};
    std::atomic<bool> writeFailed{false};
    std::atomic<bool> formatChanged{false};

    // Between the message thread and the drain thread only (never the audio thread).
    std::mutex writerLock;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* stream = nullptr; // owned by writer
    juce::File currentFile;
    juce::int64 framesWritten = 0;
    RepairCalls repairCalls;

    const bool drainsOnItsOwnThread;
    std::unique_ptr<DrainThread> thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Recorder)
};
