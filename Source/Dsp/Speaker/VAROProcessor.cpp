#include "Dsp/Speaker/VAROProcessor.h"

#include "Dsp/BlockPieces.h"

#include "Dsp/Latency.h"
#include "Dsp/SampleGuard.h"
#include "Dsp/Speaker/AudioResampler.h"
#include "Dsp/Speaker/VAROEngineLocal.h"
#include "Dsp/Speaker/VAROModelData.h"
#include "TD_core/LevelDetector.h"
#include "TD_core/SmoothedBufferValue.h"

#include <array>
#include <cmath>
#include <vector>

namespace
{
constexpr int maxChannels = 2;
constexpr int maxWetPad = 4;
} // namespace

struct VAROProcessor::Impl
{
    // The dry path's delay by a whole number of samples: out[n] = in[n - delay], silence before the
    // first sample.
    class DryDelay
    {
    public:
        void prepare(int newDelay)
        {
            delay = std::max(0, newDelay);
            line.assign(static_cast<std::size_t>(std::max(delay, 1)), 0.0f);
            position = 0;
        }

        void reset() noexcept
        {
            std::fill(line.begin(), line.end(), 0.0f);
            position = 0;
        }

        // input and output must not overlap.
        void process(const float* input, float* output, int numSamples) noexcept
        {
            if (delay == 0)
            {
                std::copy_n(input, numSamples, output);
                return;
            }
            // The line holds the last `delay` input samples, the oldest at `position`.
            auto* line0 = line.data();
            for (int done = 0; done < numSamples;)
            {
                const auto count = std::min(numSamples - done, delay - position);
                std::copy_n(line0 + position, count, output + done);
                std::copy_n(input + done, count, line0 + position);
                position = position + count == delay ? 0 : position + count;
                done += count;
            }
        }

    private:
        std::vector<float> line;
        int delay = 0;
        int position = 0;
    };

    struct ChannelProcessor
    {
        VAROEngineLocal normalEngine;
        VAROEngineLocal intenseEngine;
        TarnelDigital::AudioResampler<8, 32, 8, false> resampler;
        juce::AudioBuffer<float> switchBuffer;
        juce::AudioBuffer<float> dryBuffer;
        DryDelay dryDelay;
        bool activeIntense = false;

        // Whole samples added to the wet path where the round trip falls short of the latency.
        std::array<float, maxWetPad> padLine{};
        int padLength = 0;
        int padPosition = 0;

        void padWet(float* samples, int numSamples) noexcept
        {
            if (padLength == 0)
                return;
            for (int n = 0; n < numSamples; ++n)
            {
                std::swap(samples[n], padLine[static_cast<std::size_t>(padPosition)]);
                padPosition = (padPosition + 1) % padLength;
            }
        }

        VAROEngineLocal& engine(bool forIntense) noexcept
        {
            return forIntense ? intenseEngine : normalEngine;
        }

        void reset() noexcept
        {
            rest();
            dryDelay.reset();
            activeIntense = false;
        }

        // The wet path as it is before any sound: the networks in their rest states, the high-passes
        // and the resampler's stream cleared.
        void rest() noexcept
        {
            normalEngine.reset();
            intenseEngine.reset();
            resampler.clearHistory();
            padLine.fill(0.0f);
            padPosition = 0;
        }
    };

    // Where a block wakes the resting networks: the first sample whose level alone takes the
    // detector (as it stood before the block) past the gate's threshold. The block's peak does, so
    // there is always one.
    static int firstAudibleSample(const td::LevelDetector<float>& detector,
                                  const juce::dsp::AudioBlock<float>& block, int numChannels) noexcept
    {
        const auto numSamples = static_cast<int>(block.getNumSamples());
        for (int n = 0; n < numSamples; ++n)
        {
            auto magnitude = 0.0f;
            for (int c = 0; c < numChannels; ++c)
            {
                const auto sample = block.getSample(c, n);
                magnitude = std::max(magnitude, std::isfinite(sample) ? std::abs(sample) : 1.0f);
            }
            auto probe = detector;
            if (probe.processSample(magnitude) >= gateThreshold)
                return n;
        }
        return numSamples;
    }

    // One channel's block at the model rate, in place.
    void processChannel(ChannelProcessor& channel, float* samples, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        if (channel.activeIntense == intense)
        {
            channel.engine(intense).process(samples, numSamples);
        }
        else
        {
            // The incoming network starts from a cleared state with its input faded in, and the two
            // cross-fade over this one block.
            auto* incoming = channel.switchBuffer.getWritePointer(0);
            const auto length = static_cast<float>(numSamples);
            for (int n = 0; n < numSamples; ++n)
                incoming[n] = samples[n] * static_cast<float>(n) / length;

            auto& outgoingEngine = channel.engine(channel.activeIntense);
            outgoingEngine.process(samples, numSamples);
            channel.engine(intense).process(incoming, numSamples);

            for (int n = 0; n < numSamples; ++n)
            {
                const auto fade = static_cast<float>(n) / length;
                samples[n] = (1.0f - fade) * samples[n] + fade * incoming[n];
            }

            channel.activeIntense = intense;
            outgoingEngine.reset();
        }

        Dsp::sanitise(samples, numSamples, 1.05f);
    }

    double sampleRate = 48000.0;
    int maximumBlockSize = 512;
    std::size_t numChannels = 1;
    bool prepared = false;
    bool intense = false;
    float makeupTarget = 1.0f;
    td::SmoothedBufferValue<float> makeupSmoother;
    std::array<ChannelProcessor, maxChannels> channels;
    float onTarget = 0.0f;
    float gateTarget = 1.0f;
    td::SmoothedBufferValue<float> onSmoother;
    td::SmoothedBufferValue<float> gateSmoother;
    td::LevelDetector<float> levelDetector;
    // The networks do not run (the gate has closed) and their wet path is at rest.
    bool networksResting = true;
    int latency = 0;
};

VAROProcessor::Documents VAROProcessor::embeddedDocuments() noexcept
{
    return {{VAROModelData::temp_binary_data_1, VAROModelData::temp_binary_data_1Size},
            {VAROModelData::temp_binary_data_0, VAROModelData::temp_binary_data_0Size}};
}

float VAROProcessor::makeupGainFor(float value) noexcept
{
    if (value <= makeupThreshold)
        return 1.0f;
    const auto position = (value - makeupThreshold) / (150.0f - makeupThreshold);
    return std::pow(10.0f, makeupMaxDb * std::pow(position, makeupExponent) / 20.0f);
}

VAROProcessor::VAROProcessor(Controls controlsToFollow, Documents documents)
    : impl(std::make_unique<Impl>())
    , controls(controlsToFollow)
{

    // Each document is read (and its rest state found) once; the other channels take copies.
    auto& first = impl->channels.front();
    for (const auto [engine, document, name] :
         {std::tuple{&first.normalEngine, documents.normal, "Normal"},
          std::tuple{&first.intenseEngine, documents.intense, "Intense"}})
    {
        const auto result = engine->network.initialise(document.data, document.size, modelSampleRate);
        if (result.failed() && loadError.isEmpty())
            loadError = juce::String(name) + " network: " + result.getErrorMessage();
    }

    for (auto& channel : impl->channels)
    {
        channel.normalEngine.network = first.normalEngine.network;
        channel.intenseEngine.network = first.intenseEngine.network;
        channel.normalEngine.dcOffset = dcOffsetNormal;
        channel.intenseEngine.dcOffset = dcOffsetIntense;
    }

    if (loadError.isNotEmpty())
        juce::Logger::writeToLog("[VAROProcessor] Speaker dynamics disabled: " + loadError);

    impl->makeupSmoother.setRampLength(makeupRampSeconds);
    impl->onSmoother.setRampLength(onRampSeconds);
    impl->gateSmoother.setRampLength(gateRampSeconds);

    connectAllParameters();
}

VAROProcessor::~VAROProcessor() = default;

const VAROEngineLocal& VAROProcessor::getEngine(int channel, bool intenseEngine) const noexcept
{
    auto& processor = impl->channels[static_cast<std::size_t>(std::clamp(channel, 0, maxChannels - 1))];
    return intenseEngine ? processor.intenseEngine : processor.normalEngine;
}

int VAROProcessor::getLatencySamples() const noexcept
{
    return impl->latency;
}

int VAROProcessor::getWetPadSamples() const noexcept
{
    return impl->channels[0].padLength;
}

bool VAROProcessor::ParameterBinding::refresh() noexcept
{
    if (raw == nullptr)
        return false;
    const auto value = raw->load(std::memory_order_relaxed);
    if (value == cached)
        return false;
    cached = value;
    return true;
}

void VAROProcessor::connectAllParameters()
{
    valueBinding.raw = controls.amount;
    modeBinding.raw = controls.mode;
    onBinding.raw = controls.on;
    for (auto* binding : {&valueBinding, &modeBinding, &onBinding})
        binding->refresh();
}

void VAROProcessor::prepare(const juce::dsp::ProcessSpec& spec)
{
    // The host may have changed the parameters since the last block (or since construction): the
    // stage starts from their values now, not from those it last processed with.
    for (auto* binding : {&valueBinding, &modeBinding, &onBinding})
        binding->refresh();

    auto& state = *impl;
    state.sampleRate = spec.sampleRate;
    state.maximumBlockSize = std::max(1, static_cast<int>(spec.maximumBlockSize));
    state.numChannels = std::min<std::size_t>(spec.numChannels, maxChannels);
    state.latency = latencyForSampleRate(spec.sampleRate);

    for (std::size_t c = 0; c < state.numChannels; ++c)
    {
        auto& channel = state.channels[c];
        const auto modelBlock =
            channel.resampler.prepareToPlay(state.maximumBlockSize, spec.sampleRate, modelSampleRate, 1);
        channel.normalEngine.prepare(modelSampleRate, modelBlock);
        channel.intenseEngine.prepare(modelSampleRate, modelBlock);
        channel.switchBuffer.setSize(1, modelBlock);
        channel.dryBuffer.setSize(1, state.maximumBlockSize);

        channel.dryDelay.prepare(state.latency);
        channel.activeIntense = false;

        // The reported latency is the round trip's delay to the nearest sample, except at rates where
        // the round trip is a whole sample or more shorter: there the wet path waits for it.
        channel.padLength =
            std::clamp(state.latency - static_cast<int>(std::lround(channel.resampler.getRoundTripDelay())),
                       0, maxWetPad);
        channel.padLine.fill(0.0f);
        channel.padPosition = 0;
    }
    applyEngineGains();

    state.levelDetector.setParameters(1.0f, 5.0f);
    state.levelDetector.prepare(spec.sampleRate);
    state.levelDetector.reset(0.0f, true);

    // The detector starts at silence, so the gate starts closed: silence from the first block on
    // never wakes the networks.
    state.gateTarget = 0.0f;
    state.gateSmoother.prepare(spec.sampleRate, state.maximumBlockSize);
    state.gateSmoother.reset(state.gateTarget);
    state.onSmoother.prepare(spec.sampleRate, state.maximumBlockSize);
    state.makeupSmoother.prepare(spec.sampleRate, state.maximumBlockSize);

    state.onTarget = onBinding.cached >= 0.5f ? 1.0f : 0.0f;
    state.onSmoother.reset(state.onTarget);
    state.networksResting = true;
    state.prepared = true;

    updateAllParameters();
    state.makeupSmoother.reset(state.makeupTarget);

    // A prepare starts every ramp at its target, so what follows does not depend on what came before.
    for (std::size_t c = 0; c < state.numChannels; ++c)
        for (auto* engine : {&state.channels[c].normalEngine, &state.channels[c].intenseEngine})
            engine->jumpToControls();
}

void VAROProcessor::reset()
{
    auto& state = *impl;
    for (auto& channel : state.channels)
        channel.reset();
    state.levelDetector.reset(0.0f, true);
    state.gateTarget = 0.0f;
    state.gateSmoother.reset(state.gateTarget);
    state.onSmoother.reset(state.onTarget);
    state.makeupSmoother.reset(state.makeupTarget);
    state.networksResting = true;
}

void VAROProcessor::updateMakeupTarget() noexcept
{
    impl->makeupTarget = makeupGainFor(amount);
}

void VAROProcessor::updateMode() noexcept
{
    intense = modeBinding.cached > 0.5f;
    impl->intense = intense;
}

void VAROProcessor::applyModeTable(bool toIntenseEngines) noexcept
{
    const auto& table = toIntenseEngines ? intenseTable : normalTable;
    for (std::size_t c = 0; c < impl->numChannels; ++c)
    {
        auto& engine = impl->channels[c].engine(toIntenseEngines);
        engine.driveDb = table.driveDb(amount);
        engine.mix = table.mix(amount);
    }
}

void VAROProcessor::applyEngineGains() noexcept
{
    for (std::size_t c = 0; c < impl->numChannels; ++c)
    {
        auto& channel = impl->channels[c];
        channel.normalEngine.outputGain = juce::Decibels::decibelsToGain(normalOutputGainDb, -100.0f);
        channel.intenseEngine.outputGain = juce::Decibels::decibelsToGain(intenseOutputGainDb, -100.0f);
        for (auto* engine : {&channel.normalEngine, &channel.intenseEngine})
        {
            engine->highPassFrequency = highPassFrequency;
            engine->updateHighPass();
        }
    }
}

void VAROProcessor::updateAllParameters()
{
    amount = valueBinding.cached;
    updateMakeupTarget();
    updateMode();
    applyModeTable(intense);
    applyEngineGains();
}

void VAROProcessor::updateParametersAsNeeded()
{
    onBinding.refresh();

    if (valueBinding.refresh())
    {
        amount = valueBinding.cached;
        updateMakeupTarget();
        if (modeBinding.refresh())
            updateMode();
        applyModeTable(intense);
    }
    else if (modeBinding.refresh())
    {
        updateMode();
        applyModeTable(intense);
    }
}

void VAROProcessor::process(const juce::dsp::ProcessContextReplacing<float>& context)
{
    if (!impl->prepared)
        return;

    // Everything is sized for the prepared block: a longer one runs in pieces of that size.
    auto block = context.getOutputBlock();
    Dsp::forEachPiece(block, impl->maximumBlockSize,
                      [this](juce::dsp::AudioBlock<float>& piece) { processPiece(piece); });
}

void VAROProcessor::processPiece(juce::dsp::AudioBlock<float>& block) noexcept
{
    auto& state = *impl;
    const auto numSamples = static_cast<int>(block.getNumSamples());
    const auto numChannels =
        std::min(static_cast<int>(state.numChannels), static_cast<int>(block.getNumChannels()));
    if (numSamples <= 0 || numChannels <= 0)
        return;

    updateParametersAsNeeded();
    state.onTarget = onBinding.cached >= 0.5f ? 1.0f : 0.0f;

    // The dry path, delayed like the wet one.
    for (int c = 0; c < numChannels; ++c)
    {
        auto& channel = state.channels[static_cast<std::size_t>(c)];
        const auto* input = block.getChannelPointer(static_cast<std::size_t>(c));
        auto* dry = channel.dryBuffer.getWritePointer(0);
        channel.dryDelay.process(input, dry, numSamples);
    }

    state.onSmoother.process(state.onTarget, numSamples);
    state.makeupSmoother.process(state.makeupTarget, numSamples);
    const auto onMoving = state.onSmoother.isSmoothing();
    const auto makeupMoving = state.makeupSmoother.isSmoothing();

    // Off, or without networks: the delayed input.
    if ((!onMoving && state.onTarget == 0.0f) || !networksLoaded())
    {
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::copy(
                block.getChannelPointer(static_cast<std::size_t>(c)),
                state.channels[static_cast<std::size_t>(c)].dryBuffer.getReadPointer(0), numSamples);
        return;
    }

    // The gate: the networks rest on digital silence.
    auto peak = 0.0f;
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* input = block.getChannelPointer(static_cast<std::size_t>(c));
        for (int n = 0; n < numSamples; ++n)
            if (std::isfinite(input[n]))
                peak = std::max(peak, std::abs(input[n]));
            else
                peak = std::max(peak, 1.0f);
    }
    const auto detectorBefore = state.levelDetector;
    const auto level = state.levelDetector.processSample(peak);
    const auto signalPresent = level >= gateThreshold;
    const auto wakesUp = state.networksResting && signalPresent;
    const auto onset = wakesUp ? Impl::firstAudibleSample(detectorBefore, block, numChannels) : 0;
    state.gateTarget = signalPresent ? 1.0f : 0.0f;

    // Resting networks wake at the first audible sample, from their rest state, which silence
    // leaves as it is: the gate opens there at once, with nothing before it to fade in. Where the
    // host's block begins then makes no difference, and nothing leaves ahead of the sound that
    // woke them. Only when the stage is being switched on do they wake into a signal already
    // playing; then the gate fades them in along with the switch. Once awake, the gate closes over
    // its ramp when the level falls below the threshold.
    if (wakesUp && !onMoving)
        state.gateSmoother.reset(1.0f);
    state.gateSmoother.process(state.gateTarget, numSamples);
    const auto gateMoving = state.gateSmoother.isSmoothing();

    if (signalPresent || gateMoving)
    {
        state.networksResting = false;
        for (int c = 0; c < numChannels; ++c)
        {
            auto& channel = state.channels[static_cast<std::size_t>(c)];
            auto* channelStart = block.getChannelPointer(static_cast<std::size_t>(c));
            // Before the onset the wet signal is silence: the networks have not started.
            std::fill_n(channelStart, onset, 0.0f);
            if (wakesUp)
                channel.activeIntense = state.intense; // nothing to cross-fade from at rest
            auto* samples = channelStart + onset;
            const auto count = numSamples - onset;
            Dsp::sanitise(samples, count, 1.0f);

            if (channel.resampler.getSourceRate() == channel.resampler.getTargetRate())
            {
                state.processChannel(channel, samples, count);
            }
            else
            {
                float* channelPointer[] = {samples};
                juce::dsp::AudioBlock<float> channelBlock(channelPointer, 1, static_cast<std::size_t>(count));
                channel.resampler.process(channelBlock,
                                          [&](juce::dsp::AudioBlock<float>& modelBlock)
                                          {
                                              state.processChannel(
                                                  channel, modelBlock.getChannelPointer(0),
                                                  static_cast<int>(modelBlock.getNumSamples()));
                                          });
            }
            channel.padWet(samples, count);
        }
    }
    else if (!state.networksResting)
    {
        // The gate has closed: what the wet path still holds is forgotten, so that the networks
        // wake from the same rest state whenever the signal returns.
        for (int c = 0; c < static_cast<int>(state.numChannels); ++c)
            state.channels[static_cast<std::size_t>(c)].rest();
        state.networksResting = true;
    }

    const auto applyMakeup = makeupMoving || state.makeupTarget != 1.0f;
    const auto applyGate = gateMoving || state.gateTarget != 1.0f;
    const auto applyOn = onMoving || state.onTarget < 1.0f;
    const auto* makeup = state.makeupSmoother.getSmoothedBuffer();
    const auto* gate = state.gateSmoother.getSmoothedBuffer();
    const auto* on = state.onSmoother.getSmoothedBuffer();

    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = block.getChannelPointer(static_cast<std::size_t>(c));
        const auto* dry = state.channels[static_cast<std::size_t>(c)].dryBuffer.getReadPointer(0);
        for (int n = 0; n < numSamples; ++n)
        {
            auto wet = samples[n];
            if (applyMakeup)
                wet *= makeup[n];
            if (applyGate)
                wet *= gate[n];
            samples[n] = applyOn ? wet * on[n] + (1.0f - on[n]) * dry[n] : wet;
        }
    }
}
