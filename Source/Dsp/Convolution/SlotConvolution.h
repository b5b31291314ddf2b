#pragma once

#include "Dsp/Convolution/PartitionedConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <shared_mutex>

// One slot's IR as the convolver plays it: a kernel per channel (a mono IR has only the first,
// which then feeds both channels) and the IR's length after conditioning.
struct SlotKernels
{
    PartitionedConvolver::KernelPtr channels[2];
    int irSize = 0;

    const PartitionedConvolver::Kernel* forChannel(int channel) const noexcept
    {
        return channels[channel] != nullptr ? channels[channel].get() : channels[0].get();
    }
};

// The slot mix's one convolver, shared by every engine, and what turns an IR into kernels for it.
// An IR is conditioned as the slot plays it: at most two channels (one unless stereo), silence
// below -80 dB trimmed from both ends, resampled to the processing rate and normalised so that its
// loudest channel has an energy of 1/64.
//
// Every engine has two pairs of paths (one per channel each): the pair that plays and the pair it
// cross-fades from when its IR changes.
class SharedConvolver
{
public:
    static constexpr int pathsPerEngine = 2;

    // Not while the convolver processes or kernels are being made. Kernels made before no longer play.
    // maximumBlockSize sizes the convolver's head (see PartitionedConvolver::prepare).
    void prepare(double sampleRate, int numChannels, int numEngines, int maximumBlockSize);

    // Any thread but the audio thread; waits while prepare runs. Null before prepare.
    std::unique_ptr<SlotKernels> makeKernels(const juce::AudioBuffer<float>& ir, double irSampleRate,
                                             bool stereo) const;

    // The conditioning alone (for tests and for engines without a convolver).
    static juce::AudioBuffer<float> condition(const juce::AudioBuffer<float>& ir, double irSampleRate,
                                              double sampleRate, bool stereo);

    int firstPath(int engineIndex) const noexcept { return engineIndex * pathsPerEngine * numChannels; }
    int getNumChannels() const noexcept { return numChannels; }

    // Audio thread, after prepare.
    PartitionedConvolver convolver;

private:
    mutable std::shared_mutex layoutMutex;
    double sampleRate = 0.0;
    int numChannels = 0;
};

// One engine's share of the shared convolver, on the audio thread: the IR it plays, the one it
// cross-fades from over 50 ms when a new one arrives (the fade begins once the new IR's output is
// exact, a few blocks later for long IRs), and a received IR waiting for the fade in progress to end. Nothing
// here allocates or frees: IRs it lets go of are handed back through the engine's hand-over slot, and freed
// by the next post there, off the audio thread.
class SlotConvolution
{
public:
    static constexpr double crossFadeSeconds = 0.05;

    // The length of the IR that plays (0 for none). Any thread.
    int getCurrentIRSize() const noexcept { return currentSize.load(std::memory_order_relaxed); }

    // Not on the audio thread: forgets every IR (they stop playing at once).
    void prepare(double sampleRate);

    // Audio thread: takes the IR from the hand-over slot, leaving there the received IR it replaces
    // (one still waiting for a fade to end), and in released the IR it has let go of since the last
    // call. released must be empty.
    void receive(std::unique_ptr<SlotKernels>& handOver, std::unique_ptr<SlotKernels>& released) noexcept;
    bool hasIncoming() const noexcept { return incoming != nullptr || warming; }

    // Audio thread: plays a received IR on the idle pair of paths, cross-fading from the one before
    // (once any fade in progress has ended), or at once when crossFade is false.
    void update(SharedConvolver& shared, int engineIndex, bool crossFade) noexcept;

    // Audio thread: whether the engine's paths run this block (a silent slot's do not). Paths switched
    // back on are exact at once, or with later once isCaughtUp says so (what they owe from the long
    // partitions' past runs is worked out over the next blocks).
    void setActive(SharedConvolver& shared, int engineIndex, bool active, bool later = false) noexcept;
    bool isCaughtUp(const SharedConvolver& shared, int engineIndex) const noexcept;

    // Audio thread: the engine's convolved signal for this block, from the convolver's path outputs.
    void mix(SharedConvolver& shared, int engineIndex, const float* const* pathOutputs,
             juce::AudioBuffer<float>& work, int numSamples) noexcept;

    // Audio thread: while no IR change fades, the engine's convolved channels as they are among the
    // path outputs (one per channel of the shared convolver), to be read in place of mix; null while
    // a fade is under way.
    const float* const* steadyOutput(const SharedConvolver& shared, int engineIndex,
                                     const float* const* pathOutputs) const noexcept
    {
        if (fade.isSmoothing())
            return nullptr;
        return pathOutputs + shared.firstPath(engineIndex) + current * shared.getNumChannels();
    }

private:
    void point(SharedConvolver& shared, int engineIndex, int pair, const SlotKernels* kernels,
               bool later = false) noexcept;
    bool caughtUp(const SharedConvolver& shared, int engineIndex, int pair) const noexcept;
    // The pair that took the new IR plays from now on: cross-fading to it, or at once.
    void switchTo(SharedConvolver& shared, int engineIndex, int pair, bool crossFade) noexcept;

    std::unique_ptr<SlotKernels> playing[SharedConvolver::pathsPerEngine];
    std::unique_ptr<SlotKernels> incoming;
    std::unique_ptr<SlotKernels> retired;
    int current = 0;
    bool active = true;
    // The idle pair has a new IR whose output from the long levels' past runs is still being worked
    // out (over a few blocks, so that no block carries it all); the fade begins once it is exact.
    bool warming = false;
    juce::LinearSmoothedValue<float> fade; // weight of the pair faded from: 1 -> 0
    std::atomic<int> currentSize{0};
};
