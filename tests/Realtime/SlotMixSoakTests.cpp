#include "Plugin/EngineBindings.h"
#include "Plugin/PluginProcessor.h"
#include "Realtime/RealtimeProbe.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace SlotMixSoakTestsFile
{
namespace
{
using VARO::Test::RealtimeProbe;

constexpr double sampleRate = 48000.0;
constexpr int numSlots = MultiEngine::numSlotEngines;

// An IR of a few scattered taps, first and last well above the trim threshold, with its
// normalisation (its loudest channel at an energy of 1/64).
struct SparseIR
{
    struct Tap
    {
        int delay;
        double gain;
    };
    std::vector<Tap> taps[2];
    int length = 0;
    juce::AudioBuffer<float> buffer;
};

SparseIR makeIR(juce::Random& random, int length)
{
    SparseIR ir;
    ir.length = length;
    ir.buffer.setSize(2, length);
    ir.buffer.clear();
    for (int channel = 0; channel < 2; ++channel)
    {
        ir.buffer.setSample(channel, 0, 0.9f);
        ir.buffer.setSample(channel, length - 1, 0.05f);
        for (int tap = 0; tap < 8; ++tap)
            ir.buffer.setSample(channel, random.nextInt(length), random.nextFloat() - 0.5f);
    }

    auto loudest = 0.0;
    for (int channel = 0; channel < 2; ++channel)
    {
        auto energy = 0.0;
        for (int i = 0; i < length; ++i)
            energy += static_cast<double>(ir.buffer.getSample(channel, i)) * ir.buffer.getSample(channel, i);
        loudest = std::max(loudest, energy);
    }
    const auto scale = 0.125 / std::sqrt(loudest);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            if (ir.buffer.getSample(channel, i) != 0.0f)
                ir.taps[channel].push_back({i, scale * ir.buffer.getSample(channel, i)});
    return ir;
}

double convolveAt(const SparseIR& ir, int channel, const std::vector<float>& x, long n)
{
    auto sum = 0.0;
    for (const auto& tap : ir.taps[channel])
        if (n - tap.delay >= 0)
            sum += tap.gain * x[static_cast<std::size_t>(n - tap.delay)];
    return sum;
}

double soakSeconds()
{
    if (const auto* text = std::getenv("VARO_SOAK_SECONDS"))
        if (const auto seconds = std::atof(text); seconds > 0.0)
            return seconds;
    return 20.0;
}
} // namespace

// The five-slot blend under a stream of IR changes: every 200 ms one slot, chosen at random (not one
// of the two changed last), gets a new IR of 0.1 to 1 s, while blocks of random length (1 to 512 samples) go
// through. The output is checked against a reference that convolves the whole input with each slot's IRs and
// models each change's 50 ms cross-fade from where it begins: any click, dropout or missing tail shows as a
// difference. The processing itself allocates nothing and takes no lock. VARO_SOAK_SECONDS sets the length
// (20 s by default; 600 for the long run by hand).
TEST(SlotMixSoak, IRsSwappedEveryTwoHundredMillisecondsOnRandomSlotsMatchTheCrossFadedReference)
{
    PluginProcessor processor;
    auto& state = processor.getApplicationState();
    state.getParameterState().getParameter(ParamIds::autoAlign.getParamID())->setValueNotifyingHost(0.0f);
    auto cache = std::make_shared<IRCache>();
    const float weights[numSlots] = {0.3f, 0.1f, 0.25f, 0.15f, 0.2f};

    juce::Random random(2024);
    std::vector<SparseIR> playing, before;
    int loads = 0;
    const auto load = [&](int slot, SparseIR ir)
    {
        const auto digest = "soak " + juce::String(loads++);
        juce::AudioBuffer<float> copy;
        copy.makeCopyOf(ir.buffer);
        cache->put(digest, std::move(copy), sampleRate);
        state.getSlot(slot).getInfo().setProperty(ImpulseState::FilepathHashId, digest, nullptr);
        return ir;
    };

    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto& impulse = state.getSlot(slot);
        impulse.getFilterState().getEqEnabled()->setValueNotifyingHost(0.0f);
        impulse.getEnabledParam()->setValueNotifyingHost(1.0f);
        playing.push_back(load(slot, makeIR(random, 4800 + random.nextInt(43200))));
        before.push_back(playing.back());
    }

    // After every slot is on: switching a slot on shares the weights out anew.
    for (int slot = 0; slot < numSlots; ++slot)
        state.getSlot(slot).normalisedBlendWeight = weights[slot];

    BoundSlotMix mix(state, cache, false);
    constexpr int maximumBlock = 512;
    mix.prepare(sampleRate, maximumBlock, 2);
    ASSERT_TRUE(mix.installPendingIRs(10000));

    const auto length = static_cast<long>(soakSeconds() * sampleRate);
    std::vector<float> input[2];
    for (auto& channel : input)
    {
        channel.resize(static_cast<std::size_t>(length));
        for (auto& sample : channel)
            sample = random.nextFloat() * 2.0f - 1.0f;
    }

    std::vector<juce::LinearSmoothedValue<float>> fades(numSlots);
    for (auto& fade : fades)
    {
        fade.reset(sampleRate, 0.05);
        fade.setCurrentAndTargetValue(0.0f);
    }

    const auto gain = std::pow(10.0, 0.45);
    const auto swapEvery = static_cast<long>(0.2 * sampleRate);
    juce::AudioBuffer<float> block(2, maximumBlock);
    VARO::Test::RealtimeCounts counts;
    auto largest = 0.0;
    long worstAt = -1;
    int swaps = 0, swapsTaken = 0;
    long nextSwap = swapEvery;
    // A slot's new IR until its fade begins (a long one's once its output is exact, within 341 ms).
    std::vector<std::optional<SparseIR>> waiting(numSlots);
    int recent[2] = {-1, -1};

    for (long start = 0; start < length;)
    {
        auto count = std::min<long>(1 + random.nextInt(maximumBlock), length - start);
        count = std::min(count, nextSwap > start ? nextSwap - start : count);

        // The two slots changed last may still be fading: the change goes to one of the others.
        if (start == nextSwap)
        {
            int slot = 0;
            do
                slot = random.nextInt(numSlots);
            while (slot == recent[0] || slot == recent[1]);
            recent[1] = recent[0];
            recent[0] = slot;

            auto ir = makeIR(random, 4800 + random.nextInt(43200));
            if (ir.length == playing[static_cast<std::size_t>(slot)].length)
                ir = makeIR(random, ir.length + 1);
            waiting[static_cast<std::size_t>(slot)] = load(slot, std::move(ir));
            ++swaps;
            nextSwap += swapEvery;
        }

        block.setSize(2, static_cast<int>(count), false, false, true);
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom(channel, 0, input[channel].data() + start, static_cast<int>(count));
        {
            RealtimeProbe probe;
            mix.process(block);
            const auto seen = probe.counts();
            counts += seen;
        }

        // A fade that began in this block began at its start.
        for (int slot = 0; slot < numSlots; ++slot)
        {
            auto& next = waiting[static_cast<std::size_t>(slot)];
            if (next.has_value() && mix.getEngine(slot).convolution.getCurrentIRSize() == next->length)
            {
                before[static_cast<std::size_t>(slot)] = playing[static_cast<std::size_t>(slot)];
                playing[static_cast<std::size_t>(slot)] = *next;
                next.reset();
                auto& fade = fades[static_cast<std::size_t>(slot)];
                fade.setCurrentAndTargetValue(1.0f);
                fade.setTargetValue(0.0f);
                ++swapsTaken;
            }
        }

        for (long k = 0; k < count; ++k)
        {
            const auto n = start + k;
            std::array<double, numSlots> fade{};
            for (int slot = 0; slot < numSlots; ++slot)
                fade[static_cast<std::size_t>(slot)] = fades[static_cast<std::size_t>(slot)].getNextValue();
            for (int channel = 0; channel < 2; ++channel)
            {
                auto expected = 0.0;
                for (int slot = 0; slot < numSlots; ++slot)
                {
                    const auto s = fade[static_cast<std::size_t>(slot)];
                    auto y = (1.0 - s) *
                             convolveAt(playing[static_cast<std::size_t>(slot)], channel, input[channel], n);
                    if (s > 0.0)
                        y += s *
                             convolveAt(before[static_cast<std::size_t>(slot)], channel, input[channel], n);
                    expected += weights[slot] * y;
                }
                const auto difference =
                    std::abs(block.getSample(channel, static_cast<int>(k)) - gain * expected);
                if (difference > largest)
                {
                    largest = difference;
                    worstAt = n;
                }
            }
        }
        start += count;
    }

    EXPECT_GE(swapsTaken, swaps - 1) << "every change but perhaps the last fades in";
    EXPECT_LT(largest, 2.0e-5) << "at sample " << worstAt;
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.deallocations, 0);
    EXPECT_EQ(counts.locks, 0);
    EXPECT_TRUE(VARO::Test::isRealtimeSafe(counts));
}
} // namespace SlotMixSoakTestsFile
