#pragma once

#include "Dsp/Convolution/SlotConvolution.h"
#include "Dsp/IRMailbox.h"
#include "Dsp/ImpulseFilters.h"
#include "Dsp/SlotParameters.h"
#include "IR/IRCache.h"
#include "TD_core/SmoothedBufferValue.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// One slot's audio engine: the slot's IR running in a convolution, plus the per-slot state that the
// slot mix (MultiEngine) works with: polarity, delay line, EQ and resonance filters and the smoothed
// blend weight. Six exist per plug-in instance: slots 0 to 4 and the audition slot.
//
// The engine follows the digest posted to its IR mailbox (the slot's "FilepathHash", which the
// slot's owner posts). When it changes, the engine takes the IR from the IR cache and keeps its own reference
// to it, so the IR it plays never depends on the cache keeping the entry: re-preparing and auto-align
// rebuilds work from that reference. The IR (its minimum-phase version while auto-align asks for it) is
// conditioned and transformed into the slot mix's convolver kernels off the audio thread, and goes to the
// audio thread through a one-entry hand-over guarded by a lock that the audio thread only tries; the
// audio thread then cross-fades the slot's convolution to it. Kernels the audio thread lets go of come
// back through the same hand-over and are freed by the next post, off the audio thread.
//
// The engine sees no state object: it reads the slot's parameters as the plain values it is given.
class Engine
{
public:
    static constexpr double defaultAlignThreshold = 0.015;
    static constexpr double maximumDelaySeconds = 0.01;
    static constexpr double delayGlideSeconds = 0.0002;
    static constexpr double weightRampSeconds = 0.05;

    // A live engine builds minimum-phase versions in the background; an offline one (for rendering)
    // builds them in place, since its renderer waits for them.
    Engine(const SlotParameters& parameters, std::shared_ptr<IRCache> cache, bool offline = false);

    ~Engine();

    // The slot mix's convolver, which the engine's IRs are transformed for (set before prepare and never
    // changed). Without one, the engine still follows its slot but plays nothing.
    void setKernelSource(const SharedConvolver* source) noexcept { kernelSource = source; }

    // Where the slot's owner posts the digest the slot names.
    IRMailbox& getMailbox() noexcept { return mailbox; }

    // Not on the audio thread, and never while the slot mix processes. Prepares the filters, delay,
    // convolution and weight; an IR the engine holds is rebuilt and reaches the convolution before
    // this returns.
    void prepare(double sampleRate, int maximumBlockSize, int numChannels);

    // What a post to the mailbox does: takes the slot's own reference posted with the digest, or
    // else the digest's IR from the cache anew (even when the digest is unchanged, as after the IR's
    // file changed on disk). When neither has it the engine keeps playing the IR it holds for that
    // same digest.
    // Message thread.
    void reload();

    // Builds the held IR again (for a changed "autoalign" switch); does nothing when none is held.
    // Any thread but the audio thread.
    void rebuild();

    // Plays the given IR under the given digest, without consulting the cache (rendering from IRs
    // that callers already hold). A null IR empties the engine. Any thread but the audio thread.
    void loadIR(std::shared_ptr<const IRCache::CachedIR> ir, const juce::String& digest);

    // Audio thread (or prepare): hands a waiting IR to the convolution. Never waits and never frees.
    // True when an IR was handed over.
    bool takePendingIR() noexcept;

    // Waits, until the given time (Time::getMillisecondCounter), for a build in flight, then hands a
    // waiting IR to the convolution, for the slot mix to play at once and in full (no cross-fade from
    // the IR before). Only on the thread that processes the engine while the host renders offline, or
    // while no audio runs; waits. Returns 1 when the convolution has an IR to install, 0 when nothing
    // was waiting, -1 on time-out.
    int installPendingIR(juce::uint32 deadline);

    // The IR the engine plays (before any minimum-phase transform), or null.
    std::shared_ptr<const IRCache::CachedIR> getLoadedIR() const;

    // How many IRs have been handed over for the convolution since construction.
    int getLoadCount() const noexcept { return loadCount.load(); }
    // True while a minimum-phase build runs in the background.
    bool isBuilding() const noexcept { return buildsInFlight.load() > 0; }

    // Whether an IR waits for the audio thread to take it.
    bool hasPendingIR() const noexcept;

    // Whether the last IR handed over was the minimum-phase version.
    bool lastLoadWasMinimumPhase() const noexcept { return lastLoadMinimumPhase.load(); }

    // The share of the IR's energy that its minimum-phase version moves earlier: the largest
    // difference of the running energies of the minimum-phase and the original channel mix, over
    // the mix's total energy, at most 1. 0 for an empty or silent IR.
    static double energyShiftRatio(const juce::AudioBuffer<float>& ir);

    // Every channel replaced by its own minimum-phase version, same size. Gives up (returning what it
    // has) as soon as cancelled returns true between channels.
    static juce::AudioBuffer<float> minimumPhaseCopy(const juce::AudioBuffer<float>& ir,
                                                     const std::function<bool()>& cancelled = {});

    // Read and updated by the slot mix's per-slot step.
    const SlotParameters parameters;
    const int slotIndex;
    std::shared_ptr<IRCache> irCache;
    bool polarityInverted = false;
    const std::atomic<float>* autoAlignParam = nullptr;
    std::atomic<double> alignThreshold{defaultAlignThreshold};
    SlotConvolution convolution;
    std::atomic<bool> irLoaded{false};
    float delaySeconds = 0.0f;
    juce::dsp::ProcessSpec spec{0.0, 0, 2};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> delaySmoothed{0.0f};
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> delayLine;
    Filters::ImpulseFilters filters;
    td::SmoothedBufferValue<float, juce::ValueSmoothingTypes::Linear> smoothedWeight;

    // The slot's switches and delay (ms), as plain values.
    const std::atomic<float>* enabledParam = nullptr;
    const std::atomic<float>* soloParam = nullptr;
    const std::atomic<float>* phaseParam = nullptr;
    const std::atomic<float>* delayParam = nullptr;

private:
    // Takes the IR as the one the engine plays (or switches the engine off for an unplayable one);
    // called with loadMutex held.
    void adopt(std::shared_ptr<const IRCache::CachedIR> ir, const juce::String& digest);

    struct PendingIR
    {
        std::unique_ptr<SlotKernels> kernels;
        // What the audio thread let go of; freed with the next post or clear.
        std::unique_ptr<SlotKernels> released;
        bool ready = false;
        // The build that made it; the audio thread drops it once a newer load or clear has begun.
        int generation = 0;
    };

    void loadFromMailbox(const IRMailbox::Letter& letter);
    void handOver(const IRCache::CachedIR& ir); // with loadMutex held
    // Builds the playable copy (minimum phase when asked and worth it) and posts it, unless a newer
    // build has started since.
    void buildAndPost(const IRCache::CachedIR& ir, bool autoAlign, int generation);
    void clearLoaded(); // with loadMutex held
    // Starts a new build generation (for a load, rebuild or clear); every build of an older one is
    // dropped. With clear, the engine stops sounding and any IR still waiting for the audio thread goes.
    int beginGeneration(bool clear);
    // Posts the build of the given generation unless a newer one has begun; the generation is compared
    // under the same lock that the post, the clear and the audio thread's take use.
    void postToAudioThread(std::unique_ptr<SlotKernels> kernels, int generation, bool minimumPhase);

    IRMailbox mailbox;
    const SharedConvolver* kernelSource = nullptr;
    mutable std::mutex loadMutex;
    std::shared_ptr<const IRCache::CachedIR> loadedIR;
    juce::String loadedDigest;

    // Guards the pending entry, the generation's changes and irLoaded's; the audio thread only tries it.
    mutable juce::SpinLock pendingLock;
    PendingIR pending;

    std::atomic<int> loadCount{0};
    std::atomic<bool> lastLoadMinimumPhase{false};

    // Minimum-phase builds of a live engine run on the engine's own align thread, off the message
    // thread: five long IRs take seconds to transform. Offline engines build in place, since their
    // renderer waits for them. Only the newest build request waits; a build whose generation has passed
    // or whose engine is going stops between its steps, and the destructor joins the thread, so no
    // build ever outlives the engine.
    struct AlignJob
    {
        std::shared_ptr<const IRCache::CachedIR> source;
        int generation = 0;
    };

    void queueAlignJob(AlignJob job); // with loadMutex held
    void runAlignThread();

    bool live = false;
    std::atomic<int> buildGeneration{0};
    std::atomic<int> buildsInFlight{0};
    std::mutex alignMutex;
    std::condition_variable alignWake;
    std::optional<AlignJob> alignQueued;
    std::atomic<bool> stopping{false};
    std::thread alignThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Engine)
};
