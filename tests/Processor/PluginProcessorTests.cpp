/*
 * Checks which bus layouts the processor accepts, then renders one block with mono in and stereo
 * out and looks at the second output channel.
 */
#include "Processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

struct LayoutCase
{
    Set in;
    Set out;
    bool accepted;
};

TEST(PluginProcessorLayout, AcceptsMonoAndStereoButNeverFewerOutputsThanInputs)
{
    PluginProcessor processor;
    // A wider output is not enough: stereo to LCR has 3 outputs for 2 inputs and must still be
    // refused, as must a disabled input.
    const LayoutCase cases[] = {
        {Set::mono(), Set::mono(), true},
        {Set::mono(), Set::stereo(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::stereo(), Set::mono(), false},
        {Set::create5point1(), Set::stereo(), false},
        {Set::stereo(), Set::createLCR(), false},
        {Set::disabled(), Set::stereo(), false},
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST(PluginProcessorLayout, MonoInStereoOutWritesBothOutputs)
{
    PluginProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(Set::mono());
    layout.outputBuses.add(Set::stereo());
    ASSERT_TRUE(processor.setBusesLayout(layout));
    processor.prepareToPlay(48000.0, 64);

    // Channel 0 carries the mono input, channel 1 is output only. NaN survives arithmetic and
    // equals nothing, so a channel 1 left unwritten or mixed with its old content fails the
    // comparison with 0.25.
    juce::AudioBuffer<float> buffer(2, 64);
    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample(0, i, 0.25f);
        buffer.setSample(1, i, std::numeric_limits<float>::quiet_NaN()); // uncleared host memory
    }
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);

    for (int i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ(buffer.getSample(1, i), 0.25f);
}
} // namespace
