/*
 * Runs each block through three phases: decide which engines sound, run the shared convolver once
 * for their paths, then add each engine's processed output to the mix. The decisions are kept in
 * runs and warming, which the later phases read, so the phases cannot be reordered. An engine
 * coming back from silence first convolves unheard until its convolution is exact, and only then
 * fades in. Each sounding engine takes a single-pass mix when its settings are steady, otherwise
 * the full chain through a work buffer. The fixed gain and the non-finite check come last, on the
 * finished sum.
 */
#include "Dsp/MultiEngine.h"

#include "Dsp/BlockPieces.h"
#include "Dsp/MixKernels.h"
#include "Dsp/SampleGuard.h"

#include <algorithm>
#include <cmath>

const float MultiEngine::outputGain = std::pow(10.0f, 0.45f);

// Creates one engine per parameter set, in array order, so an engine's index also selects its
// gain, its flags and its paths in the shared convolver. The engines get the member irCache,
// because the cache argument has already been moved from.
MultiEngine::MultiEngine(const Parameters& parameters, std::shared_ptr<IRCache> cache, bool offline)
    : irCache(std::move(cache))
    , catchUpAtOnce(offline)
{
    for (const auto& slot : parameters)
    {
        engines.add(new Engine(slot, irCache, offline));
        engines.getLast()->setKernelSource(&sharedConvolver);
    }

    slotGains.resize(static_cast<std::size_t>(engines.size()));
}

MultiEngine::~MultiEngine() = default;

// Sizes the buffers and sets the ramps. The shared convolver is prepared before the engines, since
// each engine's update call hands its IR to it, and the gains are settled last, so playback starts
// without a fade.
void MultiEngine::prepare(double sampleRate, int maximumBlockSize, int numChannels)
{
    numChannels = juce::jlimit(1, 2, numChannels);
    maximumBlockSize = std::max(1, maximumBlockSize);

    for (auto* buffer : {&workBuffer, &inputCopy, &slotMixBuffer, &auditionBuffer})
    {
        buffer->setSize(numChannels, maximumBlockSize);
        buffer->clear();
    }

    // Holds one gain value per sample for mixSteadySlot, so it needs the full block size here to
    // avoid allocating while processing.
    gainRamp.assign(static_cast<std::size_t>(maximumBlockSize), 0.0f);

    sharedConvolver.prepare(sampleRate, numChannels, engines.size(), maximumBlockSize);
    // One output channel per convolver path; the count is read only after the convolver has been
    // prepared.
    pathOutputs.setSize(sharedConvolver.convolver.getNumPaths(), maximumBlockSize);
    pathOutputs.clear();

    // Each engine's held IR plays at once, without a cross-fade.
    for (int i = 0; i < engines.size(); ++i)
    {
        auto& engine = *engines.getUnchecked(i);
        engine.prepare(sampleRate, maximumBlockSize, numChannels);
        engine.convolution.update(sharedConvolver, i, false);
    }

    // A non-zero channel count is also the sign that prepare has run: process and
    // installPendingIRs test it.
    preparedChannels = numChannels;
    preparedBlockSize = maximumBlockSize;

    auditionMix.reset(Dsp::rampSteps(auditionRampSeconds, sampleRate));
    // Starts on whichever side is requested now, so the first block after prepare does not
    // cross-fade.
    lastAudition = audition.load(std::memory_order_relaxed);
    auditionMix.setCurrentAndTargetValue(lastAudition ? 1.0f : 0.0f);

    for (auto& gain : slotGains)
        gain.reset(Dsp::rampSteps(slotGainRampSeconds, sampleRate));
    resetSlotGains();
}

void MultiEngine::resetSlotGains()
{
    const auto soloActive = anySolo();
    for (int i = 0; i < engines.size(); ++i)
        slotGains[static_cast<std::size_t>(i)].setCurrentAndTargetValue(slotGainTarget(i, soloActive));
}

// Visits every engine even after one has failed, so a late IR in one slot does not keep the others
// from being installed.
bool MultiEngine::installPendingIRs(int timeoutMs)
{
    // One deadline serves all engines, so the limit covers the whole call and not each engine. A
    // negative timeout counts as 0.
    const auto deadline =
        juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(std::max(0, timeoutMs));
    auto complete = true;
    const auto soloActive = anySolo();
    for (int i = 0; i < engines.size(); ++i)
    {
        auto& engine = *engines.getUnchecked(i);
        // A negative result makes the whole call return false, a positive one means an IR went in,
        // and 0 leaves the slot as it was. Before prepare there is nothing to update here, as
        // prepare hands the held IRs to the convolver itself.
        const auto installed = engine.installPendingIR(deadline);
        if (installed < 0)
            complete = false;
        else if (installed > 0 && preparedChannels > 0)
        {
            engine.convolution.update(sharedConvolver, i, false);
            // The slot was silent until now: its gain and blend weight start at their targets.
            slotGains[static_cast<std::size_t>(i)].setCurrentAndTargetValue(slotGainTarget(i, soloActive));
            engine.smoothedWeight.reset(
                engine.parameters.blendWeight != nullptr ? engine.parameters.blendWeight->load() : 1.0f);
        }
    }
    return complete;
}

bool MultiEngine::anySolo() const noexcept
{
    // The loop stops before the audition engine, so its solo switch can never mute the slots.
    for (int i = 0; i < numSlotEngines && i < engines.size(); ++i)
    {
        if (Dsp::isOn(engines.getUnchecked(i)->soloParam))
            return true;
    }
    return false;
}

// The IR test comes first: a slot without one stays at 0 whatever its switches say. Solo narrows
// the enabled slots but does not override the switch: with slot 2 soloed, slot 0 goes to 0 even if
// enabled, and slot 2 itself stays at 0 if it is disabled.
float MultiEngine::slotGainTarget(int engineIndex, bool anySoloActive) const noexcept
{
    const auto& engine = *engines.getUnchecked(engineIndex);
    if (!engine.irLoaded.load(std::memory_order_relaxed))
        return 0.0f;

    auto on = Dsp::isOn(engine.enabledParam);
    if (anySoloActive)
        on = on && Dsp::isOn(engine.soloParam);

    return on ? 1.0f : 0.0f;
}

float MultiEngine::getSlotGain(int engineIndex) const noexcept
{
    return slotGains[static_cast<std::size_t>(engineIndex)].getCurrentValue();
}

// The view refers to the member buffer's samples and must not outlive them. It carries its own
// cleared flag, which processBlock uses to find out whether any engine wrote into it.
juce::AudioBuffer<float> MultiEngine::viewOf(juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    return juce::AudioBuffer<float>(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
}

void MultiEngine::process(juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    if (preparedChannels == 0)
    {
        jassertfalse; // process before prepare
        buffer.clear();
        return;
    }
    if (numSamples <= 0)
        return;

    jassert(numSamples <= preparedBlockSize); // the caller promised at most the prepared block size
    Dsp::forEachPiece(buffer, preparedBlockSize,
                      [this](juce::AudioBuffer<float>& piece) { processBlock(piece); });
}

void MultiEngine::processBlock(juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto bufferChannels = buffer.getNumChannels();

    // Comes before any gain target is worked out, so that an IR taken now already counts in this
    // block's decisions.
    for (auto* engine : engines)
        engine->takePendingIR();

    // The convolver needs the input after the buffer has become the output, hence the copy. A
    // prepared channel that the buffer lacks, or a buffer marked clear, is read as silence.
    for (int channel = 0; channel < preparedChannels; ++channel)
    {
        auto* destination = inputCopy.getWritePointer(channel);
        if (channel < bufferChannels && !buffer.hasBeenCleared())
            juce::FloatVectorOperations::copy(destination, buffer.getReadPointer(channel), numSamples);
        else
            juce::FloatVectorOperations::clear(destination, numSamples);
    }

    // The engines add to this buffer, so it must start at zero. The cleared mark also survives to
    // the end if none of them writes.
    buffer.clear();

    const auto soloActive = anySolo();
    constexpr auto auditionIndex = auditionEngineIndex;

    // Switching between the slots and the audition engine waits until the side it switches to has
    // worked out what its IRs owe for the input it did not hear (spread over the blocks meanwhile),
    // so that the cross-fade begins exact and no block carries that work all at once.
    warming.fill(false);
    const auto auditionOn = audition.load(std::memory_order_relaxed);
    // lastAudition changes only when the fade starts, so a switch that has to wait is tried again
    // at every block. If the request is withdrawn meanwhile, the two are equal again and no fade
    // happens.
    if (auditionOn != lastAudition && incomingSideCaughtUp(auditionOn, soloActive))
    {
        auditionMix.setTargetValue(auditionOn ? 1.0f : 0.0f);
        lastAudition = auditionOn;
        // Once the fade has started, the new side counts as heard and the loop below keeps its
        // paths active without the warming flags.
        warming.fill(false);
    }

    // Which engines sound in this block: the five slots, the audition engine or, while switching
    // between them, both. Only their paths of the shared convolver run.
    const auto crossing = auditionMix.isSmoothing();
    // During a fade both sides are heard. Settled at 1 only the audition engine is, settled at 0
    // only the slots are.
    const auto slotsHeard = crossing || auditionMix.getTargetValue() < 0.5f;
    const auto auditionHeard = crossing || !slotsHeard;
    for (int i = 0; i < engines.size(); ++i)
    {
        const auto heard = i == auditionIndex ? auditionHeard : slotsHeard;
        auto wantsIn = false;
        // When the side is not heard, slotRuns is not called at all, so the slot's gain stays
        // frozen until that side returns. The audition engine is passed false for solo, so a
        // soloed slot cannot mute it.
        auto sounds = heard && slotRuns(i, i == auditionIndex ? false : soloActive, wantsIn);
        auto& convolution = engines.getUnchecked(i)->convolution;
        if (sounds || wantsIn)
            convolution.update(sharedConvolver, i, true);
        // A slot switched back on works out what its IR owes for the input it did not hear over
        // the next blocks (a long IR costs a few long partitions' products), and fades in once that
        // is done, so that no block carries it all and what fades in is exact.
        const auto warm = warming[static_cast<std::size_t>(i)];
        // A path stays active for an engine that sounds, waits to fade in or is warming. The last
        // argument spreads the catch-up over blocks, which rendering engines turn off.
        convolution.setActive(sharedConvolver, i, sounds || wantsIn || warm,
                              (wantsIn || warm) && !catchUpAtOnce);
        // Tested after setActive, so an engine with nothing left to catch up on starts its fade in
        // this same block.
        if (wantsIn && convolution.isCaughtUp(sharedConvolver, i))
        {
            slotGains[static_cast<std::size_t>(i)].setTargetValue(1.0f);
            sounds = true;
        }
        runs[static_cast<std::size_t>(i)] = sounds;
    }
    // Runs once for all engines, after the loop has settled every path's IR and activity, and
    // before processSlot reads the path outputs.
    sharedConvolver.convolver.process(inputCopy.getArrayOfReadPointers(),
                                      pathOutputs.getArrayOfWritePointers(), numSamples);

    if (crossing)
    {
        // The two sides are mixed apart, because the cross-fade needs each sum on its own.
        auto slotMix = viewOf(slotMixBuffer, numSamples);
        slotMix.clear();
        for (int i = 0; i < numSlotEngines; ++i)
            processSlot(i, slotMix, numSamples);

        auto auditionMixed = viewOf(auditionBuffer, numSamples);
        auditionMixed.clear();
        processSlot(auditionIndex, auditionMixed, numSamples);

        if (slotMix.hasBeenCleared() && auditionMixed.hasBeenCleared())
        {
            // Neither side wrote anything, so the fade only advances in time. The output is left
            // untouched and keeps its cleared mark.
            auditionMix.skip(numSamples);
        }
        else
        {
            const auto channels = std::min(bufferChannels, preparedChannels);
            auto* const* out = buffer.getArrayOfWritePointers();
            const auto* const* slots = slotMix.getArrayOfReadPointers();
            const auto* const* auditioned = auditionMixed.getArrayOfReadPointers();
            for (int k = 0; k < numSamples; ++k)
            {
                // One fade value is drawn per sample and shared by the channels, which keeps them
                // aligned. At h = 0.25 the output is 0.75 of the slots plus 0.25 of the audition
                // engine.
                const auto h = auditionMix.getNextValue();
                for (int channel = 0; channel < channels; ++channel)
                    out[channel][k] = slots[channel][k] * (1.0f - h) + auditioned[channel][k] * h;
            }
        }
    }
    else if (auditionHeard)
    {
        processSlot(auditionIndex, buffer, numSamples);
    }
    else
    {
        for (int i = 0; i < numSlotEngines; ++i)
            processSlot(i, buffer, numSamples);
    }

    buffer.applyGain(0, numSamples, outputGain);
    guardMix(buffer, numSamples);
}

// Looks only at engines on the side being switched to whose gain target is 1. If there are none,
// it returns true and the switch happens at once.
bool MultiEngine::incomingSideCaughtUp(bool toAudition, bool anySoloActive) noexcept
{
    auto caughtUp = true;
    for (int i = 0; i < engines.size(); ++i)
    {
        const auto isAudition = i == auditionEngineIndex;
        if (isAudition != toAudition || slotGainTarget(i, isAudition ? false : anySoloActive) < 0.5f)
            continue;
        auto& convolution = engines.getUnchecked(i)->convolution;
        convolution.update(sharedConvolver, i, true);
        convolution.setActive(sharedConvolver, i, true, !catchUpAtOnce);
        // Without this mark, the setActive call in processBlock would switch the path off again,
        // as its side is not heard yet.
        warming[static_cast<std::size_t>(i)] = true;
        // The loop goes on after an engine that is not ready, so all of them catch up during the
        // same blocks rather than one after another.
        caughtUp = caughtUp && convolution.isCaughtUp(sharedConvolver, i);
    }
    return caughtUp;
}

// Compares the wanted gain with the one being aimed at. A settled silent slot that should sound
// only reports wantsIn and returns false; a slot that should stop gets target 0 and still returns
// true until its ramp has ended, so the fade-out has signal to work on.
bool MultiEngine::slotRuns(int engineIndex, bool anySoloActive, bool& wantsIn) noexcept
{
    auto& gain = slotGains[static_cast<std::size_t>(engineIndex)];
    const auto goal = slotGainTarget(engineIndex, anySoloActive);
    // A slot still fading out has kept convolving: it turns back at once.
    if (goal >= 0.5f && gain.getTargetValue() < 0.5f && !gain.isSmoothing())
        wantsIn = true;
    else if (goal != gain.getTargetValue())
        gain.setTargetValue(goal);
    // A silent slot keeps its convolution, delay line, polarity and smoothers as they are.
    return gain.isSmoothing() || gain.getTargetValue() >= 0.5f;
}

// Takes the single-pass route if possible. Otherwise it copies the convolved signal into the work
// buffer, applies polarity, delay, filters and blend weight in that order, and adds the result to
// the target under the slot's on/off gain.
void MultiEngine::processSlot(int engineIndex, juce::AudioBuffer<float>& target, int numSamples) noexcept
{
    if (!runs[static_cast<std::size_t>(engineIndex)])
        return;

    if (mixSteadySlot(engineIndex, target, numSamples))
        return;

    auto& engine = *engines.getUnchecked(engineIndex);
    auto& gain = slotGains[static_cast<std::size_t>(engineIndex)];

    auto work = viewOf(workBuffer, numSamples);
    engine.convolution.mix(sharedConvolver, engineIndex, pathOutputs.getArrayOfReadPointers(), work,
                           numSamples);
    applyPolarity(engine, work, numSamples);
    applyDelay(engine, work, numSamples);
    engine.filters.process(work);
    applyWeight(engine, work, numSamples);

    const auto channels = std::min(target.getNumChannels(), preparedChannels);
    if (gain.isSmoothing())
    {
        auto* const* out = target.getArrayOfWritePointers();
        const auto* const* in = work.getArrayOfReadPointers();
        for (int k = 0; k < numSamples; ++k)
        {
            const auto g = gain.getNextValue();
            for (int channel = 0; channel < channels; ++channel)
                out[channel][k] += in[channel][k] * g;
        }
    }
    else
    {
        // No multiplication is needed: a slot that runs without a ramp has settled at gain 1.
        for (int channel = 0; channel < channels; ++channel)
            target.addFrom(channel, 0, work, channel, 0, numSamples);
    }
}

// Collects the slot's constant factors in one scale and its moving ones in one ramp, then adds the
// convolved signal directly. It returns false before touching the target or advancing the weight
// and on/off gain, so processSlot can then run the full chain on the same block.
bool MultiEngine::mixSteadySlot(int engineIndex, juce::AudioBuffer<float>& target, int numSamples) noexcept
{
    auto& engine = *engines.getUnchecked(engineIndex);
    const auto* const* convolved =
        engine.convolution.steadyOutput(sharedConvolver, engineIndex, pathOutputs.getArrayOfReadPointers());
    const auto inverted = Dsp::isOn(engine.phaseParam);
    // A polarity that differs from the last applied one needs the short ramp in applyPolarity, and
    // a delay that is set or gliding needs the delay line.
    if (convolved == nullptr || inverted != engine.polarityInverted || !updateDelay(engine))
        return false;
    const auto filterGain = engine.filters.plainGain();
    if (filterGain < 0.0f)
        return false;

    // From here on the smoothers move, so every test that can refuse must stay above; otherwise
    // applyWeight would advance the weight a second time in this block.
    engine.smoothedWeight.process(Dsp::valueOr(engine.parameters.blendWeight, 1.0f), numSamples);
    // For example, an inverted slot with filter gain 0.8, a settled weight of 0.5 and an on/off
    // gain of 1 ends up with a scale of -0.4.
    auto scale = (inverted ? -filterGain : filterGain);
    const float* ramp = nullptr;
    if (engine.smoothedWeight.isSmoothing())
        ramp = engine.smoothedWeight.getSmoothedBuffer();
    else
        scale *= engine.smoothedWeight.getCurrentValue();

    auto& gain = slotGains[static_cast<std::size_t>(engineIndex)];
    // If the weight is moving too, both ramps are multiplied into gainRamp; if not, the weight is
    // already in the scale and the ramp carries the on/off gain alone.
    if (gain.isSmoothing())
    {
        for (int k = 0; k < numSamples; ++k)
            gainRamp[static_cast<std::size_t>(k)] = gain.getNextValue() * (ramp != nullptr ? ramp[k] : 1.0f);
        ramp = gainRamp.data();
    }
    else
    {
        scale *= gain.getTargetValue();
    }

    const auto channels = std::min(target.getNumChannels(), preparedChannels);
    for (int channel = 0; channel < channels; ++channel)
    {
        if (ramp != nullptr)
            Dsp::addScaled(target.getWritePointer(channel), convolved[channel], ramp, scale, numSamples);
        else
            Dsp::addScaled(target.getWritePointer(channel), convolved[channel], scale, numSamples);
    }
    return true;
}

void MultiEngine::guardMix(juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // The convolution and the filters guard their own state (with the input clean and clipped,
    // nothing else in a slot can make a non-finite value). Should one still come through, it shows
    // in the block's last sample as long as anything holds it: then the slots' delay lines let go
    // of it too.
    if (buffer.hasBeenCleared() || numSamples <= 0)
        return;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        if (Dsp::isNonFinite(buffer.getSample(channel, numSamples - 1)))
        {
            // The sum does not show which engine let the value in, so every delay line is emptied,
            // including the audition engine's.
            for (auto* engine : engines)
                engine->delayLine.reset();
            buffer.clear(0, numSamples);
            return;
        }
}

// Compares the switch with the polarity applied last. Without a change the block is negated or
// left alone; with one, the factor glides between 1 and -1 over the first samples to avoid a jump.
void MultiEngine::applyPolarity(Engine& engine, juce::AudioBuffer<float>& work, int numSamples) noexcept
{
    const auto on = Dsp::isOn(engine.phaseParam);
    if (!on && !engine.polarityInverted)
        return;

    const auto rampLength = std::min(numSamples, 16);
    // The glide covers a distance of 2. With 16 samples the step is 0.125 and the factors run 1,
    // 0.875 and so on to -0.875, after which the rest is at -1. A block of 4 uses steps of 0.5 and
    // still finishes within the block.
    const auto step = 2.0f / static_cast<float>(rampLength);

    for (int channel = 0; channel < work.getNumChannels(); ++channel)
    {
        auto* samples = work.getWritePointer(channel);
        if (on && engine.polarityInverted)
        {
            juce::FloatVectorOperations::negate(samples, samples, numSamples);
        }
        else if (on)
        {
            for (int k = 0; k < rampLength; ++k)
                samples[k] *= 1.0f - static_cast<float>(k) * step;
            juce::FloatVectorOperations::negate(samples + rampLength, samples + rampLength,
                                                numSamples - rampLength);
        }
        else
        {
            for (int k = 0; k < rampLength; ++k)
                samples[k] *= -1.0f + static_cast<float>(k) * step;
        }
    }

    // Stored after the channel loop, so that both channels are treated with the same previous
    // state.
    engine.polarityInverted = on;
}

// Converts the parameter from milliseconds to seconds and sets the target in samples: 2 ms at
// 48000 Hz gives 96.
bool MultiEngine::updateDelay(Engine& engine) noexcept
{
    const auto seconds = Dsp::valueOr(engine.delayParam, 0.0f) * 0.001f;
    // Only a changed value sets a new target, so calling this twice in a block, from mixSteadySlot
    // and then applyDelay, has no further effect.
    if (seconds != engine.delaySeconds)
    {
        engine.delaySeconds = seconds;
        engine.delaySmoothed.setTargetValue(seconds * static_cast<float>(engine.spec.sampleRate));
    }
    return !engine.delaySmoothed.isSmoothing() && engine.delaySmoothed.getTargetValue() == 0.0f;
}

void MultiEngine::applyDelay(Engine& engine, juce::AudioBuffer<float>& work, int numSamples) noexcept
{
    // Needed here as well, because mixSteadySlot can give up before it reaches its own call.
    updateDelay(engine);

    const auto numChannels = work.getNumChannels();
    auto& line = engine.delayLine;

    // While the delay glides, it is set anew for each sample and holds for all channels, so the
    // sample loop has to be the outer one.
    if (engine.delaySmoothed.isSmoothing())
    {
        for (int k = 0; k < numSamples; ++k)
        {
            line.setDelay(std::clamp(engine.delaySmoothed.getNextValue(), 0.0f,
                                     static_cast<float>(line.getMaximumDelayInSamples())));
            for (int channel = 0; channel < numChannels; ++channel)
            {
                auto* samples = work.getWritePointer(channel);
                line.pushSample(channel, samples[k]);
                samples[k] = line.popSample(channel);
            }
        }
        return;
    }

    const auto delay = engine.delaySmoothed.getTargetValue();
    if (delay == 0.0f)
        return; // at zero delay the line is not fed

    // A settled delay is set once for the block, which lets each channel be run through on its
    // own.
    line.setDelay(std::clamp(delay, 0.0f, static_cast<float>(line.getMaximumDelayInSamples())));
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = work.getWritePointer(channel);
        for (int k = 0; k < numSamples; ++k)
        {
            line.pushSample(channel, samples[k]);
            samples[k] = line.popSample(channel);
        }
    }
}

// The smoother is advanced exactly once per block, before its state is read. A slot without a
// weight parameter counts as 1.
void MultiEngine::applyWeight(Engine& engine, juce::AudioBuffer<float>& work, int numSamples) noexcept
{
    const auto* blendWeight = engine.parameters.blendWeight;
    const auto weight = blendWeight != nullptr ? blendWeight->load(std::memory_order_relaxed) : 1.0f;
    engine.smoothedWeight.process(weight, numSamples);

    if (engine.smoothedWeight.isSmoothing())
    {
        const auto* ramp = engine.smoothedWeight.getSmoothedBuffer();
        for (int channel = 0; channel < work.getNumChannels(); ++channel)
            juce::FloatVectorOperations::multiply(work.getWritePointer(channel), ramp, numSamples);
        return;
    }

    const auto value = engine.smoothedWeight.getCurrentValue();
    // A settled weight of 1 would change nothing, so the multiplication is skipped.
    if (value != 1.0f)
        for (int channel = 0; channel < work.getNumChannels(); ++channel)
            juce::FloatVectorOperations::multiply(work.getWritePointer(channel), value, numSamples);
}
