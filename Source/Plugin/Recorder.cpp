#include "Plugin/Recorder.h"

#include "td_base/FloatCompare.h"
#include "td_base/OrphanedThreads.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int recorderDrainIntervalMs = 10;
constexpr int recorderStreamBufferBytes = 32768;

void writeLittleEndian32(unsigned char* bytes, juce::uint32 value)
{
    value = juce::ByteOrder::swapIfBigEndian(value);
    std::memcpy(bytes, &value, sizeof(value));
}

// A take whose writes failed (a full disk) ends where the disk stopped taking it, wherever the
// writer's buffers were: cuts the file to whole frames after its data chunk and makes its RIFF and
// data sizes say what is really there, so the file is a valid WAV of exactly those frames. Only
// rewrites bytes already on disk and shortens the file, which a full disk still allows on most file
// systems (a copy-on-write one needs free blocks even to rewrite a size). The frames the file holds,
// 0 when nothing past its header reached it, -1 when it is left as it is: it cannot be opened or
// read, a size or the cut cannot be written, or it is not the plain RIFF file the recorder writes.
juce::int64 settleCutTake(const juce::File& file, int bytesPerFrame, const Recorder::RepairCalls& calls)
{
    const int fd = calls.open(file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1; // a file that is gone holds nothing
    juce::int64 frames = -1;
    const auto fileSize = static_cast<juce::int64>(::lseek(fd, 0, SEEK_END));
    unsigned char riff[12] = {};
    if (fileSize >= 0 && fileSize < 12)
        frames = 0;
    else if (fileSize >= 12 && ::pread(fd, riff, sizeof(riff), 0) == static_cast<ssize_t>(sizeof(riff)) &&
             std::memcmp(riff, "RIFF", 4) == 0 && std::memcmp(riff + 8, "WAVE", 4) == 0)
    {
        frames = 0;
        juce::int64 offset = 12;
        for (int chunk = 0; chunk < 16 && offset + 8 <= fileSize; ++chunk)
        {
            unsigned char header[8] = {};
            if (::pread(fd, header, sizeof(header), offset) != static_cast<ssize_t>(sizeof(header)))
            {
                frames = -1;
                break;
            }
            const auto dataStart = offset + 8;
            if (std::memcmp(header, "data", 4) == 0)
            {
                frames = (fileSize - dataStart) / bytesPerFrame;
                const auto dataBytes = frames * bytesPerFrame;
                unsigned char size[4];
                writeLittleEndian32(size, static_cast<juce::uint32>(dataBytes));
                bool settled = calls.pwrite(fd, size, 4, offset + 4) == 4;
                writeLittleEndian32(size, static_cast<juce::uint32>(dataStart - 8 + dataBytes));
                settled = settled && calls.pwrite(fd, size, 4, 4) == 4;
                settled = settled && calls.ftruncate(fd, dataStart + dataBytes) == 0;
                // Frames that could not be settled stay on the disk as they are; without any there
                // is nothing to keep.
                if (!settled && frames > 0)
                    frames = -1;
                break;
            }
            offset = dataStart + static_cast<juce::int64>(juce::ByteOrder::littleEndianInt(header + 4));
            offset += offset & 1;
        }
    }
    ::close(fd);
    return frames;
}

// The system's call for each repair call a test did not replace.
Recorder::RepairCalls withSystemCalls(Recorder::RepairCalls calls)
{
    if (!calls.open)
        calls.open = [](const char* path, int flags)
        {
            return ::open(path, flags);
        };
    if (!calls.pwrite)
        calls.pwrite = [](int fd, const void* bytes, std::size_t size, juce::int64 offset)
        {
            return static_cast<long>(::pwrite(fd, bytes, size, static_cast<off_t>(offset)));
        };
    if (!calls.ftruncate)
        calls.ftruncate = [](int fd, juce::int64 length)
        {
            return ::ftruncate(fd, static_cast<off_t>(length));
        };
    return calls;
}
} // namespace

//==============================================================================
// What a take's writer works on: shared between the recorder and the writer, so that the writer can
// finish the take after the recorder has gone.
struct Recorder::Take
{
    Take(int channels, int capacity)
        : numChannels(channels)
        , fifoBuffer(channels, capacity)
        , fifo(capacity)
    {
        fifoBuffer.clear();
    }

    const int numChannels;
    double sampleRate = 0.0;
    // Written by the audio thread, read by the writer.
    juce::AudioBuffer<float> fifoBuffer;
    juce::AbstractFifo fifo;
    std::atomic<juce::int64> droppedFrames{0};
    std::atomic<bool> writeFailed{false};

    // The writer's alone once the take has started.
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* stream = nullptr; // owned by writer
    juce::File file;
    juce::int64 framesWritten = 0;
    std::function<void()> writeGate;

    std::mutex lock; // guards what follows
    std::condition_variable wake;
    bool stopRequested = false;
    bool formatChanged = false;
    RepairCalls repairCalls;
    std::optional<TakeResult> result;
    // Set once the result is there, as the writer's last action.
    std::atomic<bool> finished{false};

    // Writes what the FIFO holds.
    void drain();
    // The end of the take: the header, the buffers, the repair of a cut take; the take's result.
    TakeResult close();
    // The writer's whole life: drains until the take is stopped, then closes it.
    void write();
};

void Recorder::Take::drain()
{
    const auto ready = fifo.getNumReady();
    if (ready <= 0)
        return;
    const auto scope = fifo.read(ready);
    std::vector<const float*> channels(static_cast<size_t>(numChannels));
    for (const auto [start, size] :
         {std::pair{scope.startIndex1, scope.blockSize1}, std::pair{scope.startIndex2, scope.blockSize2}})
    {
        if (size <= 0 || writeFailed.load())
            continue;
        for (int channel = 0; channel < numChannels; ++channel)
            channels[static_cast<size_t>(channel)] = fifoBuffer.getReadPointer(channel, start);
        if (writeGate)
            writeGate();
        if (writer->writeFromFloatArrays(channels.data(), numChannels, size) &&
            (stream == nullptr || !stream->getStatus().failed()))
            framesWritten += size;
        else
            writeFailed.store(true); // what follows is dropped: the file ends with what reached it
    }
}

Recorder::TakeResult Recorder::Take::close()
{
    // The header with the final length, then everything buffered; a failure here is a full disk too.
    if (writeGate)
        writeGate();
    writer->flush();
    if (stream != nullptr && stream->getStatus().failed())
        writeFailed.store(true);
    writer.reset();
    stream = nullptr;

    TakeResult closed;
    closed.file = file;
    closed.framesWritten = framesWritten;
    // What the failed writes left is made a valid file of the frames that reached the disk (none, when
    // the disk was full from the start). Where that fails the file stays as the disk has it.
    if (writeFailed.load())
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (const auto onDisk = settleCutTake(file, numChannels * bitsPerSample / 8, repairCalls);
            onDisk >= 0)
            closed.framesWritten = std::min(framesWritten, onDisk);
        else
            closed.repairFailed = true;
    }
    closed.framesDropped = droppedFrames.load();
    closed.writeFailed = writeFailed.load();
    closed.sampleRate = sampleRate;
    return closed;
}

void Recorder::Take::write()
{
    for (;;)
    {
        bool stopping = false;
        {
            std::unique_lock<std::mutex> hold(lock);
            wake.wait_for(hold, std::chrono::milliseconds(recorderDrainIntervalMs),
                          [this] { return stopRequested; });
            stopping = stopRequested;
        }
        // Once stopped, the audio thread copies no more: this drain takes the last of it.
        drain();
        if (stopping)
            break;
    }
    auto closed = close();
    {
        const std::lock_guard<std::mutex> hold(lock);
        closed.formatChanged = formatChanged;
        result = std::move(closed);
    }
    finished.store(true);
}

//==============================================================================
Recorder::Recorder(bool drainOnItsOwnThread)
    : repairCalls(withSystemCalls({}))
    , drainsOnItsOwnThread(drainOnItsOwnThread)
{
}

void Recorder::setRepairCalls(RepairCalls calls)
{
    repairCalls = withSystemCalls(std::move(calls));
    if (take != nullptr)
    {
        const std::lock_guard<std::mutex> hold(take->lock);
        take->repairCalls = repairCalls;
    }
}

void Recorder::setWriteGate(std::function<void()> gate)
{
    writeGate = std::move(gate);
}

Recorder::~Recorder()
{
    // A take still running (the application closing mid-take) ends as a readable file: its writer
    // writes the rest and closes it, here or, when the disk is slow, after this recorder has gone.
    stop();
    if (!writer.joinable())
        return;
    if (take == nullptr || take->finished.load())
        writer.join();
    else
        td::OrphanedThreads::adopt(std::move(writer),
                                   std::shared_ptr<const std::atomic<bool>>(take, &take->finished));
}

void Recorder::prepare(double newSampleRate, int newNumChannels, int maxBlockSize, double fifoSeconds)
{
    newNumChannels = std::max(1, newNumChannels);
    if (takeOpen.load())
    {
        // The file's format is fixed: a take cannot go on at another rate or width.
        if (!VARO::approximatelyEqual(newSampleRate, sampleRate) || newNumChannels != numChannels)
        {
            live.store(nullptr);
            formatChanged.store(true);
        }
        return;
    }

    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    fifoCapacity =
        std::max({static_cast<int>(newSampleRate * fifoSeconds), 4 * std::max(1, maxBlockSize), 1024});
}

void Recorder::pushBlock(const juce::AudioBuffer<float>& block, int numSamples) noexcept
{
    blocksInFlight.fetch_add(1);
    if (auto* running = live.load(); running != nullptr && numSamples > 0 && block.getNumChannels() > 0)
    {
        if (running->fifo.getFreeSpace() < numSamples)
            running->droppedFrames.fetch_add(numSamples, std::memory_order_relaxed);
        else
        {
            const auto scope = running->fifo.write(numSamples);
            for (int channel = 0; channel < running->numChannels; ++channel)
            {
                // A narrower block fills the remaining channels with its last one.
                const auto* source = block.getReadPointer(std::min(channel, block.getNumChannels() - 1));
                if (scope.blockSize1 > 0)
                    juce::FloatVectorOperations::copy(
                        running->fifoBuffer.getWritePointer(channel, scope.startIndex1), source,
                        scope.blockSize1);
                if (scope.blockSize2 > 0)
                    juce::FloatVectorOperations::copy(
                        running->fifoBuffer.getWritePointer(channel, scope.startIndex2),
                        source + scope.blockSize1, scope.blockSize2);
            }
        }
    }
    blocksInFlight.fetch_sub(1);
}

bool Recorder::start(const juce::File& file, juce::String& error)
{
    if (takeOpen.load() || isWritingTake())
    {
        error = "The last take is still being written.";
        return false;
    }
    // A stopped take whose result nobody took: its writer has ended.
    (void)takeResult();
    if (sampleRate <= 0.0)
    {
        error = "No audio is running.";
        return false;
    }

    // Created here and only here: a take never replaces a file that exists.
    const auto path = file.getFullPathName();
    const int fd = ::open(path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        error = errno == EEXIST ? "The file exists already." : juce::String(std::strerror(errno));
        return false;
    }
    ::close(fd);

    auto output = std::make_unique<juce::FileOutputStream>(file, recorderStreamBufferBytes);
    if (!output->openedOk())
    {
        error = output->getStatus().getErrorMessage();
        output.reset();
        file.deleteFile();
        return false;
    }
    auto* rawStream = output.get();
    std::unique_ptr<juce::AudioFormatWriter> newWriter(juce::WavAudioFormat().createWriterFor(
        rawStream, sampleRate, static_cast<unsigned int>(numChannels), bitsPerSample, {}, 0));
    if (newWriter == nullptr)
    {
        error = "The WAV writer could not start.";
        output.reset();
        file.deleteFile();
        return false;
    }
    output.release(); // the writer owns the stream now

    auto next = std::make_shared<Take>(numChannels, fifoCapacity);
    next->sampleRate = sampleRate;
    next->writer = std::move(newWriter);
    next->stream = rawStream;
    next->file = file;
    next->writeGate = writeGate;
    next->repairCalls = repairCalls;
    take = std::move(next);
    formatChanged.store(false);
    takeOpen.store(true);
    if (drainsOnItsOwnThread)
        startWriter();
    live.store(take.get());
    return true;
}

void Recorder::startWriter()
{
    try
    {
        writer = std::thread(
            [running = take]
            {
                juce::Thread::setCurrentThreadName(writerThreadName);
                running->write();
            });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the take is written on this thread when it stops.
    }
}

void Recorder::stop()
{
    live.store(nullptr);
    // A block that saw the take running finishes its copy first (a copy takes microseconds).
    while (blocksInFlight.load() != 0)
        std::this_thread::yield();

    if (!takeOpen.exchange(false))
        return;
    {
        const std::lock_guard<std::mutex> hold(take->lock);
        take->stopRequested = true;
        take->formatChanged = formatChanged.load();
    }
    take->wake.notify_one();
    if (!writer.joinable())
        startWriter();
    if (!writer.joinable())
        take->write();
}

bool Recorder::isWritingTake() const noexcept
{
    return take != nullptr && !takeOpen.load() && !take->finished.load();
}

std::optional<Recorder::TakeResult> Recorder::takeResult()
{
    if (take == nullptr || takeOpen.load() || !take->finished.load())
        return std::nullopt;
    std::optional<TakeResult> taken;
    {
        const std::lock_guard<std::mutex> hold(take->lock);
        taken = std::move(take->result);
    }
    take.reset();
    // The writer has stored the result as its last action: this join returns at once.
    if (writer.joinable())
        writer.join();
    return taken;
}

bool Recorder::hasStalled() const noexcept
{
    return takeOpen.load() && take != nullptr && (take->writeFailed.load() || formatChanged.load());
}

juce::int64 Recorder::getDroppedFrames() const noexcept
{
    return take != nullptr ? take->droppedFrames.load() : 0;
}
