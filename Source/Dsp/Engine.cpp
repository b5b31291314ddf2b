#include "Dsp/Engine.h"

#include "Dsp/BlockPieces.h"
#include "Dsp/MinimumPhase.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// An IR without samples, or with a rate that is not positive, cannot be played: it counts as no IR.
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
    mailbox.receiver = [this](const IRMailbox::Letter& letter)
    {
        loadFromMailbox(letter);
    };
}

Engine::~Engine()
{
    mailbox.receiver = nullptr;

    // A build in progress stops at its next step and its thread is joined before anything it
    // touches goes; a waiting one never starts.
    {
        const std::lock_guard<std::mutex> lock(alignMutex);
        stopping.store(true);
        alignQueued.reset();
    }
    alignWake.notify_all();
    if (alignThread.joinable())
        alignThread.join();
}

void Engine::queueAlignJob(AlignJob job)
{
    {
        const std::lock_guard<std::mutex> lock(alignMutex);
        if (stopping.load())
            return;
        if (!alignQueued.has_value())
            ++buildsInFlight;
        alignQueued = std::move(job);
        if (!alignThread.joinable())
            alignThread = std::thread([this] { runAlignThread(); });
    }
    alignWake.notify_one();
}

void Engine::runAlignThread()
{
    juce::Thread::setCurrentThreadName("VARO auto-align");
    for (;;)
    {
        AlignJob job;
        {
            std::unique_lock<std::mutex> lock(alignMutex);
            alignWake.wait(lock, [this] { return stopping.load() || alignQueued.has_value(); });
            if (stopping.load())
                return;
            job = std::move(*alignQueued);
            alignQueued.reset();
        }

        buildAndPost(*job.source, true, job.generation);
        job.source.reset();
        --buildsInFlight;
    }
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

    // The held IR is built again for the new rate and handed to the convolution, for the slot mix to
    // play at once.
    convolution.prepare(sampleRate);
    rebuild();
    takePendingIR();

    smoothedWeight.prepare(sampleRate, maximumBlockSize);
    smoothedWeight.reset(parameters.blendWeight != nullptr ? parameters.blendWeight->load() : 1.0f);
}

void Engine::reload()
{
    loadFromMailbox(mailbox.getLatest());
}

void Engine::loadFromMailbox(const IRMailbox::Letter& letter)
{
    const std::lock_guard<std::mutex> lock(loadMutex);

    const auto& digest = letter.digest;
    if (digest.isEmpty())
    {
        clearLoaded();
        return;
    }

    // The slot's own reference is what it shows; the cache is only the fallback. Eviction from the
    // cache never silences a slot: the slot's own reference, or the engine's own, still holds the IR.
    auto ir = letter.own;
    if (ir == nullptr && irCache != nullptr)
        ir = irCache->get(digest);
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
    beginGeneration(true);
    loadedIR.reset();
    loadedDigest.clear();
}

int Engine::beginGeneration(bool clear)
{
    std::unique_ptr<SlotKernels> untaken, released;
    int generation = 0;
    {
        const juce::SpinLock::ScopedLockType lock(pendingLock);
        generation = ++buildGeneration;
        released = std::move(pending.released);
        if (clear)
        {
            untaken = std::move(pending.kernels);
            pending.ready = false;
            irLoaded.store(false);
        }
    }
    // An IR that the audio thread never took is freed here, outside the lock.
    return generation;
}

bool Engine::hasPendingIR() const noexcept
{
    const juce::SpinLock::ScopedLockType lock(pendingLock);
    return pending.ready;
}

void Engine::handOver(const IRCache::CachedIR& ir)
{
    const auto generation = beginGeneration(false);
    const auto autoAlign = Dsp::isOn(autoAlignParam);
    if (!autoAlign || !live || loadedIR == nullptr)
    {
        buildAndPost(ir, autoAlign, generation);
        return;
    }

    queueAlignJob({loadedIR, generation});
}

void Engine::buildAndPost(const IRCache::CachedIR& ir, bool autoAlign, int generation)
{
    // A build stops between its steps once a newer load, clear or rebuild has begun or the engine goes.
    const auto cancelled = [this, generation]
    {
        return stopping.load() || generation != buildGeneration.load();
    };

    const auto& source = ir.buffer;
    if (cancelled())
        return;
    const auto wantsMinimumPhase = autoAlign && energyShiftRatio(source) > alignThreshold.load();
    if (cancelled())
        return;

    juce::AudioBuffer<float> minimumPhase;
    if (wantsMinimumPhase)
        minimumPhase = minimumPhaseCopy(source, cancelled);
    if (cancelled())
        return;

    const auto& playable = wantsMinimumPhase ? minimumPhase : source;
    const auto stereo = source.getNumChannels() >= 2;
    auto kernels =
        kernelSource != nullptr ? kernelSource->makeKernels(playable, ir.sampleRate, stereo) : nullptr;
    if (kernels == nullptr)
    {
        // No convolver to play it (yet): the engine follows its slot all the same.
        kernels = std::make_unique<SlotKernels>();
        kernels->irSize = playable.getNumSamples();
    }

    postToAudioThread(std::move(kernels), generation, wantsMinimumPhase);
}

void Engine::postToAudioThread(std::unique_ptr<SlotKernels> kernels, int generation, bool minimumPhase)
{
    std::unique_ptr<SlotKernels> untaken, released;
    {
        const juce::SpinLock::ScopedLockType lock(pendingLock);
        released = std::move(pending.released);

        // A newer load, clear or rebuild has started meanwhile: its result is the one to play, and a
        // cleared slot stays silent.
        if (generation != buildGeneration.load())
        {
            untaken = std::move(kernels);
        }
        else
        {
            untaken = std::move(pending.kernels);
            pending.kernels = std::move(kernels);
            pending.generation = generation;
            pending.ready = true;
            lastLoadMinimumPhase.store(minimumPhase);
            loadCount.fetch_add(1);
            irLoaded.store(true);
        }
    }
    // An IR that the audio thread never took is freed here, outside the lock.
}

int Engine::installPendingIR(juce::uint32 deadline)
{
    const auto timedOut = [deadline]
    {
        return juce::Time::getMillisecondCounter() >= deadline;
    };

    while (isBuilding())
    {
        if (timedOut())
            return -1;
        juce::Thread::sleep(1);
    }

    // Only a post in progress holds the lock, briefly.
    auto handedOver = false;
    while (hasPendingIR())
    {
        if (takePendingIR())
            handedOver = true;
        else if (timedOut())
            return -1;
    }

    // A received IR still waiting for a cross-fade to end counts as well: the slot mix installs it
    // at once.
    return handedOver || convolution.hasIncoming() ? 1 : 0;
}

bool Engine::takePendingIR() noexcept
{
    const juce::SpinLock::ScopedTryLockType lock(pendingLock);
    // What the convolution lets go of needs an empty place here; every post empties it.
    if (!lock.isLocked() || !pending.ready || pending.released != nullptr)
        return false;

    pending.ready = false;

    // Posted before a newer load or clear began: dropped (its kernels are freed by the next post,
    // off the audio thread).
    if (pending.generation != buildGeneration.load())
        return false;

    // Swaps pointers only: what the convolution replaces or let go of stays in the hand-over, to be
    // freed by the next post.
    convolution.receive(pending.kernels, pending.released);
    return true;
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

juce::AudioBuffer<float> Engine::minimumPhaseCopy(const juce::AudioBuffer<float>& ir,
                                                  const std::function<bool()>& cancelled)
{
    const auto numChannels = ir.getNumChannels();
    const auto numSamples = ir.getNumSamples();

    juce::AudioBuffer<float> result(numChannels, numSamples);
    result.clear();

    for (int channel = 0; channel < numChannels; ++channel)
    {
        if (cancelled && cancelled())
            break;
        const auto* samples = ir.getReadPointer(channel);
        const auto transformed = AutoAlign::minimumPhase(std::vector<float>(samples, samples + numSamples));
        const auto length = std::min(static_cast<int>(transformed.size()), numSamples);
        result.copyFrom(channel, 0, transformed.data(), length);
    }

    return result;
}
