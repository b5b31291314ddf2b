#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Records the processor's output into a 16-bit WAV file (the standalone application's takes).
//
// The audio thread only copies each block into a lock-free FIFO (no allocation, lock, wait or file
// access); the take's own thread ("Take writer") drains the FIFO into the file and, once the take
// is stopped, writes the rest and closes the file. A block that finds the FIFO full is dropped and
// counted, never waited for; a write that fails (a full disk) stops the file there and is
// remembered. Either shows in the take's result.
//
// Neither stopping a take nor destroying the recorder waits for the disk. What the writer needs is
// shared with it (the take's FIFO, file and writer), so a writer whose disk stalls finishes the take
// on its own when the disk answers, after its recorder has gone if need be; it is never stopped by
// force, and it is joined once it has ended (at the latest when the library is unloaded).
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

    // Each take's writer starts with the take (a plug-in that never records runs none);
    // drainOnItsOwnThread false leaves the FIFO untouched until the take stops (tests use it to fill
    // the FIFO).
    explicit Recorder(bool drainOnItsOwnThread = true);
    // Stops a take that is still running, so that its file becomes a readable WAV with the samples
    // so far, and returns without waiting for the disk (see above).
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
    // when the file cannot be written, nothing is prepared, or a take runs or is still being written;
    // no file is left behind then. The result of a stopped take not yet taken is dropped.
    bool start(const juce::File& file, juce::String& error);

    // Withdraws the take from the audio thread and returns at once, however slow the disk is: the
    // take's writer writes what is left in the FIFO and closes the file. A take whose writes failed
    // is then cut to the whole frames that reached the disk; when that repair fails, the file is
    // left as it is (repairFailed), never counted as holding no frames. Nothing when no take runs.
    void stop();

    // Whether a stopped take is still being written (its disk has not taken all of it yet).
    bool isWritingTake() const noexcept;
    // The result of the last stopped take once its writer is done with it, given once; nothing while
    // it is still being written, or when no take was stopped since the last result.
    std::optional<TakeResult> takeResult();

    bool isRecording() const noexcept { return live.load() != nullptr; }
    // True once the running take can go no further (its file failed, or the device changed format):
    // the owner should stop it and report.
    bool hasStalled() const noexcept;
    juce::int64 getDroppedFrames() const noexcept;

    static constexpr int bitsPerSample = 16;
    static constexpr const char* writerThreadName = "Take writer";

    // The file calls that repair a take cut by a full disk (see stop()). Tests put their own in place
    // to make one of them fail as a full or troubled disk can; an empty one is the system's call.
    // They apply to the take being recorded or written, and to the takes after it.
    struct RepairCalls
    {
        std::function<int(const char* path, int flags)> open;
        std::function<long(int fd, const void* bytes, std::size_t size, juce::int64 offset)> pwrite;
        std::function<int(int fd, juce::int64 length)> ftruncate;
    };
    void setRepairCalls(RepairCalls calls);

    // For tests: called on the take's writer before each write that reaches the file (the frames
    // drained from the FIFO, and the header with the last of the buffers when the take ends), so
    // that a test can hold the writer there as a disk that stalls does. Empty in the product;
    // applies to the takes started after it is set.
    void setWriteGate(std::function<void()> gate);

private:
    struct Take;
    void startWriter();

    double sampleRate = 0.0;
    int numChannels = 1;
    int fifoCapacity = 1024;

    // The take the audio thread copies into while it runs; blocksInFlight tells stop() when a copy
    // that saw it has finished.
    std::atomic<Take*> live{nullptr};
    std::atomic<int> blocksInFlight{0};
    // A take has started and not been stopped: the format is fixed.
    std::atomic<bool> takeOpen{false};
    std::atomic<bool> formatChanged{false};

    // The running take, or the last stopped one until its result has been taken.
    std::shared_ptr<Take> take;
    std::thread writer;
    RepairCalls repairCalls;
    std::function<void()> writeGate;

    const bool drainsOnItsOwnThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Recorder)
};
