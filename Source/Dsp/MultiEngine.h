#pragma once

#include "Dsp/Engine.h"
#include "Dsp/SlotMix.h"
#include "Dsp/SlotParameters.h"
#include "IR/IRCache.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The slot blend: replaces each block by the sum of the five slot engines (each convolved, polarity
// switched, delayed, filtered and weighted by the pentagon blend), or in audition mode by the
// audition engine alone, cross-fading over 50 ms whenever audition is switched, then raises the
// result by 9 dB. Slots fade in and out over 20 ms as they are switched, soloed, loaded or cleared;
// a slot that is off costs only its on/off decision. All engines convolve in one shared convolver,
// which transforms each block of input once for all of them.
class MultiEngine : public SlotMix
{
public:
    static constexpr int numSlotEngines = SlotParameters::numSlots;
    // The audition engine comes after the five slot engines.
    static constexpr int auditionEngineIndex = numSlotEngines;
    static constexpr int numEngines = numSlotEngines + 1;
    static constexpr double slotGainRampSeconds = 0.02;
    static constexpr double auditionRampSeconds = 0.05;

    // 10^0.45 (+9 dB), applied after the mix.
    static const float outputGain;

    // The parameters of the five slots, then of the audition slot.
    using Parameters = std::array<SlotParameters, numEngines>;

    // Builds the five slot engines and then the audition engine. Each loads what its IR mailbox is
    // given (see Engine); offline ones (for rendering) build minimum-phase IRs in place.
    MultiEngine(const Parameters& parameters, std::shared_ptr<IRCache> cache, bool offline);
    ~MultiEngine() override;

    // Not while process runs. numChannels is 1 or 2 (other counts are limited to that range).
    void prepare(double sampleRate, int maximumBlockSize, int numChannels) override;

    // Audio thread: no allocation, no lock that can wait. The buffer has the prepared channel count
    // and at most the prepared number of samples (a longer one is mixed in prepared-size pieces).
    // A block to which no engine contributed stays marked clear.
    void process(juce::AudioBuffer<float>& buffer) noexcept override;

    // Installs every engine's waiting IR (see Engine::installPendingIR) within the time limit, and
    // lets each slot that got one sound at once at its blend weight instead of fading in. Offline
    // rendering only.
    bool installPendingIRs(int timeoutMs) override;

    // Whether the "solo" switch of any of the five slots is on.
    bool anySolo() const noexcept;

    // 1 when engine i should sound (IR loaded, switched on, and soloed if any slot is), else 0. The
    // audition engine ignores solo while processing.
    float slotGainTarget(int engineIndex, bool anySoloActive) const noexcept;

    // Sets every engine's on/off gain to its target at once, without a ramp (as prepare does).
    void resetSlotGains();

    Engine& getEngine(int engineIndex) { return *engines.getUnchecked(engineIndex); }
    Engine& getAuditionEngine() { return *engines.getUnchecked(auditionEngineIndex); }

    // Switches between the slots and the audition engine (cross-fading). Any thread.
    void setAudition(bool on) noexcept { audition.store(on, std::memory_order_relaxed); }
    int getNumEngines() const noexcept { return engines.size(); }

    // The engine's current on/off gain and the audition cross-fade position (0 = slots, 1 = audition).
    float getSlotGain(int engineIndex) const noexcept;
    float getAuditionMix() const noexcept { return auditionMix.getCurrentValue(); }

private:
    void processBlock(juce::AudioBuffer<float>& buffer) noexcept;
    // Updates the engine's on/off gain; true when the engine sounds (or fades) in this block. A
    // silent engine that should sound again is not faded in yet: wantsIn is set, and the caller
    // fades it in once its convolution has caught up with the input it did not hear.
    bool slotRuns(int engineIndex, bool anySoloActive, bool& wantsIn) noexcept;
    // Switches on the paths of the engines that a switch to (or from) the audition engine makes heard
    // and would sound, marking them warming; true once all of them are exact.
    bool incomingSideCaughtUp(bool toAudition, bool anySoloActive) noexcept;
    void processSlot(int engineIndex, juce::AudioBuffer<float>& target, int numSamples) noexcept;
    static void applyPolarity(Engine& engine, juce::AudioBuffer<float>& work, int numSamples) noexcept;
    static void applyDelay(Engine& engine, juce::AudioBuffer<float>& work, int numSamples) noexcept;
    // Follows the delay parameter; true when the delay is 0 and not gliding (the line is not fed).
    static bool updateDelay(Engine& engine) noexcept;
    // The slot's chain in one pass when nothing in it needs a pass of its own (no IR or polarity
    // change fading, no delay, no filtering): the convolved signal goes straight into the target,
    // scaled by polarity, trim, blend weight and on/off gain together. False when it cannot.
    bool mixSteadySlot(int engineIndex, juce::AudioBuffer<float>& target, int numSamples) noexcept;
    static void applyWeight(Engine& engine, juce::AudioBuffer<float>& work, int numSamples) noexcept;
    // Silences the mix, and empties every slot's delay line, when the mix ends on a non-finite value.
    void guardMix(juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // A buffer over the first numSamples of a member buffer; allocates nothing.
    static juce::AudioBuffer<float> viewOf(juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> inputCopy;
    juce::AudioBuffer<float> slotMixBuffer;
    juce::AudioBuffer<float> auditionBuffer;
    std::vector<float> gainRamp;

    std::shared_ptr<IRCache> irCache;

    // Before the engines: they make kernels for it until they are gone.
    SharedConvolver sharedConvolver;
    juce::AudioBuffer<float> pathOutputs;

public:
    // Slots 0 to 4, then the audition engine.
    juce::OwnedArray<Engine> engines;

private:
    std::vector<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>> slotGains;
    std::atomic<bool> audition{false};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> auditionMix{0.0f};
    bool lastAudition = false;

    std::array<bool, numEngines> runs{};
    std::array<bool, numEngines> warming{}; // convolving, unheard, for an audition switch that waits
    // Rendering engines catch a slot switched back on up at once; live ones spread it over blocks.
    bool catchUpAtOnce = false;
    int preparedChannels = 0;
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MultiEngine)
};
