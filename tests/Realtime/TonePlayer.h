#pragma once

#include "Plugin/PluginProcessor.h"
#include "Realtime/RealtimeProbe.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <chrono>
#include <complex>
#include <cstdint>
#include <thread>

namespace VARO::Test
{
inline RealtimeCounts operator-(const RealtimeCounts& a, const RealtimeCounts& b)
{
    return {a.allocations - b.allocations,
            a.deallocations - b.deallocations,
            a.locks - b.locks,
            a.tryLocks - b.tryLocks,
            a.waits - b.waits,
            a.writes - b.writes};
}

// Test tones of whole numbers of cycles per block: once the output is steady, each block holds the
// same amount of each tone in the same phase. Those complex amounts, per channel, are the sound.
template <size_t NumTones> struct Tones
{
    static constexpr size_t numMeasures = 2 * NumTones;
    using Sound = std::array<std::complex<double>, numMeasures>;

    std::array<int, NumTones> cyclesPerBlock;
    float amplitude;
    int blockSize;

    // One block of the tones, the same on every channel.
    void fill(juce::AudioBuffer<float>& buffer) const
    {
        for (int i = 0; i < blockSize; ++i)
        {
            float value = 0.0f;
            for (const auto cycles : cyclesPerBlock)
                value += amplitude * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * cycles *
                                                                 static_cast<double>(i) / blockSize));
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.setSample(channel, i, value);
        }
    }

    // Adds what one block of output holds of each tone, per channel.
    void addSound(const juce::AudioBuffer<float>& buffer, Sound& sum) const
    {
        for (int channel = 0; channel < 2; ++channel)
            for (size_t tone = 0; tone < NumTones; ++tone)
            {
                std::complex<double> amount;
                for (int i = 0; i < blockSize; ++i)
                    amount += static_cast<double>(buffer.getSample(channel, i)) *
                              std::polar(1.0, -juce::MathConstants<double>::twoPi * cyclesPerBlock[tone] * i /
                                                  blockSize);
                sum[static_cast<size_t>(channel) * NumTones + tone] += amount;
            }
    }
};

// The host's audio thread, of the test's own: plays the tones through the processor block after
// block, counts what each processBlock call did, and publishes the sound of every window of blocks.
// Nothing is allocated or locked on it while it plays; the message thread reads through atomics.
template <size_t NumTones> class TonePlayer
{
public:
    using Sound = typename Tones<NumTones>::Sound;

    TonePlayer(PluginProcessor& processorToPlay, Tones<NumTones> tonesToPlay, int blocksInAWindow)
        : processor(processorToPlay)
        , tones(tonesToPlay)
        , blocksPerWindow(blocksInAWindow)
    {
    }

    ~TonePlayer() { stop(); }

    void start()
    {
        thread = std::thread([this] { run(); });
    }

    void stop()
    {
        playing = false;
        if (thread.joinable())
            thread.join();
    }

    RealtimeCounts counts() const
    {
        return {allocations.load(), deallocations.load(), locks.load(),
                tryLocks.load(),    waits.load(),         writes.load()};
    }

    // How many windows have been measured, and the sound of the last one.
    std::int64_t windows() const { return windowCount.load(std::memory_order_acquire); }
    Sound lastSound() const
    {
        for (;;)
        {
            const auto count = windowCount.load(std::memory_order_acquire);
            Sound sound{};
            if (count == 0)
                return sound;
            const auto& slot = ring[static_cast<size_t>((count - 1) % ringSize)];
            for (size_t i = 0; i < sound.size(); ++i)
                sound[i] = {slot[2 * i].load(), slot[2 * i + 1].load()};
            // Good unless the writer came round the ring to this slot meanwhile.
            if (windowCount.load(std::memory_order_acquire) < count + ringSize - 1)
                return sound;
        }
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer(2, tones.blockSize);
        juce::MidiBuffer midi;
        Sound sum{};
        int blocksInWindow = 0;
        while (playing.load())
        {
            tones.fill(buffer);
            {
                RealtimeProbe probe;
                processor.processBlock(buffer, midi);
                const auto seen = probe.counts();
                allocations += seen.allocations;
                deallocations += seen.deallocations;
                locks += seen.locks;
                tryLocks += seen.tryLocks;
                waits += seen.waits;
                writes += seen.writes;
            }
            tones.addSound(buffer, sum);

            if (++blocksInWindow == blocksPerWindow)
            {
                const auto count = windowCount.load(std::memory_order_relaxed);
                auto& slot = ring[static_cast<size_t>(count % ringSize)];
                for (size_t i = 0; i < sum.size(); ++i)
                {
                    slot[2 * i] = sum[i].real() / blocksPerWindow;
                    slot[2 * i + 1] = sum[i].imag() / blocksPerWindow;
                }
                windowCount.store(count + 1, std::memory_order_release);
                sum = {};
                blocksInWindow = 0;
            }

            // Paces the blocks like an audio interface would, so that a loaded two-core machine
            // keeps its message thread going (not a wait for anything).
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    static constexpr std::int64_t ringSize = 64;

    PluginProcessor& processor;
    const Tones<NumTones> tones;
    const int blocksPerWindow;
    std::thread thread;
    std::atomic<bool> playing{true};
    std::atomic<std::int64_t> allocations{0}, deallocations{0}, locks{0}, tryLocks{0}, waits{0}, writes{0};
    std::array<std::array<std::atomic<double>, 2 * Tones<NumTones>::numMeasures>, ringSize> ring{};
    std::atomic<std::int64_t> windowCount{0};
};
} // namespace VARO::Test
