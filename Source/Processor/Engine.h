#pragma once

#include "IR/IRCache.h"
#include "Processor/IRMailbox.h"
#include "Processor/ImpulseFilters.h"
#include "Processor/SlotParameters.h"
#include "TD_core/SmoothedBufferValue.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <mutex>

// One slot's audio engine: the slot's IR running in a convolution, plus the per-slot state that the
// slot mix (MultiEngine) works with: polarity, delay line, EQ and resonance filters and the smoothed
// blend weight. Six exist per plug-in instance: slots 0 to 4 and the audition slot.
//
// The engine follows the digest posted to its IR mailbox (the slot's "FilepathHash", which the
// slot's owner posts). When it changes, the engine takes the IR from the IR cache and keeps its own reference
// to it, so the IR it plays never depends on the cache keeping the entry: re-preparing and auto-align
// rebuilds work from that reference. A copy of the IR (its minimum-phase version while auto-align asks for
// it) goes to the audio thread through a one-entry mailbox guarded by a lock that the audio thread only
// tries; the audio thread then hands it to the convolution, whose background loader builds the new engine and
// whose audio side cross-fades to it. So every producer of the convolution's loader queue is the audio thread
// (or prepare, while no audio runs): the queue takes one producer only, and the audio thread already feeds
// it.
//
// The engine sees no state object: it reads the slot's parameters through the pointers it is given.
class Engine
{
public:
    static constexpr int convolutionHeadSize = 1024;
    static constexpr double defaultAlignThreshold = 0.015;
    static constexpr double maximumDelaySeconds = 0.01;
    static constexpr double delayGlideSeconds = 0.0002;
    static constexpr double weightRampSeconds = 0.05;

    // A live engine builds minimum-phase versions in the background; an offline one (for rendering)
    // builds them in place, since its renderer waits for them.
    Engine(const SlotParameters& parameters, std::shared_ptr<IRCache> cache, bool offline = false);

    ~Engine();

    // Where the slot's owner posts the digest the slot names.
    IRMailbox& getMailbox() noexcept { return mailbox; }

    // Not on the audio thread, and never while the slot mix processes. Prepares the filters, delay,
    // convolution and weight; an IR the engine holds is rebuilt and reaches the convolution before
    // this returns.
    void prepare(double sampleRate, int maximumBlockSize, int numChannels);

    // What a post to the mailbox does: takes the IR of the digest posted last from the cache anew
    // (even when the digest is unchanged, as after the IR's file changed on disk). When the cache no
    // longer holds the digest the engine keeps playing the IR it holds for that same digest.
    // Message thread.
    void reload();

    // Builds the held IR again (for a changed "autoalign" switch); does nothing when none is held.
    // Any thread but the audio thread.
    void rebuild();

    // Plays the given IR under the given digest, without consulting the cache (rendering from IRs
    // that callers already hold). A null IR empties the engine. Any thread but the audio thread.
    void loadIR(std::shared_ptr<const IRCache::CachedIR> ir, const juce::String& digest);

    // Audio thread (or prepare): hands a waiting IR to the convolution. Never waits.
    void takePendingIR() noexcept;

    // The IR the engine plays (before any minimum-phase transform), or null.
    std::shared_ptr<const IRCache::CachedIR> getLoadedIR() const;

    // How many IRs have been handed over for the convolution since construction.
    int getLoadCount() const noexcept { return loadCount.load(); }
    // True while a minimum-phase build runs in the background.
    bool isBuilding() const noexcept { return buildsInFlight.load() > 0; }

    // Whether the last IR handed over was the minimum-phase version.
    bool lastLoadWasMinimumPhase() const noexcept { return lastLoadMinimumPhase.load(); }

    // The share of the IR's energy that its minimum-phase version moves earlier: the largest
    // difference of the running energies of the minimum-phase and the original channel mix, over
    // the mix's total energy, at most 1. 0 for an empty or silent IR.
    static double energyShiftRatio(const juce::AudioBuffer<float>& ir);

    // Every channel replaced by its own minimum-phase version, same size.
    static juce::AudioBuffer<float> minimumPhaseCopy(const juce::AudioBuffer<float>& ir);

    // Read and updated by the slot mix's per-slot step.
    const SlotParameters parameters;
    const int slotIndex;
    std::shared_ptr<IRCache> irCache;
    bool polarityInverted = false;
    juce::AudioParameterBool* autoAlignParam = nullptr;
    std::atomic<double> alignThreshold{defaultAlignThreshold};
    juce::dsp::Convolution convolution{juce::dsp::Convolution::NonUniform{convolutionHeadSize}};
    std::atomic<bool> irLoaded{false};
    float delaySeconds = 0.0f;
    juce::dsp::ProcessSpec spec{0.0, 0, 2};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> delaySmoothed{0.0f};
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> delayLine;
    Filters::ImpulseFilters filters;
    td::SmoothedBufferValue<float, juce::ValueSmoothingTypes::Linear> smoothedWeight;

    // The slot's switches, resolved once (looking them up builds strings).
    juce::AudioParameterBool* enabledParam = nullptr;
    juce::AudioParameterBool* soloParam = nullptr;
    juce::AudioParameterBool* phaseParam = nullptr;
    juce::AudioParameterFloat* delayParam = nullptr;

private:
    // Takes the IR as the one the engine plays (or switches the engine off for an unplayable one);
    // called with loadMutex held.
    void adopt(std::shared_ptr<const IRCache::CachedIR> ir, const juce::String& digest);

    struct PendingIR
    {
        juce::AudioBuffer<float> buffer;
        double sampleRate = 0.0;
        bool stereo = false;
        bool ready = false;
    };

    void loadFromMailbox(const juce::String& digest);
    void handOver(const IRCache::CachedIR& ir); // with loadMutex held
    // Builds the playable copy (minimum phase when asked and worth it) and posts it, unless a newer
    // build has started since.
    void buildAndPost(const IRCache::CachedIR& ir, bool autoAlign, int generation);
    void clearLoaded(); // with loadMutex held
    void postToAudioThread(juce::AudioBuffer<float>&& buffer, double sampleRate, bool stereo);
    void silenceInitialImpulse();

    IRMailbox mailbox;
    mutable std::mutex loadMutex;
    std::shared_ptr<const IRCache::CachedIR> loadedIR;
    juce::String loadedDigest;

    juce::SpinLock pendingLock;
    PendingIR pending;

    std::atomic<int> loadCount{0};
    std::atomic<bool> lastLoadMinimumPhase{false};

    // Minimum-phase builds of a live engine run here, off the message thread: five long IRs take
    // seconds to transform. Offline engines build in place, since their renderer waits for them.
    bool live = false;
    std::atomic<int> buildGeneration{0};
    std::atomic<int> buildsInFlight{0};
    std::unique_ptr<juce::ThreadPool> alignPool;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Engine)
};
