#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

// The ring of squared samples behind the level calibration: holds the squares of the most recent
// window of recorded samples (the oldest are dropped as new ones arrive). The audio thread pushes
// blocks without allocating; the message thread drains and sorts it once the recording has stopped.
template <typename SampleType> class RingBufferedRMSCalculator
{
public:
    explicit RingBufferedRMSCalculator(float windowLengthMs)
        : windowMs(windowLengthMs)
    {
        resize(initialWindowSamples);
    }

    // Not on the audio thread: sizes the ring for the window at this rate and empties everything.
    void prepare(double rate, int maximumBlockSize)
    {
        sampleRate = rate;
        const auto samples = static_cast<int>(windowMs / 1000.0f * static_cast<float>(sampleRate));
        juce::ignoreUnused(maximumBlockSize);
        resize(std::max(1, samples));
        sorted.clear();
        sorted.reserve(static_cast<std::size_t>(windowSamples));
    }

    // Audio thread: records the squares of the samples, dropping the oldest values when the window
    // is full. Never allocates while the block is within the prepared size.
    void push(const SampleType* samples, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        // A block longer than the whole window keeps only its most recent part.
        if (numSamples > windowSamples)
        {
            samples += numSamples - windowSamples;
            numSamples = windowSamples;
        }

        const auto freeSpace = fifo.getFreeSpace();
        if (freeSpace < numSamples)
            fifo.finishedRead(std::min(fifo.getNumReady(), numSamples - freeSpace));

        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToWrite(numSamples, start1, size1, start2, size2);
        auto* ringData = ring.getWritePointer(0);
        for (int i = 0; i < size1; ++i)
            ringData[start1 + i] = samples[i] * samples[i];
        for (int i = 0; i < size2; ++i)
            ringData[start2 + i] = samples[size1 + i] * samples[size1 + i];
        fifo.finishedWrite(size1 + size2);
    }

    // How much of the window is recorded, 0 to 1.
    float getFill() const noexcept
    {
        return static_cast<float>(fifo.getNumReady()) / static_cast<float>(windowSamples);
    }

    // Message thread, while nothing records: moves every recorded value, oldest first, into
    // `sorted` (so the ring ends empty) and sorts them loudest first. `sorted` holds this drain's
    // values only, never those of an earlier one.
    void sortData()
    {
        sorted.clear();
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead(fifo.getNumReady(), start1, size1, start2, size2);
        const auto* ringData = ring.getReadPointer(0);
        sorted.insert(sorted.end(), ringData + start1, ringData + start1 + size1);
        sorted.insert(sorted.end(), ringData + start2, ringData + start2 + size2);
        fifo.finishedRead(size1 + size2);
        std::sort(sorted.begin(), sorted.end(), std::greater<SampleType>());
    }

    // Empties the ring (not `sorted`).
    void reset() noexcept
    {
        fifo.reset();
        ring.clear();
    }

    const std::vector<SampleType>& getSorted() const noexcept { return sorted; }
    int getWindowSamples() const noexcept { return windowSamples; }
    double getSampleRate() const noexcept { return sampleRate; }

    // The window before the first prepare.
    static constexpr int initialWindowSamples = 1024;

private:
    void resize(int samples)
    {
        windowSamples = samples;
        ring.setSize(1, windowSamples + 1);
        ring.clear();
        fifo.setTotalSize(windowSamples + 1);
        fifo.reset();
    }

    double sampleRate = 44100.0;
    float windowMs;
    int windowSamples = initialWindowSamples;
    juce::AbstractFifo fifo{initialWindowSamples + 1};
    // The fifo's storage: the squares are written straight into it.
    juce::AudioBuffer<SampleType> ring;
    std::vector<SampleType> sorted;
};

// The calibration's fixed side-chain filter: high-pass, low-pass, a tilt of two shelves and a
// presence peak, applied to a copy of the signal before its level is measured.
struct SideChainEQ
{
    using Filter =
        juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;

    juce::dsp::ProcessorChain<Filter, Filter, Filter, Filter, Filter> chain;
    double sampleRate = 48000.0;
    float highPassHz = 100.0f;
    float lowPassHz = 10000.0f;
    float shelfHz = 800.0f;
    float highShelfGain = 1.2589254f; // 10^0.1
    float lowShelfGain = 0.7943282f;  // 10^-0.1
    float shelfQ = 0.4f;
    float peakHz = 2000.0f;
    float peakGain = 1.0f;
    float peakQ = 0.4f;

    // Builds the five coefficient sets from the fields. Allocates: never on the audio thread.
    void updateParameters();
    // Prepares every position for the channel count it is given.
    void prepare(const juce::dsp::ProcessSpec& spec);
    // Clears the filter states.
    void reset();
    // Filters the buffer in place.
    void process(juce::AudioBuffer<float>& buffer) noexcept;
};

// Measures one channel for the calibration: filters a copy of each block through its side chain,
// gates it, and records the squares of blocks that pass the gate while listening.
class LevelAnalyzer
{
public:
    explicit LevelAnalyzer(float windowLengthMs);

    // Not on the audio thread. The flags keep their values.
    void prepare(juce::dsp::ProcessSpec spec);
    // Audio thread: analyses the block (one channel); never changes it.
    void process(juce::AudioBuffer<float>& buffer) noexcept;
    // Empties the ring; `listening` and `belowThreshold` keep their values.
    void reset() noexcept;

    float getFill() const noexcept { return rms.getFill(); }

    // Filters a buffer in place before analysis; none means the block is analysed as it is.
    std::function<void(juce::AudioBuffer<float>&)> sideChain;
    juce::AudioBuffer<float> sideChainBuffer;
    double sampleRate = 44100.0;
    // Blocks whose filtered peak is below this (-60 dBFS) are not recorded.
    float gateThreshold = 0.001f;
    RingBufferedRMSCalculator<float> rms;
    // Whether the last analysed block was below the gate.
    std::atomic<bool> belowThreshold{true};
    // Blocks are recorded only while this is set.
    std::atomic<bool> listening{false};
};
