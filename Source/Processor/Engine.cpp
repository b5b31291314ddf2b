#include "Processor/Engine.h"

#include "Processor/BlockPieces.h"
#include "Processor/MinimumPhase.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// JUCE's convolution turns an IR without samples into a unit impulse (the dry signal) and cannot
// resample from a rate that is not positive: such an IR counts as no IR.
bool isPlayable(const IRCache::CachedIR& ir)
{
    return ir.buffer.getNumChannels() > 0 && ir.buffer.getNumSamples() > 0 && std::isfinite(ir.sampleRate) &&
           ir.sampleRate > 0.0;
}
} // namespace

Engine::Engine(const SlotParameters& parametersToUse, std::shared_ptr<IRCache> cache, bool offline)
    : parameters(parametersToUse)
    , slotIndex(parametersToUse.slot)
    , irCache(std::move(cache))
    , filters(parametersToUse.filters, parametersToUse.slot)
    , enabledParam(parametersToUse.enabled)
    , soloParam(parametersToUse.solo)
    , phaseParam(parametersToUse.phase)
    , delayParam(parametersToUse.delay)
    , live(!offline)
{
    autoAlignParam = parameters.autoAlign;
    smoothedWeight.setRampLength(weightRampSeconds);
    silenceInitialImpulse();
    mailbox.receiver = [this](const juce::String& digest)
    {
        loadFromMailbox(digest);
    };
}

Engine::~Engine()
{
    mailbox.receiver = nullptr;

    // A build in progress finishes before the engine it posts to goes.
    if (alignPool != nullptr)
        alignPool->removeAllJobs(true, 10000);
    alignPool.reset();
}

void Engine::silenceInitialImpulse()
{
    // Until its first IR arrives, JUCE's convolution plays a unit impulse, which is the dry input:
    // the first IR of a slot would then cross-fade in from the dry signal. Start from silence.
    juce::AudioBuffer<float> silence(1, 1);
    silence.clear();
    convolution.loadImpulseResponse(std::move(silence), 48000.0, juce::dsp::Convolution::Stereo::no,
                                    juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
}

void Engine::prepare(double sampleRate, int maximumBlockSize, int numChannels)
{
    numChannels = juce::jlimit(1, 2, numChannels);
    maximumBlockSize = std::max(1, maximumBlockSize);

    filters.prepare(sampleRate, maximumBlockSize, numChannels);
    spec = {sampleRate, static_cast<juce::uint32>(maximumBlockSize), static_cast<juce::uint32>(numChannels)};

    delaySmoothed.reset(Dsp::rampSteps(delayGlideSeconds, sampleRate));
    delayLine.setMaximumDelayInSamples(static_cast<int>(std::ceil(maximumDelaySeconds * sampleRate)) + 2);
    delayLine.prepare(spec);
    delaySmoothed.setTargetValue(delaySeconds * static_cast<float>(sampleRate));

    // The held IR goes into the convolution's queue before the convolution is prepared, so that
    // preparing builds it at the new rate at once.
    rebuild();
    takePendingIR();
    convolution.prepare(spec);

    smoothedWeight.prepare(sampleRate, maximumBlockSize);
    smoothedWeight.reset(parameters.blendWeight != nullptr ? parameters.blendWeight->load() : 1.0f);
}

void Engine::reload()
{
    loadFromMailbox(mailbox.getLatest());
}

void Engine::loadFromMailbox(const juce::String& digest)
{
    const std::lock_guard<std::mutex> lock(loadMutex);

    if (digest.isEmpty())
    {
        clearLoaded();
        return;
    }

    auto ir = irCache != nullptr ? irCache->get(digest) : nullptr;

    // Eviction from the cache never silences a slot: the engine's own reference still holds the IR.
    if (ir == nullptr && digest == loadedDigest)
        ir = loadedIR;

    adopt(std::move(ir), digest);
}

void Engine::adopt(std::shared_ptr<const IRCache::CachedIR> ir, const juce::String& digest)
{
    if (ir == nullptr || !isPlayable(*ir))
    {
        clearLoaded();
        return;
    }

    loadedIR = std::move(ir);
    loadedDigest = digest;
    handOver(*loadedIR);
}

void Engine::rebuild()
{
    const std::lock_guard<std::mutex> lock(loadMutex);
    if (loadedIR != nullptr)
        handOver(*loadedIR);
}

void Engine::loadIR(std::shared_ptr<const IRCache::CachedIR> ir, const juce::String& digest)
{
    const std::lock_guard<std::mutex> lock(loadMutex);
    adopt(std::move(ir), digest);
}

std::shared_ptr<const IRCache::CachedIR> Engine::getLoadedIR() const
{
    const std::lock_guard<std::mutex> lock(loadMutex);
    return loadedIR;
}

void Engine::clearLoaded()
{
    ++buildGeneration;
    loadedIR.reset();
    loadedDigest.clear();
    irLoaded.exchange(false);
}

void Engine::handOver(const IRCache::CachedIR& ir)
{
    const auto generation = ++buildGeneration;
    const auto autoAlign = autoAlignParam != nullptr && autoAlignParam->get();
    if (!autoAlign || !live || loadedIR == nullptr)
    {
        buildAndPost(ir, autoAlign, generation);
        return;
    }

    if (alignPool == nullptr)
        alignPool = std::make_unique<juce::ThreadPool>(1);

    ++buildsInFlight;
    alignPool->addJob(
        [this, source = loadedIR, generation]
        {
            buildAndPost(*source, true, generation);
            --buildsInFlight;
        });
}

void Engine::buildAndPost(const IRCache::CachedIR& ir, bool autoAlign, int generation)
{
    const auto& source = ir.buffer;
    const auto wantsMinimumPhase = autoAlign && energyShiftRatio(source) > alignThreshold.load();

    juce::AudioBuffer<float> copy;
    if (wantsMinimumPhase)
        copy = minimumPhaseCopy(source);
    else
        copy.makeCopyOf(source);

    // A newer load, clear or rebuild has started meanwhile: its result is the one to play.
    if (generation != buildGeneration.load())
        return;

    postToAudioThread(std::move(copy), ir.sampleRate, source.getNumChannels() >= 2);
    lastLoadMinimumPhase.store(wantsMinimumPhase);
    loadCount.fetch_add(1);
    irLoaded.exchange(true);
}

void Engine::postToAudioThread(juce::AudioBuffer<float>&& buffer, double sampleRate, bool stereo)
{
    juce::AudioBuffer<float> untaken;
    {
        const juce::SpinLock::ScopedLockType lock(pendingLock);
        untaken = std::move(pending.buffer);
        pending.buffer = std::move(buffer);
        pending.sampleRate = sampleRate;
        pending.stereo = stereo;
        pending.ready = true;
    }
    // An IR that the audio thread never took is freed here, outside the lock.
}

void Engine::takePendingIR() noexcept
{
    const juce::SpinLock::ScopedTryLockType lock(pendingLock);
    if (!lock.isLocked() || !pending.ready)
        return;

    pending.ready = false;
    // Moves the samples into the loader's command without allocating; the loader frees them.
    convolution.loadImpulseResponse(
        std::move(pending.buffer), pending.sampleRate,
        pending.stereo ? juce::dsp::Convolution::Stereo::yes : juce::dsp::Convolution::Stereo::no,
        juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
}

double Engine::energyShiftRatio(const juce::AudioBuffer<float>& ir)
{
    const auto numChannels = ir.getNumChannels();
    const auto numSamples = ir.getNumSamples();
    if (numSamples <= 0)
        return 0.0;

    const auto divisor = numChannels >= 2 ? static_cast<float>(numChannels) : 1.0f;
    std::vector<float> mix(static_cast<std::size_t>(numSamples), 0.0f);
    for (int n = 0; n < numSamples; ++n)
    {
        auto sum = 0.0f;
        for (int channel = 0; channel < numChannels; ++channel)
            sum += ir.getSample(channel, n);
        mix[static_cast<std::size_t>(n)] = sum / divisor;
    }

    auto total = 0.0;
    for (const auto sample : mix)
        total += static_cast<double>(sample) * static_cast<double>(sample);
    if (!(total > 0.0))
        return 0.0;

    const auto minimum = AutoAlign::minimumPhase(mix);
    const auto length = std::min(minimum.size(), mix.size());

    auto runningMinimum = 0.0;
    auto runningOriginal = 0.0;
    auto largestShift = 0.0;
    for (std::size_t k = 0; k < length; ++k)
    {
        runningMinimum += static_cast<double>(minimum[k]) * static_cast<double>(minimum[k]);
        runningOriginal += static_cast<double>(mix[k]) * static_cast<double>(mix[k]);
        largestShift = std::max(largestShift, runningMinimum - runningOriginal);
    }

    return std::min(1.0, largestShift / total);
}

juce::AudioBuffer<float> Engine::minimumPhaseCopy(const juce::AudioBuffer<float>& ir)
{
    const auto numChannels = ir.getNumChannels();
    const auto numSamples = ir.getNumSamples();

    juce::AudioBuffer<float> result(numChannels, numSamples);
    result.clear();

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = ir.getReadPointer(channel);
        const auto transformed = AutoAlign::minimumPhase(std::vector<float>(samples, samples + numSamples));
        const auto length = std::min(static_cast<int>(transformed.size()), numSamples);
        result.copyFrom(channel, 0, transformed.data(), length);
    }

    return result;
}
