/*
 * Turns impulse responses into convolution kernels and swaps them in a running engine without a
 * jump in the sound. makeKernels trims, resamples and levels an IR, then builds its spectra for
 * the layout prepare set up, so prepare must come first. Per engine, receive takes finished
 * kernels in, update points the idle one of two path pairs at them, and mix blends the outputs of
 * both pairs. The index current names the pair being heard, and fade holds the weight of the other
 * one. Replaced kernels wait in retired until receive hands them back.
 */
#include "Dsp/Convolution/SlotConvolution.h"

#include "Dsp/SampleGuard.h"
#include "td_base/IRLimits.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>
#include <vector>

namespace
{
// Cuts leading and trailing samples below -80 dB (0.0001 of full scale, absolute, not relative to
// the peak). An IR with nothing above that becomes one zero sample, so later steps still get a
// buffer with a length.
juce::AudioBuffer<float> trimmed(const juce::AudioBuffer<float>& ir)
{
    const auto threshold = juce::Decibels::decibelsToGain(-80.0f);
    const auto numChannels = ir.getNumChannels();
    const auto numSamples = ir.getNumSamples();

    auto leading = numSamples;
    auto trailing = numSamples;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = ir.getReadPointer(channel);
        int first = 0;
        while (first < numSamples && std::abs(samples[first]) < threshold)
            ++first;
        int last = 0;
        while (last < numSamples && std::abs(samples[numSamples - 1 - last]) < threshold)
            ++last;
        // The smallest count over the channels wins, which keeps their relative timing. If the
        // left starts at sample 120 and the right at 100, both lose 100 and the left still arrives
        // 20 later.
        leading = std::min(leading, first);
        trailing = std::min(trailing, last);
    }

    if (leading == numSamples)
    {
        juce::AudioBuffer<float> silence(numChannels, 1);
        silence.clear();
        return silence;
    }

    juce::AudioBuffer<float> result(numChannels, std::max(1, numSamples - leading - trailing));
    for (int channel = 0; channel < numChannels; ++channel)
        result.copyFrom(channel, 0, ir, channel, leading, result.getNumSamples());
    return result;
}

// The ratio is source samples read per output sample: 96000 to 48000 gives 2, so 1000 samples
// become 500.
juce::AudioBuffer<float> resampled(const juce::AudioBuffer<float>& ir, double from, double to)
{
    if (from == to)
        return ir;

    const auto ratio = from / to;
    // MemoryAudioSource wants a non-const buffer and here only refers to it, so this copy has to
    // outlive the resampler.
    juce::AudioBuffer<float> source(ir);
    juce::MemoryAudioSource memory(source, false);
    juce::ResamplingAudioSource resampler(&memory, false, ir.getNumChannels());
    const auto length = juce::roundToInt(std::max(1.0, ir.getNumSamples() / ratio));
    resampler.setResamplingRatio(ratio);
    resampler.prepareToPlay(length, from);

    juce::AudioBuffer<float> result(ir.getNumChannels(), length);
    resampler.getNextAudioBlock({&result, 0, length});
    return result;
}

// Scales by the channel with the most energy, using one gain for the whole buffer so that the
// stereo balance survives. An energy of 4 gives 0.125 / 2 = 0.0625, which leaves that channel with
// a root energy of 0.125.
void normalise(juce::AudioBuffer<float>& ir)
{
    auto loudest = 0.0;
    for (int channel = 0; channel < ir.getNumChannels(); ++channel)
    {
        const auto* samples = ir.getReadPointer(channel);
        loudest = std::max(loudest, std::accumulate(samples, samples + ir.getNumSamples(), 0.0,
                                                    [](double sum, float s) { return sum + double(s) * s; }));
    }
    // Silence would divide by zero and near silence would be blown up, so both stay as they are.
    if (loudest >= 1.0e-8)
        ir.applyGain(static_cast<float>(0.125 / std::sqrt(loudest)));
}
} // namespace

// Levelling comes after resampling because the energy is a sum over samples and changes with their
// number. The result has at least one channel and one sample, even for an empty IR.
juce::AudioBuffer<float> SharedConvolver::condition(const juce::AudioBuffer<float>& ir, double irSampleRate,
                                                    double sampleRate, bool stereo)
{
    const auto numChannels = std::min(ir.getNumChannels(), stereo ? 2 : 1);
    if (numChannels <= 0 || ir.getNumSamples() <= 0)
    {
        juce::AudioBuffer<float> silence(1, 1);
        silence.clear();
        return silence;
    }

    // A sample of the file that is not a finite number counts as silence: the convolution would
    // carry it into every output sample.
    juce::AudioBuffer<float> chosen(numChannels, ir.getNumSamples());
    for (int channel = 0; channel < numChannels; ++channel)
    {
        chosen.copyFrom(channel, 0, ir, channel, 0, ir.getNumSamples());
        auto* samples = chosen.getWritePointer(channel);
        for (int i = 0; i < chosen.getNumSamples(); ++i)
            samples[i] = Dsp::isNonFinite(samples[i]) ? 0.0f : samples[i];
    }

    auto result = resampled(trimmed(chosen), irSampleRate, sampleRate);
    normalise(result);
    for (int channel = 0; channel < result.getNumChannels(); ++channel)
        if (!Dsp::allFinite(result.getReadPointer(channel), result.getNumSamples()))
            result.clear(); // values near the float range overflowed on the way
    return result;
}

void SharedConvolver::prepare(double rate, int channels, int numEngines, int maximumBlockSize)
{
    // Exclusive, so no makeKernels call can be reading the rate or the layout while they change.
    const std::unique_lock<std::shared_mutex> lock(layoutMutex);
    sampleRate = rate;
    numChannels = std::clamp(channels, 1, 2);

    // Room for the longest IR accepted at any rate, once resampled to this one.
    const auto longest = static_cast<int>(std::ceil(IRLimits::maxLengthSeconds * rate)) + 64;

    std::vector<int> pathInputs;
    // This nesting fixes the path order that point, caughtUp and mix rely on: by engine, then
    // pair, then channel. In stereo, an engine's pair 1 starts two paths after its pair 0.
    for (int engine = 0; engine < numEngines; ++engine)
        for (int pair = 0; pair < pathsPerEngine; ++pair)
            for (int channel = 0; channel < numChannels; ++channel)
                pathInputs.push_back(channel);
    convolver.prepare(numChannels, std::move(pathInputs), longest, maximumBlockSize);
    for (int path = 0; path < convolver.getNumPaths(); ++path)
        convolver.setPathEnabled(path, false);
}

std::unique_ptr<SlotKernels> SharedConvolver::makeKernels(const juce::AudioBuffer<float>& ir,
                                                          double irSampleRate, bool stereo) const
{
    // Shared, so several threads can build kernels at once while prepare is kept out. It is held
    // to the end because both the conditioning and the spectra depend on the prepared state.
    const std::shared_lock<std::shared_mutex> lock(layoutMutex);
    if (sampleRate <= 0.0)
        return nullptr;

    const auto conditioned = condition(ir, irSampleRate, sampleRate, stereo);
    auto kernels = std::make_unique<SlotKernels>();
    kernels->irSize = conditioned.getNumSamples();
    // A mono IR fills only the first entry, even in a stereo layout.
    for (int channel = 0; channel < std::min(numChannels, conditioned.getNumChannels()); ++channel)
        kernels->channels[channel] =
            convolver.makeKernel(conditioned.getReadPointer(channel), conditioned.getNumSamples());
    return kernels;
}

// Frees the kernels at once, so the convolver must no longer have paths pointing at them when it
// next processes.
void SlotConvolution::prepare(double sampleRate)
{
    for (auto& pair : playing)
        pair.reset();
    incoming.reset();
    retired.reset();
    current = 0;
    active = false;
    warming = false;
    fade.reset(sampleRate, crossFadeSeconds);
    fade.setCurrentAndTargetValue(0.0f);
    currentSize.store(0);
}

// Swaps instead of assigning, so nothing is freed here. The caller gets back in handOver any
// kernels that were never installed, and in released those that were replaced. released must come
// in empty, as its content becomes retired, which update needs to be null.
void SlotConvolution::receive(std::unique_ptr<SlotKernels>& handOver,
                              std::unique_ptr<SlotKernels>& released) noexcept
{
    jassert(released == nullptr);
    std::swap(incoming, handOver);
    std::swap(retired, released);
}

void SlotConvolution::point(SharedConvolver& shared, int engineIndex, int pair, const SlotKernels* kernels,
                            bool later) noexcept
{
    const auto channels = shared.getNumChannels();
    const auto first = shared.firstPath(engineIndex) + pair * channels;
    for (int channel = 0; channel < channels; ++channel)
        shared.convolver.setKernel(first + channel,
                                   kernels != nullptr ? kernels->forChannel(channel) : nullptr, later);
}

bool SlotConvolution::caughtUp(const SharedConvolver& shared, int engineIndex, int pair) const noexcept
{
    const auto channels = shared.getNumChannels();
    const auto first = shared.firstPath(engineIndex) + pair * channels;
    for (int channel = 0; channel < channels; ++channel)
        if (!shared.convolver.isCaughtUp(first + channel))
            return false;
    return true;
}

// Makes the pair the audible one; playing[pair] must hold kernels. With a cross-fade the old pair
// plays on, and mix silences it when the fade ends.
void SlotConvolution::switchTo(SharedConvolver& shared, int engineIndex, int pair, bool crossFade) noexcept
{
    warming = false;
    currentSize.store(playing[pair]->irSize, std::memory_order_relaxed);
    if (crossFade)
    {
        current = pair;
        fade.setCurrentAndTargetValue(1.0f);
        fade.setTargetValue(0.0f);
        return;
    }

    // Has to come before current changes, as it silences the outgoing pair.
    point(shared, engineIndex, current, nullptr);
    current = pair;
    fade.setCurrentAndTargetValue(0.0f);
}

// Installs at most one waiting set per call. When cross-fading, a new set first warms up unheard
// on the idle pair until its owed output is worked out, and only then does the fade start.
void SlotConvolution::update(SharedConvolver& shared, int engineIndex, bool crossFade) noexcept
{
    if (warming)
    {
        const auto pair = 1 - current;
        if (!crossFade)
        {
            // Wanted at once (offline): what is still owed is worked out now.
            point(shared, engineIndex, pair, playing[pair].get());
            switchTo(shared, engineIndex, pair, false);
        }
        else if (caughtUp(shared, engineIndex, pair))
        {
            switchTo(shared, engineIndex, pair, true);
        }
        if (crossFade)
            return; // a waiting IR follows once this one has faded in
    }

    // During a fade the idle pair is still audible, so a waiting set stays in incoming until the
    // fade is over.
    if (incoming == nullptr || (crossFade && fade.isSmoothing()))
        return;

    const auto idle = 1 - current;
    // What the idle pair held faded out earlier; it goes back with the next hand-over (every
    // install follows a hand-over, which empties retired).
    jassert(retired == nullptr);
    // With retired empty, the two swaps move the old set to retired, the new one to playing, and
    // leave incoming null, so it is not installed twice.
    std::swap(retired, playing[idle]);
    std::swap(playing[idle], incoming);
    point(shared, engineIndex, idle, playing[idle].get(), crossFade);

    if (!crossFade)
        switchTo(shared, engineIndex, idle, false);
    else if (caughtUp(shared, engineIndex, idle))
        switchTo(shared, engineIndex, idle, true);
    else
        warming = true;

    const auto channels = shared.getNumChannels();
    const auto first = shared.firstPath(engineIndex);
    for (int path = 0; path < SharedConvolver::pathsPerEngine * channels; ++path)
        shared.convolver.setPathEnabled(first + path, active);
}

void SlotConvolution::setActive(SharedConvolver& shared, int engineIndex, bool shouldRun, bool later) noexcept
{
    if (shouldRun == active)
        return;
    active = shouldRun;
    const auto channels = shared.getNumChannels();
    const auto first = shared.firstPath(engineIndex);
    for (int path = 0; path < SharedConvolver::pathsPerEngine * channels; ++path)
        shared.convolver.setPathEnabled(first + path, active, later);
}

bool SlotConvolution::isCaughtUp(const SharedConvolver& shared, int engineIndex) const noexcept
{
    // Both pairs count, since the one fading out is heard as well.
    return caughtUp(shared, engineIndex, 0) && caughtUp(shared, engineIndex, 1);
}

void SlotConvolution::mix(SharedConvolver& shared, int engineIndex, const float* const* pathOutputs,
                          juce::AudioBuffer<float>& work, int numSamples) noexcept
{
    const auto channels = std::min(shared.getNumChannels(), work.getNumChannels());
    const auto first = shared.firstPath(engineIndex);
    // The offsets use the convolver's channel count, not the clamped one, because the paths are
    // laid out by it even when work has fewer channels.
    const auto* const* now = pathOutputs + first + current * shared.getNumChannels();
    const auto* const* before = pathOutputs + first + (1 - current) * shared.getNumChannels();

    if (!fade.isSmoothing())
    {
        for (int channel = 0; channel < channels; ++channel)
            juce::FloatVectorOperations::copy(work.getWritePointer(channel), now[channel], numSamples);
    }
    else
    {
        auto* const* out = work.getArrayOfWritePointers();
        for (int k = 0; k < numSamples; ++k)
        {
            // Drawn once per sample, so the channels share the same weight. At s = 0.25 the output
            // is 0.75 of the new pair plus 0.25 of the old.
            const auto s = fade.getNextValue();
            for (int channel = 0; channel < channels; ++channel)
                out[channel][k] = now[channel][k] * (1.0f - s) + before[channel][k] * s;
        }
        // The fade ended within this block: the old pair stops playing, but its kernels stay owned
        // in playing until the next install.
        if (!fade.isSmoothing())
            point(shared, engineIndex, 1 - current, nullptr);
    }

    // Channels beyond the convolver's get a copy of the first.
    for (int channel = channels; channel < work.getNumChannels(); ++channel)
        work.copyFrom(channel, 0, work, 0, 0, numSamples);
}
